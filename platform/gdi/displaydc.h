// Device contexts opened on a display device by name.
#pragma once

#include "platform/types.h"

extern "C" {
// The driver must be "DISPLAY"; the device is NULL (the whole screen),
// "DISPLAY" or a monitor's device name as GetMonitorInfoW reports it. The
// context draws like a screen-compatible memory context; free it with
// DeleteDC. Other drivers (printers) are not offered.
PLATAPI HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR port, const void* mode);
}
