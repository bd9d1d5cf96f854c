// The tutorials' geometry queries of the main track view. Rows are seen
// between the bottom of the time bars and the top of the horizontal scroll
// bar; a target outside that band, too narrow or covered answers the code
// of what the user has to do first.
#include <algorithm>

#include "project/project.h"
#include "tracks/envelope.h"
#include "tracks/event.h"
#include "tracks/tempomap.h"
#include "tracks/track.h"
#include "tracks/track_time.h"
#include "tracks/tracktree.h"
#include "trackview/busheader.h"
#include "trackview/eventarea.h"
#include "trackview/timedisplay_pane.h"
#include "trackview/tracklist.h"
#include "trackview/trackview.h"
#include "trackview/tutorialrects.h"

namespace {

// Answers where a control, row, event handle or time field of the view lies on screen, or what
// keeps it from being shown. Each geometry query empties the caller's rectangle first, so out must
// not be null. Row and event queries find the row by track kind and position, test it against the
// visible band and return a KVTUTOR code; the rectangle is filled only with KVTUTOR_SHOWN. The
// order of the tests matters, because the first obstacle found is the one reported. Buses take a
// separate path and are measured against their own pane.
constexpr int kTutorMinBand = 24;
// A track row must reach at least this many pixels into the band to count as visible.
constexpr int kTutorRowMargin = 10;
// Handles and edges reach this far to each side of their x, so they are 8 pixels wide.
constexpr int kTutorEdgeHalf = 4;
constexpr int kTutorFadeHandleHeight = 6;
constexpr int kTutorSplitter = 5;
// 10 ms in 100 ns units: an event shorter than that cannot be pointed at.
constexpr LONGLONG kTutorShortest = 100000;

const RECT& TutorPane(const tKVTRACKVIEW* view, int pane) { return view->panes[pane]->rect; }
bool TutorHasHeight(const RECT& r) { return r.bottom > r.top; }

// The top of the rows' band: the time bars end where the event area starts.
int TutorBandTop(const tKVTRACKVIEW* view) { return TutorPane(view, KVTV_PANE_EVENTS).top; }
// The bottom: the horizontal scroll bar's top, or the event area's end
// when the view has no such bar.
int TutorBandBottom(const tKVTRACKVIEW* view) {
  const RECT& bar = TutorPane(view, KVTV_PANE_HSCROLL);
  return TutorHasHeight(bar) ? bar.top : TutorPane(view, KVTV_PANE_EVENTS).bottom;
}

// The horizontal scroll bar's parts: a square arrow at each end of the
// track, the two zoom buttons after the right arrow.
struct TutorScrollParts {
  RECT left, right, zoomIn, zoomOut, track;
};
TutorScrollParts TutorHScroll(const tKVTRACKVIEW* view) {
  TutorScrollParts p{};
  const RECT& bar = TutorPane(view, KVTV_PANE_HSCROLL);
  if (!TutorHasHeight(bar) || bar.right <= bar.left) return p;
  // The limit of a quarter of the width lets all four squares fit into a narrow bar. A bar 400
  // wide and 16 high has side 16: the track ends at 368, zoomIn at 384 and zoomOut at 400. At a
  // width of 40 the side shrinks to 10.
  const int side = std::min(static_cast<int>(bar.bottom - bar.top), static_cast<int>(bar.right - bar.left) / 4);
  p.zoomOut = RECT{bar.right - side, bar.top, bar.right, bar.bottom};
  p.zoomIn = RECT{bar.right - 2 * side, bar.top, bar.right - side, bar.bottom};
  p.track = RECT{bar.left, bar.top, bar.right - 2 * side, bar.bottom};
  p.left = RECT{bar.left, bar.top, bar.left + side, bar.bottom};
  p.right = RECT{p.track.right - side, bar.top, p.track.right, bar.bottom};
  return p;
}

// The vertical bar's arrows: squares at its two ends.
void TutorVScrollArrows(const tKVTRACKVIEW* view, RECT* up, RECT* down) {
  const RECT& bar = TutorPane(view, KVTV_PANE_VSCROLL);
  *up = *down = RECT{};
  if (!TutorHasHeight(bar) || bar.right <= bar.left) return;
  // Half the height is the limit, so the two arrows never overlap on a short bar.
  const int side = std::min(static_cast<int>(bar.right - bar.left), static_cast<int>(bar.bottom - bar.top) / 2);
  *up = RECT{bar.left, bar.top, bar.right, bar.top + side};
  *down = RECT{bar.left, bar.bottom - side, bar.right, bar.bottom};
}

// An empty rectangle is left out; otherwise an all-zero one would stretch the result to the
// origin.
RECT TutorUnion(const RECT& a, const RECT& b) {
  if (a.right <= a.left || a.bottom <= a.top) return b;
  if (b.right <= b.left || b.bottom <= b.top) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

// For a bus row the target's index is the bus number itself, with no filtering by kind.
bool TutorIsBus(const tKVTUTORROW* t) { return t->kind >= KVTUTORROW_BUSKIND; }

// Kind 0 accepts every track. A row without a track never matches, so searches and counts pass
// over it.
bool TutorTrackMatches(const tKVTRACK* track, int kind) {
  return track && (kind == 0 || track->streamKind == static_cast<DWORD>(kind));
}

// The row number of the index-th track row of the target's kind; -1 none.
int TutorFindRow(const tKVTRACKVIEW* view, const tKVTUTORROW* t) {
  int seen = 0;
  for (int r = 0; r < static_cast<int>(view->rows.size()); ++r) {
    if (!TutorTrackMatches(TrackView_GetRowTrack(view, r), t->kind)) continue;
    // The index counts matching rows only. With rows of kinds 1, 2, 1, index 1 of kind 1 is row 2.
    // A negative index matches nothing and ends in -1.
    if (seen++ == t->index) return r;
  }
  return -1;
}

tKVENVELOPESET* TutorBusEnvelopes(tKVTRACKVIEW* view, int index) {
  tKVBUSENVHOLDER* holder = BusEnvHolder_Get(TrackView_GetBus(view, index));
  return holder ? &holder->envelopes : nullptr;
}

// The row number must be valid. Part 0 comes from the row layout and is always available; the
// named parts need the track list's header record and come back empty without one.
RECT TutorHeaderPart(tKVTRACKVIEW* view, int row, int part) {
  const tKVTVROW& r = view->rows[static_cast<size_t>(row)];
  RECT list = TutorPane(view, KVTV_PANE_TRACKLIST);
  RECT whole{list.left, r.full.top, list.right, r.full.bottom};
  if (part == 0) return whole;
  tKVTRACKLISTSTATE* state = TrackList_State(view);
  if (!state || row >= static_cast<int>(state->headers.size()) || !state->headers[static_cast<size_t>(row)])
    return RECT{};
  const tKVTRACKHEADER& h = *state->headers[static_cast<size_t>(row)];
  switch (part) {
    case 1: return h.name;
    case 2: return h.slider;
    case 3: return h.effects;
    default: return RECT{};
  }
}

int TutorBusRowRect(tKVTRACKVIEW* view, const tKVTUTORROW* t, RECT* out, bool header) {
  if (t->index < 0 || t->index >= TrackView_GetBusCount(view)) return KVTUTOR_NOTARGET;
  // The row rectangles are read below, so the layout has to be brought up to date first.
  TrackView_LayoutBusRows(view);
  const RECT& pane = TutorPane(view, KVTV_PANE_BUSES);
  if (pane.bottom - pane.top < kTutorMinBand) return KVTUTOR_NOROOM;
  RECT row{};
  if (!TrackView_GetBusRowRect(view, t->index, &row)) return KVTUTOR_NOTARGET;
  // One visible pixel row is enough here, unlike track rows with their margin; the rectangle is
  // then clipped to the pane.
  if (row.bottom <= pane.top) return KVTUTOR_SCROLLUP;
  if (row.top >= pane.bottom) return KVTUTOR_SCROLLDOWN;
  if (header) {
    // The header shares the row's height and takes only its horizontal extent from the track list.
    const RECT& list = TutorPane(view, KVTV_PANE_TRACKLIST);
    row.left = list.left;
    row.right = list.right;
  }
  row.top = std::max(row.top, pane.top);
  row.bottom = std::min(row.bottom, pane.bottom);
  *out = row;
  return KVTUTOR_SHOWN;
}

// The track row's visibility; *row gets the row number of the target.
int TutorTrackRowRect(tKVTRACKVIEW* view, const tKVTUTORROW* t, RECT* out, int* rowNumber) {
  const int row = TutorFindRow(view, t);
  *rowNumber = row;
  if (row < 0) return KVTUTOR_NOTARGET;
  // Rows above the first displayed one are answered by number, before their rectangle is looked
  // at.
  if (row < view->firstRow) return KVTUTOR_SCROLLUP;
  const int top = TutorBandTop(view), bottom = TutorBandBottom(view);
  if (bottom - top < kTutorMinBand) return KVTUTOR_NOROOM;
  RECT r = view->rows[static_cast<size_t>(row)].full;
  // With a band from 100 to 400, a row starting at 391 asks to scroll down and one ending at 109
  // asks to scroll up.
  if (r.top > bottom - kTutorRowMargin) return KVTUTOR_SCROLLDOWN;
  if (r.bottom < top + kTutorRowMargin) return KVTUTOR_SCROLLUP;
  if (t->part == 1) {
    const RECT& list = TutorPane(view, KVTV_PANE_TRACKLIST);
    r.left = list.left;
    r.right = list.right;
  }
  // Clipping comes after the tests, which need the row's full extent.
  r.top = std::max(static_cast<int>(r.top), top);
  r.bottom = std::min(static_cast<int>(r.bottom), bottom);
  *out = r;
  return KVTUTOR_SHOWN;
}

// A target whose x range lies (partly) outside the area [left, right).
int TutorOutside(int x0, int x1, int left, int right) {
  // With an area from 0 to 500, -50 to 600 asks to zoom out, -50 to 20 to scroll left and 480 to
  // 520 to scroll right. A range of -50 to 30 passes, since more than 24 pixels of it can be seen.
  if (x1 > right && x0 < left) return KVTUTOR_ZOOMOUT;
  if (x0 < left && left + kTutorMinBand >= x1) return KVTUTOR_SCROLLLEFT;
  // The second condition keeps a narrow target that ends inside the area from being refused just
  // for lying near the right edge.
  if (x0 > right - kTutorMinBand && x1 >= right) return KVTUTOR_SCROLLRIGHT;
  return KVTUTOR_SHOWN;
}

RECT TutorHandle(int x, const RECT& row, int height) {
  return RECT{x - kTutorEdgeHalf, row.top, x + kTutorEdgeHalf, row.top + height};
}
RECT TutorEdge(int x, const RECT& row) {
  // Leaves out the upper and lower quarter: a row from 100 to 180 gives an edge from 120 to 160,
  // clear of the fade handles at the top.
  const int quarter = (row.bottom - row.top) / 4;
  return RECT{x - kTutorEdgeHalf, row.top + quarter, x + kTutorEdgeHalf, row.bottom - quarter};
}

}  // namespace

// Always returns 0, so the caller can tell a missing element only by the empty rectangle.
int TrackView_GetUiElementRect(tKVTRACKVIEW* view, int element, RECT* out) {
  *out = RECT{};
  if (!view) return 0;
  const TutorScrollParts h = TutorHScroll(view);
  RECT up{}, down{};
  TutorVScrollArrows(view, &up, &down);
  const RECT& events = TutorPane(view, KVTV_PANE_EVENTS);
  const RECT& list = TutorPane(view, KVTV_PANE_TRACKLIST);
  switch (element) {
    case 0: *out = h.left; break;
    case 1: *out = h.right; break;
    case 2: *out = up; break;
    case 3: *out = down; break;
    case 4: *out = h.zoomIn; break;
    case 5: *out = h.zoomOut; break;
    case 6: *out = TutorUnion(h.zoomIn, h.zoomOut); break;
    case 7: *out = h.track; break;
    case 8: *out = events; break;
    case 9: *out = list; break;
    case 10: {
      *out = list;
      const tKVTRACKLISTSTATE* state = TrackList_State(view);
      // The list pane may be wider than the width the user has set, so the smaller of the two
      // right edges is used.
      if (state && state->userWidth > 0) out->right = std::min(static_cast<int>(out->right), out->left + state->userWidth);
      break;
    }
    case 11: *out = RECT{view->scrollRect.left, view->scrollRect.top, view->barRect.right, view->scrollRect.bottom}; break;
    case 12:
      if (view->ext) *out = view->ext->tempoControls[0];
      break;
    case 13: *out = TutorPane(view, KVTV_PANE_RULER1); break;
    case 14: {
      const RECT& hBar = TutorPane(view, KVTV_PANE_HSCROLL);
      const RECT& vBar = TutorPane(view, KVTV_PANE_VSCROLL);
      // A bar that is not shown must not take part, or its empty rectangle would pull the edges of
      // the union away.
      const bool hasH = TutorHasHeight(hBar), hasV = TutorHasHeight(vBar) && vBar.right > vBar.left;
      *out = events;
      if (hasH) {
        out->left = std::min(out->left, hBar.left);
        out->right = std::max(out->right, hBar.right);
        out->bottom = std::max(out->bottom, hBar.bottom);
      }
      if (hasV) {
        out->top = std::min(out->top, vBar.top);
        out->right = std::max(out->right, vBar.right);
      }
      break;
    }
    default: break;
  }
  return 0;
}

// Unlike TrackView_GetRowRect, this does not clip: a track header part has to lie wholly inside
// the band to be shown. For a bus the part is ignored and the whole header is given.
int TrackView_GetRowHeaderRect(tKVTRACKVIEW* view, const tKVTUTORROW* target, RECT* out) {
  *out = RECT{};
  if (!view || !target) return KVTUTOR_NOTARGET;
  if (TutorIsBus(target)) return TutorBusRowRect(view, target, out, true);
  const int row = TutorFindRow(view, target);
  if (row < 0) return KVTUTOR_NOTARGET;
  if (row < view->firstRow) return KVTUTOR_SCROLLUP;
  const int top = TutorBandTop(view), bottom = TutorBandBottom(view);
  if (bottom - top < kTutorMinBand) return KVTUTOR_NOROOM;
  const RECT& full = view->rows[static_cast<size_t>(row)].full;
  const RECT part = TutorHeaderPart(view, row, target->part);
  // The bottom is tested first, so a part that sticks out on both sides asks to scroll down.
  if (bottom < part.bottom || bottom < full.top) return KVTUTOR_SCROLLDOWN;
  if (part.top >= top && full.bottom >= top) {
    *out = part;
    return KVTUTOR_SHOWN;
  }
  return KVTUTOR_SCROLLUP;
}

int TrackView_GetRowRect(tKVTRACKVIEW* view, const tKVTUTORROW* target, RECT* out) {
  *out = RECT{};
  if (!view || !target) return KVTUTOR_NOTARGET;
  if (TutorIsBus(target)) return TutorBusRowRect(view, target, out, target->part == 1);
  int row = -1;
  return TutorTrackRowRect(view, target, out, &row);
}

// Finds the event, looks at its direct neighbours in the track's list for overlaps, maps the
// visible range to pixels and then lets the target type choose its tests. The row has to be
// visible before anything about the event is examined.
int TrackView_GetEventTargetRect(tKVTRACKVIEW* view, const tKVTUTOREVENT* target, RECT* out) {
  *out = RECT{};
  if (!view || !target || TutorIsBus(&target->row)) return KVTUTOR_NOTARGET;
  // The first row of the kind, whatever the target's row index.
  tKVTUTORROW first = target->row;
  first.index = 0;
  RECT row{};
  int rowNumber = -1;
  const int shown = TutorTrackRowRect(view, &first, &row, &rowNumber);
  if (shown != KVTUTOR_SHOWN) return shown;
  tKVTRACK* track = TrackView_GetRowTrack(view, rowNumber);
  tKVLIST* events = track ? track->events : nullptr;
  if (!events || target->eventIndex < 0 || target->eventIndex >= events->count) return KVTUTOR_NOTARGET;
  auto** items = static_cast<tKVEVENT**>(events->items);
  const tKVEVENT* event = items[target->eventIndex];
  const LONGLONG s = event->start;
  LONGLONG e = Event_GetEnd(event);
  KvTarn_TempoMap* map = view->project ? Project_GetTempoMap(view->project) : nullptr;
  // The limit is a time, so it is turned into ticks before it can be compared with event
  // positions.
  const LONGLONG d = map ? TempoMapTimeToTicks(map, kTutorShortest) : Project_TimeToTicks(kTutorShortest);

  bool previousOverlaps = false, nextOverlaps = false;
  if (target->eventIndex > 0) {
    const LONGLONG end = Event_GetEnd(items[target->eventIndex - 1]);
    // Equality counts as well, so an event that ends exactly where this one starts sets the flag.
    previousOverlaps = end >= s && end <= e;
  }
  if (target->eventIndex + 1 < events->count) {
    const tKVEVENT* next = items[target->eventIndex + 1];
    const LONGLONG nextEnd = Event_GetEnd(next);
    if (next->start >= s && next->start <= e) {
      // A next event lying wholly inside this one hides its middle, so every target type is
      // refused. For an event from 1000 to 5000 that is the case with a next one from 4000 to
      // 4500.
      if (nextEnd >= s && nextEnd <= e) return KVTUTOR_OVERTOP;
      nextOverlaps = true;
      // From here on the end is the visible one: a next event from 4000 to 9000 cuts 1000 to 5000
      // down to 4000. The pixel range and the length test below both use it.
      e = next->start;
    }
  }
  const int x0 = TrackView_XAtTime(view, s), x1 = TrackView_XAtTimeCeil(view, e);
  const RECT& area = TutorPane(view, KVTV_PANE_EVENTS);
  const int L = area.left, Rt = area.right;
  const bool tooShort = e - d < s;
  const tKVFADE& fade = event->fade;
  switch (target->type) {
    case KVTUTOREV_EVENT:
    case KVTUTOREV_GAIN: {
      const int outside = TutorOutside(x0, x1, L, Rt);
      if (outside != KVTUTOR_SHOWN) return outside;
      // The gain line can be shown on an event of any length, so only the event itself is tested.
      if (target->type == KVTUTOREV_EVENT && tooShort) return KVTUTOR_TOOSMALL;
      *out = RECT{std::max(x0, L), row.top, std::min(x1, Rt), row.bottom};
      if (target->type == KVTUTOREV_GAIN) {
        RECT body{};
        // Without a body rectangle the row, already clipped to the band, serves as the height for
        // the gain.
        if (!TrackView_EventBody(view, event, &body)) body = row;
        const int y = TrackView_GainToY(body.top, body.bottom, fade.gain);
        out->top = y - 2;
        out->bottom = y + 2;
      }
      return KVTUTOR_SHOWN;
    }
    case KVTUTOREV_START:
      // The overlap is reported before any scrolling, because bringing the covered edge into view
      // would not uncover it.
      if (previousOverlaps) return KVTUTOR_OVERLAPLEFT;
      if (x1 > Rt && x0 < L) return KVTUTOR_ZOOMOUT;
      if (x0 < L) return KVTUTOR_SCROLLLEFT;
      if (x0 > Rt) return KVTUTOR_SCROLLRIGHT;
      *out = TutorEdge(x0, row);
      return KVTUTOR_SHOWN;
    case KVTUTOREV_END:
      if (nextOverlaps) return KVTUTOR_OVERLAPRIGHT;
      if (x1 > Rt && x0 < L) return KVTUTOR_ZOOMOUT;
      if (x1 >= Rt) return KVTUTOR_SCROLLRIGHT;
      if (x1 <= L) return KVTUTOR_SCROLLLEFT;
      *out = TutorEdge(x1, row);
      return KVTUTOR_SHOWN;
    case KVTUTOREV_FADEIN: {
      const int x = TrackView_XAtTime(view, s + fade.fadeIn);
      if (previousOverlaps) return KVTUTOR_OVERLAPLEFT;
      if (tooShort) return KVTUTOR_TOOSMALL;
      // When the event also starts left of the area, scrolling right would take even more of it
      // out of view, so zooming out is asked for.
      if (x > Rt) return x0 < L ? KVTUTOR_ZOOMOUT : KVTUTOR_SCROLLRIGHT;
      if (x < L) return KVTUTOR_SCROLLLEFT;
      // The fades cross: on an event from 0 to 1000, a fade-in of 700 ends after the point 600
      // where a fade-out of 400 begins.
      if (s + fade.fadeIn > e - fade.fadeOut) return KVTUTOR_FADERIGHT;
      *out = TutorHandle(x, row, kTutorFadeHandleHeight);
      return KVTUTOR_SHOWN;
    }
    case KVTUTOREV_FADEOUT: {
      const int x = TrackView_XAtTime(view, e - fade.fadeOut);
      if (nextOverlaps) return KVTUTOR_OVERLAPRIGHT;
      if (tooShort) return KVTUTOR_TOOSMALL;
      if (x < L) return x1 > Rt ? KVTUTOR_ZOOMOUT : KVTUTOR_SCROLLLEFT;
      // This comes before the right-edge test, so crossing fades are reported even when the handle
      // lies to the right of the area.
      if (e - fade.fadeOut < s + fade.fadeIn) return KVTUTOR_FADELEFT;
      if (x >= Rt) return KVTUTOR_SCROLLRIGHT;
      *out = TutorHandle(x, row, kTutorFadeHandleHeight);
      return KVTUTOR_SHOWN;
    }
    default: return KVTUTOR_NOTARGET;
  }
}

BOOL TrackView_IsRowSelected(tKVTRACKVIEW* view, const tKVTUTORROW* target) {
  if (!view || !target) return FALSE;
  if (TutorIsBus(target)) {
    const tKVBUSAREA* area = view->busArea;
    // The focused bus number alone is not enough; the bus area must also have the bus focus.
    return area && area->busFocus && area->focusedBus == target->index ? TRUE : FALSE;
  }
  const int row = TutorFindRow(view, target);
  return row >= 0 && TrackList_RowSelected(view, row) ? TRUE : FALSE;
}

int TrackView_CountRows(tKVTRACKVIEW* view, const tKVTUTORROW* target) {
  if (!view || !target) return 0;
  // Part 2 counts the envelopes of the one row or bus named by the index. For other parts the
  // index is ignored and the rows of the kind are counted.
  if (target->part == 2) {
    tKVENVELOPESET* set = nullptr;
    if (TutorIsBus(target)) {
      set = TutorBusEnvelopes(view, target->index);
    } else {
      const int row = TutorFindRow(view, target);
      tKVTRACK* track = row >= 0 ? TrackView_GetRowTrack(view, row) : nullptr;
      set = track ? &track->envelopes : nullptr;
    }
    return set && set->envelopes ? set->envelopes->count : 0;
  }
  if (TutorIsBus(target)) return TrackView_GetBusCount(view);
  int count = 0;
  for (int r = 0; r < static_cast<int>(view->rows.size()); ++r)
    if (TutorTrackMatches(TrackView_GetRowTrack(view, r), target->kind)) ++count;
  return count;
}

// Gives 0 for a bus, for a row that is not found and for a track without an event list, so a zero
// does not prove that the row exists.
int TrackView_GetRowEventCount(tKVTRACKVIEW* view, const tKVTUTORROW* target) {
  if (!view || !target || TutorIsBus(target)) return 0;
  const int row = TutorFindRow(view, target);
  tKVTRACK* track = row >= 0 ? TrackView_GetRowTrack(view, row) : nullptr;
  return track && track->events ? track->events->count : 0;
}

void TrackView_GetTimeFieldRect(tKVTRACKVIEW* view, int field, RECT* out) {
  *out = RECT{};
  // A view without a time display leaves the rectangle empty, as an unknown field number does.
  const tKVTDSTATE* td = view ? view->timeDisplay : nullptr;
  if (!td) return;
  switch (field) {
    case 0: *out = td->start; break;
    case 1: *out = td->end; break;
    case 2: *out = td->length; break;
    default: break;
  }
}

void TrackView_GetSplitterRect(tKVTRACKVIEW* view, RECT* out) {
  *out = view ? TutorPane(view, KVTV_PANE_TRACKLIST) : RECT{};
  // The splitter is the list's rightmost strip: a list ending at 200 gives 195 to 200 over the
  // full height of the pane.
  out->left = out->right - kTutorSplitter;
}
