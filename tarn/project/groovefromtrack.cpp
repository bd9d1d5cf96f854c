/*
 * Turns a loop's timing into a pool groove as a single undo step, then flags the tracks that play
 * through it. The track version checks the track and passes its name and loop to the general one,
 * which asks about a name clash, records undo and changes the pool. Marking comes last, after the
 * undo step has closed.
 */
#include "project/groovefromtrack.h"

#include "project/groovepool.h"
#include "project/project.h"
#include "project/project_maintenance.h"
#include "project/undo/undo.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/errors/kvresult.h"
#include "tracks/event.h"
#include "tracks/track.h"

namespace {

constexpr DWORD kGftUndoStep = 912;

}  // namespace

HRESULT Track_AddQuantizeGrooveToPool(tKVPROJECT* project, tKVTRACK* track, tKVGROOVEREC** added) {
  if (added) *added = nullptr;
  if (!project || !track) return E_INVALIDARG;
  if (track->type != KVTRACKTYPE_LOOP || track->streamKind != KVSTREAM_AUDIO) return 1;
  return Project_AddGrooveFromLoop(project, Track_GetName(track), &track->loop, kGftUndoStep,
                                   u"Track_AddQuantizeGrooveToPool", added);
}

HRESULT Project_AddGrooveFromLoop(tKVPROJECT* project, LPCWSTR name, tKVLOOP* loop, DWORD undoType, LPCWSTR undoTag,
                                  tKVGROOVEREC** added) {
  if (added) *added = nullptr;
  if (!project || !name || !loop) return E_INVALIDARG;
  // Each way out from here on must pass through Undo_End, including the early return when the user
  // declines.
  Undo_Begin(project, undoType, undoTag);
  tKVGROOVEREC* existing = nullptr;
  HRESULT hr = GroovePool_ConfirmReplace(project, name, &existing);
  if (hr == KVERR_CANCELLED) {
    Undo_End(project, 0);
    return 0;
  }
  tKVGROOVEREC* groove = nullptr;
  if (SUCCEEDED(hr)) {
    // A groove about to be replaced is recorded before the pool overwrites it; a new one can only
    // be recorded afterwards, once it exists.
    if (existing) Undo_RecordGroove(project, kUndoKindGroove, existing);
    hr = GroovePool_AddFromLoop(project, name, loop, &groove);
  }
  if (SUCCEEDED(hr) && groove) {
    if (!existing) {
      // Only a new groove takes a reference here.
      GroovePool_AddRefByGroove(Project_GetGroovePool(project), groove);
      Undo_RecordGroove(project, kUndoKindGrooveAdded, groove);
    }
    Undo_MarkChanged(project);
  }
  Undo_End(project, 0);
  if (FAILED(hr)) return hr;
  // A null groove is harmless here, since the marking returns at once.
  Project_MarkTracksUsingGroove(project, groove);
  if (added) *added = groove;
  return 0;
}

void Project_MarkTracksUsingGroove(tKVPROJECT* project, const tKVGROOVEREC* groove) {
  if (!project || !groove || !project->tracks) return;
  for (LONG i = 0; i < project->tracks->count; ++i) {
    tKVTRACK* t = static_cast<tKVTRACK**>(project->tracks->items)[i];
    if (!t || t->type == KVTRACKTYPE_METERLOOMED || !t->grooveRegions) continue;
    for (LONG r = 0; r < t->grooveRegions->count; ++r) {
      const auto* region = static_cast<tKVGROOVEREGION**>(t->grooveRegions->items)[r];
      if (region && region->groove == groove) {
        t->flags |= KVTRACKF_CHANGED;
        // One matching region is enough to mark the track.
        break;
      }
    }
  }
  // Runs even when no track matched.
  Project_SetDirty(project, KVDIRTY_TRACKCONTENTS);
}
