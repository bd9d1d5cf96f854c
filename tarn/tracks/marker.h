// Markers and regions: the items of the project's four marker lists and of
// a track's marker list. An item holds its name inline after the record.
#pragma once

#include <cstddef>

#include "platform/com/stream.h"
#include "platform/types.h"
#include "tarnk/core/containers/list.h"

#define KVMARKER_REGION 0x01u
#define KVMARKER_ABSOLUTETIME 0x08u
#define KVMARKER_HEADERBYTES 40u
// Names and comments longer than this are not markers of this system.
#define KVMARKER_MAXTEXTBYTES (64u * 1024u)

struct _kvtarnmarker {
  LONGLONG position;  // ticks, or 100 ns with KVMARKER_ABSOLUTETIME
  LONGLONG length;
  DWORD number;
  DWORD view[3];  // the marker bars' own words, never stored
  DWORD flags;
  LPWSTR comment;  // its own global block, or null
  WCHAR name[1];   // terminated; the item is allocated to hold it

  HRESULT Persist(IStream* stream, int ignored) const;
  // Replaces the item at *index, or appends and reports where.
  static HRESULT Create(IStream* stream, int ignored, tKVLIST* list, LONG* index);
};

inline constexpr size_t kMarkerFixedBytes = offsetof(_kvtarnmarker, name);

// A new marker list (owning its items) and its destruction with the comments.
HRESULT MarkerList_Create(tKVLIST** out);
void MarkerList_Destroy(tKVLIST* list);
// Deletes every item (and its comment); the list stays.
void MarkerList_Clear(tKVLIST* list);
// A command marker's joined type and parameter: at most this many characters.
#define KVMARKER_COMMANDCHARS 4000
// Appends a command marker at a position: the joined text is kept whole in
// the marker's comment block (never cut to a name's length); the name stays
// empty. E_INVALIDARG for a text longer than KVMARKER_COMMANDCHARS.
HRESULT MarkerList_AddCommand(tKVLIST* list, LONGLONG position, DWORD number, LPCWSTR joined);
// The command text of a command marker: its comment block, else its name.
LPCWSTR Marker_GetCommandText(const _kvtarnmarker* marker);
// Appends a marker (tests and edits).
HRESULT MarkerList_Add(tKVLIST* list, LONGLONG position, LONGLONG length, DWORD number, DWORD flags, LPCWSTR name,
                       LPCWSTR comment);
