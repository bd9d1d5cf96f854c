// State changes of docked windows and the container's system menu.
#include <algorithm>

#include "platform/gdi/dc.h"
#include "platform/gdi/text.h"
#include "platform/window/menu.h"
#include "platform/window/metrics.h"
#include "shell/dock/dock.h"
#include "shell/dock/dock_group.h"
#include "shell/frame.h"
#include "shell/strings.h"
#include "tarnk/core/ui/uifont.h"

namespace {

// Counts the closing zero, so a title is carried over up to 127 characters.
constexpr int kTitleChars = 128;

void FitViewToContainer(tKVDOCKWND* dock) {
  if (!dock->view || !dock->container) return;
  RECT client{};
  GetClientRect(dock->container, &client);
  SetWindowPos(dock->view, nullptr, 0, 0, client.right, client.bottom, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

// Moves a window to another state by building a new container around the same view. The view is
// parked on the frame, the old container destroyed, the new state stored, a container created from
// it and the view put back. Container handles held from before the call are therefore stale.
void Dock_ChangeState(tKVDOCKWND* dock, DWORD newState, DWORD dockPosition, DWORD groupSlot, BOOL dragging) {
  // Just these bits are replaced; the others in the state survive the change.
  const DWORD keepMask = KVDOCK_STATE_MASK | KVDOCK_TOOLBAR;
  DWORD wanted = newState & KVDOCK_STATE_MASK;
  // A toolbar request is dropped without notice when the window does not allow one.
  if ((dock->state & KVDOCK_TOOLBAR_ALLOWED) && (newState & KVDOCK_TOOLBAR)) wanted |= KVDOCK_TOOLBAR;
  const DWORD next = (dock->state & ~keepMask) | wanted;
  // An unchanged request is ignored, unless the container is missing and has to be created.
  if (next == dock->state && dockPosition == dock->dockPosition && groupSlot == dock->groupSlot && dock->container)
    return;
  tKVFRAME* frame = dock->frame;
  HWND old = dock->container;
  WCHAR title[kTitleChars] = {};
  // Must be read while the old container exists; the new one is created with it.
  if (old) GetWindowTextW(old, title, kTitleChars);
  // Leaving a dock: the floating rectangle starts where the window was.
  const DWORD oldIndex = dock->state & KVDOCK_STATE_MASK;
  const DWORD newIndex = next & KVDOCK_STATE_MASK;
  // A width already saved wins, so a window that floated before goes back to its earlier place.
  if (old && (oldIndex == KVDOCK_STATE_DOCKED || oldIndex == KVDOCK_STATE_GROUP) &&
      newIndex != KVDOCK_STATE_DOCKED && newIndex != KVDOCK_STATE_GROUP && !dock->floatWidth) {
    RECT r{};
    GetWindowRect(old, &r);
    dock->floatLeft = r.left;
    dock->floatTop = r.top;
    dock->floatWidth = r.right - r.left;
    dock->floatHeight = r.bottom - r.top;
  }
  // The view waits on the frame while its container is replaced: the old
  // group may close with the old container inside it.
  if (dock->view && frame && frame->frameWindow) {
    ShowWindow(dock->view, SW_HIDE);
    SetParent(dock->view, frame->frameWindow);
  }
  // Clearing the user data first keeps messages sent during destruction from finding the dock
  // through it.
  if (old) SetWindowLongPtrW(old, GWLP_USERDATA, 0);
  dock->container = nullptr;
  if (tKVDOCKWND* group = dock->group) Dock_GroupRemove(group, dock);
  if (old && IsWindow(old)) DestroyWindow(old);
  dock->state = next;
  dock->dockPosition = dockPosition;
  dock->groupSlot = groupSlot;
  if (dragging) dock->state |= KVDOCK_DRAGGING_TO_TARGET;
  // When no container can be made the dock window is destroyed as a whole.
  if (!Dock_CreateContainer(dock, title, nullptr)) {
    Dock_DestroyWindow(dock);
    return;
  }
  if (dock->view) {
    SetParent(dock->view, dock->container);
    FitViewToContainer(dock);
    ShowWindow(dock->view, SW_SHOW);
  }
  if (dock->ops && dock->ops->recreated) dock->ops->recreated(dock, dock->container);
  // States up to floating appear without taking the activation.
  ShowWindow(dock->container, newIndex <= KVDOCK_STATE_FLOATING ? SW_SHOWNOACTIVATE : SW_SHOW);
  // The group is arranged before the frame lays itself out again.
  if (dock->group) Dock_LayoutGroup(dock->group);
  if (frame && frame->frameWindow) Frame_OnSize(frame, SIZE_RESTORED);
}

// With 0 the window is destroyed; otherwise it becomes a torn popup at the floating rectangle,
// which the caller sets beforehand. The position loses its high word, the group number: 0x30001
// becomes 0x0001.
void Dock_ShowHide(tKVDOCKWND* dock, int tearOff) {
  if (!tearOff) {
    Dock_DestroyWindow(dock);
    return;
  }
  // The callback runs twice, with a last argument of 1 before the container is replaced and 0
  // after.
  if (dock->ops && dock->ops->tearOff) dock->ops->tearOff(dock, 1, 1);
  // Torn off, the window follows the cursor as a popup until it is let go.
  Dock_ChangeState(dock, KVDOCK_STATE_DOCKED | KVDOCK_STATE_TORN, dock->dockPosition & 0xFFFF, 0, FALSE);
  if (dock->container) {
    dock->state |= KVDOCK_STATE_TORN;
    SetWindowPos(dock->container, HWND_TOP, dock->floatLeft, dock->floatTop, dock->floatWidth, dock->floatHeight,
                 SWP_SHOWWINDOW | SWP_NOACTIVATE);
  }
  if (dock->ops && dock->ops->tearOff) dock->ops->tearOff(dock, 1, 0);
}

LRESULT Dock_SysCommand(tKVDOCKWND* dock, UINT command, LPARAM lParam) {
  const DWORD index = dock->state & KVDOCK_STATE_MASK;
  // The low four bits of a system command are used by Windows itself, so they are masked off for
  // this test.
  switch (command & 0xFFF0) {
    case SC_MINIMIZE:
    case SC_MAXIMIZE:
      if (index == KVDOCK_STATE_FLOATING) return 0;
      break;
    default:
      break;
  }
  switch (command) {
    case KVDOCK_CMD_FLOATING:
      // Flips bit 1 of the state index, so 1 becomes 3 and 3 becomes 1; choosing the command again
      // goes back. The toolbar bit is passed along because Dock_ChangeState clears it otherwise.
      Dock_ChangeState(dock, (index ^ 0x2) | (dock->state & KVDOCK_TOOLBAR), dock->dockPosition, dock->groupSlot,
                       FALSE);
      return 0;
    case KVDOCK_CMD_DOCKING:
      // The same toggle on bit 0.
      Dock_ChangeState(dock, (index ^ 0x1) | (dock->state & KVDOCK_TOOLBAR), dock->dockPosition, dock->groupSlot,
                       FALSE);
      return 0;
    case KVDOCK_CMD_TOOLBAR:
      if (dock->state & KVDOCK_TOOLBAR_ALLOWED)
        Dock_ChangeState(dock, index | ((dock->state & KVDOCK_TOOLBAR) ^ KVDOCK_TOOLBAR), dock->dockPosition,
                         dock->groupSlot, FALSE);
      return 0;
    case KVDOCK_CMD_MAXCOLUMN:
      // The container's parent does the work and gets the dock as the message's LPARAM.
      if (HWND parent = GetParent(dock->container))
        SendMessageW(parent, WM_COMMAND, KVDOCK_CMD_MAXCOLUMN, reinterpret_cast<LPARAM>(dock));
      return 0;
    default:
      return DefWindowProcW(dock->container, WM_SYSCOMMAND, command, lParam);
  }
}

// The check marks mirror the bits that Dock_SysCommand flips. The docking entry is left out while
// the window is a toolbar, and the toolbar entry unless it is allowed.
void Dock_AppendStateMenu(tKVDOCKWND* dock, HMENU menu) {
  if (GetMenuItemCount(menu) > 0) AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  const DWORD index = dock->state & KVDOCK_STATE_MASK;
  const bool docked = index == KVDOCK_STATE_DOCKED || index == KVDOCK_STATE_GROUP;
  AppendMenuW(menu, MF_STRING | (docked ? 0 : MF_CHECKED), KVDOCK_CMD_FLOATING, App_String(1311));
  if (!(dock->state & KVDOCK_TOOLBAR))
    AppendMenuW(menu, MF_STRING | ((dock->state & 0x1) ? MF_CHECKED : 0), KVDOCK_CMD_DOCKING, App_String(1312));
  if (dock->state & KVDOCK_TOOLBAR_ALLOWED)
    AppendMenuW(menu, MF_STRING | ((dock->state & KVDOCK_TOOLBAR) ? MF_CHECKED : 0), KVDOCK_CMD_TOOLBAR,
                App_String(1313));
}

// The group brings the window's tab forward before the focus moves, so the focus goes to the
// member being shown. Null or a missing container is ignored.
void Dock_Activate(tKVDOCKWND* dock) {
  if (!dock || !dock->container) return;
  if (dock->frame) Frame_SetActiveView(dock->frame, dock->id);
  if (dock->group) Dock_GroupShowMember(dock->group, dock->id);
  if ((dock->state & KVDOCK_STATE_MASK) <= KVDOCK_STATE_FLOATING) BringWindowToTop(dock->container);
  SetFocus(dock->view ? dock->view : dock->container);
}

// The insets are added on both sides: a client width of 300 with insets of 4 and 4 gives 308. The
// docked size is stored even without a container; inside a group the group's layout then sets the
// real size.
void Dock_SetClientSize(tKVDOCKWND* dock, int width, int height) {
  const RECT& in = dock->insets;
  const int w = width + in.left + in.right, h = height + in.top + in.bottom;
  dock->dockedWidth = w;
  dock->dockedHeight = h;
  if (!dock->container) return;
  if ((dock->state & KVDOCK_STATE_MASK) <= KVDOCK_STATE_FLOATING) {
    dock->floatWidth = w;
    dock->floatHeight = h;
    SetWindowPos(dock->container, nullptr, 0, 0, w, h, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
  } else if (dock->group) {
    Dock_LayoutGroup(dock->group);
  }
}

void Dock_SetDefaultSize(tKVDOCKWND*, WINDOWPLACEMENT* placement) {
  // About 60 by 24 characters of the UI font, at most a third of the desktop.
  int charWidth = 7, lineHeight = 16;
  if (HDC dc = GetDC(nullptr)) {
    HGDIOBJ old = SelectObject(dc, KvGetUIFont(100));
    TEXTMETRICW tm{};
    if (GetTextMetricsW(dc, &tm)) {
      charWidth = std::max<int>(1, tm.tmAveCharWidth);
      lineHeight = std::max<int>(1, tm.tmHeight);
    }
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
  }
  // With 7 by 16 characters on a 1920 by 1080 screen the width is min(420, 640) = 420 and the
  // height min(384, 360) = 360. The top left corner is kept.
  const int w = std::min(60 * charWidth, std::max(200, GetSystemMetrics(SM_CXSCREEN) / 3));
  const int h = std::min(24 * lineHeight, std::max(150, GetSystemMetrics(SM_CYSCREEN) / 3));
  RECT& r = placement->rcNormalPosition;
  r.right = r.left + w;
  r.bottom = r.top + h;
}
