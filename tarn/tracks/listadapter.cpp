// The marker, tempo and track adapters. Marker records may hold their
// position in 100-ns time; the adapter hands ticks out, converted with the
// project's tempo map, so a time-based marker follows tempo changes.
#include "tracks/listadapter.h"

#include <algorithm>
#include <cmath>

#include "platform/gdi.h"
#include "tarnk/core/ui/uibrush.h"
#include "tracks/marker.h"
#include "tracks/tempomap.h"
#include "tracks/track.h"

namespace {

constexpr int kAdapterDottedPen = 2;

tKVLIST* Adapter_MarkerList(tKVLISTADAPTER* a) { return static_cast<tKVLIST*>(a->target); }

// The list holds pointers to its records, unlike the tempo list, whose items lie in place.
_kvtarnmarker* Adapter_MarkerAt(tKVLIST* list, LONG i) {
  return list && i >= 0 && i < list->count ? static_cast<_kvtarnmarker**>(list->items)[i] : nullptr;
}

// The i-th record that is (region) or is not (marker) a region, or null.
_kvtarnmarker* Adapter_Nth(tKVLIST* list, LONG n, bool region) {
  // n counts down only on records of the wanted kind, because the comparison is reached only after
  // the kind matches. In a list of marker, region, marker, marker number 1 is the third record, so
  // adapter indexes are not list indexes.
  for (LONG i = 0; list && i < list->count; ++i) {
    _kvtarnmarker* m = Adapter_MarkerAt(list, i);
    if (((m->flags & KVMARKER_REGION) != 0) == region && n-- == 0) return m;
  }
  return nullptr;
}

LONG Adapter_CountKind(tKVLIST* list, bool region) {
  LONG n = 0;
  for (LONG i = 0; list && i < list->count; ++i)
    if (((Adapter_MarkerAt(list, i)->flags & KVMARKER_REGION) != 0) == region) ++n;
  return n;
}

// The tempo map that converts a marker list's times: its project's.
const KvTarn_TempoMap* Adapter_TempoMap(const tKVLISTADAPTER* a) {
  return a->project ? &a->project->tempoMap : nullptr;
}

// Works through the adapter's own operations, so it serves each kind whose table supplies
// positions and pixels. Returns the number of positions, not of lines drawn.
LONG Adapter_PaintPositions(tKVLISTADAPTER* a, const tKVVIEWMAPPING* view, HDC dc, const RECT* clip, BOOL selected,
                            bool restorePen) {
  const tKVLISTADAPTEROPS* ops = ListAdapter_Ops(a);
  HGDIOBJ old = SelectObject(dc, KvGetUIPenWithStyle(static_cast<int>(a->kind), selected ? PS_SOLID : kAdapterDottedPen));
  const LONG count = ops->Count(a);
  for (LONG i = 0; i < count; ++i) {
    const LONG x = TrackView_TickToX(ops->GetPos(a, i), view);
    // Stored before the clip test, so positions outside the clip do not keep a pixel from an
    // earlier mapping.
    ops->SetX(a, i, x);
    if (x >= clip->left && x < clip->right) {
      MoveToEx(dc, x, clip->top, nullptr);
      LineTo(dc, x, clip->bottom);
    }
  }
  // When this is skipped, the caller gets the device context back with the adapter's pen still
  // selected.
  if (restorePen) SelectObject(dc, old);
  return count;
}

// --- Markers ---

void* AdapterMarker_GetSource(tKVLISTADAPTER* a) { return a->target; }
LONG AdapterMarker_Count(tKVLISTADAPTER* a) { return Adapter_CountKind(Adapter_MarkerList(a), false); }

LONGLONG AdapterMarker_GetPos(tKVLISTADAPTER* a, LONG i) {
  const _kvtarnmarker* m = Adapter_Nth(Adapter_MarkerList(a), i, false);
  if (!m) return 0;
  if (m->flags & KVMARKER_ABSOLUTETIME) {
    const KvTarn_TempoMap* map = Adapter_TempoMap(a);
    // Without an owning project there is no map to use, and the conversion falls back to the call
    // that takes none.
    return map ? TempoMapTimeToTicks(map, m->position) : Project_TimeToTicks(m->position);
  }
  return m->position;
}

// The pixel is kept in the record itself. A negative x keeps its bits in the unsigned field, so it
// has to be read back as a signed LONG.
void AdapterMarker_SetX(tKVLISTADAPTER* a, LONG i, LONG x) {
  if (_kvtarnmarker* m = Adapter_Nth(Adapter_MarkerList(a), i, false)) m->view[0] = static_cast<DWORD>(x);
}

void AdapterMarker_Sort(tKVLISTADAPTER* a) {
  tKVLIST* list = Adapter_MarkerList(a);
  if (!list || list->count < 2) return;
  auto** items = static_cast<_kvtarnmarker**>(list->items);
  // Moves the pointers and not the records, so pointers to markers held elsewhere stay valid.
  // Regions share the list and are sorted along with the markers; equal positions keep their
  // order.
  std::stable_sort(items, items + list->count,
                   [](const _kvtarnmarker* x, const _kvtarnmarker* y) { return x->position < y->position; });
}

LONG AdapterMarker_CountRegions(tKVLISTADAPTER* a) { return Adapter_CountKind(Adapter_MarkerList(a), true); }

// Either output may be null; an index without a region gives zeros.
void AdapterMarker_GetRegion(tKVLISTADAPTER* a, LONG i, LONGLONG* start, LONGLONG* length) {
  const _kvtarnmarker* m = Adapter_Nth(Adapter_MarkerList(a), i, true);
  if (start) *start = m ? m->position : 0;
  if (length) *length = m ? m->length : 0;
}

LONG AdapterMarker_Paint(tKVLISTADAPTER* a, const tKVVIEWMAPPING* view, HDC dc, const RECT* clip, BOOL selected) {
  return Adapter_PaintPositions(a, view, dc, clip, selected, true);
}

// Does nothing but report success, so the table slot can be called without a null check.
HRESULT Adapter_NoUndo(tKVLISTADAPTER*) { return S_OK; }
void Adapter_NoNotice(tKVLISTADAPTER*) {}

// --- Tempo changes ---

tKVLIST* AdapterTempo_List(tKVLISTADAPTER* a) {
  auto* project = static_cast<tKVPROJECT*>(a->target);
  return project ? project->tempoMap.events : nullptr;
}

// Points into the list's own storage, so the result must not be kept across a sort or a change of
// the list.
KvTarn_TempoEvent* AdapterTempo_At(tKVLISTADAPTER* a, LONG i) {
  tKVLIST* list = AdapterTempo_List(a);
  return list && i >= 0 && i < list->count ? static_cast<KvTarn_TempoEvent*>(list->items) + i : nullptr;
}

void* AdapterTempo_GetSource(tKVLISTADAPTER* a) { return AdapterTempo_List(a); }
LONG AdapterTempo_Count(tKVLISTADAPTER* a) {
  tKVLIST* list = AdapterTempo_List(a);
  return list ? list->count : 0;
}
LONGLONG AdapterTempo_GetPos(tKVLISTADAPTER* a, LONG i) {
  const KvTarn_TempoEvent* e = AdapterTempo_At(a, i);
  return e ? e->tick : 0;
}
// Uses the event's reserved1 field for the pixel, with the same signed reading as for markers.
void AdapterTempo_SetX(tKVLISTADAPTER* a, LONG i, LONG x) {
  if (KvTarn_TempoEvent* e = AdapterTempo_At(a, i)) e->reserved1 = static_cast<DWORD>(x);
}
void AdapterTempo_Sort(tKVLISTADAPTER* a) {
  tKVLIST* list = AdapterTempo_List(a);
  if (!list || list->count < 2) return;
  auto* items = static_cast<KvTarn_TempoEvent*>(list->items);
  // The events themselves move here, so an index or pointer taken before the sort may name another
  // event afterwards. Events on the same tick keep their order.
  std::stable_sort(items, items + list->count,
                   [](const KvTarn_TempoEvent& x, const KvTarn_TempoEvent& y) { return x.tick < y.tick; });
}
LONG Adapter_NoRegions(tKVLISTADAPTER*) { return 0; }
// Leaves both outputs untouched, so a caller must go by the region count of 0 or set them
// beforehand.
void Adapter_NoRegion(tKVLISTADAPTER*, LONG, LONGLONG*, LONGLONG*) {}
LONG AdapterTempo_Paint(tKVLISTADAPTER* a, const tKVVIEWMAPPING* view, HDC dc, const RECT* clip, BOOL selected) {
  // The tempo bar keeps drawing with this pen after the lines.
  return Adapter_PaintPositions(a, view, dc, clip, selected, false);
}

// --- A track's marker items ---

void* AdapterTrack_GetMarkerSource(tKVLISTADAPTER* a) {
  auto* track = static_cast<tKVTRACK*>(a->target);
  return track ? track->markers : nullptr;
}
// Counts all items of the track's marker list, with no split into markers and regions; a missing
// track or list counts as 0.
LONG AdapterTrack_CountMarkers(tKVLISTADAPTER* a) {
  auto* list = static_cast<tKVLIST*>(AdapterTrack_GetMarkerSource(a));
  return list ? list->count : 0;
}
LONGLONG AdapterTrack_NoPos(tKVLISTADAPTER*, LONG) { return 0; }
void AdapterTrack_NoX(tKVLISTADAPTER*, LONG, LONG) {}
void AdapterTrack_NoSort(tKVLISTADAPTER*) {}
LONG AdapterTrack_NoPaint(tKVLISTADAPTER*, const tKVVIEWMAPPING*, HDC, const RECT*, BOOL) { return 0; }

}  // namespace

// The initialisers are positional and must follow the member order of tKVLISTADAPTEROPS. Count and
// CountRegions share a signature, as do Sort and NotifyChanged, so swapping them would still
// compile.
const tKVLISTADAPTEROPS g_kvMarkerAdapterOps = {AdapterMarker_GetSource, AdapterMarker_Count,        AdapterMarker_GetPos,
                                                AdapterMarker_SetX,      AdapterMarker_Sort,         AdapterMarker_CountRegions,
                                                AdapterMarker_GetRegion, AdapterMarker_Paint,        Adapter_NoUndo,
                                                Adapter_NoNotice};
const tKVLISTADAPTEROPS g_kvTempoAdapterOps = {AdapterTempo_GetSource,  AdapterTempo_Count,  AdapterTempo_GetPos,   AdapterTempo_SetX,
                                               AdapterTempo_Sort,       Adapter_NoRegions, Adapter_NoRegion, AdapterTempo_Paint,
                                               Adapter_NoUndo,   Adapter_NoNotice};
const tKVLISTADAPTEROPS g_kvTrackMarkerAdapterOps = {AdapterTrack_GetMarkerSource, AdapterTrack_CountMarkers, AdapterTrack_NoPos,
                                                     AdapterTrack_NoX,             AdapterTrack_NoSort,       Adapter_NoRegions,
                                                     Adapter_NoRegion,      AdapterTrack_NoPaint,      Adapter_NoUndo,
                                                     Adapter_NoNotice};

LONG TrackView_TickToX(LONGLONG tick, const tKVVIEWMAPPING* view) {
  if (!view || view->length == 0) return -1;
  // Adding 0.5 before truncating rounds positions right of the start to the nearest pixel: left
  // 100, width 800, length 3200 and tick 1001 from start 0 give 250.25, hence 350.
  const double x = view->left + std::trunc(static_cast<double>(tick - view->start) * view->width /
                                               static_cast<double>(view->length) +
                                           0.5);
  // Clamping happens while x is still a double, because converting a value outside the range of
  // LONG is undefined. The negated comparison would also catch a NaN.
  if (!(x >= KVVIEWX_MIN)) return KVVIEWX_MIN;
  if (x > KVVIEWX_MAX) return KVVIEWX_MAX;
  return static_cast<LONG>(x);
}

// Unlike Adapter_Nth, running out of matches returns the last record of the list, which may be of
// the other kind: asking a list of marker, region for marker 1 returns the region. A caller that
// needs an exact match has to check the flag itself.
_kvtarnmarker* MarkerList_FindNth(tKVLIST* list, LONG n, BOOL region) {
  _kvtarnmarker* last = nullptr;
  for (LONG i = 0; list && i < list->count; ++i) {
    last = Adapter_MarkerAt(list, i);
    if (((last->flags & KVMARKER_REGION) != 0) == (region != FALSE) && n-- == 0) return last;
  }
  return last;
}
