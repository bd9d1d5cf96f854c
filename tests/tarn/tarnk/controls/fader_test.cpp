// The fader: range rule, taper and pixels, the messages and their refusals,
// keys, digits, wheel, drags with fine mode and Escape, stereo grabs, held
// clicks on the manual clock, the window form's reports and painting.
#include <cstring>
#include <memory>

#include "ctl_support.h"
#include "platform/threads/clock.h"
#include "tarnk/controls/fader.h"
#include "tarnk/controls/fader_internal.h"

namespace ctl_test {
namespace {

// One logged report. It keeps both positions even for a mono fader, so a comparison also shows
// whether the second slot was left alone. `mask` holds the channels the report names, bit 0 for
// the first and bit 1 for the second.
struct FaderCall {
  int code;
  int p0, p1;
  UINT mask;
  bool operator==(const FaderCall& o) const { return code == o.code && p0 == o.p0 && p1 == o.p1 && mask == o.mask; }
};
// Shared by every test in this group because the callback has no link to the fixture. SetUp
// empties it, and tests clear it again just before the step whose reports they count.
std::vector<FaderCall> g_fdCalls;

// Copies the positions at the moment of the call, so later moves do not alter entries already
// logged. It reads two positions whatever the style.
int CALLBACK FaderLogProc(void*, UINT, UINT, int code, INT* positions, UINT mask) {
  g_fdCalls.push_back({code, positions[0], positions[1], mask});
  return 0;
}

// Reduces the log to its codes, for tests that check which reports came and in what order but not
// their values.
std::vector<int> FdCodes() {
  std::vector<int> out;
  for (const FaderCall& c : g_fdCalls) out.push_back(c.code);
  return out;
}

// Runs one windowless fader in a raw buffer, with the manual clock installed for the whole test so
// that timers fire only when a test advances it. Messages go straight to FaderInst_Message, and
// the fader's reports come back through FaderLogProc.
class Fader : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    g_fdCalls.clear();
    // The previous clock is kept so that TearDown can put it back once the fader and the base
    // fixture are finished with the manual one.
    before_ = Plat_SetClock(&clock_);
    // The record's size is known only at run time, hence a byte buffer. The trailing `()` zeroes
    // it.
    mem_.reset(new BYTE[FaderInst_GetSize()]());
  }
  void TearDown() override {
    if (live_) FaderInst_Deinit(F());
    // Injected keys outlive a test. An ASSERT that fails while Ctrl is down leaves the test body
    // early, so the keys are released here as well.
    Plat_InjectKey(VK_CONTROL, false);
    Plat_InjectKey(VK_SHIFT, false);
    Pump();
    ControlTest::TearDown();
    Plat_SetClock(before_);
  }
  tKVFADER* F() { return reinterpret_cast<tKVFADER*>(mem_.get()); }
  // A windowless vertical fader in the parent (30 x 200 at 10, 10).
  tKVFADER* Inst(DWORD style, RECT rect = RECT{10, 10, 40, 210}) {
    // The one buffer serves every fader of a test, so a second call ends the first fader and
    // returns the same address. Pointers from earlier calls then show the new fader's state.
    if (live_) FaderInst_Deinit(F());
    std::memset(F(), 0, FaderInst_GetSize());
    FaderInst_Init(F(), style, &rect, parent, 9, FaderLogProc, 0);
    live_ = true;
    return F();
  }
  LRESULT Msg(UINT msg, WPARAM w = 0, LPARAM l = 0) { return FaderInst_Message(F(), msg, w, l); }
  LPARAM At(int x, int y) { return MAKELPARAM(x, y); }
  // The client point of a thumb's centre.
  POINT ThumbCentre(UINT c) {
    // Reads the thumb from the live record, so call it again after anything that moves the thumb.
    const RECT& t = F()->channels[c].thumb;
    return POINT{(t.left + t.right) / 2, (t.top + t.bottom) / 2};
  }
  PlatManualClock clock_{0};
  PlatClock* before_ = nullptr;
  std::unique_ptr<BYTE[]> mem_;
  bool live_ = false;
};

// The neutral value follows the range. A range with zero inside it gives 0, -60..0 gives its
// minimum, and a range wholly on one side of zero gives its middle, as 10..20 gives 15.
TEST_F(Fader, FreshRecordAndRangeRule) {
  tKVFADER* f = Inst(KVFS_VERTICAL | KVFS_NOTIFY);
  EXPECT_EQ(Msg(KVVM_GETMIN), 0);
  EXPECT_EQ(Msg(KVVM_GETMAX), 100);
  EXPECT_EQ(f->neutral, 50);
  EXPECT_EQ(Msg(KVVM_GETPOS), 50);
  EXPECT_EQ(f->lineStep, 1);
  EXPECT_EQ(f->pageStep, 10);
  EXPECT_TRUE(f->state & KVFST_IMAGELOOK);
  struct Case {
    int lo, hi, neutral, pos;
  } cases[] = {{-720, 120, 0, 50}, {-60, 0, -60, 0}, {10, 20, 15, 20}, {-7, -3, -5, -3}};
  for (const Case& c : cases) {
    // Set before every range so that each case starts from 50 and shows the clamp: 50 stays in
    // -720..120 but becomes 20 in 10..20.
    Msg(KVVM_SETPOS, 0, 50);
    // Both bounds share one LPARAM as 16-bit halves. The cast keeps a negative bound's bits, -720
    // travelling as 0xFD30, and the fader has to read them back as signed.
    Msg(KVVM_SETRANGE, 0, MAKELPARAM(static_cast<WORD>(c.lo), static_cast<WORD>(c.hi)));
    EXPECT_EQ(f->neutral, c.neutral) << c.lo << ".." << c.hi;
    EXPECT_EQ(Msg(KVVM_GETPOS), c.pos) << c.lo << ".." << c.hi;
  }
  // 0x610 stores unclamped; the next range change clamps.
  EXPECT_EQ(Msg(KVVM_SETPOS, 0, 500), 500);
  Msg(KVVM_SETMAX, 0, 30);
  EXPECT_EQ(Msg(KVVM_GETPOS), 30);
  // The neutral value, unlike the position, is clamped at once: 99 becomes the new maximum, 30.
  EXPECT_EQ(Msg(KVVM_SETDEFAULT, 0, 99), 30);
  EXPECT_EQ(Msg(0x615), 0);
}

// The range is 840 units long. Fd_Linear maps 0 to -169, which lies 551 units above the minimum of
// -720, so zero sits at 551/840 of the track. The value -300 lands only 166 units up, where a
// linear law would give 420.
TEST_F(Fader, TaperPlacesZeroDbAtItsShareOfTheTrack) {
  tKVFADER* f = Inst(KVFS_VERTICAL | KVFS_NOTIFY | KVFS_TAPER, RECT{0, 0, 30, 880});
  Msg(KVVM_SETRANGE, 0, MAKELPARAM(static_cast<WORD>(-720), 120));
  EXPECT_EQ(f->taperSpan, 1453);
  EXPECT_EQ(f->taperOffset, -169);
  EXPECT_EQ(Fd_Linear(f, 0), -169);
  EXPECT_EQ(Fd_Linear(f, -300) + 720, 166);
  // The track's ends are the range's ends, within the law's truncation.
  int base = f->trackRect.bottom - f->marginY;
  // Pixel y grows downwards while values grow upwards, so distances are measured up from `base`,
  // the pixel of the minimum.
  EXPECT_NEAR(base - Fd_ValueToPixel(f, -720), 0, 1);
  EXPECT_EQ(base - Fd_ValueToPixel(f, 120), f->trackLength);
  EXPECT_EQ(base - Fd_ValueToPixel(f, 0), static_cast<int>(551LL * f->trackLength / 840));
  // Pixels map back to the value (within the rounding of a pixel).
  for (int v : {-720, -300, -60, 0, 60, 120}) EXPECT_NEAR(Fd_PixelToValue(f, Fd_ValueToPixel(f, v)), v, 3) << v;
  // Without the taper value and pixel are linear.
  tKVFADER* g = Inst(KVFS_VERTICAL | KVFS_NOTIFY, RECT{0, 0, 30, 880});
  Msg(KVVM_SETRANGE, 0, MAKELPARAM(static_cast<WORD>(-720), 120));
  // From -720 to -300 is 420 of 840 units, so the two pixels lie half a track length apart.
  EXPECT_EQ(Fd_ValueToPixel(g, -720) - Fd_ValueToPixel(g, -300), static_cast<int>(420LL * g->trackLength / 840));
}

// Messages that carry a pointer return 0 and change nothing when it is null, and a settings record
// without its positions array is refused before any field is taken over.
TEST_F(Fader, ArraysAreRequiredAndAnEmptyRangeNeverDivides) {
  tKVFADER* f = Inst(KVFS_VERTICAL | KVFS_STEREO);
  EXPECT_EQ(Msg(KVFM_SETALL, 0, 0), 0);
  EXPECT_EQ(f->maximum, 100);
  tKVFADERSETTINGS s{};
  s.minimum = -10;
  s.maximum = 10;
  s.neutral = 99;
  s.lineStep = 2;
  s.styleMask = KVFS_STEREO;
  s.styleValue = KVFS_STEREO;
  s.positions = nullptr;
  EXPECT_EQ(Msg(KVFM_SETALL, 0, reinterpret_cast<LPARAM>(&s)), 0);
  EXPECT_EQ(f->maximum, 100);  // refused whole
  INT pos[2] = {-50, 7};
  s.positions = pos;
  // Accepted values are brought into range: neutral 99 becomes 10 and position -50 becomes -10.
  // The page step, left at 0 in the record, comes out as 2, the same as the line step.
  Msg(KVFM_SETALL, 0, reinterpret_cast<LPARAM>(&s));
  EXPECT_EQ(f->neutral, 10);
  EXPECT_EQ(f->pageStep, 2);
  EXPECT_EQ(f->positions[0], -10);
  EXPECT_EQ(f->positions[1], 7);
  EXPECT_EQ(Msg(KVFM_SETCHANNELPOS, 0, 0), 0);
  EXPECT_EQ(Msg(KVFM_GETCHANNELPOS, 0, 0), 0);
  // The high word of wParam is a channel mask, so 2 addresses the second channel. With wParam 0
  // the message takes an array through lParam instead, which is why the null calls above return 0.
  EXPECT_EQ(Msg(KVFM_SETCHANNELPOS, MAKEWPARAM(1, 2), 4), 4);
  EXPECT_EQ(Msg(KVFM_GETCHANNELPOS, MAKEWPARAM(0, 2)), 4);
  INT out[2] = {};
  Msg(KVFM_GETCHANNELPOS, 0, reinterpret_cast<LPARAM>(out));
  EXPECT_EQ(out[1], 4);
  Msg(KVFM_SETCHANNELMASK, 0, 2);
  EXPECT_EQ(f->channelMask, 2u);
  EXPECT_EQ(f->activeChannel, 1u);
  // Mask 4 names neither channel, and the fader falls back to the first one rather than keeping
  // mask 2.
  Msg(KVFM_SETCHANNELMASK, 0, 4);
  EXPECT_EQ(f->channelMask, 1u);

  // Minimum = maximum: pixels and values still come out.
  tKVFADER* g = Inst(KVFS_VERTICAL | KVFS_NOTIFY | KVFS_TAPER);
  // A range of 5..5 has length zero, which would be the divisor in both conversions. The value
  // maps to the base of the track, every pixel maps back to 5, and the wheel cannot leave it.
  Msg(KVVM_SETRANGE, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(Fd_ValueToPixel(g, 5), g->trackRect.bottom - g->marginY);
  EXPECT_EQ(Fd_PixelToValue(g, g->trackRect.top + 20), 5);
  Msg(WM_MOUSEWHEEL, MAKEWPARAM(0, 120));
  EXPECT_EQ(g->positions[0], 5);
}

TEST_F(Fader, KeysDigitsAndWheel) {
  tKVFADER* f = Inst(KVFS_VERTICAL | KVFS_NOTIFY);
  Msg(KVVM_SETRANGE, 0, MAKELPARAM(static_cast<WORD>(-720), 120));
  // A digit picks that many tenths of the range: '5' gives -720 + 840 * 5 / 10 = -300 and '9'
  // gives 36. Home goes to the neutral value, or to the maximum with Ctrl, and Ctrl makes a page
  // ten times as large.
  struct Case {
    UINT vk;
    bool ctrl;
    int from, want, code;
  } cases[] = {
      {'5', false, 0, -300, SB_THUMBPOSITION}, {'0', false, 0, -720, SB_THUMBPOSITION},
      {'9', false, 0, 36, SB_THUMBPOSITION},   {VK_HOME, false, -50, 0, SB_TOP},
      {VK_HOME, true, -50, 120, SB_TOP},       {VK_END, false, 0, -720, SB_BOTTOM},
      {VK_PRIOR, false, 0, 10, SB_PAGEUP},     {VK_PRIOR, true, -720, -620, SB_PAGEUP},
      {VK_NEXT, false, 0, -10, SB_PAGEDOWN},   {VK_UP, false, 0, 1, SB_LINEUP},
      {VK_F3, false, 0, -1, SB_LINEDOWN},      {VK_F9, false, 0, 1, SB_LINEUP},
  };
  for (const Case& c : cases) {
    Msg(KVVM_SETPOS, 0, c.from);
    Plat_InjectKey(VK_CONTROL, c.ctrl);
    // Ctrl is not part of WM_KEYDOWN, so the injected key state has to be processed before the
    // message is sent.
    Pump();
    g_fdCalls.clear();
    Msg(WM_KEYDOWN, c.vk, 1);
    EXPECT_EQ(f->positions[0], c.want) << c.vk << (c.ctrl ? " ctrl" : "");
    ASSERT_EQ(g_fdCalls.size(), 1u);
    EXPECT_EQ(g_fdCalls[0].code, c.code);
  }
  Plat_InjectKey(VK_CONTROL, false);
  Pump();
  // Key up of a navigation key ends the gesture; a keypad digit does nothing.
  g_fdCalls.clear();
  Msg(WM_KEYUP, VK_UP);
  Msg(WM_KEYDOWN, VK_NUMPAD0 + 5);
  // The single code comes from the key up. The keypad digit adds no report of its own.
  EXPECT_EQ(FdCodes(), std::vector<int>{SB_ENDSCROLL});

  Msg(KVVM_SETRANGE, 0, MAKELPARAM(0, 100));
  // One notch of 120 moves by the page step of 10, or by the line step of 1 with Ctrl. Smaller
  // deltas count in proportion, so 60 gives 5, and a huge one stops at the end of the range.
  struct Wheel {
    int delta;
    WORD keys;
    int want;
  } wheels[] = {{120, 0, 60}, {120, MK_CONTROL, 51}, {60, 0, 55}, {-240, 0, 30}, {-10000, 0, 0}};
  for (const Wheel& w : wheels) {
    Msg(KVVM_SETPOS, 0, 50);
    g_fdCalls.clear();
    EXPECT_EQ(Msg(WM_MOUSEWHEEL, MAKEWPARAM(w.keys, static_cast<WORD>(w.delta))), 105);
    EXPECT_EQ(f->positions[0], w.want) << w.delta;
    EXPECT_EQ(FdCodes(), std::vector<int>{SB_THUMBPOSITION});
  }
}

// L, R and B select mask 1, 2 and 3 and are used up by the fader, so the parent gets no WM_NOTIFY
// for them. A key without a use, such as Q, is passed on as one notification.
TEST_F(Fader, UnusedKeysAreNotifiedAndStereoLettersPickChannels) {
  tKVFADER* f = Inst(KVFS_VERTICAL | KVFS_STEREO);
  Msg(WM_KEYDOWN, 'R', 1);
  EXPECT_EQ(f->channelMask, 2u);
  EXPECT_EQ(f->activeChannel, 1u);
  Msg(WM_KEYDOWN, 'L', 1);
  EXPECT_EQ(f->channelMask, 1u);
  Msg(WM_KEYDOWN, 'B', 1);
  EXPECT_EQ(f->channelMask, 3u);
  EXPECT_TRUE(Of(WM_NOTIFY).empty());
  Msg(WM_KEYDOWN, 'Q', MAKELPARAM(3, 0x10));
  auto n = Of(WM_NOTIFY);
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].code, KVVN_UNHANDLEDKEY);
}

TEST_F(Fader, ThumbDragFineModeAndEscape) {
  tKVFADER* f = Inst(KVFS_VERTICAL | KVFS_NOTIFY, RECT{10, 10, 40, 410});
  Msg(KVVM_SETRANGE, 0, MAKELPARAM(0, 1000));
  Msg(KVVM_SETPOS, 0, 500);
  POINT c = ThumbCentre(0);
  Msg(WM_LBUTTONDOWN, MK_LBUTTON, At(c.x, c.y));
  // A windowless fader has no window of its own to capture the mouse, so the parent holds the
  // capture.
  EXPECT_EQ(GetCapture(), parent);
  EXPECT_EQ(FdCodes(), (std::vector<int>{KVSB_BEGIN, SB_THUMBTRACK}));
  EXPECT_EQ(f->positions[0], 500);
  // A plain move of 20 pixels up follows the pixel law.
  g_fdCalls.clear();
  Msg(WM_MOUSEMOVE, MK_LBUTTON, At(c.x, c.y - 20));
  int plain = f->positions[0];
  EXPECT_GT(plain, 500);
  // The expected value starts from the pixel of 500, the value at the press, because a plain drag
  // keeps the thumb at the same offset from the pointer.
  EXPECT_EQ(plain, Fd_PixelToValue(f, Fd_ValueToPixel(f, 500) - 20));
  // Fine mode: 1 pixel changes by 1, 3 pixels by 2, and the cursor goes
  // back to the grab point.
  struct Fine {
    int dy, change;
  } fine[] = {{-1, 1}, {-3, 2}, {4, -2}};
  for (const Fine& s : fine) {
    int before = f->positions[0];
    // Each fine move is measured from the last point, so it is read again every round. Reusing the
    // first `c.y` would count the earlier plain move of 20 pixels too.
    int y0 = f->lastPoint[1];
    Msg(WM_MOUSEMOVE, MK_LBUTTON | MK_CONTROL, At(c.x, y0 + s.dy));
    EXPECT_EQ(f->positions[0] - before, s.change) << s.dy;
    POINT cursor;
    GetCursorPos(&cursor);
    ScreenToClient(parent, &cursor);
    EXPECT_EQ(cursor.y, f->lastPoint[1]);
  }
  // Escape restores the start and reports 4 and 8 with it.
  g_fdCalls.clear();
  Msg(WM_KEYDOWN, VK_ESCAPE);
  EXPECT_EQ(f->positions[0], 500);
  ASSERT_EQ(g_fdCalls.size(), 2u);
  // The 50 is the second position, which a mono fader leaves at its starting value. Only mask bit
  // 0 is reported.
  EXPECT_EQ(g_fdCalls[0], (FaderCall{SB_THUMBPOSITION, 500, 50, 1}));
  EXPECT_EQ(g_fdCalls[1].code, SB_ENDSCROLL);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(f->gesture, -1);
}

// A right press during a left drag sets a flag that outlasts the left release and is cleared only
// by the right release, so both halves of the right click are consumed.
TEST_F(Fader, RightClickDuringADragIsSwallowed) {
  Inst(KVFS_VERTICAL | KVFS_NOTIFY);
  POINT c = ThumbCentre(0);
  Msg(WM_LBUTTONDOWN, MK_LBUTTON, At(c.x, c.y));
  EXPECT_EQ(Msg(WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON, At(c.x, c.y)), 0);
  EXPECT_TRUE(F()->state & KVFST_RIGHTSWALLOW);
  Msg(WM_LBUTTONUP, MK_RBUTTON, At(c.x, c.y));
  Msg(WM_RBUTTONUP, 0, At(c.x, c.y));
  EXPECT_FALSE(F()->state & KVFST_RIGHTSWALLOW);
}

TEST_F(Fader, StereoGrabsByHalfAndMode) {
  tKVFADER* f = Inst(KVFS_VERTICAL | KVFS_STEREO, RECT{10, 10, 40, 210});
  const tKVFADERCHANNEL& first = f->channels[0];
  // Both channels start at 50, so their thumbs are level and one y serves all the cases. Pressing
  // at the centre does not move them.
  int midY = (first.thumb.top + first.thumb.bottom) / 2;
  struct Case {
    bool plainGrabsAll, shift;
    int x;
    UINT mask;
  } cases[] = {
      {false, false, static_cast<int>(first.thumb.left), 1},  // outer half: its own
      {false, false, first.centreLine, 3},                    // inner half: both
      {true, false, static_cast<int>(first.thumb.left), 3},   // plain press grabs all
      {true, true, static_cast<int>(first.thumb.left), 1},    // Shift one
  };
  for (const Case& c : cases) {
    Msg(KVFM_SETPLAINGRABSALL, 0, c.plainGrabsAll);
    Msg(WM_LBUTTONDOWN, MK_LBUTTON | (c.shift ? MK_SHIFT : 0), At(c.x, midY));
    EXPECT_EQ(f->channelMask, c.mask) << c.x << " " << c.plainGrabsAll << c.shift;
    Msg(WM_LBUTTONUP, 0, At(c.x, midY));
  }
  // A double-click with one channel grabbed joins the other to it.
  Msg(KVFM_SETPLAINGRABSALL, 0, 0);
  // The channels are set apart, 70 and 20, so that the join shows which one gives way: the grabbed
  // first channel keeps 70 and the second moves to it.
  Msg(KVFM_SETCHANNELPOS, MAKEWPARAM(0, 2), 20);
  Msg(KVFM_SETCHANNELPOS, MAKEWPARAM(0, 1), 70);
  const tKVFADERCHANNEL& one = f->channels[0];
  int y = (one.thumb.top + one.thumb.bottom) / 2;
  g_fdCalls.clear();
  Msg(WM_LBUTTONDBLCLK, MK_LBUTTON, At(one.thumb.left, y));
  EXPECT_EQ(f->positions[1], 70);
  ASSERT_FALSE(g_fdCalls.empty());
  EXPECT_EQ(g_fdCalls.back(), (FaderCall{SB_THUMBPOSITION, 70, 70, 3}));
  // The report names both channels with mask 3, but the selection goes back to the channel that
  // was grabbed.
  EXPECT_EQ(f->channelMask, 1u);
}

TEST_F(Fader, HeldClickOnTheTrackRepeatsUntilTheThumbPasses) {
  tKVFADER* f = Inst(KVFS_VERTICAL | KVFS_NOTIFY, RECT{10, 10, 40, 210});
  Msg(KVVM_SETPOS, 0, 90);
  POINT c = ThumbCentre(0);
  int below = f->trackRect.bottom - 20;
  POINT screen = Screen(parent, c.x, below);
  // WM_TIMER carries no mouse position, so the repeat has to look at the real cursor. It must rest
  // where the press is sent.
  SetCursorPos(screen.x, screen.y);
  Msg(WM_LBUTTONDOWN, MK_LBUTTON, At(c.x, below));
  EXPECT_EQ(FdCodes(), (std::vector<int>{KVSB_BEGIN, SB_PAGEDOWN}));
  EXPECT_EQ(f->positions[0], 80);
  int reports = 2;
  // The host forwards its timer to the fader.
  auto tick = [&](int ms) {
    clock_.AdvanceMs(ms);
    MSG m;
    while (PeekMessageW(&m, parent, WM_TIMER, WM_TIMER, PM_REMOVE)) Msg(WM_TIMER, m.wParam, 0);
  };
  // One millisecond short of the 250 ms delay nothing is repeated. The first pass of the loop adds
  // the missing millisecond.
  tick(249);
  EXPECT_EQ(static_cast<int>(g_fdCalls.size()), reports);
  for (int i = 0; i < 20; ++i) tick(i == 0 ? 1 : 250);
  // Each tick pages down while the pointer is still below the thumb.
  EXPECT_GT(static_cast<int>(g_fdCalls.size()), reports);
  // The left side is the thumb's upper edge. It may reach the pointer but not pass below it, so
  // the paging stops there and a further second adds no report.
  EXPECT_LT(Fd_ValueToPixel(f, f->positions[0]) - f->thumbLength / 2, below + 1);
  int settled = static_cast<int>(g_fdCalls.size());
  tick(1000);
  EXPECT_EQ(static_cast<int>(g_fdCalls.size()), settled);
  Msg(WM_LBUTTONUP, 0, At(c.x, below));
  EXPECT_EQ(g_fdCalls.back().code, SB_ENDSCROLL);
}

// In a 20 pixel high rectangle the wheel and keys neither move the value nor report. Moving the
// fader to a larger rectangle brings it back without a new Init.
TEST_F(Fader, TooSmallIgnoresInputAndReportsAMinimum) {
  tKVFADER* f = Inst(KVFS_VERTICAL | KVFS_NOTIFY, RECT{0, 0, 30, 20});
  EXPECT_TRUE(Fd_TooSmall(f));
  Msg(WM_MOUSEWHEEL, MAKEWPARAM(0, 120));
  Msg(WM_KEYDOWN, VK_UP);
  EXPECT_EQ(f->positions[0], 50);
  EXPECT_TRUE(g_fdCalls.empty());
  SIZE min{};
  FaderInst_GetMinSize(f, &min);
  EXPECT_EQ(min.cy, 2 * 18 - 2);
  EXPECT_EQ(min.cx, 3);
  RECT big = {0, 0, 30, 200};
  FaderInst_Move(f, &big);
  EXPECT_FALSE(Fd_TooSmall(f));
}

// The window form: reports as scroll messages, or WM_NOTIFY -104 for stereo.
TEST_F(Fader, WindowReportsToItsParent) {
  ASSERT_TRUE(FaderInitialize(nullptr, KVFADER_CLASS) || true);
  HWND w = Child(KVFADER_CLASS, u"", KVFS_VERTICAL, 10, 10, 30, 200);
  ASSERT_TRUE(w);
  SendMessageW(w, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
  auto v = Of(WM_VSCROLL);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(LOWORD(v[0].wParam), SB_THUMBPOSITION);
  EXPECT_EQ(HIWORD(v[0].wParam), 60);
  // Called as a parent would on a scroll report, it carries out the page step itself: 60 becomes
  // 70.
  Fader_DefScrollProc(0, SB_PAGEUP, w, 1, 0);
  EXPECT_EQ(SendMessageW(w, KVVM_GETPOS, 0, 0), 70);
  EXPECT_EQ(SendMessageW(w, WM_GETDLGCODE, 0, 0), DLGC_WANTARROWS | DLGC_WANTCHARS);
  EXPECT_EQ(SendMessageW(w, 0x7000, 0, 0), 0);
  HWND s = Child(KVFADER_CLASS, u"", KVFS_VERTICAL | KVFS_STEREO, 50, 10, 30, 200);
  // Drops what the parent has recorded so far, so that the count below covers only the stereo
  // fader's key.
  Clear();
  SendMessageW(s, WM_KEYDOWN, VK_UP, 1);
  auto n = Of(WM_NOTIFY);
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].code, KVFN_SCROLL);
  // Up moved the second channel from 50 to 51 as well, though stereo reports do not arrive as
  // WM_VSCROLL.
  EXPECT_EQ(SendMessageW(s, KVFM_GETCHANNELPOS, MAKEWPARAM(0, 2), 0), 51);
}

// Double-clicks reach the fader window (its class has CS_DBLCLKS): a
// double-click on the thumb restores the neutral value.
TEST_F(Fader, WindowTakesDoubleClicks) {
  HWND w = Child(KVFADER_CLASS, u"", KVFS_VERTICAL | KVFS_NOTIFY, 10, 10, 30, 200);
  // The window keeps its fader record in its first extra bytes, which lets the test read the
  // thumb's rectangle directly.
  auto* f = reinterpret_cast<tKVFADER*>(GetWindowLongPtrW(w, 0));
  SendMessageW(w, KVVM_SETPOS, 0, 80);
  const RECT& t = f->channels[0].thumb;
  POINT p = Screen(w, (t.left + t.right) / 2, (t.top + t.bottom) / 2);
  // The manual clock stands still between the two clicks, so no time passes and the second counts
  // as a double-click.
  for (int i = 0; i < 2; ++i) {
    Plat_InjectClick(p.x, p.y, 0);
    Pump();
  }
  EXPECT_EQ(f->positions[0], 50);
}

// On a palette display the classic groove is the scroll-bar colour, on a
// true-colour one a gradient.
TEST_F(Fader, LowColourGrooveUsesTheScrollBarColour) {
  struct Case {
    BOOL palette;
    bool flat;
  } cases[] = {{TRUE, true}, {FALSE, false}};
  for (const Case& c : cases) {
    // Set before Inst, because the fader's true-colour flag is checked straight after its
    // initialisation.
    Plat_GdiSetPaletteDisplayForTest(c.palette);
    tKVFADER* f = Inst(KVFS_VERTICAL | KVFS_NOTIFY, RECT{0, 0, 30, 120});
    EXPECT_EQ((f->state & KVFST_TRUECOLOUR) != 0, !c.palette);
    HBITMAP thumb = CreateBitmap(20, 10, 1, 32, nullptr);
    FaderInst_SetThumbBitmap(f, thumb, nullptr);  // the classic look
    Fd_Layout(f);
    gdi_test::MemCanvas canvas(30, 120);
    FaderInst_Draw(f, canvas.dc);
    const RECT& tr = f->trackRect;
    int x = (tr.left + tr.right) / 2;
    // Both samples lie just inside the ends of the groove, well away from the thumb at the middle
    // value of 50.
    COLORREF top = GetPixel(canvas.dc, x, tr.top + f->marginY + 1);
    COLORREF bottom = GetPixel(canvas.dc, x, tr.bottom - f->marginY - 3);
    if (c.flat) {
      EXPECT_EQ(top, GetSysColor(COLOR_SCROLLBAR));
      EXPECT_EQ(bottom, GetSysColor(COLOR_SCROLLBAR));
    } else {
      EXPECT_NE(top, bottom);
    }
    DeleteObject(thumb);
  }
  // The display setting belongs to the platform layer, not to the fader, so it has to be put back
  // for later tests.
  Plat_GdiSetPaletteDisplayForTest(FALSE);
}

// Both looks, mono and stereo, disabled and focused, and a horizontal
// fader, side by side.
TEST_F(Fader, PaintingsLookLikeTheirGolden) {
  // The magenta background makes any part a fader leaves unpainted stand out in the picture.
  gdi_test::MemCanvas canvas(260, 250, RGB(255, 0, 255));
  struct Case {
    DWORD style;
    RECT rect;
    int look;  // 0 image look, 1 classic (thumb bitmap), 2 disabled, 3 focused
  } cases[] = {
      {KVFS_VERTICAL, RECT{5, 5, 35, 205}, 0},
      {KVFS_VERTICAL | KVFS_STEREO, RECT{45, 5, 85, 205}, 0},
      {KVFS_VERTICAL, RECT{95, 5, 125, 205}, 1},
      {KVFS_VERTICAL | KVFS_STEREO, RECT{135, 5, 175, 205}, 1},
      {KVFS_VERTICAL, RECT{185, 5, 215, 205}, 2},
      {KVFS_VERTICAL | KVFS_TAPER, RECT{225, 5, 255, 205}, 3},
      {0, RECT{5, 215, 255, 245}, 0},
  };
  HBITMAP thumb = CreateBitmap(20, 10, 1, 32, nullptr);
  {
    HDC mem = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(mem, thumb);
    // CreateBitmap without bits leaves the pixels undefined, so the thumb is painted fully, white
    // with a black bar, to give the same picture every run.
    PatBlt(mem, 0, 0, 20, 10, WHITENESS);
    PatBlt(mem, 2, 4, 16, 2, BLACKNESS);
    // A bitmap can be selected into only one memory DC at a time, so it is released here before a
    // fader draws with it.
    SelectObject(mem, old);
    DeleteDC(mem);
  }
  for (const Case& c : cases) {
    // Each case replaces the fader in the shared buffer, while the canvas keeps what the earlier
    // ones painted.
    tKVFADER* f = Inst(c.style, c.rect);
    Msg(KVVM_SETRANGE, 0, MAKELPARAM(0, 100));
    Msg(KVVM_SETPOS, 0, 30);
    if (c.style & KVFS_STEREO) Msg(KVFM_SETCHANNELPOS, MAKEWPARAM(0, 2), 70);
    if (c.look == 1) FaderInst_SetThumbBitmap(f, thumb, nullptr);
    if (c.look == 2) Msg(WM_ENABLE, FALSE);
    if (c.look == 3) Msg(WM_SETFOCUS);
    Fd_Layout(f);
    FaderInst_Draw(f, canvas.dc);
    if (c.look == 3) Msg(WM_KILLFOCUS);
  }
  FaderInst_Deinit(F());
  // Tells TearDown that the fader has already been ended, so that Deinit does not run twice.
  live_ = false;
  DeleteObject(thumb);
  gdi_test::ExpectGolden("fader_looks", canvas);
}

}  // namespace
}  // namespace ctl_test
