// Events with their fades, and groove regions.
#include "project/payloads.h"

#include <algorithm>
#include <cmath>

#include "project/payload_checks.h"
#include "tarnk/core/errors/kvresult.h"

namespace {

// Stores events, their fades and groove regions as fixed records that start with their own size.
// An event is followed directly by its fade, and a groove region by the name of its groove. On
// reading, the size is peeked, the record is read whole, and times, pitch, rate and gain are
// checked before they are stored. An index inside the track's list overwrites the entry there,
// while another index makes a new one and inserts it. A new object belongs to the reader until the
// insertion succeeds.
constexpr DWORD kEventBytes = 72;
constexpr LONG kEventTag = -100;
constexpr DWORD kFadeBytes = 40;
constexpr DWORD kRegionBytes = 40;
constexpr LONG kRegionTag = -97;
// The lower 17 flag bits are the ones kept in the stream, for events and groove regions alike.
constexpr DWORD kLow17Bits = 0x1FFFFu;
static_assert(64 + 8 == kEventBytes, "an event ends with 8 reserved bytes at 64");
static_assert(36 + 4 == kFadeBytes, "a fade ends with its word 3 at 36");
static_assert(36 + 4 == kRegionBytes, "a groove region ends with its name length at 36");

// An event's values from a file before they reach any arithmetic: times out
// of reach or a pitch or rate that is not a number mark the file damaged;
// a finite pitch or rate is brought into its range.
HRESULT Event_CheckLoaded(LONGLONG start, LONGLONG length, LONGLONG mediaOffset, double* pitch, double* rate) {
  // The unbounded length is a marker, not a time, so it is let through before the range test. The
  // media offset has a reach of its own.
  if (!Payload_TimeWithin(start) || !(length == KVEVENT_UNBOUNDED || Payload_TimeWithin(length)) ||
      !Payload_TimeWithin(mediaOffset, kPayloadMediaReach) || !std::isfinite(*pitch) || !std::isfinite(*rate) ||
      *rate < 0)
    return KVERR_FILECORRUPT;
  *pitch = std::clamp(*pitch, -24.0, 24.0);
  // 0 stays: the rate of an event that has none of its own.
  if (*rate > 0) *rate = std::clamp(*rate, 0.25, 4.0);
  // Pitch and rate are adjusted through their pointers: a pitch of 30 has become 24 and a rate of
  // 0.1 has become 0.25, while a rate of 0 is unchanged.
  return S_OK;
}

// Inserts a region into the track's list sorted by start.
HRESULT Track_AddGrooveRegion(tKVTRACK* track, tKVGROOVEREGION* region) {
  tKVLIST* list = track->grooveRegions;
  auto** items = static_cast<tKVGROOVEREGION**>(list->items);
  // The search runs from the end and stops at the first start that is not later, so equal starts
  // keep their order of arrival. For starts 0, 10, 10, 20 a new region at 10 goes to index 3.
  LONG at = list->count;
  while (at > 0 && items[at - 1]->start > region->start) --at;
  // The back pointer is set before the insertion. If that fails, the caller still owns the region
  // and deletes it.
  region->track = track;
  return KvList_InsertPtr(list, at, region);
}

}  // namespace

HRESULT Fade_Persist(const tKVFADE* fade, IStream* stream) {
  BYTE b[kFadeBytes] = {};
  Payload_Put32(b, 0, kFadeBytes);
  Payload_Put64(b, 8, static_cast<ULONGLONG>(fade->fadeIn));
  Payload_Put64(b, 16, static_cast<ULONGLONG>(fade->fadeOut));
  Payload_PutF32(b, 24, fade->gain);
  // Three flag bits are stored, and the reader applies the same mask, so higher bits in a file
  // never reach the fade.
  Payload_Put32(b, 28, fade->flags & 7u);
  Payload_Put32(b, 32, static_cast<DWORD>(fade->inCurve));
  Payload_Put32(b, 36, static_cast<DWORD>(fade->outCurve));
  return Stream_WriteAll(stream, b, kFadeBytes);
}

// Nothing is assigned to the fade until the size, the read and the value checks have passed, so a
// failure leaves it as it was.
HRESULT Fade_CreateFromStream(IStream* stream, tKVFADE* fade) {
  DWORD size = 0;
  KV_RETURN_IF_FAILED(Stream_PeekSize(stream, &size));
  if (size != kFadeBytes) return KVERR_FILEREAD;
  BYTE b[kFadeBytes];
  KV_RETURN_IF_FAILED(Stream_ReadAll(stream, b, kFadeBytes));
  // Fade lengths are times and the gain scales the event: out of reach or
  // not a number, the file is damaged.
  if (!Payload_TimeWithin(Payload_GetI64(b, 8)) || !Payload_TimeWithin(Payload_GetI64(b, 16)) ||
      !Payload_Finite(Payload_GetF32(b, 24)))
    return KVERR_FILECORRUPT;
  fade->fadeIn = Payload_GetI64(b, 8);
  fade->fadeOut = Payload_GetI64(b, 16);
  fade->gain = Payload_GetF32(b, 24);
  fade->flags = Payload_Get32(b, 28) & 7u;
  fade->inCurve = static_cast<LONG>(Payload_Get32(b, 32));
  fade->outCurve = static_cast<LONG>(Payload_Get32(b, 36));
  return S_OK;
}

// Writes 72 bytes for the event and 40 for its fade, 112 in all. The fade is part of the format
// and does not depend on the contents flag.
HRESULT Event_Persist(const tKVEVENT* e, IStream* stream, BOOL) {
  BYTE b[kEventBytes] = {};
  Payload_Put32(b, 0, kEventBytes);
  Payload_Put32(b, 4, static_cast<DWORD>(kEventTag));
  Payload_Put32(b, 8, e->flags & kLow17Bits);
  Payload_Put64(b, 16, static_cast<ULONGLONG>(e->start));
  Payload_Put64(b, 24, static_cast<ULONGLONG>(e->length));
  Payload_Put64(b, 32, static_cast<ULONGLONG>(e->mediaOffset));
  Payload_PutF64(b, 40, e->pitch);
  Payload_PutF64(b, 48, e->rate);
  Payload_Put64(b, 56, static_cast<ULONGLONG>(e->markerOffset));
  KV_RETURN_IF_FAILED(Stream_WriteAll(stream, b, kEventBytes));
  return Fade_Persist(&e->fade, stream);
}

// A failure can still come with an event: when the fade cannot be read, the event stays in the
// track, *out points to it and the fade's error is returned.
HRESULT Event_CreateFromStream(IStream* stream, BOOL, tKVPROJECT* project, tKVTRACK* track, LONG index,
                               tKVEVENT** out) {
  if (out) *out = nullptr;
  DWORD size = 0;
  KV_RETURN_IF_FAILED(Stream_PeekSize(stream, &size));
  if (size != kEventBytes) return KVPAYLOAD_BADSIZE;
  BYTE b[kEventBytes];
  KV_RETURN_IF_FAILED(Stream_ReadAll(stream, b, kEventBytes));
  const LONGLONG start = Payload_GetI64(b, 16);
  // Both are read as doubles and narrowed to float only after Event_CheckLoaded has tested and
  // limited them.
  double pitch = Payload_GetF64(b, 40), rate = Payload_GetF64(b, 48);
  KV_RETURN_IF_FAILED(Event_CheckLoaded(start, Payload_GetI64(b, 24), Payload_GetI64(b, 32), &pitch, &rate));
  tKVEVENT* e = nullptr;
  const bool replace = index >= 0 && index < track->events->count;
  if (replace) {
    e = static_cast<tKVEVENT**>(track->events->items)[index];
    // The existing event object is reset and reused, so its place in the list and its address do
    // not change.
    Event_Init(e, project, track, start);
  } else {
    KV_RETURN_IF_FAILED(Event_Create(&e, project, track, start, 0, 0));
  }
  // The low 17 bits come from the stream; the rest are the event's own.
  e->flags = (e->flags & ~kLow17Bits) | (Payload_Get32(b, 8) & kLow17Bits);
  // A new event has its flags by now: own flags 0x40003 and a stored word 0x20005 give 0x40000 |
  // 0x5 = 0x40005.
  e->start = start;
  e->length = Payload_GetI64(b, 24);
  e->mediaOffset = Payload_GetI64(b, 32);
  e->pitch = static_cast<float>(pitch);
  e->rate = static_cast<float>(rate);
  e->markerOffset = Payload_GetI64(b, 56);
  // The result is held back on purpose. Returning here would lose a new event that is not in the
  // track yet.
  HRESULT hr = Fade_CreateFromStream(stream, &e->fade);
  if (!replace) {
    // The insertion comes after the start is set and after the fade was tried. If it fails, the
    // event belongs to nobody else and is freed here.
    const HRESULT inserted = Track_InsertEvent(track, e);
    if (FAILED(inserted)) {
      Event_Free(e);
      return inserted;
    }
  }
  if (out) *out = e;
  return hr;
}

// The groove is stored by name, not by id or pointer, and is looked up in the project's pool again
// when the region is read.
HRESULT GrooveRegion_Persist(const tKVGROOVEREGION* r, IStream* stream) {
  BYTE b[kRegionBytes] = {};
  const LPCWSTR name = r->groove ? r->groove->name : nullptr;
  const DWORD nameBytes = Payload_TextBytes(name, KVGROOVE_NAMECHARS);
  Payload_Put32(b, 0, kRegionBytes);
  Payload_Put32(b, 4, static_cast<DWORD>(kRegionTag));
  Payload_Put32(b, 8, r->flags & kLow17Bits);
  Payload_Put64(b, 16, static_cast<ULONGLONG>(r->start));
  Payload_Put64(b, 24, static_cast<ULONGLONG>(r->length));
  Payload_Put32(b, 32, r->word);
  Payload_Put32(b, 36, nameBytes);
  KV_RETURN_IF_FAILED(Stream_WriteAll(stream, b, kRegionBytes));
  return Stream_WriteWideString(stream, name, nameBytes);
}

// The name is read and both times are checked before a region is touched or allocated, so damaged
// input leaves the track unchanged.
HRESULT GrooveRegion_CreateFromStream(IStream* stream, tKVPROJECT* project, tKVTRACK* track, LONG index,
                                      tKVGROOVEREGION** out) {
  if (out) *out = nullptr;
  DWORD size = 0;
  KV_RETURN_IF_FAILED(Stream_PeekSize(stream, &size));
  if (size != kRegionBytes) return KVPAYLOAD_BADSIZE;
  BYTE b[kRegionBytes];
  KV_RETURN_IF_FAILED(Stream_ReadAll(stream, b, kRegionBytes));
  WCHAR name[KVGROOVE_NAMECHARS];
  KV_RETURN_IF_FAILED(Stream_ReadWideString(stream, name, KVGROOVE_NAMECHARS, Payload_Get32(b, 36)));
  const LONGLONG regionLength = Payload_GetI64(b, 24);
  if (!Payload_TimeWithin(Payload_GetI64(b, 16)) ||
      !(regionLength == KVGROOVEREGION_TOEND || Payload_TimeWithin(regionLength)))
    return KVERR_FILECORRUPT;
  // An empty name means no groove. A name that the pool does not know also gives a region without
  // a groove, not an error.
  tKVGROOVEPOOLENTRY* entry = name[0] ? GroovePool_Lookup(&project->groovePool, name) : nullptr;
  tKVGROOVEREGION* r = nullptr;
  const bool replace = index >= 0 && index < track->grooveRegions->count;
  if (replace) {
    // A replaced region keeps its factor and its track, which are not in the record.
    r = static_cast<tKVGROOVEREGION**>(track->grooveRegions->items)[index];
  } else {
    r = new (std::nothrow) tKVGROOVEREGION{};
    if (!r) return E_OUTOFMEMORY;
    r->tag = KVGROOVEREGION_TAG;
    r->factor = 1.0f;
  }
  r->groove = entry ? entry->groove : nullptr;
  // Unlike an event's flags, these are replaced as a whole, so bits above the lower 17 are cleared
  // even in an existing region.
  r->flags = Payload_Get32(b, 8) & kLow17Bits;
  r->start = Payload_GetI64(b, 16);
  r->length = Payload_GetI64(b, 24);
  r->word = Payload_Get32(b, 32);
  if (!replace) {
    const HRESULT hr = Track_AddGrooveRegion(track, r);
    if (FAILED(hr)) {
      // A region that did not get into the list is still owned here. A replaced one never comes
      // this way, as it was in the list all along.
      delete r;
      return hr;
    }
  }
  if (out) *out = r;
  return S_OK;
}
