// The track list's pane table: its state record, the column's width and
// collapse, layout, the hit test with tooltips, the routing of mouse input
// to the headers and the splitter, keys and the caret, and painting.
#include <algorithm>
#include <cmath>
#include <new>

#include "platform/gdi.h"
#include "platform/window.h"
#include "platform/window/menu.h"
#include "prefs/prefs.h"
#include "project/buses.h"
#include "project/project.h"
#include "tarnk/core/ui/uicursor.h"
#include "tarnk/core/ui/uifont.h"
#include "tracks/track.h"
#include "tracks/tracktree.h"
#include "trackview/busheader.h"
#include "trackview/midiheader.h"
#include "trackview/tracklist.h"
#include "trackview/tracklist_commands.h"
#include "trackview/tracklist_menus.h"
#include "trackview/tracklist_tempo.h"

namespace {

// Runs the track list column through the callback table g_kvTvTrackListPane. Create hangs a state
// record on the view, layout cuts the column off the left of the remaining area, and the hit test
// leaves hotRow and the bus area's hotInArea behind, from which the input callback picks the bus
// area, the tempo strip, a row's header or the splitter drag. Header layout is deferred: setting
// KVTL_RELAYOUT is enough, and the next paint or hit test inside a row does the work and clears
// the bit. The column width lives in userWidth while it changes and reaches g_kvPrefs when a
// change is final.
constexpr int kTlPaneSplitter = 5;
// The bus area's text font.
constexpr int kTlPaneBusFont = 110;
// Doubles as the mark of a collapsed column: TrackList_SetWidth stores it for anything narrower
// than kTlPaneNarrowest, and code that reopens the column treats a remembered width this small as
// no width at all.
constexpr int kTlPaneCollapsed = 3;
constexpr int kTlPaneDefaultWidth = 250;
constexpr int kTlPaneMaxWidth = 16384;
// Dragging to 11 collapses the column to 3, dragging to 12 keeps it open at 12.
constexpr int kTlPaneNarrowest = 12;
// Pixels kept free for the event area: with 300 available the pane gets at most 200, splitter
// included.
constexpr int kTlPaneEventRoom = 100;
// Pane width used when the stored width is out of range or there is no state record.
constexpr int kTlPaneBadWidth = 7;
constexpr DWORD kTlPaneCursorSplitter = 11;
constexpr DWORD kTlPaneCursorEdge = 12;
constexpr UINT kTlPaneKeyDown = 256;

// The pointer is cleared because TrackList_State hands it out and the callbacks take null as "no
// track list"; it also lets a later create allocate afresh.
void TlPane_Free(tKVTRACKVIEW* view) {
  delete view->trackList;
  view->trackList = nullptr;
}

// Serves both ends of the pane's life, chosen by destroy. Returns 0 only when the state record
// can't be allocated.
int TlPane_Create(tKVTRACKVIEW* view, tKVTVPANE*, int destroy) {
  if (destroy) {
    TlPane_Free(view);
    return 1;
  }
  // A repeated create keeps the existing record with its headers and resets just the fields below.
  if (!view->trackList) {
    view->trackList = new (std::nothrow) tKVTRACKLISTSTATE{};
    if (!view->trackList) return 0;
  }
  tKVTRACKLISTSTATE* state = view->trackList;
  state->flags = KVTL_RELAYOUT;
  state->sliderMode = KVTLM_VOLUME;
  // -1 stands for no row here, since 0 is the first row.
  state->dropIndex = state->dropHighlight = -1;
  state->heldRow = state->pressRow = -1;
  // A remembered width of 3 or less opens the column at its default width.
  LONG width = g_kvPrefs.trackListWidth;
  if (width <= kTlPaneCollapsed) width = kTlPaneDefaultWidth;
  // Only the working width starts collapsed; the preference keeps the open one. With 320
  // remembered and the collapsed flag set the column starts at 3, and TrackList_SetCollapsed later
  // brings back 320.
  state->userWidth = g_kvPrefs.trackListCollapsed ? kTlPaneCollapsed : static_cast<int>(width);
  view->focusTrack = -1;
  view->anchorRow = -1;
  return 1;
}

// Takes its strip from the left of remaining and moves that edge on for the panes laid out next. A
// user width of 250 with 1000 available gives min(255, 900) = 255.
void TlPane_Layout(tKVTRACKVIEW* view, tKVTVPANE* pane, RECT* remaining) {
  tKVTRACKLISTSTATE* state = TrackList_State(view);
  const int available = remaining->right - remaining->left;
  // The user width is kept in the state: the framework reads the pane's
  // width word as the laid-out width.
  const int w = state ? state->userWidth : 0;
  int paneWidth = kTlPaneBadWidth;
  // The upper bound keeps the sum inside an int: 0x7FFFFFFA + 5 is exactly 0x7FFFFFFF.
  if (w >= 2 && w <= 0x7FFFFFFA) paneWidth = std::min(w + kTlPaneSplitter, available - kTlPaneEventRoom);
  // In a window narrower than the event room the width comes out negative, for example 60 - 100 =
  // -40, and the pane then gets nothing.
  paneWidth = std::max(0, paneWidth);
  pane->rect = RECT{remaining->left, remaining->top, remaining->left + paneWidth, remaining->bottom};
  pane->width = paneWidth;
  pane->height = std::max<int>(0, remaining->bottom - remaining->top);
  remaining->left += paneWidth;
  if (state) state->flags |= KVTL_RELAYOUT;
}

// The header rectangle of a row: the column less the splitter band, over
// the row's span in the event area.
RECT TlPane_RowRect(const tKVTRACKVIEW* view, const tKVTVPANE* pane, int row) {
  // The row is not range-checked: callers loop over view->rows or pass a row that TrackView_RowAtY
  // found.
  const tKVTVROW& r = view->rows[static_cast<size_t>(row)];
  return RECT{pane->rect.left, r.full.top, pane->rect.right - kTlPaneSplitter, r.full.bottom};
}

void TlPane_ProjectFlags(tKVTRACKVIEW* view, tKVTRACKLISTSTATE* state) {
  // Cleared before the project test, so a view without a project shows none of the four. A mono
  // project sets neither the surround nor the stereo bit.
  state->flags &= ~(KVTL_HASAUDIOBUS | KVTL_SURROUND | KVTL_STEREO | KVTL_HASFXBUS);
  tKVPROJECT* project = view->project;
  if (!project) return;
  if (Project_GetAudioBusCount(project) > 0) state->flags |= KVTL_HASAUDIOBUS;
  const DWORD channels = Project_GetChannelCount(project);
  if (channels > 2) state->flags |= KVTL_SURROUND;
  if (channels == 2) state->flags |= KVTL_STEREO;
  if (Project_GetFxBusCount(project) > 0) state->flags |= KVTL_HASFXBUS;
  const int modes = TrackList_CountSliderModes(project);
  if (modes != state->sliderModeCount) {
    state->sliderModeCount = modes;
    state->flags |= KVTL_RELAYOUT;
  }
}

// Whether every track row is minimized, and whether all have one height
// (both with no rows): what minimize-all toggles from and the menu shows.
void TlPane_RowFlags(tKVTRACKVIEW* view, tKVTRACKLISTSTATE* state) {
  bool allMinimized = true, sameHeight = true;
  LONG first = -1;
  for (int row = 0; row < static_cast<int>(view->rows.size()); ++row) {
    const tKVTRACKNODE* node = TrackView_GetRow(view, row);
    // Folders and rows inside a collapsed folder have no say in either flag.
    if (!node || !node->track || TrackNode_HasCollapsedAncestor(node)) continue;
    if (!TrackNode_IsMinimized(node)) allMinimized = false;
    // The 0 asks for the row's own height, so maximize mode's uniform height doesn't make the rows
    // look equal.
    const LONG h = TrackNode_RowHeight(node, 0);
    if (first >= 0 && h != first) sameHeight = false;
    // Comparing neighbours is enough: in 48, 48, 64 the difference shows at the third row.
    first = h;
  }
  // TrackList_ToggleMinimizeAll flips KVTL_ALLMINIMIZED to decide its direction, so the bit has to
  // follow the rows' real state at each paint.
  state->flags &= ~(KVTL_ALLMINIMIZED | KVTL_SAMEHEIGHT);
  if (allMinimized) state->flags |= KVTL_ALLMINIMIZED;
  if (sameHeight) state->flags |= KVTL_SAMEHEIGHT;
}

// Selected rows: the button face a third of the way to the selection colour.
COLORREF TlPane_SelectedColour() {
  const COLORREF face = GetSysColor(COLOR_BTNFACE), mark = GetSysColor(COLOR_HIGHLIGHT);
  // Weighted two to one, so a face value of 240 and a mark value of 0 give 160; the largest result
  // is 765 / 3 = 255, which fits the BYTE.
  const auto mix = [](int a, int b) { return static_cast<BYTE>((2 * a + b) / 3); };
  return RGB(mix(GetRValue(face), GetRValue(mark)), mix(GetGValue(face), GetGValue(mark)),
             mix(GetBValue(face), GetBValue(mark)));
}

// Creates or updates every row's controls and lays each header out.
void TlPane_LayoutHeaders(tKVTRACKVIEW* view, tKVTVPANE* pane, tKVTRACKLISTSTATE* state) {
  const int count = static_cast<int>(view->rows.size());
  // Headers go by row index, so those past the last row are dropped first; otherwise they would
  // outlive the rows they were made for.
  if (static_cast<int>(state->headers.size()) > count) state->headers.resize(static_cast<size_t>(count));
  for (int row = 0; row < count; ++row) {
    if (!TrackHeader_EnsureControls(view, row)) continue;
    RECT r = TlPane_RowRect(view, pane, row);
    // The inset leaves room for the raised edge that TlPane_Paint draws round the whole row
    // rectangle.
    r.left += 2;
    r.top += 1;
    r.bottom -= 1;
    TrackHeader_Layout(view, row, &r);
  }
  // The cleared bit and the recorded vStart tell TlPane_Paint that the headers are current. Their
  // rectangles follow the scroll position, so a different vStart makes them stale as well.
  state->flags &= ~KVTL_RELAYOUT;
  state->layoutScroll = view->vStart;
}

// A null tip leaves the previous text and bits alone. Longer texts are cut at 255 characters plus
// the terminator, so tipText must hold 256.
void TlPane_SetTip(tKVTRACKVIEW* view, LPCWSTR tip) {
  if (!tip) return;
  int n = 0;
  while (tip[n] && n < 255) {
    view->tipText[n] = tip[n];
    ++n;
  }
  view->tipText[n] = 0;
  view->state |= KVTVS_TIPWANTED | KVTVS_TIPTEXT;
}

// The bus area's state when y lies in the bus area (which the bus rows' pane
// lays out below the rows); null elsewhere.
tKVBUSAREA* TlPane_BusArea(tKVTRACKVIEW* view, int y) {
  const tKVTVPANE* buses = view->panes[KVTV_PANE_BUSES];
  // A bus pane without height counts as absent. The area begins 2 pixels early: a pane from 400 to
  // 460 answers for y from 398 to 459.
  if (buses->rect.bottom - buses->rect.top <= 0 || y < buses->rect.top - 2 || y >= buses->rect.bottom) return nullptr;
  return BusArea_State(view);
}

// Tests from the outside in: splitter, above the rows, bus area, below the rows, then the row
// itself. hotRow is reset first and set again only for a row, which is what TlPane_Input relies on
// to tell header input from the rest.
DWORD TlPane_HitTest(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, int y) {
  tKVTRACKLISTSTATE* state = TrackList_State(view);
  view->hotRow = -1;
  if (!state) return 0;
  // The grip is wider than the 5-pixel band that is painted: with a right edge of 255 it takes x
  // from 247 to 255. It is tested first, so it wins over whatever lies under it.
  if (x >= pane->rect.right - 8 && x < pane->rect.right + 1) return KVTLH_SPLITTER;
  const RECT& events = TrackView_EventRect(view);
  if (y < events.top) return y >= pane->rect.top ? KVTLH_TIMECORNER : KVTLH_TOPAREA;
  // The bus area's header column below the rows.
  if (tKVBUSAREA* buses = TlPane_BusArea(view, y)) {
    LPCWSTR tip = nullptr;
    const DWORD code = BusArea_HitTest(view, view->panes[KVTV_PANE_BUSES], x, y, &tip);
    buses->hotInArea = TRUE;
    TlPane_SetTip(view, tip);
    return code;
  }
  // Without this the bus area would go on receiving the mouse input after the pointer has moved to
  // the rows.
  if (tKVBUSAREA* buses = BusArea_State(view)) buses->hotInArea = FALSE;
  if (y >= events.bottom) {
    LPCWSTR tip = nullptr;
    const DWORD code = TrackList_TempoStripHitTest(view, x, y, &tip);
    TlPane_SetTip(view, tip);
    return code;
  }
  // Looks 2 pixels higher so that a row's edge can be grabbed from both sides. With a boundary at
  // 100, y = 101 still finds the upper row, and y from 98 to 101 counts as its edge.
  int row = TrackView_RowAtY(view, std::max<int>(static_cast<int>(pane->rect.top), y - 2));
  // Near the top of the rows the raised position may meet no row, so the true one is tried as
  // well.
  if (row < 0) row = TrackView_RowAtY(view, y);
  if (row < 0) return 0;
  view->hotRow = row;
  const RECT rr = TlPane_RowRect(view, pane, row);
  if (y >= rr.bottom - 2) return KVTLH_ROWEDGE;
  // The mouse can arrive before the next paint; the header test needs current rectangles.
  if (state->flags & KVTL_RELAYOUT) TlPane_LayoutHeaders(view, pane, state);
  RECT hot{};
  LPCWSTR tip = nullptr;
  DWORD code = TrackHeader_HitTest(view, row, x, y, &hot, &tip);
  // A mode box with nothing to choose is plain: MIDI rows count their own modes.
  const int modes = MidiHeader_IsMidiTrack(TrackView_GetRowTrack(view, row)) ? MidiHeader_CountModes(view->project)
                                                                             : state->sliderModeCount;
  if (code == KVTLH_MODE && modes < 2) code = KVTLH_MODEONE;
  TlPane_SetTip(view, tip);
  return code;
}

DWORD TlPane_Cursor(tKVTRACKVIEW*, tKVTVPANE*, DWORD hitCode) {
  const DWORD code = hitCode & 0xFFFF;
  if (code == KVTLH_SPLITTER) return kTlPaneCursorSplitter;
  if (code == KVTLH_ROWEDGE || code == 0x13 || code == 0x24 || code == 0x52) return kTlPaneCursorEdge;
  return 0x7F00;
}

// The effects button's own menu at the mouse; its choice runs as a command.
LRESULT TlPane_FxMenu(tKVTRACKVIEW* view) {
  tKVTRACK* track = TrackView_GetRowTrack(view, view->hotRow);
  HMENU menu = track ? TrackHeader_BuildFxMenu(track) : nullptr;
  if (!menu) return 0;
  const POINT p = view->menuPoint;
  // TPM_RETURNCMD makes the call return the chosen id, or 0 when the menu is dismissed, instead of
  // posting a command; the choice is therefore passed on by hand below.
  const UINT chosen =
      static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, p.x, p.y, 0, view->window, nullptr));
  DestroyMenu(menu);
  if (chosen) TrackView_OnCommand(view, KVTV_PANE_TRACKLIST, chosen, 0, track, view->hotRow);
  return 0;
}

// The splitter's own drag: press remembers the width, moves change it.
LRESULT TlPane_Input(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT msg, WPARAM wParam, LPARAM lParam) {
  tKVTRACKLISTSTATE* state = TrackList_State(view);
  if (!state) return 0;
  // A running bus drag keeps the input even when the pointer has left the bus area, so its button
  // release arrives there too.
  if (tKVBUSAREA* buses = BusArea_State(view); buses && (buses->hotInArea || buses->dragState != 0))
    return BusArea_Input(view, view->panes[KVTV_PANE_BUSES], msg, wParam, lParam);
  if (msg == KVTV_INPUT_CONTEXTMENU && (view->menuHitCode & 0xFFFF) == KVTLH_EFFECTS && view->menuByMouse)
    return TlPane_FxMenu(view);
  const DWORD code = view->hotCode & 0xFFFF;
  if (TrackList_TempoStripOwns(view, code)) return TrackList_TempoStripInput(view, msg, wParam, lParam);
  // State 1 is a press that hasn't passed the drag threshold, 14 a running width drag. Without
  // this test a drag that crosses a row would be taken for header input, because hotRow is set by
  // then.
  const bool ownDrag = state->dragState == 14 || (state->dragState == 1 && state->pressCode == KVTLH_SPLITTER);
  if (!ownDrag && (view->hotRow >= 0 || (state->dragState != 0 && state->pressRow >= 0)))
    return TrackHeader_OnInput(view, pane, msg, wParam, lParam);
  // Through short, because a captured mouse reports positions left of or above the window: 0xFFF6
  // must become -10, not 65526.
  const int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (code != KVTLH_SPLITTER) return 0;
      if (msg == WM_LBUTTONDBLCLK) {
        TrackList_ToggleCollapsed(view);
        return 0;
      }
      state->press = POINT{x, y};
      state->pressCode = code;
      state->pressRow = -1;
      // Starts from the laid-out width, which may be less than userWidth: a pane held to 700
      // starts at 695, and the splitter follows the pointer from the first pixel.
      state->startValue = pane->rect.right - pane->rect.left - kTlPaneSplitter;
      state->dragState = 1;
      if (view->window) SetCapture(view->window);
      return 0;
    case WM_MOUSEMOVE:
      if (state->dragState == 1 && std::abs(x - state->press.x) > view->dragThresholdX) state->dragState = 14;
      // Measured from the press and not from the last move, so nothing adds up along the way: a
      // start of 250 pressed at 252 gives 300 when the pointer is at 302.
      if (state->dragState == 14) TrackList_SetWidth(view, state->startValue + (x - state->press.x), TRUE);
      return 0;
    case WM_LBUTTONUP:
    case KVTV_INPUT_CANCEL:
      // The closing call passes FALSE, which is what writes the width to the preferences. A press
      // that never became a drag changes nothing.
      if (state->dragState == 14) TrackList_SetWidth(view, state->startValue + (x - state->press.x), FALSE);
      // Cleared before the capture is released, since ReleaseCapture sends WM_CAPTURECHANGED to
      // the window while it runs.
      state->dragState = 0;
      if (view->window && GetCapture() == view->window) ReleaseCapture();
      return 0;
    default:
      return 0;
  }
}

void TlPane_Paint(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT* clip) {
  tKVTRACKLISTSTATE* state = TrackList_State(view);
  if (!state) return;
  RECT column = pane->rect;
  FillRect(dc, &column, GetSysColorBrush(COLOR_BTNFACE));
  // Both flag passes come before the layout test: a changed number of slider modes raises
  // KVTL_RELAYOUT, and this same paint has to honour it.
  TlPane_ProjectFlags(view, state);
  TlPane_RowFlags(view, state);
  // A resized area or changed rows scroll again before the headers are laid out.
  const RECT& area = TrackView_EventRect(view);
  const int visible = std::max<int>(1, area.bottom - area.top);
  // TrackList_RefreshScroll also sets KVTL_RELAYOUT, so the headers are laid out below against the
  // new scroll position.
  if (state->scrollVisible != visible || view->trackCount != static_cast<int>(view->rows.size())) {
    state->scrollVisible = visible;
    TrackList_RefreshScroll(view);
  }
  if ((state->flags & KVTL_RELAYOUT) || state->layoutScroll != view->vStart ||
      state->headers.size() != view->rows.size())
    TlPane_LayoutHeaders(view, pane, state);
  const RECT& events = TrackView_EventRect(view);
  // The time box beside the rulers, with the program's readout in it.
  int rulersBottom = 0;
  // Finds the lowest ruler that is shown and ends above the rows; with none the box reaches down
  // to the event area.
  for (int p : {KVTV_PANE_RULER1, KVTV_PANE_RULER2}) {
    const RECT& r = view->panes[p]->rect;
    if (r.bottom > r.top && r.bottom <= events.top) rulersBottom = std::max<int>(rulersBottom, r.bottom);
  }
  if (rulersBottom <= column.top) rulersBottom = events.top;
  state->timeCorner = RECT{column.left, column.top, column.right - 2 * kTlPaneSplitter, rulersBottom - 1};
  if (state->timeCorner.right <= state->timeCorner.left || state->timeCorner.bottom <= state->timeCorner.top)
    state->timeCorner = RECT{};
  TrackList_PaintTimeCorner(view, dc);
  // The clip holds the headers inside the rows' part of the column. It must be undone before the
  // bus area, the tempo strip and the splitter band are drawn, which lie outside it.
  const int saved = SaveDC(dc);
  IntersectClipRect(dc, column.left, events.top, column.right - kTlPaneSplitter, events.bottom);
  for (int row = 0; row < static_cast<int>(view->rows.size()); ++row) {
    RECT r = TlPane_RowRect(view, pane, row);
    if (r.bottom <= r.top || r.bottom <= clip->top) continue;
    // Rows run downwards, so the first one below the clip ends the loop. Rows without height were
    // skipped just above and can't end it early.
    if (r.top >= clip->bottom) break;
    if (TrackList_RowSelected(view, row)) {
      HBRUSH tint = CreateSolidBrush(TlPane_SelectedColour());
      FillRect(dc, &r, tint);
      // FillRect doesn't take the brush over; undeleted, one GDI object would be lost per selected
      // row at each paint.
      DeleteObject(tint);
    } else {
      FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    }
    DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);
    TrackHeader_Paint(dc, view, row);
  }
  // Drawn after the rows, which would otherwise paint over it, and still inside their clip.
  TrackList_PaintDropLine(dc, view);
  RestoreDC(dc, saved);
  BusArea_Paint(view, dc, clip);
  // The tempo strip from the rows (and the bus area below them) to the bottom.
  LONG stripTop = events.bottom + 1;
  const RECT& busRect = view->panes[KVTV_PANE_BUSES]->rect;
  if (busRect.bottom > busRect.top && busRect.bottom > stripTop) stripTop = busRect.bottom;
  const RECT strip{column.left, stripTop, column.right - kTlPaneSplitter - 1, column.bottom};
  TrackList_LayoutTempoStrip(view, dc, &strip);
  TrackList_PaintTempoStrip(view, dc);
  // The splitter band and the sunken edge round the rows.
  RECT band{column.right - kTlPaneSplitter, column.top, column.right - 1, column.bottom};
  FillRect(dc, &band, GetSysColorBrush(COLOR_BTNFACE));
  RECT edge{column.left, events.top - 1, column.right - kTlPaneSplitter - 1, events.bottom + 1};
  DrawEdge(dc, &edge, EDGE_SUNKEN, BF_RECT);
  RECT line{column.right - 1, column.top, column.right, column.bottom};
  FillRect(dc, &line, GetSysColorBrush(COLOR_3DSHADOW));
}

LRESULT TlPane_Hook(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM wParam, LPARAM lParam) {
  tKVTRACKLISTSTATE* state = TrackList_State(view);
  switch (code) {
    case kTlPaneKeyDown:
      // While the bus rows hold the keyboard focus the keys are theirs; TrackList_SetFocusTrack
      // clears busFocus and brings the keys back here.
      if (tKVBUSAREA* buses = BusArea_State(view); buses && buses->busFocus)
        return BusArea_Key(view, pane, WM_KEYDOWN, static_cast<UINT>(wParam), lParam);
      return TrackList_OnKey(view, static_cast<UINT>(wParam), GetKeyState(VK_SHIFT) < 0);
    case KVTV_HOOK_KEYCOMMAND:
      return TrackList_OnKeyCommand(view, static_cast<UINT>(wParam));
    case KVTV_HOOK_FOCUS: {
      const DWORD hot = view->hotCode & 0xFFFF;
      // Together the two tests ask for bit 0x40 alone: 0x52 & 0x50 is 0x50 and picks the track
      // list, while 0x24 & 0x50 is 0 and goes on to the next line, where 0x20 gives -1.
      if ((hot & 0x50) == 0x40 || (hot & 0x50) == 0x50) return KVTV_PANE_TRACKLIST;
      if (hot & 0x30) return -1;
      return KVTV_PANE_EVENTS;
    }
    case KVTV_HOOK_CARETSIZE: {
      auto* size = reinterpret_cast<SIZE*>(lParam);
      if (size) *size = SIZE{4, 4};
      return 0;
    }
    case KVTV_HOOK_CARETPOS: {
      auto* p = reinterpret_cast<POINT*>(lParam);
      if (!p || !state) return 0;
      *p = POINT{-1, -1};
      // The position stays at -1, -1 when no row has the focus or its header doesn't exist yet.
      // Otherwise the 4 by 4 caret sits 2 pixels inside the lower left corner of the number box.
      const int row = view->focusTrack;
      if (row >= 0 && row < static_cast<int>(state->headers.size()) && state->headers[row]) {
        const RECT& box = state->headers[row]->number;
        *p = POINT{box.left + 2, box.bottom - 6};
      }
      (void)pane;
      return 0;
    }
    default:
      return 0;
  }
}

void TlPane_Help(tKVTRACKVIEW*, tKVTVPANE*, int, int) {}

}  // namespace

namespace {
// One drawer for the whole program, shared by its views; while it is null the time box isn't
// painted.
void (*g_tlPaneTimeDraw)(HDC dc, const RECT* rect) = nullptr;
}  // namespace

void TrackList_SetTimeDisplayDraw(void (*draw)(HDC dc, const RECT* rect)) { g_tlPaneTimeDraw = draw; }

// With a null dc it fetches the window's own, so the readout can be refreshed between paints; it
// draws into the rectangle the last TlPane_Paint worked out.
void TrackList_PaintTimeCorner(tKVTRACKVIEW* view, HDC dc) {
  const tKVTRACKLISTSTATE* state = TrackList_State(view);
  const auto draw = g_tlPaneTimeDraw;
  if (!state || !draw || state->timeCorner.right <= state->timeCorner.left) return;
  HDC own = nullptr;
  if (!dc) {
    if (!view->window) return;
    dc = own = GetDC(view->window);
    if (!dc) return;
  }
  draw(dc, &state->timeCorner);
  // Only a DC fetched here is released; the caller's stays with the caller.
  if (own) ReleaseDC(view->window, own);
}

// The entries go by position and must keep the order of tKVTVPANEOPS; the seventh has no handler.
const tKVTVPANEOPS g_kvTvTrackListPane = {TlPane_Create, TlPane_Layout, TlPane_HitTest, TlPane_Input, TlPane_Paint,
                                          TlPane_Cursor, nullptr,       TlPane_Hook,    TlPane_Help};

// Null for a null view and after the pane's destroy call, so the result has to be tested before
// use.
tKVTRACKLISTSTATE* TrackList_State(const tKVTRACKVIEW* view) { return view ? view->trackList : nullptr; }

// A width of 11 becomes 3 and 20000 becomes 16384. During a drag only userWidth changes; the final
// call stores the result.
void TrackList_SetWidth(tKVTRACKVIEW* view, int width, BOOL dragging) {
  if (width < kTlPaneNarrowest) width = kTlPaneCollapsed;
  width = std::min(width, kTlPaneMaxWidth);
  if (tKVTRACKLISTSTATE* state = TrackList_State(view)) state->userWidth = width;
  if (!dragging) {
    if (width > kTlPaneCollapsed) {
      g_kvPrefs.trackListWidth = width;
      g_kvPrefs.trackListCollapsed = FALSE;
    } else {
      // The remembered width is left alone, so that expanding can return to it.
      g_kvPrefs.trackListCollapsed = TRUE;
    }
  }
  TrackView_Relayout(view);
  TrackView_Invalidate(view, KVTVI_TRACKLIST | KVTVI_TIMEDISPLAY);
}

void TrackList_SetCollapsed(tKVTRACKVIEW* view, BOOL collapsed) {
  // Compared as truth values, since a BOOL may hold any nonzero number for true.
  if ((g_kvPrefs.trackListCollapsed != FALSE) == (collapsed != FALSE)) return;
  g_kvPrefs.trackListCollapsed = collapsed ? TRUE : FALSE;
  LONG width = g_kvPrefs.trackListWidth;
  if (width <= kTlPaneCollapsed) width = kTlPaneDefaultWidth;
  TrackList_SetWidth(view, collapsed ? kTlPaneCollapsed : static_cast<int>(width), FALSE);
  // The keyboard focus must not stay in a column that is only 3 pixels wide.
  if (collapsed && view->focusPane != KVTV_PANE_EVENTS) TrackView_SetFocusPane(view, KVTV_PANE_EVENTS);
}

void TrackList_ToggleCollapsed(tKVTRACKVIEW* view) { TrackList_SetCollapsed(view, !g_kvPrefs.trackListCollapsed); }

void TrackList_InvalidateRows(tKVTRACKVIEW* view) {
  if (view && view->window) InvalidateRect(view->window, &view->panes[KVTV_PANE_TRACKLIST]->rect, FALSE);
}

void TrackList_RedrawRect(tKVTRACKVIEW* view, const RECT* rect, BOOL now) {
  if (!view || !view->window) return;
  InvalidateRect(view->window, rect, FALSE);
  // Paints at once instead of waiting until the message queue is empty.
  if (now) UpdateWindow(view->window);
}

int TrackList_ElementKind(DWORD hitCode) {
  const DWORD code = hitCode & 0xFFFF;
  if (code == KVTLH_SPLITTER) return 7;
  if (code == 0x11) return 6;
  if (code == KVTLH_TIMECORNER) return 5;
  // Exact codes are settled before the 0x40 test below, which would lump every code with that bit
  // together.
  if (code == KVTLH_NAME) return 10;
  if (code & 0x40) return 8;
  return 9;
}

// height includes the 5-pixel splitter while the preference is stored without it, hence the
// addition here and the subtraction below.
void TrackView_SetBusAreaHeight(tKVTRACKVIEW* view, int height, BOOL dragging) {
  const int current = static_cast<int>(g_kvPrefs.busTrackRulerHeight) + kTlPaneSplitter;
  if (height == current) {
    if (!dragging) TrackView_Invalidate(view, KVTVI_ALL);
    return;
  }
  // One default-height track row always stays above the bus area, and the
  // area keeps room for a line of its own text.
  const RECT& rows = TrackView_EventRect(view);
  // Rows and bus area share one total: rows 400 high, a current height of 65 and a default row of
  // 60 allow at most 405.
  height = std::min<int>(height, rows.bottom + current - rows.top - static_cast<int>(g_kvPrefs.defaultTrackHeight));
  const SIZE* cell = KvGetUIFontSize(kTlPaneBusFont);
  const int least = (cell ? static_cast<int>(cell->cy) : 13) + 13;
  // The text minimum is applied last, so in a very small window it wins over the room kept for the
  // row.
  g_kvPrefs.busTrackRulerHeight = std::max(height, least) - kTlPaneSplitter;
  TrackView_Relayout(view);
  TrackView_Invalidate(view, KVTVI_ALL);
}

// Maps the event area linearly onto the visible ticks: with a start of 1000, a length of 8000 and
// a width of 800, a point 100 pixels in gives 2000. Points outside the area extrapolate.
LONGLONG TrackList_XToTicks(const tKVTRACKVIEW* view, int x) {
  const RECT& area = TrackView_EventRect(view);
  const LONGLONG width = area.right - area.left;
  if (width <= 0) return view->visibleStart;
  const long double t = static_cast<long double>(x - area.left) * view->visibleLength / width;
  return view->visibleStart + static_cast<LONGLONG>(std::llround(t));
}

// The inverse of TrackList_XToTicks. The clamp comes before the cast, because far-off ticks at a
// close zoom would exceed an int.
int TrackList_TicksToX(const tKVTRACKVIEW* view, LONGLONG ticks) {
  if (view->visibleLength == 0) return -1;
  const RECT& area = TrackView_EventRect(view);
  const long double x = static_cast<long double>(ticks - view->visibleStart) * (area.right - area.left) / view->visibleLength;
  return static_cast<int>(std::clamp<long double>(area.left + std::roundl(x), -16384.0L, 16383.0L));
}
