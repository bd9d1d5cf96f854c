// Media records and the media map of a project: one record per media file,
// keyed by its path, with a use count per entry.
#pragma once

#include "platform/types.h"
#include "tarnk/core/containers/list.h"

#define KVMEDIA_MISSING 0x2u
#define KVMEDIA_CHANGED 0x10u
#define KVMEDIA_OFFLINE 0x20u
#define KVMEDIA_PENDING 0x40u
#define KVMEDIA_RELOADED 0x80u

#define KVMEDIA_PATHCHARS 260
#define KVMEDIA_NOTFOUND static_cast<HRESULT>(0x8004E00Au)

// One stream of a media file.
struct tKVMEDIASTREAM {
  DWORD kind;  // 2 audio, 3 video, 4 MIDI
  struct tKVMEDIA* media;
  DWORD ordinal;  // among the media's streams of its kind
  DWORD flags;
  LONGLONG length;
};

struct tKVMEDIA {
  WCHAR path[KVMEDIA_PATHCHARS];
  WCHAR proxyPath[KVMEDIA_PATHCHARS];  // where the file was first found
  DWORD id;
  DWORD flags;
  tKVLIST* streams;  // tKVMEDIASTREAM*
};

struct tKVMEDIAMAP;
struct tKVPROJECT;

void MediaMap_Init(tKVMEDIAMAP* map, tKVPROJECT* project);
// Releases every entry and the map's own storage.
void MediaMap_Free(tKVMEDIAMAP* map);
LONG MediaPool_GetCount(tKVMEDIAMAP* map);
// Entries in path order; null past the end.
tKVMEDIA* MediaMap_EntryAt(tKVMEDIAMAP* map, LONG index);
tKVMEDIA* MediaMap_Lookup(tKVMEDIAMAP* map, LPCWSTR path);
// The media of a path, opened and added when absent (one use added either
// way). Flag 1 tolerates open errors: a missing file gives an offline
// record and KVMEDIA_NOTFOUND.
HRESULT MediaPool_OpenMedia(tKVMEDIAMAP* map, LPCWSTR path, tKVMEDIA** out, DWORD flags);
HRESULT MediaPool_Insert(tKVMEDIAMAP* map, tKVMEDIA* media);
HRESULT MediaPool_RemoveByPath(tKVMEDIAMAP* map, LPCWSTR path);
void MediaPool_ReleaseMedia(tKVMEDIAMAP* map, tKVMEDIA* media);
HRESULT Media_Create(LPCWSTR path, tKVMEDIA** out);
void Media_Destroy(tKVMEDIA* media);
void Media_SetProxyPath(tKVMEDIA* media, LPCWSTR path);
HRESULT Media_AddStream(tKVMEDIA* media, DWORD kind, tKVMEDIASTREAM** out);
tKVMEDIASTREAM* Media_FindStreamN(tKVMEDIA* media, DWORD kind, DWORD n);
// The process-wide media id counter, raised to at least `next`.
DWORD Media_NextId();
void Media_RaiseNextId(DWORD next);
