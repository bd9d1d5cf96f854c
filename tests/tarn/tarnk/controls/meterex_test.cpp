// The extended meter: the message table, taper positions, the displayed
// level's hold and fall on a manual clock, resets, clip-box clicks, the
// window form, and the held peak and clip boxes as painted.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>
#include <memory>

#include "ctl_support.h"
#include "meter_fixture.h"
#include "platform/threads/clock.h"
#include "tarnk/controls/meterex.h"
#include "tarnk/controls/meterex_internal.h"

namespace ctl_test {
namespace {

constexpr COLORREF kMxtLit = RGB(0, 200, 0);
constexpr COLORREF kMxtUnlit = RGB(0, 60, 0);

// 1 at the full end down to 0, linear; one solid band over the whole bar.
const tKVMETEREXTAPER kMxtUnitTaper[] = {{1.0f, 0, 0.0f}, {0.0f, 0, 1.0f}};
const tKVMETEREXCOLOUR kMxtOneBand[] = {{1.0f, 0, kMxtLit, kMxtUnlit}, {0.0f, 0, kMxtLit, kMxtUnlit}};

struct MxtTestApi {
  using Record = tKVMETEREX;
  static UINT GetSize() { return MeterExInst_GetSize(); }
  static BOOL Init(tKVMETEREX* m, DWORD style, const RECT* rect, HWND host, UINT id) {
    return MeterExInst_Init(m, style, rect, host, id);
  }
  static void Deinit(tKVMETEREX* m) { MeterExInst_Deinit(m); }
  static void Move(tKVMETEREX* m, const RECT* rect) { MeterExInst_Move(m, rect); }
  static LRESULT Message(tKVMETEREX* m, UINT msg, WPARAM w, LPARAM l) { return MeterExInst_Message(m, msg, w, l); }
};

class MeterEx : public MeterFixture<MxtTestApi> {
 protected:
  void SetUp() override {
    MeterFixture::SetUp();
    before_ = Plat_SetClock(&clock_);
  }
  void TearDown() override {
    ReleaseInstance();
    Plat_SetClock(before_);
    ControlTest::TearDown();
  }
  void Levels(std::initializer_list<float> values) {
    std::vector<float> v(values);
    Msg(KVMXM_SETLEVELS, MAKEWPARAM(0, v.size()), reinterpret_cast<LPARAM>(v.data()));
  }
  PlatManualClock clock_{0};
  PlatClock* before_ = nullptr;
};

TEST_F(MeterEx, FreshRecordAndMessageTable) {
  tKVMETEREX* m = Inst(KVMXS_VERTICAL);
  EXPECT_EQ(MeterExInst_GetSize(), sizeof(tKVMETEREX));
  EXPECT_EQ(m->bottomValue, 0.0f);
  EXPECT_EQ(m->topValue, 1.0f);
  EXPECT_EQ(std::u16string(m->labelFormat), u"$.0f");
  EXPECT_EQ(m->state, static_cast<DWORD>(KVMXST_VERTICAL | KVMXST_SHORTEN | KVMXST_WINDOWLESS));
  float out[6] = {};
  struct Case {
    UINT msg;
    WPARAM w;
    LPARAM l;
    LRESULT want;
  } cases[] = {
      {KVMXM_SETCHANNELS, 0, 9, 6},  // above 6 becomes 6
      {KVMXM_SETCHANNELS, 0, 0, 1},  // 0 would divide the thickness by zero
      {KVMXM_SETCHANNELS, 0, 2, 2},
      {KVMXM_GETCHANNELS, 0, 0, 2},
      {KVMXM_GETLEVELS, MAKEWPARAM(0, 5), reinterpret_cast<LPARAM>(out), 2},
      {KVMXM_GETLEVELS, MAKEWPARAM(0, 5), 0, 0},  // a null array
      {KVMXM_SETLEVELS, MAKEWPARAM(0, 5), 0, 0},
      {KVMXM_SETSTYLEBITS, KVMXS_HOLDPEAKS, 1, KVMXS_VERTICAL | KVMXS_HOLDPEAKS},
      {KVMXM_SETSTYLEBITS, KVMXS_HOLDPEAKS, 0, KVMXS_VERTICAL},
      {KVMXM_GETSTYLE, 0, 0, KVMXS_VERTICAL},
      {KVMXM_SETBLANK, 0, 1, 0},
      {KVMXM_SETBLANK, 0, 0, -1},  // it was set before
      {KVMXM_SETFALLRATE, 0, 0, 0},  // a null pointer does nothing
      {0x0600, 0, 0, 0},
      {0x0615, 0, 0, 0},
      {0x0616, 0, 0, 0},
      {0x061D, 0, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Msg(c.msg, c.w, c.l), c.want) << std::hex << c.msg;
  EXPECT_EQ(m->fallRate, 0.0f);
  // A taper sets the top and bottom values from its ends.
  const tKVMETEREXTAPER db[] = {{6.0f, 0, 0.0f}, {0.0f, 0, 0.3f}, {-60.0f, 0, 1.0f}};
  Msg(KVMXM_SETTAPER, MAKEWPARAM(0, 3), reinterpret_cast<LPARAM>(db));
  EXPECT_EQ(m->topValue, 6.0f);
  EXPECT_EQ(m->bottomValue, -60.0f);
  // A format with more than one conversion is refused; 15 characters at most.
  Msg(KVMXM_SETFORMAT, 0, reinterpret_cast<LPARAM>(u"%s%s"));
  EXPECT_EQ(std::u16string(m->valueFormat), u"$.1f");
  Msg(KVMXM_SETFORMAT, 0, reinterpret_cast<LPARAM>(u"%.2f dB and more text"));
  EXPECT_EQ(std::u16string(m->valueFormat), u"%.2f dB and mor");
  EXPECT_FALSE(m->state & KVMXST_SHORTEN);
}

TEST_F(MeterEx, TaperPlacesValuesOnTheBar) {
  tKVMETEREX* m = Inst(KVMXS_VERTICAL);
  EXPECT_EQ(Mx_Position(m, 0.0f, 100), 100);  // no taper: a full bar
  EXPECT_EQ(Mx_Position(m, -1e9f, 100), 100);
  tKVMETEREXTAPER linear[] = {{0.0f, 0, 0.0f}, {-60.0f, 0, 1.0f}};
  Msg(KVMXM_SETTAPER, MAKEWPARAM(0, 2), reinterpret_cast<LPARAM>(linear));
  EXPECT_EQ(Mx_Position(m, -30.0f, 100), 50);
  EXPECT_EQ(Mx_Position(m, 0.0f, 100), 100);
  EXPECT_EQ(Mx_Position(m, -60.0f, 100), 0);
  EXPECT_EQ(Mx_Position(m, std::nanf(""), 100), -1);  // not a number lights nothing
  tKVMETEREXTAPER eased[] = {{0.0f, 1, 0.0f}, {-60.0f, 0, 1.0f}};
  Msg(KVMXM_SETTAPER, MAKEWPARAM(0, 2), reinterpret_cast<LPARAM>(eased));
  EXPECT_EQ(Mx_Position(m, -30.0f, 200), 25);  // (1 - 0.5)^3 of the bar
  EXPECT_EQ(Mx_Position(m, -61.0f, 200), -1);  // below an eased segment
  // A segment without a positive span shows a full bar.
  tKVMETEREXTAPER flat[] = {{0.0f, 0, 0.0f}, {0.0f, 0, 1.0f}};
  Msg(KVMXM_SETTAPER, MAKEWPARAM(0, 2), reinterpret_cast<LPARAM>(flat));
  EXPECT_EQ(Mx_Position(m, 0.0f, 80), 80);
}

// Hold 500 ms, fall 0.05 units per ms: 0 -> -40 stays at 0 for 500 ms, then
// falls 5 units every 100 ms until it meets the incoming level.
TEST_F(MeterEx, DroppingLevelIsHeldThenFalls) {
  tKVMETEREX* m = Inst(KVMXS_VERTICAL);
  tKVMETEREXTAPER db[] = {{0.0f, 0, 0.0f}, {-60.0f, 0, 1.0f}};
  Msg(KVMXM_SETTAPER, MAKEWPARAM(0, 2), reinterpret_cast<LPARAM>(db));
  Msg(KVMXM_SETLEVELHOLD, 0, 500);
  float rate = 0.05f;
  Msg(KVMXM_SETFALLRATE, 0, reinterpret_cast<LPARAM>(&rate));
  Levels({0.0f});
  Mx_RunDisplay(m, 1000);
  struct Step {
    DWORD now;
    float want;
  } steps[] = {{1100, 0.0f}, {1499, 0.0f}, {1600, -5.0f}, {1700, -10.0f}, {2300, -40.0f}, {2400, -40.0f}};
  for (const Step& s : steps) {
    m->channels[0].level = -40.0f;  // the host feeds -40 before every paint
    Mx_RunDisplay(m, s.now);
    EXPECT_NEAR(m->channels[0].level, s.want, 1e-3) << s.now;
  }
  // A rising level is followed at once.
  Levels({-3.0f});
  Mx_RunDisplay(m, 2401);
  EXPECT_EQ(m->channels[0].level, -3.0f);
}

TEST_F(MeterEx, ResetAndClipBoxClicks) {
  tKVMETEREX* m = Inst(KVMXS_VERTICAL | KVMXS_CLIPBOX, RECT{0, 0, 150, 160});
  Msg(KVMXM_SETTAPER, MAKEWPARAM(0, 2), reinterpret_cast<LPARAM>(kMxtUnitTaper));
  Msg(KVMXM_SETCHANNELS, 0, 3);
  gdi_test::MemCanvas canvas(150, 160);
  MeterExInst_Draw(m, canvas.dc, nullptr, nullptr);  // sizes the clip box
  ASSERT_GT(m->clipHeight, 0);
  ASSERT_FALSE(m->state & KVMXST_SHAREDCLIP);
  Levels({1.2f, 1.3f, 1.4f});
  Levels({0.1f, 0.2f, 0.3f});
  Msg(WM_LBUTTONDOWN, 0, MAKELPARAM(110, 2));  // channel 2's box
  EXPECT_EQ(m->channels[0].clipValue, 1.2f);
  EXPECT_EQ(m->channels[1].clipValue, 1.3f);
  EXPECT_EQ(m->channels[2].clipValue, 0.3f);
  Msg(WM_LBUTTONDOWN, 0, MAKELPARAM(10, 100));  // on the bar: nothing
  EXPECT_EQ(m->channels[0].clipValue, 1.2f);
  m->state |= KVMXST_SHAREDCLIP;
  Msg(WM_LBUTTONDOWN, 0, MAKELPARAM(10, 1));
  EXPECT_EQ(m->channels[0].clipValue, 0.1f);
  EXPECT_EQ(m->channels[1].clipValue, 0.2f);
  // Bits 0xF put everything below the bottom of the scale.
  Msg(KVMXM_RESET, 0, KVMXR_LEVELS | KVMXR_CLIPS | KVMXR_PEAKS | KVMXR_VALLEYS);
  for (UINT i = 0; i < 3; ++i) {
    const tKVMETEREXCHANNEL& c = m->channels[i];
    EXPECT_EQ(c.level, -1.0f);
    EXPECT_EQ(c.clipValue, -1.0f);
    EXPECT_EQ(c.heldPeak, -1.0f);
    EXPECT_EQ(c.heldValley, -1.0f);
  }
  WCHAR text[32];
  EXPECT_FALSE(Mx_ClipText(m, m->channels[0].clipValue, text, 32));
  EXPECT_EQ(std::u16string(text), u"-Inf.");
}

TEST_F(MeterEx, ClipTextReadsTheValueOrClip) {
  tKVMETEREX* m = Inst(KVMXS_CLIPBOX);
  WCHAR text[32];
  struct Case {
    DWORD style;
    float v;
    bool over;
    const char16_t* want;
  } cases[] = {
      {KVMXS_CLIPBOX, 0.5f, false, u"0.5"},
      {KVMXS_CLIPBOX, 1.5f, false, u"1.5"},  // no over-range indication
      {KVMXS_CLIPBOX | KVMXS_OVERRANGE, 1.5f, true, u"1.5"},
      {KVMXS_CLIPBOX | KVMXS_OVERRANGE | KVMXS_CLIPWORD, 1.5f, true, u"Clip"},
      {KVMXS_CLIPBOX | KVMXS_OVERRANGE, HUGE_VALF, true, u"+Inf."},
      {KVMXS_CLIPBOX, -0.5f, false, u"-Inf."},
  };
  for (const Case& c : cases) {
    m->style = c.style;
    EXPECT_EQ(Mx_ClipText(m, c.v, text, 32), c.over) << c.v;
    EXPECT_EQ(std::u16string(text), c.want) << c.v;
  }
}

TEST_F(MeterEx, WindowFormAnswersHitTestsOnlyOnTheClipBox) {
  HWND w = Child(KVMETEREX_CLASS, u"", WS_CHILD | WS_VISIBLE | KVMXS_VERTICAL | KVMXS_CLIPBOX, 10, 10, 40, 160);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(SendMessageW(w, KVMXM_GETSTYLE, 0, 0), KVMXS_VERTICAL | KVMXS_CLIPBOX);
  EXPECT_EQ(SendMessageW(w, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
  UpdateWindow(w);  // the paint sizes the clip box
  POINT box = Screen(w, 20, 2), bar = Screen(w, 20, 120);
  EXPECT_EQ(SendMessageW(w, WM_NCHITTEST, 0, MAKELPARAM(box.x, box.y)), HTCLIENT);
  EXPECT_EQ(SendMessageW(w, WM_NCHITTEST, 0, MAKELPARAM(bar.x, bar.y)), HTTRANSPARENT);
  DestroyWindow(w);
}

// Two channels: channel 0 clipped (a red box with white text), channel 1
// fell from 0.8 to 0.2 and keeps its peak row lit above the unlit gap.
TEST_F(MeterEx, HeldPeakAndClipBoxAsPainted) {
  gdi_test::MemCanvas canvas(140, 180, RGB(255, 0, 255));
  tKVMETEREX* m = Inst(KVMXS_VERTICAL | KVMXS_CLIPBOX | KVMXS_OVERRANGE | KVMXS_HOLDPEAKS, RECT{10, 10, 130, 170});
  Msg(KVMXM_SETTAPER, MAKEWPARAM(0, 2), reinterpret_cast<LPARAM>(kMxtUnitTaper));
  Msg(KVMXM_SETCOLOURS, MAKEWPARAM(0, 2), reinterpret_cast<LPARAM>(kMxtOneBand));
  Msg(KVMXM_SETCHANNELS, 0, 2);
  Levels({1.5f, 0.8f});
  MeterExInst_Draw(m, canvas.dc, nullptr, nullptr);
  clock_.AdvanceMs(100);  // 100 ms: within the 700 ms hold
  Levels({0.3f, 0.2f});
  MeterExInst_Draw(m, canvas.dc, nullptr, nullptr);
  ASSERT_FALSE(m->state & KVMXST_SHAREDCLIP);
  const tKVMETEREXCHANNEL& c1 = m->channels[1];
  int L = m->scaleLength;
  EXPECT_EQ(c1.peakPosition, Mx_Position(m, 0.8f, L));
  EXPECT_EQ(c1.levelPosition, Mx_Position(m, 0.2f, L));
  int x = 10 + 90;  // the middle of channel 1
  int peakRow = 10 + m->clipHeight + L - c1.peakPosition;
  int levelRow = 10 + m->clipHeight + L - c1.levelPosition;
  EXPECT_EQ(canvas.at(x, peakRow), kMxtLit);
  EXPECT_EQ(canvas.at(x, peakRow - 1), kMxtUnlit);
  EXPECT_EQ(canvas.at(x, peakRow + 1), kMxtUnlit);
  EXPECT_EQ(canvas.at(x, levelRow), RGB(0, 0, 0));  // the level's edge
  EXPECT_EQ(canvas.at(x, levelRow + 2), kMxtLit);
  // Channel 0's box reports the over-range; channel 1's does not.
  EXPECT_EQ(canvas.at(12, 11), RGB(255, 0, 0));
  EXPECT_EQ(canvas.at(128, 11), GetSysColor(COLOR_BTNFACE));
  // Past the hold the peak falls to the level in one step.
  clock_.AdvanceMs(700);
  MeterExInst_Draw(m, canvas.dc, nullptr, nullptr);
  EXPECT_EQ(canvas.at(x, peakRow), kMxtUnlit);
}

// A crowded scale drops the labels of priority 2 first, then those of 1.
TEST_F(MeterEx, CrowdedScaleDropsHighPrioritiesFirst) {
  const tKVMETEREXTAPER linear[] = {{0.0f, 0, 0.0f}, {-60.0f, 0, 1.0f}};
  const tKVMETEREXLABEL labels[] = {{-6.0f, 2}, {-12.0f, 1}, {-18.0f, 2}, {-24.0f, 0}, {-30.0f, 2}, {-36.0f, 1}};
  auto thresholdAt = [&](int height) {
    tKVMETEREX* m = Inst(KVMXS_VERTICAL | KVMXS_SCALE, RECT{0, 0, 40, height});
    Msg(KVMXM_SETTAPER, MAKEWPARAM(0, 2), reinterpret_cast<LPARAM>(linear));
    Msg(KVMXM_SETLABELS, MAKEWPARAM(0, 6), reinterpret_cast<LPARAM>(labels));
    gdi_test::MemCanvas canvas(40, height);
    MeterExInst_Draw(m, canvas.dc, nullptr, nullptr);
    return Mx_LabelThreshold(m, m->barHeight);
  };
  int tall = thresholdAt(600), middle = thresholdAt(70), small = thresholdAt(35);
  EXPECT_EQ(tall, 3);  // every label
  EXPECT_EQ(middle, 2);  // priority 2 gone
  EXPECT_EQ(small, 1);  // priority 1 gone as well
}

// Graded bands under a dB taper with a priority scale, both orientations,
// a shared clip box and a blank meter.
TEST_F(MeterEx, PaintingsLookLikeTheirGolden) {
  gdi_test::MemCanvas canvas(260, 200, RGB(255, 0, 255));
  const tKVMETEREXTAPER db[] = {{6.0f, 0, 0.0f}, {0.0f, 1, 0.2f}, {-60.0f, 0, 1.0f}};
  const tKVMETEREXCOLOUR bands[] = {{6.0f, 0, RGB(255, 0, 0), RGB(96, 0, 0)},
                                    {0.0f, 1, RGB(255, 255, 0), RGB(96, 96, 0)},
                                    {-60.0f, 1, RGB(0, 255, 0), RGB(0, 96, 0)}};
  const tKVMETEREXLABEL labels[] = {{0.0f, 0}, {-6.0f, 2}, {-12.0f, 1}, {-24.0f, 0}, {-48.0f, 2}};
  auto setup = [&]() {
    Msg(KVMXM_SETTAPER, MAKEWPARAM(0, 3), reinterpret_cast<LPARAM>(db));
    Msg(KVMXM_SETCOLOURS, MAKEWPARAM(0, 3), reinterpret_cast<LPARAM>(bands));
    Msg(KVMXM_SETLABELS, MAKEWPARAM(0, 5), reinterpret_cast<LPARAM>(labels));
  };
  tKVMETEREX* m = Inst(KVMXS_VERTICAL | KVMXS_CLIPBOX | KVMXS_OVERRANGE | KVMXS_CLIPWORD | KVMXS_SCALE |
                           KVMXS_HOLDPEAKS | KVMXS_SEPARATE,
                       RECT{4, 4, 104, 196});
  setup();
  Msg(KVMXM_SETCHANNELS, 0, 2);
  Levels({8.0f, -3.0f});
  MeterExInst_Draw(m, canvas.dc, nullptr, nullptr);
  clock_.AdvanceMs(50);
  Levels({-20.0f, -30.0f});
  MeterExInst_Draw(m, canvas.dc, nullptr, nullptr);
  m = Inst(KVMXS_CLIPBOX | KVMXS_SCALE | KVMXS_SHAREDCLIP, RECT{110, 4, 256, 40});
  setup();
  Msg(KVMXM_SETCHANNELS, 0, 2);
  Levels({-10.0f, -40.0f});
  MeterExInst_Draw(m, canvas.dc, nullptr, nullptr);
  m = Inst(0, RECT{110, 50, 256, 70});  // no tables: a full red bar
  MeterExInst_Draw(m, canvas.dc, nullptr, nullptr);
  m = Inst(KVMXS_VERTICAL, RECT{110, 80, 150, 196});
  Msg(KVMXM_SETCHANNELS, 0, 2);
  Msg(KVMXM_SETBLANK, 0, 1);
  MeterExInst_Draw(m, canvas.dc, nullptr, nullptr);
  gdi_test::ExpectGolden("meterex_looks", canvas);
}

}  // namespace
}  // namespace ctl_test
