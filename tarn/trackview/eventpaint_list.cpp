// Building the event area's paint list: a row item per visible row, then
// the row's event pieces and groove pieces in time order, each clipped to
// the pane with a 6-pixel guard, with its display record laid out once per
// paint and the time selection's overlap marked.
#include <algorithm>
#include <new>

#include "project/groovepool.h"
#include "tarnk/core/containers/list.h"
#include "tracks/event.h"
#include "tracks/media.h"
#include "tracks/track.h"
#include "tracks/track_time.h"
#include "trackview/eventarea.h"
#include "trackview/paintlist.h"

namespace {

// Collects what a paint needs into one list, which the painters and hit lookups can read without
// laying anything out again. The build fixes the clip and guard ticks first, reserves room, then
// walks the rows from top to bottom and appends each row item before its pieces. Each piece points
// to a display record held in the same list, so records must not move while items are being added.
// The selection pass runs last, over the finished items. The list also carries its own scale, from
// which the tick and pixel conversions work.
constexpr int kPlGuard = 6;
constexpr LONGLONG kPlOpenEnd = 0x7FFFFFFFFFFFFFFFLL;

// What the row helpers share during one build: the view, the list being filled, and the pane's
// tick range widened by the guard, to which pieces are cut.
struct PlBuild {
  tKVTRACKVIEW* view;
  tKVTVPAINTLIST* list;
  LONGLONG guardStart, guardEnd;
};

// The x range of a piece [s, t) from the x of its ends; an empty one
// becomes a pixel wide, to the left when the piece ends where its object does.
void PlPieceX(LONG xs, LONG xt, bool endsAtEnd, LONG* left, LONG* right) {
  *left = xs;
  *right = xt;
  // With both ends at x 40, a piece that reaches its object's end covers 39 to 40, any other 40 to
  // 41.
  if (*right <= *left) {
    if (endsAtEnd) *left = *right - 1;
    else *right = *left + 1;
  }
}

// Appends a record and returns its address, which the caller stores in the paint item. This relies
// on the room reserved by TrackView_BuildPaintList: growing the container here would leave earlier
// items pointing at freed memory.
tKVTVDISPLAY* PlLayout(PlBuild& b, LONGLONG start, LONGLONG end, LONGLONG source, LONGLONG s, LONGLONG t, LONG xs,
                       LONG xt, const RECT& band) {
  b.list->displays.emplace_back();
  tKVTVDISPLAY& d = b.list->displays.back();
  // Cutting the front of a piece moves its source position by the same number of ticks: a piece
  // starting 300 ticks into its object reads from source + 300.
  d.sourcePosition = source + (s - start);
  d.displayStart = s;
  d.displayLength = std::max<LONGLONG>(0, t - s);
  d.rect.left = xs;
  d.rect.right = std::max<LONG>(xs + 1, xt);
  d.rect.top = band.top;
  d.rect.bottom = band.bottom;
  d.width = d.rect.right - d.rect.left;
  d.height = d.rect.bottom - d.rect.top;
  // firstX and lastX belong to the whole object, not the piece, and so may lie far outside the
  // pane.
  d.firstX = s == start ? xs : TrackView_XAtTime(b.view, start);
  d.lastX = TrackView_XAtTimeCeil(b.view, end);
  d.flags = KVTVDISP_LAIDOUT;
  return &d;
}

// Appends an item for each event that touches the clip. Tracks that are neither audio nor MIDI add
// nothing, and MIDI items carry no stream.
void PlEvents(PlBuild& b, tKVTRACK* track, const RECT& band, DWORD rowFlags, int colour) {
  const tKVLIST* events = track->events;
  if (!events || (track->streamKind != KVSTREAM_AUDIO && track->streamKind != KVSTREAM_MIDI)) return;
  tKVMEDIASTREAM* stream = track->streamKind == KVSTREAM_AUDIO ? TrackView_EventStream(track) : nullptr;
  auto** items = static_cast<tKVEVENT**>(events->items);
  for (LONG i = TrackView_FirstEventFrom(track, b.list->clipStart); i < events->count; ++i) {
    tKVEVENT* e = items[i];
    // Events are sorted by start, so no later one can reach the clip either.
    if (e->start > b.list->clipEnd) break;
    const LONGLONG end = Event_GetEnd(e);
    // Still needed after the search for the first event: a short event that follows a long one may
    // end before the clip begins.
    if (end < b.list->clipStart) continue;
    // Cutting to the guard puts the cut ends of long events a few pixels outside the pane, and the
    // edge flags below record which ends are real.
    const LONGLONG s = std::max(e->start, b.guardStart);
    const LONGLONG t = std::min(end, b.guardEnd);
    if (t < s) continue;
    tKVTVPAINTITEM it{};
    it.object = e;
    it.track = track;
    it.stream = stream;
    it.clipped = s - e->start;
    it.start = s;
    it.length = t - s;
    const LONG xs = TrackView_XAtTime(b.view, s), xt = TrackView_XAtTime(b.view, t);
    PlPieceX(xs, xt, t == end, &it.rect.left, &it.rect.right);
    it.rect.top = band.top;
    it.rect.bottom = band.bottom;
    it.colour = colour;
    it.flags = KVTVPI_FIRST | (s == e->start ? KVTVPI_STARTEDGE : KVTVPI_CONTLEFT) |
               (t == end ? KVTVPI_ENDEDGE : KVTVPI_CONTRIGHT) | (rowFlags & KVTVPI_DIMMED);
    if (e->flags & KVEVENTF_SELECTED) it.flags |= KVTVPI_SELECTED;
    it.content = track->streamKind == KVSTREAM_AUDIO ? TrackView_AudioContent : TrackView_MidiContent;
    // A MIDI offset is already in ticks, while an audio offset is media time and has to be
    // converted by the track.
    const LONGLONG source =
        track->streamKind == KVSTREAM_MIDI ? e->mediaOffset : Track_MediaTimeToTicks(track, e->mediaOffset);
    it.display = PlLayout(b, e->start, end, std::max<LONGLONG>(0, source), s, t, xs, xt, band);
    b.list->items.push_back(it);
  }
}

// Works like PlEvents, but tests every region and never stops early, so it does not depend on the
// regions being sorted.
void PlGrooves(PlBuild& b, tKVTRACK* track, const RECT& band, DWORD rowFlags) {
  const tKVLIST* regions = track->grooveRegions;
  if (!regions || track->type == KVTRACKTYPE_METERLOOMED) return;
  auto** items = static_cast<tKVGROOVEREGION**>(regions->items);
  for (LONG i = 0; i < regions->count; ++i) {
    tKVGROOVEREGION* g = items[i];
    // Comparing with the room left above the start avoids overflow in start + length. A region
    // that would reach the largest tick counts as open-ended and is taken to end at the guard, or
    // at its own start if that lies further right.
    const LONGLONG end = g->length >= kPlOpenEnd - g->start ? std::max(b.guardEnd, g->start) : g->start + g->length;
    if (g->start > b.list->clipEnd || end < b.list->clipStart) continue;
    const LONGLONG s = std::max(g->start, b.guardStart);
    const LONGLONG t = std::min(end, b.guardEnd);
    if (t < s) continue;
    tKVTVPAINTITEM it{};
    it.object = g;
    it.track = track;
    it.clipped = s - g->start;
    it.start = s;
    it.length = t - s;
    const LONG xs = TrackView_XAtTime(b.view, s), xt = TrackView_XAtTime(b.view, t);
    PlPieceX(xs, xt, t == end, &it.rect.left, &it.rect.right);
    it.rect.top = band.top;
    it.rect.bottom = band.bottom;
    // A region without a groove falls back to the track's colour.
    it.colour = static_cast<int>(g->groove ? g->groove->id % 8u : track->colour % 8u);
    it.flags = KVTVPI_GROOVE | KVTVPI_FIRST | (s == g->start ? KVTVPI_STARTEDGE : KVTVPI_CONTLEFT) |
               (t == end ? KVTVPI_ENDEDGE : KVTVPI_CONTRIGHT) | (rowFlags & KVTVPI_DIMMED);
    it.display = PlLayout(b, g->start, end, 0, s, t, xs, xt, band);
    b.list->items.push_back(it);
  }
}

// Needs the selected flags already set on the items. Without a time selection, a selected event
// gets its whole rectangle as its selected range.
void PlSelection(const tKVTRACKVIEW* view, tKVTVPAINTLIST* list, int paneLeft, int paneRight) {
  const bool anySelected = !view->selectedEvents.empty();
  const bool hasSel = view->selection != 0 && view->visibleLength > 0;
  int selLeft = 0, selRight = 0;
  if (hasSel) {
    // The selection length is signed: cursor 1000 with selection -400 covers 600 to 1000.
    const LONGLONG lo = std::min(view->cursor, view->cursor + view->selection);
    const LONGLONG hi = std::max(view->cursor, view->cursor + view->selection);
    selLeft = std::max(paneLeft, TrackView_XAtTime(view, lo));
    selRight = std::min(paneRight, TrackView_XAtTime(view, hi));
  }
  for (tKVTVPAINTITEM& it : list->items) {
    const bool event = !(it.flags & (KVTVPI_ROW | KVTVPI_GROOVE));
    if (!hasSel) {
      if (event && (it.flags & KVTVPI_SELECTED)) {
        it.selLeft = it.rect.left;
        it.selRight = it.rect.right;
        it.flags &= ~(KVTVPI_INSEL | KVTVPI_INSEL2);
      }
      continue;
    }
    const int l = std::max<int>(selLeft, it.rect.left), r = std::min<int>(selRight, it.rect.right);
    if (r <= l) continue;
    it.selLeft = l;
    it.selRight = r;
    it.flags |= KVTVPI_INSEL | KVTVPI_INSEL2;
    // Once any event is selected, the time selection marks only selected events, and those keep
    // just the first of the two flags. Rows and grooves keep both.
    if (anySelected && event) {
      it.flags &= ~KVTVPI_INSEL2;
      if (!(it.flags & KVTVPI_SELECTED)) it.flags &= ~KVTVPI_INSEL;
    }
    // An item from 100 to 200 under a selection from 150 to 300 is marked from 150 to 200 and
    // counts as partly selected.
    if ((it.rect.left < l || it.rect.right > r) && (it.flags & (KVTVPI_INSEL | KVTVPI_INSEL2)))
      it.flags |= KVTVPI_PARTSEL;
  }
}

}  // namespace

void KvTvPaintListFree::operator()(tKVTVPAINTLIST* list) const { TrackView_FreePaintList(list); }

void TrackView_FreePaintList(tKVTVPAINTLIST* list) { delete list; }

// The result equals the list's count when every event ends before the tick, so callers must
// compare it with the count before using it. An event ending exactly on the tick is taken as
// reaching it.
LONG TrackView_FirstEventFrom(const tKVTRACK* track, LONGLONG tick) {
  const tKVLIST* list = track->events;
  if (!list || list->count == 0) return 0;
  auto** items = static_cast<tKVEVENT**>(list->items);
  // Sorted by start, but events may overlap, so any event starting before
  // the tick may still reach it: the first one that does, else the first
  // starting at or after it (found by binary search). Only the events before
  // the tick are read, never the whole track's.
  const LONG before = static_cast<LONG>(
      std::lower_bound(items, items + list->count, tick, [](const tKVEVENT* e, LONGLONG t) { return e->start < t; }) -
      items);
  for (LONG i = 0; i < before; ++i)
    if (Event_GetEnd(items[i]) >= tick) return i;
  return before;
}

// Half the length is added to round to the nearest pixel: with 1000 ticks over 500 pixels, tick 3
// lands on 2. The clamp keeps the conversion to an integer in range for far-off ticks.
LONGLONG PaintList_TickToX(const tKVTVPAINTLIST* list, LONGLONG tick) {
  if (list->length <= 0) return -1;
  const long double x =
      (static_cast<long double>(list->length / 2) + static_cast<long double>(tick - list->start) * list->width) /
      list->length;
  return list->paneLeft + static_cast<LONGLONG>(std::clamp<long double>(x, -1e15L, 1e15L));
}

// The reverse of PaintList_TickToX, with the same rounding; a list without width maps every x to
// its start.
LONGLONG PaintList_XToTick(const tKVTVPAINTLIST* list, int x) {
  if (list->width <= 0) return list->start;
  const long double t =
      (static_cast<long double>(list->width / 2) + static_cast<long double>(x - list->paneLeft) * list->length) /
      list->width;
  return list->start + static_cast<LONGLONG>(t);
}

// Rows are left out because their object is the track. The pointer belongs to the view's paint
// list and is lost when that list is rebuilt or freed.
const tKVTVDISPLAY* TrackView_DisplayOf(const tKVTRACKVIEW* view, const void* object) {
  const tKVTVPAINTLIST* list = view->paintList.get();
  if (!list) return nullptr;
  for (const tKVTVPAINTITEM& it : list->items)
    if (it.object == object && !(it.flags & KVTVPI_ROW)) return it.display;
  return nullptr;
}

// Takes over `previous` and refills it, or makes a new list. A null result means that a list
// passed in has been deleted, so the caller must not use or free it again.
tKVTVPAINTLIST* TrackView_BuildPaintList(tKVTRACKVIEW* view, HDC dc, const RECT* clip, tKVTVPAINTLIST* previous) {
  tKVTVPAINTLIST* list = previous ? previous : new (std::nothrow) tKVTVPAINTLIST{};
  if (!list) return nullptr;
  const RECT& pane = view->panes[KVTV_PANE_EVENTS]->rect;
  try {
    list->items.clear();
    list->displays.clear();
    list->dc = dc;
    list->clip = *clip;
    list->fullScale = TrackView_WaveformFullScale(view->ampZoomLevel);
    list->ticksPerPixel =
        view->mapWidth > 0 ? static_cast<double>(view->visibleLength) / static_cast<double>(view->mapWidth) : 0.0;
    list->viewFlag = view->state & 0x100000u;
    list->start = view->visibleStart;
    list->length = view->visibleLength;
    list->width = view->mapWidth;
    list->paneLeft = pane.left;
    list->paneTop = pane.top;
    list->editPosition = view->following ? view->playPosition : view->cursor;
    list->dragFlag = (view->state & 0x800000u) ? 0x80u : 0u;
    // These ticks decide which events are visited, while the guard ticks below decide where their
    // pieces are cut.
    list->clipStart = TrackView_TimeAtX(view, clip->left);
    list->clipEnd = TrackView_TimeAtX(view, clip->right);
    list->rowsBottom = pane.top;

    PlBuild b{view, list, TrackView_TimeAtX(view, pane.left - kPlGuard), TrackView_TimeAtX(view, pane.right + kPlGuard)};
    // Counts an upper bound over all rows, so that neither container grows during the walk: a
    // track with 3 events and 2 regions needs 6 places.
    size_t need = 0;
    for (size_t i = 0; i < view->rows.size(); ++i) {
      tKVTRACK* t = TrackView_GetRowTrack(view, static_cast<int>(i));
      need += 1 + (t && t->events ? static_cast<size_t>(t->events->count) : 0) +
              (t && t->grooveRegions ? static_cast<size_t>(t->grooveRegions->count) : 0);
    }
    if (list->items.capacity() < need) list->items.reserve(need + 16);
    if (list->displays.capacity() < need) list->displays.reserve(need + 16);
    for (size_t i = 0; i < view->rows.size(); ++i) {
      const tKVTVROW& row = view->rows[i];
      if (row.full.bottom - row.full.top < 1) continue;
      // Comes before the clip tests so that rows above the clip also count.
      list->rowsBottom = std::max<int>(list->rowsBottom, row.full.bottom);
      if (row.full.bottom <= clip->top) continue;
      // Rows run from top to bottom, so the rest lie below the clip too.
      if (row.full.top >= clip->bottom) break;
      tKVTRACK* track = TrackView_GetRowTrack(view, static_cast<int>(i));
      tKVTVPAINTITEM ri{};
      ri.object = track;
      ri.track = track;
      ri.flags = KVTVPI_ROW;
      ri.row = RECT{pane.left, row.full.top, pane.right, row.full.bottom};
      RECT band{};
      TrackView_RowEventBand(view, static_cast<int>(i), &band);
      ri.rect = RECT{pane.left, band.top, pane.right, band.bottom - 1};
      ri.edge = RECT{pane.left, band.bottom, pane.right, row.full.bottom};
      // A row without a track still gets its row item, but no pieces.
      if (!track) {
        ri.flags |= KVTVPI_FOLDERROW;
      } else {
        ri.colour = static_cast<int>(track->colour % 8u);
        if (track->flags & KVTRACKF_OPTION17) ri.flags |= KVTVPI_DIMMED;
      }
      list->items.push_back(ri);
      if (!track || band.bottom <= band.top) continue;
      PlEvents(b, track, band, ri.flags, ri.colour);
      // Groove regions show in the lower half of the event band.
      RECT grooveBand = band;
      grooveBand.top = band.top + (band.bottom - band.top) / 2;
      PlGrooves(b, track, grooveBand, ri.flags);
    }
    PlSelection(view, list, pane.left, pane.right);
  } catch (const std::bad_alloc&) {
    // The rows are not painted this time; the next paint tries again.
    delete list;
    return nullptr;
  }
  return list;
}
