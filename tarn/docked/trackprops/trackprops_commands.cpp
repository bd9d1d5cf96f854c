// The command table of the Track Properties waveform view: preview
// transport, cursor moves, loop and zoom, and the media commands it hands
// to the Track Properties window.
#include "docked/trackprops/trackprops.h"
#include "prefs/prefs.h"
#include "res/commandids.h"
#include "shell/appstate.h"
#include "shell/exteditor.h"
#include "shell/keys.h"
#include "tracks/media.h"
#include "tracks/track.h"
#include "trackview/beatbars.h"
#include "trackview/markerbar.h"

namespace {

// Key kinds of the skip commands: a key press steps by 50, a repeat by 0.
constexpr int kTpcKindKey = 2, kTpcKindRepeat = 3, kTpcKindKeyAlt = 42;
// The preview's quantized choice of loop tracks, the last of Play / Play Quantized.
BOOL g_tpcQuantized = FALSE;

// The shown media in an editing application.
void TpcEditMedia(tKVTRACKVIEW* view, UINT command) {
  App_EditTrackMedia(view->window, TrackProps_GetTrack(), TrackProps_GetMedia(), view->cursor, view->selection, command);
}

// Marker and region commands: the stretch-marker bar's on the Stretch
// page, else the marker bar's when the view has markers.
LRESULT TpcMarkerCommand(tKVTRACKVIEW* view, UINT command) {
  tKVTVPANE* bar = view->panes[KVTV_PANE_MARKERS];
  if (TrackProps_IsStretchPage() && view->beatBars) {
    BeatBar_OnCommand(view, bar, command, nullptr, -1);
    return 1;
  }
  if (view->markerOwner || view->defaultSource) TrackView_RulerCommand(view, bar, command, nullptr, nullptr);
  return 1;
}

void TpcSkip(tKVTRACKVIEW* view, int direction, int kind) {
  if (kind == kTpcKindKey || kind == kTpcKindKeyAlt) TrackView_MoveCursorBy(view, 50 * direction, FALSE, TRUE);
  else if (kind == kTpcKindRepeat) TrackView_MoveCursorBy(view, 0, FALSE, TRUE);
}

}  // namespace

BOOL TrackProps_QuantizedPreview() { return g_tpcQuantized; }

void Frame_SetModifierState(DWORD firstKey, tKVLIST* table, HWND window, tKVDOCKWND* dock) {
  Keys_SetChord(firstKey, table, window, dock);
  App_PostAppUpdate(0x20000);
}

LRESULT TrackProps_OnViewCommand(tKVTRACKVIEW* view, UINT command, int kind) {
  switch (command) {
    case KVCMD_TRANSPORT_PLAY:
    case KVCMD_TRANSPORT_PLAY_QUANTIZED:
      g_tpcQuantized = command == KVCMD_TRANSPORT_PLAY_QUANTIZED;
      TrackView_Invalidate(view, 1024);
      TrackProps_StartPreview(view, 0);
      return 1;
    case KVCMD_TRANSPORT_STOP: TrackProps_StopPreview(view, 0); return 1;
    case KVCMD_TRANSPORT_PAUSE:
      // Pause with nothing playing starts the preview.
      if (TrackProps_PreviewsTrack(nullptr)) TrackProps_StopPreview(view, 1);
      else TrackProps_StartPreview(view, 0);
      return 1;
    case KVCMD_TRANSPORT_REWIND: TpcSkip(view, -1, kind); return 1;
    case KVCMD_TRANSPORT_FASTFORWARD: TpcSkip(view, 1, kind); return 1;
    case KVCMD_TRANSPORT_STEP_BACK:
      TrackView_SetCursor(view, 0, 0);
      TrackView_EnsureCursorVisible(view, FALSE);
      return 1;
    case KVCMD_TRANSPORT_STEP_FORWARD:
      TrackView_SetCursor(view, view->projectEnd, 0);
      TrackView_EnsureCursorVisible(view, FALSE);
      return 1;
    case KVCMD_TRANSPORT_PLAY_FROM_START: TrackProps_StartPreview(view, 1); return 1;
    case KVCMD_TRANSPORT_LOOP_PLAYBACK: TrackView_ToggleLoop(view); return 1;
    case KVCMD_VIEW_ZOOM_TO_LOOP:
      TrackView_ZoomToRange(view, TRUE);
      TrackView_Invalidate(view, KVTVI_ALL);
      return 1;
    case KVCMD_TRACK_PROPERTIES_EDIT_EDITOR1:
    case KVCMD_TRACK_PROPERTIES_EDIT_EDITOR2:
    case KVCMD_TRACK_PROPERTIES_EDIT_EDITOR3:
    case KVCMD_EDIT_IN_EDITOR3: TpcEditMedia(view, command); return 1;
    case KVCMD_LOOP_TO_VIEW:
    case KVCMD_INSERT_MARKER:
    case KVCMD_INSERT_REGION:
    case KVCMD_MARKER_BAR_SELECT_ALL: return TpcMarkerCommand(view, command);
    case KVCMD_TRACK_PROPERTIES_SAVE:
    case KVCMD_TRACK_PROPERTIES_RELOAD:
    case KVCMD_TRACK_PROPERTIES_SAVE_AS:
    case KVCMD_TRACK_PROPERTIES_REPLACE:
    case KVCMD_TRACK_PROPERTIES_EDIT_SOURCE_PROJECT:
    case KVCMD_TRACK_PROPERTIES_ADD_TO_GROOVE_POOL:
      if (HWND window = TrackProps_Window()) SendMessageW(window, WM_COMMAND, command, 0);
      return 1;
    default: return 0;
  }
}
