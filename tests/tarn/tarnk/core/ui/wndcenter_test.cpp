/*
 * Checks where a window lands when centred over the screen, its parent, a reference window, the
 * cursor or a given point. Each test builds real windows, calls the function and compares the
 * resulting screen edges with worked positions. These rest on a 1280 by 1024 screen whose work
 * area ends at 994, above the task bar.
 */
#include <gtest/gtest.h>

#include "dlgtest_windows.h"
#include "tarnk/core/ui/wndcenter.h"

namespace {

using dlgtest::Edges;
using dlgtest::WindowEdges;
using WndCenter = dlgtest::WindowTest;

TEST_F(WndCenter, OverTheScreenWithoutReference) {
  HWND w = Top(3, 4, 200, 100);
  EXPECT_TRUE(KvWndCenter(w, nullptr, nullptr, 0));
  // Half the space left over goes on each side: (1280 - 200) / 2 = 540 and (1024 - 100) / 2 = 462,
  // using the full screen height and not the work area.
  EXPECT_EQ(WindowEdges(w), (Edges{540, 462, 740, 562}));
  // Modes 4-15 centre as mode 0 does.
  SetWindowPos(w, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_TRUE(KvWndCenter(w, nullptr, nullptr, 7));
  EXPECT_EQ(WindowEdges(w), (Edges{540, 462, 740, 562}));
  EXPECT_TRUE(KvWndCenter(w, nullptr, nullptr, 1));
  EXPECT_EQ(WindowEdges(w), (Edges{540, 308, 740, 408}));  // 1024/3 - 100/3 = 341 - 33
}

TEST_F(WndCenter, UpperThirdOfTheParentOrTheScreenWhenItIsMinimised) {
  HWND parent = Top(100, 100, 600, 400, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  HWND dlg = Top(0, 0, 200, 101, WS_POPUP | WS_VISIBLE, parent);
  HWND other = Top(900, 50, 300, 300);
  // The parent flag wins over a reference window given.
  EXPECT_TRUE(KvWndCenter(dlg, other, nullptr, 0x8001));
  EXPECT_EQ(WindowEdges(dlg), (Edges{300, 200, 500, 301}));  // 100 + (400/3 - 101/3) = 100 + 133 - 33
  // Without the flag the reference given counts.
  EXPECT_TRUE(KvWndCenter(dlg, other, nullptr, 0));
  // The odd height shows the rounding: (50 + 350 - 101) / 2 = 149, whereas halving each height
  // separately would give 150.
  EXPECT_EQ(WindowEdges(dlg), (Edges{950, 149, 1150, 250}));

  ShowWindow(parent, SW_MINIMIZE);
  ASSERT_TRUE(IsIconic(parent));
  EXPECT_TRUE(KvWndCenter(dlg, nullptr, nullptr, 0x8001));
  // A minimised parent has no useful position, so the screen's upper third is used: 341 - 33 =
  // 308.
  EXPECT_EQ(WindowEdges(dlg), (Edges{540, 308, 740, 409}));

  HWND orphan = Top(0, 0, 200, 100);
  EXPECT_TRUE(KvWndCenter(orphan, nullptr, nullptr, 0x8000));
  // With the parent flag set but no parent, the screen takes over as reference.
  EXPECT_EQ(WindowEdges(orphan), (Edges{540, 462, 740, 562}));
}

TEST_F(WndCenter, ClientAreaOfTheReference) {
  HWND parent = Top(100, 100, 600, 400, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  HWND dlg = Top(0, 0, 200, 100, WS_POPUP | WS_VISIBLE, parent);
  RECT client{};
  GetClientRect(parent, &client);
  // The rectangle is passed as two points, so both corners move from client to screen coordinates.
  MapWindowPoints(parent, nullptr, reinterpret_cast<LPPOINT>(&client), 2);
  ASSERT_GT(client.top, 100);  // the caption is outside the client area
  EXPECT_TRUE(KvWndCenter(dlg, nullptr, nullptr, 0x9000));
  const LONG x = (client.left + client.right - 200) / 2, y = (client.top + client.bottom - 100) / 2;
  EXPECT_EQ(WindowEdges(dlg), (Edges{x, y, x + 200, y + 100}));
}

TEST_F(WndCenter, ChildWindowsArePlacedInTheirParentsCoordinates) {
  HWND parent = Top(100, 100, 600, 400);
  HWND child = Child(parent, dlgtest::PlainClass(), 5, 0, 0, 200, 100);
  EXPECT_TRUE(KvWndCenter(child, nullptr, nullptr, 0x8000));
  EXPECT_EQ(WindowEdges(child), (Edges{300, 250, 500, 350}));
  // Against another window the corner stays in screen terms.
  HWND other = Top(0, 0, 400, 300);
  EXPECT_TRUE(KvWndCenter(child, other, nullptr, 0));
  // Centring on the other window gives (100, 100). For a child that is read as parent coordinates,
  // and the parent's origin at (100, 100) brings it to (200, 200) on screen.
  EXPECT_EQ(WindowEdges(child), (Edges{200, 200, 400, 300}));
}

TEST_F(WndCenter, OnTheCursorAndOnAPointKeptOnTheDesktop) {
  HWND w = Top(0, 0, 200, 100);
  SetCursorPos(640, 500);
  EXPECT_TRUE(KvWndCenter(w, nullptr, nullptr, 2));
  EXPECT_EQ(WindowEdges(w), (Edges{540, 450, 740, 550}));

  POINT p{300, 301};
  EXPECT_TRUE(KvWndCenter(w, nullptr, &p, 3));
  EXPECT_EQ(WindowEdges(w), (Edges{200, 251, 400, 351}));
  POINT corner{1270, 1000};  // would end past the right edge and on the task bar
  EXPECT_TRUE(KvWndCenter(w, nullptr, &corner, 3));
  // Centred it would span 1170 to 1370 and 950 to 1050; it is pushed back until its right edge is
  // 1280 and its bottom 994.
  EXPECT_EQ(WindowEdges(w), (Edges{1080, 894, 1280, 994}));
  POINT offLeft{-500, 10};
  EXPECT_TRUE(KvWndCenter(w, nullptr, &offLeft, 3));
  // The corner would be (-600, -40), so both coordinates are raised to 0.
  EXPECT_EQ(WindowEdges(w), (Edges{0, 0, 200, 100}));

  EXPECT_FALSE(KvWndCenter(nullptr, nullptr, nullptr, 0));
}

}  // namespace
