// The mixer window on a headless frame over the bus model: one strip per
// bus, clicks on Mute and Solo (exclusive with Ctrl), strips scrolling under
// the scroll bar when they do not fit, and the view's queries.
#include "mixer/mixerwnd.h"

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <utility>
#include <vector>

#include "host/services.h"
#include "platform/window/paint.h"
#include "mixer/busmenus.h"
#include "mixer/mixerwnd_internal.h"
#include "mixer/mixstate.h"
#include "mixer/surroundpanner.h"
#include "platform/window/modal.h"
#include "playback/busmodel.h"
#include "prefs/prefids.h"
#include "project/projcurrent.h"
#include "project/projprefs.h"
#include "shell/appstate.h"
#include "shell/dock/dock.h"
#include "shell/keys.h"
#include "tarnk/controls/fader.h"
#include "tarnk/controls/meter.h"
#include "tarnk/controls/pan.h"
#include "tests/tarn/mixer/window_help.h"
#include "tests/tarn/playback/busmodel_fixture.h"
#include "tests/platform/gdi/gdi_support.h"
#include "tests/tarn/shell/shell_support.h"

namespace {

class MixerWndTest : public busfix::BusModelTest {
 protected:
  void SetUp() override {
    BusModelTest::SetUp();
    shell_ = std::make_unique<shell_test::ShellFixture>();
    savedPreview_ = ProjPrefs_GetDword(kPrefMasterShowPreviewFader);
    ProjPrefs_SetDword(kPrefMasterShowPreviewFader, 0);
    Project_SetCurrent(project);
  }
  void TearDown() override {
    MixerWnd_Show(nullptr, TRUE, FALSE);
    Project_SetCurrent(nullptr);
    ProjPrefs_SetDword(kPrefMasterShowPreviewFader, savedPreview_);
    shell_.reset();
    BusModelTest::TearDown();
  }
  void AddBuses(int n) {
    for (int i = 0; i < n; ++i) ASSERT_EQ(ProjectAddBus(project, KVBUS_AUDIO, nullptr, nullptr, FALSE), S_OK);
  }
  // Opens the mixer at a client size.
  MwView* Open(LONG cx, LONG cy) {
    if (!MixerWnd_Show(nullptr, FALSE, FALSE)) return nullptr;
    MwView* v = Mw_View();
    if (!v || !v->ew.window) return nullptr;
    SendMessageW(v->ew.window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(cx, cy));
    MixerWnd_ProcessUpdates(0, 0x1000);
    Mw_LayoutStrips(v);
    return v;
  }
  static void Click(MwView* v, const RECT& r) {
    const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    SendMessageW(v->ew.window, WM_MOUSEMOVE, 0, at);
    SendMessageW(v->ew.window, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(v->ew.window, WM_LBUTTONUP, 0, at);
  }
  static bool Muted(const MwStrip& s) { return s.bus->IsNotMuted() == S_OK; }
  static bool Soloed(const MwStrip& s) { return s.bus->IsNotSoloed() == S_OK; }

  std::unique_ptr<shell_test::ShellFixture> shell_;
  DWORD savedPreview_ = 0;
};

TEST_F(MixerWndTest, MuteAndSoloButtonsToggleTheirBusAndCtrlMakesThemExclusive) {
  AddBuses(3);
  MwView* v = Open(800, 400);
  ASSERT_NE(v, nullptr);
  // The preview strip is hidden: main and three audio buses.
  ASSERT_EQ(MixerWnd_StripCount(), Project_GetBusListCount(project) - 1);
  ASSERT_EQ(MixerWnd_StripCount(), 4);
  for (const MwStrip& s : v->strips) ASSERT_FALSE(IsRectEmpty(&s.muteRect));
  Click(v, v->strips[1].muteRect);
  Click(v, v->strips[2].muteRect);
  EXPECT_TRUE(Muted(v->strips[1]));
  EXPECT_TRUE(Muted(v->strips[2]));
  // A muted bus's fader is disabled, its meter blank.
  EXPECT_NE(v->strips[1].Fader()->state & KVFST_DISABLED, 0u);
  EXPECT_NE(MeterInst_Message(v->strips[1].Meter(), KVMM_SETBLANK, 0, 1), 0) << "it was blank already";
  EXPECT_EQ(v->strips[0].Fader()->state & KVFST_DISABLED, 0u);
  shell_test::HoldModifiers(KVKEY_CTRL);
  Click(v, v->strips[3].muteRect);
  shell_test::HoldModifiers(0);
  EXPECT_TRUE(Muted(v->strips[3]));
  EXPECT_FALSE(Muted(v->strips[1])) << "Ctrl+Mute unmutes every other bus";
  EXPECT_EQ(v->strips[1].Fader()->state & KVFST_DISABLED, 0u) << "enabled again";
  EXPECT_FALSE(Muted(v->strips[2]));
  // Soloing a muted bus takes its mute away; a second click un-solos.
  Click(v, v->strips[3].soloRect);
  EXPECT_TRUE(Soloed(v->strips[3]));
  EXPECT_FALSE(Muted(v->strips[3]));
  Click(v, v->strips[3].soloRect);
  EXPECT_FALSE(Soloed(v->strips[3]));
  // A press that leaves the button before the release does nothing.
  const RECT mute = v->strips[1].muteRect;
  SendMessageW(v->ew.window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(mute.left + 2, mute.top + 2));
  SendMessageW(v->ew.window, WM_LBUTTONUP, 0, MAKELPARAM(mute.left + 2, mute.bottom + 40));
  EXPECT_FALSE(Muted(v->strips[1]));
}

TEST_F(MixerWndTest, StripsScrollUnderTheBarOnlyWhileTheyDoNotFit) {
  AddBuses(2);
  MwView* v = Open(900, 400);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->ew.hbar.base.height, 0) << "three strips fit";
  EXPECT_EQ(v->ew.hbar.extent, Mw_TotalWidth(v));
  AddBuses(10);
  MixerWnd_ProcessUpdates(0, 0x4000);
  SendMessageW(v->ew.window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(300, 400));
  Mw_LayoutStrips(v);
  ASSERT_EQ(MixerWnd_StripCount(), 13);
  ASSERT_GT(v->ew.hbar.base.height, 0);
  const LONG left = v->strips[0].rect.left;
  const RECT bar = v->ew.hbar.base.rect;
  const LPARAM arrow = MAKELPARAM(v->ew.hbar.edges[1] + 2, bar.top + 3);
  SendMessageW(v->ew.window, WM_MOUSEMOVE, 0, arrow);
  SendMessageW(v->ew.window, WM_LBUTTONDOWN, MK_LBUTTON, arrow);
  SendMessageW(v->ew.window, WM_LBUTTONUP, 0, arrow);
  Mw_LayoutStrips(v);
  EXPECT_EQ(v->strips[0].rect.left, left - v->ew.hPage / 20);
  // End moves the focus to the last strip and brings it into view.
  SendMessageW(v->ew.window, WM_KEYDOWN, VK_END, 0);
  Mw_LayoutStrips(v);
  EXPECT_LE(v->strips.back().rect.right, v->ew.content.right);
  EXPECT_GE(v->strips.back().rect.left, v->ew.content.left);
}

// Help in the mixer: a toolbar button shows its command's topic, any part
// of the mixer itself (a strip, or the empty area beside the strips) the
// mixer's topic.
TEST_F(MixerWndTest, HelpShowsTheToolbarButtonsCommandElseTheMixersTopic) {
  AddBuses(2);
  MwView* v = Open(900, 400);
  ASSERT_NE(v, nullptr);
  ASSERT_NE(v->toolbar, nullptr);
  // The toolbar's own id would show were the button not looked up.
  mixer_test::HelpProbe help({40000, KVCMD_INSERT_BUS, KVCMD_CONFIGURE, static_cast<DWORD>(GetDlgCtrlID(v->toolbar))});
  EXPECT_EQ(help.ForButton(v->toolbar, KVCMD_INSERT_BUS), static_cast<DWORD>(KVCMD_INSERT_BUS));
  EXPECT_EQ(help.ForButton(v->toolbar, KVCMD_CONFIGURE), static_cast<DWORD>(KVCMD_CONFIGURE));
  const RECT& strip = v->strips[1].rect;
  EXPECT_EQ(help.ForPoint(v->ew.window, POINT{(strip.left + strip.right) / 2, (strip.top + strip.bottom) / 2}), 40000u);
  ASSERT_LT(v->strips.back().rect.right, 880);
  EXPECT_EQ(help.ForPoint(v->ew.window, POINT{880, (strip.top + strip.bottom) / 2}), 40000u);
}

TEST_F(MixerWndTest, SelectionQueriesAndTheDefaultWidth) {
  AddBuses(1);
  MwView* v = Open(600, 400);
  ASSERT_NE(v, nullptr);
  EXPECT_FALSE(MixerWnd_CanDeleteSelection()) << "nothing selected, no focus";
  Click(v, v->strips[1].nameRect);
  EXPECT_TRUE(MixerWnd_CanDeleteSelection()) << "an audio bus";
  Click(v, v->strips[0].nameRect);
  EXPECT_FALSE(MixerWnd_CanDeleteSelection()) << "the main bus is not the user's";
  EXPECT_EQ(MixerWnd_GetSelectedSoftSynth(), nullptr);
  const LONG narrow = MixerWnd_GetMinWidth();
  ProjPrefs_SetDword(kPrefMasterShowPreviewFader, 1);
  EXPECT_GT(MixerWnd_GetMinWidth(), narrow) << "room for the preview strip";
}

// A bus whose output sits at half scale on the left and a quarter on the
// right while "playing".
// The position comes in ticks from the play follower (mode 2) and in
// 100-ns units from the view refresh (mode 1).
struct MixerWndTestLevelBus : busfix::FakeBus {
  MixerWndTestLevelBus() : FakeBus(KVBUS_MAIN, 0) {}
  HRESULT STDMETHODCALLTYPE GetPeaks(int64_t, float* peaks, LONG* clips, DWORD) override {
    ++byTick;
    return Levels(peaks, clips);
  }
  HRESULT STDMETHODCALLTYPE GetPeaksAt(int64_t, float* peaks, LONG* clips, DWORD) override {
    ++byTime;
    return Levels(peaks, clips);
  }
  HRESULT Levels(float* peaks, LONG* clips) const {
    if (!playing) return E_FAIL;
    peaks[0] = 0.5f;
    peaks[1] = 0.25f;
    clips[0] = clips[1] = 0;
    return S_OK;
  }
  bool playing = true;
  int byTick = 0, byTime = 0;
};

// One meter refresh shows the bus's level; the reset a stop sends through
// the services record empties it.
TEST_F(MixerWndTest, TheMainMeterShowsTheLevelAtTheNextRefreshAndEmptiesAfterStop) {
  MwView* v = Open(400, 300);
  ASSERT_NE(v, nullptr);
  ASSERT_FALSE(v->strips.empty());
  MixerWndTestLevelBus level;
  IKVMixerIn* real = v->strips[0].bus;
  const LONG width = v->strips[0].Strip()->width;
  v->strips[0].bus = &level;
  ASSERT_NE(MixerStrip_Get(&level, TRUE), nullptr);
  MixerStrip_Get(&level, FALSE)->width = width;
  auto levels = [&] {
    INT out[2] = {-7, -7};
    MeterInst_Message(v->strips[0].Meter(), KVMM_GETLEVELS, MAKEWPARAM(0, 2), reinterpret_cast<LPARAM>(out));
    return std::pair<INT, INT>{out[0], out[1]};
  };
  // The meter's bars as painted: lit pixels differ from the empty ones.
  const RECT bars = v->strips[0].meterRect;
  auto litPixels = [&](const gdi_test::MemCanvas& empty) {
    gdi_test::MemCanvas now(400, 300);
    ElementWnd_PaintInto(&v->ew, now.dc, RECT{0, 0, 400, 300});
    int lit = 0;
    for (LONG y = bars.top; y < bars.bottom; ++y)
      for (LONG x = bars.left; x < bars.right; ++x) lit += now.raw(x, y) != empty.raw(x, y);
    return lit;
  };
  gdi_test::MemCanvas empty(400, 300);
  ElementWnd_PaintInto(&v->ew, empty.dc, RECT{0, 0, 400, 300});
  // The refresh feeds a window that is on screen.
  MixerWnd_CallStrip(0, 0, 1, 0, 0);
  EXPECT_EQ(levels().first, 0) << "a hidden mixer is left alone";
  ShowWindow(shell_->frameWindow(), SW_SHOWNA);
  ASSERT_TRUE(IsWindowVisible(v->ew.window));
  MixerWnd_CallStrip(0, 0, 1, 0, 0);
  EXPECT_EQ(levels(), (std::pair<INT, INT>{std::bit_cast<INT>(0.5f), std::bit_cast<INT>(0.25f)}));
  EXPECT_GT(litPixels(empty), 0) << "the bars show the level";
  MixerWnd_CallStrip(0, 0, 2, 0, 0);
  EXPECT_EQ(level.byTime, 1);
  EXPECT_EQ(level.byTick, 1) << "the follower's position is in ticks";
  level.playing = false;
  Host_ResetMixerView();
  const auto after = levels();
  EXPECT_LE(after.first, 0);
  EXPECT_LE(after.second, 0);
  v->strips[0].bus = real;
  Bus_RemoveAttachment(&level, KVMIXSTRIP_NODEKIND);
}

// The whole window as painted: the header, three strips (in a surround
// project the main bus with its channel groups and the audio buses with
// their pan squares) and the workspace right of them.
TEST_F(MixerWndTest, StereoAndSurroundMixersLookLikeTheirGoldens) {
  AddBuses(2);
  for (bool surround : {false, true}) {
    if (surround) {
      project->audioConfig.props.mixerType = KVMIXER_SURROUND;
      project->audioConfig.props.channelCount = 6;
    }
    MwView* v = Open(560, 240);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(MixerWnd_StripCount(), 3);
    gdi_test::MemCanvas c(560, 240);
    ElementWnd_PaintInto(&v->ew, c.dc, RECT{0, 0, 560, 240});
    gdi_test::ExpectGolden(surround ? "mixer_surround" : "mixer_stereo", c);
    MixerWnd_Show(nullptr, TRUE, FALSE);
  }
}

// The header bar as the screen shows it, toolbar included (its buttons
// without glyphs here), at three widths: every insert button with its text
// and the long sample format; the texts dropped from the left with the short
// format; and no texts.
TEST_F(MixerWndTest, TheHeaderLooksLikeItsGoldensAtThreeWidths) {
  struct Width {
    LONG cx;
    const char* golden;
  };
  for (const Width& w : {Width{640, "mixer_header_wide"}, Width{420, "mixer_header_middle"},
                         Width{250, "mixer_header_narrow"}}) {
    SCOPED_TRACE(w.golden);
    MwView* v = Open(w.cx, 240);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(v->toolbarWrapper, nullptr);
    ShowWindow(shell_->frameWindow(), SW_SHOWNA);
    HWND window = v->ew.window;
    SetWindowPos(window, nullptr, 0, 0, w.cx, 240, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    const RECT header = v->header.rect;
    const LONG cx = header.right - header.left, cy = header.bottom - header.top;
    gdi_test::MemCanvas c(cx, cy);
    HDC dc = GetDC(window);
    BitBlt(c.dc, 0, 0, cx, cy, dc, header.left, header.top, SRCCOPY);
    ReleaseDC(window, dc);
    gdi_test::ExpectGolden(w.golden, c);
    MixerWnd_Show(nullptr, TRUE, FALSE);
  }
}

// A 7-channel main bus as the engine answers level queries: every channel's
// level is cleared first, then the levels of the mask's first two speakers
// (speaker bit b at (b + 1) / 32 of full scale) are given.
struct MixerWndTestSurroundBus : busfix::FakeBus {
  MixerWndTestSurroundBus() : FakeBus(KVBUS_MAIN, 0) {}
  HRESULT STDMETHODCALLTYPE GetPeaksAt(int64_t, float* peaks, LONG* clips, DWORD mask) override {
    asked.push_back(mask);
    for (int i = 0; i < 7; ++i) peaks[i] = 0.0f, clips[i] = 0;
    int n = 0;
    for (int bit = 0; bit < 32 && n < 2; ++bit)
      if (mask & (1u << bit)) peaks[n++] = static_cast<float>(bit + 1) / 32.0f;
    if (n == 1 && mask == 3) peaks[1] = peaks[0];
    return S_OK;
  }
  std::vector<DWORD> asked;
};

// Each channel group's meter takes the levels of its own speakers; a
// one-channel group shares a query only with a one-channel group right
// after it (3, 5 and 7 channels end on or hold a lone one).
TEST_F(MixerWndTest, EachChannelGroupMeterShowsItsOwnSpeakers) {
  project->audioConfig.props.mixerType = KVMIXER_SURROUND;
  const struct {
    DWORD channels;
    std::vector<DWORD> queries;  // besides the front pair's
  } cases[] = {
      {3, {0x4}},
      {4, {0x30}},
      {5, {0x30, 0x4}},
      {6, {0x30, 0xC}},
      {7, {0x30, 0x10004, 0x8}},
  };
  for (const auto& c : cases) {
    project->audioConfig.props.channelCount = c.channels;
    MwView* v = Open(900, 300);
    ASSERT_NE(v, nullptr);
    ShowWindow(shell_->frameWindow(), SW_SHOWNA);
    MwStrip& main = v->strips[0];
    ASSERT_GT(main.groupCount, 0) << c.channels;
    MixerWndTestSurroundBus bus;
    tKVMIXERSTRIP* strip = MixerStrip_Get(&bus, TRUE);
    ASSERT_NE(strip, nullptr);
    MixerStrip_SetupGroups(strip, KVMIXER_SURROUND, c.channels);
    IKVMixerIn* real = main.bus;
    main.bus = &bus;
    MixerWnd_CallStrip(10000000, 0, 1, 0, 0);
    std::vector<DWORD> expected{3};
    expected.insert(expected.end(), c.queries.begin(), c.queries.end());
    EXPECT_EQ(bus.asked, expected) << c.channels << " channels";
    for (LONG g = 0; g < strip->groupCount; ++g) {
      INT got[2] = {-7, -7};
      MeterInst_Message(main.groups[g].Meter(), KVMM_GETLEVELS, MAKEWPARAM(0, strip->groups[g].channels),
                        reinterpret_cast<LPARAM>(got));
      int bits[2] = {-1, -1}, n = 0;
      for (int bit = 0; bit < 32 && n < 2; ++bit)
        if (strip->groups[g].mask & (1u << bit)) bits[n++] = bit;
      for (int k = 0; k < strip->groups[g].channels; ++k)
        EXPECT_EQ(got[k], std::bit_cast<INT>(static_cast<float>(bits[k] + 1) / 32.0f))
            << c.channels << " channels, group " << g;
    }
    main.bus = real;
    Bus_RemoveAttachment(&bus, KVMIXSTRIP_NODEKIND);
    MixerWnd_Show(nullptr, TRUE, FALSE);
  }
}

// A lock button toggles whether the fader's thumbs move together, and the
// bit is the strip's saved unlock bit.
TEST_F(MixerWndTest, TheOutputLockButtonUnlinksTheThumbs) {
  MwView* v = Open(400, 300);
  ASSERT_NE(v, nullptr);
  MwStrip& s = v->strips[0];
  ASSERT_FALSE(IsRectEmpty(&s.lockRect));
  EXPECT_EQ(FaderInst_Message(s.Fader(), KVFM_GETPLAINGRABSALL, 0, 0), -1);
  Click(v, s.lockRect);
  EXPECT_NE(s.Strip()->saved[3] & KVSTRIPF_OUTUNLOCKED, 0u);
  EXPECT_EQ(FaderInst_Message(s.Fader(), KVFM_GETPLAINGRABSALL, 0, 0), 0);
  Click(v, s.lockRect);
  EXPECT_EQ(s.Strip()->saved[3] & KVSTRIPF_OUTUNLOCKED, 0u);
  EXPECT_EQ(FaderInst_Message(s.Fader(), KVFM_GETPLAINGRABSALL, 0, 0), -1);
}

// The strip area sets its scroll extent as it paints: a paint that changes
// nothing leaves nothing to paint, so the message loop goes idle.
TEST_F(MixerWndTest, APaintLeavesNothingToPaint) {
  AddBuses(2);
  MwView* v = Open(400, 300);
  ASSERT_NE(v, nullptr);
  ShowWindow(shell_->frameWindow(), SW_SHOWNA);
  InvalidateRect(v->ew.window, nullptr, FALSE);
  UpdateWindow(v->ew.window);
  RECT left{};
  EXPECT_FALSE(GetUpdateRect(v->ew.window, &left, FALSE));
}

// What one meter's menu changes reaches every meter and the preferences;
// a new window's meters start from them.
TEST_F(MixerWndTest, TheMeterFloorAndStyleReachEveryMeter) {
  AddBuses(2);
  project->audioConfig.props.mixerType = KVMIXER_SURROUND;
  project->audioConfig.props.channelCount = 6;
  const DWORD savedFloor = ProjPrefs_GetDword(kPrefMixerMeterFloor);
  const DWORD savedStyle = ProjPrefs_GetDword(kPrefMixerMeterStyle);
  MwView* v = Open(900, 300);
  ASSERT_NE(v, nullptr);
  auto everyMeter = [&](UINT query) {
    std::vector<LRESULT> out;
    for (MwStrip& s : v->strips) {
      out.push_back(MeterInst_Message(s.Meter(), query, 0, 0));
      for (LONG g = 0; g < s.groupCount; ++g) out.push_back(MeterInst_Message(s.groups[g].Meter(), query, 0, 0));
    }
    return out;
  };
  const DWORD style = static_cast<DWORD>(MeterInst_Message(v->strips[1].Meter(), KVMM_GETSTYLE, 0, 0));
  MixerWnd_SetMeterFloor(1024);
  MixerWnd_SetMeterStyle(style | KVMS_HOLDPEAKS, style);
  for (LRESULT floor : everyMeter(KVMM_GETDISPLAYRANGE)) EXPECT_EQ(floor, 1024);
  for (LRESULT bits : everyMeter(KVMM_GETSTYLE)) EXPECT_NE(bits & KVMS_HOLDPEAKS, 0);
  EXPECT_EQ(ProjPrefs_GetDword(kPrefMixerMeterFloor), 1024u);
  EXPECT_EQ(ProjPrefs_GetDword(kPrefMixerMeterStyle) & KVMS_HOLDPEAKS, static_cast<DWORD>(KVMS_HOLDPEAKS));
  MixerWnd_Show(nullptr, TRUE, FALSE);
  v = Open(900, 300);
  ASSERT_NE(v, nullptr);
  for (LRESULT floor : everyMeter(KVMM_GETDISPLAYRANGE)) EXPECT_EQ(floor, 1024);
  for (LRESULT bits : everyMeter(KVMM_GETSTYLE)) EXPECT_NE(bits & KVMS_HOLDPEAKS, 0);
  ProjPrefs_SetDword(kPrefMixerMeterFloor, savedFloor);
  ProjPrefs_SetDword(kPrefMixerMeterStyle, savedStyle);
}

// On a surround mixer an audio bus carries a pan square (the main bus
// none); dragging its puck to the left sets the bus's position, one step.
TEST_F(MixerWndTest, ASurroundBusPanSquareSetsItsPosition) {
  AddBuses(1);
  project->audioConfig.props.mixerType = KVMIXER_SURROUND;
  project->audioConfig.props.channelCount = 6;
  MwView* v = Open(560, 300);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->strips[0].pan, nullptr) << "the main bus";
  MwStrip& s = v->strips[1];
  ASSERT_NE(s.pan, nullptr);
  ASSERT_FALSE(IsRectEmpty(&s.panRect));
  SurroundPanState before{};
  Bus_GetSurroundPanState(s.bus, &before);
  // The puck is drawn where the bus's position puts it.
  gdi_test::MemCanvas c(560, 300);
  ElementWnd_PaintInto(&v->ew, c.dc, RECT{0, 0, 560, 300});
  const RECT puck = s.Pan()->puckRect;
  const LONG y = (puck.top + puck.bottom) / 2;
  const LONG centre = (puck.left + puck.right) / 2;
  const DWORD steps = Steps();
  SendMessageW(v->ew.window, WM_MOUSEMOVE, 0, MAKELPARAM(centre, y));
  SendMessageW(v->ew.window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(centre, y));
  SendMessageW(v->ew.window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(s.panRect.left + 2, y));
  SendMessageW(v->ew.window, WM_LBUTTONUP, 0, MAKELPARAM(s.panRect.left + 2, y));
  SurroundPanState after{};
  Bus_GetSurroundPanState(s.bus, &after);
  EXPECT_LT(after.x, before.x);
  EXPECT_GT(Steps(), steps);
}

// The pan square's other presses: a double click on the puck centres it,
// one beside the puck opens the surround panner on the bus, and a right
// press gives the bus's surround pan menu, whose LFE Only is one step.
TEST_F(MixerWndTest, APanSquareOpensTheSurroundPannerAndItsMenu) {
  App_SetMode(APPMODE_NOWINDOW, false);
  AddBuses(1);
  project->audioConfig.props.mixerType = KVMIXER_SURROUND;
  project->audioConfig.props.channelCount = 6;
  MwView* v = Open(560, 300);
  ASSERT_NE(v, nullptr);
  MwStrip& s = v->strips[1];
  ASSERT_NE(s.pan, nullptr);
  Bus_SetSurroundPosition(s.bus, -0.5f, 0.0f);
  Mw_ReadPan(s);
  gdi_test::MemCanvas c(560, 300);
  ElementWnd_PaintInto(&v->ew, c.dc, RECT{0, 0, 560, 300});
  const auto doubleClick = [&](LONG x, LONG y) {
    const LPARAM at = MAKELPARAM(x, y);
    SendMessageW(v->ew.window, WM_MOUSEMOVE, 0, at);
    SendMessageW(v->ew.window, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(v->ew.window, WM_LBUTTONUP, 0, at);
    SendMessageW(v->ew.window, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    SendMessageW(v->ew.window, WM_LBUTTONUP, 0, at);
  };
  const RECT puck = s.Pan()->puckRect;
  doubleClick((puck.left + puck.right) / 2, (puck.top + puck.bottom) / 2);
  EXPECT_EQ(SurroundPanner_Record(), nullptr) << "the puck's double click is the control's";
  SurroundPanState centred{};
  Bus_GetSurroundPanState(s.bus, &centred);
  EXPECT_FLOAT_EQ(centred.x, 0.0f);
  // Right of the centred puck, half way to the edge: no speaker there.
  const LONG midY = (s.panRect.top + s.panRect.bottom) / 2;
  const LONG besideX = s.panRect.right - (s.panRect.right - s.panRect.left) / 4;
  doubleClick(besideX, midY);
  SurroundPannerRecord* p = SurroundPanner_Record();
  ASSERT_NE(p, nullptr) << "a double click beside the puck opens the panner";
  EXPECT_EQ(std::u16string(p->caption), u"Bus Surround Panner");
  EXPECT_EQ(p->hooks.source.kind, KVSURROUNDPAN_BUS);
  EXPECT_EQ(p->hooks.source.object, static_cast<void*>(s.bus));
  // The right press's menu, answered with LFE Only.
  const DWORD steps = Steps();
  Plat_PushModalAnswer(PlatModalKind::Menu, KVSURROUNDMENU_LFE);
  SendMessageW(v->ew.window, WM_MOUSEMOVE, 0, MAKELPARAM(besideX, midY));
  SendMessageW(v->ew.window, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(besideX, midY));
  SendMessageW(v->ew.window, WM_RBUTTONUP, 0, MAKELPARAM(besideX, midY));
  Plat_ClearModalAnswers();
  SurroundPanState lfe{};
  Bus_GetSurroundPanState(Project_GetAudioBus(project, 0), &lfe);
  EXPECT_EQ(lfe.speakers, static_cast<DWORD>(KVSPEAKER_LFE));
  EXPECT_EQ(Steps(), steps + 1);
  if (tKVDOCKWND* dock = shell_->frame()->slots[KVSURROUNDPANNER_DOCKSLOT]) Dock_DestroyWindow(dock);
  App_SetMode(APPMODE_NOWINDOW, true);
}

}  // namespace
