// Grooves: named timing templates (a length in ticks and a list of points),
// read from ".groove" files and shared through pools. One global pool holds
// every groove the program has loaded; each project's pool counts its own
// uses of grooves shared with the global pool.
//
// Files: groove.cpp (records), groovefile.cpp (".groove" files),
// groovepool.cpp (pools).
#pragma once

#include "platform/types.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/loops/loop.h"

#define KVGROOVE_KIND 17u
#define KVGROOVE_NAMECHARS 260
#define KVGROOVE_TEXTCHARS 1024
#define KVGROOVE_POINTFLAG_WORD 13

// The program's groove record. Its point data is the kernel's groove form
// (`tKVGROOVE`: 64-byte points) held under the fields below.
struct tKVGROOVEREC {
  DWORD kind;  // KVGROOVE_KIND
  DWORD reserved;
  LONG useCount;  // uses in all project pools
  DWORD id;
  HRESULT error;
  LPWSTR errorText;  // heap copy or null
  WCHAR name[KVGROOVE_NAMECHARS];
  WCHAR path[KVGROOVE_NAMECHARS];
  WCHAR description[KVGROOVE_TEXTCHARS];
  DWORD length;  // ticks
  DWORD secondWord;
  tKVLIST* points;  // 64-byte items in place
  DWORD reserved2;
};

// The data a groove file or payload carries.
struct tKVGROOVEDATA {
  DWORD length;
  DWORD secondWord;
  tKVLIST* points;  // 64-byte items in place
};

struct tKVPROJECT;
struct tKVGROOVEPOOL {
  void* tree;  // name (case-insensitive) -> entry; owned by groovepool.cpp
  LONG count;
  tKVPROJECT* project;  // a bound pool marks the frame changed on every change
  tKVGROOVEPOOL* next;  // every pool is linked in one list while it exists
};
struct tKVGROOVEPOOLENTRY {
  tKVGROOVEREC* groove;
  LONG count;
};

// Records.
HRESULT Groove_Alloc(tKVGROOVEREC** out);  // kind 17 and the next id
HRESULT Groove_Create(LPCWSTR path, tKVGROOVEREC** out, const tKVGROOVEDATA* data);
HRESULT Groove_CreateDefault(LPCWSTR name, tKVGROOVEREC** out);
HRESULT Groove_Duplicate(const tKVGROOVEREC* source, LPCWSTR name, tKVGROOVEREC** out);
HRESULT Groove_SetData(tKVGROOVEREC* groove, const tKVGROOVEDATA* data);
HRESULT Groove_CopyData(tKVGROOVEREC* groove, const tKVGROOVEREC* other);
HRESULT Groove_SetSourceFile(tKVGROOVEREC* groove, LPCWSTR path);
HRESULT Groove_LoadFile(tKVGROOVEREC* groove);
HRESULT Groove_WriteFile(tKVGROOVEREC* groove, LPCWSTR path);
HRESULT Groove_SetError(tKVGROOVEREC* groove, HRESULT code, LPCWSTR text);
HRESULT Groove_GetError(const tKVGROOVEREC* groove, HRESULT* code, LPWSTR buffer, int size);
void Groove_Destroy(tKVGROOVEREC* groove);  // frees the points and the error text
void Groove_Free(tKVGROOVEREC* groove);     // Groove_Destroy and the block
// The process-wide id counter: raised to at least `next`.
void Groove_RaiseNextId(DWORD next);
void Path_GetTitle(LPWSTR out, LPCWSTR path, int size);
// A new empty point list (64-byte items in place, 16 and 16).
HRESULT GrooveData_CreatePoints(tKVLIST** out);

// Files.
HRESULT GrooveFile_Read(HANDLE file, tKVGROOVEDATA* data, LPWSTR text);
HRESULT GrooveFile_Write(HANDLE file, const tKVGROOVEDATA* data, LPCWSTR text);

// Pools.
HRESULT GroovePool_Construct(tKVGROOVEPOOL* pool, tKVPROJECT* project);
void GroovePool_Destruct(tKVGROOVEPOOL* pool);
tKVGROOVEPOOL* GroovePool_Global();
void GroovePool_DestroyGlobal();
HRESULT GroovePool_GetFromFile(tKVGROOVEPOOL* pool, LPCWSTR path, tKVGROOVEREC** out, const tKVGROOVEDATA* data,
                               DWORD unused, BOOL* added);
HRESULT GroovePool_Insert(tKVGROOVEPOOL* pool, tKVGROOVEREC* groove);
HRESULT GroovePool_FindById(tKVGROOVEPOOL* pool, DWORD id, tKVGROOVEREC** out);
tKVGROOVEPOOLENTRY* GroovePool_Lookup(tKVGROOVEPOOL* pool, LPCWSTR name);
LONG GroovePool_AddRef(tKVGROOVEPOOL* pool, tKVGROOVEPOOLENTRY* entry);
LONG GroovePool_AddRefByGroove(tKVGROOVEPOOL* pool, tKVGROOVEREC* groove);
LONG GroovePool_UseCountByGroove(tKVGROOVEPOOL* pool, const tKVGROOVEREC* groove);
HRESULT GroovePool_Release(tKVGROOVEPOOL* pool, tKVGROOVEPOOLENTRY* entry, BOOL keep, LONG* count);
HRESULT GroovePool_ReleaseByGroove(tKVGROOVEPOOL* pool, tKVGROOVEREC* groove, BOOL keep, LONG* count);
HRESULT GroovePool_Remove(tKVGROOVEPOOL* pool, tKVGROOVEPOOLENTRY* entry);
void GroovePool_Purge(tKVGROOVEPOOL* pool);
// Entries in name order; index from 0. Null past the end.
tKVGROOVEPOOLENTRY* GroovePool_EntryAt(tKVGROOVEPOOL* pool, LONG index);
