/*
 * Checks a set of small window helpers: class registration, window procedure replacement, client
 * size with scroll bars, copying of global memory, OLE start and release, activation of an earlier
 * instance, and dialog fonts. The tests are independent of each other and undo what they register
 * or initialise, because window classes and COM state outlast a single test in the process.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "dlgtest_windows.h"
#include "platform/com/com.h"
#include "platform/memory.h"
#include "platform/unicode.h"
#include "tarnk/core/ui/appinstance.h"
#include "tarnk/core/ui/clientrect.h"
#include "tarnk/core/ui/copyhandle.h"
#include "tarnk/core/ui/dlgfont.h"
#include "tarnk/core/ui/wndclass.h"

namespace {

using dlgtest::E;
using dlgtest::Edges;
using WndHelpers = dlgtest::WindowTest;

// Gives a recognisable answer to WM_USER, so a reply of 7 proves that the replacement procedure
// received the message.
LRESULT CALLBACK Answer7(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_USER ? 7 : 0; }

TEST_F(WndHelpers, ClassesRegisterAndUnregisterPerInstance) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = dlgtest::PlainProc;
  wc.lpszClassName = u"KvHelperTestClass";
  // An arbitrary instance value. Classes are looked up by name and instance together, which is why
  // the unregistering with 0x6000 below must fail while the one with 0x5000 succeeds.
  wc.hInstance = reinterpret_cast<HINSTANCE>(static_cast<UINT_PTR>(0x5000));
  EXPECT_NE(KvRegisterClass(&wc), 0);
  EXPECT_EQ(KvRegisterClass(&wc), 0);  // already there
  EXPECT_EQ(KvRegisterClass(nullptr), 0);
  EXPECT_FALSE(KvUnregisterClass(nullptr, wc.hInstance));
  EXPECT_FALSE(KvUnregisterClass(u"KvHelperTestClass", reinterpret_cast<HINSTANCE>(static_cast<UINT_PTR>(0x6000))));
  EXPECT_TRUE(KvUnregisterClass(u"KvHelperTestClass", wc.hInstance));
  EXPECT_FALSE(KvUnregisterClass(u"KvHelperTestClass", wc.hInstance));
}

TEST_F(WndHelpers, WindowProcedureReplacementReturnsThePreviousOne) {
  HWND w = Top(0, 0, 50, 50);
  WNDPROC old = KvSetWindowProc(w, Answer7);
  EXPECT_EQ(old, dlgtest::PlainProc);
  EXPECT_EQ(SendMessageW(w, WM_USER, 0, 0), 7);
  // Putting the old procedure back returns the replacement, and leaves the window with its own
  // procedure before it is destroyed.
  EXPECT_EQ(KvSetWindowProc(w, old), Answer7);
}

TEST_F(WndHelpers, RealClientRectCountsScrollBars) {
  struct Case {
    DWORD style;
    int extraX, extraY;
  } cases[] = {
      {0, 0, 0},
      {WS_VSCROLL, GetSystemMetrics(SM_CXVSCROLL), 0},
      {WS_HSCROLL, 0, GetSystemMetrics(SM_CYHSCROLL)},
      {WS_VSCROLL | WS_HSCROLL, GetSystemMetrics(SM_CXVSCROLL), GetSystemMetrics(SM_CYHSCROLL)},
  };
  // Scroll bars take their space out of the client area, so the real rectangle is the reported one
  // plus the width of a vertical bar and the height of a horizontal one.
  for (const Case& c : cases) {
    HWND w = Top(0, 0, 200, 150, WS_POPUP | WS_VISIBLE | c.style);
    RECT client{}, real{};
    GetClientRect(w, &client);
    EXPECT_TRUE(KvGetRealClientRect(w, &real));
    EXPECT_EQ(E(real), (Edges{0, 0, client.right + c.extraX, client.bottom + c.extraY})) << c.style;
  }
}

TEST_F(WndHelpers, CopyHandleCopiesIntoANewMovableBlock) {
  // The text has 36 characters; the 37th byte is its terminator, so the copy is compared with it
  // included.
  HGLOBAL src = GlobalAlloc(GMEM_MOVEABLE, 37);
  std::memcpy(GlobalLock(src), "tempo map 120 bpm, four four, verse!", 37);
  GlobalUnlock(src);
  HGLOBAL copy = KvCopyHandle(src);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, src);
  EXPECT_EQ(GlobalSize(copy), 37u);
  EXPECT_TRUE(GlobalFlags(copy) == 0 || (GlobalFlags(copy) & LMEM_LOCKCOUNT) == 0);  // left unlocked
  EXPECT_EQ(std::memcmp(GlobalLock(copy), "tempo map 120 bpm, four four, verse!", 37), 0);
  GlobalUnlock(copy);
  EXPECT_NE(GlobalLock(copy), reinterpret_cast<void*>(copy));  // movable: the handle is no pointer
  GlobalUnlock(copy);
  GlobalFree(copy);
  GlobalFree(src);
  EXPECT_EQ(KvCopyHandle(nullptr), nullptr);
}

TEST_F(WndHelpers, OleStaysInitialisedOnceUntilReleased) {
  EXPECT_FALSE(KvOleInit(FALSE));  // never initialised: nothing to undo
  EXPECT_TRUE(KvOleInit(TRUE));
  // The second request succeeds without adding a second initialisation; the single release below
  // has to be enough. The release itself reports FALSE.
  EXPECT_TRUE(KvOleInit(TRUE));
  EXPECT_TRUE(Plat_ComUsable());
  EXPECT_FALSE(KvOleInit(FALSE));
  // One initialisation, one release: COM is no longer held by this thread.
  EXPECT_EQ(CoInitializeEx(nullptr, 0), S_OK);
  CoUninitialize();
}

TEST_F(WndHelpers, PreviousInstanceIsBroughtForward) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = dlgtest::PlainProc;
  wc.lpszClassName = u"KvHelperTestFrame";
  ASSERT_NE(RegisterClassW(&wc), 0);
  // The class exists but has no window yet, so there is no instance to activate.
  EXPECT_EQ(KvActivatePrevAppInstance(u"KvHelperTestFrame"), nullptr);

  HWND frame = CreateWindowExW(0, u"KvHelperTestFrame", u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200,
                               nullptr, nullptr, nullptr, nullptr);
  windows_.push_back(frame);
  HWND popup = Top(50, 50, 100, 80, WS_POPUP | WS_VISIBLE, frame);
  HWND other = Top(400, 400, 100, 80);
  // Activating the popup first makes it the frame's last active popup; activating the other window
  // then takes the foreground away. The call must return the frame yet bring the popup forward.
  SetActiveWindow(popup);
  SetActiveWindow(other);
  EXPECT_EQ(KvActivatePrevAppInstance(u"KvHelperTestFrame"), frame);
  EXPECT_EQ(GetForegroundWindow(), popup);

  ShowWindow(frame, SW_MINIMIZE);
  DestroyWindow(popup);
  ASSERT_TRUE(IsIconic(frame));
  // With the popup gone and the frame minimised, activation also has to restore the frame.
  EXPECT_EQ(KvActivatePrevAppInstance(u"KvHelperTestFrame"), frame);
  EXPECT_FALSE(IsIconic(frame));
  // The window goes first, since a class cannot be unregistered while a window of it exists.
  DestroyWindow(frame);
  UnregisterClassW(u"KvHelperTestFrame", nullptr);
}

TEST_F(WndHelpers, DialogFontIsLeftAloneUnderTheWesternCodePage) {
  // The expected result depends on this code page, so the test stops here under another one.
  ASSERT_EQ(GetACP(), static_cast<UINT>(CP_1252));
  HWND dlg = Top(0, 0, 200, 100);
  HWND a = Child(dlg, u"STATIC", 1, 0, 0, 50, 10);
  HWND b = Child(dlg, u"BUTTON", 2, 0, 20, 50, 10);
  // The button's font is recorded instead of assumed, so the check holds whichever font the
  // control starts with.
  HFONT before = reinterpret_cast<HFONT>(SendMessageW(b, WM_GETFONT, 0, 0));
  EXPECT_FALSE(KvDlgInitFont(dlg, nullptr));
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(a, WM_GETFONT, 0, 0)), nullptr);
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(b, WM_GETFONT, 0, 0)), before);
}

}  // namespace
