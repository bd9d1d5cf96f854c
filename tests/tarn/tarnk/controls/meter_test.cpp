// The level meter: the level rule in both number modes, the message table
// and its refusals, positions on the scale, holds on given ticks, clip-box
// clicks, automatic orientation, the window form and painting.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "ctl_support.h"
#include "meter_fixture.h"
#include "tarnk/controls/meter.h"
#include "tarnk/controls/meter_internal.h"
#include "tarnk/core/language/langmenus.h"
#include "platform/window/modal.h"

namespace ctl_test {
namespace {

INT MeterBits(float v) { return Mt_FloatBits(v); }

struct MtTestApi {
  using Record = tKVMETER;
  static UINT GetSize() { return MeterInst_GetSize(); }
  static BOOL Init(tKVMETER* m, DWORD style, const RECT* rect, HWND host, UINT id) {
    return MeterInst_Init(m, style, rect, host, id);
  }
  static void Deinit(tKVMETER* m) { MeterInst_Deinit(m); }
  static void Move(tKVMETER* m, const RECT* rect) { MeterInst_Move(m, rect); }
  static LRESULT Message(tKVMETER* m, UINT msg, WPARAM w, LPARAM l) { return MeterInst_Message(m, msg, w, l); }
};

class Meter : public MeterFixture<MtTestApi> {
 protected:
  void TearDown() override {
    ReleaseInstance();
    Plat_GdiSetPaletteDisplayForTest(FALSE);
    Plat_ClearModalAnswers();
    onHeard = nullptr;
    ControlTest::TearDown();
  }
};

TEST_F(Meter, FreshRecordAndMessageTable) {
  tKVMETER* m = Inst(KVMS_VERTICAL);
  EXPECT_EQ(MeterInst_GetSize(), sizeof(tKVMETER));
  EXPECT_EQ(m->fullScale, 32768);
  EXPECT_EQ(m->topLevel, 32767);
  EXPECT_DOUBLE_EQ(m->floor, 3.0517578125e-5);
  EXPECT_EQ(m->state & (KVMST_VERTICAL | KVMST_SHORTEN | KVMST_WINDOWLESS),
            static_cast<DWORD>(KVMST_VERTICAL | KVMST_SHORTEN | KVMST_WINDOWLESS));
  struct Case {
    UINT msg;
    WPARAM w;
    LPARAM l;
    LRESULT want;
  } cases[] = {
      {KVMM_SETCHANNELS, 0, 9, 6},  // above 6 becomes 6
      {KVMM_SETCHANNELS, 0, 0, 1},  // 0 would divide the thickness by zero
      {KVMM_GETCHANNELS, 0, 0, 1},
      {KVMM_GETRANGE, 0, 0, 32768},
      {KVMM_SETDISPLAYRANGE, 0, 1024, 1024},
      {KVMM_GETDISPLAYRANGE, 0, 0, 1024},
      {KVMM_SETSTYLEBITS, KVMS_HOLDPEAKS, 1, KVMS_VERTICAL | KVMS_HOLDPEAKS},
      {KVMM_SETSTYLEBITS, KVMS_HOLDPEAKS, 0, KVMS_VERTICAL},
      {KVMM_GETSTYLE, 0, 0, KVMS_VERTICAL},
      {KVMM_SETBLANK, 0, 1, 0},
      {KVMM_SETBLANK, 0, 0, -1},  // it was set before
      {0x0600, 0, 0, 0},
      {0x061F, 0, 0, 0},
      {KVMM_SETRANGE, 0, 0, 1},  // full scale 1
  };
  for (const Case& c : cases) EXPECT_EQ(Msg(c.msg, c.w, c.l), c.want) << std::hex << c.msg;
  EXPECT_EQ(m->topLevel, 0);
}

TEST_F(Meter, LevelRuleInIntegerAndFloatModes) {
  tKVMETER* m = Inst(KVMS_VERTICAL);
  // Integer: 32768 is stored as the top level and clips.
  EXPECT_EQ(Msg(KVMM_SETLEVELS, 0, 32768), 32767);
  EXPECT_EQ(m->channels[0].clipValue, 32768);
  EXPECT_EQ(Msg(KVMM_GETCLIPS), 32768);
  // One channel: an array of two is read for one entry only.
  INT two[2] = {100, 200};
  EXPECT_EQ(Msg(KVMM_SETLEVELS, MAKEWPARAM(0, 2), reinterpret_cast<LPARAM>(two)), 1);
  INT out[2] = {-5, -5};
  EXPECT_EQ(Msg(KVMM_GETLEVELS, MAKEWPARAM(0, 2), reinterpret_cast<LPARAM>(out)), 1);
  EXPECT_EQ(out[0], 100);
  EXPECT_EQ(out[1], -5);
  Msg(KVMM_SETLEVELS, 0, -1);
  EXPECT_EQ(m->channels[0].level, 0);
  EXPECT_EQ(m->channels[0].clipValue, 0);
  // Float mode, plain and inverted.
  for (DWORD style : {DWORD{KVMS_VERTICAL}, DWORD{KVMS_VERTICAL | KVMS_INVERTED}}) {
    m = Inst(style);
    Msg(KVMM_SETRANGE, MAKEWPARAM(0, 1), 32768);
    EXPECT_EQ(m->topLevel, MeterBits(1.0f));
    Msg(KVMM_SETLEVELS, 0, MeterBits(1.00001f));
    EXPECT_EQ(m->channels[0].level, MeterBits(1.0f));
    EXPECT_EQ(m->channels[0].clipValue, MeterBits(1.00001f));  // an over-range clips either way
    Msg(KVMM_SETLEVELS, 0, MeterBits(0.5f));
    EXPECT_EQ(m->channels[0].clipValue, (style & KVMS_INVERTED) ? MeterBits(0.5f) : MeterBits(1.00001f));
    Msg(KVMM_SETLEVELS, 0, MeterBits(-1.0f));
    EXPECT_EQ(m->channels[0].level, 0);
    EXPECT_EQ(m->channels[0].clipValue, (style & KVMS_INVERTED) ? m->topLevel : 0);
  }
}

TEST_F(Meter, FormatsAreCopiedBoundedAndOnlyOneFloatConversionIsTaken) {
  Inst(KVMS_VERTICAL);
  WCHAR buf[4];
  EXPECT_EQ(Msg(KVMM_GETFORMAT, 4, reinterpret_cast<LPARAM>(buf)), 4);
  EXPECT_EQ(std::u16string(buf), u"$.1");
  struct Case {
    const char16_t* given;
    const char16_t* kept;
  } cases[] = {{u"%.2f dB", u"%.2f dB"}, {u"%s", u"%.2f dB"}, {u"%d %f", u"%.2f dB"}, {u"$.0f", u"$.0f"}};
  for (const Case& c : cases) {
    Msg(KVMM_SETFORMAT, 0, reinterpret_cast<LPARAM>(c.given));
    WCHAR got[16];
    Msg(KVMM_GETFORMAT, 16, reinterpret_cast<LPARAM>(got));
    EXPECT_EQ(std::u16string(got), c.kept);
  }
}

TEST_F(Meter, PositionsOnTheScale) {
  tKVMETER* m = Inst(KVMS_VERTICAL, RECT{0, 0, 20, 200});
  Mt_ComputeScaleLength(m);
  ASSERT_EQ(m->scaleLength, 200);
  EXPECT_EQ(Mt_Position(m, 1), 3);  // integer 1 is placed without a logarithm
  EXPECT_EQ(Mt_Position(m, 0), 0);
  EXPECT_EQ(Mt_Position(m, 32767), 200);
  Msg(KVMM_SETRANGE, MAKEWPARAM(0, 1), 32768);
  // 0.5 is about 6 dB below the top of a 90 dB scale.
  EXPECT_EQ(Mt_Position(m, MeterBits(0.5f)), 200 - static_cast<int>(std::log10(0.5) * 200 / m->logFloor + 0.45));
  EXPECT_EQ(Mt_Position(m, MeterBits(1e-6f)), 0);  // below the floor
  // A display range stretches the virtual scale beyond the bar.
  Msg(KVMM_SETDISPLAYRANGE, 0, 1024);
  Mt_ComputeScaleLength(m);
  EXPECT_GT(m->scaleLength, 200);
  // A one-step range never divides by its zero logarithm.
  Msg(KVMM_SETRANGE, 0, 1);
  Msg(KVMM_SETDISPLAYRANGE, 0, 0);
  Mt_ComputeScaleLength(m);
  EXPECT_EQ(Mt_PositionOfRatio(m, 1.0, m->scaleLength), m->scaleLength);
}

TEST_F(Meter, PeakHoldsSevenHundredMillisecondsThenDropsAtOnce) {
  tKVMETER* m = Inst(KVMS_VERTICAL | KVMS_HOLDPEAKS | KVMS_HOLDVALLEYS, RECT{0, 0, 20, 200});
  Mt_ComputeScaleLength(m);
  tKVMETERCHANNEL& c = m->channels[0];
  Msg(KVMM_SETLEVELS, 0, 30000);
  Mt_RunHolds(m, 1000);
  int high = c.levelPosition;
  Msg(KVMM_SETLEVELS, 0, 1000);
  Mt_RunHolds(m, 1000);
  EXPECT_EQ(c.peakPosition, high);
  Mt_RunHolds(m, 1700);  // 700 ms after it was reached: still held
  EXPECT_EQ(c.peakPosition, high);
  Mt_RunHolds(m, 1701);
  EXPECT_EQ(c.peakPosition, c.levelPosition);
  // Valleys hold the lowest level likewise.
  Msg(KVMM_SETLEVELS, 0, 20000);
  Mt_RunHolds(m, 1702);
  EXPECT_LT(c.valleyPosition, c.levelPosition);
}

TEST_F(Meter, ClipBoxClicksResetTheirChannelOrAllWhenShared) {
  for (bool shared : {false, true}) {
    tKVMETER* m = Inst(KVMS_VERTICAL | KVMS_CLIPBOX | (shared ? KVMS_SHAREDCLIP : 0), RECT{10, 10, 130, 210});
    Msg(KVMM_SETCHANNELS, 0, 3);
    INT levels[3] = {32768, 32768, 32768};
    Msg(KVMM_SETLEVELS, MAKEWPARAM(0, 3), reinterpret_cast<LPARAM>(levels));
    gdi_test::MemCanvas canvas(140, 220);
    MeterInst_Draw(m, canvas.dc, nullptr, nullptr);  // sizes the clip box
    ASSERT_GT(m->clipHeight, 0);
    EXPECT_EQ(Msg(WM_LBUTTONDOWN, 0, MAKELPARAM(10 + 2 * 40 + 5, 11)), 0);
    EXPECT_EQ(m->channels[2].clipValue, 32767);
    EXPECT_EQ(m->channels[0].clipValue, shared ? 32767 : 32768);
    // A click below the clip band changes nothing.
    m->channels[1].clipValue = 32768;
    Msg(WM_LBUTTONDOWN, 0, MAKELPARAM(10 + 45, 150));
    EXPECT_EQ(m->channels[1].clipValue, 32768);
  }
  // Without the clip box the meter lets the mouse through.
  Inst(KVMS_VERTICAL);
  POINT p = Screen(parent, 20, 20);
  EXPECT_EQ(Msg(WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y)), HTTRANSPARENT);
  Inst(KVMS_VERTICAL | KVMS_MENU);
  EXPECT_EQ(Msg(WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y)), HTCLIENT);
}

TEST_F(Meter, AutomaticOrientationFollowsTheShapeAndRebuilds) {
  tKVMETER* m = Inst(KVMS_AUTOORIENT, RECT{0, 0, 200, 20});
  EXPECT_FALSE(m->state & KVMST_VERTICAL);
  gdi_test::MemCanvas canvas(200, 200);
  MeterInst_Draw(m, canvas.dc, nullptr, nullptr);
  ASSERT_TRUE(m->barImage);
  RECT tall{0, 0, 20, 200};
  MeterInst_Move(m, &tall);
  EXPECT_TRUE(m->state & KVMST_VERTICAL);
  EXPECT_EQ(m->barImage, nullptr);
}

TEST_F(Meter, WindowFormIsCreatedByNameAndLetsTheMouseThrough) {
  HWND w = Child(KVMETER_CLASS, u"", KVMS_VERTICAL, 10, 10, 20, 120);
  ASSERT_TRUE(w);
  EXPECT_EQ(SendMessageW(w, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
  EXPECT_EQ(SendMessageW(w, KVMM_SETCHANNELS, 0, 2), 2);
  POINT p = Screen(w, 5, 60);
  EXPECT_EQ(SendMessageW(w, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y)), HTTRANSPARENT);
  DestroyWindow(w);
}

// The range menu as the meter shows it: what the full scale cannot reach is
// gone, the current range carries the radio mark.
TEST_F(Meter, MenuOffersTheRangesTheFullScaleReaches) {
  struct Case {
    INT fullScale;
    INT display;
    DWORD style;
    UINT marked;
    std::vector<UINT> gone;
  } cases[] = {
      {32768, 0, KVMS_CLIPBOX, 40006, {40007, 40008}},
      {32768, 32768, KVMS_CLIPBOX, 40006, {40007, 40008}},
      {32768, 1024, KVMS_SCALE | KVMS_HOLDPEAKS, 40004, {40007, 40008, 40011}},
      {1048576, 0, KVMS_CLIPBOX | KVMS_HOLDVALLEYS, 40007, {40008}},
      {100, 0, KVMS_CLIPBOX, 0, {40003, 40004, 40005, 40006, 40007, 40008}},
  };
  for (const Case& c : cases) {
    tKVMETER* m = Inst(KVMS_VERTICAL | KVMS_MENU | c.style);
    Msg(KVMM_SETRANGE, 0, c.fullScale);
    Msg(KVMM_SETDISPLAYRANGE, 0, c.display);
    HMENU bar = KvLoadMenu(KVLANG_KERNEL, MAKEINTRESOURCEW(162));
    ASSERT_TRUE(bar);
    HMENU menu = GetSubMenu(bar, 0);
    Mt_PrepareMenu(m, menu);
    for (UINT id = 40001; id <= 40013; ++id) {
      if (id == 40009) continue;
      bool gone = std::find(c.gone.begin(), c.gone.end(), id) != c.gone.end();
      UINT state = GetMenuState(menu, id, MF_BYCOMMAND);
      EXPECT_EQ(state == static_cast<UINT>(-1), gone) << c.fullScale << " " << id;
      if (gone) continue;
      bool checked = id == c.marked || (id == 40010 && (c.style & KVMS_SCALE)) ||
                     (id == 40012 && (c.style & KVMS_HOLDPEAKS)) || (id == 40013 && (c.style & KVMS_HOLDVALLEYS));
      EXPECT_EQ((state & MF_CHECKED) != 0, checked) << c.fullScale << " " << id;
    }
    // Without the clip box the separator after "Reset Clip" goes too.
    if (!(c.style & KVMS_CLIPBOX)) {
      EXPECT_FALSE(GetMenuState(menu, 0, MF_BYPOSITION) & MF_SEPARATOR);
    }
    DestroyMenu(bar);
  }
}

// Picks from the menu by scripted answer: ranges notify code 1646 every
// time, toggles flip their style bits, anything else reaches the owner.
TEST_F(Meter, MenuPicksChangeTheMeterAndNotify) {
  HWND w = Child(KVMETER_CLASS, u"", KVMS_VERTICAL | KVMS_MENU | KVMS_CLIPBOX, 10, 10, 30, 150);
  ASSERT_TRUE(w);
  auto* m = reinterpret_cast<tKVMETER*>(GetWindowLongPtrW(w, GWLP_USERDATA));
  auto pick = [&](UINT command, LPARAM at = -1) {
    int used = Plat_ModalAnswersUsed(PlatModalKind::Menu);
    Plat_PushModalAnswer(PlatModalKind::Menu, command);
    SendMessageW(w, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(w), at);
    EXPECT_EQ(Plat_ModalAnswersUsed(PlatModalKind::Menu), used + 1) << command;
  };
  auto ranges = [&] {
    int n = 0;
    for (const Heard& h : Of(WM_NOTIFY)) n += h.code == KVMN_RANGE && h.from == w && h.wParam == 77;
    return n;
  };
  pick(40004);
  EXPECT_EQ(SendMessageW(w, KVMM_GETDISPLAYRANGE, 0, 0), 1024);
  EXPECT_EQ(ranges(), 1);
  pick(40004);  // unchanged, still told
  EXPECT_EQ(ranges(), 2);
  pick(40006);  // the full scale itself: the whole range
  EXPECT_EQ(SendMessageW(w, KVMM_GETDISPLAYRANGE, 0, 0), 0);
  pick(40010);
  pick(40012);
  EXPECT_EQ(SendMessageW(w, KVMM_GETSTYLE, 0, 0) & (KVMS_SCALE | KVMS_HOLDPEAKS), KVMS_SCALE | KVMS_HOLDPEAKS);
  SendMessageW(w, KVMM_SETLEVELS, 0, 32768);
  POINT at = Screen(w, 5, 5);
  pick(40011, MAKELPARAM(at.x, at.y));
  EXPECT_EQ(m->channels[0].clipValue, 32767);
  Clear();
  pick(0);  // cancelled: nothing
  pick(41234);
  ASSERT_EQ(Of(WM_COMMAND).size(), 1u);
  EXPECT_EQ(Of(WM_COMMAND)[0].wParam, 41234u);
  EXPECT_EQ(ranges(), 0);
  // Without the menu style a right-click reaches the parent unchanged.
  SendMessageW(w, KVMM_SETSTYLEBITS, KVMS_MENU, 0);
  int used = Plat_ModalAnswersUsed(PlatModalKind::Menu);
  Clear();
  SendMessageW(w, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(w), -1);
  EXPECT_EQ(Plat_ModalAnswersUsed(PlatModalKind::Menu), used);
  DestroyWindow(w);

  // A windowless meter opens only for a point inside its rectangle.
  tKVMETER* i = Inst(KVMS_VERTICAL | KVMS_MENU, RECT{20, 20, 50, 170});
  Plat_PushModalAnswer(PlatModalKind::Menu, 40002);
  Msg(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(parent), MAKELPARAM(5, 5));
  EXPECT_EQ(i->displayRange, 0);
  Msg(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(parent), MAKELPARAM(30, 30));
  EXPECT_EQ(i->displayRange, 16);
  Plat_ClearModalAnswers();
}

TEST_F(Meter, MenuHelpNamesTheHighlightedItem) {
  static std::u16string helpText;
  static int helps;
  helps = 0;
  onHeard = [](const Heard& h) {
    if (h.code != KVMN_MENUHELP) return;
    ++helps;
    helpText = reinterpret_cast<const tKVMETERMENUHELP*>(h.lParam)->text;
  };
  Inst(KVMS_VERTICAL | KVMS_MENU);
  HMENU menu = reinterpret_cast<HMENU>(static_cast<UINT_PTR>(0x1234));
  struct Case {
    UINT item, flags;
    HMENU menu;
    const char16_t* text;
  } cases[] = {
      {40004, 0, menu, u"Sets meter to display -60 to 0 dB"},
      {40011, MF_CHECKED, menu, u"Resets Clip"},
      {40011, MF_GRAYED | MF_DISABLED, menu, u""},
      {40010, MF_POPUP, menu, u""},
      {0, 0, menu, u""},
      {40099, 0, menu, u""},  // no such string
      {0, 0xFFFF, nullptr, u""},  // the menu closes
  };
  for (const Case& c : cases) {
    Msg(WM_MENUSELECT, MAKEWPARAM(c.item, c.flags), reinterpret_cast<LPARAM>(c.menu));
    EXPECT_EQ(helpText, c.text) << c.item;
  }
  EXPECT_EQ(helps, 7);
  // Without the menu style nothing is said.
  Inst(KVMS_VERTICAL);
  Msg(WM_MENUSELECT, MAKEWPARAM(40004, 0), reinterpret_cast<LPARAM>(menu));
  EXPECT_EQ(helps, 7);
  onHeard = nullptr;
}

// Ticks lie on the -3k dB rows and 0 dB gets none; a short scale has
// neither ticks nor labels, a narrow bar ticks without labels.
TEST_F(Meter, ScaleTicksSitOnTheirDecibelRows) {
  gdi_test::MemCanvas canvas(60, 220, RGB(255, 0, 255));
  tKVMETER* m = Inst(KVMS_VERTICAL | KVMS_SCALE, RECT{0, 0, 40, 200});
  Msg(KVMM_SETLEVELS, 0, 32767);  // fully lit: ticks are black
  MeterInst_Draw(m, canvas.dc, nullptr, nullptr);
  ASSERT_EQ(m->scaleLength, 200);
  auto rowOf = [&](int k) { return m->scaleLength - Mt_PositionOfRatio(m, std::pow(10.0, -3.0 * k / 20.0), 200); };
  for (int k : {1, 2, 5, 10, 20}) EXPECT_EQ(canvas.at(38, rowOf(k)), RGB(0, 0, 0)) << k;
  EXPECT_NE(canvas.at(38, 2), RGB(0, 0, 0));  // 0 dB
  auto darkPixels = [&](int x0, int x1) {
    int dark = 0;
    for (int y = 1; y < 199; ++y)
      for (int x = x0; x < x1; ++x) dark += canvas.at(x, y) == RGB(0, 0, 0);
    return dark;
  };
  EXPECT_GT(darkPixels(3, 30), 20);  // label digits
  // Thirty-one pixels: nothing.
  PatBlt(canvas.dc, 0, 0, 60, 220, WHITENESS);
  m = Inst(KVMS_VERTICAL | KVMS_SCALE, RECT{0, 0, 40, 31});
  Msg(KVMM_SETLEVELS, 0, 32767);
  MeterInst_Draw(m, canvas.dc, nullptr, nullptr);
  int black = 0;
  for (int y = 1; y < 30; ++y) black += canvas.at(38, y) == RGB(0, 0, 0);
  EXPECT_EQ(black, 0);
  // Ten pixels wide: ticks, no digits.
  PatBlt(canvas.dc, 0, 0, 60, 220, WHITENESS);
  m = Inst(KVMS_VERTICAL | KVMS_SCALE, RECT{0, 0, 10, 200});
  Msg(KVMM_SETLEVELS, 0, 32767);
  MeterInst_Draw(m, canvas.dc, nullptr, nullptr);
  EXPECT_EQ(canvas.at(8, rowOf(2)), RGB(0, 0, 0));
  EXPECT_EQ(darkPixels(1, 7), 0);
}

// The labelled layout: bars, label columns between them and the shared
// offsets the host reads back through 0x61C.
TEST_F(Meter, LabelledLayoutSpacesItsChannels) {
  tKVMETER* m = Inst(KVMS_VERTICAL | KVMS_LABELLED | KVMS_SCALE | KVMS_SEPARATE, RECT{0, 0, 20, 200});
  Msg(KVMM_SETCHANNELS, 0, 2);
  RECT r = m->rect;
  MeterInst_Move(m, &r);  // widened to the preferred thickness
  EXPECT_EQ(m->width, static_cast<int>(Msg(KVMM_GETTHICKNESS)));
  RECT c0{}, c1{};
  Msg(KVMM_GETCHANNELRECT, MAKEWPARAM(2, 0), reinterpret_cast<LPARAM>(&c0));
  Msg(KVMM_GETCHANNELRECT, MAKEWPARAM(2, 1), reinterpret_cast<LPARAM>(&c1));
  EXPECT_EQ(c1.left - c0.left, m->channelPitch);
  EXPECT_EQ(c0.right - c0.left, m->barWidth);
  EXPECT_GT(c1.left, c0.right);  // a label column between
  EXPECT_LE(c1.right, m->width);
}

// Paintings of both orientations, with clip text, holds and a blank well.
TEST_F(Meter, PaintingsLookLikeTheirGolden) {
  gdi_test::MemCanvas canvas(220, 170, RGB(255, 0, 255));
  tKVMETER* m = Inst(KVMS_VERTICAL | KVMS_CLIPBOX | KVMS_CLIPTEXT | KVMS_SEPARATE | KVMS_HOLDPEAKS,
                     RECT{4, 4, 84, 164});
  Msg(KVMM_SETRANGE, MAKEWPARAM(0, 1), 32768);
  Msg(KVMM_SETCHANNELS, 0, 2);
  INT levels[2] = {MeterBits(1.00001f), MeterBits(0.9f)};
  Msg(KVMM_SETLEVELS, MAKEWPARAM(0, 2), reinterpret_cast<LPARAM>(levels));
  MeterInst_Draw(m, canvas.dc, nullptr, nullptr);
  INT lower[2] = {MeterBits(0.05f), MeterBits(0.3f)};
  Msg(KVMM_SETLEVELS, MAKEWPARAM(0, 2), reinterpret_cast<LPARAM>(lower));
  MeterInst_Draw(m, canvas.dc, nullptr, nullptr);  // peaks held above the levels
  // An over-range box is red.
  EXPECT_EQ(canvas.at(4 + 1, 4 + 1), RGB(255, 0, 0));
  tKVMETER* h = Inst(KVMS_CLIPBOX, RECT{90, 4, 216, 34});
  Msg(KVMM_SETLEVELS, 0, 8000);
  MeterInst_Draw(h, canvas.dc, nullptr, nullptr);
  Plat_GdiSetPaletteDisplayForTest(TRUE);
  h = Inst(KVMS_CLIPBOX | KVMS_INVERTED, RECT{90, 44, 216, 74});
  Msg(KVMM_SETLEVELS, 0, 8000);
  MeterInst_Draw(h, canvas.dc, nullptr, nullptr);
  h = Inst(0, RECT{90, 84, 216, 114});
  Msg(KVMM_SETLEVELS, 0, 20000);
  MeterInst_Draw(h, canvas.dc, nullptr, nullptr);
  EXPECT_EQ(Msg(KVMM_SETBLANK, 0, 1), 0);
  h = Inst(KVMS_VERTICAL, RECT{90, 120, 216, 166});
  Msg(KVMM_SETCHANNELS, 0, 3);
  Msg(KVMM_SETBLANK, 0, 1);
  MeterInst_Draw(h, canvas.dc, nullptr, nullptr);
  gdi_test::ExpectGolden("meter_looks", canvas);
}

// The labelled layout with its scale and clip texts, vertical and
// horizontal, and a plain scale on a horizontal bar.
TEST_F(Meter, LabelledPaintingsLookLikeTheirGolden) {
  gdi_test::MemCanvas canvas(240, 200, RGB(255, 0, 255));
  DWORD labelled = KVMS_LABELLED | KVMS_SCALE | KVMS_CLIPBOX | KVMS_CLIPTEXT | KVMS_SEPARATE;
  tKVMETER* m = Inst(KVMS_VERTICAL | labelled, RECT{4, 4, 80, 196});
  Msg(KVMM_SETRANGE, MAKEWPARAM(0, 1), 32768);
  Msg(KVMM_SETCHANNELS, 0, 2);
  RECT r{4, 4, 80, 196};
  MeterInst_Move(m, &r);
  INT levels[2] = {MeterBits(1.00001f), MeterBits(0.2f)};
  Msg(KVMM_SETLEVELS, MAKEWPARAM(0, 2), reinterpret_cast<LPARAM>(levels));
  MeterInst_Draw(m, canvas.dc, nullptr, nullptr);
  m = Inst(labelled, RECT{90, 4, 236, 60});
  Msg(KVMM_SETCHANNELS, 0, 2);
  r = RECT{90, 4, 236, 60};
  MeterInst_Move(m, &r);
  Msg(KVMM_SETLEVELS, MAKEWPARAM(0, 2), reinterpret_cast<LPARAM>(levels));
  MeterInst_Draw(m, canvas.dc, nullptr, nullptr);
  m = Inst(KVMS_SCALE, RECT{90, 150, 236, 176});
  Msg(KVMM_SETLEVELS, 0, 3000);
  MeterInst_Draw(m, canvas.dc, nullptr, nullptr);
  gdi_test::ExpectGolden("meter_labelled", canvas);
}

}  // namespace
}  // namespace ctl_test
