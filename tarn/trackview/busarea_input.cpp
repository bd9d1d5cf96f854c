// The bus rows' mouse and keys: the splitter's drag and double-click, the
// cursor set by a click, time selections dragged across the rows, the
// keys of the rows (focus moves, row heights, envelope toggles).
#include <algorithm>
#include <cstdlib>

#include "host/services.h"
#include "prefs/prefs.h"
#include "tarnk/engine/imixerin.h"
#include "tracks/envelope_draw.h"
#include "tracks/envelope_edit.h"
#include "trackview/busheader.h"
#include "trackview/eventarea.h"
#include "trackview/timebars.h"
#include "trackview/tracklist.h"
#include "trackview/trackview.h"
#include "res/commandids.h"

namespace {

// Values of view->dragMode, where 0 means no drag. Each press mode turns into its drag mode once
// the mouse has moved past a threshold, so a plain click changes no height and no selection range
// by dragging.
constexpr int kBinModeSplitterPress = 1;
constexpr int kBinModeSplitterDrag = 15;
constexpr int kBinModePress = 16;
constexpr int kBinModeSelecting = 17;
constexpr int kBinSplitter = 5;
constexpr int kBinOneRowExtra = 7;
constexpr int kBinMinimizedHeight = 31;
constexpr DWORD kBinFocusRepaint = 0x9000;

void BinCapture(tKVTRACKVIEW* view) {
  if (view->window) SetCapture(view->window);
}

// Releases only a capture this window holds, so another window's capture is left alone.
void BinRelease(tKVTRACKVIEW* view) {
  if (view->window && GetCapture() == view->window) ReleaseCapture();
}

// The preference leaves out the splitter, while TrackView_SetBusAreaHeight is given heights that
// include it.
int BinCurrentHeight() { return static_cast<int>(g_kvPrefs.busTrackRulerHeight) + kBinSplitter; }

// The splitter's double-click: one row's height, or the minimized height
// when the first row is minimized.
void BinToggleHeight(tKVTRACKVIEW* view) {
  tKVBUSAREA* area = BusArea_State(view);
  tKVBUSENVHOLDER* first = area && !area->buses.empty() ? BusEnvHolder_Get(area->buses[0]) : nullptr;
  // The minimized height also serves when there is no bus or its holder is missing. A first row of
  // 60 gives 67.
  const int height = !first || first->minimized ? kBinMinimizedHeight : first->rowHeight + kBinOneRowExtra;
  TrackView_SetBusAreaHeight(view, height, FALSE);
}

LONGLONG BinProjectLength(const tKVTRACKVIEW* view) { return std::max<LONGLONG>(0, view->projectEnd); }

// Relies on hotCode and hotBus from the last hit test. It stores the press point and row, which
// BinMove and BinUp read later, then picks the drag mode and takes the capture. Double-clicks that
// finish their work at once return without either.
void BinPress(tKVTRACKVIEW* view, tKVBUSAREA* area, UINT msg, int x, int y) {
  TrackView_EnterScrollMode(view);
  const DWORD code = view->hotCode & 0xFFFF;
  const bool doubleClick = msg == WM_LBUTTONDBLCLK || msg == WM_RBUTTONDBLCLK;
  view->anchorTime = TrackView_TimeAtX(view, x);
  view->mouseDown = POINT{x, y};
  view->pressCopy = POINT{x, y};
  area->pressRow = area->hotBus;
  if (msg == WM_RBUTTONDOWN || msg == WM_RBUTTONDBLCLK) {
    // A right press focuses the row at once; a left press waits for BinUp, so a left drag that
    // becomes a selection does not move the focus there.
    if (area->hotBus >= 0) TrackView_FocusBus(view, area->hotBus);
    if (doubleClick) {
      if (GetKeyState(VK_CONTROL) < 0) {
        TrackView_SetCursorAndSelection(view, 0, BinProjectLength(view), KVTVSEL_SEEK);
        return;
      }
      // A right double-click starts selecting straight away, without the threshold a single press
      // has to pass.
      TrackView_BeginSelectionAt(view, FALSE, x, view->hotCode);
      view->dragMode = kBinModeSelecting;
    } else {
      view->dragMode = kBinModePress;
    }
    BinCapture(view);
    return;
  }
  // Tested after the right button's branch, so only the left button can grab the splitter.
  if (code == KVBA_HIT_SPLITTER) {
    if (doubleClick) {
      BinToggleHeight(view);
      return;
    }
    // Kept for the whole drag: BinMove and BinUp measure from it, and BinCancel returns to it.
    area->splitterStart = BinCurrentHeight();
    view->dragMode = kBinModeSplitterPress;
  } else if (doubleClick && TrackView_KeepsTimeSelection(view)) {
    TrackView_SetCursorAndSelection(view, 0, BinProjectLength(view), KVTVSEL_SEEK);
    return;
  } else {
    view->dragMode = kBinModePress;
  }
  BinCapture(view);
}

void BinMove(tKVTRACKVIEW* view, tKVBUSAREA* area, WPARAM keys, int x, int y) {
  switch (view->dragMode) {
    case kBinModeSplitterPress: {
      // The threshold doubles while the right button is held, and the distance must exceed it:
      // with 4, a move of 4 pixels does nothing.
      const int threshold = view->dragThresholdY * ((keys & MK_RBUTTON) ? 2 : 1);
      if (std::abs(y - view->pressCopy.y) <= threshold) return;
      view->dragMode = kBinModeSplitterDrag;
      [[fallthrough]];
    }
    case kBinModeSplitterDrag:
      // y grows downwards, so dragging up enlarges the area: start height 105, press at 300 and
      // mouse at 280 give 125.
      TrackView_SetBusAreaHeight(view, area->splitterStart + view->pressCopy.y - y, TRUE);
      return;
    case kBinModePress:
      // Only horizontal movement starts a selection. The selection begins at the press position,
      // not the current one, so the pixels used up by the threshold are not lost.
      if (std::abs(x - view->pressCopy.x) <= 2 * view->dragThresholdX) return;
      TrackView_BeginSelectionAt(view, FALSE, view->pressCopy.x, view->hotCode);
      view->dragMode = kBinModeSelecting;
      [[fallthrough]];
    case kBinModeSelecting: {
      TrackView_DragSelectionTo(view, x, y, FALSE);
      const RECT& events = TrackView_EventRect(view);
      TrackView_StartAutoScroll(view, x, y, &events, nullptr, KVTVAS_HORIZONTAL);
      return;
    }
    default: return;
  }
}

// Ends the drag according to how far it got. A splitter press that did not become a drag falls to
// the default case and changes nothing.
void BinUp(tKVTRACKVIEW* view, tKVBUSAREA* area, WPARAM keys, int x, int y) {
  switch (view->dragMode) {
    case kBinModeSplitterDrag: TrackView_SetBusAreaHeight(view, area->splitterStart + view->pressCopy.y - y, FALSE); break;
    case kBinModePress: {
      // Below the rows the transport follows the cursor; on a row it does not.
      const bool belowRows = (view->hotCode & 0xFFFF) == KVBA_HIT_EMPTY;
      // Shift extends the selection to the new cursor position instead of just placing the cursor.
      DWORD flags = 0;
      if (keys & MK_SHIFT) flags |= KVTVSEL_EXTEND;
      if (belowRows) flags |= KVTVSEL_SEEK;
      TrackView_SetCursor(view, TrackView_SnapTime(view, nullptr, TrackView_TimeAtX(view, x)), flags);
      if (area->pressRow >= 0) TrackView_FocusBus(view, area->pressRow);
      break;
    }
    case kBinModeSelecting:
      // Stopped before the selection is ended, so no further scroll step moves it.
      TrackView_StopAutoScroll(view);
      TrackView_EndSelectionDrag(view, x, y);
      break;
    default: break;
  }
  view->dragMode = 0;
  BinRelease(view);
}

// The splitter goes back to its height at the press, and a running selection is finished with TRUE
// where BinUp uses TrackView_EndSelectionDrag. UpdateWindow repaints at once instead of waiting
// for the next paint message.
void BinCancel(tKVTRACKVIEW* view, tKVBUSAREA* area) {
  if (view->dragMode == kBinModeSplitterDrag) TrackView_SetBusAreaHeight(view, area->splitterStart, FALSE);
  if (view->dragMode == kBinModeSelecting) TrackView_FinishSelectionDrag(view, TRUE);
  view->dragMode = 0;
  BinRelease(view);
  if (view->window) UpdateWindow(view->window);
}

bool BinKeyDown(WPARAM key) { return GetKeyState(static_cast<int>(key)) < 0; }

// A bus command for the hot row (the focused row when the mouse is elsewhere).
LRESULT BinRowCommand(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT command) {
  tKVBUSAREA* area = BusArea_State(view);
  // focusedBus is checked against the present rows before it replaces hotBus. The replacement
  // stays in place after the command.
  if (area && area->hotBus < 0 && area->focusedBus >= 0 && area->focusedBus < static_cast<int>(area->buses.size()))
    area->hotBus = area->focusedBus;
  TrackView_BusCommand(view, pane, command, 0, nullptr);
  TrackView_Invalidate(view, 0);
  return 1;
}

// Returns 1 for a key that was used and 0 for one left to others.
LRESULT BinKey(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT key) {
  const bool ctrl = BinKeyDown(VK_CONTROL), shift = BinKeyDown(VK_SHIFT), alt = BinKeyDown(VK_MENU);
  switch (key) {
    case VK_TAB:
      TrackView_SetFocusPane(view, shift ? KVTV_PANE_EVENTS : KVTV_PANE_TRACKLIST);
      TrackView_Invalidate(view, kBinFocusRepaint);
      return 1;
    case VK_UP:
    case VK_DOWN:
      // Has to come before the plain Shift test, which would match as well. Because of it, the
      // resize below sees Alt only when Ctrl is down too.
      if (alt && shift && !ctrl) {
        TrackView_MoveBusFocus(view, key == VK_UP ? -1 : 1);
        return 1;
      }
      if (shift) {
        TrackView_ResizeAllBuses(view, key == VK_UP ? 1 : -1, alt ? TRUE : FALSE);
        return 1;
      }
      return 0;
    case 'B':
    case 'U':
      // Alt is not tested here, nor for the letter keys below.
      if (ctrl || shift) return 0;
      // Posted to the frame, so the command runs after this key has been handled. The key counts
      // as used even without a frame window.
      if (HWND frame = Host_FrameWindow()) PostMessageW(frame, WM_COMMAND, KVCMD_VIEW_BUS_TRACKS, 0);
      return 1;
    case 'E':
      if (ctrl) return 0;
      return BinRowCommand(
          view, pane,
          shift ? KVCMD_TRACK_VIEW_TRACK_SHOW_PREV_FX_ENVELOPE : KVCMD_TRACK_VIEW_TRACK_SHOW_NEXT_FX_ENVELOPE);
    case 'P':
      if (ctrl) return 0;
      return BinRowCommand(view, pane, KVCMD_INSERT_ENVELOPE_TRACK_PAN);
    case 'V':
      if (ctrl) return 0;
      return BinRowCommand(view, pane, KVCMD_INSERT_ENVELOPE_TRACK_VOLUME);
    case 'X':
    case 'Z':
      if (ctrl) return 0;
      return BinRowCommand(view, pane,
                           key == 'X' ? KVCMD_TRACK_VIEW_TRACK_TOGGLE_SOLO : KVCMD_TRACK_VIEW_TRACK_TOGGLE_MUTE);
    case VK_OEM_3:
      // The key with Ctrl resizes the rows with direction 0; alone it minimizes them, and with
      // Shift it calls the same function with FALSE.
      if (ctrl && !shift) {
        TrackView_ResizeAllBuses(view, 0, alt ? TRUE : FALSE);
        return 1;
      }
      if (ctrl) return 0;
      TrackView_MinimizeAllBuses(view, shift ? FALSE : TRUE);
      // Posted, so it runs after the rows have taken their new heights.
      if (view->window) PostMessageW(view->window, WM_COMMAND, KVCMD_BUS_AREA_SHOW_FOCUSED, 0);
      return 1;
    default: return 0;
  }
}

// The envelope set of the row whose envelope the mouse last took, while
// that bus still has its row.
tKVENVELOPESET* BinEditSet(tKVBUSAREA* area) {
  // editBus is only compared with the listed buses and used once found there. When the bus has
  // lost its row the pointer is cleared, so it cannot be matched again later.
  if (!area->editBus) return nullptr;
  for (IKVMixerIn* bus : area->buses)
    if (bus == area->editBus) {
      tKVBUSENVHOLDER* holder = BusEnvHolder_Get(bus);
      return holder ? &holder->envelopes : nullptr;
    }
  area->editBus = nullptr;
  return nullptr;
}

// Presses on a row's envelope (a right press opens the point or line menu),
// and everything while its drag runs, go to the row's envelope editor.
bool BinEnvelopeInput(tKVTRACKVIEW* view, tKVBUSAREA* area, UINT msg, WPARAM wParam, LPARAM lParam) {
  const bool press = msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK || msg == WM_RBUTTONDOWN || msg == WM_RBUTTONDBLCLK;
  const bool envelopeHit = (view->hotCode & 0xFF00) == KVBA_HIT_ENVELOPE;
  if (press && view->dragMode == 0) {
    // A new press first drops the previous envelope, so after a click elsewhere the keys no longer
    // reach the old editor.
    area->editBus = nullptr;
    if (!envelopeHit || area->hotBus < 0) return false;
    area->editBus = area->buses[static_cast<size_t>(area->hotBus)];
    tKVENVELOPESET* set = BinEditSet(area);
    if (!set) return false;
    // The row's envelopes are prepared and the row focused before the editor sees the press. If
    // the editor returns 0, the press goes on to the row as usual.
    TrackView_PrepareBusEnvelopes(view, area->hotBus);
    TrackView_FocusBus(view, area->hotBus);
    return EnvEdit_WndProc(set, msg, wParam, lParam) != 0;
  }
  tKVENVELOPESET* set = BinEditSet(area);
  const DWORD dragging = KVENVDRAG_SELECTION | KVENVDRAG_POINT | KVENVDRAG_SEGMENT | KVENVDRAG_BAND;
  // Outside a press, messages reach the editor only while one of its drags runs; plain mouse moves
  // fall through to the rows.
  if (!set || !(view->envHost.dragFlags & dragging)) return false;
  // The editor knows the window message, not the pane's own cancel code, so that is translated.
  return EnvEdit_WndProc(set, msg == KVTV_INPUT_CANCEL ? WM_CANCELMODE : msg, wParam, lParam) != 0;
}

// A press on a row's keyframe lane, and the keyframe drag it starts, go to
// the bus's keyframe host; elsewhere on the lane a press is the row's.
bool BinKeyframeInput(tKVTRACKVIEW* view, tKVBUSAREA* area, UINT msg, WPARAM wParam, LPARAM lParam) {
  const bool press = msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK || msg == WM_RBUTTONDOWN;
  if (press && view->dragMode == 0) {
    if ((view->hotCode & 0xFF00) != KVBA_HIT_KEYFRAME || area->hotBus < 0) return false;
    // Taking the keyframe lane gives up the envelope, so Delete no longer acts on that editor's
    // selection.
    area->editBus = nullptr;
    return TrackView_BusKeyframeInput(view, area->buses[static_cast<size_t>(area->hotBus)], msg, wParam, lParam) != 0;
  }
  if (!TrackView_KeyframeDragActive(view)) return false;
  // No bus is passed during a drag, since the mouse may have left the row where it began.
  return TrackView_BusKeyframeInput(view, nullptr, msg, wParam, lParam) != 0;
}

// Bound keys' commands while the rows hold the focus: the envelope toggles
// act on the row's bus, Delete on its envelope editor's selection.
LRESULT BinKeyCommand(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT command) {
  // Commands meant for tracks are turned into the ones used for bus rows. Anything else, or a
  // Delete the envelope editor does not take, returns 0.
  switch (command) {
    case KVCMD_VIEW_ENVELOPE_TRACK_VOLUME_CREATE_IF_MISSING:
    case KVCMD_VIEW_ENVELOPE_TRACK_VOLUME: return BinRowCommand(view, pane, KVCMD_INSERT_ENVELOPE_TRACK_VOLUME);
    case KVCMD_VIEW_ENVELOPE_TRACK_PAN_CREATE_IF_MISSING:
    case KVCMD_VIEW_ENVELOPE_TRACK_PAN:
    case KVCMD_INSERT_ENVELOPE_TRACK_PAN: return BinRowCommand(view, pane, KVCMD_INSERT_ENVELOPE_TRACK_PAN);
    case KVCMD_TRACK_VIEW_TRACK_SHOW_NEXT_FX_ENVELOPE:
    case KVCMD_TRACK_VIEW_TRACK_SHOW_PREV_FX_ENVELOPE: return BinRowCommand(view, pane, command);
    case KVCMD_EDIT_DELETE: {
      tKVBUSAREA* area = BusArea_State(view);
      tKVENVELOPESET* set = area ? BinEditSet(area) : nullptr;
      return set && EnvEdit_OnKey(set, VK_DELETE, TRUE) ? 1 : 0;
    }
    default: return 0;
  }
}

}  // namespace

LRESULT TrackView_BusAreaInput(tKVTRACKVIEW* view, tKVTVPANE*, UINT msg, WPARAM wParam, LPARAM lParam) {
  tKVBUSAREA* area = BusArea_State(view);
  if (!area) return 0;
  // The order matters: keyframes first, then envelopes, then the row itself. Each takes only its
  // own hits or its running drag, so at most one of them handles a message.
  if (BinKeyframeInput(view, area, msg, wParam, lParam)) return 0;
  if (BinEnvelopeInput(view, area, msg, wParam, lParam)) return 0;
  // Read as signed values, because with the mouse captured the position can be left of or above
  // the window.
  const int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
  switch (msg) {
    case KVTV_INPUT_CANCEL: BinCancel(view, area); return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (view->dragMode == 0) BinPress(view, area, msg, x, y);
      return 0;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
      // A right press is ignored while the left button is down or another drag runs, so it cannot
      // replace the stored press point.
      if (view->dragMode == 0 && !(wParam & MK_LBUTTON)) BinPress(view, area, msg, x, y);
      return 0;
    case WM_MOUSEMOVE:
      if (view->dragMode != 0) BinMove(view, area, wParam, x, y);
      return 0;
    case WM_LBUTTONUP: BinUp(view, area, wParam, x, y); return 0;
    case WM_RBUTTONUP:
      if (wParam & MK_LBUTTON) return 0;
      // A right drag ends like a left one and opens no menu. Without a drag the mode and capture
      // are cleared before the menu opens, and the cursor is not moved.
      if (view->dragMode == kBinModeSelecting) {
        BinUp(view, area, wParam, x, y);
        return 0;
      }
      view->dragMode = 0;
      BinRelease(view);
      TrackView_ShowContextMenu(view, x, y, static_cast<DWORD>(KVTV_PANE_BUSES) << 16, TRUE);
      return 0;
    case KVTV_INPUT_CONTEXTMENU:
      TrackView_BusContextMenu(view, view->menuByMouse, POINT{x, y});
      return 0;
    case KVTV_INPUT_AUTOSCROLL:
      // x is held within the event area, so the selection follows its edge while the view scrolls.
      // With no selection running, the message just stops the scrolling.
      if (view->dragMode == kBinModeSelecting) {
        const RECT& events = TrackView_EventRect(view);
        TrackView_DragSelectionTo(view, std::clamp<int>(x, events.left, events.right), y, FALSE);
      } else {
        TrackView_StopAutoScroll(view);
      }
      return 0;
    default: return 0;
  }
}

LRESULT TrackView_BusAreaHook(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM wParam, LPARAM lParam) {
  switch (code) {
    case WM_KEYDOWN: {
      // The row's envelope editor takes its keys first.
      tKVBUSAREA* area = BusArea_State(view);
      tKVENVELOPESET* set = area ? BinEditSet(area) : nullptr;
      // A key the editor uses ends here; one it refuses is still tried as a key of the rows.
      if (set && EnvEdit_OnKey(set, static_cast<UINT>(wParam), TRUE)) return 1;
      return BinKey(view, pane, static_cast<UINT>(wParam));
    }
    case KVTV_HOOK_KEYCOMMAND: return BinKeyCommand(view, pane, LOWORD(wParam));
    case KVTV_HOOK_CARETSIZE:
      // The caret is 5 pixels shorter than the pane and its position below starts 5 pixels down,
      // so it ends at the pane's bottom. The height is kept at 1 or more for very low panes.
      if (auto* size = reinterpret_cast<SIZE*>(lParam)) *size = SIZE{1, std::max(1, pane->height - 5)};
      return 0;
    case KVTV_HOOK_CARETPOS:
      if (auto* p = reinterpret_cast<POINT*>(lParam)) *p = POINT{TrackView_XAtTime(view, view->cursor), pane->rect.top + 5};
      return 0;
    case KVTV_HOOK_FOCUS: return KVTV_PANE_BUSES;
    case KVTV_HOOK_HEADERDRAG: view->headerDrag = 1; return 0;
    default: return 0;
  }
}
