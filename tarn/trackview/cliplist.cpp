// The clipboard list and its stream: a 40-byte header, then 216-byte
// records each followed by its blocks, all little-endian field by field.
#include "trackview/cliplist.h"

#include <algorithm>
#include <climits>

#include "platform/window/clipboard.h"
#include "project/payload_io.h"
#include "tarnk/core/errors/kvresult.h"

namespace {

// Only event and envelope records count towards the time extent and the track span. Track and node
// records use those fields for other things or leave them unset, so counting them would distort
// the totals.
bool ClipList_HasTime(const tKVCLIPITEM& item) {
  return item.kind == KVCLIP_EVENTS || item.kind == KVCLIP_ENVPOINTS;
}

// Five 32-bit fields fill bytes 0 to 19, and the zero at 20 pads the two 64-bit times to offsets
// 24 and 32, which ends at exactly 40 bytes. ClipHeader_Decode must keep the same offsets; it
// skips the padding.
void ClipHeader_Encode(const tKVCLIPHEADER& h, BYTE* b) {
  Payload_Put32(b, 0, h.recordKind);
  Payload_Put32(b, 4, h.contentKind);
  Payload_Put32(b, 8, h.count);
  Payload_Put32(b, 12, static_cast<DWORD>(h.lowTrack));
  Payload_Put32(b, 16, static_cast<DWORD>(h.trackSpan));
  Payload_Put32(b, 20, 0);
  Payload_Put64(b, 24, static_cast<ULONGLONG>(h.start));
  Payload_Put64(b, 32, static_cast<ULONGLONG>(h.length));
}

void ClipHeader_Decode(const BYTE* b, tKVCLIPHEADER* h) {
  h->recordKind = Payload_Get32(b, 0);
  h->contentKind = Payload_Get32(b, 4);
  h->count = Payload_Get32(b, 8);
  h->lowTrack = Payload_GetI32(b, 12);
  h->trackSpan = Payload_GetI32(b, 16);
  h->start = Payload_GetI64(b, 24);
  h->length = Payload_GetI64(b, 32);
}

// Two envelope records, one envelope beside an event, and an empty list all give '1'.
DWORD ClipList_ComputeKind(const tKVCLIPLIST* list) {
  int events = 0, envelopes = 0;
  for (const tKVCLIPITEM& item : list->items) {
    if (item.kind == KVCLIP_EVENTS) ++events;
    if (item.kind == KVCLIP_ENVPOINTS) ++envelopes;
  }
  return envelopes == 1 && events == 0 ? KVCLIP_ENVPOINTS : KVCLIP_EVENTS;
}

}  // namespace

UINT TrackView_ClipboardFormat() {
  static const UINT format = RegisterClipboardFormatW(KVCLIP_FORMATNAME);
  return format;
}

// The records hold raw pointers that the vector does not release, so each one is freed before the
// list is emptied.
void ClipList_Clear(tKVCLIPLIST* list) {
  if (!list) return;
  for (tKVCLIPITEM& item : list->items) ClipItem_Free(&item);
  list->items.clear();
  list->hasHeader = false;
  list->header = tKVCLIPHEADER{};
}

BOOL ClipList_IsEmpty(const tKVCLIPLIST* list) { return !list || list->items.empty() ? TRUE : FALSE; }

DWORD ClipList_GetKind(const tKVCLIPLIST* list) {
  if (!list) return 0;
  if (list->hasHeader) return list->header.contentKind;
  return ClipList_ComputeKind(list);
}

void ClipList_GetTimeExtent(const tKVCLIPLIST* list, LONGLONG* start, LONGLONG* length) {
  LONGLONG s = 0, n = 0;
  if (list && list->hasHeader) {
    s = list->header.start;
    n = list->header.length;
  } else if (list) {
    LONGLONG lo = LLONG_MAX, hi = LLONG_MIN;
    for (const tKVCLIPITEM& item : list->items) {
      if (!ClipList_HasTime(item)) continue;
      lo = std::min(lo, item.start);
      // Foreign times may be anything: the end saturates.
      LONGLONG end = 0;
      // The sign of the length tells which way the sum overflowed: a start of LLONG_MAX - 5 with
      // length 10 ends at LLONG_MAX, not at a wrapped negative value.
      if (__builtin_add_overflow(item.start, item.length, &end)) end = item.length < 0 ? LLONG_MIN : LLONG_MAX;
      hi = std::max(hi, end);
    }
    // With no timed record, lo keeps its starting value and both results stay 0. Records 100+50
    // and 120+80 give lo 100, hi 200, length 100. A single record 100-30 ends at 70, and the
    // difference of -30 becomes 0.
    if (lo != LLONG_MAX) {
      s = lo;
      LONGLONG d = 0;
      n = __builtin_sub_overflow(hi, lo, &d) ? LLONG_MAX : std::max<LONGLONG>(d, 0);
    }
  }
  if (start) *start = s;
  if (length) *length = n;
}

void ClipList_GetTrackSpan(const tKVCLIPLIST* list, LONG* low, LONG* span) {
  LONG l = 0, n = 0;
  if (list && list->hasHeader) {
    l = list->header.lowTrack;
    n = list->header.trackSpan;
  } else if (list) {
    LONG lo = INT_MAX, hi = INT_MIN;
    for (const tKVCLIPITEM& item : list->items) {
      if (!ClipList_HasTime(item)) continue;
      lo = std::min(lo, item.trackNumber);
      hi = std::max(hi, item.trackNumber);
    }
    if (lo != INT_MAX) {
      l = lo;
      // The difference is taken in 64 bits because hi - lo + 1 can exceed a LONG; tracks -2 to 3
      // give a span of 6.
      n = static_cast<LONG>(std::clamp<LONGLONG>(LONGLONG{hi} - lo + 1, 0, INT_MAX));
    }
  }
  if (low) *low = l;
  if (span) *span = n;
}

void ClipList_AddHeader(tKVCLIPLIST* list, BOOL tracks, const LONGLONG* range) {
  if (!list) return;
  // The flag must be off while the header is built. Otherwise the span and extent helpers below
  // would return the old header's values instead of measuring the records.
  list->hasHeader = false;
  tKVCLIPHEADER h{};
  h.recordKind = KVCLIP_FIRST;
  h.contentKind = tracks ? KVCLIP_TRACKS : ClipList_ComputeKind(list);
  // The count is a snapshot, and ClipList_ReadStream stops after that many records, so add the
  // header once the list is complete.
  h.count = static_cast<DWORD>(list->items.size());
  ClipList_GetTrackSpan(list, &h.lowTrack, &h.trackSpan);
  // The second element is a length, not an end time.
  if (range) {
    h.start = range[0];
    h.length = range[1];
  } else {
    ClipList_GetTimeExtent(list, &h.start, &h.length);
  }
  list->header = h;
  list->hasHeader = true;
}

// The sort is stable, so records that compare equal keep the order in which they were added.
void ClipList_Sort(tKVCLIPLIST* list) {
  if (!list) return;
  std::stable_sort(list->items.begin(), list->items.end(),
                   [](const tKVCLIPITEM& a, const tKVCLIPITEM& b) { return ClipItem_Compare(&a, &b) < 0; });
}

HRESULT ClipList_WriteStream(tKVCLIPLIST* list, IStream* stream) {
  // A list with a header but no records is still written.
  if (!list || !stream || (list->items.empty() && !list->hasHeader)) return E_FAIL;
  if (list->hasHeader) {
    BYTE b[KVCLIPHEADER_BYTES] = {};
    ClipHeader_Encode(list->header, b);
    ULONG written = 0;
    const HRESULT hr = stream->Write(b, KVCLIPHEADER_BYTES, &written);
    if (FAILED(hr)) return hr;
    if (written != KVCLIPHEADER_BYTES) return KVERR_FILEWRITE;
  }
  for (tKVCLIPITEM& item : list->items) KV_RETURN_IF_FAILED(ClipItem_Write(&item, stream));
  return S_OK;
}

HRESULT ClipList_ReadStream(tKVPROJECT* project, tKVCLIPLIST* list, IStream* stream) {
  if (!list || !stream) return E_POINTER;
  ULONGLONG at = 0;
  KV_RETURN_IF_FAILED(Stream_GetPosition(stream, &at));
  BYTE b[KVCLIPHEADER_BYTES];
  ULONG got = 0;
  if (FAILED(stream->Read(b, KVCLIPHEADER_BYTES, &got)) || got != KVCLIPHEADER_BYTES) return E_FAIL;
  // Without a header every record to the stream's end is read.
  ULONGLONG count = ~0ull;
  // A header and a record both begin with their kind, so the first four bytes tell them apart. A
  // record is longer than 40 bytes, so this look ahead also succeeds on a headerless stream
  // holding one; the seek then puts the bytes back.
  if (Payload_Get32(b, 0) == KVCLIP_FIRST) {
    ClipHeader_Decode(b, &list->header);
    list->hasHeader = true;
    count = list->header.count;
  } else {
    LARGE_INTEGER back{};
    back.QuadPart = static_cast<LONGLONG>(at);
    KV_RETURN_IF_FAILED(stream->Seek(back, STREAM_SEEK_SET, nullptr));
  }
  for (ULONGLONG i = 0; i < count; ++i) {
    const ULONGLONG left = Stream_Remaining(stream);
    if (count == ~0ull && left == 0) break;
    // A count the bytes cannot hold is a short read, found before anything is allocated.
    if (left < KVCLIPITEM_BYTES) return KVERR_FILEREAD;
    // ClipItem_Read frees the record it fails on, but the records already appended stay in the
    // list for the caller to clear. Pushing copies the pointers, which makes the list their owner.
    tKVCLIPITEM item{};
    KV_RETURN_IF_FAILED(ClipItem_Read(project, &item, stream));
    list->items.push_back(item);
  }
  return S_OK;
}
