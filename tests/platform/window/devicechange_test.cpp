// Device notices: raised on any thread, delivered as WM_DEVICECHANGE with
// their record on the thread that started them, to every top-level window.
#include "platform/window/devicechange.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/threads/thread.h"
#include "tests/platform/window/win_support.h"

namespace {

// Checks how device notices get from the thread that raises them to the windows of the thread that
// started the service. The handler turns each WM_DEVICECHANGE into a DevChangeSeen with the
// window, the event, the decoded record and the thread it ran on, and adds it to g_devChangeSeen.
// Tests start the service, raise notices, pump messages and then read that list. The list has no
// lock and relies on delivery happening on the pumping thread. TearDown stops the service, so a
// test may end with it running.
struct DevChangeSeen {
  HWND hwnd;
  WPARAM event;
  DWORD type, unitMask;
  WORD flags;
  std::u16string path;
  DWORD thread;
};
std::vector<DevChangeSeen> g_devChangeSeen;

bool DevChangeTestHandler(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (msg != WM_DEVICECHANGE) return false;
  DevChangeSeen seen{hwnd, wParam, 0, 0, 0, {}, GetCurrentThreadId()};
  DEV_BROADCAST_HDR head{};
  // Only the header is read at first, because its type decides which longer record lParam points
  // to.
  memcpy(&head, reinterpret_cast<const void*>(lParam), sizeof head);
  seen.type = head.dbch_devicetype;
  if (head.dbch_devicetype == DBT_DEVTYP_VOLUME) {
    DEV_BROADCAST_VOLUME v{};
    EXPECT_EQ(head.dbch_size, sizeof v);
    memcpy(&v, reinterpret_cast<const void*>(lParam), sizeof v);
    seen.unitMask = v.dbcv_unitmask;
    seen.flags = v.dbcv_flags;
  } else {
    const auto* name = reinterpret_cast<const WCHAR*>(reinterpret_cast<const BYTE*>(lParam) +
                                                      offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name));
    seen.path = name;
    // The name is the record's open end, so the size grows with it. For "/dev/video0", 11
    // characters and the closing zero add 12 * 2 = 24 bytes to the offset of the name.
    EXPECT_EQ(head.dbch_size, offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + (seen.path.size() + 1) * 2);
  }
  g_devChangeSeen.push_back(seen);
  *result = TRUE;
  return true;
}

class DeviceNotices : public ::testing::Test {
 protected:
  void SetUp() override {
    win_test::Reset();
    win_test::SetHandler(DevChangeTestHandler);
    g_devChangeSeen.clear();
  }
  void TearDown() override {
    Plat_DeviceNotices_Stop();
    win_test::SetHandler(nullptr);
    win_test::Reset();
  }
};

TEST_F(DeviceNotices, NoticesFromAnotherThreadReachEveryTopLevelWindowOnThisThread) {
  HWND a = win_test::MakeTop(0, 0, 50, 50);
  HWND b = win_test::MakeTop(60, 0, 50, 50);
  win_test::MakeChild(a, 0, 0, 10, 10);  // children are not told
  Plat_DeviceNotices_Volume(DBT_DEVICEARRIVAL, 1, 0);  // nothing started: dropped
  ASSERT_TRUE(Plat_DeviceNotices_Start(FALSE));
  // A second start is refused while the first is still running.
  EXPECT_FALSE(Plat_DeviceNotices_Start(FALSE));
  std::thread raiser([] {
    Plat_DeviceNotices_Volume(DBT_DEVICEARRIVAL, 1u << 4, DBTF_MEDIA);
    Plat_DeviceNotices_Volume(0x8001, 1u << 4, DBTF_MEDIA);  // not a notice these windows are told
    Plat_DeviceNotices_Interface(DBT_DEVICEREMOVECOMPLETE, u"/dev/video0");
  });
  // Joining before pumping means that all three notices have been raised when the count is taken.
  raiser.join();
  win_test::Pump();
  const DWORD self = GetCurrentThreadId();
  // Two of the raised notices are delivered, each to two windows: 2 * 2 = 4. The one raised before
  // the start, the 0x8001 event and the child window add nothing.
  ASSERT_EQ(g_devChangeSeen.size(), 4u);
  for (HWND w : {a, b}) {
    std::vector<DevChangeSeen> mine;
    for (const auto& s : g_devChangeSeen)
      if (s.hwnd == w) mine.push_back(s);
    ASSERT_EQ(mine.size(), 2u);
    EXPECT_EQ(mine[0].event, static_cast<WPARAM>(DBT_DEVICEARRIVAL));
    EXPECT_EQ(mine[0].type, static_cast<DWORD>(DBT_DEVTYP_VOLUME));
    // Bit 0 of the mask is drive A, so bit 4 is drive E.
    EXPECT_EQ(mine[0].unitMask, 1u << 4);
    EXPECT_EQ(mine[0].flags, DBTF_MEDIA);
    EXPECT_EQ(mine[1].event, static_cast<WPARAM>(DBT_DEVICEREMOVECOMPLETE));
    EXPECT_EQ(mine[1].type, static_cast<DWORD>(DBT_DEVTYP_DEVICEINTERFACE));
    EXPECT_EQ(mine[1].path, u"/dev/video0");
    EXPECT_EQ(mine[0].thread, self);
  }

  // Once stopped, raised and waiting notices are dropped.
  Plat_DeviceNotices_Volume(DBT_DEVICEREMOVECOMPLETE, 1, 0);
  Plat_DeviceNotices_Stop();
  Plat_DeviceNotices_Volume(DBT_DEVICEREMOVECOMPLETE, 1, 0);
  win_test::Pump();
  // The first of these two notices was raised while the service ran but not yet pumped, and it
  // must be lost as well.
  EXPECT_EQ(g_devChangeSeen.size(), 4u);
}

}  // namespace

namespace {

// The system's monitor starts where udev is and always stops without a hang.
TEST_F(DeviceNotices, FollowingTheSystemStartsAndStops) {
  ASSERT_TRUE(Plat_DeviceNotices_Start(TRUE));
  Plat_DeviceNotices_Stop();
  // Starting again shows that the stop left nothing behind that blocks a new start; TearDown ends
  // this second run.
  ASSERT_TRUE(Plat_DeviceNotices_Start(TRUE));
}

}  // namespace
