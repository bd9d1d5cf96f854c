// Registry helpers beside the preference handles: key trees, the machine
// write probe, in-process server registration, GUID text, the maker's shared
// locale value and the Explorer setting that hides file extensions.
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

extern "C" {
// -1 when the key cannot be opened; *longest = longest sub-key name + 1.
KVAPI LONG KvRegGetSubKeyCount(HKEY key, LPCWSTR subKey, DWORD* longest);
// Deletes the key and everything below it; 0 or the last error.
KVAPI LONG KvRegDeleteKey(HKEY key, LPCWSTR subKey);
KVAPI BOOL KvIsPowerUser();
KVAPI HRESULT KvSelfRegister_IsSupported(LPCWSTR modulePath);
KVAPI HRESULT KvSelfRegister_Register(LPCWSTR modulePath, BOOL unregister);
KVAPI HRESULT KvRegisterServer(HMODULE module, REFCLSID clsid, LPCWSTR description, BOOL registerIt);
// "%08x-%04x-%04x-%04x-%02x%02x%02x%02x%02x%02x", no braces.
KVAPI HRESULT KvGuidFromString(LPCWSTR text, GUID* guid);
KVAPI HRESULT KvGuidToString(REFGUID guid, LPWSTR out, int size);
KVAPI DWORD KvGetLocale();
KVAPI HRESULT KvSetLocale(DWORD value);
KVAPI BOOL KvIsExplorerFileExtHidden();
}
