// The commands that run the time dialogs and apply what they return:
// Insert Time (time inserted at the selection on every track, markers
// following when "Ripple Markers" is on), Fit to Time (every tempo scaled)
// and the time-signature menu with its custom signature. Each is one undo
// step; a cancelled dialog or an unchanged value records none.
#include "trackview/timedlg_commands.h"

#include "host/services.h"
#include "prefs/prefs.h"
#include "project/project.h"
#include "project/project_edits.h"
#include "project/projlock.h"
#include "project/tracklist_items.h"
#include "project/undo/undo.h"
#include "tracks/keytext.h"
#include "tracks/tempomap.h"
#include "trackview/eventarea.h"
#include "trackview/markerripple.h"
#include "trackview/timedlgs.h"
#include "trackview/trackview.h"
#include "project/undo/undotypes.h"

namespace {

constexpr DWORD kTdCmdUndoFitToTime = 21;
// Shorter than a sixteenth note there is nothing to fit.
constexpr LONGLONG kTdCmdShortestFit = KVTEMPO_TICKSPERQUARTER / 4;

// The dialogs belong to the main frame, which they disable while they run.
HWND TdCmd_Parent(const tKVTRACKVIEW* view) {
  HWND frame = Host_FrameWindow();
  return frame ? frame : view->window;
}

}  // namespace

int TrackView_InsertTimeCommand(tKVTRACKVIEW* view) {
  if (!view || !view->project) return 0;
  LONGLONG start = 0, length = 0;
  TrackView_GetTimeSelection(view, &start, &length);
  LONGLONG amount = length > 0 ? length : 0;
  if (InsertTimeDlg_Run(TdCmd_Parent(view), view, &amount) != 0 || amount <= 0) return 0;
  // The events' step joins this one, so that markers moving with them undo together.
  if (FAILED(Undo_Begin(view->project, kUndoTypeInsertTime, u"Insert Time"))) return 0;
  int changes = TrackView_InsertTime(view, 0, start, amount, TRUE);
  if (g_kvPrefs.rippleMarkers && Markers_RippleTime(view, start, amount, TRUE, TRUE)) ++changes;
  if (changes) Undo_MarkChanged(view->project);
  Undo_End(view->project, FALSE);
  if (changes) {
    Project_UpdateLength(view->project, FALSE);
    Project_SetDirty(view->project, KVDIRTY_LENGTH);
    TrackView_InvalidateAll(view, FALSE);
  }
  return changes;
}

int TrackView_FitToTime(tKVTRACKVIEW* view) {
  if (!view || !view->project) return 0;
  KvTarn_TempoMap* map = Project_GetTempoMap(view->project);
  const LONGLONG ticks = Project_GetLengthTicks(view->project);
  if (!map || ticks < kTdCmdShortestFit) return 0;
  double factor = 0;
  if (FitToTimeDlg_Run(TdCmd_Parent(view), view, TempoMapTicksToTime(map, ticks), &factor) != 0 || factor <= 0) return 0;
  if (FAILED(Undo_Begin(view->project, kTdCmdUndoFitToTime, nullptr))) return 0;
  Undo_RecordTempo(view->project, 0, kUndoKindTempoHeader);
  Undo_RecordTempo(view->project, 0, kUndoKindTempoEvents);
  Undo_MarkChanged(view->project);
  {
    ProjectLock lock(view->project, ProjectLock::kWrite);
    TempoMapScaleTempo(map, factor);
    Project_SetDirty(view->project, KVDIRTY_TEMPOMAP);
  }
  Undo_End(view->project, FALSE);
  Project_UpdateLength(view->project, FALSE);
  const tKVTVSERVICES& s = TrackView_Services();
  if (s.refreshTempoControls) s.refreshTempoControls(view);
  TrackView_InvalidateAll(view, FALSE);
  return 1;
}

BOOL TrackView_IsTimeSigCommand(UINT command) {
  return (command >= KVTIMESIG_FIRSTMENUID && command < KVTIMESIG_FIRSTMENUID + KVTIMESIG_MENUCOUNT) ||
         command == KVTIMESIG_OTHERMENUID;
}

int TrackView_TimeSigCommand(tKVTRACKVIEW* view, UINT command) {
  if (!view || !view->project || !TrackView_IsTimeSigCommand(command)) return 0;
  KvTarn_TempoMap* map = Project_GetTempoMap(view->project);
  if (!map) return 0;
  const LONGLONG at = TrackView_GetEditPos(view);
  const DWORD current = TempoMapGetTimeSigAt(map, at, nullptr);
  DWORD chosen = TimeSigFromMenuId(command);
  if (command == KVTIMESIG_OTHERMENUID && TimeSigDlg_Run(TdCmd_Parent(view), current, &chosen) != S_OK) return 0;
  if (chosen == current) return 0;
  if (FAILED(Project_ChangeTempoEvent(view->project, at, 0, 0, chosen, TRUE))) return 0;
  const tKVTVSERVICES& s = TrackView_Services();
  if (s.refreshTempoControls) s.refreshTempoControls(view);
  TrackView_InvalidateAll(view, FALSE);
  return 1;
}
