// The external video device list: loading the driver modules, the current
// device, opening, closing and sending frames, and the refresh that probes
// hot-pluggable devices.
#include "video/videodevices.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "host/services.h"
#include "platform/files/findfile.h"
#include "platform/modules/module.h"
#include "platform/threads/critical_section.h"
#include "project/appupdate.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/core/settings/reghelpers.h"

namespace {

constexpr WPARAM kVdevArrival = 0x8000;         // DBT_DEVICEARRIVAL
constexpr WPARAM kVdevRemoveComplete = 0x8004;  // DBT_DEVICEREMOVECOMPLETE
constexpr DWORD kVdevTypeInterface = 5;         // DBT_DEVTYP_DEVICEINTERFACE
// The array's size counts its terminating null, which VideoDevices_Init copies along with the
// name.
constexpr WCHAR kVdevDriversFolder[] = u"Video Hardware Drivers";

// State shared by all functions here. The list is filled while the drivers load and emptied in
// VideoDevices_Destroy; in between, entries neither move nor change order, so indexes and entry
// pointers hold.
struct VideoDeviceList {
  // A thread that already owns a critical section may enter it again, so the holder of
  // VideoDevices_LockCurrent can call the other functions here.
  CRITICAL_SECTION lock;
  std::vector<tVIDEODEVICEENTRY> entries;
  std::vector<HMODULE> modules;
  HWND window = nullptr;
  // Index into entries, or -1 when no device is selected. A selected device may still be
  // disconnected.
  LONG current = -1;
  SIZE frameSize{};
  double frameRate = 0.0;
  // Tested before the lock is entered, because the critical section exists only between
  // initialisation and destruction.
  bool created = false;
};

VideoDeviceList g_videoDevices;

class VideoDeviceListLock {
 public:
  VideoDeviceListLock() { EnterCriticalSection(&g_videoDevices.lock); }
  ~VideoDeviceListLock() { LeaveCriticalSection(&g_videoDevices.lock); }
  VideoDeviceListLock(const VideoDeviceListLock&) = delete;
  VideoDeviceListLock& operator=(const VideoDeviceListLock&) = delete;
};

bool VdevConnected(const tVIDEODEVICEENTRY& e) { return (e.flags & KVVIDEODEV_CONNECTED) != 0; }

// The caller holds the lock while using the result. Null means nothing is selected, not that the
// device is disconnected; callers test that separately.
tVIDEODEVICEENTRY* VdevCurrent() {
  const LONG i = g_videoDevices.current;
  return i >= 0 && size_t(i) < g_videoDevices.entries.size() ? &g_videoDevices.entries[size_t(i)] : nullptr;
}

tVIDEODEVICEENTRY* VdevAt(LONG index) {
  return index >= 0 && size_t(index) < g_videoDevices.entries.size() ? &g_videoDevices.entries[size_t(index)] : nullptr;
}

// Used when a device is selected but not connected; asks the host to refresh its toolbar states.
void VdevReportMissing() { Host_PostAppUpdate(KVAPPUPDATE_TOOLBARSTATES); }

template <class T>
T VdevEntryPoint(HMODULE module, const char* name) {
  return reinterpret_cast<T>(GetProcAddress(module, name));
}

// One driver module: its devices appended; false when it gave none.
bool VdevLoadDriver(LPCWSTR path) {
  // The module stays loaded only if it made at least one device, because the code behind those
  // device objects lives in it.
  HMODULE module = LoadLibraryW(path);
  if (module == nullptr) return false;
  auto setMetric = VdevEntryPoint<KVVIDEODRIVER_SETPARENTMETRIC>(module, "KvVideoDriver_SetParentMetric");
  auto resetLang = VdevEntryPoint<KVVIDEODRIVER_RESETLANGID>(module, "KvVideoDriver_ResetLangID");
  auto count = VdevEntryPoint<KVVIDEODRIVER_GETDEVICECOUNT>(module, "KvVideoDriver_GetDeviceCount");
  auto query = VdevEntryPoint<KVVIDEODRIVER_QUERYDEVICEINFO>(module, "KvVideoDriver_QueryDeviceInfo");
  auto create = VdevEntryPoint<KVVIDEODRIVER_CREATEINSTANCE>(module, "KvVideoDriver_CreateInstance");
  // All five entry points are required. The null tests come first, so setMetric is called only
  // once it is known to exist; a 0 from it rejects the driver.
  if (!setMetric || !resetLang || !count || !query || !create || setMetric(Host_Root()) == 0) {
    FreeLibrary(module);
    return false;
  }
  // Set before the devices are queried, so that the driver knows the language when it is asked for
  // names.
  resetLang(Host_Language() != nullptr ? KvLang_GetLCID(Host_Language()) : 0);
  const LONG devices = count();
  size_t made = 0;
  for (LONG i = 0; i < devices; ++i) {
    tVIDEODEVICEENTRY e{};
    // Handed to the query and then to the creation of the same device, so each pass starts with
    // its own zeroed block.
    BYTE area[16] = {};
    DWORD flags = 0;
    // One failing device is skipped without giving up the rest. The index passed to the driver is
    // its own count, not the position in the list.
    if (FAILED(query(area, &e.guid, &flags, e.name, KVVIDEODEV_NAMECHARS, i))) continue;
    e.name[KVVIDEODEV_NAMECHARS - 1] = 0;
    // Only the driver's share of the bits is accepted; the connected and open bits are kept by
    // this code as the device changes state.
    e.flags = flags & KVVIDEODEV_DRIVERBITS;
    e.frameBuffer.size = sizeof(tKVDEVICEFRAMEBUFFER);
    if (FAILED(create(&e.device, area, i)) || e.device == nullptr) continue;
    g_videoDevices.entries.push_back(e);
    ++made;
  }
  if (made == 0) {
    FreeLibrary(module);
    return false;
  }
  g_videoDevices.modules.push_back(module);
  return true;
}

// The folder must end in a separator, since the pattern and file names are appended directly.
void VideoDrivers_Load(LPCWSTR folder) {
  WCHAR pattern[MAX_PATH];
  const size_t n = std::char_traits<WCHAR>::length(folder);
  // The pattern takes 5 characters and a null, hence 6.
  if (n + 6 >= MAX_PATH) return;
  std::memcpy(pattern, folder, n * sizeof(WCHAR));
  std::memcpy(pattern + n, u"*.DLL", 6 * sizeof(WCHAR));
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileW(pattern, &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const size_t m = std::char_traits<WCHAR>::length(found.cFileName);
    // A path that would not fit is skipped; continue in a do loop still runs the FindNextFileW
    // condition, so the search moves on.
    if (n + m + 1 > MAX_PATH) continue;
    WCHAR path[MAX_PATH];
    std::memcpy(path, folder, n * sizeof(WCHAR));
    std::memcpy(path + n, found.cFileName, (m + 1) * sizeof(WCHAR));
    VdevLoadDriver(path);
  } while (FindNextFileW(find, &found));
  FindClose(find);
}

}  // namespace

// The order matters: the drivers load, the refresh sets the connected bits, and then the saved
// device is selected. Calling this again first destroys the old list. Without a GUID text, or with
// one that does not parse, no device is selected.
HRESULT VideoDevices_InitFrom(HWND window, LPCWSTR guidText, LPCWSTR folder) {
  if (g_videoDevices.created) VideoDevices_Destroy();
  InitializeCriticalSection(&g_videoDevices.lock);
  g_videoDevices.created = true;
  g_videoDevices.current = -1;
  {
    VideoDeviceListLock hold;
    if (folder != nullptr) VideoDrivers_Load(folder);
    g_videoDevices.window = window;
  }
  // Devices without hot-plug get their connected bit only here; before this,
  // VideoDevices_LockCurrent would refuse them.
  VideoDrivers_RefreshAll();
  if (guidText != nullptr) {
    GUID guid{};
    if (SUCCEEDED(KvGuidFromString(guidText, &guid))) VideoDevices_Select(&guid);
  }
  return S_OK;
}

// If the module path is unavailable or too long, the list is still created, only without drivers,
// so the other functions keep working.
HRESULT VideoDevices_Init(HWND window, LPCWSTR guidText) {
  WCHAR folder[MAX_PATH] = {};
  if (KvGetModulePath(nullptr, folder, MAX_PATH) == 0) return VideoDevices_InitFrom(window, guidText, nullptr);
  const size_t n = std::char_traits<WCHAR>::length(folder);
  // Leaves room for the folder name with its null and for the trailing slash added afterwards.
  if (n + std::size(kVdevDriversFolder) + 1 >= MAX_PATH) return VideoDevices_InitFrom(window, guidText, nullptr);
  std::memcpy(folder + n, kVdevDriversFolder, sizeof kVdevDriversFolder);
  KvAddSlashToPathName(folder, MAX_PATH);
  return VideoDevices_InitFrom(window, guidText, folder);
}

// Devices are released in reverse order of loading and before their modules are freed, since
// Release runs code inside those modules. The lock is deleted last, after its holder has left
// scope. Entry pointers and borrowed device objects are invalid afterwards.
void VideoDevices_Destroy() {
  if (!g_videoDevices.created) return;
  {
    VideoDeviceListLock hold;
    for (auto it = g_videoDevices.entries.rbegin(); it != g_videoDevices.entries.rend(); ++it) {
      if ((it->flags & KVVIDEODEV_OPEN) && it->busy == 0) it->device->Close();
      it->device->Release();
    }
    g_videoDevices.entries.clear();
  }
  for (HMODULE m : g_videoDevices.modules) FreeLibrary(m);
  g_videoDevices.modules.clear();
  DeleteCriticalSection(&g_videoDevices.lock);
  g_videoDevices.created = false;
  g_videoDevices.window = nullptr;
  g_videoDevices.current = -1;
  g_videoDevices.frameSize = SIZE{};
  g_videoDevices.frameRate = 0.0;
}

// Device notices come through the frame's WM_DEVICECHANGE on this system;
// nothing is registered with the window system.
void VideoDevices_UnregisterNotifications() {}

// Closes each hot-plug device before probing it, so an open one is interrupted and reopened by a
// later frame. Its failure mark is cleared to allow a fresh try. Other devices are taken as
// connected without a probe.
int VideoDrivers_RefreshAll() {
  if (!g_videoDevices.created) return 1;
  {
    VideoDeviceListLock hold;
    for (auto it = g_videoDevices.entries.rbegin(); it != g_videoDevices.entries.rend(); ++it) {
      if (it->flags & KVVIDEODEV_HOTPLUG) {
        VideoDevice_Close(&*it);
        // Only S_OK counts as present; other success codes such as S_FALSE mean disconnected.
        const bool connected = it->device->Probe() == S_OK;
        it->flags = connected ? (it->flags | KVVIDEODEV_CONNECTED) : (it->flags & ~KVVIDEODEV_CONNECTED);
        it->failed = 0;
      } else {
        it->flags |= KVVIDEODEV_CONNECTED;
      }
    }
  }
  // Posted after the lock is left.
  Host_PostAppUpdate(KVAPPUPDATE_VIDEODEVICES);
  return 1;
}

// The notice header starts with two DWORDs, size and then type, so a header that is not null must
// have at least 8 readable bytes.
BOOL VideoDevices_IsDeviceChange(WPARAM wParam, const void* header) {
  if (wParam != kVdevArrival && wParam != kVdevRemoveComplete) return FALSE;
  if (header == nullptr) return FALSE;
  DWORD type = 0;
  std::memcpy(&type, static_cast<const BYTE*>(header) + 4, sizeof type);  // after dbch_size
  return type == kVdevTypeInterface ? TRUE : FALSE;
}

// Closes the old device before switching, even when the same one is chosen again. A null or
// unknown GUID leaves nothing selected; with duplicates the first entry wins.
int VideoDevices_Select(const GUID* guid) {
  if (!g_videoDevices.created) return 1;
  VideoDeviceListLock hold;
  if (tVIDEODEVICEENTRY* e = VdevCurrent(); e && VdevConnected(*e) && (e->flags & KVVIDEODEV_OPEN)) {
    VideoDevice_Close(e);
  }
  g_videoDevices.current = -1;
  for (size_t i = 0; guid != nullptr && i < g_videoDevices.entries.size(); ++i) {
    if (g_videoDevices.entries[i].guid == *guid) {
      g_videoDevices.current = LONG(i);
      break;
    }
  }
  return 1;
}

// A non-null result comes with the lock held, and the same thread must pass it to
// VideoDevices_Unlock. On null the lock is already released. A caller that passes notConnected
// learns of a disconnected device through it; otherwise the host is notified.
tVIDEODEVICEENTRY* VideoDevices_LockCurrent(BOOL* notConnected) {
  if (notConnected) *notConnected = FALSE;
  if (!g_videoDevices.created) return nullptr;
  EnterCriticalSection(&g_videoDevices.lock);
  tVIDEODEVICEENTRY* e = VdevCurrent();
  if (e != nullptr && VdevConnected(*e)) return e;
  LeaveCriticalSection(&g_videoDevices.lock);
  if (e != nullptr) {
    if (notConnected) {
      *notConnected = TRUE;
    } else {
      VdevReportMissing();
    }
  }
  return nullptr;
}

// Null means that VideoDevices_LockCurrent kept no lock, so there is nothing to leave.
void VideoDevices_Unlock(tVIDEODEVICEENTRY* entry) {
  if (entry != nullptr) LeaveCriticalSection(&g_videoDevices.lock);
}

void VideoDevices_SetSuspended(LONG value) {
  if (!g_videoDevices.created) return;
  {
    VideoDeviceListLock hold;
    tVIDEODEVICEENTRY* e = VdevCurrent();
    if (e != nullptr && VdevConnected(*e)) {
      // Going from suspended to running forgets an earlier failure; repeating 0 on a running
      // device does not.
      if (e->suspended && !value) e->failed = 0;
      e->suspended = value;
    } else if (e != nullptr) {
      VdevReportMissing();
    }
  }
  // Lifts the suspension from a disconnected device too, so it is not still suspended when it
  // comes back. Suspending, in contrast, reaches only a connected one.
  if (value == 0) {
    VideoDeviceListLock hold;
    if (tVIDEODEVICEENTRY* e = VdevCurrent()) e->suspended = 0;
  }
}

// The device stays selected, so the next frame sent to it opens it again unless it is suspended.
int VideoDevices_CloseCurrent() {
  if (!g_videoDevices.created) return 0;
  VideoDeviceListLock hold;
  tVIDEODEVICEENTRY* e = VdevCurrent();
  if (e != nullptr && VdevConnected(*e)) {
    VideoDevice_Close(e);
  } else if (e != nullptr) {
    VdevReportMissing();
  }
  return 0;
}

// The format is stored even when no device can take it yet. A null size keeps the previous one.
// The result 1, which is S_FALSE, means that there was no connected device to ask.
HRESULT VideoDevices_SetFormat(const SIZE* frameSize, double frameRate) {
  if (!g_videoDevices.created) return 1;
  VideoDeviceListLock hold;
  if (frameSize) g_videoDevices.frameSize = *frameSize;
  g_videoDevices.frameRate = frameRate;
  tVIDEODEVICEENTRY* e = VdevCurrent();
  if (e == nullptr) return 1;
  if (!VdevConnected(*e)) {
    VdevReportMissing();
    return 1;
  }
  const HRESULT hr = e->device->SetFormat(&g_videoDevices.frameSize, frameRate);
  // A device that cannot take the format is reopened with the next frame.
  if (hr != S_OK) VideoDevice_Close(e);
  return hr;
}

// The result points into the entry, so it is to be used only while the list lock is held. A device
// marked as failed is not asked.
tKVDEVICEFRAMEBUFFER* VideoDevices_GetFrameBuffer(tVIDEODEVICEENTRY* entry) {
  if (entry == nullptr || entry->failed) return nullptr;
  DWORD value = 0;
  return SUCCEEDED(entry->device->GetFrameBuffer(&entry->frameBuffer, &value)) ? &entry->frameBuffer : nullptr;
}

// busy counts calls in progress: a nested open or close during a driver call finds it above 0 and
// leaves the driver alone. Only S_OK sets the open bit. A failure code marks the device as failed,
// while another success code leaves it closed and unmarked.
void VideoDevice_Open(tVIDEODEVICEENTRY* entry, const BITMAPINFOHEADER* header) {
  if (entry->busy++ == 0 && !(entry->flags & KVVIDEODEV_OPEN) && !entry->suspended) {
    const HRESULT hr = entry->device->Open(header);
    if (hr == S_OK) entry->flags |= KVVIDEODEV_OPEN;
    if (FAILED(hr)) entry->failed = 1;
  }
  --entry->busy;
}

// When the device is busy nothing is closed and the open bit stays set, so the state still matches
// the driver.
void VideoDevice_Close(tVIDEODEVICEENTRY* entry) {
  if (entry->busy++ == 0 && (entry->flags & KVVIDEODEV_OPEN)) {
    entry->device->Close();
    entry->flags &= ~KVVIDEODEV_OPEN;
  }
  --entry->busy;
}

// Opens the device on demand with this frame's header. The result 1 means it did not open, for
// instance because it is suspended, and the frame was not sent.
HRESULT VideoDevice_SendFrame(tVIDEODEVICEENTRY* entry, const BITMAPINFOHEADER* header, double time, BOOL native,
                              const void* pixels, LONG /*stride*/, BOOL flag) {
  if (entry == nullptr || !VdevConnected(*entry)) return KVERR_DEVICEUNAVAILABLE;
  VideoDevice_Open(entry, header);
  if (!(entry->flags & KVVIDEODEV_OPEN)) return 1;
  return entry->device->SendFrame(header, pixels, native, time, flag ? TRUE : FALSE);
}

LONG VideoDevices_GetCount() {
  if (!g_videoDevices.created) return 0;
  VideoDeviceListLock hold;
  return LONG(g_videoDevices.entries.size());
}

LONG VideoDevices_GetCurrentIndex() { return g_videoDevices.current; }

BOOL VideoDevice_GetGuid(LONG index, GUID* out) {
  if (!g_videoDevices.created) return FALSE;
  VideoDeviceListLock hold;
  const tVIDEODEVICEENTRY* e = VdevAt(index);
  if (e == nullptr || out == nullptr) return FALSE;
  *out = e->guid;
  return TRUE;
}

// -1 stands for a bad index or no list; it has all bits set, so test for it before testing single
// flags.
LONG VideoDevice_GetFlags(LONG index) {
  if (!g_videoDevices.created) return -1;
  VideoDeviceListLock hold;
  const tVIDEODEVICEENTRY* e = VdevAt(index);
  return e != nullptr ? LONG(e->flags) : -1;
}

// Cuts the name to fit and returns its length without the null: "Camera" into 5 characters gives
// "Came" and 4.
int VideoDevice_GetName(LONG index, LPWSTR out, int length) {
  if (!g_videoDevices.created || out == nullptr || length <= 0) return -1;
  VideoDeviceListLock hold;
  const tVIDEODEVICEENTRY* e = VdevAt(index);
  if (e == nullptr) return -1;
  const int n = std::min<int>(int(std::char_traits<WCHAR>::length(e->name)), length - 1);
  std::memcpy(out, e->name, size_t(n) * sizeof(WCHAR));
  out[n] = 0;
  return n;
}

// The pointer is borrowed: no reference is added and the lock is released on return. It stays
// usable only until VideoDevices_Destroy releases the device.
IKvVideoOutDevice* VideoDevice_GetObject(LONG index) {
  if (!g_videoDevices.created) return nullptr;
  VideoDeviceListLock hold;
  const tVIDEODEVICEENTRY* e = VdevAt(index);
  return e != nullptr ? e->device : nullptr;
}

BOOL VideoDevice_SupportsRecompression(const tVIDEODEVICEENTRY* e) {
  return e != nullptr && (e->flags & KVVIDEODEV_RECOMPRESS) ? TRUE : FALSE;
}
BOOL VideoDevice_HasFailed(const tVIDEODEVICEENTRY* e) { return e != nullptr && e->failed ? TRUE : FALSE; }
void VideoDevice_ClearFailed(tVIDEODEVICEENTRY* e) {
  if (e != nullptr) e->failed = 0;
}

HRESULT VideoDevice_QueryValue(tVIDEODEVICEENTRY* e, DWORD* value, DWORD* word) {
  if (e == nullptr || e->device == nullptr) return E_NOINTERFACE;
  return e->device->QueryValue(value, word);
}

LONG VideoDevice_GetPageCount(LONG index) {
  IKvVideoOutDevice* d = VideoDevice_GetObject(index);
  return d != nullptr ? d->GetPageCount() : 0;
}

HRESULT VideoDevice_CreatePage(LONG index, LONG page, IPropertyPage** out) {
  IKvVideoOutDevice* d = VideoDevice_GetObject(index);
  if (d == nullptr) return E_NOINTERFACE;
  return d->CreatePage(page, out, Host_Language() != nullptr ? KvLang_GetLCID(Host_Language()) : 0);
}

// The pointer at block must be null or come from new[], because it is deleted before the new array
// is stored. The caller owns the result, even when the driver then reports a failure.
HRESULT VideoDevice_GetSettings(LONG index, BYTE** block, DWORD* size) {
  IKvVideoOutDevice* d = VideoDevice_GetObject(index);
  if (d == nullptr) return E_NOINTERFACE;
  if (block == nullptr) return E_POINTER;
  delete[] *block;
  *block = nullptr;
  // A driver without settings still gets a one-byte array, so null means only that memory ran out;
  // the size reported is then 0.
  const DWORD n = d->GetSettingsSize();
  *block = new (std::nothrow) BYTE[n ? n : 1]();
  if (*block == nullptr) return E_OUTOFMEMORY;
  if (size) *size = n;
  return d->GetSettings(block);
}

// No length is passed on, so the block must have the layout and size this device's own settings
// use.
HRESULT VideoDevice_SetSettings(LONG index, const BYTE* block) {
  IKvVideoOutDevice* d = VideoDevice_GetObject(index);
  if (d == nullptr) return E_NOINTERFACE;
  if (block == nullptr) return E_POINTER;
  return d->SetSettings(block);
}

HRESULT VideoDevice_DefaultAll(LONG index) {
  IKvVideoOutDevice* d = VideoDevice_GetObject(index);
  return d != nullptr ? d->DefaultAll() : E_NOINTERFACE;
}
