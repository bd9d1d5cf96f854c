/*
 * Checks the monitor helpers twice: by rule against an emulated 1024 by 768 screen, and then
 * against the window layer's real monitors. The KvMonitor fixture installs the emulated screen and
 * work area before each of its tests and takes them away afterwards, so expected coordinates can
 * be worked out by hand. The KvMonitorBinding tests do without the fixture, call KvMonitor_Bind
 * first and compare with the platform's own handles and screen size. Real windows come from
 * MakeWindow, and WindowRect reads back where a helper has put them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/gdi/displaydc.h"
#include "platform/modules/module.h"
#include "platform/window.h"
#include "tarnk/core/startup/monitor.h"

namespace {

class KvMonitor : public ::testing::Test {
 protected:
  void SetUp() override {
    // A 1024 x 768 screen with a 30-pixel task bar at the bottom.
    RECT screen{0, 0, 1024, 768}, work{0, 0, 1024, 738};
    KvMonitor_SetScreenForTest(&screen, &work);
  }
  // Runs after a failed ASSERT too, so the fixed screen does not stay in place for the
  // KvMonitorBinding tests, which expect the real one.
  void TearDown() override { KvMonitor_SetScreenForTest(nullptr, nullptr); }
};

TEST_F(KvMonitor, FromPointAndRectWithAndWithoutDefault) {
  // One pixel left of the screen: only the default flag decides between null and the monitor.
  EXPECT_EQ(KvMonitor_MonitorFromPoint(POINT{-1, 0}, MONITOR_DEFAULTTONULL), nullptr);
  EXPECT_EQ(KvMonitor_MonitorFromPoint(POINT{-1, 0}, MONITOR_DEFAULTTONEAREST), KVMONITOR_EMULATED);
  // Right and bottom edges are exclusive. (1023, 767) is the last pixel inside, and x = 1024 is
  // already outside.
  EXPECT_EQ(KvMonitor_MonitorFromPoint(POINT{1023, 767}, 0), KVMONITOR_EMULATED);
  EXPECT_EQ(KvMonitor_MonitorFromPoint(POINT{1024, 0}, 0), nullptr);
  // The same edge rule for rectangles: off ends at (0, 0) and shares no pixel with the screen,
  // touching covers exactly the pixel (0, 0), and right begins in the first column past the edge.
  RECT off{-100, -100, 0, 0}, touching{-100, -100, 1, 1}, right{1024, 0, 1100, 10};
  EXPECT_EQ(KvMonitor_MonitorFromRect(&off, 0), nullptr);
  EXPECT_EQ(KvMonitor_MonitorFromRect(&touching, 0), KVMONITOR_EMULATED);
  EXPECT_EQ(KvMonitor_MonitorFromRect(&right, 0), nullptr);
  EXPECT_EQ(KvMonitor_MonitorFromRect(&right, MONITOR_DEFAULTTOPRIMARY), KVMONITOR_EMULATED);
  // A null window has no rectangle to test, so the default flag alone gives the answer.
  EXPECT_EQ(KvMonitor_MonitorFromWindow(nullptr, MONITOR_DEFAULTTONEAREST), KVMONITOR_EMULATED);
}

TEST_F(KvMonitor, InfoOfTheEmulatedMonitor) {
  MONITORINFOEXW info{};
  // The size must be set before the call. It tells the function which form of the structure it may
  // fill, here the longer one with szDevice.
  info.cbSize = sizeof info;
  ASSERT_TRUE(KvMonitor_GetMonitorInfo(KVMONITOR_EMULATED, &info));
  EXPECT_EQ(info.rcMonitor.right, 1024);
  EXPECT_EQ(info.rcWork.bottom, 738);
  EXPECT_EQ(info.dwFlags, static_cast<DWORD>(MONITORINFOF_PRIMARY));
  EXPECT_EQ(std::u16string(info.szDevice), u"DISPLAY");

  MONITORINFO small{};
  // One byte less than the 40 bytes of MONITORINFO, the smallest size accepted.
  small.cbSize = 39;
  EXPECT_FALSE(KvMonitor_GetMonitorInfo(KVMONITOR_EMULATED, &small));
  small.cbSize = sizeof small;
  // The size is right this time, so the refusal comes from the handle, which is not the emulated
  // monitor.
  EXPECT_FALSE(KvMonitor_GetMonitorInfo(reinterpret_cast<HMONITOR>(1), &small));
}

struct Call {
  HMONITOR monitor;
  RECT area;
};

BOOL CALLBACK Record(HMONITOR m, HDC, LPRECT area, LPARAM data) {
  // The rectangle is copied, so the test can check it after the enumeration has returned.
  reinterpret_cast<std::vector<Call>*>(data)->push_back({m, *area});
  // An unusual nonzero value, so the test can tell that the enumeration hands back the callback's
  // own result and not a plain TRUE.
  return 7;
}

TEST_F(KvMonitor, EnumerateClipsToTheScreen) {
  std::vector<Call> calls;
  // Without a callback there is nothing to call, and the enumeration reports failure.
  EXPECT_FALSE(KvMonitor_EnumDisplayMonitors(nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(KvMonitor_EnumDisplayMonitors(nullptr, nullptr, Record, reinterpret_cast<LPARAM>(&calls)), 7);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].area.right, 1024);
  // The callback gets the overlap of clip and screen: (1000, 700)-(2000, 2000) against 1024 by 768
  // leaves (1000, 700)-(1024, 768).
  RECT clip{1000, 700, 2000, 2000};
  KvMonitor_EnumDisplayMonitors(nullptr, &clip, Record, reinterpret_cast<LPARAM>(&calls));
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].area.left, 1000);
  EXPECT_EQ(calls[1].area.right, 1024);
  EXPECT_EQ(calls[1].area.bottom, 768);
  // No overlap means no callback, yet the result is still TRUE. The call count therefore stays at
  // two.
  RECT outside{2000, 0, 2100, 10};
  EXPECT_TRUE(KvMonitor_EnumDisplayMonitors(nullptr, &outside, Record, reinterpret_cast<LPARAM>(&calls)));
  EXPECT_EQ(calls.size(), 2u);
}

TEST_F(KvMonitor, ClipAndCentreKeepTheSize) {
  // At 1200 pixels this is wider than the screen. Keeping the size wins over fitting: the left
  // edge goes to 0 and the right edge stays outside at 1200.
  RECT wide{-50, 100, 1150, 200};
  ASSERT_TRUE(KvMonitor_ClipRectToMonitor(nullptr, &wide, TRUE));
  EXPECT_EQ(wide.left, 0);
  EXPECT_EQ(wide.right, 1200);
  EXPECT_EQ(wide.top, 100);

  // The bottom, 760, lies 22 pixels below the work area's 738, so the rectangle moves up by 22:
  // top 700 becomes 678, with the height still 60.
  RECT low{900, 700, 1000, 760};
  ASSERT_TRUE(KvMonitor_ClipRectToMonitor(nullptr, &low, TRUE));
  EXPECT_EQ(low.left, 900);
  EXPECT_EQ(low.top, 678);
  EXPECT_EQ(low.bottom, 738);

  RECT box{0, 0, 101, 51};
  ASSERT_TRUE(KvMonitor_CenterRectToMonitor(nullptr, &box, FALSE));
  EXPECT_EQ(box.left, 461);  // (1024 - 101) / 2
  EXPECT_EQ(box.top, 358);   // (768 - 51) / 2
  EXPECT_EQ(box.right - box.left, 101);

  RECT area;
  // A point off the screen still gets the nearest monitor's rectangle. The last argument picks the
  // work area (bottom 738) or the full screen (bottom 768).
  EXPECT_EQ(KvMonitor_GetMonitorRectFromPt(5000, 5000, &area, TRUE), &area);
  EXPECT_EQ(area.bottom, 738);
  KvMonitor_GetMonitorRectFromPt(10, 10, &area, FALSE);
  EXPECT_EQ(area.bottom, 768);
}

TEST_F(KvMonitor, OnScreenTests) {
  EXPECT_TRUE(KvMonitor_IsPointOnScreen(POINT{0, 0}));
  EXPECT_FALSE(KvMonitor_IsPointOnScreen(POINT{500, 750}));  // on the task bar
  EXPECT_FALSE(KvMonitor_IsPointOnScreen(POINT{-5, 10}));
  // A single shared pixel is enough for partly. The empty rectangle lies inside the screen but has
  // no width, so it covers no pixel and does not count.
  RECT partly{-10, -10, 1, 1}, off{-10, -10, 0, 0}, empty{5, 5, 5, 10};
  EXPECT_TRUE(KvMonitor_IsRectOnScreen(&partly));
  EXPECT_FALSE(KvMonitor_IsRectOnScreen(&off));
  EXPECT_FALSE(KvMonitor_IsRectOnScreen(&empty));
}

// Windows of a plain class, for the window helpers.
HWND MakeWindow(int x, int y, int w, int h, DWORD style = WS_POPUP | WS_VISIBLE, HWND parent = nullptr) {
  // A class name can be registered only once in a process, so the static initialiser does it on
  // the first call and later calls reuse the atom.
  static const ATOM atom = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"KvMonitorTest";
    return RegisterClassW(&wc);
  }();
  EXPECT_NE(atom, 0);
  return CreateWindowExW(0, u"KvMonitorTest", u"", style, x, y, w, h, parent, nullptr, nullptr, nullptr);
}

RECT WindowRect(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return r;
}

// With the stand-in bound, the rules of the emulation on real windows.
TEST_F(KvMonitor, EmulatedMonitorOfAWindow) {
  // The second window spans -500 to -400 on both axes and so shares no pixel with the screen.
  HWND on = MakeWindow(100, 100, 50, 50), off = MakeWindow(-500, -500, 100, 100);
  EXPECT_EQ(KvMonitor_MonitorFromWindow(on, MONITOR_DEFAULTTONULL), KVMONITOR_EMULATED);
  EXPECT_EQ(KvMonitor_MonitorFromWindow(off, MONITOR_DEFAULTTONULL), nullptr);
  EXPECT_EQ(KvMonitor_MonitorFromWindow(off, MONITOR_DEFAULTTONEAREST), KVMONITOR_EMULATED);
  EXPECT_EQ(KvMonitor_MonitorFromWindow(reinterpret_cast<HWND>(0x7777), 0), nullptr);
  // A minimised window counts where it would be restored.
  ShowWindow(on, SW_MINIMIZE);
  EXPECT_EQ(KvMonitor_MonitorFromWindow(on, MONITOR_DEFAULTTONULL), KVMONITOR_EMULATED);
  DestroyWindow(on);
  DestroyWindow(off);
}

TEST_F(KvMonitor, WindowsAreCentredAndBroughtBackOntoTheWorkArea) {
  HWND w = MakeWindow(0, 0, 101, 51);
  ASSERT_TRUE(KvMonitor_CenterWindow(w));
  RECT r = WindowRect(w);
  EXPECT_EQ(r.left, 461);  // (1024 - 101) / 2 on the full screen
  EXPECT_EQ(r.top, 358);
  EXPECT_EQ(r.right - r.left, 101);

  // TRUE centres in the work area. The task bar takes height only, so top changes from 358 to 343
  // while left would stay at 461.
  ASSERT_TRUE(KvMonitor_CenterWindowToMonitor(nullptr, w, TRUE));
  EXPECT_EQ(WindowRect(w).top, 343);  // (738 - 51) / 2 in the work area

  // Now the window covers (1000, 700)-(1101, 751), past the right edge and into the task bar.
  // Clipping has to pull it back on both axes.
  SetWindowPos(w, nullptr, 1000, 700, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  ASSERT_TRUE(KvMonitor_ClipWindowToMonitor(w, w, TRUE));
  r = WindowRect(w);
  EXPECT_EQ(r.left, 1024 - 101);
  EXPECT_EQ(r.top, 738 - 51);

  // A visible window stays; one that shows nowhere comes back.
  EXPECT_TRUE(KvMonitor_IsWindowOnScreen(w));
  // The result tells whether the window had to be moved, so FALSE here is the good case and the
  // position must be unchanged.
  EXPECT_FALSE(KvMonitor_MakeSureWindowIsVisible(w));
  EXPECT_EQ(WindowRect(w).left, 1024 - 101);
  // Off the screen on both axes. Each axis goes to its nearer edge: x 3000 back to 923, y -400 up
  // to 0.
  SetWindowPos(w, nullptr, 3000, -400, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_FALSE(KvMonitor_IsWindowOnScreen(w));
  EXPECT_TRUE(KvMonitor_MakeSureWindowIsVisible(w));
  r = WindowRect(w);
  EXPECT_EQ(r.left, 1024 - 101);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.bottom - r.top, 51);
  DestroyWindow(w);
}

TEST_F(KvMonitor, ChildWindowsMoveInTheirParentsCoordinates) {
  HWND parent = MakeWindow(200, 100, 400, 300);
  HWND child = MakeWindow(10, 10, 40, 20, WS_CHILD | WS_VISIBLE, parent);
  // A child is centred on the screen, not in its parent, but it must be moved in parent
  // coordinates. Screen position (492, 374) is (292, 274) inside the parent at (200, 100); passing
  // the screen values unconverted would add the parent's offset a second time.
  ASSERT_TRUE(KvMonitor_CenterWindow(child));
  RECT r = WindowRect(child);
  EXPECT_EQ(r.left, (1024 - 40) / 2);
  EXPECT_EQ(r.top, (768 - 20) / 2);
  // Destroying the parent destroys the child with it.
  DestroyWindow(parent);
}

// Without the stand-in the kernel binds the window layer's own functions
// from "USER32".
TEST(KvMonitorBinding, UsesTheWindowLayersMonitors) {
  // The module is found by name in any case, with or without the extension, so the kernel's
  // spelling leads to the same handle.
  HMODULE user = GetModuleHandleW(u"USER32");
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(GetModuleHandleW(u"user32.dll"), user);
  EXPECT_EQ(GetModuleHandleW(u"User32.DLL"), user);
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(user, "MonitorFromPoint")),
            reinterpret_cast<void*>(&MonitorFromPoint));

  KvMonitor_Bind();
  SIZE screen = Plat_ScreenSize();
  HMONITOR monitor = KvMonitor_MonitorFromPoint(POINT{0, 0}, 0);
  EXPECT_EQ(monitor, MonitorFromPoint(POINT{0, 0}, 0));
  EXPECT_NE(monitor, KVMONITOR_EMULATED);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(KvMonitor_GetMonitorInfo(monitor, &info));
  EXPECT_EQ(info.rcMonitor.right, screen.cx);
  EXPECT_EQ(info.rcMonitor.bottom, screen.cy);

  // Only 10 of its 60 columns are on the screen, which is enough to count as visible. Clipping
  // then moves it left by 50 so that its right edge meets the screen's.
  HWND w = MakeWindow(screen.cx - 10, 5, 60, 40);
  EXPECT_TRUE(KvMonitor_IsWindowOnScreen(w));
  RECT area;
  ASSERT_TRUE(KvMonitor_GetMonitorRect(w, &area, TRUE));
  EXPECT_EQ(area.right, screen.cx);
  ASSERT_TRUE(KvMonitor_ClipWindowToMonitor(nullptr, w, FALSE));
  EXPECT_EQ(WindowRect(w).right, screen.cx);
  DestroyWindow(w);
}

TEST(KvMonitorBinding, ColourDepthOfTheScreenAndEveryMonitor) {
  KvMonitor_Bind();
  EXPECT_TRUE(KvIsHighColor());
  EXPECT_TRUE(KvIsAllMonitorsHighColor());
  // Each monitor's device opens by its name; unknown devices and drivers
  // do not.
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  // The monitor's device name, filled in because cbSize covers the longer structure, is what
  // CreateDCW opens below.
  ASSERT_TRUE(KvMonitor_GetMonitorInfo(KvMonitor_MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info));
  HDC dc = CreateDCW(u"display", info.szDevice, nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 32);
  DeleteDC(dc);
  EXPECT_EQ(CreateDCW(u"DISPLAY", u"\\\\.\\DISPLAY9", nullptr, nullptr), nullptr);
  EXPECT_EQ(CreateDCW(u"WINSPOOL", nullptr, nullptr, nullptr), nullptr);
}

}  // namespace
