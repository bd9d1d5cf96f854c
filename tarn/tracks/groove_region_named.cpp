// Groove regions found by range and by groove name, and a region's groove
// changed under the project's lock.
#include "project/groovepool.h"
#include "project/mediamaps.h"
#include "project/project.h"
#include "project/projlock.h"
#include "tracks/groove_region.h"
#include "tracks/track.h"
#include "tracks/track_time.h"

// Looks up regions by tick range and groove names by tick, adds regions by groove name, and sets
// or clears a region's groove under the project's write lock. Adding by name first resolves the
// name in the project's pool, then hands over to the plain add. The lookups take no lock
// themselves.
LONG Track_FindGrooveRegionInRange(tKVPROJECT*, tKVTRACK* track, LONG from, LONGLONG start, LONGLONG length) {
  if (!track || !track->grooveRegions) return -1;
  // A negative length reaches to the end of the track.
  const LONGLONG end = length < 0 ? KVGROOVEREGION_OPENEND : start + length;
  for (LONG i = from < 0 ? 0 : from; i < track->grooveRegions->count; ++i) {
    const tKVGROOVEREGION* r = static_cast<tKVGROOVEREGION**>(track->grooveRegions->items)[i];
    // Touching is not overlapping: a region from 0 to 480 misses a range that starts at 480.
    if (r->start < end && Region_GetEnd(r) > start) return i;
  }
  return -1;
}

int Track_GetGrooveNameAt(const tKVTRACK* track, LONGLONG tick, LPWSTR buffer, LONG size) {
  if (!track || !buffer || size <= 0) return 0;
  const LONG i = Track_FindGrooveRegionAt(track, tick);
  if (i < 0) return 0;
  const tKVGROOVEREGION* r = static_cast<tKVGROOVEREGION**>(track->grooveRegions->items)[i];
  tKVGROOVEREC* groove = nullptr;
  // The pool is asked by id: the region may still point at a groove the
  // pool has since replaced.
  if (!r->groove || !track->project ||
      FAILED(GroovePool_FindById(&track->project->groovePool, r->groove->id, &groove)) || !groove)
    return 0;
  LONG n = 0;
  while (n < size - 1 && groove->name[n]) {
    buffer[n] = groove->name[n];
    ++n;
  }
  // The loop kept room for the terminator, so a size of 1 yields an empty name and longer names
  // are cut.
  buffer[n] = 0;
  return 1;
}

HRESULT Track_AddGrooveRegionByName(tKVGROOVEREGION** out, tKVPROJECT* project, tKVTRACK* track, LONGLONG start,
                                    LONGLONG length, LPCWSTR name, BOOL unboundedPlacement) {
  *out = nullptr;
  if (!project || project->groovePool.count <= 0) return E_FAIL;
  tKVGROOVEREC* groove = nullptr;
  // A groove whose own error code is a failure counts as not found.
  if (FAILED(GroovePool_LookupGroove(&project->groovePool, name, &groove)) || !groove || FAILED(groove->error))
    return KVERR_NOTFOUND;
  return Track_AddGrooveRegion(out, project, track, start, length, groove, unboundedPlacement);
}

HRESULT Region_SetGrooveLocked(tKVPROJECT* project, tKVGROOVEREGION* region, tKVGROOVEREC* groove) {
  if (!groove) return E_INVALIDARG;
  ProjectLock hold(project, ProjectLock::kWrite);
  region->groove = groove;
  if (region->track) Track_MarkChanged(region->track, KVDIRTY_EVENTCONTENT | KVDIRTY_REPAINT);
  return S_OK;
}

void Region_ReleaseGrooveLocked(tKVPROJECT* project, tKVGROOVEREGION* region) {
  ProjectLock hold(project, ProjectLock::kWrite);
  // The region stays in the list without a groove, and ticks inside it then map to themselves.
  region->groove = nullptr;
  if (region->track) Track_MarkChanged(region->track, KVDIRTY_EVENTCONTENT | KVDIRTY_REPAINT);
}
