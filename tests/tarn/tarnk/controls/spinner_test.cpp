// The spinner: values, the default scroll procedure, layout, the drag on its
// virtual scale, keys, wheel, auto-repeat, the buddy, painting and the glyph
// picture.
#include <cstring>
#include <memory>
#include <string>

#include "ctl_support.h"
#include "platform/threads/clock.h"
#include "tarnk/controls/kvcontrols.h"
#include "tarnk/controls/spinner.h"
#include "tarnk/controls/spinner_internal.h"
#include "tarnk/skins/xptheme.h"

namespace ctl_test {
namespace {

// One call of the scroll callback. The equality operator lets whole call sequences be compared as
// vectors, order included.
struct SpinCall {
  int code, value;
  bool operator==(const SpinCall& o) const { return code == o.code && value == o.value; }
};
std::vector<SpinCall> g_spCalls;

// Stands in for the owner of a bare spinner record. It only logs and never sets a position, so any
// position change in those tests comes from the spinner itself.
int CALLBACK SpinLogProc(void*, UINT, LPARAM, int code, int value) {
  g_spCalls.push_back({code, value});
  return 0;
}

class Spinner : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    g_spCalls.clear();
    // The record's size is known only at run time, so it lives in a byte buffer; the trailing
    // parentheses zero it.
    mem_.reset(new BYTE[SpinnerInst_GetSize()]());
  }
  // Builds a windowless spinner in the fixture's one buffer, with SpinLogProc as its callback.
  // Each call wipes and reuses the same memory, so a pointer from an earlier call then shows the
  // new spinner. Take what is needed from one before making the next.
  tKVSPINNER* Inst(DWORD style, RECT rect) {
    auto* sp = reinterpret_cast<tKVSPINNER*>(mem_.get());
    std::memset(sp, 0, SpinnerInst_GetSize());
    SpinnerInst_Init(sp, style, &rect, parent, 9, SpinLogProc, 0);
    return sp;
  }
  // Hands a message straight to the record, with no window procedure or message queue in between.
  LRESULT Msg(tKVSPINNER* sp, UINT msg, WPARAM w = 0, LPARAM l = 0) { return SpinnerInst_Message(sp, msg, w, l); }
  std::unique_ptr<BYTE[]> mem_;
};

TEST_F(Spinner, RangesPositionsAndTheDefaultScrollProcedure) {
  tKVSPINNER* sp = Inst(KVSPS_VERT | 0x10, RECT{0, 0, 13, 24});
  struct Range {
    int lo, hi, def;
  } ranges[] = {{-100, 0, -100}, {-5, -2, -4}, {-10, 10, 0}, {0, 100, 50}, {3, 8, 5}};
  for (const Range& r : ranges) {
    Msg(sp, KVVM_SETRANGE, 0, MAKELPARAM(r.lo, r.hi));
    EXPECT_EQ(sp->defaultValue, r.def) << r.lo << ".." << r.hi;
  }
  Msg(sp, KVVM_SETRANGE, 0, MAKELPARAM(0, 10));
  // A position set by message is limited to the range and answered, but not reported to the
  // callback, or an owner setting it would hear its own change.
  EXPECT_EQ(Msg(sp, KVVM_SETPOS, 0, 17), 10);
  EXPECT_TRUE(g_spCalls.empty());

  // The default scroll procedure takes a window handle, so a real spinner window is needed from
  // here on.
  HWND w = Child(KVSPINNER_CLASS, u"", KVSPS_VERT, 0, 0, 13, 24);
  ASSERT_TRUE(w);
  SendMessageW(w, KVVM_SETRANGE, 0, MAKELPARAM(0, 10));
  // Begin and end codes take the last argument as the new position, limited to 0..10, so 17
  // becomes 10. The line code ignores it and adds the step of 1 to the current 4.
  EXPECT_EQ(Spinner_DefScrollProc(WM_VSCROLL, SB_ENDSCROLL, w, 1, 0, 17), 10);
  EXPECT_EQ(Spinner_DefScrollProc(WM_VSCROLL, KVSB_BEGIN, w, 1, 0, 4), 4);
  EXPECT_EQ(Spinner_DefScrollProc(WM_VSCROLL, SB_LINEUP, w, 1, 0, 0), 5);
  SendMessageW(w, KVVM_SETRANGE, 0, MAKELPARAM(-10, 10));
  SendMessageW(w, KVVM_SETPOS, 0, 7);
  // SB_TOP goes to the default value, 0 for -10..10; with Ctrl down it goes to the real top, 10.
  EXPECT_EQ(Spinner_DefScrollProc(WM_VSCROLL, SB_TOP, w, 1, 0, 0), 0);
  BYTE keys[256] = {};
  GetKeyboardState(keys);
  keys[VK_CONTROL] = 0x80;
  // The high bit marks a key as down. The state belongs to the thread and outlives this test, so
  // Ctrl is cleared again below.
  SetKeyboardState(keys);
  EXPECT_EQ(Spinner_DefScrollProc(WM_VSCROLL, SB_TOP, w, 1, 0, 0), 10);
  keys[VK_CONTROL] = 0;
  SetKeyboardState(keys);
  // The default procedure must not send scroll messages of its own: an owner calls it from inside
  // its WM_VSCROLL handler and would be entered again.
  EXPECT_TRUE(Of(WM_VSCROLL).empty());
}

TEST_F(Spinner, TheDragAreaFollowsTheSize) {
  struct Case {
    int h, top, bottom;
  } cases[] = {{24, 9, 15}, {20, 9, 11}, {25, 9, 16}};
  for (const Case& c : cases) {
    tKVSPINNER* sp = Inst(KVSPS_VERT | 0x10 | KVSPS_MAGNIFIER, RECT{0, 0, 13, c.h});
    EXPECT_FALSE(sp->noDragArea) << c.h;
    EXPECT_EQ(sp->rcDrag.top, c.top) << c.h;
    EXPECT_EQ(sp->rcDrag.bottom, c.bottom) << c.h;
  }
  // Too small for a drag area: focus stays outside.
  tKVSPINNER* sp = Inst(KVSPS_VERT | 0x10 | KVSPS_MAGNIFIER, RECT{0, 0, 5, 24});
  EXPECT_TRUE(sp->noDragArea);
  EXPECT_TRUE(sp->focusOutside);
  sp = Inst(KVSPS_VERT | 0x10 | KVSPS_MAGNIFIER, RECT{0, 0, 13, 24});
  // With the drag area at 9 to 15, y of 3, 12 and 20 fall before, in and after it. An x of 20 lies
  // outside the 13 pixel width.
  EXPECT_EQ(Sp_HitTest(sp, 6, 3), KVSPP_BEFORE);
  EXPECT_EQ(Sp_HitTest(sp, 6, 12), KVSPP_DRAG);
  EXPECT_EQ(Sp_HitTest(sp, 6, 20), KVSPP_AFTER);
  EXPECT_EQ(Sp_HitTest(sp, 20, 20), KVSPP_NONE);
}

TEST_F(Spinner, DraggingCrossesTheRangeOverTheTravel) {
  tKVSPINNER* sp = Inst(KVSPS_VERT | 0x10 | KVSPS_MAGNIFIER, RECT{0, 0, 13, 24});
  Msg(sp, KVSPM_SETTRAVEL, 0, 200);
  Msg(sp, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(6, 12));
  EXPECT_EQ(sp->position, 50);
  // The travel of 200 pixels spans the whole range of 100, so 100 pixels up adds 50. The WORD cast
  // keeps the negative y, -88, intact in the packed coordinates.
  Msg(sp, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(6, static_cast<WORD>(12 - 100)));
  EXPECT_EQ(sp->position, 100);
  Msg(sp, WM_LBUTTONUP, 0, MAKELPARAM(6, static_cast<WORD>(-88)));
  // There are two track calls for a single move because the press already reports the starting
  // value.
  EXPECT_EQ(g_spCalls, (std::vector<SpinCall>{{KVSB_BEGIN, 0}, {SB_THUMBTRACK, 50}, {SB_THUMBTRACK, 100},
                                              {SB_THUMBPOSITION, 100}, {SB_ENDSCROLL, 0}}));
  // The value at press sits on the centre line whatever the press point:
  // 4 pixels above it read two more as soon as the pointer moves.
  Msg(sp, KVVM_SETPOS, 0, 50);
  g_spCalls.clear();
  Msg(sp, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(6, 9));
  EXPECT_EQ(sp->position, 50);
  // The centre line is y 12, so y 8 is 4 pixels above it: 4 x 100 / 200 = 2, giving 52.
  Msg(sp, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(6, 8));
  EXPECT_EQ(sp->position, 52);
  // Esc restores the value at press.
  Msg(sp, WM_KEYDOWN, VK_ESCAPE, 1);
  EXPECT_EQ(sp->position, 50);
  EXPECT_EQ(std::vector<SpinCall>(g_spCalls.end() - 3, g_spCalls.end()),
            (std::vector<SpinCall>{{SB_THUMBTRACK, 50}, {SB_THUMBPOSITION, 50}, {SB_ENDSCROLL, 0}}));
  // Escape ends the drag by itself, without waiting for the button to be released.
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(Spinner, KeysDigitsAndWheel) {
  tKVSPINNER* sp = Inst(KVSPS_VERT | 0x10, RECT{0, 0, 13, 24});
  // Page Up held: one begin, a code per key-down, the end on release.
  Msg(sp, WM_KEYDOWN, VK_PRIOR, 1);
  // 0x4000 in the high word is the previous-state bit that marks an auto-repeat, so no second
  // begin is sent. In 0xC000 the release bit is added.
  Msg(sp, WM_KEYDOWN, VK_PRIOR, MAKELPARAM(1, 0x4000));
  Msg(sp, WM_KEYDOWN, VK_PRIOR, MAKELPARAM(1, 0x4000));
  Msg(sp, WM_KEYUP, VK_PRIOR, MAKELPARAM(1, 0xC000));
  EXPECT_EQ(g_spCalls, (std::vector<SpinCall>{{9, 0}, {2, 0}, {2, 0}, {2, 0}, {8, 0}}));
  struct Key {
    UINT vk;
    int code;
  } keys[] = {{VK_NEXT, 3}, {VK_END, 7}, {VK_HOME, 6}, {VK_LEFT, 0}, {VK_UP, 0}, {VK_RIGHT, 1}, {VK_DOWN, 1}};
  for (const Key& k : keys) {
    g_spCalls.clear();
    Msg(sp, WM_KEYDOWN, k.vk, 1);
    EXPECT_EQ(g_spCalls, (std::vector<SpinCall>{{9, 0}, {k.code, 0}})) << k.vk;
  }
  g_spCalls.clear();
  Msg(sp, WM_KEYDOWN, 'Z', 1);
  EXPECT_TRUE(g_spCalls.empty());
  // A digit jumps straight to a value, 3 to 30 here, with one position call and no begin or end
  // around it.
  Msg(sp, WM_KEYDOWN, '3', 1);
  EXPECT_EQ(sp->position, 30);
  EXPECT_EQ(g_spCalls, (std::vector<SpinCall>{{SB_THUMBPOSITION, 30}}));
  struct Wheel {
    int delta;
    WPARAM keys;
    // One notch of 120 is a page, or a line with Ctrl. Two notches in one message give two page
    // codes inside a single begin and end.
    std::vector<SpinCall> want;
  } wheels[] = {{120, 0, {{9, 0}, {2, 0}, {8, 0}}},
                {120, MK_CONTROL, {{9, 0}, {0, 0}, {8, 0}}},
                {-240, 0, {{9, 0}, {3, 0}, {3, 0}, {8, 0}}}};
  for (const Wheel& w : wheels) {
    g_spCalls.clear();
    EXPECT_EQ(Msg(sp, WM_MOUSEWHEEL, MAKEWPARAM(w.keys, static_cast<WORD>(w.delta)), 0), KVVM_WHEELHANDLED);
    EXPECT_EQ(g_spCalls, w.want) << w.delta;
  }
}

TEST_F(Spinner, AHeldButtonRepeatsEveryQuarterSecond) {
  PlatManualClock clock(0);
  // The manual clock makes the repeat independent of real time. It lives on this stack, so the
  // earlier clock must be back in place before the test returns.
  PlatClock* before = Plat_SetClock(&clock);
  HWND w = Child(KVSPINNER_CLASS, u"", KVSPS_VERT | 0x10, 30, 30, 13, 24);
  ASSERT_TRUE(w);
  const POINT p = Screen(w, 6, 3);
  Plat_InjectMouseMove(p.x, p.y);
  Plat_InjectMouseButton(0, true);
  Pump();
  auto codes = [&] {
    std::vector<int> out;
    for (const Heard& h : Of(WM_VSCROLL)) out.push_back(h.code);
    return out;
  };
  EXPECT_EQ(codes(), (std::vector<int>{9, 0}));
  for (int i = 0; i < 2; ++i) {
    clock.AdvanceMs(250);
    // Pumping after each 250 ms step lets every due repeat be delivered before the next one; a
    // single step of 500 might yield only one.
    Pump();
  }
  Plat_InjectMouseButton(0, false);
  Pump();
  EXPECT_EQ(codes(), (std::vector<int>{9, 0, 0, 0, 8}));
  Plat_SetClock(before);
}

// The owner of a spinner with a buddy: scroll messages go through the
// default procedure with the number typed into the buddy.
HWND g_spinBuddy = nullptr;
// Runs while the spinner's message is being sent. Reading stops at the first character that is not
// a digit, so an empty buddy counts as 0.
void SpinOwner(const Heard& h) {
  if (h.msg != WM_VSCROLL) return;
  WCHAR text[16] = {};
  GetWindowTextW(g_spinBuddy, text, 16);
  int typed = 0;
  for (const WCHAR* c = text; *c >= u'0' && *c <= u'9'; ++c) typed = typed * 10 + (*c - u'0');
  Spinner_DefScrollProc(h.msg, h.wParam, reinterpret_cast<HWND>(h.lParam), 1, 0, typed);
}

TEST_F(Spinner, ABuddyIsSubclassedAndItsNumberTakenAtTheEnd) {
  HWND edit = Child(u"EDIT", u"12", 0, 10, 10, 60, 20);
  HWND spin = Child(KVSPINNER_CLASS, u"", KVSPS_VERT, 0, 0, 13, 20);
  ASSERT_TRUE(edit && spin);
  // The edit's own procedure is kept to prove both the subclassing and its exact undoing at the
  // end.
  const LONG_PTR own = GetWindowLongPtrW(edit, GWLP_WNDPROC);
  EXPECT_EQ(SendMessageW(spin, KVSPM_SETBUDDY, reinterpret_cast<WPARAM>(edit), 8), reinterpret_cast<LRESULT>(edit));
  EXPECT_NE(GetWindowLongPtrW(edit, GWLP_WNDPROC), own);
  EXPECT_NE(GetPropW(edit, KVSP_PROP_RECORD), nullptr);
  EXPECT_TRUE(GetWindowLongW(spin, GWL_STYLE) & KVSPS_BUDDYMODE);
  RECT er, sr;
  GetWindowRect(edit, &er);
  GetWindowRect(spin, &sr);
  EXPECT_EQ(sr.left, er.right);
  EXPECT_EQ(sr.right - sr.left, 13);
  g_spinBuddy = edit;
  onHeard = SpinOwner;
  SetFocus(edit);
  SetWindowTextW(edit, u"42");
  // Taking the focus off the edit is what gets the typed 42 to the spinner, by way of SpinOwner.
  SetFocus(parent);
  EXPECT_EQ(SendMessageW(spin, KVVM_GETPOS, 0, 0), 42);
  // Arrow keys on the buddy go to the spinner.
  Clear();
  SendMessageW(edit, WM_KEYDOWN, VK_UP, 1);
  // The two messages are the begin, which takes the buddy's 42, and the line up, which makes it
  // 43. No key release is sent, so no end follows.
  ASSERT_EQ(Of(WM_VSCROLL).size(), 2u);
  EXPECT_EQ(Of(WM_VSCROLL)[1].code, SB_LINEUP);
  EXPECT_EQ(SendMessageW(spin, KVVM_GETPOS, 0, 0), 43);
  // Detaching gives the buddy its own procedure back.
  EXPECT_EQ(SendMessageW(spin, KVSPM_SETBUDDY, 0, 0), 0);
  EXPECT_EQ(GetWindowLongPtrW(edit, GWLP_WNDPROC), own);
  EXPECT_EQ(GetPropW(edit, KVSP_PROP_RECORD), nullptr);
  EXPECT_EQ(GetPropW(edit, KVSP_PROP_PROC), nullptr);
}

TEST_F(Spinner, ABuddyDestroyedFirstLeavesNothingBehind) {
  HWND edit = Child(u"EDIT", u"1", 0, 10, 10, 60, 20);
  HWND spin = Child(KVSPINNER_CLASS, u"", KVSPS_VERT, 0, 0, 13, 20);
  SendMessageW(spin, KVSPM_SETBUDDY, reinterpret_cast<WPARAM>(edit), 8);
  DestroyWindow(edit);
  EXPECT_EQ(SendMessageW(spin, KVSPM_GETBUDDY, 0, 0), 0);
  // A new window may take the old handle's memory; the spinner must not
  // touch it.
  HWND other = Child(u"EDIT", u"2", 0, 10, 40, 60, 20);
  const LONG_PTR proc = GetWindowLongPtrW(other, GWLP_WNDPROC);
  DestroyWindow(spin);
  // A spinner still holding the dead handle could write the old procedure into this window when it
  // goes away.
  EXPECT_EQ(GetWindowLongPtrW(other, GWLP_WNDPROC), proc);
}

TEST_F(Spinner, ClassicAndMagnifierLooks) {
  struct Look {
    DWORD style;
    bool enabled;
  } looks[] = {{KVSPS_VERT | 0x10, true},
               {KVSPS_VERT | 0x10, false},
               {KVSPS_VERT | 0x10 | KVSPS_MAGNIFIER, true},
               {KVSPS_VERT | 0x10 | KVSPS_MAGNIFIER, false},
               {0x10, true}};
  // Each look gets a slot 28 pixels wide. The last one is horizontal and 40 wide, from 112 to 152,
  // hence the extra 16.
  gdi_test::MemCanvas c(5 * 28 + 16, 28);
  int x = 0;
  for (const Look& l : looks) {
    const bool wide = !(l.style & KVSPS_VERT);
    HWND w = Child(KVSPINNER_CLASS, u"", l.style, x, 0, wide ? 40 : 15, wide ? 16 : 28);
    ASSERT_TRUE(w);
    Pump();  // the layout the style decoding asked for
    EnableWindow(w, l.enabled);
    Snap(w, c, x, 0);
    x += 28;
  }
  gdi_test::ExpectGoldenFuzzy("spinner_looks", c, 3, 0);
}

TEST_F(Spinner, TheGlyphPictureFollowsTheSystemColours) {
  HBITMAP before = Sp_Glyphs();
  ASSERT_TRUE(before);
  KvControls_UserPrefChanges(nullptr, WM_SYSCOLORCHANGE);
  EXPECT_EQ(Sp_Glyphs(), before);  // nothing changed
  const INT index = COLOR_3DFACE;
  const COLORREF old = GetSysColor(COLOR_3DFACE);
  const COLORREF mint = RGB(150, 220, 180);
  SetSysColors(1, &index, &mint);
  // The glyph bitmap is kept between calls and redrawn only when a colour it uses has changed, so
  // the notice must follow SetSysColors.
  KvControls_UserPrefChanges(nullptr, WM_SYSCOLORCHANGE);
  gdi_test::MemCanvas c(22, 20);
  HDC mem = CreateCompatibleDC(c.dc);
  HGDIOBJ prev = SelectObject(mem, Sp_Glyphs());
  BitBlt(c.dc, 0, 0, 22, 20, mem, 0, 0, SRCCOPY);
  // The bitmap has to leave the DC before the next colour change, since GDI will not delete a
  // bitmap that is still selected.
  SelectObject(mem, prev);
  DeleteDC(mem);
  // System colours are shared by the whole desktop, so they are put back before the checks, which
  // read only the copied pixels.
  SetSysColors(1, &index, &old);
  KvControls_UserPrefChanges(nullptr, WM_SYSCOLORCHANGE);
  EXPECT_EQ(c.at(0, 0), mint);
  EXPECT_EQ(c.at(3, 1), GetSysColor(COLOR_BTNTEXT));
  EXPECT_EQ(c.at(14, 1), GetSysColor(COLOR_3DSHADOW));
}

// Theme entry points that log what they draw.
struct SpinFakeTheme {
  static std::vector<std::pair<int, int>> drawn;
  static HRESULT WINAPI Draw(HTHEME, HDC, int part, int state, const RECT*, const RECT*) {
    drawn.emplace_back(part, state);
    return S_OK;
  }
  static HRESULT WINAPI Content(HTHEME, HDC, int, int, const RECT* r, RECT* out) {
    *out = *r;
    return S_OK;
  }
  static BOOL WINAPI Opaque(HTHEME, int, int) { return FALSE; }
  SpinFakeTheme() {
    std::memset(&record, 0, sizeof record);
    record.active = 1;
    record.enabled = 1;
    // The handles only have to be non-null; the fake functions never look at them.
    record.themes[KVTHEME_SCROLLBAR] = reinterpret_cast<HTHEME>(2);
    record.themes[KVTHEME_EDIT] = reinterpret_cast<HTHEME>(3);
    record.DrawThemeBackground = Draw;
    record.GetThemeBackgroundContentRect = Content;
    record.IsThemeBackgroundPartiallyTransparent = Opaque;
    drawn.clear();
    XPTheme_SetInForce(&record);
  }
  ~SpinFakeTheme() { XPTheme_SetInForce(nullptr); }
  tKVXPTHEME record;
};
std::vector<std::pair<int, int>> SpinFakeTheme::drawn;

TEST_F(Spinner, ThemedSpinnersDrawThroughTheScrollBarTheme) {
  SpinFakeTheme theme;
  HWND w = Child(KVSPINNER_CLASS, u"", KVSPS_VERT | 0x10, 0, 0, 15, 28);
  HWND m = Child(KVSPINNER_CLASS, u"", 0x10 | KVSPS_MAGNIFIER, 20, 0, 40, 16);
  ASSERT_TRUE(w && m);
  Pump();
  gdi_test::MemCanvas c(60, 28);
  // Painting during the pump is logged too, so the log is emptied to leave only what Snap draws.
  SpinFakeTheme::drawn.clear();
  Snap(w, c);
  // No sunken edge while themed: the up and down arrows, the vertical thumb.
  EXPECT_EQ(SpinFakeTheme::drawn,
            (std::vector<std::pair<int, int>>{{1, 1}, {1, 5}, {3, 1}}));
  // Disabling comes before the log is cleared, so any repaint it causes at once is not counted.
  EnableWindow(m, FALSE);
  SpinFakeTheme::drawn.clear();
  Snap(m, c, 20, 0);
  // Magnifier buttons are horizontal thumbs, disabled.
  EXPECT_EQ(SpinFakeTheme::drawn, (std::vector<std::pair<int, int>>{{2, 4}, {2, 4}, {2, 4}}));
}

}  // namespace
}  // namespace ctl_test
