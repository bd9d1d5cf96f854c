// Reading zip archives from files or from "ZIP" resources of a module:
// entries are listed and extracted to files, folders or memory.
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"
#include "tarnk/media/archive/kvprogress.h"

// Open flag: entry names are reduced to their file-name part.
#define KVZIP_NAMEONLY 0x00000001u

struct tKVZIPSOURCE;

struct tKVZIP {
  LONG refCount;
  ULONGLONG size;
  tKVZIPSOURCE* source;
  DWORD flags;
  BYTE endRecord[22];
  LPSTR comment;
  // The central directory as the end records give it: the zip64 end
  // record's figures when the archive has one, else the classic record's.
  ULONGLONG entryCount;
  ULONGLONG centralStart;
  ULONGLONG centralSize;
};

struct tKVZIPENUM {
  tKVZIP* zip;
  LONG index;  // -1 before the first entry
  ULONGLONG current;
  ULONGLONG next;
};

// One global block: the fixed fields, then the texts the pointers lead to.
// Free it with KvGlobalFreePtr.
struct tKVZIPENTRY {
  WORD versionNeeded;
  WORD flags;
  WORD method;
  WORD dosTime;
  WORD dosDate;
  DWORD crc32;
  DWORD compressedSize;
  DWORD uncompressedSize;
  WORD nameLength;
  WORD extraLength;
  WORD commentLength;
  DWORD localHeaderOffset;
  LPWSTR name;
  BYTE* extra;
  LPWSTR comment;
};

extern "C" {
KVAPI HRESULT KvZip_Open(LPCWSTR path, DWORD flags, tKVZIP** zip);
KVAPI HRESULT KvZip_OpenResource(UINT id, DWORD flags, tKVZIP** zip, HMODULE module);
// 0 when the archive was freed, 1 while enumerators still hold it.
KVAPI HRESULT KvZip_Close(tKVZIP* zip);
KVAPI HRESULT KvZipEnum_Create(tKVZIP* zip, tKVZIPENUM** zipEnum);
KVAPI HRESULT KvZipEnum_Destroy(tKVZIPENUM* zipEnum);
KVAPI LONG KvZipEnum_GetFileCount(tKVZIP* zip);
KVAPI HRESULT KvZipEnum_Next(tKVZIPENUM* zipEnum, tKVZIPENTRY** entry);
// The next entry's name into a buffer of MAX_PATH characters (cut to fit).
KVAPI HRESULT KvZipEnum_NextSafe(tKVZIP* zip, tKVZIPENUM* zipEnum, LPWSTR name);
// The entry's bytes in a new global block (free with KvGlobalFreePtr).
KVAPI HRESULT KvZipEnum_ExtractToMemory(tKVZIP* zip, const tKVZIPENTRY* entry, BYTE** data);
KVAPI HRESULT KvZipEnum_Extract(tKVZIP* zip, const tKVZIPENTRY* entry, LPCWSTR target, BOOL streaming,
                                IKvProgress* progress);
KVAPI HRESULT KvZip_ExtractFile(tKVZIP* zip, LPCWSTR name, LPCWSTR target, BOOL streaming, IKvProgress* progress);
KVAPI HRESULT KvZip_ExtractToMemory(tKVZIP* zip, LPCWSTR name, BYTE** data);
KVAPI HRESULT KvZip_ExtractAll(tKVZIP* zip, LPCWSTR folder, BOOL streaming, IKvProgress* progress);
KVAPI HRESULT KvZipEnum_GetFileName(tKVZIP* zip, LONG index, LPWSTR buffer, LONG bufferChars);
KVAPI DWORD KvZipEnum_GetUncompressedSizeFromIndex(tKVZIP* zip, LONG index);
KVAPI DWORD KvZipEnum_GetUncompressedSizeFromName(tKVZIP* zip, LPCWSTR name);
KVAPI DWORD KvZipEnum_GetTotalUncompressedSize(tKVZIP* zip);
}
