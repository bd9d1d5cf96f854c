// Display lists: one display object per clipboard format (text 1, DIB 8) of
// a file, stored as "DISP" chunks (or display chunks of a Wave64 file).
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

struct IStream;

struct tKVDISPENTRY {
  DWORD type;  // clipboard format
  DWORD size;
  void* data;  // global block of size bytes, or none
};

struct tKVDISPLIST {
  DWORD count;
  tKVDISPENTRY* entries;
};

extern "C" {
// A list with the two entries text (1) and DIB (8), both without data.
KVAPI tKVDISPLIST* displist_Create();
KVAPI void displist_Destroy(tKVDISPLIST* list);
KVAPI HRESULT displist_Free(tKVDISPLIST* list);
KVAPI tKVDISPENTRY* displist_GetItem(tKVDISPLIST* list, DWORD type);
// 0, or -1 when there is no entry of the type or memory runs out.
KVAPI HRESULT displist_SetItem(tKVDISPLIST* list, DWORD type, DWORD size, const void* data);
KVAPI HRESULT displist_Load(HANDLE file, tKVDISPLIST* list, LONG* remaining);
KVAPI HRESULT displist_LoadFromStream(tKVDISPLIST* list, IStream* stream);
KVAPI HRESULT displist_Save(HANDLE file, tKVDISPLIST* list, DWORD* written);
// A screen bitmap of the DIB display object of a RIFF file, or NULL when the
// file has none (or a damaged one).
KVAPI HBITMAP displist_CreateBitmapFromFile(LPCWSTR path);
}
