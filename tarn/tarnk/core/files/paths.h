// Path strings: names, extensions, folders, roots, long and full names,
// re-basing of moved paths, wildcards and shortening for display. Paths are
// Windows-form UTF-16 of at most MAX_PATH characters with the terminator;
// longer input is refused (0 or E_FAIL) instead of being cut into a work
// buffer. Sizes and lengths count characters.
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

extern "C" {
KVAPI LPWSTR KvGetFileNamePtrW(LPCWSTR path);
KVAPI LPSTR KvGetFileNamePtrA(LPCSTR path);
KVAPI LPWSTR KvGetFileNameExtensionPtrW(LPCWSTR text);
KVAPI LPSTR KvGetFileNameExtensionPtrA(LPCSTR text);
KVAPI LPWSTR KvGetFileNameWithoutPathOrExtension(LPCWSTR path, LPWSTR out, int size);
KVAPI int KvValidateFileName(LPWSTR name, BOOL replace);
KVAPI int KvAddSlashToPathName(LPWSTR path, int size);
KVAPI int KvRemoveSlashFromPathNameEnd(LPWSTR path, int size);
KVAPI int KvAddExtensionToPathName(LPWSTR path, int size, LPCWSTR extension);

KVAPI int KvGetPathNameFromFilePath(LPCWSTR path, LPWSTR out, int size);
KVAPI int KvGetRootPathFromFilePath(LPCWSTR path, LPWSTR out, int size);
KVAPI DWORD KvGetLongPathName(LPCWSTR source, LPWSTR destination, DWORD size);
KVAPI DWORD KvGetFullPathName(LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR* filePart);
KVAPI BOOL KvQualifyPath(LPCWSTR path, LPWSTR out, int size);
KVAPI DWORD KvGetTempPath(DWORD size, LPWSTR buffer);
KVAPI DWORD KvGetModuleFileName(HMODULE module, LPWSTR out, DWORD size);
KVAPI DWORD KvGetModulePath(HMODULE module, LPWSTR out, DWORD size);

KVAPI LPWSTR KvGetFileNamePtrRelative(LPCWSTR other, LPCWSTR path);
KVAPI HRESULT KvGetBasePathRelative(LPCWSTR other, LPCWSTR path, LPWSTR out, int size);
KVAPI HRESULT KvReplaceBasePathRelative(LPCWSTR path, LPCWSTR oldBase, LPCWSTR newBase, LPWSTR out, int size);

KVAPI BOOL KvIsMatchWildCard(LPCWSTR pattern, LPCWSTR name);
KVAPI BOOL KvCalcPathEllipsis(HDC dc, LPWSTR path, int maxWidth);
}

// First occurrence of c, or the terminator.
LPWSTR KvStrFindChar(LPCWSTR text, WCHAR c);
