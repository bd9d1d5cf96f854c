// Making a project current: its dirty bits drive the views while it is
// current, and every view is refreshed from it.
#include "host/engine.h"
#include "project/projcurrent.h"
#include "host/services.h"

namespace {

tKVCURRENTSELECTION g_currentSelection;

}  // namespace

const tKVCURRENTSELECTION* Project_GetCurrentSelection() { return &g_currentSelection; }

tKVPROJECT* Project_SetCurrent(tKVPROJECT* project) {
  tKVPROJECT* previous = Host_CurrentProject();
  // Every view refreshes completely, also when the same record comes again.
  Project_SetCurrentRecord(project);
  Host_RefreshAll();
  if (previous && previous != project) {
    previous->ownDirty.store(0, std::memory_order_relaxed);
    previous->dirty = &previous->ownDirty;
  }
  if (project) {
    // The project's dirty bits now land in the frame's project word.
    std::atomic<DWORD>* word = Host_ProjectUpdateWord();
    project->dirty = word ? word : &project->ownDirty;
    project->ownDirty.store(0, std::memory_order_relaxed);
    g_currentSelection.settings = project->timeSettings;
    g_currentSelection.start = project->selectionStart;
    g_currentSelection.end = project->selectionEnd;
    Project_SetDirty(project, KVDIRTY_TRACKLIST | KVDIRTY_TRACKORDER | KVDIRTY_TEMPOMAP);
    // Hosted effects follow the tempo of the project now playing.
    HostEngine_PlugInTempoChanged(&project->tempoMap);
  }
  return previous == project ? nullptr : previous;
}
