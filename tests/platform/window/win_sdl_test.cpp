/*
 * Clicks a window on a real X display with xdotool and checks that the red square it paints
 * reaches both the screen and the window's own PNG. DemoProc and the test meet in g_click: a press
 * stores its point and invalidates the window, the WM_PAINT that follows draws around that point,
 * and the test polls it to learn that the click arrived. PumpFor runs between the outside
 * commands, because posted messages reach DemoProc only while the test pumps.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/gdi.h"
#include "platform/window.h"
#include "support/test_env.h"
#include "win_support.h"

namespace {

// Client coordinates of the latest press; a negative x means none yet, for the painting and the
// retry loop alike.
POINT g_click{-1, -1};

LRESULT CALLBACK DemoProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_LBUTTONDOWN:
      g_click = POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      if (g_click.x >= 0) {
        // FillRect leaves out the right and bottom edges: a press at (50, 60) fills x 40..59 and y
        // 50..69.
        RECT r{g_click.x - 10, g_click.y - 10, g_click.x + 10, g_click.y + 10};
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        FillRect(dc, &r, red);
        DeleteObject(red);
      }
      EndPaint(h, &ps);
      return 0;
    }
    default: return DefWindowProcW(h, m, w, l);
  }
}

// Runs the window's messages for a while of real time, or until `until`.
template <class F>
void PumpFor(int ms, F until) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end && !until()) {
    // The 10 ms limit gets `until` and the deadline checked even when no message comes.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    win_test::Pump();
  }
}

// A demo window on a real X display (Xvfb in CI), clicked with X input.
TEST(WinSdlThreads, DemoWindowTakesARealClickAndShowsWhatItPainted) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X display";
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  ASSERT_TRUE(Plat_SelectWindowBackend("sdl"));
  ASSERT_STREQ(Plat_WindowBackend()->Name(), "sdl");

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DemoProc;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  wc.lpszClassName = u"WinSdlDemo";
  ASSERT_TRUE(RegisterClassExW(&wc));
  HWND h = CreateWindowExW(0, u"WinSdlDemo", u"Demo", WS_POPUP | WS_VISIBLE, 100, 100, 200, 150, nullptr, nullptr,
                           nullptr, nullptr);
  ASSERT_TRUE(h);
  UpdateWindow(h);
  // The desktop window takes a moment to appear; until it does, clicks
  // land on the bare display and are tried again.
  for (int i = 0; i < 30 && g_click.x < 0; ++i) {
    PumpFor(500, [] { return false; });
    // The frameless window starts at (100, 100), so screen point (150, 160) is client point (50,
    // 60).
    ASSERT_EQ(std::system("xdotool mousemove 150 160 click 1"), 0);
    PumpFor(500, [] { return g_click.x >= 0; });
  }
  EXPECT_EQ(g_click.x, 50);
  EXPECT_EQ(g_click.y, 60);

  tarn_test::TempDir dir;
  std::string shot = dir.file("display.png");
  std::string red;
  for (int i = 0; i < 20 && red != "255,0,0"; ++i) {
    PumpFor(300, [] { return false; });  // painted and presented
    ASSERT_EQ(std::system(("import -window root '" + shot + "'").c_str()), 0);
    red = win_test::PixelOfPng(shot, 150, 160);
  }
  EXPECT_EQ(red, "255,0,0");
  // Client point (10, 10) lies outside the square and shows the class background.
  EXPECT_EQ(win_test::PixelOfPng(shot, 110, 110), "255,255,255");
  std::u16string own = dir.winPath("window.png");
  ASSERT_TRUE(Plat_SaveWindowPng(h, own.c_str()));
  EXPECT_EQ(win_test::PixelOfPng(dir.file("window.png"), 50, 60), "255,0,0");
  DestroyWindow(h);
}

}  // namespace
