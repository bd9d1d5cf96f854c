// Event creation, removal and lookup in a track's sorted event list.
#include "tracks/event.h"

#include <cstdlib>

#include "platform/com/unknown.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "tracks/track.h"
#include "tracks/track_time.h"

namespace {

// Needs a track that has a list; callers establish that through a nonzero EventList_Count, which
// gives 0 when either is missing.
tKVEVENT** EventList_Items(const tKVTRACK* track) { return static_cast<tKVEVENT**>(track->events->items); }
LONG EventList_Count(const tKVTRACK* track) { return track && track->events ? track->events->count : 0; }

// Event order: start ascending, the longer event first at equal starts.
bool Event_Before(LONGLONG startA, LONGLONG lengthA, const tKVEVENT* b) {
  if (startA != b->start) return startA < b->start;
  // Strictly longer, so an event equal in start and length is placed after those already there.
  return lengthA > Event_GetLength(b);
}

// The list is kept sorted, so the first event the new one goes before is
// found by halving.
LONG EventList_InsertIndex(const tKVTRACK* track, LONGLONG start, LONGLONG length) {
  // With (start, length) entries (0, 960), (480, 240), (480, 60), inserting (480, 100) tries index
  // 1, where 100 is not longer than 240, then index 2, where it is longer than 60, and returns 2.
  LONG low = 0, high = EventList_Count(track);
  while (low < high) {
    const LONG mid = low + (high - low) / 2;
    if (Event_Before(start, length, EventList_Items(track)[mid]))
      high = mid;
    else
      low = mid + 1;
  }
  return low;
}

}  // namespace

// Resets identity, flags, fades, pitch, rate and warp data, but leaves length, media offset and
// marker offset to the caller. The record's warp list must be null or a real list, since it is
// destroyed here.
HRESULT Event_Init(tKVEVENT* event, tKVPROJECT* project, tKVTRACK* track, LONGLONG start) {
  ProjectLock hold(project, ProjectLock::kWrite);
  event->tag = KVEVENT_TAG;
  event->track = track;
  event->start = start;
  event->pitch = 0.0f;
  event->rate = 1.0f;
  // The two bit fields are cleared and refilled: 3 << 25 fills KVEVENTF_FIELD2, and 2 << 22 puts 2
  // into KVEVENTF_FIELD3. Bits outside the mask, such as selected and muted, survive.
  DWORD flags = (event->flags & ~(KVEVENTF_FIELD2 | KVEVENTF_FIELD3 | KVEVENTF_KEEPRATE | KVEVENTF_NOEDGEFADES |
                                  0x200000u)) |
                (3u << 25) | (2u << 22);
  if (ProjPrefs_GetDword(kPrefEventKeepRate)) flags |= KVEVENTF_KEEPRATE;
  // The preference says fades are wanted while the flag says they are not, hence the negation.
  if (!ProjPrefs_GetDword(kPrefAutoEdgeFades)) flags |= KVEVENTF_NOEDGEFADES;
  event->flags = flags;
  event->fade = tKVFADE{1.0f, KVFADEF_AUTOIN | KVFADEF_AUTOOUT, 2, -2, 0, 0};
  const DWORD kind = track ? track->streamKind : KVSTREAM_AUDIO;
  // Each call draws a new id, so setting up a detached record again also changes its identity;
  // without a project the id is 0.
  event->id = project ? Project_NextObjectId(project, kind) : 0;
  event->sourceKind = kind == KVSTREAM_MIDI ? KVEVENT_SOURCE_MIDI : KVEVENT_SOURCE_AUDIO;
  // The MIDI stream object comes from the track's MIDI object, once MIDI
  // tracks have one that makes streams.
  KvList_Destroy(event->warpList);
  event->warpList = nullptr;
  event->warpLength = 0;
  // The pointer leads into the record itself. A byte copy of an event would still point at the
  // original's area, so it has to be set for each record.
  event->hook = event->hookArea;
  Track_MarkChanged(track, 0);
  return S_OK;
}

HRESULT Event_Create(tKVEVENT** out, tKVPROJECT* project, tKVTRACK* track, LONGLONG start, LONGLONG length,
                     LONGLONG mediaOffset, BOOL unboundedPlacement) {
  *out = nullptr;
  // The unbounded length serves only to choose the place in the list; the event still gets the
  // length passed in.
  const LONG at = EventList_InsertIndex(track, start, unboundedPlacement ? KVEVENT_UNBOUNDED : length);
  // Zeroed memory matters: Event_Init reads the old flags and destroys the old warp list, which
  // must be null here.
  auto* e = static_cast<tKVEVENT*>(std::calloc(1, sizeof(tKVEVENT)));
  if (!e) return E_OUTOFMEMORY;
  {
    ProjectLock hold(project, ProjectLock::kWrite);
    const HRESULT hr = KvList_InsertPtr(track->events, at, e);
    if (FAILED(hr)) {
      std::free(e);
      return hr;
    }
  }
  Event_Init(e, project, track, start);
  ProjectLock hold(project, ProjectLock::kWrite);
  LONGLONG stored = length;
  // One-shot tracks store time instead of ticks. The difference of two positions allows for tempo
  // changes inside the event: start 500 and length 100 store time(600) - time(500). An unbounded
  // length is kept as it is, since adding the start would overflow.
  if (track->streamKind != KVSTREAM_MIDI && track->type == KVTRACKTYPE_ONESHOT && length != KVEVENT_UNBOUNDED) {
    const KvTarn_TempoMap* map = Track_TempoMap(track);
    if (map) stored = TempoMapTicksToTime(map, start + length) - TempoMapTicksToTime(map, start);
  }
  e->length = stored;
  e->mediaOffset = mediaOffset;
  Track_MarkChanged(track, KVDIRTY_EVENTSCHANGED);
  *out = e;
  return S_OK;
}

HRESULT Event_CreateSimple(tKVEVENT** out, tKVPROJECT* project, tKVTRACK* track, LONGLONG start, LONGLONG length) {
  KV_RETURN_IF_FAILED(Event_Create(out, project, track, start, length, 0));
  if (project) Project_SetDirty(project, KVDIRTY_EVENTCONTENT);
  return S_OK;
}

// Does not look for the event in its track's list, so it must be unlinked first or the list keeps
// a dangling pointer.
void Event_Free(tKVEVENT* event) {
  if (!event) return;
  // A MIDI stream not yet given back by Event_Detach goes with the event.
  PlatComClear(event->sourceObject);
  KvList_Destroy(event->warpList);
  std::free(event);
}

HRESULT Event_Detach(tKVPROJECT*, tKVTRACK* track, tKVEVENT* event) {
  // The hook runs first, while the source object is still attached to the event.
  if (event->hook && *event->hook) (*event->hook)(event);
  if (track && track->streamKind == KVSTREAM_MIDI && event->sourceObject) {
    PlatComClear(event->sourceObject);
  }
  return S_OK;
}

// Detaches, unlinks and then frees, so the list never holds a freed record. Later events move down
// one index, so a caller deleting several should go from the end.
HRESULT Track_DeleteEvent(tKVPROJECT* project, tKVTRACK* track, LONG index, BOOL) {
  if (index < 0 || index >= EventList_Count(track)) return E_FAIL;
  ProjectLock hold(project, ProjectLock::kWrite);
  tKVEVENT* e = EventList_Items(track)[index];
  if (!e) return E_FAIL;
  Event_Detach(project, track, e);
  KvList_DeleteList(track->events, index, 1, FALSE);
  Event_Free(e);
  // The segment list is rebuilt with the project length update.
  Track_MarkChanged(track, KVDIRTY_EVENTSCHANGED);
  return S_OK;
}

// Compares pointers along the whole list and does not rely on its order, so it also finds an event
// whose start was just changed. An event on no track gives -1.
LONG Project_FindEventIndex(tKVPROJECT*, const tKVEVENT* event) {
  const tKVTRACK* track = event->track;
  for (LONG i = 0, n = EventList_Count(track); i < n; ++i)
    if (EventList_Items(track)[i] == event) return i;
  return -1;
}

HRESULT Project_DeleteEvent(tKVPROJECT* project, tKVEVENT* event, BOOL rebuild) {
  const LONG i = Project_FindEventIndex(project, event);
  if (i < 0) return E_FAIL;
  return Track_DeleteEvent(project, event->track, i, rebuild);
}

// Unlinks the event without freeing it: the record then belongs to the caller, who must insert it
// again or free it. An event without a track gives S_FALSE.
HRESULT Project_RemoveEvent(tKVPROJECT* project, tKVEVENT* event) {
  tKVTRACK* track = event->track;
  if (!track) return S_FALSE;
  const LONG i = Project_FindEventIndex(project, event);
  if (i < 0) return E_FAIL;
  ProjectLock hold(project, ProjectLock::kWrite);
  Track_MarkChanged(track, KVDIRTY_EVENTSCHANGED);
  const HRESULT hr = KvList_DeleteList(track->events, i, 1, FALSE);
  event->track = nullptr;
  return hr;
}

// An event already in the list (a loaded one whose fields were just read)
// moves to its sorted place instead of appearing twice.
HRESULT Track_InsertEvent(tKVTRACK* track, tKVEVENT* event) {
  // Set before the search, because Project_FindEventIndex looks in the list of the event's own
  // track.
  event->track = track;
  const LONG existing = Project_FindEventIndex(track->project, event);
  // The old entry goes before the new place is sought. With its fields changed it may stand out of
  // order, which would mislead the halving, and it would also shift the index found.
  if (existing >= 0) KV_RETURN_IF_FAILED(KvList_DeleteList(track->events, existing, 1, FALSE));
  return KvList_InsertPtr(track->events, Track_FindEventInsertIndex(track, event), event);
}

HRESULT Event_MoveToTrack(tKVPROJECT* project, tKVTRACK* track, tKVEVENT* event, LONGLONG start, BOOL) {
  tKVTRACK* from = event->track;
  if (from == track) return S_FALSE;
  if (!track || !track->events) return E_FAIL;
  ProjectLock hold(project, ProjectLock::kWrite);
  // Removal clears event->track, which is why the old track was kept in a local for the way back.
  if (from) KV_RETURN_IF_FAILED(Project_RemoveEvent(project, event));
  const LONGLONG was = event->start;
  // The new start and track must be in the record before the insert index is sought, since the
  // search reads them from the event.
  event->start = start;
  event->track = track;
  const HRESULT hr = KvList_InsertPtr(track->events, Track_FindEventInsertIndex(track, event), event);
  if (FAILED(hr)) {
    // Never leave the record on no track: it goes back where it was.
    event->start = was;
    event->track = from;
    if (from) KvList_InsertPtr(from->events, Track_FindEventInsertIndex(from, event), event);
    if (from) Track_MarkChanged(from, KVDIRTY_EVENTSCHANGED);
    return E_FAIL;
  }
  Track_MarkChanged(track, KVDIRTY_EVENTSCHANGED);
  return hr;
}

LONG Track_FindEventInsertIndex(const tKVTRACK* track, const tKVEVENT* event) {
  return EventList_InsertIndex(track, event->start, Event_GetLength(event));
}

// Gives the first event starting at or after the tick, or the count when there is none: with
// starts 0, 480 and 960, tick 480 gives 1 and tick 500 gives 2.
LONG Track_FindEventByStart(const tKVTRACK* track, LONGLONG tick) {
  LONG at = 0;
  const LONG n = EventList_Count(track);
  while (at < n && EventList_Items(track)[at]->start < tick) ++at;
  return at;
}

// Only the last event starting at or before the tick is asked: an earlier,
// longer event that still covers the tick is not found.
LONG Track_FindEventAt(const tKVTRACK* track, LONGLONG tick) {
  LONG found = -1;
  for (LONG i = 0, n = EventList_Count(track); i < n && EventList_Items(track)[i]->start <= tick; ++i) found = i;
  // The end is exclusive. With one event over 0..1000 and another over 100..200, tick 500 asks
  // only the second and gives -1.
  if (found < 0 || tick >= Event_GetEnd(EventList_Items(track)[found])) return -1;
  return found;
}

namespace {

// Reads a 1-based decimal number; false when none stands there.
bool EventRef_Number(const WCHAR*& p, const WCHAR* end, LONG* out) {
  LONGLONG n = 0;
  const WCHAR* first = p;
  while (p < end && *p >= u'0' && *p <= u'9') {
    // The sum is 64 bits wide and tested after each digit, so it cannot overflow before a number
    // too large for LONG is refused.
    n = n * 10 + (*p - u'0');
    if (n > 0x7FFFFFFF) return false;
    ++p;
  }
  *out = static_cast<LONG>(n);
  return p != first && n >= 1;
}

}  // namespace

// "$2$5" gives items[4] of the track at items[1]. The numbers are list positions, so the same text
// can name another event after an edit; text after the second number is ignored.
tKVEVENT* Project_FindEventByRef(tKVPROJECT* project, LPCWSTR text) {
  if (!project || !text || text[0] != u'$') return nullptr;
  // At most 39 characters after the first '$' are read.
  const WCHAR* p = text + 1;
  const WCHAR* end = p;
  while (*end && end - p < 39) ++end;
  LONG trackNumber = 0, eventNumber = 0;
  if (!EventRef_Number(p, end, &trackNumber) || p >= end || *p != u'$') return nullptr;
  ++p;
  if (!EventRef_Number(p, end, &eventNumber)) return nullptr;
  tKVLIST* tracks = Project_GetTrackList(project);
  if (!tracks || trackNumber > tracks->count) return nullptr;
  const tKVTRACK* track = static_cast<tKVTRACK**>(tracks->items)[trackNumber - 1];
  // Also covers an empty track entry, whose count is 0 and so below any event number.
  if (eventNumber > EventList_Count(track)) return nullptr;
  return EventList_Items(track)[eventNumber - 1];
}

int Track_HasEventAt(const tKVTRACK* track, LONGLONG tick) {
  for (LONG i = 0, n = EventList_Count(track); i < n; ++i)
    if (EventList_Items(track)[i]->start == tick) return 1;
  return 0;
}

tKVEVENT* Track_GetSingleSelectedEvent(const tKVTRACK* track, LONG* count) {
  tKVEVENT* found = nullptr;
  LONG n = 0;
  // Stops at the second selected event, so a reported count of 2 means two or more.
  for (LONG i = 0, c = EventList_Count(track); i < c && n < 2; ++i) {
    if (!(EventList_Items(track)[i]->flags & KVEVENTF_SELECTED)) continue;
    found = EventList_Items(track)[i];
    ++n;
  }
  if (count) *count = n;
  return n == 1 ? found : nullptr;
}

// Restores the order that the halving search depends on, after starts or lengths were changed in
// place. It takes no lock itself.
void Track_SortEvents(tKVTRACK* track) {
  const LONG n = EventList_Count(track);
  tKVEVENT** items = n ? EventList_Items(track) : nullptr;
  // Insertion sort: stable, and lists arrive nearly sorted.
  for (LONG i = 1; i < n; ++i) {
    tKVEVENT* e = items[i];
    const LONGLONG length = Event_GetLength(e);
    LONG j = i;
    // The comparison is strict, so the event stops behind its equals, which keeps the sort stable.
    while (j > 0 && Event_Before(e->start, length, items[j - 1])) {
      items[j] = items[j - 1];
      --j;
    }
    items[j] = e;
  }
  // The order is marked changed even when no event had to move.
  if (track && track->project) Project_SetDirty(track->project, KVDIRTY_EVENTORDER);
}
