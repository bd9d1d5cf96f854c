// Moving tracks by dragging their headers: where the selected rows would
// land, the insertion line that shows it, and the drop as one undo step
// that puts the whole tree order back.
#include <algorithm>

#include "project/projlock.h"
#include "project/project.h"
#include "project/project_tree_edits.h"
#include "project/undo/undo.h"
#include "tracks/track.h"
#include "tracks/tracktree.h"
#include "trackview/tracklist.h"

namespace {

constexpr DWORD kTlDragMoveStep = 52;
constexpr int kTlDragSplitter = 5;

// UpdateWindow paints at once, so the drop marks keep up with the mouse while a drag floods the
// queue with moves.
void TlDrag_Redraw(tKVTRACKVIEW* view) {
  TrackList_InvalidateRows(view);
  if (view->window) UpdateWindow(view->window);
}

}  // namespace

// A negative index hides the line, any other shows it. An unchanged value returns early, which
// spares a full repaint on every mouse move.
void TrackList_SetDropIndex(tKVTRACKVIEW* view, int index) {
  tKVTRACKLISTSTATE* state = TrackList_State(view);
  if (!state || (state->dropIndex == index && state->dropLine == (index >= 0))) return;
  state->dropIndex = index;
  state->dropLine = index >= 0;
  TlDrag_Redraw(view);
}

void TrackList_SetDropParent(tKVTRACKVIEW* view, tKVTRACKNODE* row) {
  tKVTRACKLISTSTATE* state = TrackList_State(view);
  if (!state || state->dropParent == row) return;
  state->dropParent = row;
  TlDrag_Redraw(view);
}

void TrackList_SetDropHighlight(tKVTRACKVIEW* view, int index) {
  tKVTRACKLISTSTATE* state = TrackList_State(view);
  if (!state || state->dropHighlight == index) return;
  state->dropHighlight = index;
  TlDrag_Redraw(view);
}

void TrackList_ClearHover(tKVTRACKVIEW* view) {
  tKVTRACKLISTSTATE* state = TrackList_State(view);
  if (!state) return;
  // Must be worked out before the fields are reset, or the old marks would stay on screen.
  // Resetting the four fields directly also costs one repaint at most, where the setters would
  // each cause their own.
  const bool shown = state->dropLine || state->dropParent || state->dropHighlight >= 0;
  state->dropIndex = -1;
  state->dropLine = FALSE;
  state->dropHighlight = -1;
  state->dropParent = nullptr;
  if (shown) TlDrag_Redraw(view);
}

// The pressed row has to be selected, and a null parent is refused. The walk goes from the parent
// up to the root, so a selected folder anywhere above the target forbids the drop too.
BOOL TrackList_CanDrop(const tKVTRACKVIEW* view, int pressRow, const tKVTRACKNODE* parent) {
  const tKVTRACKNODE* pressed = TrackView_GetRow(view, pressRow);
  if (!pressed || !TrackNode_IsSelected(pressed) || !parent) return FALSE;
  // A selected folder cannot take itself or its own contents.
  for (const tKVTRACKNODE* p = parent; p && p->kind != KVTRACKNODE_ROOT; p = p->parent)
    if (TrackNode_IsSelected(p)) return FALSE;
  return TRUE;
}

int TrackList_DropTracks(tKVTRACKVIEW* view, int index, tKVTRACKNODE* parent) {
  tKVPROJECT* project = view->project;
  tKVTRACKNODE* root = TrackView_TreeRoot(view);
  if (!project || !root) return 0;
  if (!parent) parent = root;
  // Dropped where the anchor row already stands: nothing moves.
  const tKVTRACKNODE* anchor = TrackView_GetRow(view, view->anchorRow);
  if (index == view->anchorRow && anchor && anchor->parent == parent) return 0;
  // Kept as a node because row numbers change with the move; its new rowIndex is read after the
  // layout.
  tKVTRACKNODE* focus = TrackView_GetRow(view, view->focusTrack);
  // If no step can be opened, the move still goes ahead, only without an undo step.
  const bool asStep = SUCCEEDED(Undo_Begin(project, kTlDragMoveStep, nullptr));
  // Without the order on record the move could not be undone: not made.
  if (asStep && FAILED(Undo_RecordTrackTree(project, kUndoKindTrackTree))) {
    Undo_End(project, 0);
    return 0;
  }
  int moved;
  {
    // The write lock covers the tree change alone and is released at the end of this block, before
    // the dirty flag, the undo step and the layout.
    ProjectLock lock(project, ProjectLock::kWrite);
    moved = TrackTree_MoveSelected(root, index, parent);
  }
  if (moved) {
    Project_SetDirty(project, KVDIRTY_TRACKORDER);
    if (asStep) Undo_MarkChanged(project);
  }
  if (asStep) Undo_End(project, 0);
  if (!moved) return 0;
  TrackView_LayoutRows(view);
  if (focus) {
    view->focusTrack = static_cast<int>(focus->rowIndex);
    view->anchorRow = view->focusTrack;
  }
  if (tKVTRACKLISTSTATE* state = TrackList_State(view)) state->flags |= KVTL_RELAYOUT;
  TrackList_RefreshScroll(view);
  TrackView_Invalidate(view, KVTVI_ALL);
  return 1;
}

void TrackList_PaintDropLine(HDC dc, tKVTRACKVIEW* view) {
  const tKVTRACKLISTSTATE* state = TrackList_State(view);
  if (!state || !state->dropLine || state->dropIndex < 0 || view->rows.empty()) return;
  const RECT& column = view->panes[KVTV_PANE_TRACKLIST]->rect;
  const int count = static_cast<int>(view->rows.size());
  // At the top of the target row, or below the last row when past it.
  const int y = state->dropIndex < count ? view->rows[static_cast<size_t>(state->dropIndex)].full.top
                                         : view->rows[static_cast<size_t>(count - 1)].full.bottom - 2;
  // Two pixels high. For three rows, index 1 draws at the top of row 1, while index 3 draws on the
  // last two pixels of row 2, so the line stays inside the rows.
  RECT line{column.left, y, column.right - kTlDragSplitter, y + 2};
  FillRect(dc, &line, GetSysColorBrush(COLOR_BTNTEXT));
  // A drop into a folder also gets a small mark at the top left of that folder's row; a drop at
  // the root gets none.
  if (state->dropParent && state->dropParent->kind != KVTRACKNODE_ROOT) {
    const int p = static_cast<int>(state->dropParent->rowIndex);
    if (p >= 0 && p < count) {
      RECT mark{column.left, view->rows[static_cast<size_t>(p)].full.top, column.left + 2,
                view->rows[static_cast<size_t>(p)].full.top + 2};
      FillRect(dc, &mark, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    }
  }
}
