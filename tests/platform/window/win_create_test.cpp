/*
 * Tests the life of windows: creation and destruction, classes and replaced procedures,
 * properties, parents, z-order, activation and the system edit control. Most tests create windows
 * of a logging class, clear the log, do one thing and compare the messages that LoggedOf filters
 * out or Log returns. Handlers and replacement procedures are plain functions, so they keep the
 * procedure they forward to in a global or static variable, which must be set before messages
 * reach them. The fixture resets the shared window state after each test.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/lasterror.h"
#include "platform/window.h"
#include "platform/window/remote.h"
#include "win_support.h"

using namespace win_test;

namespace {

class WinCreate : public ::testing::Test {
 protected:
  void TearDown() override { Reset(); }
};

// This is a filter, not an expected order. It also names messages that must not turn up, such as
// WM_PARENTNOTIFY and WM_DESTROY while a top-level window is created.
const std::vector<UINT> kLife = {WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE,      WM_SIZE,
                                 WM_MOVE,          WM_SHOWWINDOW, WM_PARENTNOTIFY, WM_DESTROY, WM_NCDESTROY,
                                 WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_ACTIVATE, WM_SETFOCUS};

TEST_F(WinCreate, TopLevelCreateAndDestroySendTheUsualSequence) {
  HWND h = MakeTop(10, 20, 300, 200);
  ASSERT_TRUE(h);
  EXPECT_EQ(LoggedOf(kLife, h),
            (std::vector<UINT>{WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE,
                               WM_SHOWWINDOW, WM_WINDOWPOSCHANGING, WM_ACTIVATE, WM_SETFOCUS, WM_WINDOWPOSCHANGED}));
  EXPECT_EQ(GetActiveWindow(), h);
  EXPECT_EQ(GetFocus(), h);
  RECT r, c;
  ASSERT_TRUE(GetWindowRect(h, &r));
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.right, 310);
  ASSERT_TRUE(GetClientRect(h, &c));
  // Sizing frame 4 on each side, caption 19.
  EXPECT_EQ(c.right, 300 - 8);
  // The client area comes out at 292 by 173: 300 less 8 for the frame, and 200 less 8 and the 19
  // of the caption.
  EXPECT_EQ(c.bottom, 200 - 8 - 19);
  ClearLog();
  ASSERT_TRUE(DestroyWindow(h));
  EXPECT_FALSE(IsWindow(h));
  // WM_SHOWWINDOW is in the filter to show that destroying a visible window sends none.
  std::vector<UINT> d = LoggedOf({WM_DESTROY, WM_NCDESTROY, WM_SHOWWINDOW}, h);
  EXPECT_EQ(d, (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
  EXPECT_EQ(GetActiveWindow(), nullptr);
  EXPECT_EQ(GetFocus(), nullptr);
}

TEST_F(WinCreate, ChildrenNotifyTheirParentAndDieBetweenItsDestroyAndNcDestroy) {
  HWND top = MakeTop(0, 0, 200, 200);
  ClearLog();
  HWND child = MakeChild(top, 5, 5, 50, 50, 7);
  ASSERT_TRUE(child);
  // A copy, so the reference taken from it below stays valid whatever is logged later.
  auto log = Log();
  ASSERT_FALSE(log.empty());
  const Logged& last = log.back();
  EXPECT_EQ(last.hwnd, top);
  EXPECT_EQ(last.msg, static_cast<UINT>(WM_PARENTNOTIFY));
  // WM_PARENTNOTIFY packs the event into the low word of wParam and the child's id into the high
  // word. The child's handle is in lParam.
  EXPECT_EQ(LOWORD(last.wParam), WM_CREATE);
  EXPECT_EQ(HIWORD(last.wParam), 7);
  EXPECT_EQ(reinterpret_cast<HWND>(last.lParam), child);
  EXPECT_EQ(GetParent(child), top);
  EXPECT_EQ(GetDlgItem(top, 7), child);
  EXPECT_EQ(GetDlgCtrlID(child), 7);
  EXPECT_TRUE(IsChild(top, child));

  ClearLog();
  DestroyWindow(top);
  // Window and message are kept together because the order across the two windows is what counts:
  // the child's whole end falls between the parent's two messages.
  std::vector<std::pair<HWND, UINT>> seen;
  for (const Logged& l : Log())
    if (l.msg == WM_DESTROY || l.msg == WM_NCDESTROY) seen.emplace_back(l.hwnd, l.msg);
  EXPECT_EQ(seen, (std::vector<std::pair<HWND, UINT>>{
                      {top, WM_DESTROY}, {child, WM_DESTROY}, {child, WM_NCDESTROY}, {top, WM_NCDESTROY}}));
  EXPECT_FALSE(IsWindow(child));
}

// Answering WM_CREATE with -1 refuses the window. All other messages go on to the usual handling.
bool FailCreate(HWND, UINT m, WPARAM, LPARAM, LRESULT* r) {
  if (m != WM_CREATE) return false;
  *r = -1;
  return true;
}

TEST_F(WinCreate, RefusedCreateGivesNoWindowAfterDestroyMessages) {
  SetHandler(FailCreate);
  HWND h = MakeTop(0, 0, 100, 100);
  EXPECT_EQ(h, nullptr);
  // The log is read without a window filter, since the refused creation returned no handle to
  // filter by.
  EXPECT_EQ(LoggedOf({WM_CREATE, WM_DESTROY, WM_NCDESTROY}),
            (std::vector<UINT>{WM_CREATE, WM_DESTROY, WM_NCDESTROY}));
  EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
  // A child window cannot be made without a parent.
  EXPECT_EQ(MakeChild(nullptr, 0, 0, 1, 1), nullptr);
}

WNDPROC g_base = nullptr;
int g_superCalls = 0;
// Answers WM_USER itself and counts text length requests, then passes the rest to the base class.
// g_base must be set before a window of the new class is created, because creation already sends
// messages here.
LRESULT CALLBACK SuperProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_USER) return 1234;
  if (m == WM_GETTEXTLENGTH) ++g_superCalls;
  return CallWindowProcW(g_base, h, m, w, l);
}

TEST_F(WinCreate, ClassesCarryExtraBytesAndCanBeSuperclassedAndSubclassed) {
  // Run first so that the logging class is registered when it is looked up by name.
  LogClass();
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  ASSERT_TRUE(GetClassInfoExW(nullptr, u"wintestlog", &wc));  // names ignore case
  EXPECT_EQ(wc.cbWndExtra, 16);
  g_base = wc.lpfnWndProc;
  wc.lpfnWndProc = SuperProc;
  wc.lpszClassName = u"WinTestSuper";
  // The new class adds its 8 bytes after the 16 the base procedure may use, 24 in all, so its own
  // slot starts at offset 16.
  wc.cbWndExtra += 8;
  ASSERT_TRUE(RegisterClassExW(&wc));
  EXPECT_FALSE(RegisterClassExW(&wc));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));

  HWND h = CreateWindowExW(0, u"WinTestSuper", u"Title", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(h);
  EXPECT_EQ(SendMessageW(h, WM_USER, 0, 0), 1234);
  EXPECT_EQ(GetWindowTextLengthW(h), 5);
  // The length is asked of the window by message, so it passed through SuperProc exactly once on
  // its way to the base procedure.
  EXPECT_EQ(g_superCalls, 1);
  SetWindowLongPtrW(h, 16, 0x1122334455667788LL);
  EXPECT_EQ(GetWindowLongPtrW(h, 16), 0x1122334455667788LL);
  // A 32-bit read at the same offset gives the low half of the value stored above.
  EXPECT_EQ(GetWindowLongW(h, 16), 0x55667788);
  // Eight bytes from offset 20 would end at 28, but the window has 24.
  EXPECT_EQ(GetWindowLongPtrW(h, 20), 0);  // past the end
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
  SetWindowLongPtrW(h, GWLP_USERDATA, 99);
  EXPECT_EQ(GetWindowLongPtrW(h, GWLP_USERDATA), 99);
  // A class cannot be unregistered while a window of it lives. The same call succeeds at the end,
  // after DestroyWindow.
  EXPECT_FALSE(UnregisterClassW(u"WinTestSuper", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));

  // Subclassing: the new procedure sees the message first.
  static WNDPROC old;
  // The lambda must have no captures to become a plain window procedure, so the previous procedure
  // is kept in a static variable.
  old = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
      h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_USER) return 1;
        return CallWindowProcW(old, w, m, wp, lp);
      })));
  EXPECT_EQ(old, SuperProc);
  EXPECT_EQ(SendMessageW(h, WM_USER, 0, 0), 1);
  DestroyWindow(h);
  EXPECT_TRUE(UnregisterClassW(u"WinTestSuper", nullptr));
}

TEST_F(WinCreate, PropertiesTextFindingAndReparenting) {
  HWND a = MakeTop(0, 0, 100, 100, WS_POPUP | WS_VISIBLE);
  HWND b = CreateWindowExW(0, LogClass(), u"Frame Two", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  SetPropW(a, u"Dock", reinterpret_cast<HANDLE>(5));
  // Property names ignore case, when looked up and when removed. Removing hands back the stored
  // value.
  EXPECT_EQ(GetPropW(a, u"DOCK"), reinterpret_cast<HANDLE>(5));
  EXPECT_EQ(RemovePropW(a, u"dock"), reinterpret_cast<HANDLE>(5));
  EXPECT_EQ(GetPropW(a, u"Dock"), nullptr);

  EXPECT_EQ(FindWindowW(u"WinTestLog", u"Frame Two"), b);
  // A null class name matches by title alone.
  EXPECT_EQ(FindWindowW(nullptr, u"Test"), a);
  HWND first = FindWindowExW(nullptr, nullptr, u"WinTestLog", nullptr);
  HWND second = FindWindowExW(nullptr, first, u"WinTestLog", nullptr);
  EXPECT_NE(first, second);
  // Test programs running beside this one may show windows of the same
  // class; theirs come after ours, and none of ours is left.
  HWND third = FindWindowExW(nullptr, second, u"WinTestLog", nullptr);
  EXPECT_TRUE(third == nullptr || Plat_IsRemoteWindow(third));
  SetWindowTextW(b, u"Renamed");
  WCHAR text[4];
  // The size of 4 counts the terminator, so three characters of the longer title fit and 3 is
  // returned.
  EXPECT_EQ(GetWindowTextW(b, text, 4), 3);
  EXPECT_EQ(std::u16string(text), u"Ren");

  // A docked window moves from one frame to another.
  HWND dock = MakeChild(a, 1, 2, 30, 30);
  // SetParent returns the previous parent, and null when it refuses.
  EXPECT_EQ(SetParent(dock, b), a);
  EXPECT_EQ(GetParent(dock), b);
  EXPECT_TRUE(IsChild(b, dock));
  EXPECT_FALSE(IsChild(a, dock));
  EXPECT_EQ(GetWindow(b, GW_CHILD), dock);
  // Nothing becomes its own ancestor.
  EXPECT_EQ(SetParent(b, dock), nullptr);
}

TEST_F(WinCreate, ZOrderFollowsSetWindowPos) {
  HWND a = MakeTop(0, 0, 50, 50, WS_POPUP | WS_VISIBLE);
  HWND b = MakeTop(0, 0, 50, 50, WS_POPUP | WS_VISIBLE);
  // The window created last starts on top.
  EXPECT_EQ(GetTopWindow(nullptr), b);
  SetWindowPos(a, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_EQ(GetTopWindow(nullptr), a);
  EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
  SetWindowPos(b, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // HWND_TOP lifts a window only within its own band, so this cannot put a above the topmost b.
  SetWindowPos(a, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_EQ(GetTopWindow(nullptr), b);  // topmost stays above
  EXPECT_EQ(WindowFromPoint(POINT{10, 10}), b);
  ShowWindow(b, SW_HIDE);
  EXPECT_FALSE(IsWindowVisible(b));
  EXPECT_EQ(WindowFromPoint(POINT{10, 10}), a);
  MoveWindow(a, 100, 100, 20, 20, TRUE);
  // With b hidden and a now covering 100 to 119 in both directions, nothing of this test is left
  // at (10, 10).
  EXPECT_EQ(WindowFromPoint(POINT{10, 10}), nullptr);
  EXPECT_EQ(WindowFromPoint(POINT{110, 110}), a);
}

// An owner brought to the top takes the windows it owns (and theirs) along,
// above itself: a floating tool window stays over the frame it belongs to
// when the frame is clicked.
TEST_F(WinCreate, AnOwnerRaisedKeepsItsOwnedWindowsAboveIt) {
  HWND frame = MakeTop(0, 0, 200, 200, WS_POPUP | WS_VISIBLE);
  HWND tool = CreateWindowExW(0, LogClass(), u"Tool", WS_POPUP | WS_VISIBLE, 10, 10, 50, 50, frame, nullptr, nullptr,
                              nullptr);
  HWND toolBox = CreateWindowExW(0, LogClass(), u"Box", WS_POPUP | WS_VISIBLE, 20, 20, 20, 20, tool, nullptr, nullptr,
                                 nullptr);
  // Created last, so it covers the frame and its owned windows until the frame is raised.
  HWND other = MakeTop(0, 0, 200, 200, WS_POPUP | WS_VISIBLE);
  ASSERT_TRUE(tool && toolBox && other);
  EXPECT_EQ(GetTopWindow(nullptr), other);
  SetWindowPos(frame, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // The whole chain moves in one call, and from the top it reads toolBox, tool, frame, other. The
  // box belongs to the tool and not directly to the frame, so ownership is followed through more
  // than one level.
  EXPECT_EQ(GetTopWindow(nullptr), toolBox);
  EXPECT_EQ(GetWindow(toolBox, GW_HWNDNEXT), tool);
  EXPECT_EQ(GetWindow(tool, GW_HWNDNEXT), frame);
  EXPECT_EQ(GetWindow(frame, GW_HWNDNEXT), other);
  // The tool covers 10 to 59 and the box 20 to 39, so 15 hits the tool but misses the box above
  // it.
  EXPECT_EQ(WindowFromPoint(POINT{15, 15}), tool);
  EXPECT_EQ(WindowFromPoint(POINT{100, 100}), frame);
  // A topmost window stays above them all.
  SetWindowPos(other, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  SetWindowPos(frame, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_EQ(GetTopWindow(nullptr), other);
  EXPECT_EQ(GetWindow(other, GW_HWNDNEXT), toolBox);
  DestroyWindow(other);
  DestroyWindow(frame);
  // Destroying an owner destroys the windows it owns.
  EXPECT_FALSE(IsWindow(tool));
}

// The active window handing on its activation as it goes, hidden or
// destroyed: to its owner, else to another visible window, else to none. A
// key typed after a modeless progress window is hidden goes to the frame.
TEST_F(WinCreate, AHiddenOrDestroyedActiveWindowHandsTheActivationOn) {
  enum class Leave { Hide, Destroy };
  struct Case {
    Leave leave;
    bool owned;
  };
  for (const Case c : {Case{Leave::Hide, true}, Case{Leave::Destroy, true}, Case{Leave::Hide, false},
                       Case{Leave::Destroy, false}}) {
    SCOPED_TRACE(testing::Message() << (c.leave == Leave::Hide ? "hide" : "destroy") << (c.owned ? " owned" : ""));
    // A visible window beside the frame, so that an unowned window has somewhere to hand its
    // activation.
    HWND other = MakeTop(300, 0, 50, 50, WS_POPUP | WS_VISIBLE);
    HWND frame = MakeTop(0, 0, 200, 200);
    HWND progress = CreateWindowExW(0, LogClass(), u"Progress", WS_POPUP | WS_CAPTION, 20, 20, 100, 60,
                                    c.owned ? frame : nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(progress);
    ShowWindow(progress, SW_SHOW);
    ASSERT_EQ(GetActiveWindow(), progress);
    // The frame was already activated when it was created. Clearing here makes sure that the
    // WM_ACTIVATE found below comes from the hide or destroy.
    ClearLog();
    if (c.leave == Leave::Hide)
      ShowWindow(progress, SW_HIDE);
    else
      DestroyWindow(progress);
    if (c.owned) {
      EXPECT_EQ(GetActiveWindow(), frame);
      const std::vector<Logged> log = Log();
      EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const Logged& l) {
        // The low word of wParam holds the activation state. WA_ACTIVE means activated other than
        // by a mouse click.
        return l.hwnd == frame && l.msg == WM_ACTIVATE && LOWORD(l.wParam) == WA_ACTIVE;
      })) << "the frame was not told";
    } else {
      // Not the hidden or destroyed window itself, and someone: keys land.
      EXPECT_NE(GetActiveWindow(), progress);
      EXPECT_NE(GetActiveWindow(), nullptr);
    }
    // The one visible window left hidden too: nothing is active.
    for (HWND h : {progress, frame, other})
      if (IsWindow(h)) ShowWindow(h, SW_HIDE);
    EXPECT_EQ(GetActiveWindow(), nullptr);
    // Ends each case with a clean slate, as windows left from one case could take the activation
    // in the next. TearDown runs once, after the whole test.
    Reset();
  }
  // An owner a modal loop still keeps disabled is passed over; once enabled
  // and activated it takes the focus (as after a modal dialog).
  HWND frame = MakeTop(0, 0, 200, 200);
  HWND dialog = CreateWindowExW(0, LogClass(), u"Dialog", WS_POPUP | WS_CAPTION, 20, 20, 100, 60, frame, nullptr,
                                nullptr, nullptr);
  ShowWindow(dialog, SW_SHOW);
  // Disabled while its dialog is still up, as a modal loop does, so that the hide below finds an
  // owner that can't take the activation.
  EnableWindow(frame, FALSE);
  ShowWindow(dialog, SW_HIDE);
  EXPECT_NE(GetActiveWindow(), frame);
  EnableWindow(frame, TRUE);
  DestroyWindow(dialog);
  // The frame must be enabled again before this call, which gives it both the activation and the
  // focus.
  SetActiveWindow(frame);
  EXPECT_EQ(GetActiveWindow(), frame);
  EXPECT_EQ(GetFocus(), frame);
}

}  // namespace

namespace {

WNDPROC g_editBase = nullptr;
// Lowers the code of a to z by 32, so b (98) becomes B (66). Backspace is 8, outside the range,
// and reaches the base procedure unchanged.
LRESULT CALLBACK UpperEdit(HWND h, UINT m, WPARAM w, LPARAM l) {
  // The superclass types capitals only.
  if (m == WM_CHAR && w >= u'a' && w <= u'z') w -= 32;
  return CallWindowProcW(g_editBase, h, m, w, l);
}

TEST_F(WinCreate, TheSystemEditClassCanBeSuperclassed) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  ASSERT_TRUE(GetClassInfoExW(nullptr, u"EDIT", &wc));
  // Set before the first window of the new class exists, because UpperEdit forwards even the
  // creation messages through it.
  g_editBase = wc.lpfnWndProc;
  wc.lpfnWndProc = UpperEdit;
  wc.lpszClassName = u"WinTestUpperEdit";
  ASSERT_TRUE(RegisterClassExW(&wc));
  HWND top = MakeTop(0, 0, 200, 100);
  HWND edit = CreateWindowExW(0, u"WinTestUpperEdit", u"x", WS_CHILD | WS_VISIBLE, 5, 5, 100, 20, top,
                              reinterpret_cast<HMENU>(9), nullptr, nullptr);
  ASSERT_TRUE(edit);
  SetFocus(edit);
  // Selects the whole text, so that the first typed character replaces the x.
  SendMessageW(edit, EM_SETSEL, 0, -1);
  ClearLog();
  for (char16_t c : std::u16string(u"ab\bc")) Plat_InjectChar(c);
  Pump();
  WCHAR text[16];
  GetWindowTextW(edit, text, 16);
  // The text runs through A, AB, A after the backspace, and AC.
  EXPECT_EQ(std::u16string(text), u"AC");
  int changes = 0;
  for (const Logged& l : Log())
    if (l.hwnd == top && l.msg == WM_COMMAND && HIWORD(l.wParam) == EN_CHANGE && LOWORD(l.wParam) == 9) ++changes;
  // One EN_CHANGE reaches the parent for each of the four characters, the backspace included.
  // Replacing the selected x with A counts as one change, not two. The 9 is the control id given
  // at creation.
  EXPECT_EQ(changes, 4);
  SendMessageW(edit, EM_LIMITTEXT, 3, 0);
  // A start of -1 drops the selection, so the text below is inserted at the caret after the C and
  // replaces nothing.
  SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(-1), 0);
  SendMessageW(edit, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(u"xyz"));
  GetWindowTextW(edit, text, 16);
  // The limit of 3 leaves room for one more character, so xyz is cut to x. It stays lower case
  // because EM_REPLACESEL doesn't come as WM_CHAR, which is all that UpperEdit changes.
  EXPECT_EQ(std::u16string(text), u"ACx");
  DestroyWindow(top);
  // The edit had to go first, together with its parent, since a class with living windows can't be
  // unregistered.
  EXPECT_TRUE(UnregisterClassW(u"WinTestUpperEdit", nullptr));
}

TEST_F(WinCreate, EditUndoesItsLastChangeAndUndoingTwiceRedoes) {
  HWND top = MakeTop(0, 0, 200, 100);
  HWND edit = CreateWindowExW(0, u"EDIT", u"start", WS_CHILD | WS_VISIBLE, 5, 5, 100, 20, top, nullptr, nullptr,
                              nullptr);
  ASSERT_TRUE(edit);
  auto text = [&] {
    WCHAR t[32];
    GetWindowTextW(edit, t, 32);
    return std::u16string(t);
  };
  // Set text leaves nothing to undo.
  EXPECT_FALSE(SendMessageW(edit, EM_CANUNDO, 0, 0));
  EXPECT_FALSE(SendMessageW(edit, EM_UNDO, 0, 0));
  // Characters typed in one run undo together.
  SendMessageW(edit, EM_SETSEL, 0, -1);
  // The first character replaces the selected text and the others extend the same run, so a single
  // undo brings back the whole of the old text.
  for (char16_t c : std::u16string(u"new")) SendMessageW(edit, WM_CHAR, c, 0);
  EXPECT_TRUE(SendMessageW(edit, EM_CANUNDO, 0, 0));
  EXPECT_TRUE(SendMessageW(edit, EM_UNDO, 0, 0));
  EXPECT_EQ(text(), u"start");
  DWORD a = 0, b = 0;
  SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
  // The selection spans the five characters of the restored word.
  EXPECT_EQ(b - a, 5u);  // the replaced text is selected again
  // The undo above is itself the last change, so undoing again brings the typed text back. WM_UNDO
  // acts like EM_UNDO.
  EXPECT_TRUE(SendMessageW(edit, WM_UNDO, 0, 0));
  EXPECT_EQ(text(), u"new");
  SetWindowTextW(edit, u"fresh");
  // Setting the text from the program drops the undo state that typing had left.
  EXPECT_FALSE(SendMessageW(edit, EM_CANUNDO, 0, 0));
  DestroyWindow(top);
}

}  // namespace
