// Non-shared mode of the video plug-in host: a private folder of plug-in
// DLLs whose objects are listed by the DLLs' own enumerators and created
// straight from them, without the registry. The state is process-wide;
// callers do not switch modes while plug-ins are enumerated or created.
#pragma once

#include "platform/com/unknown.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/settings/metric.h"
#include "tarnk/kvapi.h"

#define KVVFX_OBJECTNAME_CHARS 260

// One object of a plug-in DLL (items of the object map, stored in place).
struct tKVVIDEOOBJECTMAPITEM {
  CLSID clsid;
  GUID category;
  WCHAR name[KVVFX_OBJECTNAME_CHARS];  // the last always 0
  HMODULE module;
};

// The enumerators a plug-in DLL exports; a nonzero result ends the listing.
typedef LONG(STDMETHODCALLTYPE* KVVFX_ENUMOBJECTS2W)(DWORD index, GUID* category, CLSID* clsid, LPWSTR name,
                                                     DWORD length, LPWSTR hostText, DWORD hostWord1,
                                                     DWORD hostWord2);
typedef LONG(STDMETHODCALLTYPE* KVVFX_ENUMOBJECTS2A)(DWORD index, GUID* category, CLSID* clsid, LPSTR name,
                                                     DWORD length, LPSTR hostText, DWORD hostWord1, DWORD hostWord2);
typedef LONG(STDMETHODCALLTYPE* KVVFX_ENUMOBJECTSW)(DWORD index, GUID* category, CLSID* clsid, LPWSTR name,
                                                    DWORD length);
typedef LONG(STDMETHODCALLTYPE* KVVFX_ENUMOBJECTSA)(DWORD index, GUID* category, CLSID* clsid, LPSTR name,
                                                    DWORD length);
typedef HRESULT(STDMETHODCALLTYPE* KVVFX_SETLCID)(DWORD lcid);

extern "C" {
// Enters non-shared mode on a folder of plug-in DLLs (an absolute path), or
// leaves it with a null folder. The cache then lives under the caller's key.
KVAPI HRESULT KvVideoPlugin_SetToNonSharedMode(LPCWSTR folder, HKVMETRIC key, BOOL exclusive, LPCWSTR hostText,
                                               DWORD hostWord1, DWORD hostWord2);
// Creates a class of the object map (the current one when map is null)
// through its DLL's DllGetClassObject. S_FALSE when the map cannot make it.
KVAPI HRESULT KvCoCreateInstanceFromObjectMap(const CLSID* clsid, IUnknown* outer, DWORD context, const IID* iid,
                                              void** out, tKVLIST* map);
}

// Loads one DLL and appends its objects to the map; the result of the last
// append (0 when nothing was appended, also for a DLL that is skipped).
HRESULT KvVideoPlugin_EnumDllObjects(tKVLIST* map, LPCWSTR path, LPCWSTR hostText, DWORD hostWord1,
                                     DWORD hostWord2);

// The current non-shared state: null map and key in shared mode.
tKVLIST* KvVfx_ObjectMap();
HKVMETRIC KvVfx_NonSharedKey();
BOOL KvVfx_NonSharedExclusive();
