// The track list: creation, removal into the removed-track list (kept for
// undo), numbering and lookups; recordings cut into takes.
#include "project/tracklist.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/unicode.h"
#include "tracks/media.h"
#include "tracks/tempomap.h"

namespace {

// Keeps the project's tracks as a list of pointers and cuts recordings into take records. Creation
// and removal edit a list under the project's write lock and then renumber, so that each track's
// index and number follow its position in the project list. A removed track is not freed: its
// pointer moves to a second list, which Project_FreeRemovedTracks destroys later. The lookups scan
// the project list from the front or from a given start. The recording functions turn a time or
// tick range into takes appended to the caller's list.
tKVTRACK* TrackList_At(tKVLIST* list, LONG i) { return static_cast<tKVTRACK**>(list->items)[i]; }

// One take record: "<prefix><n>", flags bit 0.
HRESULT TrackList_AppendTake(tKVLIST* list, LONGLONG start, LONGLONG length, DWORD number, const char16_t* prefix,
                             DWORD shownNumber) {
  const std::string digits = std::to_string(shownNumber);
  std::u16string name = prefix + std::u16string(digits.begin(), digits.end());
  // The name begins at byte 40, so 50 extra bytes leave 10 zeroed ones behind it, and calloc
  // thereby supplies the terminator. "Record Take 1" has 13 characters: 76 bytes are allocated and
  // the name ends at byte 66.
  auto* take = static_cast<tKVTAKE*>(std::calloc(1, 2 * name.size() + 50));
  if (!take) return E_OUTOFMEMORY;
  take->start = start;
  take->length = length;
  take->number = number;
  take->flags = 1;
  for (size_t i = 0; i < name.size(); ++i) take->name[i] = name[i];
  const HRESULT hr = KvList_InsertPtr(list, -1, take);
  // The list owns the take only once the insert succeeds; until then it must be freed here.
  if (FAILED(hr)) std::free(take);
  return hr;
}

// The measure grid of the time signature in force at a tick: its origin,
// the measure length and the tick of the next time-signature change.
struct TrackList_MeasureGrid {
  // A measure of 0 marks a signature that gives no usable grid, and callers test for it. LLONG_MAX
  // in next means that no later change exists.
  double origin = 0;
  double measure = 0;
  LONGLONG next = LLONG_MAX;
};

TrackList_MeasureGrid TrackList_GridAt(const KvTarn_TempoMap* map, LONGLONG tick) {
  TrackList_MeasureGrid g;
  // If the lookup leaves the index at -1, no event governs the tick and the grid starts at tick 0.
  LONG index = -1;
  const DWORD sig = TempoMapGetTimeSigAt(map, tick, &index);
  const DWORD num = sig & 0xFFFFu, den = sig >> 16;
  // The signature packs the numerator in the low 16 bits and the denominator in the high 16. For
  // 6/8 this gives 6 * 4 / 8 = 3 quarters; a double keeps fractions of a tick.
  g.measure = den ? static_cast<double>(num) * 4.0 * KVTEMPO_TICKSPERQUARTER / den : 0.0;
  const LONG count = map->events ? map->events->count : 0;
  const auto* events = map->events ? static_cast<const KvTarn_TempoEvent*>(map->events->items) : nullptr;
  if (index >= 0) g.origin = static_cast<double>(events[index].tick);
  for (LONG i = index + 1; i < count; ++i) {
    // Events without a time signature leave the grid alone. Stopping at the first hit relies on
    // the events being in tick order.
    if (events[i].timeSignature && events[i].tick > tick) {
      g.next = events[i].tick;
      break;
    }
  }
  return g;
}

}  // namespace

// Must follow every change of order in the project list: index is zero-based, number is one-based,
// and Undo_RecordTrack identifies a track by its index.
void Project_RenumberTracks(tKVPROJECT* p) {
  ProjectLock projectLock(p, ProjectLock::kWrite);
  for (LONG i = 0; p->tracks && i < p->tracks->count; ++i) {
    TrackList_At(p->tracks, i)->index = static_cast<DWORD>(i);
    TrackList_At(p->tracks, i)->number = static_cast<DWORD>(i + 1);
  }
  projectLock.Unlock();
}

HRESULT Project_CreateTrack(tKVTRACK** out, tKVPROJECT* p, DWORD kind, tKVLIST* list, LONG index, LPCWSTR name) {
  if (!out || !p || !list) return E_INVALIDARG;
  *out = nullptr;
  ProjectLock projectLock(p, ProjectLock::kWrite);
  tKVTRACK* t = nullptr;
  HRESULT hr = Track_Create(p, &t, kind);
  if (SUCCEEDED(hr)) {
    // Taken before the insert, so colours cycle through 0 to 7: a list that already holds 10
    // tracks gives 2.
    t->colour = static_cast<DWORD>(list->count % 8);
    hr = KvList_InsertPtr(list, index, t);
    if (FAILED(hr)) Track_Destroy(p, t);
  }
  if (SUCCEEDED(hr) && name) Track_SetName(p, t, name);
  projectLock.Unlock();
  KV_RETURN_IF_FAILED(hr);
  Project_RenumberTracks(p);
  Project_SetDirty(p, KVDIRTY_TRACKORDER | KVDIRTY_TRACKLIST | KVDIRTY_TRACKCONTENTS);
  *out = t;
  return S_OK;
}

HRESULT Project_CreateTrackAt(tKVTRACK** out, tKVPROJECT* p, DWORD kind, LONG index, LPCWSTR name) {
  // A null project becomes a null list here, which Project_CreateTrack rejects with E_INVALIDARG.
  return Project_CreateTrack(out, p, kind, p ? p->tracks : nullptr, index, name);
}

// Adds the track to the removed list and flags it; taking it off the live list is the caller's
// task, as in Project_RemoveTrack.
void Project_MoveTrackToRemoved(tKVPROJECT* p, tKVTRACK* t) {
  ProjectLock projectLock(p, ProjectLock::kWrite);
  KvList_InsertPtr(p->removedTracks, -1, t);
  t->flags |= KVTRACK_REMOVED;
  Project_SetDirty(p, KVDIRTY_REMOVEDTRACKS);
  projectLock.Unlock();
}

HRESULT Project_RemoveTrack(tKVPROJECT* p, tKVTRACK* t, BOOL shrink) {
  const LONG at = Project_FindTrackIndex(p, t);
  if (at < 0) return E_UNEXPECTED;
  ProjectLock projectLock(p, ProjectLock::kWrite);
  // Just the list entry goes. The track object must live on, because the next call stores it in
  // the removed list.
  KvList_DeleteList(p->tracks, at, 1, shrink);
  Project_MoveTrackToRemoved(p, t);
  projectLock.Unlock();
  Project_RenumberTracks(p);
  Project_SetDirty(p, KVDIRTY_TRACKORDER);
  return S_OK;
}

void Project_FreeRemovedTracks(tKVPROJECT* p) {
  ProjectLock projectLock(p, ProjectLock::kWrite);
  for (LONG i = p->removedTracks ? p->removedTracks->count : 0; i-- > 0;)
    Track_Destroy(p, TrackList_At(p->removedTracks, i));
  // A count of -1 empties the list. Its pointers dangle after the loop above, so both steps share
  // one lock.
  if (p->removedTracks) KvList_DeleteList(p->removedTracks, 0, -1, FALSE);
  projectLock.Unlock();
}

tKVTRACK* Project_FindTrackById(tKVPROJECT* p, DWORD id) {
  for (LONG i = 0; p && p->tracks && i < p->tracks->count; ++i)
    if (TrackList_At(p->tracks, i)->id == id) return TrackList_At(p->tracks, i);
  return nullptr;
}

LONG Project_FindTrackIndex(tKVPROJECT* p, const tKVTRACK* t) {
  for (LONG i = 0; p && p->tracks && i < p->tracks->count; ++i)
    if (TrackList_At(p->tracks, i) == t) return i;
  return -1;
}

tKVTRACK* Project_FindTrackByMediaPath(tKVPROJECT* p, LPCWSTR path, LONG start) {
  if (!p || !p->tracks || !path || p->tracks->count == 0) return nullptr;
  const LONG n = p->tracks->count;
  if (start < 0 || start >= n) start = 0;
  // The modulo visits each track once: with 4 tracks and start 3 the order is 3, 0, 1, 2. Passing
  // the last hit plus one continues a search, and a start past the end wraps to 0.
  for (LONG k = 0; k < n; ++k) {
    tKVTRACK* t = TrackList_At(p->tracks, (start + k) % n);
    if (t->media && lstrcmpW(t->media->path, path) == 0) return t;
  }
  return nullptr;
}

LONG Project_CountTracksOfKind(tKVPROJECT* p, DWORD kind) {
  LONG count = 0;
  for (LONG i = 0; p && p->tracks && i < p->tracks->count; ++i)
    if (TrackList_At(p->tracks, i)->streamKind == kind) ++count;
  return count;
}

HRESULT Record_SplitIntoTakes(LONGLONG recStart, LONGLONG recLength, LONGLONG loopStart, LONGLONG loopLength,
                              tKVLIST* list) {
  // A loop length of zero or less would keep the cutting loop below from advancing.
  if (!list || loopLength <= 0) return E_INVALIDARG;
  if (loopStart + loopLength <= recStart) return S_OK;
  const LONGLONG end = recStart + recLength;
  DWORD number = 0;
  // With a recording of 250 from 100 and a loop of 100 from 120, takes begin at 120, 220 and 320
  // with lengths 100, 100 and 30; they are stored as 20, 120 and 220. The stored number restarts
  // at 0 in each call, while the shown one continues from the list's count.
  for (LONGLONG at = loopStart > recStart ? loopStart : recStart; at < end; at += loopLength, ++number) {
    const LONGLONG length = (end - at < loopLength) ? end - at : loopLength;
    KV_RETURN_IF_FAILED(TrackList_AppendTake(list, at - recStart, length, number, u"Record Take ",
                                             static_cast<DWORD>(list->count + 1)));
  }
  return S_OK;
}

HRESULT Record_SplitIntoMeasures(tKVPROJECT* project, LONGLONG recStart, LONGLONG rangeStart, LONGLONG rangeEnd,
                                 tKVLIST* list) {
  if (!project || !list) return E_INVALIDARG;
  const KvTarn_TempoMap* map = &project->tempoMap;
  TrackList_MeasureGrid grid = TrackList_GridAt(map, rangeStart);
  // A time signature without measures would never advance.
  if (!(grid.measure > 0)) return E_INVALIDARG;
  // Rounds up to a measure boundary: with origin 0, measures of 100 ticks and a start of 250, the
  // first take begins at 300.
  double pos = grid.origin + std::ceil((static_cast<double>(rangeStart) - grid.origin) / grid.measure) * grid.measure;
  const double end = static_cast<double>(rangeEnd);
  HRESULT hr = S_FALSE;
  DWORD number = 0;
  while (pos < end) {
    if (pos >= static_cast<double>(grid.next)) {
      grid = TrackList_GridAt(map, grid.next);
      if (!(grid.measure > 0)) return E_INVALIDARG;
      // Snaps to the nearest boundary of the new grid, backward or forward: with origin 1000 and
      // measures of 300, position 1050 becomes 1000 and 1200 becomes 1300.
      pos = grid.origin + std::round((pos - grid.origin) / grid.measure) * grid.measure;
    }
    const double pieceEnd = pos + grid.measure;
    // A measure that would pass the range's end is dropped; if it was the first, hr is still
    // S_FALSE.
    if (pieceEnd > end) break;
    const LONGLONG startTime = TempoMapTicksToTime(map, std::llround(pos));
    const LONGLONG endTime = TempoMapTicksToTime(map, std::llround(pieceEnd));
    hr = TrackList_AppendTake(list, startTime - recStart, endTime - startTime, number, u"Record Measure ", number + 1);
    if (FAILED(hr)) return hr;
    ++number;
    // The next piece starts from the same unrounded tick, so rounding errors do not add up.
    pos = pieceEnd;
  }
  return hr;
}

LONGLONG TimeSig_MeasureTicks(DWORD timeSignature) {
  const DWORD numerator = timeSignature & 0xFFFF, denominator = timeSignature >> 16;
  // Widened before multiplying; the integer division drops any fraction of a tick, and a zero
  // denominator gives 0.
  return denominator ? static_cast<LONGLONG>(numerator) * 4 * KVTEMPO_TICKSPERQUARTER / denominator : 0;
}

int TimeRange_Intersect(tKVTIMERANGE* out, const tKVTIMERANGE* a, const tKVTIMERANGE* b) {
  const LONGLONG start = a->start > b->start ? a->start : b->start;
  const LONGLONG aEnd = a->start + a->length, bEnd = b->start + b->length;
  const LONGLONG end = aEnd < bEnd ? aEnd : bEnd;
  // Ranges that merely touch do not intersect, and out is then left untouched. Starts 10 and 25
  // with length 20 each give start 25 and length 5.
  if (end <= start) return 0;
  if (out) *out = tKVTIMERANGE{start, end - start};
  return 1;
}
