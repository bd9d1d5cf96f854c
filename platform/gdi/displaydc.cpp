/*
 * Opens a screen context by name. The driver name is checked first, then a device name other than
 * DISPLAY is looked up among the monitors; success yields the same screen-compatible memory
 * context whichever monitor was named.
 */
#include "platform/gdi/displaydc.h"

#include "platform/gdi/dc.h"
#include "platform/lasterror.h"
#include "platform/unicode.h"
#include "platform/window/metrics.h"

namespace {

struct DeviceSearch {
  LPCWSTR name;
  bool found = false;
};

BOOL CALLBACK MatchMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  auto* search = reinterpret_cast<DeviceSearch*>(data);
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  if (GetMonitorInfoW(monitor, &info) && lstrcmpiW(info.szDevice, search->name) == 0) search->found = true;
  // FALSE stops the enumeration at the first match, so the caller reads search.found rather than
  // the result of EnumDisplayMonitors.
  return !search->found;
}

}  // namespace

extern "C" HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR, const void*) {
  if (!driver || lstrcmpiW(driver, u"DISPLAY") != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (device && lstrcmpiW(device, u"DISPLAY") != 0) {
    DeviceSearch search{device};
    EnumDisplayMonitors(nullptr, nullptr, MatchMonitor, reinterpret_cast<LPARAM>(&search));
    if (!search.found) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
  }
  return CreateCompatibleDC(nullptr);
}
