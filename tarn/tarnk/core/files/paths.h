// Path strings: names, extensions, folders, roots, long and full names,
// re-basing of moved paths, wildcards and shortening for display. Paths are
// Windows-form UTF-16 of at most MAX_PATH characters with the terminator;
// longer input is refused (0 or E_FAIL) instead of being cut into a work
// buffer. Sizes and lengths count characters.
#pragma once

#include "platform/types.h"

extern "C" {
PLATAPI LPWSTR KvGetFileNamePtrW(LPCWSTR path);
PLATAPI LPSTR KvGetFileNamePtrA(LPCSTR path);
PLATAPI LPWSTR KvGetFileNameExtensionPtrW(LPCWSTR text);
PLATAPI LPSTR KvGetFileNameExtensionPtrA(LPCSTR text);
PLATAPI LPWSTR KvGetFileNameWithoutPathOrExtension(LPCWSTR path, LPWSTR out, int size);
PLATAPI int KvValidateFileName(LPWSTR name, BOOL replace);
PLATAPI int KvAddSlashToPathName(LPWSTR path, int size);
PLATAPI int KvRemoveSlashFromPathNameEnd(LPWSTR path, int size);
PLATAPI int KvAddExtensionToPathName(LPWSTR path, int size, LPCWSTR extension);

PLATAPI int KvGetPathNameFromFilePath(LPCWSTR path, LPWSTR out, int size);
PLATAPI int KvGetRootPathFromFilePath(LPCWSTR path, LPWSTR out, int size);
PLATAPI DWORD KvGetLongPathName(LPCWSTR source, LPWSTR destination, DWORD size);
PLATAPI DWORD KvGetFullPathName(LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR* filePart);
PLATAPI BOOL KvQualifyPath(LPCWSTR path, LPWSTR out, int size);
PLATAPI DWORD KvGetTempPath(DWORD size, LPWSTR buffer);
PLATAPI DWORD KvGetModuleFileName(HMODULE module, LPWSTR out, DWORD size);
PLATAPI DWORD KvGetModulePath(HMODULE module, LPWSTR out, DWORD size);

PLATAPI LPWSTR KvGetFileNamePtrRelative(LPCWSTR other, LPCWSTR path);
PLATAPI HRESULT KvGetBasePathRelative(LPCWSTR other, LPCWSTR path, LPWSTR out, int size);
PLATAPI HRESULT KvReplaceBasePathRelative(LPCWSTR path, LPCWSTR oldBase, LPCWSTR newBase, LPWSTR out, int size);

PLATAPI BOOL KvIsMatchWildCard(LPCWSTR pattern, LPCWSTR name);
PLATAPI BOOL KvCalcPathEllipsis(HDC dc, LPWSTR path, int maxWidth);
}

// First occurrence of c, or the terminator.
LPWSTR KvStrFindChar(LPCWSTR text, WCHAR c);
