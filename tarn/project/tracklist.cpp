// The track list: creation, removal into the removed-track list (kept for
// undo), numbering and lookups; recordings cut into takes.
#include "project/tracklist.h"

#include <cstdlib>
#include <string>

#include "platform/unicode.h"
#include "tracks/media.h"

namespace {

tKVTRACK* TrackList_At(tKVLIST* list, LONG i) { return static_cast<tKVTRACK**>(list->items)[i]; }

}  // namespace

void Project_RenumberTracks(tKVPROJECT* p) {
  Project_LockEx(p, 1);
  for (LONG i = 0; p->tracks && i < p->tracks->count; ++i) {
    TrackList_At(p->tracks, i)->index = static_cast<DWORD>(i);
    TrackList_At(p->tracks, i)->number = static_cast<DWORD>(i + 1);
  }
  Project_Unlock(p, 1);
}

HRESULT Project_CreateTrack(tKVTRACK** out, tKVPROJECT* p, DWORD kind, tKVLIST* list, LONG index, LPCWSTR name) {
  if (!out || !p || !list) return E_INVALIDARG;
  *out = nullptr;
  Project_LockEx(p, 1);
  tKVTRACK* t = nullptr;
  HRESULT hr = Track_Create(p, &t, kind);
  if (SUCCEEDED(hr)) {
    t->colour = static_cast<DWORD>(list->count % 8);
    hr = KvList_InsertPtr(list, index, t);
    if (FAILED(hr)) Track_Destroy(p, t);
  }
  if (SUCCEEDED(hr) && name) Track_SetName(p, t, name);
  Project_Unlock(p, 1);
  KV_RETURN_IF_FAILED(hr);
  Project_RenumberTracks(p);
  Project_SetDirty(p, KVDIRTY_TRACKORDER | KVDIRTY_TRACKLIST | KVDIRTY_TRACKCONTENTS);
  *out = t;
  return S_OK;
}

HRESULT Project_CreateTrackAt(tKVTRACK** out, tKVPROJECT* p, DWORD kind, LONG index, LPCWSTR name) {
  return Project_CreateTrack(out, p, kind, p ? p->tracks : nullptr, index, name);
}

void Project_MoveTrackToRemoved(tKVPROJECT* p, tKVTRACK* t) {
  Project_LockEx(p, 1);
  KvList_InsertPtr(p->removedTracks, -1, t);
  t->flags |= KVTRACK_REMOVED;
  Project_SetDirty(p, KVDIRTY_REMOVEDTRACKS);
  Project_Unlock(p, 1);
}

HRESULT Project_RemoveTrack(tKVPROJECT* p, tKVTRACK* t, BOOL shrink) {
  const LONG at = Project_FindTrackIndex(p, t);
  if (at < 0) return E_UNEXPECTED;
  Project_LockEx(p, 1);
  KvList_DeleteList(p->tracks, at, 1, shrink);
  Project_MoveTrackToRemoved(p, t);
  Project_Unlock(p, 1);
  Project_RenumberTracks(p);
  Project_SetDirty(p, KVDIRTY_TRACKORDER);
  return S_OK;
}

void Project_FreeRemovedTracks(tKVPROJECT* p) {
  Project_LockEx(p, 1);
  for (LONG i = p->removedTracks ? p->removedTracks->count : 0; i-- > 0;)
    Track_Destroy(p, TrackList_At(p->removedTracks, i));
  if (p->removedTracks) KvList_DeleteList(p->removedTracks, 0, -1, FALSE);
  Project_Unlock(p, 1);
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
  if (!list || loopLength <= 0) return E_INVALIDARG;
  if (loopStart + loopLength <= recStart) return S_OK;
  const LONGLONG end = recStart + recLength;
  DWORD number = 0;
  for (LONGLONG at = loopStart > recStart ? loopStart : recStart; at < end; at += loopLength, ++number) {
    const std::string digits = std::to_string(list->count + 1);
    std::u16string name = u"Record Take " + std::u16string(digits.begin(), digits.end());
    auto* take = static_cast<tKVTAKE*>(std::calloc(1, 2 * name.size() + 50));
    if (!take) return E_OUTOFMEMORY;
    take->start = at - recStart;
    take->length = (end - at < loopLength) ? end - at : loopLength;
    take->number = number;
    take->flags = 1;
    for (size_t i = 0; i < name.size(); ++i) take->name[i] = name[i];
    HRESULT hr = KvList_InsertPtr(list, -1, take);
    if (FAILED(hr)) {
      std::free(take);
      return hr;
    }
  }
  return S_OK;
}

LONGLONG TimeSig_MeasureTicks(DWORD timeSignature) {
  const DWORD numerator = timeSignature & 0xFFFF, denominator = timeSignature >> 16;
  return denominator ? static_cast<LONGLONG>(numerator) * 98304 / denominator : 0;
}

int TimeRange_Intersect(tKVTIMERANGE* out, const tKVTIMERANGE* a, const tKVTIMERANGE* b) {
  const LONGLONG start = a->start > b->start ? a->start : b->start;
  const LONGLONG aEnd = a->start + a->length, bEnd = b->start + b->length;
  const LONGLONG end = aEnd < bEnd ? aEnd : bEnd;
  if (end <= start) return 0;
  if (out) *out = tKVTIMERANGE{start, end - start};
  return 1;
}
