// Track envelopes under the mouse: the event area's hit test finds them
// through the envelope editor of the row's track, and every tool hands a
// press on one (and the drag it starts) to that editor.
#include "prefs/prefs.h"
#include "tarnk/core/containers/list.h"
#include "tracks/envelope_draw.h"
#include "tracks/envelope_edit.h"
#include "tracks/track.h"
#include "trackview/envtool_clip.h"
#include "trackview/eventarea.h"
#include "trackview/trackview.h"

namespace {

// Routes mouse input between the event area and the envelope editor. TrackView_RowEnvelopes
// prepares a track's envelope set for the row's current rectangle and visible time, and both the
// hit test and a press go through it. A press that starts a drag leaves the view and set in
// g_evEnvDrag, and EventArea_EnvelopeInput then sends later input to that set until the host's
// drag flags clear.
constexpr DWORD kEvEnvDragging = KVENVDRAG_SELECTION | KVENVDRAG_POINT | KVENVDRAG_SEGMENT | KVENVDRAG_BAND;
constexpr int kEvEnvTipChars = 256;

// The set a drag of the editor runs on, and its view.
struct EvEnvDrag {
  const tKVTRACKVIEW* view = nullptr;
  tKVENVELOPESET* set = nullptr;
};
EvEnvDrag g_evEnvDrag;

bool EvEnv_Press(UINT code) {
  return code == WM_LBUTTONDOWN || code == WM_LBUTTONDBLCLK || code == WM_RBUTTONDOWN || code == WM_RBUTTONDBLCLK;
}

}  // namespace

// The band can be used only on TRUE. A row from 100 to 160 with its envelope lane at 130 gives 130
// to 159; a row below the minimum height gives none.
BOOL TrackView_RowEnvelopeBand(const tKVTRACKVIEW* view, int row, RECT* band) {
  if (!view || row < 0 || row >= static_cast<int>(view->rows.size())) return FALSE;
  const tKVTVROW& r = view->rows[static_cast<size_t>(row)];
  if (r.full.bottom - r.full.top < static_cast<LONG>(g_kvPrefs.minTrackHeightForEnvelopes)) return FALSE;
  // A row without a lane of its own shows its envelopes over the whole row.
  const LONG top = r.envelopeTop < r.full.bottom ? r.envelopeTop : r.full.top;
  const RECT& events = TrackView_EventRect(view);
  *band = RECT{events.left, top, events.right, r.full.bottom - 1};
  return band->bottom > band->top ? TRUE : FALSE;
}

tKVENVELOPESET* TrackView_RowEnvelopes(tKVTRACKVIEW* view, int row) {
  if (!view || !g_kvPrefs.showTrackEnvelopes || row < 0 || row >= static_cast<int>(view->rows.size())) return nullptr;
  tKVTRACK* track = TrackView_GetRowTrack(view, row);
  if (!track || !track->envelopes.envelopes || track->envelopes.envelopes->count == 0) return nullptr;
  RECT band{};
  if (!TrackView_RowEnvelopeBand(view, row, &band)) return nullptr;
  // The set belongs to the track. Its host, rectangle and time window are refreshed on each call,
  // so the editor measures against the present scroll and zoom.
  tKVENVELOPESET* set = &track->envelopes;
  set->host = &view->envHost;
  set->rect = band;
  set->viewStart = view->visibleStart;
  set->viewLength = view->visibleLength;
  return set;
}

DWORD EventArea_EnvelopeHit(tKVTRACKVIEW* view, int row, int x, int y) {
  tKVENVELOPESET* set = TrackView_RowEnvelopes(view, row);
  if (!set) return 0;
  const int kind = EnvEdit_HitTest(set, x, y, -1);
  if (kind == KVENVHIT_NONE) return 0;
  if (EnvEdit_CallTip(set, view->tipText, kEvEnvTipChars, -1) > 0) view->state |= KVTVS_TIPWANTED | KVTVS_TIPTEXT;
  // The low byte carries the editor's own hit kind, which EventArea_CursorForHit later reads back.
  return KVTVHIT_ENVELOPE | (static_cast<DWORD>(kind) & 0xFFu);
}

BOOL EventArea_EnvelopeDragging(const tKVTRACKVIEW* view) {
  // The drag record is shared by all views, so the view is compared to keep one view's drag from
  // taking another's input.
  return view && g_evEnvDrag.view == view && g_evEnvDrag.set && (view->envHost.dragFlags & kEvEnvDragging) ? TRUE
                                                                                                          : FALSE;
}

BOOL EventArea_EnvelopeInput(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM keys, LPARAM point,
                             LRESULT* result) {
  *result = 0;
  // A drag the editor began stays with it until it ends.
  if (EventArea_EnvelopeDragging(view)) {
    const UINT message = code == KVTV_INPUT_CANCEL ? static_cast<UINT>(WM_CANCELMODE) : code;
    *result = EnvEdit_WndProc(g_evEnvDrag.set, message, keys, point);
    if (!(view->envHost.dragFlags & kEvEnvDragging)) g_evEnvDrag = EvEnvDrag{};
    return TRUE;
  }
  g_evEnvDrag = EvEnvDrag{};
  if (!EvEnv_Press(code) || view->dragMode != 0) return FALSE;
  // The casts to short keep coordinates left of or above the window negative.
  const int x = static_cast<short>(LOWORD(point)), y = static_cast<short>(HIWORD(point));
  const DWORD hit = (pane && pane->ops && pane->ops->hitTest ? pane->ops->hitTest(view, pane, x, y)
                                                             : EventArea_HitTest(view, pane, x, y)) &
                    0xFFFFu;
  // The hit test has also filled view->hit, whose row and track are used from here on.
  if ((hit & KVTVHIT_KINDMASK) != KVTVHIT_ENVELOPE || (hit & 0xFFu) == 0 || !view->hit.track) return FALSE;
  tKVENVELOPESET* set = TrackView_RowEnvelopes(view, view->hit.rowIndex);
  if (!set) return FALSE;
  EnvelopeTool_FocusTrackRow(view, view->hit.track);
  // Stored before the editor gets the press, so EventArea_EnvelopeDragging holds as soon as the
  // editor sets a drag flag.
  g_evEnvDrag = EvEnvDrag{view, set};
  *result = EnvEdit_WndProc(set, code, keys, point);
  // A press that began no drag is forgotten here but still counts as handled.
  if (!(view->envHost.dragFlags & kEvEnvDragging)) g_evEnvDrag = EvEnvDrag{};
  return TRUE;
}
