// Dropping the selected rows of the track list into a folder: the rows move
// in row order to the drop place and keep their order there; a selected
// folder carries its contents along.
#include <vector>

#include "project/project.h"
#include "project/project_tree_edits.h"
#include "tracks/tracktree.h"

namespace {

// A selected folder carries everything inside it, however deep: a row below
// it that was moved on its own would leave the folder it is dragged with.
bool TreeMove_InSelectedFolder(const tKVTRACKNODE* row) {
  for (const tKVTRACKNODE* p = row->parent; p && p->kind != KVTRACKNODE_ROOT; p = p->parent)
    if (TrackNode_IsSelected(p)) return true;
  return false;
}

}  // namespace

int TrackTree_MoveSelected(tKVTRACKNODE* root, LONG rowIndex, tKVTRACKNODE* newParent) {
  if (!root || !root->rows || !newParent || !TrackNode_IsFolder(newParent)) return 0;
  LONG at = TrackNode_GetChildSlot(root, rowIndex, newParent);
  // The row list is not rebuilt until the end, so it still holds the order
  // the rows had when the drop began.
  const std::vector<tKVTRACKNODE*> rows(static_cast<tKVTRACKNODE**>(root->rows->items),
                                        static_cast<tKVTRACKNODE**>(root->rows->items) + root->rows->count);
  bool moved = false;
  for (tKVTRACKNODE* row : rows) {
    if (!TrackNode_IsSelected(row)) continue;
    tKVTRACKNODE* parent = row->parent;
    const bool inTarget = parent == newParent;
    // Taking a row out of the target folder ahead of the place shifts it.
    if (inTarget && row->indexInParent < at) --at;
    const bool carried = TreeMove_InSelectedFolder(row);
    const bool inPlace = inTarget && row->indexInParent == at;
    const bool cycle = row == newParent || TrackNode_IsAncestor(newParent, row);
    bool rowMoved = false;
    if (!carried && !inPlace && !cycle) rowMoved = SUCCEEDED(TrackNode_SetParent(row, newParent, at, FALSE));
    moved = moved || rowMoved;
    // The next row goes after this one, wherever this one now stands.
    if (at >= 0 && (rowMoved || inPlace)) ++at;
  }
  if (!moved) return 0;
  TrackTree_RebuildRows(root);
  if (root->project) Project_SetDirty(root->project, KVDIRTY_TRACKLIST);
  return 1;
}
