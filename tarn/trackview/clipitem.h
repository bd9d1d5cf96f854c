// The track view's clipboard items and the edit queries that go with them:
// what can be copied, trimmed or pasted, the event selection helpers, and
// the item itself (written to the clipboard stream field by field, ordered,
// freed, and turned back into a track).
#pragma once

#include "platform/com/stream.h"
#include "platform/memory.h"
#include "platform/types.h"
#include "tracks/event.h"

struct tKVTRACKVIEW;
struct tKVPROJECT;
struct tKVTRACKNODE;
struct tKVENVELOPESET;

// Record kinds (character codes): the header, then events, envelope
// points, tracks, track-tree nodes and groove regions.
#define KVCLIP_FIRST '0'
#define KVCLIP_EVENTS '1'
#define KVCLIP_ENVPOINTS '2'
#define KVCLIP_TRACKS '3'
#define KVCLIP_NODE '4'
#define KVCLIP_GROOVE '5'

#define KVCLIPHEADER_BYTES 40u
#define KVCLIPITEM_BYTES 216u

// The header: what the list holds and the time range it was copied from.
struct tKVCLIPHEADER {
  DWORD recordKind;   // '0'
  DWORD contentKind;  // '1', '2' or '3'
  DWORD count;        // item records when the header was made
  LONG lowTrack;      // lowest track number of the event and envelope records
  LONG trackSpan;     // highest - lowest + 1, never below 0
  LONGLONG start;
  LONGLONG length;
};

// One record. In the stream each field sits at its fixed offset of the 216
// bytes; the blocks follow the record, and the pointers are memory only.
struct tKVCLIPITEM {
  DWORD kind;        // 0
  DWORD streamKind;  // 4: 2 audio, 3 video, 4 MIDI; 0 a bus envelope
  LONG trackNumber;  // 8: or the bus number, or the node's tree position
  LONG trackId;      // 12: or the node's stored number
  DWORD eventFlags;  // 16
  LONGLONG start;    // 24
  LONGLONG length;   // 32
  LONGLONG snapOffset;  // 40, events: from the piece's start
  DWORD blockSize;      // 40, tracks and nodes: the track or node block
  HGLOBAL block;
  double pitch;  // 48
  double rate;   // 56
  tKVFADE fade;  // 64
  LONGLONG mediaOffset;  // 96
  DWORD nameSize;        // 104, bytes of the path (tracks) or groove name, terminator included
  WCHAR* name;
  tKVENVELOPESET* envelopes;  // '2': the copied points
  LONGLONG storedLength;      // 200, one-shot events: the stored length (100 ns)
  DWORD busKind;              // 208, bus envelopes
};

// Kind through `kind` when given; 0 when nothing can be copied.
BOOL TrackView_CanCopy(tKVTRACKVIEW* view, LONG* kind);
BOOL TrackView_CanTrim(tKVTRACKVIEW* view);
BOOL TrackView_HasMultiEventSelection(const tKVTRACKVIEW* view);
int TrackView_GetSelectedEventCount(const tKVTRACKVIEW* view);
void TrackView_SelectAllEvents(tKVTRACKVIEW* view);
void TrackView_ClearEventSelection(tKVTRACKVIEW* view);

// Frees the record's blocks (its envelope points, path or name, track or
// node block) and clears their pointers.
void ClipItem_Free(tKVCLIPITEM* item);
// The 216 bytes, then the blocks of the kind; on failure the stream is put
// back where the record began. Unknown kinds: E_FAIL.
HRESULT ClipItem_Write(tKVCLIPITEM* item, IStream* stream);
// One record and its blocks from data that may come from another program:
// every size is checked against the bytes left. A failed record is freed.
HRESULT ClipItem_Read(tKVPROJECT* project, tKVCLIPITEM* item, IStream* stream);
// Header first, then by track number, a track record before the other
// records of its track. <0, 0, >0.
int ClipItem_Compare(const tKVCLIPITEM* a, const tKVCLIPITEM* b);
// The track held in a track record's block, created with its tree node
// under `parent` (the tree's root when null).
HRESULT ClipItem_CreateTrack(tKVPROJECT* project, const tKVCLIPITEM* item, tKVTRACKNODE* parent, tKVTRACKNODE** out);
