// Applying a dock layout to the running frame: views closed, moved or
// opened through their View commands, groups moved, the frame placed.
#include "res/commandids.h"
#include "shell/dock/dock.h"
#include "shell/dock/dock_layout.h"
#include "shell/frame.h"
#include "shell/timedisplay.h"

namespace {

// Brings the frame's docked windows in line with a layout. Dock_ApplyLayout first updates the
// windows already open and copies the wanted slots and group rectangles into the live layout, then
// opens what is missing by sending View commands, and last places groups, dock and frame.
// Dock_OpenStartupViews opens views from the live layout itself. Both share OpenMissing, which
// leaves filled slots alone.
constexpr UINT kToolbarCommand = KVCMD_VIEW_TOOLBAR;
constexpr UINT kTrackViewFocusCommand = KVCMD_VIEW_FOCUS_TO_TRACK_VIEW;
constexpr int kTimeDisplaySlot = 12;

bool InMainArea(const tKVDOCKWND* d) {
  DWORD index = d->state & KVDOCK_STATE_MASK;
  return (index == KVDOCK_STATE_DOCKED || index == KVDOCK_STATE_GROUP) && (d->dockPosition >> 16) == 0;
}

void OpenMissing(tKVFRAME* frame, const tKVDOCKLAYOUT& layout, bool startup) {
  for (UINT command : Dock_OpenOrder(layout)) {
    if (startup && command == kTrackViewFocusCommand) continue;
    int slot = Dock_SlotOfCommand(command);
    if (slot < 0 || frame->slots[slot]) continue;
    // Sent rather than posted, so each command has run before the next slot is tested.
    SendMessageW(frame->frameWindow, WM_COMMAND, command, 0);
  }
}

}  // namespace

HRESULT Dock_ApplyLayout(tKVFRAME* frame, const tKVDOCKLAYOUT& layout) {
  tKVDOCKLAYOUT& live = Dock_LiveLayout();
  for (int s = 1; s < KVDOCK_FIXED_SLOTS; ++s) {
    const tKVDOCKSLOTPLACEMENT& wanted = layout.slots[s];
    tKVDOCKWND* w = frame->slots[s];
    if (!w) {
      // Nothing to move yet, but the live entry must be in place before OpenMissing runs, because
      // a new window in a fixed slot takes its saved state.
      live.slots[s] = wanted;
      continue;
    }
    if (!wanted.commandId) {
      // A window the layout does not want is closed only outside the main dock area; inside it,
      // the window stays open and keeps its live entry.
      if (!InMainArea(w)) {
        Dock_DestroyWindow(w);
        live.slots[s] = wanted;
      }
      continue;
    }
    live.slots[s] = wanted;
    if (wanted.placement.length != sizeof(WINDOWPLACEMENT)) continue;
    const RECT& n = wanted.placement.rcNormalPosition;
    // The placement stores edges and the record stores sizes: left 100 and right 500 give a width
    // of 400. Set before Dock_ChangeState, which makes the new container.
    w->floatLeft = n.left;
    w->floatTop = n.top;
    w->floatWidth = n.right - n.left;
    w->floatHeight = n.bottom - n.top;
    if ((wanted.state & KVDOCK_STATE_MASK) == KVDOCK_STATE_GROUP) {
      w->dockedWidth = n.right - n.left;
      w->dockedHeight = n.bottom - n.top;
    } else {
      w->dockedWidth = wanted.dockedWidth;
      w->dockedHeight = wanted.dockedHeight;
    }
    Dock_ChangeState(w, wanted.state, wanted.dockPosition, wanted.groupSlot, FALSE);
    // The slot is read again after the state change. The mask includes the torn bit 0x4, so only
    // plain top-level (0) and floating (1) windows take the placement.
    if (frame->slots[s] == w && w->container && (w->state & KVDOCK_STATE_MASK) <= KVDOCK_STATE_FLOATING)
      SetWindowPlacement(w->container, &wanted.placement);
  }
  // Copied before OpenMissing, since a group made for a newly opened view starts at its saved
  // rectangle; the loop below moves the groups that exist by then.
  for (int g = 0; g < KVDOCK_GROUPS; ++g) live.groups[g] = layout.groups[g];
  OpenMissing(frame, layout, false);
  for (int g = 0; g < KVDOCK_GROUPS; ++g) {
    tKVDOCKWND* group = frame->groups[g];
    const RECT& r = layout.groups[g];
    if (group && group->container && r.right > r.left && r.bottom > r.top)
      SetWindowPos(group->container, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
  }
  frame->dockMinimized = layout.dockMinimized;
  frame->dockOnSide = layout.dockOnSide;
  if (layout.dockSize > 0) Frame_SetDockSize(frame, layout.dockSize);
  live.dockSize = layout.dockSize;
  live.dockMinimized = layout.dockMinimized;
  live.dockOnSide = layout.dockOnSide;
  if (frame->frameWindow) {
    Frame_OnSize(frame, SIZE_RESTORED);
    if (layout.applyPlacement && layout.frame.length == sizeof(WINDOWPLACEMENT))
      SetWindowPlacement(frame->frameWindow, &layout.frame);
  }
  return S_OK;
}

void Dock_OpenStartupViews(tKVFRAME* frame) {
  if (!frame || !frame->frameWindow) return;
  SendMessageW(frame->frameWindow, WM_COMMAND, kToolbarCommand, 0);
  // A copy, so clearing the time display's command below leaves the live layout unchanged.
  tKVDOCKLAYOUT layout = Dock_LiveLayout();
  // The time display has its own show call.
  const bool timeDisplay = layout.slots[kTimeDisplaySlot].commandId != 0;
  layout.slots[kTimeDisplaySlot].commandId = 0;
  OpenMissing(frame, layout, true);
  if (timeDisplay && !frame->slots[kTimeDisplaySlot]) TimeDisplay_Show(FALSE, FALSE);
}
