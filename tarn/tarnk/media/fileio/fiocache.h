// The registry cache of plug-in descriptions, so that a start of the system
// need not load plug-ins whose DLL and language are unchanged.
#pragma once

#include "tarnk/media/fileio/fioentry.h"

// Cache root of an entry's source kind for the application key.
void Fio_CacheRoot(LPCWSTR appKey, KVFIO_SOURCE source, LPWSTR out, int length);
// 1 when the class entry is valid; fills the entry's strings and class ids.
BOOL Fio_ReadCacheEntry(LPCWSTR appKey, tKVFIOPLUGIN* entry, LPCWSTR clsidText, DWORD mask);
void Fio_WriteCacheEntry(LPCWSTR appKey, tKVFIOPLUGIN* entry);
void Fio_CommitEntry(LPCWSTR appKey, tKVFIOPLUGIN* entry);
void Fio_WriteMinimalDllEntry(LPCWSTR root, LPCWSTR name, DWORD modTime, LPCWSTR dllPath);
BOOL Fio_DeleteDllEntry(LPCWSTR root, LPCWSTR name);
// The current user-interface language of the kernel.
DWORD Fio_CurrentLangId();
// Reads a REG_SZ of at most `bytes` bytes; false when missing, of another
// type or too long.
bool Fio_RegReadString(HKEY key, LPCWSTR value, LPWSTR out, DWORD bytes);
bool Fio_RegReadDword(HKEY key, LPCWSTR value, DWORD* out);
void Fio_RegWriteString(HKEY key, LPCWSTR value, LPCWSTR text);
void Fio_RegWriteDword(HKEY key, LPCWSTR value, DWORD data);
