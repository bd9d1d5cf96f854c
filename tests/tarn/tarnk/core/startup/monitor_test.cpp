#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarnk/core/startup/monitor.h"

namespace {

class KvMonitor : public ::testing::Test {
 protected:
  void SetUp() override {
    // A 1024 x 768 screen with a 30-pixel task bar at the bottom.
    RECT screen{0, 0, 1024, 768}, work{0, 0, 1024, 738};
    KvMonitor_SetScreenForTest(&screen, &work);
  }
  void TearDown() override { KvMonitor_SetScreenForTest(nullptr, nullptr); }
};

TEST_F(KvMonitor, FromPointAndRectWithAndWithoutDefault) {
  EXPECT_EQ(KvMonitor_MonitorFromPoint(POINT{-1, 0}, MONITOR_DEFAULTTONULL), nullptr);
  EXPECT_EQ(KvMonitor_MonitorFromPoint(POINT{-1, 0}, MONITOR_DEFAULTTONEAREST), KVMONITOR_EMULATED);
  EXPECT_EQ(KvMonitor_MonitorFromPoint(POINT{1023, 767}, 0), KVMONITOR_EMULATED);
  EXPECT_EQ(KvMonitor_MonitorFromPoint(POINT{1024, 0}, 0), nullptr);
  RECT off{-100, -100, 0, 0}, touching{-100, -100, 1, 1}, right{1024, 0, 1100, 10};
  EXPECT_EQ(KvMonitor_MonitorFromRect(&off, 0), nullptr);
  EXPECT_EQ(KvMonitor_MonitorFromRect(&touching, 0), KVMONITOR_EMULATED);
  EXPECT_EQ(KvMonitor_MonitorFromRect(&right, 0), nullptr);
  EXPECT_EQ(KvMonitor_MonitorFromRect(&right, MONITOR_DEFAULTTOPRIMARY), KVMONITOR_EMULATED);
  EXPECT_EQ(KvMonitor_MonitorFromWindow(nullptr, MONITOR_DEFAULTTONEAREST), KVMONITOR_EMULATED);
}

TEST_F(KvMonitor, InfoOfTheEmulatedMonitor) {
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(KvMonitor_GetMonitorInfo(KVMONITOR_EMULATED, &info));
  EXPECT_EQ(info.rcMonitor.right, 1024);
  EXPECT_EQ(info.rcWork.bottom, 738);
  EXPECT_EQ(info.dwFlags, static_cast<DWORD>(MONITORINFOF_PRIMARY));
  EXPECT_EQ(std::u16string(info.szDevice), u"DISPLAY");

  MONITORINFO small{};
  small.cbSize = 39;
  EXPECT_FALSE(KvMonitor_GetMonitorInfo(KVMONITOR_EMULATED, &small));
  small.cbSize = sizeof small;
  EXPECT_FALSE(KvMonitor_GetMonitorInfo(reinterpret_cast<HMONITOR>(1), &small));
}

struct Call {
  HMONITOR monitor;
  RECT area;
};

BOOL CALLBACK Record(HMONITOR m, HDC, LPRECT area, LPARAM data) {
  reinterpret_cast<std::vector<Call>*>(data)->push_back({m, *area});
  return 7;
}

TEST_F(KvMonitor, EnumerateClipsToTheScreen) {
  std::vector<Call> calls;
  EXPECT_FALSE(KvMonitor_EnumDisplayMonitors(nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(KvMonitor_EnumDisplayMonitors(nullptr, nullptr, Record, reinterpret_cast<LPARAM>(&calls)), 7);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].area.right, 1024);
  RECT clip{1000, 700, 2000, 2000};
  KvMonitor_EnumDisplayMonitors(nullptr, &clip, Record, reinterpret_cast<LPARAM>(&calls));
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].area.left, 1000);
  EXPECT_EQ(calls[1].area.right, 1024);
  EXPECT_EQ(calls[1].area.bottom, 768);
  RECT outside{2000, 0, 2100, 10};
  EXPECT_TRUE(KvMonitor_EnumDisplayMonitors(nullptr, &outside, Record, reinterpret_cast<LPARAM>(&calls)));
  EXPECT_EQ(calls.size(), 2u);
}

TEST_F(KvMonitor, ClipAndCentreKeepTheSize) {
  RECT wide{-50, 100, 1150, 200};
  ASSERT_TRUE(KvMonitor_ClipRectToMonitor(nullptr, &wide, TRUE));
  EXPECT_EQ(wide.left, 0);
  EXPECT_EQ(wide.right, 1200);
  EXPECT_EQ(wide.top, 100);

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
  EXPECT_EQ(KvMonitor_GetMonitorRectFromPt(5000, 5000, &area, TRUE), &area);
  EXPECT_EQ(area.bottom, 738);
  KvMonitor_GetMonitorRectFromPt(10, 10, &area, FALSE);
  EXPECT_EQ(area.bottom, 768);
}

TEST_F(KvMonitor, OnScreenTests) {
  EXPECT_TRUE(KvMonitor_IsPointOnScreen(POINT{0, 0}));
  EXPECT_FALSE(KvMonitor_IsPointOnScreen(POINT{500, 750}));  // on the task bar
  EXPECT_FALSE(KvMonitor_IsPointOnScreen(POINT{-5, 10}));
  RECT partly{-10, -10, 1, 1}, off{-10, -10, 0, 0}, empty{5, 5, 5, 10};
  EXPECT_TRUE(KvMonitor_IsRectOnScreen(&partly));
  EXPECT_FALSE(KvMonitor_IsRectOnScreen(&off));
  EXPECT_FALSE(KvMonitor_IsRectOnScreen(&empty));
}

TEST(KvMonitorDefault, OneFullHdPrimaryMonitor) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(KvMonitor_GetMonitorInfo(KvMonitor_MonitorFromPoint(POINT{0, 0}, 0), &info));
  EXPECT_EQ(info.rcMonitor.left, 0);
  EXPECT_EQ(info.rcMonitor.right, 1920);
  EXPECT_EQ(info.rcMonitor.bottom, 1080);
  EXPECT_EQ(info.rcWork.bottom, 1080);
}

}  // namespace
