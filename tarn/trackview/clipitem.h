// The track view's clipboard items and the edit queries that go with them:
// what can be copied, trimmed or pasted, the event selection helpers, and
// the item itself (written to the clipboard stream field by field, ordered,
// freed, and turned back into a track).
#pragma once

#include "platform/com/stream.h"
#include "platform/memory.h"
#include "platform/types.h"

struct tKVTRACKVIEW;
struct tKVPROJECT;
struct tKVTRACKNODE;
struct tKVENVELOPESET;

// Clipboard kinds (character codes).
#define KVCLIP_FIRST '0'
#define KVCLIP_EVENTS '1'
#define KVCLIP_ENVPOINTS '2'
#define KVCLIP_TRACKS '3'
#define KVCLIP_PAYLOADA '4'
#define KVCLIP_PAYLOADB '5'

// The item's stored size: kind, key, two payload lengths with their block
// addresses, the point set's address and the clipboard's own words.
#define KVCLIPITEM_BYTES 216u
#define KVCLIPITEM_WORDS 47u

struct tKVCLIPITEM {
  LONG kind;
  LONG key;  // items sort by it
  DWORD lengthA;
  HGLOBAL blockA;  // movable block; for '3' the serialised track-tree node and track
  DWORD lengthB;
  BYTE* blockB;  // heap block (new[])
  tKVENVELOPESET* points;  // kind '2', owned (new)
  DWORD words[KVCLIPITEM_WORDS];
};

// Short write of the item's fixed part.
#define KVCLIP_E_SHORTWRITE static_cast<HRESULT>(0x8004E009u)

// Kind through `kind` when given; 0 when nothing can be copied.
BOOL TrackView_CanCopy(tKVTRACKVIEW* view, LONG* kind);
BOOL TrackView_CanTrim(tKVTRACKVIEW* view);
BOOL TrackView_HasMultiEventSelection(const tKVTRACKVIEW* view);
int TrackView_GetSelectedEventCount(const tKVTRACKVIEW* view);
void TrackView_SelectAllEvents(tKVTRACKVIEW* view);
void TrackView_ClearEventSelection(tKVTRACKVIEW* view);

void ClipItem_Free(tKVCLIPITEM* item);
// The fixed part (block addresses as 0), then the payloads of the kind; on
// failure the stream is put back where the item began.
HRESULT ClipItem_Write(tKVCLIPITEM* item, IStream* stream);
// Strict weak order: '0' items first (two of them by key), then by key,
// a track item after any other on an equal key. <0, 0, >0.
int ClipItem_Compare(const tKVCLIPITEM* a, const tKVCLIPITEM* b);
// The track-tree node held in payload A, created under `parent` (the tree's
// root when null).
HRESULT ClipItem_CreateTrack(tKVPROJECT* project, const tKVCLIPITEM* item, tKVTRACKNODE* parent, tKVTRACKNODE** out);
