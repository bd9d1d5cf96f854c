// Media keys: a key that no window takes becomes WM_APPCOMMAND through the
// default window procedure, which children pass up to their parents.
#include <gtest/gtest.h>

#include "platform/window.h"
#include "platform/window/input.h"
#include "platform/window/sysmessages.h"
#include "win_support.h"

namespace {

TEST(WinAppCommand, AMediaKeyBecomesItsCommandAndChildrenPassItUp) {
  using namespace win_test;
  HWND top = MakeTop(10, 20, 200, 100, WS_POPUP | WS_VISIBLE);
  HWND child = MakeChild(top, 30, 40, 50, 30, 7);
  SetFocus(child);
  Pump();
  struct Case {
    UINT vk;
    int command;
  };
  const Case cases[] = {{VK_MEDIA_NEXT_TRACK, APPCOMMAND_MEDIA_NEXTTRACK},
                        {VK_MEDIA_PREV_TRACK, APPCOMMAND_MEDIA_PREVIOUSTRACK},
                        {VK_MEDIA_STOP, APPCOMMAND_MEDIA_STOP},
                        {VK_MEDIA_PLAY_PAUSE, APPCOMMAND_MEDIA_PLAY_PAUSE}};
  for (const Case& c : cases) {
    ClearLog();
    Plat_InjectKey(c.vk, true);
    Plat_InjectKey(c.vk, false);
    Pump();
    std::vector<Logged> commands;
    for (const Logged& l : Log())
      if (l.msg == WM_APPCOMMAND) commands.push_back(l);
    ASSERT_EQ(commands.size(), 2u) << c.vk;
    EXPECT_EQ(commands[0].hwnd, child);
    EXPECT_EQ(commands[1].hwnd, top);
    EXPECT_EQ(GET_APPCOMMAND_LPARAM(commands[0].lParam), c.command);
    EXPECT_EQ(commands[0].wParam, reinterpret_cast<WPARAM>(child));
  }
  // Other keys make no command.
  ClearLog();
  Plat_InjectKey('A', true);
  Plat_InjectKey('A', false);
  Pump();
  EXPECT_TRUE(LoggedOf({WM_APPCOMMAND}).empty());
  DestroyWindow(top);
  Reset();
}

}  // namespace
