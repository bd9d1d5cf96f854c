// The Track Properties waveform view's input: hit codes around the loop
// region, the sizing cursor on its edges, the mouse (clicks place the
// cursor, drags select time, double and triple clicks select), the context
// menu and the keys of the Track Properties key context.
#include <algorithm>
#include <cstdlib>

#include "docked/trackprops/trackprops.h"
#include "platform/win32.h"
#include "res/commandids.h"
#include "shell/appservices.h"
#include "shell/exteditor.h"
#include "shell/frame.h"
#include "shell/keys.h"
#include "tarnk/core/language/langmenus.h"
#include "tracks/media.h"
#include "tracks/track.h"
#include "trackview/markerbar.h"
#include "trackview/beatbars.h"
#include "trackview/timebars.h"
#include "trackview/timedisplay_pane.h"

namespace {

constexpr UINT kTpiMenu = 128;
constexpr DWORD kTpiSizingCursor = 13;
// The hit code of a grip that moves what it holds.
constexpr DWORD kTpiHitGrip = 252;
// Drag modes: none, pressed (a click or a drag), dragging, pressed for a
// time selection, selecting time.
constexpr int kTpiIdle = 0, kTpiPressed = 1, kTpiDragging = 4, kTpiPressedTime = 16, kTpiSelecting = 17;
// Key kind of a command that came from a key.
constexpr int kTpiKindKey = 2;
constexpr UINT kTpiKeyDown = WM_KEYDOWN;

// The pane's press state: a right press marked for the menu, the press
// selected everything (so its release leaves the cursor alone).
struct TpiState {
  BOOL rightMarked = FALSE;
  // Holds from a select-all press until its release. That press leaves the drag mode idle, and
  // without this mark TpiLeftUp would answer an idle release by placing the cursor and so drop the
  // selection.
  BOOL selectedAll = FALSE;
};
// One record serves the whole file, while the drag mode, press point and anchor time live in the
// view itself.
TpiState g_tpi;

// The loop region as (start, length >= 0).
void TpiLoop(const tKVTRACKVIEW* view, LONGLONG* start, LONGLONG* length) {
  TrackView_GetLoopRegion(view, start, length);
  // A region dragged backwards has a negative length. The start must move before the sign is
  // turned: start 100 with length -30 becomes start 70 with length 30.
  if (*length < 0) {
    *start += *length;
    *length = -*length;
  }
}

// Only the low word is compared with the hit codes here. The ruler drag and the context menu are
// handed the whole hotCode.
DWORD TpiLowCode(const tKVTRACKVIEW* view) { return view->hotCode & 0xFFFF; }

// The region's edges are left out, so a press on an edge goes the time selection way and not the
// grab way.
bool TpiGrabsLoop(DWORD code) { return code == kTpiHitGrip || code == KVTVH_SELINSIDE; }

void TpiCapture(tKVTRACKVIEW* view) {
  if (view->window) SetCapture(view->window);
}

// Capture is let go only when this view's window holds it, so another window's capture is not
// broken off.
void TpiRelease(tKVTRACKVIEW* view) {
  if (view->window && GetCapture() == view->window) ReleaseCapture();
}

void TpiSelectAll(tKVTRACKVIEW* view) {
  TrackView_SetCursorAndSelection(view, 0, view->projectEnd, KVTVSEL_SEEK);
  g_tpi.selectedAll = TRUE;
}

// Starts a press, and returns 0 when one is already under way. The triple-click state is tested
// before the double click so that it wins. Selecting everything leaves the mode idle, which
// TpiLeftUp recognises through selectedAll. A plain press only records where it began; TpiMove or
// TpiLeftUp decides later whether it was a drag or a click.
LRESULT TpiLeftDown(tKVTRACKVIEW* view, UINT code, WPARAM keys, int x, int y) {
  if (view->dragMode != kTpiIdle) return 0;
  TrackView_EnterScrollMode(view);
  TrackView_NoteBarPress(view, code, x, y);
  const DWORD hit = TpiLowCode(view);
  g_tpi.selectedAll = FALSE;
  view->mouseDown = POINT{x, y};
  view->anchorTime = TrackView_TimeAtX(view, x);
  if (view->state & KVTVS_BARTRIPLECLICK) {
    TpiSelectAll(view);
  } else if (code == WM_LBUTTONDBLCLK) {
    if (keys & MK_CONTROL) TpiSelectAll(view);
    else TrackView_BeginRulerDrag(view, keys, x, y, view->hotCode);
  } else {
    // A press that grabs the loop can only become kTpiDragging, whose release changes neither
    // cursor nor selection. A press elsewhere can become a time selection.
    view->dragMode = TpiGrabsLoop(hit) ? kTpiPressed : kTpiPressedTime;
  }
  TpiCapture(view);
  return 1;
}

// Turns a press into a drag once the mouse has gone far enough. Moves are refused with 0 while the
// view's window lacks the capture, so plain hovering never gets to the drag modes.
LRESULT TpiMove(tKVTRACKVIEW* view, tKVTVPANE* pane, WPARAM keys, int x, int y) {
  if (view->window && GetCapture() != view->window) return 0;
  // A right press needs twice the distance, which keeps a slightly unsteady right click a menu
  // click: a threshold of 4 becomes 8 pixels.
  const int threshold = (keys & MK_RBUTTON) ? 2 * view->dragThresholdX : view->dragThresholdX;
  switch (view->dragMode) {
    case kTpiPressed:
      if (std::abs(x - view->mouseDown.x) > threshold || std::abs(y - view->mouseDown.y) > threshold)
        view->dragMode = kTpiDragging;
      return 1;
    case kTpiPressedTime:
      // Only the horizontal distance counts for a time selection, and it takes double the
      // threshold. With a threshold of 4 the selection begins at 9 pixels with the left button
      // alone.
      if (std::abs(x - view->mouseDown.x) <= 2 * threshold) return 1;
      // The ruler drag starts from the press point, not from where the threshold was passed, so
      // the selection does not lose its first pixels. The present point is then applied by
      // BeginLoopDrag, as on later moves.
      TrackView_BeginRulerDrag(view, keys, view->mouseDown.x, view->mouseDown.y, view->hotCode);
      view->dragMode = kTpiSelecting;
      TrackView_BeginLoopDrag(view, pane, keys, x, y);
      return 1;
    case kTpiSelecting: TrackView_BeginLoopDrag(view, pane, keys, x, y); return 1;
    default: return 1;
  }
}

// The mode goes idle before the capture is released, because ReleaseCapture sends
// WM_CAPTURECHANGED at once; a cancel raised from there finds no selection drag left to end.
void TpiEndPress(tKVTRACKVIEW* view) {
  view->dragMode = kTpiIdle;
  TpiRelease(view);
  TrackView_StopAutoScroll(view);
}

// Finishes a left press by its mode. Idle places the cursor unless everything was just selected, a
// press that never moved far enough is a click, and a running time selection is closed. A
// kTpiDragging release only falls through to the cleanup, which all modes share.
LRESULT TpiLeftUp(tKVTRACKVIEW* view, tKVTVPANE* pane, WPARAM keys, int x, int y) {
  const int mode = view->dragMode;
  if (mode == kTpiIdle) {
    if (!g_tpi.selectedAll) TrackView_SetCursor(view, TrackView_TimeAtX(view, x), KVTVSEL_SEEK);
  } else if (mode == kTpiPressed || mode == kTpiPressedTime) {
    LONGLONG start = 0, length = 0;
    TpiLoop(view, &start, &length);
    LONGLONG t = TrackView_TimeAtX(view, x);
    const DWORD hit = TpiLowCode(view);
    // A click on an edge means the edge itself and not the pixel hit. For a region from 100 to
    // 400, a click near its end takes 400, which then goes through the snapping like other times.
    if (hit == KVTVH_SELSTART) t = start;
    else if (hit == KVTVH_SELEND) t = start + length;
    t = TrackView_SnapTime(view, nullptr, t);
    // The selection is looked at before the call below passes a length of 0. Seeking is asked for
    // only if there was a selection.
    DWORD flags = view->selection != 0 ? KVTVSEL_SEEK : 0u;
    // Shift extends only for presses outside the loop; a click that grabbed the region ignores it.
    if (mode == kTpiPressedTime && (keys & MK_SHIFT)) flags |= KVTVSEL_EXTEND;
    TrackView_SetCursorAndSelection(view, t, 0, flags);
  } else if (mode == kTpiSelecting) {
    TrackView_EndLoopDrag(view, pane, x, y, FALSE);
  }
  g_tpi.selectedAll = FALSE;
  TpiEndPress(view);
  TrackView_Invalidate(view, KVTVI_ALL);
  return 1;
}

// Starts a right press unless a press is under way or the left button is down, so the two buttons
// never share the drag mode.
LRESULT TpiRightDown(tKVTRACKVIEW* view, WPARAM keys, int x, int y) {
  if (view->dragMode != kTpiIdle || (keys & MK_LBUTTON)) return 0;
  TpiCapture(view);
  TrackView_EnterScrollMode(view);
  // The press point is where a drag is measured from, wherever it lands.
  view->mouseDown = POINT{x, y};
  if (TpiGrabsLoop(TpiLowCode(view)) && !(keys & (MK_SHIFT | MK_CONTROL))) g_tpi.rightMarked = TRUE;
  // TpiMove changes this to kTpiDragging once the mouse travels, and TpiRightUp shows the menu
  // only if it is still kTpiPressed.
  view->dragMode = kTpiPressed;
  return 1;
}

LRESULT TpiRightUp(tKVTRACKVIEW* view, WPARAM keys, int x, int y) {
  if (keys & MK_LBUTTON) return 0;
  TpiRelease(view);
  // Read before the mode is cleared. Capture and mode are both reset ahead of the menu, so input
  // that arrives while it is open starts from idle.
  const bool menu = view->dragMode == kTpiPressed;
  view->dragMode = kTpiIdle;
  g_tpi.rightMarked = FALSE;
  if (menu) TrackView_ShowContextMenu(view, x, y, view->hotCode, TRUE);
  return 1;
}

bool TpiIn(UINT c, UINT first, UINT last) { return c >= first && c <= last; }

// The commands the key context hands to the command table.
bool TpiTableCommand(UINT c) {
  static constexpr UINT kSingles[] = {KVCMD_TRANSPORT_LOOP_PLAYBACK,
                                      KVCMD_VIEW_ZOOM_TO_LOOP,
                                      KVCMD_LOOP_TO_VIEW,
                                      KVCMD_INSERT_MARKER,
                                      KVCMD_INSERT_REGION,
                                      KVCMD_TRACK_PROPERTIES_SAVE,
                                      KVCMD_TRANSPORT_PLAY_QUANTIZED,
                                      KVCMD_MARKER_BAR_SELECT_ALL,
                                      KVCMD_TRACK_PROPERTIES_EDIT_SOURCE_PROJECT,
                                      KVCMD_TRACK_PROPERTIES_ADD_TO_GROOVE_POOL};
  for (UINT s : kSingles)
    if (s == c) return true;
  // These ranges depend on the order of the command ids: an id numbered between two ends is handed
  // on as well.
  return TpiIn(c, KVCMD_TRACK_PROPERTIES_EDIT_EDITOR1, KVCMD_EDIT_IN_EDITOR3) ||
         TpiIn(c, KVCMD_TRANSPORT_PLAY, KVCMD_TRANSPORT_PLAY_FROM_START) ||
         TpiIn(c, KVCMD_TRACK_PROPERTIES_RELOAD, KVCMD_TRACK_PROPERTIES_REPLACE);
}

// A snap marker to the left or right becomes the cursor, shown.
void TpiJumpToSnapMarker(tKVTRACKVIEW* view, int direction) {
  BOOL found = FALSE;
  const LONGLONG t = TrackView_FindSnapMarker(view, view->cursor, direction, &found);
  // With no marker on that side the cursor and the selection stay as they are.
  if (!found) return;
  TrackView_SetCursorAndSelection(view, t, 0, KVTVSEL_SEEK);
  TrackView_EnsureCursorVisible(view, FALSE);
}

}  // namespace

// Sorts a point into start edge, end edge, inside or 0 for outside, working in time and not in
// pixels. The start is tested first, so it wins where both edges would match.
DWORD TrackProps_WaveformHitTest(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, int) {
  LONGLONG start = 0, length = 0;
  TpiLoop(view, &start, &length);
  // Without a region there is nothing to hit, and the width is a divisor below.
  if (length <= 0 || pane->width <= 0) return 0;
  const LONGLONG span = view->visibleLength;
  // Four pixels expressed as time, rounded. A visible length of 10000000 over 1000 pixels gives
  // 40000.
  LONGLONG zone = (span * 4 + pane->width / 2) / pane->width;
  // A third of the region is the most an edge may take, so a short region keeps a middle to grab.
  // With length 90000 the zone drops from 40000 to 30000, leaving the span between 30000 and 60000
  // as inside.
  zone = std::min(zone, length / 3);
  const LONGLONG t = TrackView_TimeAtX(view, x);
  if (t < start - zone || t > start + length + zone) return 0;
  if (t <= start + zone) return KVTVH_SELSTART;
  if (t >= start + length - zone) return KVTVH_SELEND;
  return KVTVH_SELINSIDE;
}

DWORD TrackProps_WaveformCursor(tKVTRACKVIEW*, tKVTVPANE*, DWORD hit) {
  const DWORD code = hit & 0xFFFF;
  return code == KVTVH_SELSTART || code == KVTVH_SELEND ? kTpiSizingCursor : 0;
}

LRESULT TrackProps_WaveformMouse(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM keys, LPARAM l) {
  // The signed macros matter: with the mouse captured, coordinates left of or above the window are
  // negative.
  const int x = GET_X_LPARAM(l), y = GET_Y_LPARAM(l);
  switch (code) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: return TpiLeftDown(view, code, keys, x, y);
    case WM_MOUSEMOVE: return TpiMove(view, pane, keys, x, y);
    case WM_LBUTTONUP: return TpiLeftUp(view, pane, keys, x, y);
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK: return TpiRightDown(view, keys, x, y);
    case WM_RBUTTONUP: return TpiRightUp(view, keys, x, y);
    case KVTV_INPUT_AUTOSCROLL:
      if (view->dragMode == kTpiSelecting) {
        // Keeps the selection end within the pane while it scrolls: for a pane from 50 to 250, x
        // 300 becomes 249. The max covers an empty pane, since std::clamp needs its lower bound
        // not above its upper one.
        const int cx = std::clamp<int>(x, pane->rect.left, std::max<int>(pane->rect.left, pane->rect.right - 1));
        TrackView_DragSelectionTo(view, cx, y, FALSE);
      }
      return 1;
    case KVTV_INPUT_CANCEL:
      // The final TRUE sets a cancel apart from a normal release, which passes FALSE. It has to
      // come before the mode is cleared.
      if (view->dragMode == kTpiSelecting) TrackView_EndLoopDrag(view, pane, 0, 0, TRUE);
      g_tpi.rightMarked = FALSE;
      view->dragMode = kTpiIdle;
      return 1;
    case KVTV_INPUT_CONTEXTMENU: {
      const POINT at{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
      TrackProps_WaveformMenu(view, &at);
      return 1;
    }
    default: return 0;
  }
}

void TrackProps_PrepareWaveformMenu(HMENU popup, const tKVTRACKVIEW* view, BOOL hasMedia, BOOL stretchPage) {
  if (!popup) return;
  // Added before the items are counted, so the loop below enables or greys the recent items too.
  Frame_AppendRecentItems(popup, 0);
  if (stretchPage) {
    const UINT region = KVCMD_INSERT_REGION;
    KvCullMenu(popup, &region, 1, TRUE);
  }
  LONGLONG start = 0, length = 0;
  TpiLoop(view, &start, &length);
  const int count = GetMenuItemCount(popup);
  for (int i = 0; i < count; ++i) {
    const UINT id = GetMenuItemID(popup, i);
    // Windows gives 0 for a separator and -1 for an item that opens a submenu; neither has a
    // command to enable.
    if (id == 0 || id == static_cast<UINT>(-1)) continue;
    const bool off = !hasMedia || (id == KVCMD_VIEW_ZOOM_TO_LOOP && length <= 0);
    EnableMenuItem(popup, id, MF_BYCOMMAND | (off ? MF_GRAYED : MF_ENABLED));
  }
  tKVLIST* tables[] = {Keys_Table(KVKEYS_TRACKPROPS)};
  if (tables[0]) Keys_AppendKeyNamesToMenu(popup, tables, 1, FALSE);
}

UINT TrackProps_WaveformMenu(tKVTRACKVIEW* view, const POINT* screen) {
  HMENU popup = UI_LoadPopupMenu(kTpiMenu, 0);
  if (!popup) return 0;
  tKVMEDIA* media = TrackProps_GetMedia();
  TrackProps_PrepareWaveformMenu(popup, view, media != nullptr, TrackProps_IsStretchPage());
  // TPM_RETURNCMD and TPM_NONOTIFY make the choice come back as the result and not as a
  // WM_COMMAND, so it is run once, just below. 0 means nothing was chosen.
  const UINT chosen = UI_TrackPopupMenu(view->window, popup, screen, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON);
  if (chosen) TrackProps_OnViewCommand(view, chosen, 0);
  return chosen;
}

// Runs a command and returns TRUE if it was one of the view's own. Table commands are tried first,
// then the time fields, the markers and last the cursor moves.
BOOL TrackProps_WaveformCommand(tKVTRACKVIEW* view, UINT command, BOOL shift) {
  if (TpiTableCommand(command)) {
    TrackProps_OnViewCommand(view, command, kTpiKindKey);
    return TRUE;
  }
  if (TpiIn(command, KVCMD_EDIT_SELECTION_START_TICKS, KVCMD_EDIT_SELECTION_LENGTH)) {
    // The fields count from 1, so the start command opens field 1.
    TimeDisplay_BeginEdit(view, command - KVCMD_EDIT_SELECTION_START_TICKS + 1);
    return TRUE;
  }
  // 48 to 57 are the characters 0 to 9. For '3' the sum is (3 + 9) % 10 = 2, two past marker 1;
  // for '0' it is 9, which is marker 10.
  if (TpiIn(command, 48, 57) || TpiIn(command, KVCMD_CURSOR_TO_MARKER1, KVCMD_CURSOR_TO_MARKER10)) {
    // The digit keys: 1..9 are markers 1..9, 0 is marker 10.
    const UINT marker = command <= 57 ? KVCMD_CURSOR_TO_MARKER1 + (command - 48 + 9) % 10 : command;
    TrackView_RulerCommand(view, view->panes[KVTV_PANE_MARKERS], marker, nullptr, nullptr);
    return TRUE;
  }
  // An odd id counts as extending just as Shift does, so the plain and extending pairs below
  // depend on how their ids are numbered.
  const BOOL extend = shift || (command & 1);
  switch (command) {
    case KVCMD_EDIT_SELECTION_MARK_IN: TrackView_SetLoopStartHere(view); return TRUE;
    case KVCMD_EDIT_SELECTION_MARK_OUT: TrackView_SetLoopEndHere(view); return TRUE;
    case KVCMD_CURSOR_TO_LEFT_BY_PIXEL:
    case KVCMD_CURSOR_TO_LEFT_BY_PIXEL_EXTEND: TrackView_MoveCursorByPixels(view, -1, extend, FALSE); return TRUE;
    case KVCMD_CURSOR_TO_RIGHT_BY_PIXEL:
    case KVCMD_CURSOR_TO_RIGHT_BY_PIXEL_EXTEND: TrackView_MoveCursorByPixels(view, 1, extend, FALSE); return TRUE;
    case KVCMD_CURSOR_TO_LEFT_BY_MARKER: TpiJumpToSnapMarker(view, -1); return TRUE;
    case KVCMD_CURSOR_TO_RIGHT_BY_MARKER: TpiJumpToSnapMarker(view, 1); return TRUE;
    default: return FALSE;
  }
}

// Takes either a command already resolved or a raw key press, which it looks up in the key table
// itself. It returns 0 for a key it leaves alone.
LRESULT TrackProps_WaveformKey(tKVTRACKVIEW* view, tKVTVPANE*, UINT code, WPARAM wParam, LPARAM lParam) {
  if (code == KVTV_HOOK_KEYCOMMAND) return TrackProps_WaveformCommand(view, LOWORD(wParam), FALSE);
  if (code != kTpiKeyDown) return 0;
  tKVLIST* table = Keys_Table(KVKEYS_TRACKPROPS);
  if (!table) return 0;
  tKVKEYCHORD& chord = Keys_Chord();
  // The first half of a chord counts only if it was typed in this window.
  DWORD pending = chord.window == view->window ? chord.pending : 0;
  WORD command = 0;
  BOOL shift = FALSE, ctrl = FALSE, alt = FALSE, repeat = FALSE;
  Keys_ResolveBinding(table, static_cast<WORD>(wParam), lParam, &pending, &command, &shift, &ctrl, &alt, &repeat);
  // Still pending after the lookup means the key began a chord: it is remembered for the next key
  // and counts as handled.
  if (pending) {
    tKVTRACKPROPS* self = TrackProps_Record();
    Frame_SetModifierState(pending, table, view->window, self ? self->dock : nullptr);
    return 1;
  }
  // The chord ends here whether or not its second key was bound, but one begun in another window
  // is left alone.
  if (chord.pending && chord.window == view->window) Keys_ClearChord();
  // Ctrl with an arrow (without Alt) jumps between snap markers.
  if (ctrl && !alt && (wParam == VK_LEFT || wParam == VK_RIGHT)) {
    TpiJumpToSnapMarker(view, wParam == VK_LEFT ? -1 : 1);
    return 1;
  }
  if (command == 0) return 0;
  // An unbound key comes back as itself: only the digits are taken then.
  if (command == static_cast<WORD>(wParam) && (command < '0' || command > '9' || ctrl || alt || shift)) return 0;
  return TrackProps_WaveformCommand(view, command, shift);
}
