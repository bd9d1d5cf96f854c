// The trackbar: values and taper, the default scroll procedures, layout and
// mapping, input through the scroll procedure, painting and the external
// controller.
#include <cstring>
#include <memory>

#include "ctl_support.h"
#include "fake_effect.h"
#include "platform/threads/clock.h"
#include "tarnk/controls/trackbar.h"
#include "tarnk/controls/trackbar_controller.h"
#include "tarnk/controls/trackbar_internal.h"

namespace ctl_test {
namespace {

// One scroll call as the procedure saw it. Equality lets whole vectors be compared, so a test
// checks order and count as well as contents.
struct ProcCall {
  int code, value;
  bool operator==(const ProcCall& o) const { return code == o.code && value == o.value; }
};
// Global because LogScrollProc is a plain function that is handed no fixture. SetUp empties it,
// and tests clear it between inputs so that each expectation covers one of them.
std::vector<ProcCall> g_tbCalls;

int CALLBACK LogScrollProc(void*, UINT, LPARAM, int code, int value) {
  g_tbCalls.push_back({code, value});
  return 0;
}

class Trackbar : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    g_tbCalls.clear();
    // The instance size is known only at run time, so zeroed raw bytes take the place of a
    // tKVTRACKBAR object.
    mem_.reset(new BYTE[TrackbarInst_GetSize()]());
  }
  // A windowless instance in the parent at `rect`, logging its scroll calls.
  tKVTRACKBAR* Inst(DWORD style, RECT rect) {
    // Each call hands out the same buffer. A second Inst in a test turns an earlier pointer into
    // the new control, so finish with the first before asking for another.
    auto* tb = reinterpret_cast<tKVTRACKBAR*>(mem_.get());
    std::memset(tb, 0, TrackbarInst_GetSize());
    TrackbarInst_Init(tb, style, &rect, parent, 5, LogScrollProc, 0);
    return tb;
  }
  LRESULT Msg(tKVTRACKBAR* tb, UINT msg, WPARAM w = 0, LPARAM l = 0) { return TrackbarInst_Message(tb, msg, w, l); }
  std::unique_ptr<BYTE[]> mem_;
};

TEST_F(Trackbar, RangesSetTheDefaultValue) {
  // The expected default is the midpoint cut toward zero: 5..8 gives 13 / 2 = 6 and -7..-3 gives
  // -5. The row -10..0 differs: it expects the minimum, not -5.
  struct Case {
    int lo, hi, def;
  } cases[] = {{-10, 0, -10}, {-10, 10, 0}, {5, 8, 6}, {0, 100, 50}, {-7, -3, -5}};
  tKVTRACKBAR* tb = Inst(0x608, RECT{0, 0, 100, 20});
  for (const Case& c : cases) {
    Msg(tb, KVVM_SETRANGE, 0, MAKELPARAM(c.lo, c.hi));
    EXPECT_EQ(Msg(tb, KVVM_GETMIN), c.lo);
    EXPECT_EQ(Msg(tb, KVVM_GETMAX), c.hi);
    EXPECT_EQ(tb->defaultValue, c.def) << c.lo << ".." << c.hi;
  }
  // The low word 0x8000 reads as -32768 and the high word 0xFFFF as -1, so both halves must be
  // sign-extended. Their sum, -32769, halves to -16384 when cut toward zero.
  Msg(tb, KVVM_SETRANGE, 0, static_cast<LPARAM>(0xFFFF8000u));
  EXPECT_EQ(tb->minimum, -32768);
  EXPECT_EQ(tb->maximum, -1);
  EXPECT_EQ(tb->defaultValue, -16384);
  // Positions clamp; the answer is the stored one.
  EXPECT_EQ(Msg(tb, KVVM_SETPOS, 1, 5), -1);
  EXPECT_EQ(Msg(tb, KVVM_SETDEFAULT, 0, -40000), -32768);
  Msg(tb, KVVM_SETMIN, 0, 20);  // above the maximum: accepted
  // With the minimum at 20 and the maximum at -1, the order of the clamps shows: 0 is below 20 and
  // becomes 20, while 30 passes that bound and is then cut to -1.
  EXPECT_EQ(Msg(tb, KVVM_SETPOS, 0, 0), 20);
  EXPECT_EQ(Msg(tb, KVVM_SETPOS, 0, 30), -1);
  EXPECT_EQ(Msg(tb, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0), KVVM_WHEELHANDLED);
  EXPECT_EQ(Msg(tb, WM_PAINT), 0);
}

TEST_F(Trackbar, TaperBendsTheScaleBetweenItsEnds) {
  tKVTRACKBAR* tb = Inst(KVTBS_TAPER | 0x608, RECT{0, 0, 100, 20});
  Msg(tb, KVVM_SETMAX, 0, 1000);
  EXPECT_EQ(Tb_Tapered(tb, 0), 0);
  EXPECT_EQ(Tb_Tapered(tb, 1000), 1000);
  // The bend gives low values more room: 30 of 1000 already lands on 250 and 45 on 325, while both
  // ends map to themselves. Tb_Untapered goes the other way, from 250 back to 30.
  EXPECT_EQ(Tb_Tapered(tb, 30), 250);
  EXPECT_EQ(Tb_Tapered(tb, 45), 325);
  EXPECT_EQ(Tb_Untapered(tb, 250), 30);
  // 30 sits at a quarter of the travel.
  Msg(tb, KVVM_SETPOS, 0, 30);
  EXPECT_EQ(Tb_Pixel(tb, 30) - (tb->rcChannel.left + tb->marginX), tb->travel / 4);
  // The octave table, and values past a table's end.
  tb = Inst(KVTBS_TAPER | KVTBS_OCTAVE | 0x608, RECT{0, 0, 100, 20});
  Msg(tb, KVVM_SETRANGE, 0, MAKELPARAM(0, 20480));
  EXPECT_EQ(Tb_Tapered(tb, 20480), 20480);
  EXPECT_EQ(Tb_Tapered(tb, 0), 0);
  Msg(tb, KVVM_SETRANGE, 0, MAKELPARAM(-5, 5));
  EXPECT_EQ(Tb_Tapered(tb, -5), -5);
  EXPECT_EQ(Tb_Tapered(tb, 5), 5);
  // A range of one value divides by nothing.
  Msg(tb, KVVM_SETRANGE, 0, MAKELPARAM(7, 7));
  // Minimum and maximum are both 7, so the span is zero. Whatever value or pixel comes in, 7 is
  // the one possible answer.
  EXPECT_EQ(Tb_Untapered(tb, 3), 7);
  EXPECT_EQ(Tb_ValueAt(tb, 50), 7);
}

TEST_F(Trackbar, DefaultScrollProcedures) {
  HWND h = Child(KVTRACKBAR_CLASS, u"", 0x608, 0, 0, 100, 20);
  HWND v = Child(KVTRACKBAR_CLASS, u"", 0x608 | KVTBS_VERT, 0, 30, 20, 100);
  ASSERT_TRUE(h && v);
  // Each result counts from position 50 in 0..100. A page of 0 steps by 10, so SB_PAGEUP gives 40;
  // an explicit page of 70 would reach -20 and stops at 0. The vertical control runs the other
  // way: SB_PAGEUP raises the value to 60 and SB_TOP is the maximum.
  struct Case {
    HWND w;
    int code, line, page, want;
  } cases[] = {
      {h, SB_PAGEUP, 1, 0, 40},  {h, SB_PAGEDOWN, 1, 0, 60}, {h, SB_LINEUP, 3, 0, 47}, {h, SB_LINEDOWN, 3, 0, 53},
      {h, SB_TOP, 1, 0, 0},      {h, SB_BOTTOM, 1, 0, 100},  {h, SB_THUMBTRACK, 1, 0, 50}, {h, SB_PAGEUP, 1, 70, 0},
      {v, SB_PAGEUP, 1, 0, 60},  {v, SB_LINEUP, 2, 0, 52},   {v, SB_TOP, 1, 0, 100},  {v, SB_BOTTOM, 1, 0, 0},
      {v, SB_ENDSCROLL, 1, 0, 50},
  };
  for (const Case& c : cases) {
    SendMessageW(c.w, KVVM_SETPOS, 0, 50);
    EXPECT_EQ(Trackbar_DefScrollProc(WM_HSCROLL, MAKEWPARAM(c.code, 0), c.w, c.line, c.page), c.want) << c.code;
  }
  // Ctrl multiplies the page by ten.
  SendMessageW(h, KVVM_SETPOS, 0, 50);
  // The current state is read first so that only the Ctrl entry changes; the high bit, 0x80, marks
  // a key as down.
  BYTE keys[256] = {};
  GetKeyboardState(keys);
  keys[VK_CONTROL] = 0x80;
  SetKeyboardState(keys);
  EXPECT_EQ(Trackbar_DefScrollProc(WM_HSCROLL, SB_PAGEUP, h, 1, 0), 0);
  // Ctrl must be up again before the last call, which expects a plain page: a new instance stands
  // at 50 and moves to 60.
  keys[VK_CONTROL] = 0;
  SetKeyboardState(keys);
  tKVTRACKBAR* tb = Inst(0x608, RECT{0, 0, 100, 20});
  EXPECT_EQ(TrackbarInst_DefScrollProc(tb, SB_PAGEDOWN, 0, 1, 0), 60);
}

TEST_F(Trackbar, LayoutOfAFlatHorizontalControl) {
  tKVTRACKBAR* tb = Inst(0x608, RECT{0, 0, 100, 20});
  EXPECT_EQ(tb->thumbLength, 12);
  EXPECT_EQ(tb->thickness, 3);
  EXPECT_EQ(tb->tickLength, 8);
  EXPECT_EQ(tb->rcChannel.left, 5);
  EXPECT_EQ(tb->rcChannel.right, 95);
  // The width of 100 less the thumb's 12 pixels leaves 88 for its left edge to move in. Value 50
  // therefore puts the thumb at 50 * 88 / 100 = 44, ending at 56.
  EXPECT_EQ(tb->travel, 88);
  EXPECT_EQ(tb->rcThumb.bottom - tb->rcThumb.top, 18);
  struct Case {
    int value, left, right;
  } cases[] = {{0, 0, 12}, {100, 88, 100}, {50, 44, 56}};
  for (const Case& c : cases) {
    Msg(tb, KVVM_SETPOS, 0, c.value);
    EXPECT_EQ(tb->rcThumb.left, c.left) << c.value;
    EXPECT_EQ(tb->rcThumb.right, c.right) << c.value;
  }
  // Pixels back to values, and the parts.
  EXPECT_EQ(Tb_ValueAt(tb, 6 + 44), 50);
  // Pixels map by the thumb's centre, 6 pixels in from its edge. Pixel 0 lies before the first
  // centre at 6 and pixel 99 after the last at 94, so both clamp.
  EXPECT_EQ(Tb_ValueAt(tb, 0), 0);
  EXPECT_EQ(Tb_ValueAt(tb, 99), 100);
  // The thumb still stands at 44..56 from the last case, so x = 20 is before it and x = 80 after
  // it; y = 2 misses the channel.
  EXPECT_EQ(Tb_HitTest(tb, 50, 10), KVTBP_THUMB);
  EXPECT_EQ(Tb_HitTest(tb, 20, 10), KVTBP_PAGEUP);
  EXPECT_EQ(Tb_HitTest(tb, 80, 10), KVTBP_PAGEDOWN);
  EXPECT_EQ(Tb_HitTest(tb, 80, 2), KVTBP_NONE);
  EXPECT_EQ(Msg(tb, KVTBM_GETCHANNEL), MAKELONG(88, 5));
  // Arrow buttons: 20 pixels cut from the channel's end.
  tKVTRACKBAR* a = Inst(KVTBS_ARROWS | 0x8, RECT{0, 0, 100, 20});
  a->style = a->initialStyle;  // as a thumb bitmap would leave it
  // Writing the style leaves the rectangles as they were; Move works them out again. The channel
  // then ends at 95 - 20 = 75, and the probes at 85 and 95 fall on either side of the middle of
  // the arrow pair.
  TrackbarInst_Move(a, &a->rcControl);
  EXPECT_EQ(a->rcChannel.right, 75);
  EXPECT_EQ(a->rcArrows.left, 80);
  EXPECT_EQ(a->rcArrows.right, 100);
  EXPECT_EQ(Tb_HitTest(a, 85, 10), KVTBP_ARROWUP);
  EXPECT_EQ(Tb_HitTest(a, 95, 10), KVTBP_ARROWDOWN);
}

TEST_F(Trackbar, ATooSmallControlIsInertUntilItHasRoom) {
  // 21 pixels is one too few for a thumb; the move to 22 further down clears the flag again.
  tKVTRACKBAR* tb = Inst(0x608, RECT{0, 0, 21, 20});
  EXPECT_TRUE(tb->flags & KVTBF_NOTHUMB);
  EXPECT_EQ(Tb_HitTest(tb, 10, 10), KVTBP_NONE);
  Msg(tb, WM_KEYDOWN, VK_RIGHT, 1);
  Msg(tb, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
  Msg(tb, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
  EXPECT_TRUE(g_tbCalls.empty());
  gdi_test::MemCanvas c(21, 20, RGB(1, 2, 3));
  TrackbarInst_Draw(tb, c.dc);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 21; ++x) ASSERT_EQ(c.at(x, y), RGB(1, 2, 3));
  const RECT wider{0, 0, 22, 20};
  TrackbarInst_Move(tb, &wider);
  EXPECT_FALSE(tb->flags & KVTBF_NOTHUMB);
  Msg(tb, WM_KEYDOWN, VK_RIGHT, 1);
  EXPECT_EQ(g_tbCalls, (std::vector<ProcCall>{{SB_LINEDOWN, 0}}));
}

TEST_F(Trackbar, KeysAndWheel) {
  tKVTRACKBAR* h = Inst(0x608, RECT{0, 0, 100, 20});
  // The codes are SB_ numbers: 0 and 1 step a line, 2 and 3 a page, 6 and 7 go to the ends. Up and
  // Page Up give 1 and 3, the codes that raise the value of a horizontal control.
  struct Case {
    UINT vk;
    int code;
  } keys[] = {{VK_LEFT, 0}, {VK_F3, 0}, {VK_RIGHT, 1}, {VK_F9, 1}, {VK_UP, 1},
              {VK_DOWN, 0}, {VK_PRIOR, 3}, {VK_NEXT, 2}, {VK_HOME, 6}, {VK_END, 7}};
  for (const Case& k : keys) {
    g_tbCalls.clear();
    Msg(h, WM_KEYDOWN, k.vk, 1);
    Msg(h, WM_KEYUP, k.vk, 1);
    EXPECT_EQ(g_tbCalls, (std::vector<ProcCall>{{k.code, 0}, {SB_ENDSCROLL, 0}})) << k.vk;
  }
  Msg(h, KVVM_SETRANGE, 0, MAKELPARAM(-100, 100));
  // A digit picks a tenth of the range: '5' gives -100 + 5 * 20 = 0 and '9' gives 80. The control
  // sets the position itself, then reports it. No key release is sent here, so no SB_ENDSCROLL
  // follows.
  struct Digit {
    UINT vk;
    int want;
  } digits[] = {{'5', 0}, {'0', -100}, {'9', 80}};
  for (const Digit& d : digits) {
    g_tbCalls.clear();
    Msg(h, WM_KEYDOWN, d.vk, 1);
    EXPECT_EQ(h->position, d.want);
    EXPECT_EQ(g_tbCalls, (std::vector<ProcCall>{{SB_THUMBPOSITION, d.want}}));
  }
  // Numeric keypad digits do nothing; other keys go to the owner.
  Clear();
  g_tbCalls.clear();
  Msg(h, WM_KEYDOWN, VK_NUMPAD0 + 5, 1);
  Msg(h, WM_KEYDOWN, 'Q', MAKELPARAM(3, 0x10));
  EXPECT_TRUE(g_tbCalls.empty());
  const auto notes = Of(WM_NOTIFY);
  // One note for two keys: 'Q' was passed on, and the keypad digit left nothing in either log.
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].code, KVVN_UNHANDLEDKEY);
  // Wheel: whole notches, then the end.
  tKVTRACKBAR* v = Inst(0x608 | KVTBS_VERT, RECT{0, 0, 20, 100});
  // A delta of 240 is two notches of 120 and gives two pages; Ctrl turns pages into lines. 60 is
  // less than a notch and yields the end code alone. That half is not carried over, since the -120
  // after it still makes a full step.
  struct Wheel {
    int delta;
    WPARAM keys;
    std::vector<ProcCall> want;
  } wheels[] = {{240, 0, {{2, 0}, {2, 0}, {8, 0}}},
                {60, 0, {{8, 0}}},
                {-120, MK_CONTROL, {{1, 0}, {8, 0}}},
                {120, MK_CONTROL, {{0, 0}, {8, 0}}}};
  for (const Wheel& w : wheels) {
    g_tbCalls.clear();
    EXPECT_EQ(Msg(v, WM_MOUSEWHEEL, MAKEWPARAM(w.keys, static_cast<WORD>(w.delta)), 0), KVVM_WHEELHANDLED);
    EXPECT_EQ(g_tbCalls, w.want) << w.delta;
  }
}

// A trackbar window driven by injected input; its scroll messages reach the
// parent.
class TrackbarWindow : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    // The manual clock goes in before the window exists, so the control's repeat runs on time that
    // the test itself advances.
    before_ = Plat_SetClock(&clock_);
    tb_ = Child(KVTRACKBAR_CLASS, u"", 0x608, 20, 20, 100, 20);
    ASSERT_TRUE(tb_);
  }
  void TearDown() override {
    // The base class tears down while the manual clock is still installed. The old clock must be
    // back before clock_ dies with the fixture.
    ControlTest::TearDown();
    Plat_SetClock(before_);
  }
  tKVTRACKBAR* Rec() const { return reinterpret_cast<tKVTRACKBAR*>(GetWindowLongPtrW(tb_, 0)); }
  void MoveTo(int x, int y) {
    const POINT p = Screen(tb_, x, y);
    Plat_InjectMouseMove(p.x, p.y);
    Pump();
  }
  void Button(bool down) {
    Plat_InjectMouseButton(0, down);
    Pump();
  }
  std::vector<ProcCall> Scrolls() const {
    std::vector<ProcCall> out;
    // The value travels in the high word; the SHORT cast restores the sign of a negative one.
    for (const Heard& h : Of(WM_HSCROLL)) out.push_back({LOWORD(h.wParam), static_cast<SHORT>(HIWORD(h.wParam))});
    return out;
  }
  PlatManualClock clock_{0};
  PlatClock* before_ = nullptr;
  HWND tb_ = nullptr;
};

TEST_F(TrackbarWindow, AChannelPressRepeatsEveryQuarterSecond) {
  MoveTo(80, 10);
  Button(true);
  EXPECT_EQ(Scrolls(), (std::vector<ProcCall>{{KVSB_BEGIN, 0}, {SB_PAGEDOWN, 0}}));
  // The press made the first step at once. Repeats fall due at 250 and 500 ms, so 249 adds nothing
  // and the next two advances take the count from 2 to 4.
  clock_.AdvanceMs(249);
  Pump();
  EXPECT_EQ(Scrolls().size(), 2u);
  clock_.AdvanceMs(1);
  Pump();
  clock_.AdvanceMs(250);
  Pump();
  EXPECT_EQ(Scrolls().size(), 4u);
  // Off the channel the steps stop, the capture stays.
  MoveTo(80, 2);
  clock_.AdvanceMs(250);
  Pump();
  EXPECT_EQ(Scrolls().size(), 4u);
  EXPECT_EQ(GetCapture(), tb_);
  Button(false);
  EXPECT_EQ(Scrolls().back(), (ProcCall{SB_ENDSCROLL, 0}));
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(TrackbarWindow, DraggingTheThumbTracksAndEscRestores) {
  MoveTo(50, 10);  // the thumb at 50: 44..56
  Button(true);
  MoveTo(72, 10);
  // 22 pixels of an 88-pixel travel are a quarter of the range, so 50 becomes 75.
  EXPECT_EQ(Rec()->position, 75);
  EXPECT_EQ(Scrolls(), (std::vector<ProcCall>{{KVSB_BEGIN, 0}, {SB_THUMBTRACK, 50}, {SB_THUMBTRACK, 75}}));
  Clear();
  SetFocus(tb_);  // style 0x8 keeps the focus where it was on a click
  Plat_InjectKey(VK_ESCAPE, true);
  Plat_InjectKey(VK_ESCAPE, false);
  Pump();
  EXPECT_EQ(Rec()->position, 50);
  // The message still carries the dragged value 75, although the position read afterwards is 50
  // again.
  EXPECT_EQ(Scrolls(), (std::vector<ProcCall>{{SB_THUMBPOSITION, 75}, {SB_ENDSCROLL, 0}}));
  EXPECT_EQ(GetCapture(), nullptr);
  Button(false);
}

TEST_F(TrackbarWindow, AFineDragMovesHalfAsFarAndPutsTheCursorBack) {
  MoveTo(50, 10);
  Button(true);
  Plat_InjectKey(VK_CONTROL, true);
  MoveTo(60, 10);
  Plat_InjectKey(VK_CONTROL, false);
  Pump();
  // Ten pixels are about 11 units at the full rate (10 * 100 / 88). Half of that counts with Ctrl
  // down, so the value is 55 and not 61.
  EXPECT_EQ(Rec()->position, 55);
  POINT cursor;
  GetCursorPos(&cursor);
  ScreenToClient(tb_, &cursor);
  EXPECT_EQ(cursor.x, Tb_Pixel(Rec(), 55));
  EXPECT_GE(cursor.x, Rec()->rcThumb.left);
  EXPECT_LT(cursor.x, Rec()->rcThumb.right);
  Button(false);
  EXPECT_EQ(Scrolls().back(), (ProcCall{SB_ENDSCROLL, 0}));
}

TEST_F(TrackbarWindow, ADoubleClickOnTheThumbRestoresTheDefault) {
  SendMessageW(tb_, KVVM_SETPOS, 0, 80);
  const int x = (Rec()->rcThumb.left + Rec()->rcThumb.right) / 2;
  SendMessageW(tb_, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(x, 10));
  EXPECT_EQ(Rec()->position, 50);
  EXPECT_EQ(Scrolls(), (std::vector<ProcCall>{{SB_THUMBPOSITION, 50}}));
}

// The look of a few states, through the window's own paint.
TEST_F(Trackbar, PaintingLooksLikeItsGolden) {
  struct Look {
    DWORD style;
    RECT at;
    int value;
    bool enabled, focus, classic, pressUpper;
  } looks[] = {
      {0x608 | KVTBS_TICKS, {0, 0, 120, 24}, 30, true, false, false, false},
      {0x608, {0, 24, 120, 48}, 60, false, false, false, false},
      {0x608, {0, 48, 120, 72}, 60, true, true, false, false},
      {KVTBS_ARROWS | KVTBS_TICKS, {0, 72, 120, 96}, 40, true, false, true, true},
      {0x608 | KVTBS_VERT | KVTBS_TICKS, {124, 0, 148, 96}, 70, true, false, false, false},
      {KVTBS_ARROWS | KVTBS_SLOT | KVTBS_VERT, {152, 0, 176, 96}, 20, true, false, true, false},
  };
  gdi_test::MemCanvas c(176, 96);
  for (const Look& l : looks) {
    const int cx = l.at.right - l.at.left, cy = l.at.bottom - l.at.top;
    HWND w = Child(KVTRACKBAR_CLASS, u"", l.style, l.at.left, l.at.top, cx, cy);
    ASSERT_TRUE(w);
    auto* tb = reinterpret_cast<tKVTRACKBAR*>(GetWindowLongPtrW(w, 0));
    if (l.classic) {
      // The classic look, arrows as the style asks: what a thumb bitmap
      // leaves behind, without the bitmap.
      tb->flags &= ~KVTBF_FLAT;
      tb->style = tb->initialStyle;
      RECT r{0, 0, cx, cy};
      // The layout depends on the flag and the style just changed, so this call must come after
      // both.
      TrackbarInst_Move(tb, &r);
    }
    SendMessageW(w, KVVM_SETPOS, 0, l.value);
    if (!l.enabled) EnableWindow(w, FALSE);
    if (l.focus) SetFocus(w);
    if (l.pressUpper) tb->flags |= KVTBF_UPPERPRESSED;
    Snap(w, c, l.at.left, l.at.top);
    if (l.focus) SetFocus(nullptr);
  }
  gdi_test::ExpectGoldenFuzzy("trackbar_looks", c, 3, 0);
}

// Fill rectangles of a flat horizontal channel with its value bar.
TEST_F(Trackbar, TheFlatChannelIsFilledWhereItShouldBe) {
  tKVTRACKBAR* tb = Inst(0x608, RECT{0, 0, 100, 20});
  Msg(tb, KVVM_SETPOS, 0, 25);
  HDC dc = Plat_CreateRecordingDC(100, 20);
  TrackbarInst_Draw(tb, dc);
  std::vector<std::vector<LONG>> fills;
  for (int i = 0; i < Plat_GdiRecordCount(dc); ++i) {
    PLATGDIRECORD r{};
    Plat_GdiRecordGet(dc, i, &r);
    if (std::strcmp(r.call, "PatBlt") == 0 || std::strcmp(r.call, "ExtTextOut") == 0)
      fills.emplace_back(r.args, r.args + r.argCount);
  }
  // C = 5..95 by 8..12, I = 6..94 by 9..11; the bar runs from I's left to
  // p(25) = 6 + 22, filled by an opaque ExtTextOut.
  auto has = [&](std::vector<LONG> want) {
    // Only the leading arguments are compared, so an expected PatBlt rectangle can leave out the
    // raster operation that follows it.
    for (const auto& f : fills)
      if (f.size() >= want.size() && std::equal(want.begin(), want.end(), f.begin())) return true;
    return false;
  };
  EXPECT_TRUE(has({6, 9, 88, 2})) << "channel inside";
  EXPECT_TRUE(has({0, 0, ETO_OPAQUE, 6, 9, 28, 11})) << "value bar";
  // The four edge lines share no corner pixel: the bottom highlight spans 5..95 and owns both
  // lower corners, the right highlight owns the upper right one, and the shadows stop short of
  // them.
  EXPECT_TRUE(has({94, 8, 1, 3})) << "highlight right";
  EXPECT_TRUE(has({5, 11, 90, 1})) << "highlight bottom";
  EXPECT_TRUE(has({5, 8, 1, 3})) << "shadow left";
  EXPECT_TRUE(has({5, 8, 89, 1})) << "shadow top";
  DeleteDC(dc);
}


TEST_F(Trackbar, AControllerAxisDrivesTheValueAndTheSpringFollows) {
  FakeEffect effect;
  tKVTBBINDING bindings[2] = {{KVTBB_AXIS, 0, 10000, 0, 1, 10000, 0, 0}, {KVTBB_RESET, 0, 0, 0, 0, 0, 0, 0}};
  tKVTBCONTROLLER ctl{};
  ctl.effect = &effect;
  ctl.bindingCount = 2;
  ctl.bindings = bindings;
  tKVTRACKBAR* tb = Inst(0x608, RECT{0, 0, 100, 20});
  Clear();
  // Without a record everything goes to the owner.
  EXPECT_EQ(Msg(tb, KVTBM_CTL_AXIS, 0, 0), 0);
  // The record is stored, yet the message is still passed on and answered with 0. That is why
  // three messages make three notes.
  EXPECT_EQ(Msg(tb, KVTBM_CTL_RECORD, 0, reinterpret_cast<LPARAM>(&ctl)), 0);
  EXPECT_EQ(Msg(tb, KVTBM_CTL_OTHER, 3, 4), 0);
  const auto passed = Of(WM_NOTIFY);
  ASSERT_EQ(passed.size(), 3u);
  for (const Heard& h : passed) EXPECT_EQ(h.code, KVTBN_CONTROLLER);
  struct Axis {
    LONG raw;
    int want;
  } axes[] = {{65535, 100}, {32768, 50}, {0, 0}};
  // The high bit marks the button as held. Binding 0 then maps the raw axis 0..65535 onto 0..100,
  // so 32768 lands on 50.
  ctl.state.rgbButtons[0] = 0x80;
  for (const Axis& a : axes) {
    ctl.state.lX = a.raw;
    g_tbCalls.clear();
    EXPECT_EQ(Msg(tb, KVTBM_CTL_BINDING, 0, 0x80), 1);
    EXPECT_EQ(tb->position, a.want) << a.raw;
  }
  EXPECT_EQ(ctl.bound, tb);
  EXPECT_FALSE(effect.conditions.empty());
  EXPECT_EQ(effect.flags.back(), static_cast<DWORD>(DIEP_TYPESPECIFICPARAMS | DIEP_NORESTART));
  EXPECT_EQ(effect.conditions[effect.conditions.size() - 2].lOffset, -10000);  // at the minimum
  EXPECT_EQ(effect.conditions[effect.conditions.size() - 2].dwPositiveSaturation, 0u);
  // The axis moves; then the button is let go.
  g_tbCalls.clear();
  ctl.state.lX = 49152;
  EXPECT_EQ(Msg(tb, KVTBM_CTL_AXIS, 0, 0), 1);
  EXPECT_EQ(tb->position, 75);
  ctl.state.rgbButtons[0] = 0;
  EXPECT_EQ(Msg(tb, KVTBM_CTL_AXIS, 0, 0), 1);
  EXPECT_EQ(g_tbCalls, (std::vector<ProcCall>{{SB_THUMBTRACK, 75}, {SB_THUMBPOSITION, 75}, {SB_ENDSCROLL, 75}}));
  // The spring's positive saturation was 0 while the button was held and is 10000 once it is let
  // go.
  EXPECT_EQ(effect.conditions[effect.conditions.size() - 2].dwPositiveSaturation, 10000u);
  // A freed instance is forgotten before the next controller message.
  auto* spare = static_cast<tKVTRACKBAR*>(std::calloc(1, TrackbarInst_GetSize()));
  const RECT r{0, 0, 100, 20};
  TrackbarInst_Init(spare, 0x608, &r, parent, 6, LogScrollProc, 0);
  ctl.state.rgbButtons[0] = 0x80;
  Msg(spare, KVTBM_CTL_BINDING, 0, 0x80);
  EXPECT_EQ(ctl.bound, spare);
  // ctl.bound points at the spare, so it must be unbound before its memory is freed, or the next
  // controller message would follow a dead pointer.
  Trackbar_Unbind(spare);
  std::free(spare);
  EXPECT_EQ(ctl.bound, nullptr);
  EXPECT_EQ(Msg(tb, KVTBM_CTL_RECENTRE), 1);
  // A trackbar window unbinds itself when destroyed.
  HWND w = Child(KVTRACKBAR_CLASS, u"", 0x608, 0, 0, 100, 20);
  // This window was never sent the record itself, and neither was the spare: the one given through
  // tb serves them all.
  SendMessageW(w, KVTBM_CTL_BINDING, 0, 0x80);
  EXPECT_NE(ctl.bound, nullptr);
  DestroyWindow(w);
  EXPECT_EQ(ctl.bound, nullptr);
  Msg(tb, KVTBM_CTL_BINDING, 0, 0);
  // Forget the record: it lives on this test's stack.
  Msg(tb, KVTBM_CTL_RECORD, 0, 0);
}

}  // namespace
}  // namespace ctl_test
