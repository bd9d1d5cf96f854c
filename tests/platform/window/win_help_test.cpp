// F1 and WM_HELP from the default window procedure.
#include <gtest/gtest.h>

#include "platform/shell/help.h"
#include "platform/window.h"
#include "platform/window/sysmessages.h"
#include "win_support.h"

namespace {

HELPINFO g_helpSeen;
int g_helpCount;

// Returning false lets the default procedure run after the record is taken, and that is what hands
// WM_HELP from the child to its parent.
bool HelpRecordInfo(HWND, UINT msg, WPARAM, LPARAM lParam, LRESULT*) {
  if (msg == WM_HELP) {
    // The structure is copied because lParam points at the sender's own. Each WM_HELP overwrites
    // the last copy, so the checks below see what the parent received.
    g_helpSeen = *reinterpret_cast<const HELPINFO*>(lParam);
    ++g_helpCount;
  }
  return false;
}

TEST(WinHelp, FOneAsksForHelpOnTheWindowAndChildrenPassItUp) {
  using namespace win_test;
  HWND top = MakeTop(10, 20, 200, 100, WS_POPUP | WS_VISIBLE);
  HWND child = MakeChild(top, 30, 40, 50, 30, 7);
  SetHandler(HelpRecordInfo);
  ClearLog();
  g_helpCount = 0;
  SendMessageW(child, WM_KEYDOWN, VK_F1, 0);
  std::vector<Logged> helps;
  for (const Logged& l : Log())
    if (l.msg == WM_HELP) helps.push_back(l);
  ASSERT_EQ(helps.size(), 2u);
  EXPECT_EQ(helps[0].hwnd, child);
  EXPECT_EQ(helps[1].hwnd, top);
  EXPECT_EQ(g_helpSeen.cbSize, sizeof(HELPINFO));
  EXPECT_EQ(g_helpSeen.iContextType, HELPINFO_WINDOW);
  // The parent's copy still names the child: its control id 7 and its handle travel up unchanged.
  EXPECT_EQ(g_helpSeen.iCtrlId, 7);
  EXPECT_EQ(g_helpSeen.hItemHandle, child);
  // Other keys ask for nothing.
  ClearLog();
  SendMessageW(child, WM_KEYDOWN, VK_F1 + 1, 0);
  EXPECT_TRUE(LoggedOf({WM_HELP}).empty());
  SetHandler(nullptr);
  DestroyWindow(top);
  Reset();
}

}  // namespace
