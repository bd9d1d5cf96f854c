// The Envelope tool's mouse and cursor: a press on a track's envelope goes
// to that track's envelope editor (a right press opens its menu) through
// the shared mouse code; everything else acts as the time selection tool
// does, with the tool's own context menu.
#include "tracks/envelope_draw.h"
#include "trackview/busheader.h"
#include "tracks/envelope_edit.h"
#include "tracks/track.h"
#include "trackview/envtool_clip.h"
#include "trackview/eventarea.h"
#include "trackview/tracklist.h"
#include "trackview/trackview.h"
#include "trackview/trackview_commands.h"
#include "prefs/prefs.h"

namespace {

constexpr DWORD kEtSelectionEdgeCursor = 13;
constexpr DWORD kEtToolCursor = 128;
constexpr int kEtEnvelopeTool = 3;
constexpr int kEtFocusRowMode = 4;
// The tool-switch slot's phases.
constexpr int kEtLeave = 1, kEtEnter = 2;

}  // namespace

void EnvelopeTool_FocusTrackRow(tKVTRACKVIEW* view, tKVTRACK* track) {
  if (!view || !track || view->tool != kEtEnvelopeTool) return;
  for (int row = 0; row < static_cast<int>(view->rows.size()); ++row)
    if (TrackView_GetRowTrack(view, row) == track) {
      TrackList_SetFocusTrack(view, row, kEtFocusRowMode, FALSE);
      return;
    }
}

void EnvelopeTool_SelectRange(tKVTRACKVIEW* view) {
  if (!view) return;
  tKVENVHOST& host = view->envHost;
  if (tKVENVELOPESET* current = host.getSelectionSet ? host.getSelectionSet() : nullptr) {
    current->selectionFirst = -1;
    current->selectionCount = 0;
  }
  if (host.setSelectionSet) host.setSelectionSet(nullptr);
  // The focused bus row's editor while the bus rows hold the keys, else
  // the focus track's.
  tKVENVELOPESET* set = nullptr;
  const tKVBUSAREA* area = view->busArea;
  if (view->busAreaFocus && area && area->busFocus) {
    if (area->focusedBus >= 0 && area->focusedBus < static_cast<int>(area->buses.size()))
      if (tKVBUSENVHOLDER* holder = BusEnvHolder_Get(area->buses[static_cast<size_t>(area->focusedBus)]))
        set = &holder->envelopes;
  } else if (view->focusTrack >= 0) {
    if (tKVTRACK* track = TrackView_GetRowTrack(view, view->focusTrack)) set = &track->envelopes;
  }
  if (!set || !set->envelopes || set->envelopes->count == 0) return;
  LONGLONG start = 0, length = 0;
  TrackView_GetTimeSelection(view, &start, &length);
  EnvEdit_SelectPointsInRange(set, start, length);
  if (host.setSelectionSet) host.setSelectionSet(set);
}

void EnvelopeTool_LeaveEnter(tKVTRACKVIEW* view, tKVTVPANE*, int phase, int) {
  if (!view) return;
  if (phase == kEtLeave) {
    tKVENVHOST& host = view->envHost;
    if (tKVENVELOPESET* current = host.getSelectionSet ? host.getSelectionSet() : nullptr) {
      current->selectionFirst = -1;
      current->selectionCount = 0;
    }
    if (host.setSelectionSet) host.setSelectionSet(nullptr);
  } else if (phase == kEtEnter) {
    EnvelopeTool_SelectRange(view);
  }
  TrackView_Invalidate(view, 0);
}

LRESULT EnvelopeTool_Input(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM keys, LPARAM point) {
  // Presses on an envelope reach its editor through the shared mouse code.
  if (code == KVTV_INPUT_CONTEXTMENU && !EventArea_EnvelopeDragging(view)) {
    EnvelopeTool_ContextMenu(view);
    return 0;
  }
  return TrackViewMouse(view, pane, code, keys, point);
}

DWORD EnvelopeTool_Cursor(tKVTRACKVIEW* view, tKVTVPANE* pane, DWORD hitCode) {
  const DWORD kind = hitCode & KVTVHIT_KINDMASK;
  if (kind == 0x100 || kind == KVTVHIT_ENVELOPE) return EventArea_CursorForHit(view, pane, hitCode);
  const DWORD code = hitCode & 0xFFFF;
  if (code == 253 || code == 254) return kEtSelectionEdgeCursor;
  return kEtToolCursor;
}
