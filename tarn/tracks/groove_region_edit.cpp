// Groove region edits on a track's sorted region list, under the project's
// write lock. An open-ended region stays open-ended through every edit.
#include <new>
#include <utility>

#include "project/groovepool.h"
#include "project/project.h"
#include "tracks/track.h"
#include "tracks/groove_region.h"
#include "tracks/track_time.h"

namespace {

// Keeps a track's regions in one pointer list ordered by start, so that lookups can stop at the
// first region starting too late. An edit takes the write lock, changes the region or the list,
// and marks the track changed; larger edits are built from smaller ones, so the lock is taken
// again while already held. The list owns its regions: adding allocates one and deleting frees it,
// after which pointers to it are dead. Inserts, deletes and moves shift indexes, which must then
// be looked up afresh.
tKVGROOVEREGION** RegionList_Items(const tKVTRACK* t) { return static_cast<tKVGROOVEREGION**>(t->grooveRegions->items); }
LONG RegionList_Count(const tKVTRACK* t) { return t && t->grooveRegions ? t->grooveRegions->count : 0; }

// Region order: start ascending, the longer region first.
bool Region_Before(LONGLONG start, LONGLONG end, const tKVGROOVEREGION* b) {
  if (start != b->start) return start < b->start;
  return end > Region_GetEnd(b);
}

// Goes behind regions with the same start and end, so equal ones keep their order of arrival.
LONG RegionList_InsertIndex(const tKVTRACK* t, LONGLONG start, LONGLONG end) {
  LONG at = 0;
  const LONG n = RegionList_Count(t);
  while (at < n && !Region_Before(start, end, RegionList_Items(t)[at])) ++at;
  return at;
}

// Stores a start, keeping an open-ended region open-ended.
void Region_PlaceAt(tKVGROOVEREGION* r, LONGLONG start) {
  // Asked before the start changes, because the answer may rest on start + length.
  const bool open = Region_IsOpenEnded(r);
  r->start = start;
  if (open) r->length = KVGROOVEREGION_OPENEND - start;
}

}  // namespace

LONG Project_FindGrooveRegionIndex(tKVPROJECT*, const tKVGROOVEREGION* region) {
  for (LONG i = 0, n = RegionList_Count(region->track); i < n; ++i)
    if (RegionList_Items(region->track)[i] == region) return i;
  return -1;
}

LONG Track_FindGrooveRegionInsertIndex(const tKVTRACK* track, const tKVGROOVEREGION* region) {
  return RegionList_InsertIndex(track, region->start, Region_GetEnd(region));
}

// Gives the first region starting at or after the tick, or the count when none does.
LONG Track_FindGrooveRegionByStart(const tKVTRACK* track, LONGLONG tick) {
  LONG at = 0;
  while (at < RegionList_Count(track) && RegionList_Items(track)[at]->start < tick) ++at;
  return at;
}

LONG Track_FindGrooveRegionAt(const tKVTRACK* track, LONGLONG tick) {
  LONG found = -1;
  // Only the last region starting at or before the tick is tested; its start is included and its
  // end is not.
  for (LONG i = 0, n = RegionList_Count(track); i < n && RegionList_Items(track)[i]->start <= tick; ++i) found = i;
  if (found < 0 || tick >= Region_GetEnd(RegionList_Items(track)[found])) return -1;
  return found;
}

void Track_SortGrooveRegions(tKVTRACK* track) {
  const LONG n = RegionList_Count(track);
  tKVGROOVEREGION** items = n ? RegionList_Items(track) : nullptr;
  for (LONG i = 1; i < n; ++i) {
    tKVGROOVEREGION* r = items[i];
    LONG j = i;
    // A region moves only past those it truly precedes, so equal ones keep their order and a
    // sorted list costs one pass.
    while (j > 0 && Region_Before(r->start, Region_GetEnd(r), items[j - 1])) {
      items[j] = items[j - 1];
      --j;
    }
    items[j] = r;
  }
  if (track && track->project) Project_SetDirty(track->project, KVDIRTY_EVENTORDER);
}

// Leaves the length alone, so the caller sets it. Without a project the id is 0.
void Region_Init(tKVPROJECT* project, tKVTRACK* track, tKVGROOVEREGION* region, LONGLONG start,
                 tKVGROOVEREC* groove) {
  ProjectLock hold(project, ProjectLock::kWrite);
  region->tag = KVGROOVEREGION_TAG;
  region->track = track;
  region->start = start;
  region->factor = 1.0f;
  region->flags &= ~0x20000u;
  region->id = project ? Project_NextObjectId(project, 0) : 0;
  region->groove = groove;
  region->area = region->areaWords;
  Track_MarkChanged(track, 0);
}

HRESULT Track_AddGrooveRegion(tKVGROOVEREGION** out, tKVPROJECT* project, tKVTRACK* track, LONGLONG start,
                              LONGLONG length, tKVGROOVEREC* groove, BOOL unboundedPlacement) {
  *out = nullptr;
  if (!groove) {
    groove = project ? Project_GetDefaultGroove(project) : nullptr;
    if (!groove) return KVGROOVE_NOTINPERIOD;
  }
  // unboundedPlacement affects only the place in the list: the region sorts ahead of bounded ones
  // with the same start, while the stored length remains the one passed in.
  const LONGLONG end = unboundedPlacement ? KVGROOVEREGION_OPENEND : start + length;
  const LONG at = RegionList_InsertIndex(track, start, end);
  auto* r = new (std::nothrow) tKVGROOVEREGION{};
  if (!r) return E_OUTOFMEMORY;
  ProjectLock hold(project, ProjectLock::kWrite);
  const HRESULT hr = KvList_InsertPtr(track->grooveRegions, at, r);
  if (FAILED(hr)) {
    // The list did not take the region, so it is freed here.
    delete r;
    return hr;
  }
  Region_Init(project, track, r, start, groove);
  r->length = length;
  Track_MarkChanged(track, KVDIRTY_EVENTSCHANGED);
  *out = r;
  return S_OK;
}

HRESULT Track_DeleteGrooveRegion(tKVPROJECT* project, tKVTRACK* track, LONG index, BOOL) {
  if (index < 0 || index >= RegionList_Count(track) || !RegionList_Items(track)[index]) return E_FAIL;
  ProjectLock hold(project, ProjectLock::kWrite);
  // Fetched before the removal, since the slot then belongs to the next region.
  tKVGROOVEREGION* r = RegionList_Items(track)[index];
  KvList_DeleteList(track->grooveRegions, index, 1, FALSE);
  delete r;
  Track_MarkChanged(track, KVDIRTY_EVENTSCHANGED);
  return S_OK;
}

HRESULT Project_DeleteGrooveRegion(tKVPROJECT* project, tKVGROOVEREGION* region, BOOL rebuild) {
  const LONG i = Project_FindGrooveRegionIndex(project, region);
  if (i < 0) return E_FAIL;
  return Track_DeleteGrooveRegion(project, region->track, i, rebuild);
}

void Track_DeleteAllGrooveRegions(tKVPROJECT* project, tKVTRACK* track, BOOL rebuild) {
  // From the back, so that a deletion does not shift the indexes still to come.
  for (LONG i = RegionList_Count(track) - 1; i >= 0; --i) Track_DeleteGrooveRegion(project, track, i, rebuild);
  if (project) Project_SetDirty(project, KVDIRTY_TRACKCONTENTS);
}

int Track_DeleteGrooveRegionAt(tKVPROJECT* project, tKVTRACK* track, LONGLONG tick) {
  const LONG i = Track_FindGrooveRegionAt(track, tick);
  if (i < 0) return 1;
  Track_DeleteGrooveRegion(project, track, i, TRUE);
  return 0;
}

int Region_Move(tKVPROJECT* project, tKVGROOVEREGION* region, LONGLONG start, LONG* index) {
  if (index) *index = -1;
  if (start == region->start) return 1;
  tKVTRACK* t = region->track;
  const LONG current = Project_FindGrooveRegionIndex(project, region);
  // The probe carries the new start, and for an open-ended region the new length, so the place is
  // found before the real region changes.
  tKVGROOVEREGION probe = *region;
  Region_PlaceAt(&probe, start);
  const LONG at = RegionList_InsertIndex(t, probe.start, Region_GetEnd(&probe));
  ProjectLock hold(project, ProjectLock::kWrite);
  Region_PlaceAt(region, start);
  // The index was counted with the region still in its old place, so moving later takes one off:
  // with starts 0, 480 and 960, moving the first to 700 finds index 2 and ends at 1.
  const LONG target = current >= 0 && current < at ? at - 1 : at;
  if (current >= 0 && target != current) {
    KvList_MoveRange(t->grooveRegions, current, target, 1);
    if (project) Project_SetDirty(project, KVDIRTY_EVENTORDER);
  }
  Track_MarkChanged(t, KVDIRTY_TRACKEVENTSMOVED);
  if (index) *index = target;
  return 0;
}

int Region_SetStartAndLength(tKVPROJECT* project, tKVGROOVEREGION* region, LONGLONG* start, LONGLONG* length,
                             LONG* index) {
  ProjectLock hold(project, ProjectLock::kWrite);
  int result = 0;
  // The start goes first because moving an open-ended region rewrites its length. The result
  // reports the move alone: 1 if the start was already there, even when the length changes.
  if (start) result = Region_Move(project, region, *start < 0 ? 0 : *start, index);
  if (length) {
    const LONGLONG want = *length <= 0 ? 1 : *length;
    if (want != region->length) {
      region->length = want;
      Track_MarkChanged(region->track, KVDIRTY_TRACKEVENTSMOVED);
    }
  }
  return result;
}

int Region_TrimStartAt(tKVPROJECT* project, tKVGROOVEREGION* region, LONGLONG tick) {
  if (tick <= region->start) return 0;
  const LONGLONG end = Region_GetEnd(region);
  if (tick >= end) return 1;
  ProjectLock hold(project, ProjectLock::kWrite);
  const bool open = Region_IsOpenEnded(region);
  region->start = tick;
  // The end stays put: 0 to 960 trimmed at 240 becomes start 240, length 720.
  region->length = open ? KVGROOVEREGION_OPENEND - tick : end - tick;
  Track_MarkChanged(region->track, KVDIRTY_EVENTCONTENT);
  return 0;
}

int Region_TrimEndAt(tKVPROJECT* project, tKVGROOVEREGION* region, LONGLONG tick) {
  if (tick <= region->start) return 1;
  if (tick >= Region_GetEnd(region)) return 0;
  ProjectLock hold(project, ProjectLock::kWrite);
  // An open-ended region gets a fixed end here.
  region->length = tick - region->start;
  Track_MarkChanged(region->track, KVDIRTY_EVENTCONTENT);
  return 0;
}

HRESULT Region_Split(tKVPROJECT* project, tKVGROOVEREGION* region, LONGLONG tick, LONGLONG gap, BOOL shiftLater,
                     tKVGROOVEREGION** second) {
  if (second) *second = nullptr;
  const LONGLONG end = Region_GetEnd(region);
  if (!(region->start < tick && tick < end)) return S_FALSE;
  tKVTRACK* t = region->track;
  ProjectLock hold(project, ProjectLock::kWrite);
  const bool open = Region_IsOpenEnded(region);
  LONGLONG start2 = tick;
  // Without shiftLater only the second part moves by the gap; with it, the part is placed at the
  // tick and then moved together with the regions after it.
  if (!shiftLater) start2 = tick + gap < 0 ? 0 : tick + gap;
  tKVGROOVEREGION* part = nullptr;
  // Added before the first part is cut, so a failed add leaves the region whole.
  KV_RETURN_IF_FAILED(Track_AddGrooveRegion(&part, project, t, start2, 0, region->groove, TRUE));
  if (shiftLater && gap) Track_ShiftGrooveRegionsFrom(project, t, Project_FindGrooveRegionIndex(project, part), gap);
  const LONGLONG first = tick - region->start;
  // Set once the shift is over, as the open-ended length depends on the final start. Splitting 0
  // to 960 at 480 with gap 240 gives 0 to 480 and 720 to 1200.
  part->length = open ? KVGROOVEREGION_OPENEND - part->start : end - region->start - first;
  region->length = first;
  part->factor = region->factor;
  Track_MarkChanged(t, KVDIRTY_EVENTCONTENT | KVDIRTY_REPAINT | KVDIRTY_EVENTSCHANGED);
  if (second) *second = part;
  return S_OK;
}

int Track_ShiftGrooveRegionsFrom(tKVPROJECT* project, tKVTRACK* track, LONG index, LONGLONG offset) {
  if (index < 0 || index >= RegionList_Count(track) || !offset) return 1;
  ProjectLock hold(project, ProjectLock::kWrite);
  for (LONG i = index; i < RegionList_Count(track); ++i) {
    tKVGROOVEREGION* r = RegionList_Items(track)[i];
    const LONGLONG start = r->start + offset;
    Region_PlaceAt(r, start < 0 ? 0 : start);
  }
  Track_MarkChanged(track, KVDIRTY_TRACKEVENTSMOVED);
  // Moving back can carry regions past earlier ones, while moving later keeps the order.
  if (offset < 0) Track_SortGrooveRegions(track);
  return 0;
}

int Track_ClearGrooveRange(tKVPROJECT* project, tKVTRACK* track, LONGLONG rangeStart, LONGLONG rangeEnd,
                           LONG protect, BOOL deleteOnly) {
  if (rangeEnd < rangeStart) std::swap(rangeStart, rangeEnd);
  ProjectLock hold(project, ProjectLock::kWrite);
  // Held by pointer, because deletions and splits change indexes.
  const tKVGROOVEREGION* kept =
      protect >= 0 && protect < RegionList_Count(track) ? RegionList_Items(track)[protect] : nullptr;
  int changed = 0;
  for (LONG i = 0; i < RegionList_Count(track);) {
    tKVGROOVEREGION* r = RegionList_Items(track)[i];
    const LONGLONG s = r->start, e = Region_GetEnd(r);
    if (deleteOnly) {
      if (r != kept && e >= rangeStart && s < rangeEnd) {
        Track_DeleteGrooveRegion(project, track, i, TRUE);
        changed = 1;
      } else {
        ++i;
      }
      continue;
    }
    if (s >= rangeEnd) break;
    if (r == kept || e < rangeStart) {
      ++i;
      continue;
    }
    if (s >= rangeStart && e <= rangeEnd) {
      // The next region slides into this index, so it is not advanced.
      Track_DeleteGrooveRegion(project, track, i, TRUE);
      changed = 1;
      continue;
    }
    if (s < rangeStart && e > rangeEnd) {
      // Only cuts at the range's start; the second part comes up on a later pass and has its front
      // moved to the range's end. Clearing 240 to 480 from 0 to 960 leaves 0 to 240 and 480 to
      // 960.
      Region_Split(project, r, rangeStart, 0, FALSE, nullptr);
    } else if (s >= rangeStart) {
      const bool open = Region_IsOpenEnded(r);
      r->start = rangeEnd;
      r->length = open ? KVGROOVEREGION_OPENEND - rangeEnd : e - rangeEnd;
    } else {
      r->length = rangeStart - s;
    }
    changed = 1;
    ++i;
  }
  // Fronts moved to the range's end may have passed regions further on.
  if (changed) Track_SortGrooveRegions(track);
  Track_MarkChanged(track, KVDIRTY_EVENTCONTENT | KVDIRTY_REPAINT | KVDIRTY_EVENTSCHANGED);
  return changed;
}

HRESULT Track_SetGrooveAt(tKVPROJECT* project, tKVTRACK* track, tKVGROOVEREC* groove, LONGLONG tick) {
  if (!groove) groove = project ? Project_GetDefaultGroove(project) : nullptr;
  if (!groove) return KVGROOVE_NOTINPERIOD;
  ProjectLock hold(project, ProjectLock::kWrite);
  tKVGROOVEREGION* added = nullptr;
  for (LONG i = 0; i < RegionList_Count(track); ++i) {
    tKVGROOVEREGION* r = RegionList_Items(track)[i];
    if (!(r->start <= tick && tick < Region_GetEnd(r))) continue;
    if (r->groove && r->groove->id == groove->id) return S_FALSE;
    // Copied out before the deletion frees the region; its replacement keeps the range but gets
    // its id and factor afresh.
    const LONGLONG start = r->start, length = r->length;
    Track_DeleteGrooveRegion(project, track, i, TRUE);
    return Track_AddGrooveRegion(&added, project, track, start, length, groove, FALSE);
  }
  // Fill the gap between the neighbours around the tick.
  LONGLONG from = 0, to = KVGROOVEREGION_OPENEND;
  for (LONG i = 0; i < RegionList_Count(track); ++i) {
    const tKVGROOVEREGION* r = RegionList_Items(track)[i];
    const LONGLONG e = Region_GetEnd(r);
    if (e <= tick && e > from) from = e;
    if (r->start > tick && r->start < to) to = r->start;
  }
  // With regions 0 to 480 and 960 to 1440, tick 600 fills 480 to 960. With no later region, from +
  // length equals KVGROOVEREGION_OPENEND, so the new one is open-ended.
  return Track_AddGrooveRegion(&added, project, track, from, to - from, groove, FALSE);
}
