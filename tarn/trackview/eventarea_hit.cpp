// The event area's hit test: the row and event under a point, the edge
// zones of events wide enough to have them, the time selection's edges and
// the cursor line; and the mouse cursor of each hit.
#include <algorithm>

#include "prefs/prefs.h"
#include "tarnk/core/containers/list.h"
#include "tracks/envelope_draw.h"
#include "tracks/event.h"
#include "tracks/groove_region.h"
#include "tracks/track.h"
#include "tracks/track_time.h"
#include "tracks/tracktree.h"
#include "trackview/eventarea.h"
#include "trackview/snapmark.h"

namespace {

constexpr int kEvHitSearchPixels = 8;
constexpr int kEvHitEdgeMinWidth = 9;
constexpr int kEvHitSelPixels = 4;
constexpr DWORD kEvHitSelStart = 253;
constexpr DWORD kEvHitSelEnd = 254;
constexpr DWORD kEvHitCursorArrow = 32512;
constexpr DWORD kEvHitCursorStart = 100;
constexpr DWORD kEvHitCursorEnd = 101;
constexpr DWORD kEvHitCursorAltStart = 119;
constexpr DWORD kEvHitCursorAltEnd = 118;
constexpr DWORD kEvHitCursorSlide = 123;
constexpr DWORD kEvHitCursorOffset = 122;
constexpr DWORD kEvHitCursorSnapMark = 7;
constexpr DWORD kEvHitCursorSelEdge = 13;
constexpr int kEvHitTipChars = 256;

void EvHit_Reset(tKVTRACKVIEW* view) {
  view->hit = tKVTVHITINFO{};
  view->hit.rowIndex = view->hit.eventIndex = view->hit.keyframeIndex = -1;
  view->aux &= ~KVTVA_ONCURSOR;
}

bool EvHit_HasEvents(const tKVTRACK* track) {
  return track && (track->streamKind == KVSTREAM_AUDIO || track->streamKind == KVSTREAM_MIDI);
}

// The event test: body, or an edge zone when the event is at least 9 pixels
// wide (a third of the width up to 8, halved, inside; 4 pixels outside).
DWORD EvHit_Event(tKVTRACKVIEW* view, int x, const tKVTRACK* track, LONGLONG t) {
  const LONG index = TrackView_FindEventNear(view, track, t);
  if (index < 0) return KVTVHIT_ROW;
  tKVEVENT* e = static_cast<tKVEVENT**>(track->events->items)[index];
  view->hit.event = e;
  view->hit.eventIndex = index;
  int v = 0, u = 0;
  TrackView_EventXRange(view, e, &v, &u);
  const int width = u - v;
  const int w = width < 3 ? -1 : std::min(width / 3, 8) / 2;
  if (width >= kEvHitEdgeMinWidth) {
    if (x >= v - 4 && x <= v + w) return KVTVHIT_START;
    if (x >= u - w && x <= u + 4) return KVTVHIT_END;
  }
  return KVTVHIT_BODY;
}

// Fade handles show on audio events wide and tall enough to hold them.
DWORD EvHit_Fade(tKVTRACKVIEW* view, int x, int y, LONGLONG t) {
  tKVEVENT* e = view->hit.event;
  if (!g_kvPrefs.showASRs || !e || view->hit.track->streamKind == KVSTREAM_MIDI) return 0;
  RECT body{};
  if (!TrackView_EventBody(view, e, &body) || body.right - body.left <= 12 ||
      body.bottom - body.top < g_kvPrefs.minTrackHeightForEnvelopes)
    return 0;
  return TrackView_HitFadeHandle(view, e, e, x, y, t);
}

// A track holding groove regions shows its groove strip where the regions
// are drawn, the lower half of its event band; the strip is hit as a whole,
// with the name of the groove under the point as the tooltip.
DWORD EvHit_Groove(tKVTRACKVIEW* view, int row, int y, LONGLONG t) {
  const tKVTRACK* track = view->hit.track;
  if (!Track_HasGrooveRegions(track) || !TrackView_InGrooveStrip(view, row, y)) return 0;
  if (Track_GetGrooveNameAt(track, t, view->tipText, kEvHitTipChars) && view->tipText[0])
    view->state |= KVTVS_TIPWANTED | KVTVS_TIPTEXT;
  return KVTVHIT_GROOVE;
}

bool EvHit_AltHeld() { return (GetKeyState(VK_MENU) & 0x8000) != 0; }
bool EvHit_CtrlHeld() { return (GetKeyState(VK_CONTROL) & 0x8000) != 0; }

}  // namespace

LONG TrackView_FindEventNear(const tKVTRACKVIEW* view, const tKVTRACK* track, LONGLONG t) {
  const tKVLIST* list = track ? track->events : nullptr;
  if (!list || list->count == 0) return -1;
  auto** items = static_cast<tKVEVENT**>(list->items);
  const LONGLONG tolerance = TrackView_PixelsToTicks(view, kEvHitSearchPixels) / 2;
  // The last event starting at or before t holds the point when it reaches past it.
  const LONG last = static_cast<LONG>(
      std::upper_bound(items, items + list->count, t, [](LONGLONG v, const tKVEVENT* e) { return v < e->start; }) -
      items) - 1;
  if (last >= 0 && Event_GetEnd(items[last]) > t) return last;
  // Otherwise the nearer of the event ending just before and the one starting just after.
  LONG best = -1;
  LONGLONG bestDistance = tolerance + 1;
  if (last >= 0) {
    const LONGLONG d = t - Event_GetEnd(items[last]);
    if (d <= tolerance) best = last, bestDistance = d;
  }
  if (last + 1 < list->count) {
    const LONGLONG d = items[last + 1]->start - t;
    if (d <= tolerance && d < bestDistance) best = last + 1;
  }
  return best;
}

BOOL EventArea_SnapOn() {
  DWORD mode = 0;
  const tKVTVSERVICES& s = TrackView_Services();
  return s.snapping && s.snapping(&mode) ? TRUE : FALSE;
}

LONGLONG EventArea_SnapTime(tKVTRACKVIEW* view, LONGLONG t) {
  return EventArea_SnapOn() ? TrackView_SnapTickToGrid(view, t) : t;
}

DWORD EventArea_HitTest(tKVTRACKVIEW* view, tKVTVPANE*, int x, int y) {
  // A drag keeps the hit of its press, the envelope editor's drags too.
  if (view->dragMode != 0 || EventArea_EnvelopeDragging(view)) return view->eventHitCode;
  const LONGLONG t = TrackView_TimeAtX(view, x);
  const int row = TrackView_RowAtY(view, y);
  EvHit_Reset(view);
  TrackView_SetFadeHit(0);
  DWORD code = KVTVHIT_NOTHING;
  if (row >= 0 && row < static_cast<int>(view->rows.size())) {
    view->hit.rowIndex = row;
    view->hit.row = TrackView_GetRow(view, row);
    view->hit.track = TrackView_GetRowTrack(view, row);
    if (view->hit.row && TrackNode_IsFolder(view->hit.row) && !view->hit.track) {
      view->hit.folderRow = view->hit.row;
      // The first track below the folder with an event near the point decides.
      for (tKVTRACK* track : TrackView_FolderTracks(view->hit.row)) {
        const LONG index = TrackView_FindEventNear(view, track, t);
        if (index < 0) continue;
        const tKVEVENT* e = static_cast<tKVEVENT**>(track->events->items)[index];
        view->hit.folderEventFound = 1;
        view->hit.folderEventSelected = (e->flags & KVEVENTF_SELECTED) ? 1 : 0;
        code = KVTVHIT_BODY;
        break;
      }
    } else if (view->hit.track) {
      code = KVTVHIT_ROW;
      // An envelope drawn over the row comes before the events under it.
      if (const DWORD envelope = EventArea_EnvelopeHit(view, row, x, y)) return view->eventHitCode = envelope;
      if (g_kvPrefs.showTrackEnvelopes) {
        if (const DWORD lane = EventArea_KeyframeHit(view, row, x, y)) return view->eventHitCode = lane;
        if (const DWORD groove = EvHit_Groove(view, row, y, t)) return view->eventHitCode = groove;
      }
      if (EvHit_HasEvents(view->hit.track)) {
        code = EvHit_Event(view, x, view->hit.track, t);
        const DWORD fade = code == KVTVHIT_ROW ? 0 : EvHit_Fade(view, x, y, t);
        TrackView_SetFadeHit(fade);
        if (fade != 0) return view->eventHitCode = KVTVHIT_FADE;
        if (view->hit.event && g_kvPrefs.showSnapMarks && code != KVTVHIT_ROW) {
          RECT band{};
          if (TrackView_RowEventBand(view, row, &band)) {
            int left = 0, right = 0;
            TrackView_EventXRange(view, view->hit.event, &left, &right);
            band.left = left;
            band.right = right;
            if (SnapMark_HitTest(view, view->hit.event, &band, x, y)) return view->eventHitCode = KVTVHIT_SNAPMARK;
          }
        }
        if (code != KVTVHIT_ROW && code != KVTVHIT_BODY) return view->eventHitCode = code;
      }
    }
  }
  const LONGLONG tolerance = TrackView_PixelsToTicks(view, kEvHitSelPixels);
  if (view->selection != 0) {
    const LONGLONG s = std::min(view->cursor, view->cursor + view->selection);
    const LONGLONG e = std::max(view->cursor, view->cursor + view->selection);
    if (s - tolerance <= t && t < e + tolerance) {
      const LONGLONG d = std::min(tolerance, (e - s) / 3);
      if (t < std::min(s + d, e)) code = kEvHitSelStart;
      else if (t >= e - d) code = kEvHitSelEnd;
    }
  } else if ((code == KVTVHIT_ROW || code == KVTVHIT_NOTHING) && view->cursor - tolerance <= t &&
             t < view->cursor + tolerance) {
    view->aux |= KVTVA_ONCURSOR;
  }
  return view->eventHitCode = code;
}

DWORD PaintTool_HitTest(tKVTRACKVIEW* view, tKVTVPANE*, int x, int y) {
  if (view->dragMode != 0) return view->eventHitCode;
  EvHit_Reset(view);
  const int row = TrackView_RowAtY(view, y);
  tKVTRACK* track = row >= 0 && row < static_cast<int>(view->rows.size()) ? TrackView_GetRowTrack(view, row) : nullptr;
  if (!track) return view->eventHitCode = KVTVHIT_NOTHING;
  view->hit.rowIndex = row;
  view->hit.row = TrackView_GetRow(view, row);
  view->hit.track = track;
  if (!EvHit_HasEvents(track)) return view->eventHitCode = KVTVHIT_ROW;
  // Paint and Erase act on whole events: edges count as the body.
  const DWORD code = EvHit_Event(view, x, track, TrackView_TimeAtX(view, x));
  return view->eventHitCode = code == KVTVHIT_ROW ? KVTVHIT_ROW : KVTVHIT_BODY;
}

DWORD EventArea_CursorForHit(tKVTRACKVIEW* view, tKVTVPANE*, DWORD hitCode) {
  const bool alt = EvHit_AltHeld();
  const DWORD kind = hitCode & KVTVHIT_KINDMASK;
  if (kind == 0x100u || kind == KVTVHIT_ENVELOPE)
    return EnvEdit_CursorForHit(static_cast<int>(hitCode & 0xFFu), (GetKeyState(VK_SHIFT) & 0x8000) != 0);
  if (kind == KVTVHIT_KEYFRAME) return EventArea_KeyframeCursor(view, hitCode);
  switch (hitCode & 0xFFFFu) {
    case KVTVHIT_BODY:
      if (alt && EvHit_CtrlHeld()) return kEvHitCursorSlide;
      if (alt && view->hit.track && TrackView_EventStream(view->hit.track)) return kEvHitCursorOffset;
      return kEvHitCursorArrow;
    case KVTVHIT_START: return alt ? kEvHitCursorAltStart : kEvHitCursorStart;
    case KVTVHIT_END: return alt ? kEvHitCursorAltEnd : kEvHitCursorEnd;
    case KVTVHIT_SNAPMARK: return kEvHitCursorSnapMark;
    case KVTVHIT_FADE: return TrackView_FadeCursor(TrackView_GetFadeHit());
    case kEvHitSelStart:
    case kEvHitSelEnd: return kEvHitCursorSelEdge;
    default: return kEvHitCursorArrow;
  }
}
