// Media keys: a key that no window takes becomes WM_APPCOMMAND through the
// default window procedure, which children pass up to their parents. The
// Application key and Shift+F10 become a keyboard WM_CONTEXTMENU the same way.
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
  // Focus goes to the child so that injected keys are addressed to it, not to the top window. That
  // makes it the first window to see each command.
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
    // One press and release gives exactly two entries, the child's and then its parent's, so only
    // one of the two key events makes a command. It is an ASSERT because the lines below index
    // both entries.
    ASSERT_EQ(commands.size(), 2u) << c.vk;
    EXPECT_EQ(commands[0].hwnd, child);
    EXPECT_EQ(commands[1].hwnd, top);
    EXPECT_EQ(GET_APPCOMMAND_LPARAM(commands[0].lParam), c.command);
    // wParam carries the window the command started from, here the focused child.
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

TEST(WinAppCommand, TheApplicationKeyAndShiftF10AskForTheContextMenuAtMinusOne) {
  using namespace win_test;
  HWND top = MakeTop(10, 20, 200, 100, WS_POPUP | WS_VISIBLE);
  HWND child = MakeChild(top, 30, 40, 50, 30, 7);
  SetFocus(child);
  Pump();
  struct Case {
    UINT vk;
    bool shift;
    size_t menus;  // the child's request and its parent's
  };
  // The Application key asks for the menu with or without Shift, while F10 needs Shift: alone it
  // must give no request at all.
  const Case cases[] = {{VK_APPS, false, 2}, {VK_APPS, true, 2}, {0x79 /* F10 */, true, 2}, {0x79, false, 0}};
  for (const Case& c : cases) {
    ClearLog();
    // Shift goes down before the key and comes up after it, so it is held across both events of
    // the key.
    if (c.shift) Plat_InjectKey(VK_SHIFT, true);
    Plat_InjectKey(c.vk, true);
    Plat_InjectKey(c.vk, false);
    if (c.shift) Plat_InjectKey(VK_SHIFT, false);
    Pump();
    std::vector<Logged> menus;
    for (const Logged& l : Log())
      if (l.msg == WM_CONTEXTMENU) menus.push_back(l);
    ASSERT_EQ(menus.size(), c.menus) << c.vk << " shift " << c.shift;
    // The indexing below needs two entries, so the case that expects none stops here.
    if (c.menus == 0) continue;
    EXPECT_EQ(menus[0].hwnd, child);
    EXPECT_EQ(menus[1].hwnd, top);
    EXPECT_EQ(menus[0].wParam, reinterpret_cast<WPARAM>(child));
    // All bits set marks a request from the keyboard, which has no mouse position. Each 16-bit
    // half is 0xFFFF, and the signed macros read that back as -1.
    EXPECT_EQ(menus[0].lParam, static_cast<LPARAM>(-1));
    EXPECT_EQ(GET_X_LPARAM(menus[0].lParam), -1);
    EXPECT_EQ(GET_Y_LPARAM(menus[0].lParam), -1);
  }
  DestroyWindow(top);
  Reset();
}

}  // namespace
