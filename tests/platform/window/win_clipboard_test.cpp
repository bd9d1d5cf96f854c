/*
 * Tests registered formats, delayed rendering and ownership of the clipboard. A test promises a
 * format by setting it with null data, and the handler RenderOwner supplies the bytes when the
 * platform asks for them: for one format when someone reads it, or for all when the owner is
 * destroyed. Handler and tests share g_format and g_renders, so both are set before the clipboard
 * is filled.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/lasterror.h"
#include "platform/memory.h"
#include "platform/window.h"
#include "win_support.h"

using namespace win_test;

namespace {

class WinClipboard : public ::testing::Test {
 protected:
  void TearDown() override {
    // What is left on the clipboard would reach the next test, so it is emptied before the windows
    // go.
    if (OpenClipboard(nullptr)) {
      EmptyClipboard();
      CloseClipboard();
    }
    Reset();
  }
};

UINT g_format = 0;
int g_renders = 0;

// Copies the text with its terminator into a movable block. SetClipboardData takes the block over,
// so the callers don't free it.
HGLOBAL Bytes(const char* text) {
  size_t n = std::strlen(text) + 1;
  HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, n);
  std::memcpy(GlobalLock(g), text, n);
  GlobalUnlock(g);
  return g;
}

std::string Read(HANDLE h) {
  if (!h) return "<none>";
  std::string s(static_cast<const char*>(GlobalLock(h)));
  GlobalUnlock(h);
  return s;
}

bool RenderOwner(HWND, UINT m, WPARAM w, LPARAM, LRESULT* r) {
  // The reader already has the clipboard open during this message, so the data is set without
  // opening it.
  if (m == WM_RENDERFORMAT && w == g_format) {
    ++g_renders;
    SetClipboardData(g_format, Bytes("rendered"));
    *r = 0;
    return true;
  }
  if (m == WM_RENDERALLFORMATS) {
    ++g_renders;
    // Here nobody holds the clipboard open for the owner, so it must open and close it itself.
    OpenClipboard(nullptr);
    SetClipboardData(g_format, Bytes("all"));
    CloseClipboard();
    *r = 0;
    return true;
  }
  return false;
}

TEST_F(WinClipboard, DelayedFormatsAreRenderedOnRequest) {
  g_format = RegisterClipboardFormatW(u"Halvern TARN 5");
  EXPECT_GE(g_format, 0xC000u);
  EXPECT_EQ(RegisterClipboardFormatW(u"halvern tarn 5"), g_format);
  WCHAR name[32];
  // The returned length, 14, leaves out the terminator.
  EXPECT_EQ(GetClipboardFormatNameW(g_format, name, 32), 14);
  EXPECT_EQ(std::u16string(name), u"Halvern TARN 5");

  HWND owner = MakeTop(0, 0, 10, 10, WS_POPUP);
  SetHandler(RenderOwner);
  g_renders = 0;
  ASSERT_TRUE(OpenClipboard(owner));
  ASSERT_TRUE(EmptyClipboard());
  SetClipboardData(g_format, nullptr);  // a promise
  SetClipboardData(CF_TEXT, Bytes("plain"));
  CloseClipboard();
  EXPECT_EQ(GetClipboardOwner(), owner);
  EXPECT_TRUE(IsClipboardFormatAvailable(g_format));
  EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);  // not open
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN));

  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_EQ(Read(GetClipboardData(CF_TEXT)), "plain");
  EXPECT_EQ(Read(GetClipboardData(g_format)), "rendered");
  // The second read finds the rendered data in place, so the count stays at one.
  EXPECT_EQ(Read(GetClipboardData(g_format)), "rendered");
  EXPECT_EQ(g_renders, 1);
  // Formats are listed in the order they were set: 0 starts the walk, and a 0 result ends it.
  EXPECT_EQ(EnumClipboardFormats(0), g_format);
  EXPECT_EQ(EnumClipboardFormats(g_format), static_cast<UINT>(CF_TEXT));
  EXPECT_EQ(EnumClipboardFormats(CF_TEXT), 0u);
  // Emptying tells the old owner.
  ClearLog();
  EmptyClipboard();
  EXPECT_EQ(LoggedOf({WM_DESTROYCLIPBOARD}, owner), (std::vector<UINT>{WM_DESTROYCLIPBOARD}));
  EXPECT_EQ(CountClipboardFormats(), 0);
  CloseClipboard();
}

TEST_F(WinClipboard, AnOwnerGoingAwayRendersWhatItPromised) {
  g_format = RegisterClipboardFormatW(u"Halvern TARN 5");
  HWND owner = MakeTop(0, 0, 10, 10, WS_POPUP);
  SetHandler(RenderOwner);
  g_renders = 0;
  OpenClipboard(owner);
  EmptyClipboard();
  SetClipboardData(g_format, nullptr);
  CloseClipboard();
  DestroyWindow(owner);
  EXPECT_EQ(g_renders, 1);
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_EQ(Read(GetClipboardData(g_format)), "all");
  CloseClipboard();
}

}  // namespace
