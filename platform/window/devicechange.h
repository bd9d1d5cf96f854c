// Device notices: WM_DEVICECHANGE sent to the top-level windows when a
// volume's medium arrives or leaves (a disc put in or ejected, a stick
// plugged in or out) or a device interface (a camera) comes or goes. The
// notices come from libudev's monitor, from the image drives when their
// medium is swapped, and from tests; whatever thread raises them, they are
// delivered on the thread that started the notices, each window getting the
// record for the duration of its call.
#pragma once

#include "platform/types.h"
#include "platform/window/sysmessages.h"

// WM_DEVICECHANGE wParam
#define DBT_DEVICEARRIVAL 0x8000

// dbch_devicetype
#define DBT_DEVTYP_DEVICEINTERFACE 0x00000005

struct DEV_BROADCAST_HDR {
  DWORD dbch_size;
  DWORD dbch_devicetype;
  DWORD dbch_reserved;
};

// Bit n of the unit mask is drive letter A + n; flags DBTF_MEDIA: the medium
// changed, not the drive.
struct DEV_BROADCAST_VOLUME {
  DWORD dbcv_size;
  DWORD dbcv_devicetype;
  DWORD dbcv_reserved;
  DWORD dbcv_unitmask;
  WORD dbcv_flags;
};

struct DEV_BROADCAST_DEVICEINTERFACE_W {
  DWORD dbcc_size;
  DWORD dbcc_devicetype;
  DWORD dbcc_reserved;
  GUID dbcc_classguid;
  WCHAR dbcc_name[1];  // the device's path, to dbcc_size
};

extern "C" {
// Starts delivering notices to the calling thread (the GUI thread) and
// follows libudev where the system has it; FALSE when already started.
PLATAPI BOOL Plat_DeviceNotices_Start(BOOL followSystem);
// Ends the delivery and the monitor; notices not yet delivered are dropped.
PLATAPI void Plat_DeviceNotices_Stop();
// Raise a notice from any thread; dropped while nothing is started.
// `event` is DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE.
PLATAPI void Plat_DeviceNotices_Volume(WPARAM event, DWORD unitMask, WORD flags);
PLATAPI void Plat_DeviceNotices_Interface(WPARAM event, LPCWSTR path);
}
