// The pan control: levels from the position, the message table and its
// refusals, the position text, puck drags and mute clicks, the window form
// and painting.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "ctl_support.h"
#include "tarnk/controls/pan.h"
#include "tarnk/controls/pan_internal.h"

namespace ctl_test {
namespace {

// The instances that Inst creates report through PanLogProc, a plain callback with no access to
// the fixture, so the logs live at file scope. SetUp empties both. Tests clear only the reasons
// before the step they check, so the two vectors can differ in length: compare reasons as a whole
// sequence, but read extras only from the back.
std::vector<int> g_pnReasons;
std::vector<UINT> g_pnExtras;

int CALLBACK PanLogProc(void*, UINT, UINT, int reason, UINT*, UINT, UINT extra) {
  g_pnReasons.push_back(reason);
  g_pnExtras.push_back(extra);
  return 0;
}

struct PanKeyHeard {
  int code;
  UINT value;  // the key of -102, the lock of -107
};
// Filled by the onHeard hook from WM_NOTIFY messages sent to the parent, in order of arrival.
// Unlike the reasons, it is not cleared inside a test, so a size check covers everything since
// SetUp.
std::vector<PanKeyHeard> g_pnHeard;

class Pan : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    g_pnReasons.clear();
    g_pnExtras.clear();
    g_pnHeard.clear();
    // Keeps four notification codes and drops the rest, such as KVPN_SCROLL, so that exact counts
    // stay possible. The value is the UINT directly behind the NMHDR; it is copied here because
    // lParam points into the sender's structure, which need not outlive the call.
    onHeard = [](const Heard& h) {
      if (h.msg != WM_NOTIFY) return;
      if (h.code == KVPN_KEYDOWN || h.code == KVPN_AXISLOCK)
        g_pnHeard.push_back({h.code, *reinterpret_cast<const UINT*>(h.lParam + sizeof(NMHDR))});
      else if (h.code == KVPN_CUSTOMDRAW || h.code == NM_KILLFOCUS)
        g_pnHeard.push_back({h.code, 0});
    };
    // The record's size is asked for at run time, and the trailing parentheses zero the bytes. P()
    // is a cast of this buffer, so it is valid before Inst runs but holds an initialised pan only
    // while live_ is true.
    mem_.reset(new BYTE[PanInst_GetSize()]());
  }
  // Injected keys and the cursor clip outlast a single pan, so both are undone here even when a
  // failed ASSERT left a test early. The instance goes first, while its parent window still
  // exists.
  void TearDown() override {
    if (live_) PanInst_Deinit(P());
    for (UINT vk : {VK_CONTROL, VK_SHIFT, VK_MENU}) Plat_InjectKey(vk, false);
    Pump();
    ClipCursor(nullptr);
    ControlTest::TearDown();
  }
  // The integer centre of the puck as last laid out; ask again after each move, since the
  // rectangle follows the position.
  POINT Puck() { return POINT{(P()->puckRect.left + P()->puckRect.right) / 2, (P()->puckRect.top + P()->puckRect.bottom) / 2}; }
  // A drag of the puck from its centre to a point, with keys held.
  void Drag(POINT to, std::initializer_list<UINT> keys = {}) {
    // The button goes down before the keys, so the press itself is unmodified and the modifiers
    // act on the move. Each Pump lets the injected key state arrive before the next message. The
    // keys are still down at the release.
    POINT c = Puck();
    Msg(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(c.x, c.y));
    for (UINT vk : keys) Plat_InjectKey(vk, true);
    Pump();
    Msg(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(to.x, to.y));
    Msg(WM_LBUTTONUP, 0, MAKELPARAM(to.x, to.y));
    for (UINT vk : keys) Plat_InjectKey(vk, false);
    Pump();
  }
  void Key(UINT vk, bool down = true) { Msg(down ? WM_KEYDOWN : WM_KEYUP, vk, 1); }
  tKVPAN* P() { return reinterpret_cast<tKVPAN*>(mem_.get()); }
  // Restarts the pan in the same buffer: the old instance is released before its bytes are zeroed,
  // or what it holds would be lost. Pointers from an earlier Inst call therefore refer to the new
  // instance.
  tKVPAN* Inst(DWORD style, RECT rect = RECT{0, 0, 120, 120}) {
    if (live_) PanInst_Deinit(P());
    std::memset(P(), 0, PanInst_GetSize());
    PanInst_Init(P(), style, &rect, parent, 5, PanLogProc, 0);
    live_ = true;
    return P();
  }
  LRESULT Msg(UINT msg, WPARAM w = 0, LPARAM l = 0) { return PanInst_Message(P(), msg, w, l); }
  // Sets position, mode and sounding loudspeakers together through 0x60B. The default 0xFF has all
  // eight loudspeaker bits set.
  void Place(double x, double y, int mode = 0, UINT sounding = 0xFF) {
    tKVPANPOSITION pos{x, y, mode, sounding};
    Msg(0x60B, 0, reinterpret_cast<LPARAM>(&pos));
  }
  std::unique_ptr<BYTE[]> mem_;
  bool live_ = false;
};

TEST_F(Pan, LevelsOfTheLeftAndRightEdgeLoudspeakers) {
  tKVPAN* p = Inst(0);
  // Bits 3 and 7 make two loudspeakers, numbered from 1 in bit order: slot 1 is bit 3 on the
  // right, slot 2 is bit 7 on the left.
  Msg(0x606, 0, 0x88);
  EXPECT_EQ(p->channelCount, 2u);
  struct Case {
    double x, y;
    // The levels run linearly from 10 at the far edge to 100 at the near one: at x = 0 each side
    // gets 10 + 90 / 2 = 55.
    UINT right, left;
  } cases[] = {{-1, 0, 10, 100}, {0, 0, 55, 55}, {1, 0, 100, 10}};
  for (const Case& c : cases) {
    Place(c.x, c.y, 0, 0x88);
    EXPECT_EQ(Msg(0x600, MAKEWPARAM(0, 1)), static_cast<LRESULT>(c.right)) << c.x;
    EXPECT_EQ(Msg(0x600, MAKEWPARAM(0, 2)), static_cast<LRESULT>(c.left)) << c.x;
  }
  // Muting the left one zeroes its slot only; the slot count stays.
  Msg(0x604, 0, 0x80);
  EXPECT_EQ(Msg(0x600, MAKEWPARAM(0, 2)), 0);
  EXPECT_EQ(Msg(0x600, MAKEWPARAM(0, 1)), 100);
  EXPECT_EQ(p->channelCount, 2u);
}

TEST_F(Pan, MessageTableAndRefusals) {
  tKVPAN* p = Inst(0);
  Msg(0x606, 0, 0x3F);
  UINT levels[8];
  // The filler shows how far 0x600 writes: mask 0x3F has six bits, so entries 0 to 5 change and
  // entry 6 must keep 0xDEAD.
  std::fill(levels, levels + 8, 0xDEADu);
  Msg(0x600, 0, reinterpret_cast<LPARAM>(levels));
  EXPECT_NE(levels[5], 0xDEADu);
  EXPECT_EQ(levels[6], 0xDEADu);  // six slots only
  // k above the channel count is outside the levels: refused.
  EXPECT_EQ(Msg(0x600, MAKEWPARAM(0, 7)), 0);
  Place(0.5, 0.5, -1);
  EXPECT_EQ(p->mode, 0);  // -1 becomes 0
  // Modes outside -1 to 12 are refused by both setters, and the refusal is whole: x keeps 0.5
  // although the rejected record carried another position.
  for (int bad : {13, -2, 99}) {
    Place(-0.5, -0.5, bad);
    EXPECT_EQ(p->x, 0.5) << bad;
    tKVPANSTATE s{0.1, 0.1, bad, 0, 0xFF, 0, 0};
    Msg(0x602, 0, reinterpret_cast<LPARAM>(&s));
    EXPECT_EQ(p->x, 0.5) << bad;
  }
  // The getters below read single fields of this record: 0x603 the fourth, 0x605 the fifth, 0x608
  // the sixth and 0x60D the last.
  tKVPANSTATE s{-0.25, 0.75, 3, 0x01, 0xFF, 0x02, 1};
  Msg(0x602, 1, reinterpret_cast<LPARAM>(&s));
  tKVPANSTATE back{};
  Msg(0x601, 0, reinterpret_cast<LPARAM>(&back));
  EXPECT_EQ(back.x, -0.25);
  EXPECT_EQ(back.mode, 3);
  EXPECT_EQ(back.axisLock, 1u);
  EXPECT_EQ(Msg(0x603), 0x01);
  EXPECT_EQ(Msg(0x608), 0x02);
  EXPECT_EQ(Msg(0x60D), 1);
  EXPECT_EQ(Msg(0x605), 0xFF);
}

TEST_F(Pan, ModesMuteThroughTheirTables) {
  tKVPAN* p = Inst(KVPS_MODESMUTE);
  Place(0, 0, 9, 0x01);  // pinned on loudspeaker 0, which alone sounds
  tKVPANPOSITION pos{};
  Msg(0x60A, 0, reinterpret_cast<LPARAM>(&pos));
  EXPECT_EQ(pos.sounding, 0x01u);
  EXPECT_EQ(pos.mode, 9);
  // The complement of the sounding mask within eight bits: 0x01 sounding leaves 0xFE muted.
  EXPECT_EQ(Pn_EffectiveMuted(p), 0xFEu);
  // What 0x60A reports comes back unchanged through 0x60B.
  for (int mode : {1, 5, 12}) {
    Place(0.2, -0.3, mode, 0x5A);
    Msg(0x60A, 0, reinterpret_cast<LPARAM>(&pos));
    EXPECT_EQ(pos.sounding, 0x5Au) << mode;
  }
}

TEST_F(Pan, PositionText) {
  tKVPAN* p = Inst(0);
  struct Case {
    double x, y;
    const char16_t* want;
  } cases[] = {{-0.005, 0.5, u"Center, Front: 50 %"},
               {-0.25, -0.5, u"Left: 25 %, Rear: 50 %"},
               {0.3, 0, u"Right: 30 %, Center"},
               {0, 0, u"Center, Center"}};
  for (const Case& c : cases) {
    // Writing the fields directly is enough because the text is built from x and y on request. The
    // first case, half a percent to the left, still reads as Center.
    p->x = c.x;
    p->y = c.y;
    WCHAR text[64];
    Msg(0x607, 0, reinterpret_cast<LPARAM>(text));
    EXPECT_EQ(std::u16string(text), c.want);
  }
}

TEST_F(Pan, PuckDragsAndLoudspeakerClicksMute) {
  tKVPAN* p = Inst(KVPS_NOFOCUS);
  POINT c{(p->puckRect.left + p->puckRect.right) / 2, (p->puckRect.top + p->puckRect.bottom) / 2};
  Msg(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(c.x, c.y));
  Msg(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(p->travel.left, c.y));
  Msg(WM_LBUTTONUP, 0, MAKELPARAM(p->travel.left, c.y));
  // Press, move and release log four reasons in all. A loudspeaker click, which moves no puck,
  // logs just 9 and 8, as checked further down.
  EXPECT_EQ(g_pnReasons, (std::vector<int>{9, 5, 4, 8}));
  EXPECT_DOUBLE_EQ(p->x, -1.0);
  // The puck's centre is a whole pixel, so y may be slightly off zero, while the end of the travel
  // maps to exactly -1.
  EXPECT_NEAR(p->y, 0.0, 0.05);
  g_pnReasons.clear();
  const RECT& r = p->speakers[1].rect;
  LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  for (int i = 0; i < 2; ++i) {
    Msg(WM_LBUTTONDOWN, MK_LBUTTON, at);
    Msg(WM_LBUTTONUP, 0, at);
    EXPECT_EQ(Msg(0x603), i == 0 ? 0x02 : 0x00);
  }
  EXPECT_EQ(g_pnReasons, (std::vector<int>{9, 8, 9, 8}));
  // An inactive pan ignores the mouse.
  Msg(0x611, 0);
  Msg(WM_LBUTTONDOWN, MK_LBUTTON, at);
  Msg(WM_LBUTTONUP, 0, at);
  EXPECT_EQ(Msg(0x603), 0);
}

// Drag constraints: Shift keeps the line through the centre, Alt the
// distance (Alt+Shift the unit circle), an axis lock one coordinate.
TEST_F(Pan, DragsFollowTheirModifiers) {
  tKVPAN* p = Inst(KVPS_NOFOCUS | KVPS_NOTIP);
  // Right and top are the positive ends, so this point stands for (1, 1). From (0.5, 0.25) Shift
  // follows y = x / 2 to (1, 0.5); from (0.3, 0.4) Alt keeps the radius 0.5 and turns to about
  // (0.354, 0.354).
  POINT corner{p->travel.right, p->travel.top};
  struct Case {
    double x, y;
    std::initializer_list<UINT> keys;
    UINT lock;
  } cases[] = {{0.5, 0.25, {VK_SHIFT}, 0}, {0.3, 0.4, {VK_MENU}, 0}, {0.3, 0.4, {VK_MENU, VK_SHIFT}, 0},
               {0.2, -0.3, {}, 1}, {0.2, -0.3, {}, 2}};
  for (const Case& c : cases) {
    Place(c.x, c.y);
    Msg(0x60E, 0, c.lock);
    Drag(corner, c.keys);
    double start = std::sqrt(c.x * c.x + c.y * c.y);
    // The lock cases must be tested first: their key lists are empty, and the Shift branch reads
    // the first key.
    if (c.lock == 1) {
      EXPECT_DOUBLE_EQ(p->y, c.y);
      EXPECT_NEAR(p->x, 1.0, 0.05);
    } else if (c.lock == 2) {
      EXPECT_DOUBLE_EQ(p->x, c.x);
      EXPECT_NEAR(p->y, 1.0, 0.05);
    } else if (*c.keys.begin() == VK_SHIFT) {
      EXPECT_NEAR(p->x, 1.0, 1e-9);  // as far along the line as the square allows
      EXPECT_NEAR(p->y, 0.5, 1e-9);
    } else {
      double want = c.keys.size() == 2 ? 1.0 : start;
      EXPECT_NEAR(std::sqrt(p->x * p->x + p->y * p->y), want, 1e-9);
      EXPECT_NEAR(p->x, p->y, 0.05);  // dragged toward the corner
    }
  }
  // The drag clipped the cursor to the field and let it go at the end.
  Msg(0x60E, 0, 0);
  POINT c = Puck();
  Msg(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(c.x, c.y));
  RECT clip{};
  GetClipCursor(&clip);
  POINT origin = Screen(parent, p->field.left, p->field.top);
  EXPECT_EQ(clip.left, origin.x);
  EXPECT_EQ(clip.top, origin.y);
  // Escape puts the puck back where the drag began.
  double x0 = p->x;
  Msg(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(p->travel.left, c.y));
  EXPECT_LT(p->x, x0);
  // Escape alone has to end the drag, with no button release sent: position restored, target back
  // to -1, capture and cursor clip given up.
  Key(VK_ESCAPE);
  EXPECT_DOUBLE_EQ(p->x, x0);
  EXPECT_EQ(p->dragTarget, -1);
  EXPECT_NE(GetCapture(), parent);
  GetClipCursor(&clip);
  EXPECT_NE(clip.left, origin.x);
}

TEST_F(Pan, KeysAndWheelStepThePuck) {
  tKVPAN* p = Inst(KVPS_NOFOCUS);
  // One wheel notch of 120 is a step of 0.1, or 0.01 with Ctrl, and -240 gives two steps. Shift
  // moves the step to x with the sign turned: up becomes left, down becomes right. Starting at 0.2
  // keeps every result clear of the edges.
  struct Case {
    UINT msg;
    WPARAM w;
    std::initializer_list<UINT> keys;
    double dx, dy;
    int reason;
  } cases[] = {
      {WM_MOUSEWHEEL, MAKEWPARAM(0, 120), {}, 0, 0.1, 5},
      {WM_MOUSEWHEEL, MAKEWPARAM(0, 120), {VK_CONTROL}, 0, 0.01, 5},
      {WM_MOUSEWHEEL, MAKEWPARAM(0, 120), {VK_SHIFT}, -0.1, 0, 5},
      {WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-240)), {}, 0, -0.2, 5},
      {WM_KEYDOWN, VK_PRIOR, {}, 0, 0.1, 14},
      {WM_KEYDOWN, VK_NEXT, {VK_SHIFT}, 0.1, 0, 17},
      {WM_KEYDOWN, VK_LEFT, {}, -0.1, 0, 16},
      {WM_KEYDOWN, VK_UP, {VK_CONTROL}, 0, 0.01, 11},
  };
  for (const Case& c : cases) {
    Place(0.2, 0.2);
    // Cleared after Place so that the comparison sees only what the key or wheel message reports,
    // exactly one reason for each case.
    g_pnReasons.clear();
    for (UINT vk : c.keys) Plat_InjectKey(vk, true);
    Pump();
    Msg(c.msg, c.w, 1);
    for (UINT vk : c.keys) Plat_InjectKey(vk, false);
    Pump();
    EXPECT_NEAR(p->x, 0.2 + c.dx, 1e-9) << c.msg << " " << c.w;
    EXPECT_NEAR(p->y, 0.2 + c.dy, 1e-9) << c.msg << " " << c.w;
    EXPECT_EQ(g_pnReasons, (std::vector<int>{c.reason})) << c.w;
  }
  // A step in a pinning mode moves only the free axis and frees the puck.
  Place(0.2, 0.2, 3);
  Msg(0x609, 0, 0x5);
  Key(VK_RIGHT);
  EXPECT_NEAR(p->x, 0.3, 1e-9);
  EXPECT_EQ(p->mode, 0);
  EXPECT_EQ(Msg(0x608), 0);
  g_pnReasons.clear();
  Key(VK_RIGHT, false);
  EXPECT_EQ(g_pnReasons, (std::vector<int>{8}));
  // Keypad 9 with Ctrl lands on the unit circle.
  Plat_InjectKey(VK_CONTROL, true);
  Pump();
  Key(VK_NUMPAD9);
  EXPECT_NEAR(p->x, std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(p->y, std::sqrt(0.5), 1e-12);
  Plat_InjectKey(VK_CONTROL, false);
  Pump();
  // Without Ctrl the keypad goes to the corner of the square, so both coordinates are a full -1
  // instead of the circle's 0.707.
  Key(VK_NUMPAD0 + 1);
  EXPECT_EQ(p->x, -1.0);
  EXPECT_EQ(p->y, -1.0);
  // X released toggles the x-only lock and says so; unused keys go to the
  // owner.
  Key('X', false);
  Key('Q');
  Key('X', false);
  // Exactly three also means that none of the arrow and keypad keys handled above was passed on to
  // the owner.
  ASSERT_EQ(g_pnHeard.size(), 3u);
  EXPECT_EQ(g_pnHeard[0].code, KVPN_AXISLOCK);
  EXPECT_EQ(g_pnHeard[0].value, 1u);
  EXPECT_EQ(g_pnHeard[1].code, KVPN_KEYDOWN);
  EXPECT_EQ(g_pnHeard[1].value, static_cast<UINT>('Q'));
  EXPECT_EQ(g_pnHeard[2].value, 0u);
  // Disabled: nothing moves.
  Msg(WM_ENABLE, FALSE);
  // Place still works on a disabled pan; otherwise y would read -1 from the keypad step above.
  Place(0, 0);
  Key(VK_UP);
  EXPECT_EQ(p->y, 0.0);
}

TEST_F(Pan, ClicksSoloTabAndDoubleClick) {
  tKVPAN* p = Inst(KVPS_NOFOCUS | KVPS_SPEAKERFOCUS);
  // Looks the rectangle up at each call, so the point matches the current layout.
  auto centre = [&](int i) {
    const RECT& r = p->speakers[i].rect;
    return MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  };
  // Ctrl-click solos; a release on another loudspeaker toggles nothing.
  Plat_InjectKey(VK_CONTROL, true);
  Pump();
  Msg(WM_LBUTTONDOWN, MK_LBUTTON, centre(3));
  Msg(WM_LBUTTONUP, 0, centre(3));
  Plat_InjectKey(VK_CONTROL, false);
  Pump();
  // Soloing loudspeaker 3 mutes all the others: 0xFF without bit 3 is 0xF7. The last extra value
  // is 1 for this Ctrl-click and 0 for the plain click below.
  EXPECT_EQ(Msg(0x603), 0xF7);
  EXPECT_EQ(g_pnExtras.back(), 1u);
  EXPECT_EQ(p->focusedSpeaker, 3);
  Msg(WM_LBUTTONDOWN, MK_LBUTTON, centre(1));
  Msg(WM_LBUTTONUP, 0, centre(5));
  EXPECT_EQ(Msg(0x603), 0xF7);
  EXPECT_EQ(g_pnExtras.back(), 0u);
  // Space toggles the focused loudspeaker; Tab walks the present ones and
  // hands the dialog focus on when it wraps.
  Msg(0x606, 0, 0x0A);  // loudspeakers 1 and 3; focus 0
  // Focus starts on the higher of the two present loudspeakers, so Space mutes bit 3, the first
  // Tab wraps to 1 and the second moves on to 3.
  p->focusedSpeaker = 3;
  Msg(0x604, 0, 0);
  Key(VK_SPACE);
  EXPECT_EQ(Msg(0x603), 0x08);
  Key(VK_TAB);
  EXPECT_EQ(p->focusedSpeaker, 1);
  Pump();
  Key(VK_TAB);
  EXPECT_EQ(p->focusedSpeaker, 3);
  // Double-clicking the puck in mode 1 resets only y.
  Msg(0x606, 0, 0xFF);
  Place(0.4, 0.6, 1);
  POINT c = Puck();
  g_pnReasons.clear();
  Msg(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(c.x, c.y));
  EXPECT_DOUBLE_EQ(p->x, 0.4);
  EXPECT_DOUBLE_EQ(p->y, 0.0);
  EXPECT_EQ(g_pnReasons, (std::vector<int>{4}));
}

TEST_F(Pan, WindowFocusCaretAndCustomDraw) {
  HWND w = Child(KVPAN_CLASS, u"", KVPS_CUSTOMDRAW | KVPS_BORDER | WS_TABSTOP, 10, 10, 100, 100);
  ASSERT_TRUE(w);
  // The window form keeps the pointer to its record in its extra bytes at offset 0. Such a record
  // belongs to the window, so it must not be used after DestroyWindow.
  auto* p = reinterpret_cast<tKVPAN*>(GetWindowLongPtrW(w, 0));
  EXPECT_EQ(SendMessageW(w, WM_GETDLGCODE, 0, 0), DLGC_WANTARROWS | DLGC_WANTCHARS);
  SetFocus(w);
  EXPECT_TRUE(p->state & KVPST_FOCUS);
  EXPECT_TRUE(p->caretBitmap);
  InvalidateRect(w, nullptr, FALSE);
  // Forces the paint now, so the custom-draw notification is in the log before the codes are
  // collected.
  UpdateWindow(w);
  SetFocus(parent);
  EXPECT_FALSE(p->state & KVPST_FOCUS);
  EXPECT_EQ(p->caretBitmap, nullptr);
  std::vector<int> codes;
  for (const PanKeyHeard& h : g_pnHeard) codes.push_back(h.code);
  EXPECT_NE(std::find(codes.begin(), codes.end(), KVPN_CUSTOMDRAW), codes.end());
  EXPECT_NE(std::find(codes.begin(), codes.end(), NM_KILLFOCUS), codes.end());
  DestroyWindow(w);
}

// 27 images of 8 x 8, image i filled with PanImageColour(i, shade).
COLORREF PanImageColour(int i, int shade) { return RGB(i * 9, shade, 200); }
// Builds a list that the caller must destroy. The shade lands in the green channel and tells two
// lists apart, while red is 9 times the index, at most 26 * 9 = 234, so each image keeps its own
// colour.
HIMAGELIST PanMakeList(int shade) {
  HIMAGELIST list = ImageList_Create(8, 8, ILC_COLOR32, 27, 0);
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  for (int i = 0; i < 27; ++i) {
    // Made compatible with the screen, since a fresh memory DC holds a monochrome bitmap and would
    // yield one without colour.
    HBITMAP b = CreateCompatibleBitmap(screen, 8, 8);
    HGDIOBJ old = SelectObject(mem, b);
    HBRUSH brush = CreateSolidBrush(PanImageColour(i, shade));
    RECT r{0, 0, 8, 8};
    FillRect(mem, &r, brush);
    DeleteObject(brush);
    // The bitmap has to leave the DC before it can be added to the list or deleted. ImageList_Add
    // copies the pixels, so each round can free its own.
    SelectObject(mem, old);
    ImageList_Add(list, b, nullptr);
    DeleteObject(b);
  }
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return list;
}

TEST_F(Pan, CustomImagesAreUsedButNeverOwned) {
  tKVPAN* p = Inst(0, RECT{0, 0, 120, 120});
  HIMAGELIST own = p->imageLists[0];
  ASSERT_TRUE(own);
  HIMAGELIST normal = PanMakeList(100), disabled = PanMakeList(50);
  tKVPANIMAGES images{nullptr, nullptr, normal, nullptr, disabled, 10, 12, 8, 8, 0, 0};
  Msg(0x60C, 0, reinterpret_cast<LPARAM>(&images));
  EXPECT_EQ(p->speakers[1].iconWidth, 8);
  EXPECT_EQ(p->puckHitWidth, 8);
  Msg(0x604, 0, 0x08);  // loudspeaker 3 muted
  gdi_test::MemCanvas canvas(120, 120);
  PanInst_Draw(p, canvas.dc);
  // Samples the middle of an 8 x 8 image, whose colour names both the image and its list: (45,
  // 100, 200) is image 5 of the normal list, and green 50 would mean the disabled one.
  auto at = [&](const RECT& r) { return canvas.at(r.left + 4, r.top + 4); };
  EXPECT_EQ(at(p->speakers[1].rect), PanImageColour(5, 100));
  EXPECT_EQ(at(p->speakers[3].rect), PanImageColour(8, 100));   // muted
  EXPECT_EQ(at(p->speakers[0].rect), PanImageColour(3, 100));   // square corner
  EXPECT_EQ(at(p->puckRect), PanImageColour(0, 100));
  Msg(WM_ENABLE, FALSE);
  PanInst_Draw(p, canvas.dc);
  EXPECT_EQ(at(p->speakers[1].rect), PanImageColour(5, 50));
  Msg(WM_ENABLE, TRUE);
  // Set again and removed: the caller's lists live on, the pan makes a
  // fresh list of its own.
  Msg(0x60C, 0, reinterpret_cast<LPARAM>(&images));
  Msg(0x60C, 0, 0);
  EXPECT_FALSE(p->state & KVPST_CUSTOM);
  EXPECT_NE(p->imageLists[0], normal);
  EXPECT_TRUE(p->imageLists[0]);
  EXPECT_EQ(ImageList_GetImageCount(normal), 27);
  EXPECT_EQ(ImageList_GetImageCount(disabled), 27);
  // The test still owns both lists and frees them only after the null 0x60C has made the pan stop
  // using them.
  ImageList_Destroy(normal);
  ImageList_Destroy(disabled);
}

TEST_F(Pan, WindowFormReportsToItsParent) {
  HWND w = Child(KVPAN_CLASS, u"", 0x59 | WS_TABSTOP, 10, 10, 100, 100);
  ASSERT_TRUE(w);
  auto* p = reinterpret_cast<tKVPAN*>(GetWindowLongPtrW(w, 0));
  ASSERT_TRUE(p);
  POINT c{(p->puckRect.left + p->puckRect.right) / 2, (p->puckRect.top + p->puckRect.bottom) / 2};
  SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(c.x, c.y));
  SendMessageW(w, WM_LBUTTONUP, 0, MAKELPARAM(c.x, c.y));
  auto n = Of(WM_NOTIFY);
  // Stops the test here if nothing arrived, because the next line reads the first entry.
  ASSERT_GE(n.size(), 1u);
  EXPECT_EQ(n[0].code, KVPN_SCROLL);
  DestroyWindow(w);
}

TEST_F(Pan, PaintingLooksLikeItsGolden) {
  gdi_test::MemCanvas canvas(250, 120, RGB(255, 0, 255));
  tKVPAN* p = Inst(KVPS_BORDER, RECT{4, 4, 116, 116});
  Place(-0.4, 0.6);
  Msg(0x604, 0, 0x22);
  PanInst_Draw(p, canvas.dc);
  // A record of its own, because Inst would release the first pan. It starts zeroed, as Inst does
  // it, and needs its own Deinit since TearDown knows only the fixture's buffer.
  tKVPAN second{};
  RECT r{130, 4, 246, 116};
  PanInst_Init(&second, KVPS_CIRCLE, &r, parent, 6, PanLogProc, 0);
  PanInst_Message(&second, 0x611, 0, 0);  // inactive: drawn dim
  PanInst_Draw(&second, canvas.dc);
  PanInst_Deinit(&second);
  EXPECT_EQ(canvas.at(248, 60), RGB(255, 0, 255));  // nothing beyond the control
  gdi_test::ExpectGolden("pan_looks", canvas);
}

}  // namespace
}  // namespace ctl_test
