// What the marker bars do with their lists: which list a bar shows, marker
// numbers, adding and moving markers, marker time texts, and the bars'
// menus (insert commands, loop double-click, snapping).
#include <algorithm>
#include <cmath>

#include "platform/window/menu.h"
#include "project/project.h"
#include "res/commandids.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/language/langmenus.h"
#include "tracks/listadapter.h"
#include "tracks/marker.h"
#include "tracks/tempomap.h"
#include "trackview/timebars.h"
#include "trackview/trackview.h"

namespace {

// Finds the list behind each marker bar and works on it for the bars: numbering, duplicate checks,
// adding, moving, time texts and menu states. Access goes through TrackView_GetPaneTimeScale,
// which picks a list adapter for a pane, and TrackView_CallPaneTimeScale, which gets the list from
// it or null. Changing a source or adding a marker rebuilds the bars, while moving one changes
// just its position. The snapping state is not kept here but asked from the view services at each
// use.
constexpr DWORD kTvMarkNumberedBar = 0x400;
constexpr DWORD kTvMarkNumberLimit = 100;
// Longest name TrackView_AddMarker stores; its buffer has one more place for the terminator.
constexpr int kTvMarkNameChars = 260;
constexpr DWORD kTvMarkSnapToMarkers = 8;
constexpr DWORD kTvMarkSourceChanged = 1023;
// Bar menu commands.
// The grid value of each grid command in order.
constexpr LONGLONG kTvMarkGridValues[] = {10000, 10000000, 600000000, 1,   1,   0,   -1,  -2,  -3, -4,
                                          -5,    -8,       -9,        -16, -17, -32, -33, -64, -65};
// Absolute-time views: ticks = (time - origin) x tempo x this.
constexpr double kTvMarkTicksPerTempoTime = KVTEMPO_TICKSPERQUARTER / 6e8;

// Does no bounds check; callers keep i below list->count.
_kvtarnmarker* TvMark_At(tKVLIST* list, LONG i) { return static_cast<_kvtarnmarker**>(list->items)[i]; }

// Turns a span dragged backwards into a forward one: start 500 with length -200 becomes start 300
// with length 200.
void TvMark_Normalise(LONGLONG* start, LONGLONG* length) {
  if (*length < 0) {
    *start += *length;
    *length = -*length;
  }
}

int TvMark_SortByPosition(DWORD_PTR, const void* a, const void* b) {
  // Compares instead of subtracting, because a 64-bit difference may not fit the int result.
  const LONGLONG x = static_cast<const _kvtarnmarker*>(a)->position, y = static_cast<const _kvtarnmarker*>(b)->position;
  return x < y ? -1 : (x > y ? 1 : 0);
}

}  // namespace

// The marker bar prefers the marker owner, then a pane's own source counts, then the default. A
// pane index out of range also gets the default, which may be null.
tKVLISTADAPTER* TrackView_GetPaneTimeScale(tKVTRACKVIEW* view, int pane) {
  if (pane == KVTV_PANE_MARKERS && view->markerOwner) return view->markerOwner;
  if (pane >= 0 && pane < KVTV_PANES && view->paneSources[pane]) return view->paneSources[pane];
  return view->defaultSource;
}

void TrackView_SetMarkerList(tKVTRACKVIEW* view, tKVLISTADAPTER* source) {
  view->defaultSource = source;
  // Both pointers may refer to markers of the list being replaced, so they are cleared before the
  // bars are rebuilt and repainted.
  view->hotMarker = view->dragMarker = nullptr;
  TrackView_RebuildMarkerBars(view);
  TrackView_Invalidate(view, kTvMarkSourceChanged);
}

void TrackView_SetPaneMarkerList(tKVTRACKVIEW* view, int pane, tKVLISTADAPTER* source) {
  if (pane < 0 || pane >= KVTV_PANES) return;
  // A null source is allowed and sends the pane back to the default source.
  view->paneSources[pane] = source;
  view->hotMarker = view->dragMarker = nullptr;
  TrackView_RebuildMarkerBars(view);
  TrackView_Invalidate(view, kTvMarkSourceChanged);
}

tKVLIST* TrackView_CallPaneTimeScale(tKVTRACKVIEW* view, int pane) {
  tKVLISTADAPTER* source = TrackView_GetPaneTimeScale(view, pane);
  return source ? static_cast<tKVLIST*>(ListAdapter_Ops(source)->GetSource(source)) : nullptr;
}

// Recognises the focus track's list by the address of its adapter's operations table; the pane
// argument is ignored, so the answer is the same for each bar.
BOOL TrackView_ShowsFocusTrackMarkers(tKVTRACKVIEW* view, int) {
  return view->markerOwner && ListAdapter_Ops(view->markerOwner) == &g_kvTrackMarkerAdapterOps;
}

int TrackView_BarListKind(tKVTRACKVIEW*, int pane) {
  switch (pane) {
    case KVTV_PANE_TIMEMARKERS: return 2;
    case KVTV_PANE_COMMANDS: return 3;
    case KVTV_PANE_CDTRACKS: return 5;
    default: return 0;
  }
}

// Returns the first match in list order, so with duplicate numbers the others are not reached.
// Null means no match or no list.
_kvtarnmarker* TrackView_FindMarkerByNumber(tKVTRACKVIEW* view, int pane, DWORD number) {
  tKVLIST* list = TrackView_CallPaneTimeScale(view, pane);
  for (LONG i = 0; list && i < list->count; ++i)
    if (TvMark_At(list, i)->number == number) return TvMark_At(list, i);
  return nullptr;
}

DWORD TrackView_NextMarkerNumber(tKVTRACKVIEW* view, int pane) {
  tKVLIST* list = TrackView_CallPaneTimeScale(view, pane);
  const LONG count = list ? list->count : 0;
  // Bit n - 1 stands for number n. Numbers 0 and above 32 are left out, as they have no bit here.
  DWORD used = 0;
  for (LONG i = 0; i < count; ++i) {
    const DWORD n = TvMark_At(list, i)->number;
    if (n >= 1 && n <= 32) used |= 1u << (n - 1);
  }
  // 1..k in use (or none): the next after the markers; else the first gap.
  if ((used & (used + 1)) == 0) return static_cast<DWORD>(count) + 1;
  // Example: numbers 1 and 3 give binary 101; 101 & 110 is not zero, so there is a gap, and the
  // loop stops at 2. The gap lies below a used bit, which keeps the shift under 32. With all 32
  // bits set, used + 1 wraps to 0 and the count decides instead.
  DWORD n = 1;
  while (used & (1u << (n - 1))) ++n;
  return n;
}

// A region matches when start and length both agree, a plain marker when the position agrees. The
// two kinds never match each other, so a marker may sit on a region's start.
BOOL TrackView_MarkerExists(int pane, tKVTRACKVIEW* view, BOOL region, LONGLONG start, LONGLONG length) {
  tKVLIST* list = TrackView_CallPaneTimeScale(view, pane);
  TvMark_Normalise(&start, &length);
  for (LONG i = 0; list && i < list->count; ++i) {
    const _kvtarnmarker* m = TvMark_At(list, i);
    const bool isRegion = (m->flags & KVMARKER_REGION) != 0;
    if (region && isRegion && m->position == start && m->length == length) return TRUE;
    if (!region && !isRegion && m->position == start) return TRUE;
  }
  return FALSE;
}

// A negative number asks for the next free one. The marker is appended, the list sorted by
// position and the bars rebuilt; out receives the marker itself, or null on failure.
HRESULT TrackView_AddMarker(tKVTRACKVIEW* view, int pane, BOOL region, LONG number, LONGLONG start, LONGLONG length,
                            BOOL absolute, LPCWSTR name, _kvtarnmarker** out) {
  if (out) *out = nullptr;
  tKVLIST* list = TrackView_CallPaneTimeScale(view, pane);
  if (!list) return E_UNEXPECTED;
  if (number < 0) number = static_cast<LONG>(TrackView_NextMarkerNumber(view, pane));
  if (!region) length = 0;
  TvMark_Normalise(&start, &length);
  const DWORD limit = (view->panes[pane]->flags & kTvMarkNumberedBar) ? kTvMarkNumberLimit : 0;
  // A number over the limit is dropped to 0, not refused: 101 becomes 0 on a numbered bar, and on
  // other bars, where the limit is 0, so does 5.
  const DWORD kept = static_cast<DWORD>(number) <= limit ? static_cast<DWORD>(number) : 0;
  const DWORD flags = (region ? KVMARKER_REGION : 0u) | (absolute ? KVMARKER_ABSOLUTETIME : 0u);
  // Starts zeroed, so a name cut at 260 characters is still terminated.
  WCHAR shortName[kTvMarkNameChars + 1] = {};
  for (int i = 0; name && i < kTvMarkNameChars && name[i]; ++i) shortName[i] = name[i];
  KV_RETURN_IF_FAILED(MarkerList_Add(list, start, length, kept, flags, shortName, nullptr));
  // The new marker must be fetched before the sort, while it is still last. The list holds
  // pointers, so this one stays good when the order changes.
  _kvtarnmarker* added = TvMark_At(list, list->count - 1);
  KvList_Sort(list, 0, TvMark_SortByPosition);
  TrackView_RebuildMarkerBars(view);
  if (out) *out = added;
  return S_OK;
}

HRESULT TrackView_AddProjectMarker(tKVTRACKVIEW* view, BOOL region, LONG number, LONGLONG start, LONGLONG length,
                                   BOOL absolute, LPCWSTR name, _kvtarnmarker** out) {
  return TrackView_AddMarker(view, KVTV_PANE_MARKERS, region, number, start, length, absolute, name, out);
}

// Changes the position only: sorting the list and rebuilding the bars are left to the caller.
void TrackView_MoveMarkerBy(_kvtarnmarker* marker, tKVPROJECT* project, LONGLONG ticks) {
  if (!marker) return;
  if ((marker->flags & KVMARKER_ABSOLUTETIME) && project) {
    const KvTarn_TempoMap* map = Project_GetTempoMap(project);
    // The amount is in ticks but the position is a time, and tempo may change along the way, so
    // the sum is made in ticks and converted back.
    marker->position = TempoMapTicksToTime(map, TempoMapTimeToTicks(map, marker->position) + ticks);
    return;
  }
  marker->position += ticks;
}

// The buffer must hold KVTV_TIMETEXT_CHARS characters.
void TrackView_MarkerTimeText(BOOL absolute, tKVTRACKVIEW* view, LPWSTR buffer, LONGLONG time) {
  if (absolute) {
    KvNanoTimeToText(buffer, KVTV_TIMETEXT_CHARS, &view->posFormat, time, FALSE);
    return;
  }
  // The view's times are absolute here, but the text needs ticks. At tempo 120, a time 5000000
  // past the origin gives 5000000 x 120 / 6e8 = 1 quarter, so KVTEMPO_TICKSPERQUARTER ticks.
  if (view->absoluteTime)
    time = std::llround(static_cast<double>(time - view->gridOrigin) * view->posFormat.tempo * kTvMarkTicksPerTempoTime);
  TrackView_TicksToText(view, buffer, time, view->posFormat.format, 0);
}

// Each array names the insert commands that do not belong to its bar, and the count passed with it
// must match its length. A marker bar showing neither the project's nor the focus track's list
// keeps its whole menu.
void TrackView_CullBarMenu(HMENU menu, tKVTRACKVIEW* view, int pane) {
  static constexpr UINT kNotProject[] = {KVCMD_INSERT_TIME_MARKER, KVCMD_INSERT_COMMAND, KVCMD_INSERT_CD_TRACK_MARKER};
  static constexpr UINT kTimeBar[] = {KVCMD_INSERT_MARKER, KVCMD_INSERT_REGION, KVCMD_INSERT_COMMAND,
                                      KVCMD_INSERT_CD_TRACK_MARKER};
  static constexpr UINT kCommandBar[] = {KVCMD_INSERT_MARKER, KVCMD_INSERT_REGION, KVCMD_INSERT_TIME_MARKER,
                                         KVCMD_INSERT_CD_TRACK_MARKER};
  static constexpr UINT kCdBar[] = {KVCMD_INSERT_MARKER, KVCMD_INSERT_REGION, KVCMD_INSERT_TIME_MARKER,
                                    KVCMD_INSERT_COMMAND};
  const bool projectList = view->project && TrackView_CallPaneTimeScale(view, KVTV_PANE_MARKERS) ==
                                                Project_GetMarkerList(view->project);
  // Tested first because focus track markers decide the menu whichever pane was clicked.
  if (TrackView_ShowsFocusTrackMarkers(view, pane) || (pane == KVTV_PANE_MARKERS && projectList)) {
    KvCullMenu(menu, kNotProject, 3, TRUE);
  } else if (pane == KVTV_PANE_TIMEMARKERS) {
    KvCullMenu(menu, kTimeBar, 4, TRUE);
  } else if (pane == KVTV_PANE_COMMANDS) {
    KvCullMenu(menu, kCommandBar, 4, TRUE);
  } else if (pane == KVTV_PANE_CDTRACKS) {
    KvCullMenu(menu, kCdBar, 4, TRUE);
  }
}

// Toggles between two loops. If the view already shows the whole project, or the loop already
// spans it, the next one is the view; otherwise it is the project. With length 1000, a loop of 0
// to 1000 gives KVCMD_LOOP_TO_VIEW.
UINT TrackView_LoopDoubleClickCommand(tKVTRACKVIEW* view) {
  const LONGLONG length = view->project ? Project_GetLengthTicks(view->project) : view->projectEnd;
  if (view->visibleStart == 0 && view->visibleLength >= length) return KVCMD_LOOP_TO_VIEW;
  if (view->loopStart == 0 && view->loopLength == length) return KVCMD_LOOP_TO_VIEW;
  return KVCMD_LOOP_TO_PROJECT;
}

void Snap_UpdateMenu(HMENU menu, tKVTRACKVIEW*) {
  DWORD mode = 0;
  const tKVTVSERVICES& s = TrackView_Services();
  const BOOL on = s.snapping ? s.snapping(&mode) : FALSE;
  CheckMenuItem(menu, KVCMD_OPTIONS_SNAP_ENABLE, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
  // Needs the mode to be exactly 1, so any further mode bit unchecks the item. The check follows
  // the mode even while snapping is off; the item is then greyed.
  CheckMenuItem(menu, KVCMD_OPTIONS_SNAP_GRID_ONLY, MF_BYCOMMAND | (mode == 1 ? MF_CHECKED : MF_UNCHECKED));
  EnableMenuItem(menu, KVCMD_OPTIONS_SNAP_GRID_ONLY, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
}

void Snap_CheckGridMenu(HMENU menu, DWORD gridLow, DWORD gridHigh) {
  // Joins the halves unsigned and then reads them as signed, so low 0xFFFFFFFB with high
  // 0xFFFFFFFF is -5.
  const LONGLONG grid = static_cast<LONGLONG>((static_cast<ULONGLONG>(gridHigh) << 32) | gridLow);
  for (size_t i = 0; i < std::size(kTvMarkGridValues); ++i) {
    if (kTvMarkGridValues[i] == grid) {
      // The menu ids must run in the order of the array: -5 is at index 10 and checks the first id
      // + 10. The value 1 occurs twice and finds index 3. A grid not in the array leaves the menu
      // as it was.
      CheckMenuRadioItem(menu, KVCMD_OPTIONS_GRID_SPACING_FIRST, KVCMD_OPTIONS_GRID_SPACING_LAST,
                         KVCMD_OPTIONS_GRID_SPACING_FIRST + static_cast<UINT>(i), MF_BYCOMMAND);
      return;
    }
  }
}

BOOL TrackView_SnapsToMarkers() {
  DWORD mode = 0;
  const tKVTVSERVICES& s = TrackView_Services();
  // The mode counts only while snapping is on; mode 9 passes, since it contains 8, and mode 1 does
  // not.
  return s.snapping && s.snapping(&mode) && (mode & kTvMarkSnapToMarkers);
}

LONGLONG TrackView_SnapTickToGrid(tKVTRACKVIEW* view, LONGLONG time) { return TrackView_SnapTime(view, nullptr, time); }
