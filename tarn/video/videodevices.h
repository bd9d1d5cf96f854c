// External video output devices: driver modules in "Video Hardware Drivers"
// beside the program, their devices in one list with a current device, the
// frames the preview hands them and the device-change notices that refresh
// the list. The driver modules and their devices are outside the program:
// only the calls below are fixed.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"
#include "platform/gdi/gdidefs.h"
#include "platform/types.h"
#include "tarnk/kvapi.h"

struct IPropertyPage;

// The frame buffer a device offers for one frame: the coded format it takes
// frames in as they are (the two words a stream's GetDirectFormat reports;
// format 0: none, every frame is sent composed); the rest of the record
// belongs to the device.
struct tKVDEVICEFRAMEBUFFER {
  DWORD size;  // 72
  DWORD format;
  DWORD variant;
  BYTE device[60];
};
static_assert(sizeof(tKVDEVICEFRAMEBUFFER) == 72);

inline constexpr IID IID_IKvVideoOutDevice = {0x3D7A51C2, 0x94E0, 0x4B6F, {0x8C, 0x2A, 0x51, 0x0E, 0x7B, 0x93, 0xD4, 0x16}};

// A device made by a driver module.
struct IKvVideoOutDevice : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetFormat(const SIZE* frameSize, double frameRate) = 0;  // 4
  virtual HRESULT STDMETHODCALLTYPE GetFrameBuffer(tKVDEVICEFRAMEBUFFER* record, DWORD* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SendFrame(const BITMAPINFOHEADER* header, const void* pixels, BOOL native,
                                              double time, BOOL flag) = 0;
  virtual HRESULT STDMETHODCALLTYPE Probe() = 0;  // S_OK: connected
  virtual HRESULT STDMETHODCALLTYPE Open(const BITMAPINFOHEADER* header) = 0;  // 8
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  virtual LONG STDMETHODCALLTYPE GetPageCount() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved11() = 0;
  virtual HRESULT STDMETHODCALLTYPE CreatePage(LONG index, IPropertyPage** page, DWORD langId) = 0;  // 12
  virtual DWORD STDMETHODCALLTYPE GetSettingsSize() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSettings(BYTE** block) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSettings(const BYTE* block) = 0;
  virtual HRESULT STDMETHODCALLTYPE DefaultAll() = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryValue(DWORD* value, DWORD* word) = 0;  // 17
};
PLAT_INTERFACE(IKvVideoOutDevice, IID_IKvVideoOutDevice, IUnknown);

// The driver module's entry points.
typedef BYTE (*KVVIDEODRIVER_SETPARENTMETRIC)(void* root);
typedef void (*KVVIDEODRIVER_RESETLANGID)(DWORD langId);
typedef LONG (*KVVIDEODRIVER_GETDEVICECOUNT)();
typedef HRESULT (*KVVIDEODRIVER_QUERYDEVICEINFO)(BYTE area[16], GUID* guid, DWORD* flags, LPWSTR name, int length,
                                                 LONG index);
typedef HRESULT (*KVVIDEODRIVER_CREATEINSTANCE)(IKvVideoOutDevice** out, const BYTE area[16], LONG index);

// Entry flags.
#define KVVIDEODEV_HOTPLUG 0x1u
#define KVVIDEODEV_RECOMPRESS 0x2u
#define KVVIDEODEV_DRIVERBITS 0x3u
#define KVVIDEODEV_OPEN 0x100u
#define KVVIDEODEV_CONNECTED 0x200u

#define KVVIDEODEV_NAMECHARS 260

struct tVIDEODEVICEENTRY {
  DWORD flags;
  WCHAR name[KVVIDEODEV_NAMECHARS];
  GUID guid;
  IKvVideoOutDevice* device;
  tKVDEVICEFRAMEBUFFER frameBuffer;
  LONG suspended;
  LONG failed;
  LONG busy;
};

HRESULT VideoDevices_Init(HWND window, LPCWSTR guidText);
// The same with the driver folder given (tests; the program uses the one
// beside it).
HRESULT VideoDevices_InitFrom(HWND window, LPCWSTR guidText, LPCWSTR folder);
void VideoDevices_Destroy();
void VideoDevices_UnregisterNotifications();
int VideoDrivers_RefreshAll();
BOOL VideoDevices_IsDeviceChange(WPARAM wParam, const void* header);
int VideoDevices_Select(const GUID* guid);
tVIDEODEVICEENTRY* VideoDevices_LockCurrent(BOOL* notConnected);
void VideoDevices_Unlock(tVIDEODEVICEENTRY* entry);
void VideoDevices_SetSuspended(LONG value);
int VideoDevices_CloseCurrent();
HRESULT VideoDevices_SetFormat(const SIZE* frameSize, double frameRate);
tKVDEVICEFRAMEBUFFER* VideoDevices_GetFrameBuffer(tVIDEODEVICEENTRY* entry);

void VideoDevice_Open(tVIDEODEVICEENTRY* entry, const BITMAPINFOHEADER* header);
void VideoDevice_Close(tVIDEODEVICEENTRY* entry);
HRESULT VideoDevice_SendFrame(tVIDEODEVICEENTRY* entry, const BITMAPINFOHEADER* header, double time, BOOL native,
                              const void* pixels, LONG stride, BOOL flag);

LONG VideoDevices_GetCount();
LONG VideoDevices_GetCurrentIndex();
BOOL VideoDevice_GetGuid(LONG index, GUID* out);
LONG VideoDevice_GetFlags(LONG index);
int VideoDevice_GetName(LONG index, LPWSTR out, int length);
IKvVideoOutDevice* VideoDevice_GetObject(LONG index);
BOOL VideoDevice_SupportsRecompression(const tVIDEODEVICEENTRY* entry);
BOOL VideoDevice_HasFailed(const tVIDEODEVICEENTRY* entry);
void VideoDevice_ClearFailed(tVIDEODEVICEENTRY* entry);
HRESULT VideoDevice_QueryValue(tVIDEODEVICEENTRY* entry, DWORD* value, DWORD* word);
LONG VideoDevice_GetPageCount(LONG index);
HRESULT VideoDevice_CreatePage(LONG index, LONG page, IPropertyPage** out);
HRESULT VideoDevice_GetSettings(LONG index, BYTE** block, DWORD* size);
HRESULT VideoDevice_SetSettings(LONG index, const BYTE* block);
HRESULT VideoDevice_DefaultAll(LONG index);
