// The Envelope tool's mouse and cursor: a press on a track's envelope goes
// to that track's envelope editor (a right press opens its menu) (the drag stays there until it ends);
// everything else acts as the time selection tool does.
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

constexpr DWORD kEtDragging = KVENVDRAG_SELECTION | KVENVDRAG_POINT | KVENVDRAG_SEGMENT | KVENVDRAG_BAND;
constexpr DWORD kEtSelectionEdgeCursor = 13;
constexpr DWORD kEtToolCursor = 128;
constexpr int kEtEnvelopeTool = 3;
constexpr int kEtFocusRowMode = 4;
// The tool-switch slot's phases.
constexpr int kEtLeave = 1, kEtEnter = 2;

// The set a drag of the tool runs on, and its view.
struct EtDrag {
  tKVTRACKVIEW* view = nullptr;
  tKVENVELOPESET* set = nullptr;
};
EtDrag g_etDrag;

// The envelope set of the track row under y, bound to the row's envelope
// lane and the view's time range; null when the row shows no envelopes.
tKVENVELOPESET* EtSetAt(tKVTRACKVIEW* view, int y, int* rowOut) {
  const int row = TrackView_RowAtY(view, y);
  if (row < 0 || row >= static_cast<int>(view->rows.size()) || !g_kvPrefs.showTrackEnvelopes) return nullptr;
  tKVTRACK* track = TrackView_GetRowTrack(view, row);
  if (!track || !track->envelopes.envelopes || track->envelopes.envelopes->count == 0) return nullptr;
  const tKVTVROW& r = view->rows[static_cast<size_t>(row)];
  if (r.envelopeTop >= r.full.bottom) return nullptr;
  const RECT& events = TrackView_EventRect(view);
  tKVENVELOPESET* set = &track->envelopes;
  set->host = &view->envHost;
  set->rect = RECT{events.left, r.envelopeTop, events.right, r.full.bottom - 1};
  set->viewStart = view->visibleStart;
  set->viewLength = view->visibleLength;
  if (rowOut) *rowOut = row;
  return set;
}

// Right presses open the editor's point or line menu.
bool EtPress(UINT code) {
  return code == WM_LBUTTONDOWN || code == WM_LBUTTONDBLCLK || code == WM_RBUTTONDOWN || code == WM_RBUTTONDBLCLK;
}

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
  const int x = static_cast<short>(LOWORD(point)), y = static_cast<short>(HIWORD(point));
  // A drag the envelope editor began stays with it until it ends.
  if (g_etDrag.view == view && g_etDrag.set && (view->envHost.dragFlags & kEtDragging)) {
    const UINT message = code == KVTV_INPUT_CANCEL ? static_cast<UINT>(WM_CANCELMODE) : code;
    EnvEdit_WndProc(g_etDrag.set, message, keys, point);
    if (!(view->envHost.dragFlags & kEtDragging)) g_etDrag = EtDrag{};
    return 0;
  }
  if (EtPress(code) && view->dragMode == 0) {
    int row = -1;
    tKVENVELOPESET* set = EtSetAt(view, y, &row);
    if (set && EnvEdit_HitTest(set, x, y, -1) != KVENVHIT_NONE) {
      EnvelopeTool_FocusTrackRow(view, TrackView_GetRowTrack(view, row));
      g_etDrag = EtDrag{view, set};
      if (EnvEdit_WndProc(set, code, keys, point)) {
        if (!(view->envHost.dragFlags & kEtDragging)) g_etDrag = EtDrag{};
        return 0;
      }
      g_etDrag = EtDrag{};
    }
  }
  if (code == KVTV_INPUT_CONTEXTMENU) {
    EnvelopeTool_ContextMenu(view);
    return 0;
  }
  return TrackViewMouse(view, pane, code, keys, point);
}

DWORD EnvelopeTool_Cursor(tKVTRACKVIEW* view, tKVTVPANE*, DWORD hitCode) {
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  const DWORD kind = hitCode & 0xF00;
  if (kind == 0x100 || kind == 0x400) return EnvEdit_CursorForHit(static_cast<int>(hitCode & 0xFF), shift);
  // The shared hit test knows no envelopes: the lane under the mouse is asked.
  const POINT p = view->lastHitPoint;
  if (tKVENVELOPESET* set = EtSetAt(view, p.y, nullptr)) {
    const int hit = EnvEdit_HitTest(set, p.x, p.y, -1);
    if (hit != KVENVHIT_NONE) return EnvEdit_CursorForHit(hit, shift);
  }
  const DWORD code = hitCode & 0xFFFF;
  if (code == 253 || code == 254) return kEtSelectionEdgeCursor;
  return kEtToolCursor;
}
