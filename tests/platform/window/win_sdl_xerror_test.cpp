// A protocol error about a window that is already gone must not end the
// program: SDL itself can send one (its event-wait wake-up races a window's
// destruction), and Xlib's default answer is to exit.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdlib>
#include <unistd.h>

#include "platform/window/backend.h"
#include "platform/window/sdl_native.h"

namespace {

TEST(WinSdlXErrors, ARequestNamingAVanishedWindowIsCountedAndTheProgramGoesOn) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
  // The desktop backend installs it once the display is open; installing
  // it again changes nothing.
  PlatSdlTolerateVanishedWindows();

  // The handler is the process's: a connection of the test's own shows it.
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  const Window nowhere = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  XDestroyWindow(d, nowhere);
  XSync(d, False);
  const int before = PlatSdlVanishedWindowErrors();
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = nowhere;
  e.xclient.format = 32;
  XSendEvent(d, nowhere, False, NoEventMask, &e);
  XSync(d, False);
  EXPECT_EQ(PlatSdlVanishedWindowErrors(), before + 1);
  XCloseDisplay(d);
}

// SDL puts back the handler it found when it opened the display, just
// before it closes its connections: a wake-up answered with an error at
// that moment ended the program with code 1 after a clean exit. The
// desktop backend's handler must be the one SDL finds and leaves.
TEST(WinSdlXErrors, TheHandlerOutlivesTheDesktopBackend) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (!Plat_SelectWindowBackend("sdl")) _exit(3);
        Plat_ShutdownWindowBackend();
        Display* d = XOpenDisplay(nullptr);
        if (!d) _exit(4);
        const Window nowhere = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        XDestroyWindow(d, nowhere);
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = nowhere;
        e.xclient.format = 32;
        XSendEvent(d, nowhere, False, NoEventMask, &e);
        XSync(d, False);
        _exit(PlatSdlVanishedWindowErrors() > 0 ? 0 : 5);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
