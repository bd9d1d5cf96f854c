// The track view's clipboard list: an optional header and the records in
// order, written to and read from the clipboard stream.
#pragma once

#include <vector>

#include "platform/com/stream.h"
#include "platform/types.h"
#include "trackview/clipitem.h"

struct tKVPROJECT;

struct tKVCLIPLIST {
  bool hasHeader = false;
  tKVCLIPHEADER header{};
  std::vector<tKVCLIPITEM> items;  // each record owns its blocks
};

// The name of the registered clipboard format and its number.
#define KVCLIP_FORMATNAME u"Halvern TARN 5"
UINT TrackView_ClipboardFormat();

// Frees every record's blocks and empties the list.
void ClipList_Clear(tKVCLIPLIST* list);
BOOL ClipList_IsEmpty(const tKVCLIPLIST* list);
// '3' when a track record is held and `tracks` asked for; else '2' for
// exactly one envelope record and no event record; else '1'. The header's
// content kind when the list has one.
DWORD ClipList_GetKind(const tKVCLIPLIST* list);
// From the smallest start to the largest end of the event and envelope
// records (length 0 when negative), or the header's range.
void ClipList_GetTimeExtent(const tKVCLIPLIST* list, LONGLONG* start, LONGLONG* length);
// Lowest track number of the event and envelope records and the numbers
// they span, or the header's.
void ClipList_GetTrackSpan(const tKVCLIPLIST* list, LONG* low, LONG* span);
// Puts the header first: content kind '3' when `tracks`, else computed; the
// explicit range when `range` is given.
void ClipList_AddHeader(tKVCLIPLIST* list, BOOL tracks, const LONGLONG* range);
// Header first, then by track number, a track record before its track's others.
void ClipList_Sort(tKVCLIPLIST* list);

// E_FAIL for an empty list; short writes KVERR_FILEWRITE.
HRESULT ClipList_WriteStream(tKVCLIPLIST* list, IStream* stream);
// Appends what the stream holds: a header when it starts with one, then as
// many records as it counts (without a header: to the stream's end). Short
// reads and unknown records: KVERR_FILEREAD; the first failure ends the read.
HRESULT ClipList_ReadStream(tKVPROJECT* project, tKVCLIPLIST* list, IStream* stream);
