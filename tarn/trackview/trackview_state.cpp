// The view record: set-up, the main view, the small accessors and the
// owner-side operations the program runs on the main view.
#include <algorithm>
#include <cstring>
#include <new>

#include "host/services.h"
#include "project/project.h"
#include "tarnk/core/errors/kvresult.h"
#include "trackview/tempobar.h"
#include "trackview/timebars.h"
#include "trackview/timedisplay_pane.h"
#include "trackview/busheader.h"
#include "trackview/clipboard.h"
#include "trackview/trackview.h"
#include "tarnk/engine/tempoticks.h"

namespace {

// Prepares and tears down a view record and holds two module-wide pointers, the main view and the
// services table, which other code reaches through accessors. TrackView_InitData must come first
// because it overwrites the whole record; TrackView_SetupPanes then adds flags and puts real pane
// operations in place, and TrackView_TeardownPanes releases what the view holds. The small
// accessors read the record passed in, while TrackView_MainSetLoop and TrackView_SetTimeSelection
// look up the main view themselves and cope with there being none.
tKVTRACKVIEW* g_tvStateMain;
const tKVTVSERVICES* g_tvStateServices;
const tKVTVSERVICES g_tvStateNoServices{};

// The program's position format for new views: measures and beats at 120 BPM in 4/4.
_kvposfmt TvState_ProgramFormat() {
  _kvposfmt f{};
  f.format = 0;
  f.sampleRate = 44100;
  f.frameRate = 30.0;
  f.tempo = 120.0;
  f.beatUnit = 4;
  f.beatsPerMeasure = 4;
  f.ticksPerQuarter = KVTEMPO_TICKSPERQUARTER;
  return f;
}

// The longest command-line value read.
constexpr int kTvStateSelectChars = 80;

// A whole decimal number with an optional sign between blanks; false for
// anything else and for a value beyond 64 bits.
bool TvState_ParseTicks(LPCWSTR text, LONGLONG* out) {
  while (*text == u' ' || *text == u'\t') ++text;
  const bool negative = *text == u'-';
  if (*text == u'-' || *text == u'+') ++text;
  if (*text < u'0' || *text > u'9') return false;
  unsigned long long magnitude = 0;
  // The negative range reaches one further than the positive one, so the sign picks the limit.
  const unsigned long long limit = negative ? 9223372036854775808ull : 9223372036854775807ull;
  for (; *text >= u'0' && *text <= u'9'; ++text) {
    const unsigned digit = static_cast<unsigned>(*text - u'0');
    // The test comes before the multiplication, so the magnitude cannot wrap. At the positive
    // limit, 922337203685477580 may still take the digit 7 but not 8.
    if (magnitude > (limit - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  while (*text == u' ' || *text == u'\t') ++text;
  if (*text) return false;
  *out = negative ? static_cast<LONGLONG>(0 - magnitude) : static_cast<LONGLONG>(magnitude);
  return true;
}

}  // namespace

void TrackView_SetServices(const tKVTVSERVICES* services) { g_tvStateServices = services; }
// The reference is valid even before a table is set, but its entries are then null, so callers
// have to test an entry before calling it.
const tKVTVSERVICES& TrackView_Services() { return g_tvStateServices ? *g_tvStateServices : g_tvStateNoServices; }

tKVTRACKVIEW* TrackView_Main() { return g_tvStateMain; }
void TrackView_SetMain(tKVTRACKVIEW* view) { g_tvStateMain = view; }

// Overwrites the record without releasing anything, so it must not run on a view that already
// holds resources. Afterwards panes[] points into the record's own paneRecords, so a copied or
// moved record would still point at the old one.
void TrackView_InitData(tKVTRACKVIEW* view, tKVFRAME* frame) {
  *view = tKVTRACKVIEW{};
  view->frame = frame;
  view->mapWidth = 1;
  view->mapHeight = 1;
  // Half the system drag size, rounded up: 4 gives 2 and 5 gives 3.
  view->dragThresholdX = (GetSystemMetrics(SM_CXDRAG) + 1) / 2;
  view->dragThresholdY = (GetSystemMetrics(SM_CYDRAG) + 1) / 2;
  for (int i = 0; i < KVTV_PANES; ++i) {
    view->panes[i] = &view->paneRecords[i];
    // The pane's index sits in the high word, so pane 3 gets 0x30000 and the low word is free.
    view->paneRecords[i].id = static_cast<DWORD>(i) << 16;
    view->paneRecords[i].ops = &g_kvTvEmptyPane;
  }
  view->panes[KVTV_PANE_HSCROLL]->flags = 2;
  view->panes[KVTV_PANE_VSCROLL]->flags = 128;
  view->playLineX = KVTV_NO_LINE;
  view->aux = KVTVA_ZOOMOUTKEYS;
  view->posFormat = TvState_ProgramFormat();
  view->gridInterval = 1.0;
  view->defaultGrid = 1.0;
  // Zero is a valid index, so "none" has to be written as -1 once the record has been cleared.
  view->hotBusIndex = -1;
  view->hotRow = -1;
  view->tempoHotEvent = -1;
  view->tempoDragEvent = -1;
  view->lastToolHit = -1;
  view->hit.rowIndex = view->hit.eventIndex = view->hit.keyframeIndex = -1;
  view->lastExtendRow = -1;
}

// Runs after TrackView_InitData, because it writes through panes[] and combines its flags with
// those already set. The tools array must have KVTV_TOOLS entries; its pointers are copied, so the
// tables they point to must outlive the view.
void TrackView_SetupPanes(tKVTRACKVIEW* view, const tKVTVPANEOPS* const tools[KVTV_TOOLS]) {
  struct PaneFlags {
    int pane;
    DWORD set;
  };
  static constexpr PaneFlags kTvStatePaneFlags[] = {
      {KVTV_PANE_VSCROLL, 0x200},       {KVTV_PANE_BUSSCROLL, 0x480}, {KVTV_PANE_MARKERS, 0x70000450},
      {KVTV_PANE_TRACKLIST, 0x4000000}, {KVTV_PANE_TIMEMARKERS, 0x2}, {13, 0x20000000},
      {KVTV_PANE_TEMPO, 0x60000000},    {KVTV_PANE_BUSES, 0xFC000000}, {KVTV_PANE_RULER1, 0xF8000008},
      {KVTV_PANE_RULER2, 0xF8000000},   {KVTV_PANE_EVENTS, 0xF8000000}, {KVTV_PANE_VIDEO, 0xF8000000},
  };
  view->panes[KVTV_PANE_HSCROLL]->flags = (view->panes[KVTV_PANE_HSCROLL]->flags & ~0x4u) | 0x3u;
  for (const PaneFlags& f : kTvStatePaneFlags) view->panes[f.pane]->flags |= f.set;
  for (int i = 0; i < KVTV_TOOLS; ++i) view->tools[i] = tools[i];
  view->panes[KVTV_PANE_MARKERS]->ops = &g_kvTvMarkerBarPane;
  view->panes[KVTV_PANE_TIMEMARKERS]->ops = &g_kvTvMarkerBarPane;
  view->panes[KVTV_PANE_COMMANDS]->ops = &g_kvTvCommandBarPane;
  view->panes[KVTV_PANE_CDTRACKS]->ops = &g_kvTvCommandBarPane;
  view->panes[KVTV_PANE_RULER1]->ops = &g_kvBeatRulerPane;
  view->panes[KVTV_PANE_RULER2]->ops = &g_kvTimeRulerPane;
  view->panes[KVTV_PANE_TEMPO]->ops = &g_kvTempoBarPane;
  view->panes[KVTV_PANE_TIMEDISPLAY]->ops = &g_kvTimeDisplayPane;
  view->showMarkers = view->showSecondMarkers = view->showRegionBand = 1;
  view->tool = 0;
  // The event area is driven by the current tool's operations, so this line and the tool number
  // above it have to agree.
  view->panes[KVTV_PANE_EVENTS]->ops = view->tools[0];
  view->zoomLevel = 1;
  view->vZoomLevel = 0;
  view->widthReserve = 24;
  view->heightReserve = 0;
  view->mapWidth = 1;
  view->mapHeight = 1;
  // The interval comes from the services table, not from the 0 passed here; without a gridSetting
  // entry it ends up as 1.0.
  TrackView_SetGridInterval(view, 0);
}

// Calls each pane's create hook with a last argument of 1 before the shared lists and bitmaps go,
// so the hooks still find them. Clearing snapTimes afterwards makes later lookups see an empty
// list.
void TrackView_TeardownPanes(tKVTRACKVIEW* view) {
  // The modulo wraps the last turn to 0, so pane 0 goes after all the others.
  for (int i = 1; i <= KVTV_PANES; ++i) {
    tKVTVPANE* pane = view->panes[i % KVTV_PANES];
    if (pane->ops && pane->ops->create) pane->ops->create(view, pane, 1);
  }
  if (view->snapTimes) KvList_Destroy(view->snapTimes);
  view->snapTimes = nullptr;
  for (tKVMASKBMP& strip : view->markerStrips) KvSkin_Mask_Free(&strip);
  TrackView_BindEnvelopeEditor(view, nullptr);
  BusArea_Free(view);
  TrackView_FreeClipList(view);
  // The registration is dropped last, so code run by the steps above can still reach this view
  // through TrackView_Main().
  if (TrackView_Main() == view) TrackView_SetMain(nullptr);
}

void TrackView_SetTables(tKVTRACKVIEW* view, const tKVTVOWNEROPS* owner, const tKVTVQUERYOPS* queries) {
  view->owner = owner;
  view->queries = queries;
}

LONGLONG TrackView_GetCursorPos(const tKVTRACKVIEW* view) { return view->cursor; }

void TrackView_GetCursorAndSelection(const tKVTRACKVIEW* view, LONGLONG* cursor, LONGLONG* length) {
  if (cursor) *cursor = view->cursor;
  if (length) *length = view->selection;
}

// Turns the signed selection into a forward range and cuts off what lies before tick 0. Cursor 100
// with selection -300 becomes start -200 and length 300, then start 0 and length 100.
// TrackView_GetCursorAndSelection gives the raw signed values instead.
void TrackView_GetTimeSelection(const tKVTRACKVIEW* view, LONGLONG* start, LONGLONG* length) {
  LONGLONG s = view->cursor, l = view->selection;
  if (l < 0) {
    s += l;
    l = -l;
    if (s < 0) {
      l += s;
      s = 0;
    }
  }
  if (start) *start = s;
  if (length) *length = l;
}

int TrackView_GetLoopRegion(const tKVTRACKVIEW* view, LONGLONG* start, LONGLONG* length) {
  if (start) *start = view->loopStart;
  if (length) *length = view->loopLength;
  return 1;
}

BOOL TrackView_IsLoopOn(const tKVTRACKVIEW* view) { return (view->state & KVTVS_LOOP) != 0; }
BOOL TrackView_IsPlaying(const tKVTRACKVIEW* view) { return (view->state & KVTVS_PLAYING) != 0; }
int TrackView_GetEditTool(const tKVTRACKVIEW* view) { return view->tool; }
int TrackView_GetFocusPane(const tKVTRACKVIEW* view) { return view->focusPane; }
HWND TrackView_GetWindow(const tKVTRACKVIEW* view) { return view ? view->window : nullptr; }

// The play position counts only while the view follows playback and the user has not scrolled
// away; otherwise edits go to the cursor.
LONGLONG TrackView_GetEditPos(const tKVTRACKVIEW* view) {
  if ((view->state & KVTVS_PLAYING) && view->following && !(view->state & KVTVS_USERSCROLLED))
    return view->playPosition;
  return view->cursor;
}

int TrackView_GetPositionText(tKVTRACKVIEW* view, LPWSTR text, LPWSTR shortText) {
  if (!view) return 0;
  const LONGLONG time = (view->state & KVTVS_PLAYING) ? view->playPosition : view->cursor;
  // Both buffers are needed for either to be filled. They are emptied first, so an owner without
  // positionText leaves empty strings, and the result is still 1.
  if (text && shortText) {
    text[0] = 0;
    shortText[0] = 0;
    if (view->owner && view->owner->positionText) view->owner->positionText(view, time, text, shortText);
  }
  return 1;
}

// Returns 1 only when something changed. A leftward range is turned round first, so start 1000
// with length -200 is compared and stored as 800 and 200.
int TrackView_MainSetLoop(LONGLONG start, LONGLONG length, BOOL on) {
  tKVTRACKVIEW* view = TrackView_Main();
  if (!view) return 0;
  if (length < 0) {
    start += length;
    length = -length;
  }
  const BOOL wasOn = TrackView_IsLoopOn(view);
  if (start == view->loopStart && length == view->loopLength && (on != FALSE) == (wasOn != FALSE)) return 0;
  TrackView_SetLoopRegion(view, start, length, TRUE);
  // TrackView_ToggleLoop takes no target state, so it is called only when the wanted state differs
  // from the one read before the region was set.
  if ((on != FALSE) != (wasOn != FALSE)) TrackView_ToggleLoop(view);
  Host_PostAppUpdate(0x40000);
  return 1;
}

// "start;length", each a 64-bit tick count. Text that does not parse, or
// that overflows, is refused and changes nothing; a negative length is
// turned round and the start kept within the project.
HRESULT TrackView_SetTimeSelection(LPCWSTR text) {
  if (!text) return E_INVALIDARG;
  // The text is split by writing a zero over the separator, which the caller's constant string
  // does not allow. The extra element holds the terminator of a full 80-character copy.
  WCHAR copy[kTvStateSelectChars + 1];
  int n = 0;
  while (n < kTvStateSelectChars && text[n]) {
    copy[n] = text[n];
    ++n;
  }
  copy[n] = 0;
  WCHAR* separator = copy;
  while (*separator && *separator != u';') ++separator;
  if (!*separator) return E_INVALIDARG;
  *separator = 0;
  LONGLONG start = 0, length = 0;
  if (!TvState_ParseTicks(copy, &start) || !TvState_ParseTicks(separator + 1, &length)) return E_INVALIDARG;
  tKVPROJECT* project = Host_CurrentProject();
  if (!project) return E_FAIL;
  if (length < 0) {
    // A leftward range: its far end would overflow only past the 64-bit range.
    if (start < INT64_MIN - length) return E_INVALIDARG;
    start += length;
    length = -length;
  }
  LONGLONG end = Project_GetLengthTicks(project);
  // The main view's end may lie beyond the project's length, and a start up to the later of the
  // two is accepted.
  if (const tKVTRACKVIEW* main = TrackView_Main()) end = std::max(end, main->projectEnd);
  // Only the start is limited: with an end of 1000, a start of 5000 becomes 1000 and the length
  // stays as given. The start is then never negative, so the subtraction in the next test cannot
  // overflow.
  start = std::clamp<LONGLONG>(start, 0, std::max<LONGLONG>(0, end));
  if (length > INT64_MAX - start) return E_INVALIDARG;
  Project_SetTimeSelection(project, start, start + length);
  // The project already has the selection here, so a missing main view is no failure.
  if (tKVTRACKVIEW* view = TrackView_Main()) TrackView_SetLoopRegion(view, start, length, TRUE);
  return S_OK;
}
