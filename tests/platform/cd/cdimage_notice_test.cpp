// An image drive tells the windows when its disc goes out or a new one goes
// in, as the system does for a real drive, so burn dialogs follow it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/cd/cdimagedrive.h"
#include "platform/cd/cdrecorder.h"
#include "platform/window/devicechange.h"
#include "tarnk/core/containers/list.h"
#include "platform/window/message.h"
#include "platform/window/winuser.h"
#include "platform/window/wnd.h"

namespace {

// Records the device-change messages a window gets while an image drive's disc is ejected, loaded
// and swapped. The window procedure appends to this shared list, which the test clears once
// notices are running. Messages are pumped before the notices stop, and the list is compared after
// everything is torn down.
std::vector<std::pair<WPARAM, DEV_BROADCAST_VOLUME>> g_cdNoticeSeen;

LRESULT CALLBACK CdNoticeTestProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_DEVICECHANGE) {
    DEV_BROADCAST_VOLUME v{};
    // The structure is copied because lParam's pointer is only good while the message is being
    // handled.
    memcpy(&v, reinterpret_cast<const void*>(lParam), sizeof v);
    g_cdNoticeSeen.push_back({wParam, v});
    return TRUE;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Empties the queue without waiting, so it returns at once when nothing is pending.
void CdNoticeTestPump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

}  // namespace

TEST(CdImageNotices, EjectAndInsertTellTheWindowsWithTheDriveLetter) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = CdNoticeTestProc;
  wc.lpszClassName = u"CdNoticeTestWindow";
  RegisterClassW(&wc);
  // Created without a parent, since device-change broadcasts go to top-level windows.
  HWND window = CreateWindowExW(0, u"CdNoticeTestWindow", nullptr, WS_OVERLAPPED, 0, 0, 20, 20, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  KvCdImage_RemoveAll();
  tKVCDIMAGEDRIVE drive{};
  drive.driveLetter = 4;  // E:
  const int index = KvCdImage_AddDrive(&drive);
  tKVLIST* recorders = nullptr;
  ASSERT_EQ(cdr_AutoFindDevices(&recorders, 2), S_OK);
  ASSERT_GE(recorders->count, 1);
  tPARAMETERS_DEVDES* device = nullptr;
  // The list's items are device pointers; this takes the first. It belongs to the list, which
  // therefore stays alive until the recorder is closed.
  memcpy(&device, recorders->items, sizeof device);
  HKVCD recorder = nullptr;
  ASSERT_EQ(cdr_Open(&device->id, &recorder), S_OK);
  ASSERT_TRUE(Plat_DeviceNotices_Start(FALSE));
  g_cdNoticeSeen.clear();

  cdr_Eject(recorder, 1);
  cdr_Eject(recorder, 1);  // already out: nothing more
  cdr_Eject(recorder, 0);
  KvCdImage_InsertBlank(index);  // swapped for a blank one: out, then in
  CdNoticeTestPump();

  Plat_DeviceNotices_Stop();
  cdr_Close(recorder);
  cdr_KillAutoFindDevices(recorders);
  KvCdImage_RemoveAll();
  DestroyWindow(window);
  // The first eject gives a removal, the second nothing, loading an arrival, and the swap a
  // removal and an arrival: four in all.
  const WPARAM want[] = {DBT_DEVICEREMOVECOMPLETE, DBT_DEVICEARRIVAL, DBT_DEVICEREMOVECOMPLETE, DBT_DEVICEARRIVAL};
  ASSERT_EQ(g_cdNoticeSeen.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(g_cdNoticeSeen[i].first, want[i]) << i;
    EXPECT_EQ(g_cdNoticeSeen[i].second.dbcv_devicetype, static_cast<DWORD>(DBT_DEVTYP_VOLUME));
    // The mask has one bit per drive letter counted from A as 0, so letter 4 gives 16.
    EXPECT_EQ(g_cdNoticeSeen[i].second.dbcv_unitmask, 1u << 4);
    EXPECT_EQ(g_cdNoticeSeen[i].second.dbcv_flags, DBTF_MEDIA);
  }
}
