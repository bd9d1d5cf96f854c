/*
 * Queues device notices raised on other threads and broadcasts them as WM_DEVICECHANGE from one
 * thread. The raise functions fill a notice and hand it to DevNoticeRaise, which queues it and
 * posts a wake to a hidden message-only window; that window's procedure empties the queue and
 * sends each record to the top-level windows. The window belongs to the thread that calls Start,
 * so delivery needs that thread to pump messages. Queue and window handle share one lock, and a
 * null handle means stopped.
 */
#include "platform/window/devicechange.h"

#include <cstddef>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/window/devicechange_internal.h"
#include "platform/window/message.h"
#include "platform/window/winuser.h"
#include "platform/window/wnd.h"

namespace {

constexpr WCHAR kDevNoticeClass[] = u"TarnDeviceNotices";
constexpr UINT kDevNoticeWake = WM_USER + 1;

struct DevNotice {
  WPARAM event = 0;
  DWORD type = 0;  // DBT_DEVTYP_VOLUME or DBT_DEVTYP_DEVICEINTERFACE
  DWORD unitMask = 0;
  WORD flags = 0;
  std::u16string path;
};

// g_devNoticeLock guards the queue and the window; raisers on any thread
// queue and wake the window, which delivers on its own thread.
std::mutex g_devNoticeLock;
std::deque<DevNotice> g_devNoticeQueue;
HWND g_devNoticeWindow = nullptr;
// Start and Stop use this outside the lock, so both belong on the same thread; DestroyWindow needs
// the creating thread anyway.
bool g_devNoticeMonitor = false;

void DevNoticeDeliver(const DevNotice& n) {
  // Each window reads the record during its call only, as with a sent message.
  std::vector<BYTE> record;
  if (n.type == DBT_DEVTYP_VOLUME) {
    DEV_BROADCAST_VOLUME v{};
    v.dbcv_size = sizeof v;
    v.dbcv_devicetype = DBT_DEVTYP_VOLUME;
    v.dbcv_unitmask = n.unitMask;
    v.dbcv_flags = n.flags;
    record.assign(reinterpret_cast<const BYTE*>(&v), reinterpret_cast<const BYTE*>(&v) + sizeof v);
  } else {
    // The record is as long as its path: the name starts at byte 28, so a 10-character path gives
    // 28 + 11 * 2 = 50 bytes, terminator included.
    const size_t size = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + (n.path.size() + 1) * sizeof(WCHAR);
    record.assign(size, 0);
    DEV_BROADCAST_DEVICEINTERFACE_W head{};
    head.dbcc_size = static_cast<DWORD>(size);
    head.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    // Copy only up to the name: with an empty path the record has 30 bytes, fewer than the padded
    // struct. The class GUID stays zero.
    memcpy(record.data(), &head, offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name));
    memcpy(record.data() + offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name), n.path.c_str(),
           (n.path.size() + 1) * sizeof(WCHAR));
  }
  // The handles are collected first because a receiver may create or destroy windows while
  // handling the notice; IsWindow then skips those already gone.
  std::vector<HWND> windows;
  EnumWindows(
      [](HWND w, LPARAM list) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(w);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&windows));
  for (HWND w : windows) {
    if (IsWindow(w)) SendMessageW(w, WM_DEVICECHANGE, n.event, reinterpret_cast<LPARAM>(record.data()));
  }
}

LRESULT CALLBACK DevNoticeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != kDevNoticeWake) return DefWindowProcW(hwnd, msg, wParam, lParam);
  for (;;) {
    DevNotice n;
    {
      std::lock_guard<std::mutex> lock(g_devNoticeLock);
      // Checked again for every notice, since a receiver may have called Stop during the last
      // delivery. The lock is released before delivering, or a receiver that raises a notice would
      // deadlock.
      if (g_devNoticeWindow != hwnd || g_devNoticeQueue.empty()) return 0;
      n = std::move(g_devNoticeQueue.front());
      g_devNoticeQueue.pop_front();
    }
    DevNoticeDeliver(n);
  }
}

void DevNoticeRaise(DevNotice n) {
  if (n.event != DBT_DEVICEARRIVAL && n.event != DBT_DEVICEREMOVECOMPLETE) return;
  std::lock_guard<std::mutex> lock(g_devNoticeLock);
  if (!g_devNoticeWindow) return;
  g_devNoticeQueue.push_back(std::move(n));
  // One wake per notice is harmless: a wake finding the queue empty does nothing.
  PostMessageW(g_devNoticeWindow, kDevNoticeWake, 0, 0);
}

}  // namespace

extern "C" BOOL Plat_DeviceNotices_Start(BOOL followSystem) {
  static std::once_flag registered;
  std::call_once(registered, [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_GLOBALCLASS;
    wc.lpfnWndProc = DevNoticeProc;
    wc.lpszClassName = kDevNoticeClass;
    RegisterClassExW(&wc);
  });
  {
    std::lock_guard<std::mutex> lock(g_devNoticeLock);
    if (g_devNoticeWindow) return FALSE;
  }
  // A message-only window: it is no top-level window and gets no notice itself.
  HWND window = CreateWindowExW(0, kDevNoticeClass, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  if (!window) return FALSE;
  {
    std::lock_guard<std::mutex> lock(g_devNoticeLock);
    // Raisers can queue from here on, so the monitor starts only afterwards. If it fails to start,
    // notices raised by other callers still work.
    g_devNoticeWindow = window;
  }
  g_devNoticeMonitor = followSystem && PlatUdevMonitor_Start();
  return TRUE;
}

extern "C" void Plat_DeviceNotices_Stop() {
  // The monitor only queues, so it ends without waiting on this thread.
  if (g_devNoticeMonitor) PlatUdevMonitor_Stop();
  g_devNoticeMonitor = false;
  HWND window = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_devNoticeLock);
    window = g_devNoticeWindow;
    // Cleared under the lock before the window is destroyed, so no raiser posts to a dead handle.
    g_devNoticeWindow = nullptr;
    g_devNoticeQueue.clear();
  }
  if (window) DestroyWindow(window);
}

extern "C" void Plat_DeviceNotices_Volume(WPARAM event, DWORD unitMask, WORD flags) {
  DevNotice n;
  n.event = event;
  n.type = DBT_DEVTYP_VOLUME;
  n.unitMask = unitMask;
  n.flags = flags;
  DevNoticeRaise(std::move(n));
}

extern "C" void Plat_DeviceNotices_Interface(WPARAM event, LPCWSTR path) {
  DevNotice n;
  n.event = event;
  n.type = DBT_DEVTYP_DEVICEINTERFACE;
  if (path) n.path = path;
  DevNoticeRaise(std::move(n));
}
