// Tear-off and docking by dragging.
#include "shell/dock/dock_move.h"

#include <algorithm>
#include <cstdlib>

#include "platform/window/input.h"
#include "shell/dock/dock_group.h"
#include "shell/dock/dock_layout.h"
#include "shell/frame.h"

namespace {

// Pixels per axis: a press that strays 10 is still a click, 11 on either axis tears the window
// off.
constexpr int kTearOffDistance = 10;

tKVDOCKWND* g_moving = nullptr;
// Set by Dock_OnMoving, consumed by Dock_OnExitSizeMove; a null target means the window stays
// free.
tKVDOCKDROPTARGET g_drop{};
// Screen point and hit code of a press on a docked window, valid while its moveState is 4.
POINT g_press{};
WPARAM g_pressHit = 0;

RECT ClientOnScreen(HWND hwnd) {
  RECT r{};
  GetClientRect(hwnd, &r);
  POINT tl{r.left, r.top}, br{r.right, r.bottom};
  ClientToScreen(hwnd, &tl);
  ClientToScreen(hwnd, &br);
  return RECT{tl.x, tl.y, br.x, br.y};
}

// The torn flag is tested apart from the index because Dock_ShowHide tears a window off under the
// docked state.
bool IsFloating(const tKVDOCKWND* d) {
  DWORD index = d->state & KVDOCK_STATE_MASK;
  return index == KVDOCK_STATE_FLOATING || index == KVDOCK_STATE_TOPLEVEL || (d->state & KVDOCK_STATE_TORN);
}

// Group numbers start at 1 and sit at index n - 1; 0 reports that all ten are taken.
int FreeGroupNumber(tKVFRAME* frame) {
  for (int n = 1; n <= KVDOCK_GROUPS; ++n)
    if (!frame->groups[n - 1]) return n;
  return 0;
}

// The target under the cursor: groups and other floating windows first,
// then the main dock area.
bool FindTarget(tKVDOCKWND* dock, POINT cursor, const RECT& moving, tKVDOCKDROPTARGET* out) {
  tKVFRAME* frame = dock->frame;
  if (!frame) return false;
  for (tKVDOCKWND* g : frame->groups) {
    if (!g || !g->container || g == dock || !IsWindowVisible(g->container)) continue;
    RECT client = ClientOnScreen(g->container);
    if (!Dock_MatchesFloatingTarget(client, cursor, moving)) continue;
    std::vector<tKVDOCKCOLUMNSPAN> spans = Dock_GroupColumnSpans(g);
    // Spans come relative to the client area, the cursor in screen coordinates: with client.left
    // 300 a column at 120 becomes 420.
    for (tKVDOCKCOLUMNSPAN& s : spans) s.left += client.left;
    *out = {g, Dock_InsertionIntoGroup(spans, cursor.x)};
    return true;
  }
  for (tKVDOCKWND* w : frame->slots) {
    // Groups were tried above, and a docked window is reached through the group that holds it, so
    // just single floating windows remain.
    if (!w || w == dock || !w->container || (w->state & KVDOCK_IS_GROUP) || !IsFloating(w)) continue;
    RECT client = ClientOnScreen(w->container);
    if (!Dock_MatchesFloatingTarget(client, cursor, moving)) continue;
    *out = {w, Dock_InsertionIntoWindow(client, cursor.x)};
    return true;
  }
  if (frame->mainDock && frame->mainDock->container) {
    RECT area = ClientOnScreen(frame->mainDock->container);
    if (Dock_MatchesMainArea(area, cursor, moving)) {
      std::vector<tKVDOCKCOLUMNSPAN> spans = Dock_GroupColumnSpans(frame->mainDock);
      for (tKVDOCKCOLUMNSPAN& s : spans) s.left += area.left;
      *out = {frame->mainDock, Dock_InsertionIntoGroup(spans, cursor.x)};
      return true;
    }
  }
  return false;
}

// The rectangle the window would take in the target (screen coordinates).
RECT PlaceInTarget(const tKVDOCKDROPTARGET& t) {
  // A tab takes its column's rectangle, or the whole client area when the column index is out of
  // range. A new column or split is shown from the insertion point to the right edge.
  RECT client = ClientOnScreen(t.target->container);
  RECT r = client;
  switch (t.insertion.kind) {
    case kDockInsertTab:
      if (tKVDOCKGROUPDATA* g = Dock_GroupData(t.target)) {
        if (static_cast<size_t>(t.insertion.column) < g->columns.size()) {
          const RECT& c = g->columns[static_cast<size_t>(t.insertion.column)].rect;
          r = RECT{client.left + c.left, client.top + c.top, client.left + c.right, client.top + c.bottom};
        }
      }
      break;
    case kDockInsertNewColumn:
    case kDockInsertSplit:
      r.left = std::clamp<LONG>(t.insertion.x, client.left, client.right);
      break;
    case kDockInsertFill:
      break;
  }
  return r;
}

}  // namespace

const tKVDOCKDROPTARGET& Dock_CurrentDropTarget() { return g_drop; }
tKVDOCKWND* Dock_MovingWindow() { return g_moving; }

// Records what the later steps need: the starting rectangle, whose size comes back when a target
// is left, and where inside the window it was grabbed. A point left by a tear-off is used once
// instead of the current cursor.
void Dock_OnEnterSizeMove(tKVDOCKWND* dock) {
  dock->moveState = 1;
  RECT r{};
  GetWindowRect(dock->container, &r);
  dock->moveStart = r;
  POINT cursor{};
  if (dock->useStartPoint) {
    cursor = dock->startPoint;
    dock->useStartPoint = 0;
  } else {
    GetCursorPos(&cursor);
  }
  dock->grabOffset = POINT{cursor.x - r.left, cursor.y - r.top};
  g_moving = dock;
  g_drop = {};
}

void Dock_OnMoving(tKVDOCKWND* dock, RECT* moving) {
  if (!IsFloating(dock) || (dock->state & KVDOCK_IS_GROUP) || dock->id == KVDOCK_ID_EVENT_PROPS) return;
  if (GetKeyState(VK_CONTROL) & 0x8000) return;
  POINT cursor{};
  GetCursorPos(&cursor);
  tKVDOCKDROPTARGET found{};
  if (FindTarget(dock, cursor, *moving, &found)) {
    // Runs just on entering a target. The docked size must be taken here, before the rectangle is
    // replaced by the target's.
    if (!(dock->state & KVDOCK_DRAGGING_TO_TARGET)) {
      if (found.target == dock->frame->mainDock && dock->frame->dockMinimized)
        Frame_MinimizeDockArea(dock->frame, FALSE);
      dock->dockedWidth = moving->right - moving->left;
      dock->dockedHeight = moving->bottom - moving->top;
      dock->state |= KVDOCK_DRAGGING_TO_TARGET;
    }
    g_drop = found;
    dock->frame->dragTarget = found.target;
    *moving = PlaceInTarget(found);
    dock->grabOffset = POINT{cursor.x - moving->left, cursor.y - moving->top};
    return;
  }
  if (dock->state & KVDOCK_DRAGGING_TO_TARGET) {
    // Back to the cursor at the floating size.
    int w = dock->moveStart.right - dock->moveStart.left, h = dock->moveStart.bottom - dock->moveStart.top;
    // The grab offset was measured in the target's rectangle, which may be larger. An offset of
    // 500 in a window 300 wide becomes 299, so the window's right edge does not end up left of the
    // cursor.
    dock->grabOffset.x = std::min<LONG>(dock->grabOffset.x, std::max(0, w - 1));
    dock->grabOffset.y = std::min<LONG>(dock->grabOffset.y, std::max(0, h - 1));
    *moving = RECT{cursor.x - dock->grabOffset.x, cursor.y - dock->grabOffset.y, cursor.x - dock->grabOffset.x + w,
                   cursor.y - dock->grabOffset.y + h};
    dock->state &= ~static_cast<DWORD>(KVDOCK_DRAGGING_TO_TARGET);
    dock->frame->dragTarget = nullptr;
  }
  g_drop = {};
}

// A group takes the window directly. A single floating window first becomes member 0 of a new
// group, and the dragged window then joins it as a tab or as a second column. Without a target or
// a frame nothing happens.
void Dock_DockInto(tKVDOCKWND* dock, const tKVDOCKDROPTARGET& t) {
  tKVDOCKWND* target = t.target;
  tKVFRAME* frame = dock->frame;
  if (!target || !frame) return;
  tKVDOCKWND* group = target;
  if (!(target->state & KVDOCK_IS_GROUP)) {
    // A single floating window: the two become a new group at its place.
    int n = FreeGroupNumber(frame);
    // With all ten groups in use both windows stay as they are.
    if (!n) return;
    // The rectangle must be read now, as Dock_ChangeState below destroys the target's container.
    // It goes into the live layout under the group's number, which also forms the high word of the
    // position: group 3 gives 0x30000.
    RECT r{};
    GetWindowRect(target->container, &r);
    Dock_LiveLayout().groups[n - 1] = r;
    group = Dock_FindOrCreateGroup(frame, static_cast<DWORD>(n) << 16, nullptr);
    if (!group) return;
    target->dockedWidth = r.right - r.left;
    Dock_ChangeState(target, KVDOCK_STATE_GROUP, (static_cast<DWORD>(n) << 16) | KVDOCK_POS_IN_GROUP,
                     Dock_MakeSlot(0, 0, true), FALSE);
    if (t.insertion.kind == kDockInsertSplit) {
      // The split point is in screen coordinates, the column start in client ones. Column 1 is
      // opened before the window is put into it.
      RECT client = ClientOnScreen(group->container);
      Dock_GroupOpenColumn(group, 1, t.insertion.x - client.left);
      Dock_ChangeState(dock, KVDOCK_STATE_GROUP, (static_cast<DWORD>(n) << 16) | KVDOCK_POS_IN_GROUP,
                       Dock_MakeSlot(1, 0, true), FALSE);
    } else {
      Dock_ChangeState(dock, KVDOCK_STATE_GROUP, (static_cast<DWORD>(n) << 16) | KVDOCK_POS_IN_GROUP,
                       Dock_MakeSlot(0, 63, true), FALSE);
    }
    return;
  }
  // Group number 0 gives position 0, without the in-group flag.
  const int number = Dock_GroupNumber(group);
  const DWORD position = (static_cast<DWORD>(number) << 16) | (number ? KVDOCK_POS_IN_GROUP : 0);
  // The fill case keeps this slot, column 0. A tab goes to the column that was hit, while a new
  // column opens to its right: a hit on column 2 opens column 3.
  DWORD slot = Dock_MakeSlot(0, 0, true);
  if (t.insertion.kind == kDockInsertTab) {
    slot = Dock_MakeSlot(static_cast<DWORD>(t.insertion.column), 63, true);
  } else if (t.insertion.kind == kDockInsertNewColumn) {
    RECT client = ClientOnScreen(group->container);
    Dock_GroupOpenColumn(group, t.insertion.column + 1, t.insertion.x - client.left);
    slot = Dock_MakeSlot(static_cast<DWORD>(t.insertion.column) + 1, 0, true);
  }
  Dock_ChangeState(dock, KVDOCK_STATE_GROUP, position, slot, FALSE);
}

void Dock_OnExitSizeMove(tKVDOCKWND* dock) {
  dock->moveState = 0;
  if (g_moving == dock) g_moving = nullptr;
  // Copied and cleared before docking, so the shared target is already empty while windows are
  // rebuilt.
  tKVDOCKDROPTARGET drop = g_drop;
  g_drop = {};
  if (dock->frame) dock->frame->dragTarget = nullptr;
  // Both are needed: the flag says this window had snapped to a target, the pointer says which.
  const bool chosen = (dock->state & KVDOCK_DRAGGING_TO_TARGET) && drop.target;
  dock->state &= ~static_cast<DWORD>(KVDOCK_DRAGGING_TO_TARGET);
  if (chosen) {
    Dock_DockInto(dock, drop);
  } else if (dock->state & KVDOCK_STATE_TORN) {
    // Torn off and let go over nothing: it stays where it was dropped.
    RECT r{};
    // Read before the state change replaces the container. Dock_ChangeState itself fills the
    // floating rectangle just when a window leaves a dock with no width saved.
    GetWindowRect(dock->container, &r);
    dock->floatLeft = r.left;
    dock->floatTop = r.top;
    dock->floatWidth = r.right - r.left;
    dock->floatHeight = r.bottom - r.top;
    Dock_ChangeState(dock, KVDOCK_STATE_FLOATING, dock->dockPosition, dock->groupSlot, FALSE);
  }
  if (dock->ops && dock->ops->wndProc) dock->ops->wndProc(dock, WM_FRAME_DOCK_LAYOUT, 0, 0);
}

// Floating, torn and group containers get the system's own handling, which starts the move loop. A
// docked window is merely armed: moveState 4 and the capture let Dock_OnTearOffMouse decide
// whether the press becomes a drag.
LRESULT Dock_OnNcLButtonDown(tKVDOCKWND* dock, WPARAM hit, LPARAM lParam) {
  DWORD index = dock->state & KVDOCK_STATE_MASK;
  if ((dock->state & (KVDOCK_IS_GROUP | KVDOCK_STATE_TORN)) ||
      (index != KVDOCK_STATE_DOCKED && index != KVDOCK_STATE_GROUP))
    return DefWindowProcW(dock->container, WM_NCLBUTTONDOWN, hit, lParam);
  if (hit == HTCLOSE || hit == HTMAXBUTTON) return 0;  // the strip's buttons
  dock->moveState = 4;
  // Non-client messages carry screen coordinates, so the point is kept unconverted.
  g_press = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  g_pressHit = hit;
  SetCapture(dock->container);
  return 0;
}

BOOL Dock_OnTearOffMouse(tKVDOCKWND* dock, UINT msg, LPARAM lParam) {
  if (dock->moveState != 4) return FALSE;
  if (msg == WM_LBUTTONUP || msg == WM_CAPTURECHANGED) {
    // Disarmed before the capture is released, because ReleaseCapture sends WM_CAPTURECHANGED,
    // which must find nothing armed.
    dock->moveState = 0;
    if (msg == WM_LBUTTONUP && GetCapture() == dock->container) ReleaseCapture();
    return TRUE;
  }
  if (msg != WM_MOUSEMOVE) return FALSE;
  POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  // WM_MOUSEMOVE carries client coordinates, while the press was stored in screen ones.
  ClientToScreen(dock->container, &pt);
  if (std::abs(pt.x - g_press.x) <= kTearOffDistance && std::abs(pt.y - g_press.y) <= kTearOffDistance) return TRUE;
  dock->moveState = 0;
  if (GetCapture() == dock->container) ReleaseCapture();
  // The window leaves its dock under the press, the same part grabbed.
  RECT r{};
  GetWindowRect(dock->container, &r);
  // Shifted by the distance dragged: left 200, pressed at 250, now at 265 gives left 215, and the
  // cursor is still 50 pixels in. A small window grows to at least 100 by 60.
  dock->floatLeft = r.left + (pt.x - g_press.x);
  dock->floatTop = r.top + (pt.y - g_press.y);
  dock->floatWidth = std::max<LONG>(r.right - r.left, 100);
  dock->floatHeight = std::max<LONG>(r.bottom - r.top, 60);
  Dock_ShowHide(dock, 1);
  if (dock->container) {
    // Dock_ShowHide replaced the container, so the press is repeated on the new one, where the
    // torn flag leads it to the system move loop. A client hit is passed as the caption so that it
    // moves the window; Dock_OnEnterSizeMove picks up the start point.
    dock->startPoint = pt;
    dock->useStartPoint = 1;
    SendMessageW(dock->container, WM_NCLBUTTONDOWN, g_pressHit == HTCLIENT ? HTCAPTION : g_pressHit,
                 MAKELPARAM(pt.x, pt.y));
  }
  return TRUE;
}
