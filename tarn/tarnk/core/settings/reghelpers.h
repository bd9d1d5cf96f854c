// Registry helpers beside the preference handles: key trees, the machine
// write probe, in-process server registration, GUID text, the maker's shared
// locale value and the Explorer setting that hides file extensions.
#pragma once

#include "platform/types.h"

extern "C" {
// -1 when the key cannot be opened; *longest = longest sub-key name + 1.
PLATAPI LONG KvRegGetSubKeyCount(HKEY key, LPCWSTR subKey, DWORD* longest);
// Deletes the key and everything below it; 0 or the last error.
PLATAPI LONG KvRegDeleteKey(HKEY key, LPCWSTR subKey);
PLATAPI BOOL KvIsPowerUser();
PLATAPI HRESULT KvSelfRegister_IsSupported(LPCWSTR modulePath);
PLATAPI HRESULT KvSelfRegister_Register(LPCWSTR modulePath, BOOL unregister);
PLATAPI HRESULT KvRegisterServer(HMODULE module, REFCLSID clsid, LPCWSTR description, BOOL registerIt);
// "%08x-%04x-%04x-%04x-%02x%02x%02x%02x%02x%02x", no braces.
PLATAPI HRESULT KvGuidFromString(LPCWSTR text, GUID* guid);
PLATAPI HRESULT KvGuidToString(REFGUID guid, LPWSTR out, int size);
PLATAPI DWORD KvGetLocale();
PLATAPI HRESULT KvSetLocale(DWORD value);
PLATAPI BOOL KvIsExplorerFileExtHidden();
}
