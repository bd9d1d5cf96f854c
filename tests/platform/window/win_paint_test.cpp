/*
 * Checks painting by its result: windows paint or scroll, the screen or a window is composed or
 * saved as PNG, and single pixels are compared. PaintRed colours child windows red and leaves
 * top-level ones to the default erase, so a pixel's colour tells who painted it. Pump has to run
 * before pixels are read when a paint is pending, since WM_PAINT is delivered through the message
 * loop.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/gdi.h"
#include "platform/window.h"
#include "support/test_env.h"
#include "win_support.h"

using namespace win_test;

namespace {

class WinPaint : public ::testing::Test {
 protected:
  void TearDown() override { Reset(); }
};

bool PaintRed(HWND h, UINT m, WPARAM, LPARAM, LRESULT* r) {
  // A window without a parent is left to the default procedure, which keeps its background white
  // beside the red children.
  if (m != WM_PAINT || GetParent(h) == nullptr) return false;
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT c;
  GetClientRect(h, &c);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(dc, &c, red);
  DeleteObject(red);
  // BeginPaint and EndPaint bracket the drawing even for a plain fill. Without them the update
  // region would stay and WM_PAINT would come again and again.
  EndPaint(h, &ps);
  *r = 0;
  return true;
}

TEST_F(WinPaint, ChildrenPaintIntoTheirTopLevelWindowAndTheScreenSavesAsPng) {
  // Set before the windows are made, so their first paint is already red.
  SetHandler(PaintRed);
  HWND top = MakeTop(50, 40, 200, 150, WS_POPUP | WS_VISIBLE);
  HWND child = MakeChild(top, 20, 30, 40, 10);
  Pump();
  ASSERT_TRUE(IsWindow(child));
  tarn_test::TempDir dir;
  std::u16string file = dir.winPath("screen.png");
  ASSERT_TRUE(Plat_SaveWindowPng(nullptr, file.c_str()));
  std::string png = dir.file("screen.png");
  // The child's client area is red; its parent is erased to the window colour.
  EXPECT_EQ(PixelOfPng(png, 50 + 20 + 1, 40 + 30 + 1), "255,0,0");
  EXPECT_EQ(PixelOfPng(png, 50 + 20 + 39, 40 + 30 + 9), "255,0,0");
  // The child is 40 by 10, so offset 39 is its last column and offset 40 the first one past its
  // edge.
  EXPECT_EQ(PixelOfPng(png, 50 + 20 + 40, 40 + 30 + 9), "255,255,255");
  EXPECT_EQ(PixelOfPng(png, 50 + 5, 40 + 5), "255,255,255");
  // Off the window: the desktop.
  COLORREF desk = GetSysColor(COLOR_BACKGROUND);
  EXPECT_EQ(PixelOfPng(png, 10, 10), std::to_string(GetRValue(desk)) + "," + std::to_string(GetGValue(desk)) + "," +
                                           std::to_string(GetBValue(desk)));
  std::u16string one = dir.winPath("window.png");
  ASSERT_TRUE(Plat_SaveWindowPng(child, one.c_str()));
  // The child's first corner shows up at 20 + 1 and 30 + 1, so saving by a child's handle gives
  // its whole top-level window, in that window's coordinates.
  EXPECT_EQ(PixelOfPng(dir.file("window.png"), 21, 31), "255,0,0");
}

TEST_F(WinPaint, ScrollingMovesPixelsAndInvalidatesWhatItUncovers) {
  HWND top = MakeTop(0, 0, 100, 100, WS_POPUP | WS_VISIBLE);
  Pump();
  // Drawn outside WM_PAINT. The Pump before it matters, as a pending first paint would erase the
  // band again.
  HDC dc = GetDC(top);
  RECT band{0, 0, 100, 10};
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  FillRect(dc, &band, blue);
  DeleteObject(blue);
  ReleaseDC(top, dc);
  RECT uncovered;
  // Moves the content down by 20, which uncovers rows 0 to 19. The reported rectangle and the
  // update region both end at 20.
  ScrollWindowEx(top, 0, 20, nullptr, nullptr, nullptr, &uncovered, SW_INVALIDATE);
  EXPECT_EQ(uncovered.top, 0);
  EXPECT_EQ(uncovered.bottom, 20);
  RECT u;
  ASSERT_TRUE(GetUpdateRect(top, &u, FALSE));
  EXPECT_EQ(u.bottom, 20);
  std::vector<uint32_t> screen(1280 * 1024);
  Plat_ComposeScreen(screen.data(), 1280, 1024);
  // Row 25 lies in the band's new place, 20 to 30. Composed pixels hold red in the high byte and
  // blue in the low one, the reverse of a COLORREF.
  EXPECT_EQ(screen[25 * 1280 + 5], 0x0000FFu);  // the band moved down by 20
}

// A child whose parent is hidden before it painted what it was waiting to
// paint draws nothing over the sibling shown in its place (a page of a
// property sheet and the page that replaces it).
TEST_F(WinPaint, AWindowHiddenBeforeItPaintedDrawsNothing) {
  SetHandler(PaintRed);
  HWND top = MakeTop(0, 0, 200, 100, WS_POPUP | WS_VISIBLE);
  HWND old = MakeChild(top, 0, 0, 200, 100);
  HWND field = MakeChild(old, 20, 20, 40, 10);
  Pump();
  // The field is left with a paint due, and its parent is hidden before any Pump can deliver it.
  InvalidateRect(field, nullptr, TRUE);
  ShowWindow(old, SW_HIDE);
  RECT u;
  EXPECT_FALSE(GetUpdateRect(field, &u, FALSE)) << "the hidden field waits for no paint";
  HDC dc = GetDC(top);
  RECT all{0, 0, 200, 100};
  // White stands in for the sibling that is shown in the hidden page's place. Any late paint by
  // the field would leave red on it.
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  ReleaseDC(top, dc);
  Pump();
  std::vector<uint32_t> screen(1280 * 1024);
  Plat_ComposeScreen(screen.data(), 1280, 1024);
  // The point (25, 25) lies inside the field, which covers 20 to 60 across and 20 to 30 down. The
  // mask drops the top byte, which is no part of the colour.
  EXPECT_EQ(screen[25 * 1280 + 25] & 0xFFFFFFu, 0xFFFFFFu) << "no red where the hidden field was";
  ShowWindow(old, SW_SHOW);
  Pump();
  Plat_ComposeScreen(screen.data(), 1280, 1024);
  EXPECT_EQ(screen[25 * 1280 + 25] & 0xFFFFFFu, 0xFF0000u) << "shown again, it paints";
}

}  // namespace
