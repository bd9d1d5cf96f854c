// Start-up steps that set up shared services: DIB drawing, the mouse wheel
// and the effects component's registration.
#include "platform/files/fileattr.h"
#include "platform/files/file.h"
#include "platform/gdi.h"
#include "platform/gdi/dib.h"
#include "platform/gdi/halftone.h"
#include "platform/modules/module.h"
#include "platform/registry/registry.h"
#include "platform/unicode.h"
#include "shell/app.h"
#include "shell/appstate.h"
#include "shell/standins/neighbours.h"
#include "tarnk/core/settings/reghelpers.h"
#include "tarnk/skins/kvwheel.h"

namespace {

// The mouse-wheel word the kernel routes by (non-zero: routing on).
constexpr DWORD kStartupWheelRouting = 1;
constexpr WCHAR kEffectsClassKey[] = u"CLSID\\{DD641144-B3F1-11D4-997D-00C04F6B8E4C}\\InprocServer32";
constexpr WCHAR kEffectsModule[] = u"kvtarnfx.dll";

}  // namespace

BOOL App_IsClassRegistered(LPCWSTR classKey, BOOL checkFile) {
  WCHAR path[MAX_PATH] = {};
  DWORD bytes = sizeof path - sizeof(WCHAR);
  if (RegGetValueW(HKEY_CLASSES_ROOT, classKey, nullptr, RRF_RT_REG_SZ, nullptr, path, &bytes) != ERROR_SUCCESS)
    return FALSE;
  return !checkFile || (path[0] && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES);
}

void App_StartDrawingServices(tKVAPPSTATE& s) {
  s.halftone = CreateHalftonePalette(nullptr);
  s.drawDib = DrawDibOpen();
  if (s.drawDib && s.halftone) DrawDibSetPalette(s.drawDib, s.halftone);
  // The wheel scrolls the window under the pointer: no setting turns it off.
  KvWheel_Initialize(s.instance, kStartupWheelRouting);
}

void App_StopDrawingServices(tKVAPPSTATE& s) {
  KvWheel_Terminate();
  if (s.drawDib) DrawDibClose(s.drawDib);
  s.drawDib = nullptr;
  if (s.halftone) DeleteObject(s.halftone);
  s.halftone = nullptr;
}

void App_RegisterEffectsComponent() {
  if (App_IsClassRegistered(kEffectsClassKey, TRUE)) return;
  WCHAR path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (!n || n >= MAX_PATH) return;
  int slash = -1;
  for (int i = 0; path[i]; ++i)
    if (path[i] == u'\\' || path[i] == u'/') slash = i;
  const int room = MAX_PATH - (slash + 1);
  if (room <= lstrlenW(kEffectsModule)) return;
  lstrcpynW(path + slash + 1, kEffectsModule, room);
  // A missing or refusing module is no reason to stop starting.
  KvSelfRegister_Register(path, FALSE);
}
