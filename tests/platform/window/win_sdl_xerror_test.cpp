// A protocol error about a window that is already gone must not end the
// program: SDL itself can send one (its event-wait wake-up races a window's
// destruction), and Xlib's default answer is to exit.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdlib>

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

}  // namespace
