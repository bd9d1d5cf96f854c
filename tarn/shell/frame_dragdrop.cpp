// Drags over the frame routed to the docked window under the pointer.
#include "shell/dock/dock.h"
#include "shell/frame.h"
#include "trackview/trackdrop.h"

namespace {

constexpr LRESULT kInsideDragAnswer = 15;
constexpr WORD kNoDropCursor = 32648;

bool Contains(const tKVDOCKWND* d, POINT screen) {
  // Hidden tabs do not count; the frame itself may be hidden.
  if (!d || !d->container || !(GetWindowLongW(d->container, GWL_STYLE) & WS_VISIBLE) || !d->ops || !d->ops->dragDrop)
    return false;
  RECT r{};
  GetWindowRect(d->container, &r);
  return PtInRect(&r, screen) != FALSE;
}

bool IsDocked(const tKVDOCKWND* d) {
  DWORD index = d->state & KVDOCK_STATE_MASK;
  return index == KVDOCK_STATE_DOCKED || index == KVDOCK_STATE_GROUP;
}

LRESULT Ask(tKVDOCKWND* d, void* files, POINT screen, int mode) {
  return d->ops->dragDrop(d, files, screen.x, screen.y, mode);
}

}  // namespace

tKVDOCKWND* Frame_FindDropTarget(tKVFRAME* frame, POINT screen) {
  tKVDOCKWND* floating = nullptr;
  for (int s = 1; s < KVFRAME_SLOTS; ++s) {
    tKVDOCKWND* d = frame->slots[s];
    if (!Contains(d, screen)) continue;
    if (IsDocked(d)) return d;
    if (!floating) floating = d;
  }
  if (floating) return floating;
  // The main track view takes drops over it like a docked window.
  tKVDOCKWND* view = frame->trackView ? TrackView_DropDock(frame->trackView) : nullptr;
  return Contains(view, screen) ? view : nullptr;
}

LRESULT Frame_DragOver(tKVFRAME* frame, void* files, POINT screen) {
  tKVDOCKWND* target = Frame_FindDropTarget(frame, screen);
  if (frame->dragTarget && frame->dragTarget != target) Ask(frame->dragTarget, nullptr, screen, KVDOCK_DRAG_LEAVE);
  frame->dragTarget = target;
  if (!target) {
    // Over no docked window the drag goes on, showing that nothing takes it
    // here: a drag that starts there must not read as refused.
    SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(kNoDropCursor)));
    return kNoDropCursor;
  }
  LRESULT answer = Ask(target, files, screen, KVDOCK_DRAG_OVER);
  return frame->dragInside ? kInsideDragAnswer : answer;
}

BOOL Frame_DragEnterWindow(tKVFRAME* frame, void* files, POINT screen) {
  tKVDOCKWND* target = Frame_FindDropTarget(frame, screen);
  return target && Ask(target, files, screen, KVDOCK_DRAG_ACCEPT) != 0;
}

void Frame_DragLeave(tKVFRAME* frame) {
  if (frame->dragTarget) Ask(frame->dragTarget, nullptr, POINT{0, 0}, KVDOCK_DRAG_LEAVE);
  frame->dragTarget = nullptr;
}

BOOL Frame_DropOnView(tKVFRAME* frame, void* files, POINT screen, BOOL move) {
  tKVDOCKWND* target = Frame_FindDropTarget(frame, screen);
  frame->dragTarget = nullptr;
  if (!target) return FALSE;
  // The view that started the drag takes its own drop as a move or copy;
  // any other view gets the files that opened, as a copy.
  bool own = frame->dragInside && target->id == frame->dropOwnerId;
  Ask(target, files, screen, own && move ? KVDOCK_DROP_MOVE : KVDOCK_DROP_COPY);
  return TRUE;
}
