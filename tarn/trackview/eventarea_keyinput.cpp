// The keyframe lane's mouse: a press selects the keyframe under the mouse
// (a double-click opens its properties), a drag beyond the threshold moves
// it (Ctrl drags a copy), a click without a drag puts the cursor at it,
// and the right button opens the lane's menu of types, delete and add.
// Every edit is one undo step; a cancelled drag leaves none.
#include <algorithm>
#include <cstdlib>

#include "mixer/surroundkeys.h"
#include "platform/window/input.h"
#include "platform/window/menu.h"
#include "platform/window/message.h"
#include "shell/appservices.h"
#include "shell/keys.h"
#include "tracks/track.h"
#include "trackview/eventarea.h"
#include "trackview/keyhost_bus.h"
#include "trackview/keyhost_track.h"
#include "trackview/trackview.h"

namespace {

// Each kind of edit passes its own number to EnvelopeHost_BeginUndo. EndUndo then gets FALSE to
// keep the step, or TRUE when nothing was changed or the drag was cancelled.
constexpr DWORD kKiUndoAdd = 887;
constexpr DWORD kKiUndoDelete = 888;
constexpr DWORD kKiUndoType = 889;
constexpr DWORD kKiUndoMove = 890;
constexpr DWORD kKiUndoCopy = 891;
// view->dragMode runs from 0 to pressed, then to dragging once the threshold is passed, and back
// to 0 in KeyInput_Release. An undo step is open only while dragging, which is why button up and
// cancel branch on the mode.
constexpr int kKiModePressed = KVTVDRAG_PRESSED;
constexpr int kKiModeDragging = 13;
constexpr int kKiMenuBelow = 4;

// The view is null when no press is held. The index must follow the keyframe, since sorting the
// lane can change it in mid-drag.
struct KeyInputDrag {
  tKVTRACKVIEW* view;
  LONG index;          // the keyframe pressed or dragged
  // Keeps the keyframe from jumping to the pointer: a press at 1050 on a keyframe at 1000 stores
  // 50, so a pointer at 1250 puts the keyframe at 1200.
  LONGLONG grab;       // time at the press minus the keyframe's time
  LONGLONG origin;     // the keyframe's time before the drag
  bool copy;           // the dragged keyframe is a copy made by this drag
};
// There is one drag for all views, kept here because the key host is built anew for each message
// and cannot carry it.
KeyInputDrag g_keyDrag{};
// The track or bus whose lane the drag above runs in.
tKVTRACK* g_keyDragTrack = nullptr;
IKVMixerIn* g_keyDragBus = nullptr;

// The cast to short keeps the sign, as a captured mouse can lie left of the window: a low word of
// 0xFFFB is -5, not 65531.
int KeyInput_X(LPARAM p) { return static_cast<short>(LOWORD(p)); }
int KeyInput_Y(LPARAM p) { return static_cast<short>(HIWORD(p)); }

// More than a query: it also clears a stale record. It is true only when this view owns the record
// and the mode is one of ours, so another tool's drag in the same view does not count.
bool KeyInput_Active(const tKVTRACKVIEW* view) {
  // A view that ended the drag on its own (a tool switch) frees it, so that
  // its next press is not taken for ours.
  if (g_keyDrag.view == view && view->dragMode == 0) g_keyDrag = KeyInputDrag{};
  return g_keyDrag.view == view && (view->dragMode == kKiModePressed || view->dragMode == kKiModeDragging);
}

// Gives 0 when the lookup leaves the time unset.
LONGLONG KeyInput_Tick(SurroundKeyHost* host, LONG index) {
  LONGLONG tick = 0;
  EnvelopeHost_GetKeyframe(host, index, nullptr, &tick, nullptr, nullptr, nullptr);
  return tick;
}

LONGLONG KeyInput_Snap(tKVTRACKVIEW* view, LONGLONG t, WPARAM keys) {
  return (keys & MK_SHIFT) ? t : EventArea_SnapTime(view, t);
}

void KeyInput_Repaint(tKVTRACKVIEW* view) {
  if (view->window) TrackView_Invalidate(view, 0);
}

// The mode and the record are cleared before the capture goes, because Win32 sends
// WM_CAPTURECHANGED from within ReleaseCapture, and a handler that cancels on it must find no drag
// here. The capture is released only if this view's window still holds it.
void KeyInput_Release(tKVTRACKVIEW* view) {
  view->dragMode = 0;
  g_keyDrag = KeyInputDrag{};
  if (view->window && GetCapture() == view->window) ReleaseCapture();
}

// Moves a keyframe and sorts the lane again; the keyframe's new index.
LONG KeyInput_MoveKey(SurroundKeyHost* host, LONG index, LONGLONG tick) {
  // The current mark carries the keyframe through the sort: it is set on the old index, and read
  // back once Normalize has reordered the lane. An answer out of range falls back to the old
  // index.
  EnvelopeHost_SetKey(host, index, nullptr, &tick, nullptr, nullptr);
  EnvelopeHost_SetCurrent(host, index);
  EnvelopeHost_Normalize(host);
  const LONG now = EnvelopeHost_GetCurrent(host);
  return now >= 0 && now < EnvelopeHost_GetKeyframeCount(host) ? now : index;
}

// An added keyframe at a time; its index, or -1 when none was added.
LONG KeyInput_Add(tKVTRACKVIEW* view, SurroundKeyHost* host, LONGLONG tick) {
  EnvelopeHost_BeginUndo(host, kKiUndoAdd);
  EnvelopeHost_RecordUndo(host);
  // Success is judged by the count, so an insert that leaves it unchanged ends the step with TRUE
  // and returns -1.
  const LONG before = EnvelopeHost_GetKeyframeCount(host);
  EnvelopeHost_InsertKey(host, std::max<LONGLONG>(0, tick));
  const bool added = EnvelopeHost_GetKeyframeCount(host) > before;
  EnvelopeHost_EndUndo(host, added ? FALSE : TRUE);
  KeyInput_Repaint(view);
  return added ? EnvelopeHost_FindSegment(host, std::max<LONGLONG>(0, tick)) : -1;
}

// The keyframe case relies on view->hit.keyframeIndex from the hit test that the track and bus
// entry points run just before.
void KeyInput_LeftPress(tKVTRACKVIEW* view, SurroundKeyHost* host, int kind, UINT code, WPARAM keys, int x, int y) {
  const bool doubleClick = code == WM_LBUTTONDBLCLK;
  const LONGLONG t = TrackView_TimeAtX(view, x);
  if (kind == KVTVKEYHIT_KEYFRAME && view->hit.keyframeIndex >= 0) {
    const LONG index = view->hit.keyframeIndex;
    // Returns before any capture or drag state is set, so the button up that follows a
    // double-click finds no active press and does not move the cursor.
    if (doubleClick) {
      POINT screen{x, y};
      if (view->window) ClientToScreen(view->window, &screen);
      host->OpenPanner(screen);
      return;
    }
    view->dragMode = kKiModePressed;
    view->mouseDown = POINT{x, y};
    // With the capture, moves and the button up still arrive when the mouse leaves the window;
    // without it a drag could be left open.
    if (view->window) SetCapture(view->window);
    const LONGLONG tick = KeyInput_Tick(host, index);
    g_keyDrag = KeyInputDrag{view, index, t - tick, tick, false};
    // SetKey gets a pointer only for the field being changed. In an expanded host the pressed
    // keyframe joins the selection and the others are left as they are.
    const BOOL on = TRUE, off = FALSE;
    // A collapsed host keeps one keyframe selected, with those at its time.
    for (LONG i = 0, n = EnvelopeHost_GetKeyframeCount(host); i < n; ++i) {
      if (i == index) EnvelopeHost_SetKey(host, i, nullptr, nullptr, &on, nullptr);
      else if (!host->Expanded() && KeyInput_Tick(host, i) != tick)
        EnvelopeHost_SetKey(host, i, nullptr, nullptr, &off, nullptr);
    }
    EnvelopeHost_SetCurrent(host, index);
    KeyInput_Repaint(view);
    return;
  }
  // A press with Shift adds at the exact time under the mouse, since KeyInput_Snap skips snapping
  // for Shift; a plain double-click adds at the snapped time.
  if (((keys & MK_SHIFT) || doubleClick) && host->Expanded()) KeyInput_Add(view, host, KeyInput_Snap(view, t, keys));
}

// Opens the undo step that KeyInput_LeftUp or KeyInput_Cancel must close. Ctrl is read only here,
// as the threshold is passed, so pressing or letting go of it later does not change the kind of
// drag.
void KeyInput_StartDrag(tKVTRACKVIEW* view, SurroundKeyHost* host, WPARAM keys) {
  KeyInputDrag& d = g_keyDrag;
  if (keys & MK_CONTROL) {
    // The copy lies next to the original and is the one dragged.
    EnvelopeHost_BeginUndo(host, kKiUndoCopy);
    // RecordUndo comes before the first change, as in the other edits here.
    EnvelopeHost_RecordUndo(host);
    LONG type = 0;
    EnvelopeHost_GetKeyframe(host, d.index, &type, nullptr, nullptr, nullptr, nullptr);
    const LONG before = EnvelopeHost_GetKeyframeCount(host);
    // One tick later gives the copy a time to be found by: for an original at 960, the insert and
    // the search both use 961. In time order the copy comes after the original, so d.index still
    // names the original when it is deselected below.
    EnvelopeHost_InsertKey(host, d.origin + 1);
    // If the count did not grow, the record stays as it was and the drag moves the original.
    if (EnvelopeHost_GetKeyframeCount(host) > before) {
      const LONG copy = EnvelopeHost_FindSegment(host, d.origin + 1);
      const BOOL on = TRUE, off = FALSE;
      EnvelopeHost_SetKey(host, d.index, nullptr, nullptr, &off, nullptr);
      EnvelopeHost_SetKey(host, copy, &type, nullptr, &on, nullptr);
      d.index = copy;
      d.origin = KeyInput_Tick(host, copy);
      d.copy = true;
    }
  } else {
    EnvelopeHost_BeginUndo(host, kKiUndoMove);
    EnvelopeHost_RecordUndo(host);
  }
  view->dragMode = kKiModeDragging;
}

void KeyInput_DragTo(tKVTRACKVIEW* view, SurroundKeyHost* host, WPARAM keys, int x) {
  KeyInputDrag& d = g_keyDrag;
  // A keyframe cannot be dragged past the end of the visible range: a view starting at 1000 with a
  // length of 4000 stops it at 5000.
  const LONGLONG end = std::max<LONGLONG>(0, view->visibleStart + view->visibleLength);
  LONGLONG t = std::clamp<LONGLONG>(TrackView_TimeAtX(view, x) - d.grab, 0, end);
  // Clamped a second time because snapping can leave the range again: with an end of 5000, a snap
  // from 4990 up to 5040 is pulled back to 5000.
  t = std::clamp<LONGLONG>(KeyInput_Snap(view, t, keys), 0, end);
  // Moves that snap to the time the keyframe already has skip the sort and the repaint.
  if (t == KeyInput_Tick(host, d.index)) return;
  // Passing a neighbour changes the index, so both the record and the view's hit take the new one.
  d.index = KeyInput_MoveKey(host, d.index, t);
  view->hit.keyframeIndex = d.index;
  KeyInput_Repaint(view);
}

// A press that never became a drag has changed no times and opened no undo step, so it is only
// released. A drag is reversed by hand, by deleting the copy or moving the keyframe back to its
// origin, before the step is closed with TRUE.
void KeyInput_Cancel(tKVTRACKVIEW* view, SurroundKeyHost* host) {
  if (view->dragMode == kKiModeDragging) {
    const KeyInputDrag d = g_keyDrag;
    if (d.copy) EnvelopeHost_DeleteKey(host, d.index);
    else KeyInput_MoveKey(host, d.index, d.origin);
    EnvelopeHost_EndUndo(host, TRUE);
    KeyInput_Repaint(view);
  }
  KeyInput_Release(view);
}

// The drag has already been applied move by move, so the release only closes its step.
void KeyInput_LeftUp(tKVTRACKVIEW* view, SurroundKeyHost* host, WPARAM keys, int x) {
  if (view->dragMode == kKiModeDragging) {
    EnvelopeHost_EndUndo(host, FALSE);
  } else {
    // Taking off the grab offset aims at the keyframe and not at the pointer: a click at 1050 on a
    // keyframe at 1000 gives 1000 before snapping. Shift skips the snap and extends the selection.
    const LONGLONG t = std::max<LONGLONG>(0, KeyInput_Snap(view, TrackView_TimeAtX(view, x) - g_keyDrag.grab, keys));
    TrackView_SetCursor(view, t, KVTVSEL_SEEK | ((keys & MK_SHIFT) ? KVTVSEL_EXTEND : 0u));
  }
  KeyInput_Release(view);
}

}  // namespace

BOOL TrackView_KeyframeDragActive(const tKVTRACKVIEW* view) { return view && KeyInput_Active(view) ? TRUE : FALSE; }

// The caller owns the returned menu; null means it could not be loaded.
HMENU TrackView_KeyframeMenu(tKVTRACKVIEW* view, SurroundKeyHost* host, int kind) {
  const int popup = kind == KVTVKEYHIT_KEYFRAME ? 5 : host->Expanded() ? 6 : 7;
  HMENU menu = UI_LoadPopupMenu(126, popup);
  if (!menu) return nullptr;
  TrackView_PrepareKeyframeMenu(view, host, kind, menu);
  tKVLIST* const tables[1] = {Keys_Table(KVKEYS_TRACKVIEW)};
  Keys_AppendKeyNamesToMenu(menu, tables, 1, TRUE);
  return menu;
}

void TrackView_PrepareKeyframeMenu(tKVTRACKVIEW* view, SurroundKeyHost* host, int kind, HMENU menu) {
  const LONG index = kind == KVTVKEYHIT_KEYFRAME ? view->hit.keyframeIndex : -1;
  LONG type = -1;
  if (index < 0 || !EnvelopeHost_GetKeyframe(host, index, &type, nullptr, nullptr, nullptr, nullptr)) {
    // This loop and the radio check below need the type commands to be consecutive and in the
    // order of the type values: type 2 checks KVTVKEYCMD_LINEAR + 2.
    for (UINT id = KVTVKEYCMD_LINEAR; id <= KVTVKEYCMD_SMOOTH; ++id) EnableMenuItem(menu, id, MF_BYCOMMAND | MF_GRAYED);
  } else if (type >= 0 && type <= static_cast<LONG>(KVTVKEYCMD_SMOOTH - KVTVKEYCMD_LINEAR)) {
    CheckMenuRadioItem(menu, KVTVKEYCMD_LINEAR, KVTVKEYCMD_SMOOTH, KVTVKEYCMD_LINEAR + static_cast<UINT>(type),
                       MF_BYCOMMAND);
  }
  // The same limit that TrackView_KeyframeCommand applies, so Delete is greyed where the command
  // would refuse.
  if (index < 0 || EnvelopeHost_GetKeyframeCount(host) < 2)
    EnableMenuItem(menu, KVCMD_KEYFRAME_DELETE, MF_BYCOMMAND | MF_GRAYED);
  if (kind != KVTVKEYHIT_KEYFRAME) SetMenuDefaultItem(menu, KVCMD_KEYFRAME_ADD, FALSE);
  // Only an expanded host adds from the menu; a collapsed one shows Add greyed.
  if (!host->Expanded()) EnableMenuItem(menu, KVCMD_KEYFRAME_ADD, MF_BYCOMMAND | MF_GRAYED);
}

// Returns TRUE only when an edit was made. The x and keys matter only to Add; delete and type
// changes act on the keyframe of the last hit test, so they check its index against the present
// count.
BOOL TrackView_KeyframeCommand(tKVTRACKVIEW* view, SurroundKeyHost* host, UINT command, int x, WPARAM keys) {
  const LONG index = view->hit.keyframeIndex;
  const LONG count = EnvelopeHost_GetKeyframeCount(host);
  BOOL done = FALSE;
  if (command == KVCMD_KEYFRAME_DELETE) {
    // The last keyframe of the lane stays.
    if (index < 0 || index >= count || count < 2) return FALSE;
    EnvelopeHost_BeginUndo(host, kKiUndoDelete);
    EnvelopeHost_RecordUndo(host);
    done = EnvelopeHost_DeleteKey(host, index) ? TRUE : FALSE;
    EnvelopeHost_EndUndo(host, done ? FALSE : TRUE);
    // After the delete the old index would name a different keyframe or none.
    if (done) view->hit.keyframeIndex = -1;
  } else if (command == KVCMD_KEYFRAME_ADD) {
    if (!host->Expanded()) return FALSE;
    done = KeyInput_Add(view, host, KeyInput_Snap(view, TrackView_TimeAtX(view, x), keys)) >= 0 ? TRUE : FALSE;
  } else if (command >= KVTVKEYCMD_LINEAR && command <= KVTVKEYCMD_SMOOTH) {
    if (index < 0 || index >= count) return FALSE;
    const LONG type = static_cast<LONG>(command - KVTVKEYCMD_LINEAR);
    EnvelopeHost_BeginUndo(host, kKiUndoType);
    EnvelopeHost_RecordUndo(host);
    done = EnvelopeHost_SetKey(host, index, &type, nullptr, nullptr, nullptr) ? TRUE : FALSE;
    EnvelopeHost_EndUndo(host, done ? FALSE : TRUE);
  } else {
    return FALSE;
  }
  if (done) {
    TrackView_EnsureCursorVisible(view, FALSE);
    KeyInput_Repaint(view);
  }
  return done;
}

// Returns 1 when the message was used up here and 0 when the caller may handle it.
LRESULT TrackView_KeyframeInput(tKVTRACKVIEW* view, SurroundKeyHost* host, int kind, UINT code, WPARAM keys,
                                LPARAM point) {
  if (!view || !host) return 0;
  const int x = KeyInput_X(point), y = KeyInput_Y(point);
  switch (code) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (view->dragMode != 0) return 0;
      const bool doubleClick = code == WM_LBUTTONDBLCLK;
      if (kind == KVTVKEYHIT_KEYFRAME ||
          (((keys & MK_SHIFT) || doubleClick) && host->Expanded() && kind == KVTVKEYHIT_LANE)) {
        KeyInput_LeftPress(view, host, kind, code, keys, x, y);
        return 1;
      }
      // Elsewhere in the lane a press may start a time selection.
      return 0;
    }
    case WM_MOUSEMOVE:
      if (!KeyInput_Active(view)) return 0;
      if (view->dragMode == kKiModePressed) {
        // Only horizontal travel counts, and the threshold itself is still a click: with 4, a move
        // of 4 pixels does nothing and 5 starts the drag. That same move then goes on to
        // KeyInput_DragTo.
        if (std::abs(x - view->mouseDown.x) <= view->dragThresholdX) return 1;
        KeyInput_StartDrag(view, host, keys);
      }
      KeyInput_DragTo(view, host, keys, x);
      return 1;
    case WM_LBUTTONUP:
      if (!KeyInput_Active(view)) return 0;
      KeyInput_LeftUp(view, host, keys, x);
      return 1;
    case KVTV_INPUT_CANCEL:
      if (!KeyInput_Active(view)) return 0;
      KeyInput_Cancel(view, host);
      return 1;
    case WM_RBUTTONDOWN: {
      if (view->dragMode != 0 || (keys & MK_LBUTTON) || (kind != KVTVKEYHIT_KEYFRAME && kind != KVTVKEYHIT_LANE))
        return 0;
      HMENU menu = TrackView_KeyframeMenu(view, host, kind);
      if (!menu) return 1;
      POINT screen{x, y + kKiMenuBelow};
      if (view->window) ClientToScreen(view->window, &screen);
      const UINT command = view->window ? UI_TrackPopupMenu(view->window, menu, &screen, TPM_NONOTIFY) : 0;
      // Without a window the menu is never tracked, so it is destroyed here and the command stays
      // 0.
      if (!view->window) DestroyMenu(menu);
      // Add uses the x of the right press, not the place where the menu item was chosen. Shift is
      // read again now, since it may have changed while the menu was open.
      if (command) TrackView_KeyframeCommand(view, host, command, x, static_cast<WPARAM>(GetKeyState(VK_SHIFT) & 0x8000 ? MK_SHIFT : 0));
      return 1;
    }
    default: return 0;
  }
}

LRESULT TrackView_TrackKeyframeInput(tKVTRACKVIEW* view, tKVTRACK* track, UINT code, WPARAM keys, LPARAM point) {
  if (!view) return 0;
  // A running drag stays with the track it began on.
  if (KeyInput_Active(view)) track = g_keyDragTrack;
  // While a bus drag runs in this view, g_keyDragTrack is null, so the call ends here before it
  // can clear g_keyDragBus.
  if (!track) return 0;
  g_keyDragBus = nullptr;
  TrackKeyHost host(track);
  int kind = 0;
  // Only presses need the kind. Skipping the hit test for moves and button up leaves
  // view->hit.keyframeIndex on the dragged keyframe.
  if (code == WM_LBUTTONDOWN || code == WM_LBUTTONDBLCLK || code == WM_RBUTTONDOWN)
    kind = TrackView_KeyframeHitTest(view, &host, KeyInput_X(point));
  const LRESULT result = TrackView_KeyframeInput(view, &host, kind, code, keys, point);
  // Remembers the track while a press or drag is still held, and forgets it once the message has
  // ended it.
  g_keyDragTrack = KeyInput_Active(view) ? track : nullptr;
  return result;
}

// The counterpart of TrackView_TrackKeyframeInput for a bus lane; each clears the other's pointer,
// so at most one of the two is set.
LRESULT TrackView_BusKeyframeInput(tKVTRACKVIEW* view, IKVMixerIn* bus, UINT code, WPARAM keys, LPARAM point) {
  if (!view) return 0;
  // A running drag stays with the bus it began on.
  if (KeyInput_Active(view)) bus = g_keyDragBus;
  if (!bus) return 0;
  g_keyDragTrack = nullptr;
  BusKeyHost host(bus);
  int kind = 0;
  if (code == WM_LBUTTONDOWN || code == WM_LBUTTONDBLCLK || code == WM_RBUTTONDOWN)
    kind = TrackView_KeyframeHitTest(view, &host, KeyInput_X(point));
  const LRESULT result = TrackView_KeyframeInput(view, &host, kind, code, keys, point);
  g_keyDragBus = KeyInput_Active(view) ? bus : nullptr;
  return result;
}
