// Lookups in the media maps and groove pools with a result code, acquiring a
// media for a path as an undo step, and the stream counts of a media.
// Media paths compare as the platform compares paths; groove names ignore case.
#pragma once

#include "platform/types.h"
#include "project/groovepool.h"
#include "project/project.h"
#include "tracks/media.h"

// E_FAIL for a map that never held an entry, KVERR_NOTFOUND, or S_OK.
HRESULT MediaMap_FindNode(tKVMEDIAMAP* map, LPCWSTR path, tKVMEDIA** out);
// An in-order walk: Begin answers the first media (null for a map that never
// held an entry or is empty), Next the following one (null at the end,
// where it stays).
struct tKVMEDIAMAPWALK {
  tKVMEDIAMAP* map;
  LONG index;
};
tKVMEDIA* MediaMap_Begin(tKVMEDIAMAP* map, tKVMEDIAMAPWALK* walk);
tKVMEDIA* MediaMap_Next(tKVMEDIAMAPWALK* walk);
// The media of a path in the project's map (null: the current project's), or null.
tKVMEDIA* MediaMap_FindByPath(tKVPROJECT* project, LPCWSTR path);
// With a project: gets or opens the media as undo step 882 (the pool is
// recorded; the step counts as a change when the map grew). Without one: the
// global pool's entry, never a new one. `addUse` counts one use for the
// caller in the pool the media came from.
HRESULT MediaPool_Acquire(LPCWSTR path, tKVPROJECT* project, tKVMEDIA** out, BOOL addUse);

// The groove pool forms of the same lookups.
HRESULT GroovePool_FindNodeChecked(tKVGROOVEPOOL* pool, LPCWSTR name, tKVGROOVEPOOLENTRY** out);
HRESULT GroovePool_LookupGroove(tKVGROOVEPOOL* pool, LPCWSTR name, tKVGROOVEREC** out);

// Streams not marked removed.
LONG Media_CountStreams(const tKVMEDIA* media);
// Streams of the kind before the first missing or removed one.
LONG Media_CountStreamsOfKind(const tKVMEDIA* media, DWORD kind);
// Streams of the kinds a bus mask includes (bit 0 audio, 1 video, 2 MIDI; 0:
// all kinds); with `countKinds` the number of such kinds present.
LONG Media_CountStreamsByMask(const tKVMEDIA* media, DWORD mask, BOOL countKinds);
// The stream kinds in the order 3, 2, 1, 4, 5, 0; 0 outside 0..5.
DWORD StreamKind_ByOrder(int index);
