// The keyboard control's presses as its parent hears them: a chord cut at
// the last note, a drag that leaves the keys (one notice), a release, a
// cancelled press, and its messages.
#include <gtest/gtest.h>

#include <vector>

#include "platform/win32.h"
#include "softsynths/dlssynth/keyboard.h"

namespace {

std::vector<WPARAM> g_keyboardTestNotices;

LRESULT CALLBACK KeyboardTestParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_HSCROLL) g_keyboardTestNotices.push_back(wParam);
  return DefWindowProcW(window, message, wParam, lParam);
}

class DlsKeyboard : public ::testing::Test {
 protected:
  void SetUp() override {
    g_keyboardTestNotices.clear();
    ASSERT_NE(KeybrdInitialize(nullptr, u"KeyboardTest_Class"), 0);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = KeyboardTestParentProc;
    wc.lpszClassName = u"KeyboardTest_Parent";
    RegisterClassExW(&wc);
    parent_ = CreateWindowExW(0, u"KeyboardTest_Parent", nullptr, WS_POPUP, 0, 0, 420, 80, nullptr, nullptr, nullptr,
                              nullptr);
    ASSERT_NE(parent_, nullptr);
    // 21 white keys of 20 pixels over the default notes 48 to 83.
    keys_ = CreateWindowExW(0, u"KeyboardTest_Class", nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 420, 60, parent_, nullptr,
                            nullptr, nullptr);
    ASSERT_NE(keys_, nullptr);
  }
  void TearDown() override {
    if (keys_) DestroyWindow(keys_);
    if (parent_) DestroyWindow(parent_);
    UnregisterClassW(u"KeyboardTest_Parent", nullptr);
    KeybrdTerminate(nullptr, u"KeyboardTest_Class");
  }
  // The middle of white key `white` (from the first), low on the key.
  static LPARAM WhitePoint(int white) { return MAKELPARAM(white * 20 + 10, 55); }

  HWND parent_ = nullptr;
  HWND keys_ = nullptr;
};

TEST_F(DlsKeyboard, PressDragLeaveAndRelease) {
  EXPECT_EQ(SendMessageW(keys_, KBM_GETRANGE, 0, 0), static_cast<LRESULT>(48 | 83 << 16));
  EXPECT_EQ(SendMessageW(keys_, KBM_SETCHORD, 1, 0), 0);
  EXPECT_EQ(SendMessageW(keys_, KBM_SETCHORD, 42, 0), 1);  // above 10 becomes 10
  EXPECT_EQ(SendMessageW(keys_, KBM_GETCHORD, 0, 0), 10);
  SendMessageW(keys_, KBM_SETCHORD, 1, 0);
  // Note 79 is white key 18 (G); 80 the black key after it, hit in the
  // upper two thirds near the boundary.
  SendMessageW(keys_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(18 * 20 + 18, 10));
  SendMessageW(keys_, WM_MOUSEMOVE, MK_LBUTTON, WhitePoint(0));
  SendMessageW(keys_, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(500, 10));
  SendMessageW(keys_, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(600, 20));
  SendMessageW(keys_, WM_MOUSEMOVE, MK_LBUTTON, WhitePoint(2));
  SendMessageW(keys_, WM_LBUTTONUP, 0, WhitePoint(2));
  const std::vector<WPARAM> want = {80u << 16 | SB_THUMBTRACK, 48u << 16 | SB_THUMBTRACK, 0xFFFF0005u,
                                    52u << 16 | SB_THUMBTRACK, 52u << 16 | SB_THUMBPOSITION};
  EXPECT_EQ(g_keyboardTestNotices, want);
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(DlsKeyboard, CancelledPressAndLitNotes) {
  SendMessageW(keys_, WM_LBUTTONDOWN, MK_LBUTTON, WhitePoint(5));  // note 57
  SendMessageW(keys_, WM_CANCELMODE, 0, 0);
  SendMessageW(keys_, WM_LBUTTONUP, 0, WhitePoint(5));
  const std::vector<WPARAM> want = {57u << 16 | SB_THUMBTRACK, 0xFFFF0005u};
  EXPECT_EQ(g_keyboardTestNotices, want);

  DWORD lit[128] = {};
  lit[60] = lit[64] = 1;
  SendMessageW(keys_, KBM_SETLITNOTES, TRUE, reinterpret_cast<LPARAM>(lit));
  DWORD back[128] = {};
  SendMessageW(keys_, KBM_GETLITNOTES, 0, reinterpret_cast<LPARAM>(back));
  EXPECT_EQ(back[60], 1u);
  EXPECT_EQ(back[61], 0u);
  EXPECT_EQ(SendMessageW(keys_, KBM_SETOCTAVE, 4, 0), 5);
  // A range past the last note keeps presses inside it.
  EXPECT_EQ(SendMessageW(keys_, KBM_SETRANGE, 0, MAKELPARAM(91, 127)), static_cast<LRESULT>(48 | 83 << 16));
  EXPECT_EQ(SendMessageW(keys_, KBM_GETRANGE, 0, 0), static_cast<LRESULT>(91 | 127 << 16));
}

}  // namespace
