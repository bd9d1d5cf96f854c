// COM objects made straight from a module's class factory, without the
// registry: by module handle, or by the module file's path.
#pragma once

#include "platform/com/unknown.h"
#include "platform/types.h"
#include "tarnk/kvapi.h"

extern "C" {
// E_FAIL when the module has no DllGetClassObject; else the failure of
// DllGetClassObject or the result of CreateInstance.
KVAPI HRESULT KvDllCreateInstance(HMODULE module, REFCLSID clsid, LPUNKNOWN outer, REFIID iid, LPVOID* object);
// Loads the module file (the current folder never changes) and makes the
// object; E_FAIL when the file does not load. The module stays loaded
// while its objects live. COM stays initialised as the caller had it.
KVAPI HRESULT KvDllCreateInstanceFromFile(LPCWSTR path, REFCLSID clsid, LPUNKNOWN outer, REFIID iid, LPVOID* object);
}
