// WM_CONTEXTMENU from the default window procedure.
#include <gtest/gtest.h>

#include "platform/window.h"
#include "win_support.h"

namespace {

HWND g_cmKeeper = nullptr;

// The keeper answers its own context menu; the others leave it to the
// default.
bool KeepOwnMenu(HWND hwnd, UINT msg, WPARAM, LPARAM, LRESULT* result) {
  if (msg != WM_CONTEXTMENU || hwnd != g_cmKeeper) return false;
  *result = 0;
  return true;
}

TEST(WinContextMenu, ARightReleaseAsksForTheMenuAndChildrenPassItUp) {
  using namespace win_test;
  HWND top = MakeTop(10, 20, 200, 100, WS_POPUP | WS_VISIBLE);
  HWND child = MakeChild(top, 30, 40, 50, 30, 7);
  HWND keeper = MakeChild(top, 100, 40, 50, 30, 8);
  g_cmKeeper = keeper;
  SetHandler(KeepOwnMenu);
  ClearLog();
  SendMessageW(child, WM_RBUTTONUP, 0, MAKELPARAM(5, 6));
  std::vector<Logged> menus;
  for (const Logged& l : Log())
    if (l.msg == WM_CONTEXTMENU) menus.push_back(l);
  ASSERT_EQ(menus.size(), 2u);
  POINT expected{5, 6};
  ClientToScreen(child, &expected);
  for (const Logged& l : menus) {
    EXPECT_EQ(reinterpret_cast<HWND>(l.wParam), child);  // the window clicked, also at the parent
    EXPECT_EQ(GET_X_LPARAM(l.lParam), expected.x);
    EXPECT_EQ(GET_Y_LPARAM(l.lParam), expected.y);
  }
  EXPECT_EQ(menus[0].hwnd, child);
  EXPECT_EQ(menus[1].hwnd, top);
  // A window that answers the request itself keeps it.
  ClearLog();
  SendMessageW(keeper, WM_RBUTTONUP, 0, MAKELPARAM(1, 1));
  EXPECT_EQ(LoggedOf({WM_CONTEXTMENU}).size(), 1u);
  SetHandler(nullptr);
  DestroyWindow(top);
  Reset();
}

}  // namespace
