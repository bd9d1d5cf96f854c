// The command table of the Track Properties waveform view: preview
// transport, cursor moves, loop and zoom, and the media commands it hands
// to the Track Properties window.
#include "docked/trackprops/trackprops.h"
#include "res/commandids.h"
#include "shell/appstate.h"
#include "shell/keys.h"

namespace {

constexpr UINT kTpcZoomToLoop = 40404;
// Key kinds of the skip commands: a key press steps by 50, a repeat by 0.
constexpr int kTpcKindKey = 2, kTpcKindRepeat = 3, kTpcKindKeyAlt = 42;
// The preview's quantized choice of loop tracks, the last of Play / Play Quantized.
BOOL g_tpcQuantized = FALSE;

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
    case kTpcZoomToLoop:
      TrackView_ZoomToRange(view, TRUE);
      TrackView_Invalidate(view, KVTVI_ALL);
      return 1;
    case KVTRACKPROPS_CMD_SAVE:
    case KVTRACKPROPS_CMD_RELOAD:
    case KVTRACKPROPS_CMD_SAVEAS:
    case KVTRACKPROPS_CMD_REPLACE:
    case KVTRACKPROPS_CMD_EDITSOURCE:
    case KVTRACKPROPS_CMD_ADDGROOVE:
      if (HWND window = TrackProps_Window()) SendMessageW(window, WM_COMMAND, command, 0);
      return 1;
    default: return 0;
  }
}
