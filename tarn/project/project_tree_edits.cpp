// Track tree edits: each records the nodes and tracks before it changes
// them, so that one undo puts folders, tracks and their order back.
#include "project/project_tree_edits.h"

#include <atomic>
#include <vector>

#include "project/track_units.h"
#include "project/tracklist.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"
#include "project/undo/undotypes.h"

namespace {

constexpr DWORD kDuplicateStep = 50;
constexpr DWORD kDeleteStep = 51;
// A scratch bit in the track flags, set and cleared again within Project_DeleteTracks. It must not
// coincide with a flag that tracks really use.
constexpr DWORD kDeletionMark = 0x40000u;

// When set, this callback decides the selection; when null, the nodes' and tracks' own flags do.
std::atomic<BOOL (*)(const tKVTRACKNODE*)> g_nodeSelected{nullptr};

void TreeEdit_Collect(tKVTRACKNODE* node, std::vector<tKVTRACKNODE*>* out);

// Mute and solo make no undo step; the change notice still shows the
// project modified when nothing else had changed it.
void TreeEdit_NoticeChange(tKVPROJECT* project) {
  tKVUNDOJOURNAL* j = Project_GetUndoManager(project);
  if (j && j->changeCount == 0) UndoJournal_ChangeNotice(j);
}

void TreeEdit_SetNodes(tKVPROJECT* project, tKVTRACKNODE* node, DWORD flag, BOOL on) {
  if (!project || !node) return;
  TrackNode_SetState(node, flag, on);
  // A selected node carries the other selected rows along to the same state; an unselected one
  // changes alone.
  if (TrackNode_IsSelected(node)) {
    std::vector<tKVTRACKNODE*> rows;
    TreeEdit_Collect(project->treeRoot, &rows);
    for (tKVTRACKNODE* row : rows)
      if (row != node && TrackNode_IsSelected(row)) TrackNode_SetState(row, flag, on);
  }
  TreeEdit_NoticeChange(project);
}

void TreeEdit_Toggle(tKVPROJECT* project, tKVTRACKNODE* node, DWORD flag, BOOL exclusive) {
  if (!project || !node) return;
  // The clicked node alone decides the new state, so a mixed selection ends up uniform: with A
  // muted and B not, both selected, toggling A unmutes both.
  const BOOL on = !TrackNode_GetState(node, flag);
  if (!exclusive) {
    TreeEdit_SetNodes(project, node, flag, on);
    return;
  }
  std::vector<tKVTRACKNODE*> rows;
  TreeEdit_Collect(project->treeRoot, &rows);
  // Each other row is cleared, folders included, even when the node itself is being switched off.
  // The selection plays no part here.
  for (tKVTRACKNODE* row : rows) TrackNode_SetState(row, flag, row == node ? on : FALSE);
  TreeEdit_NoticeChange(project);
}

// Every node below `node`, depth first (folders before their children).
void TreeEdit_Collect(tKVTRACKNODE* node, std::vector<tKVTRACKNODE*>* out) {
  // The starting node is not added itself. The result is a snapshot of pointers: it does not
  // follow later tree edits, and entries go stale once their nodes are destroyed.
  if (!node || !node->children) return;
  for (LONG i = 0; i < node->children->count; ++i) {
    tKVTRACKNODE* child = static_cast<tKVTRACKNODE**>(node->children->items)[i];
    out->push_back(child);
    TreeEdit_Collect(child, out);
  }
}

bool TreeEdit_InSelectedFolder(const tKVTRACKNODE* node) {
  // Starts at the parent, so the node's own selection does not count, and stops below the root.
  for (const tKVTRACKNODE* p = node->parent; p && p->kind != KVTRACKNODE_ROOT; p = p->parent)
    if (TrackNode_IsSelected(p)) return true;
  return false;
}

LONG TreeEdit_IndexIn(const tKVTRACKNODE* parent, const tKVTRACKNODE* node) {
  for (LONG i = 0; parent && parent->children && i < parent->children->count; ++i)
    if (static_cast<tKVTRACKNODE**>(parent->children->items)[i] == node) return i;
  return -1;
}

// The copy of one track, with its node right after the source's.
HRESULT TreeEdit_Duplicate(tKVPROJECT* project, tKVTRACK* source) {
  tKVTRACK* copy = nullptr;
  KV_RETURN_IF_FAILED(Project_DuplicateTrack(project, source, &copy));
  Undo_RecordTrack(project, copy, kUndoKindTrackAdded, 0);
  if (tKVTRACKNODE* at = source->treeNode) {
    // A source at index 2 puts its copy at 3. A source without a node gives a copy without one.
    KV_RETURN_IF_FAILED(Track_CreateTreeNode(copy, at->parent, TreeEdit_IndexIn(at->parent, at) + 1));
    Undo_RecordTrackNode(project, copy->treeNode, kUndoKindTrackAdded, 1);
  }
  // The copy must not join the selection, or a following command on the selected tracks would take
  // it along with its source.
  copy->flags &= ~KVTRACKF_SELECTED;
  return S_OK;
}

}  // namespace

void Project_SetNodesMuted(tKVPROJECT* p, tKVTRACKNODE* node, BOOL on) { TreeEdit_SetNodes(p, node, KVTRACKF_MUTE, on); }
void Project_SetNodesSoloed(tKVPROJECT* p, tKVTRACKNODE* node, BOOL on) { TreeEdit_SetNodes(p, node, KVTRACKF_SOLO, on); }
void Project_ToggleNodeMute(tKVPROJECT* p, tKVTRACKNODE* node, BOOL exclusive) {
  TreeEdit_Toggle(p, node, KVTRACKF_MUTE, exclusive);
}
void Project_ToggleNodeSolo(tKVPROJECT* p, tKVTRACKNODE* node, BOOL exclusive) {
  TreeEdit_Toggle(p, node, KVTRACKF_SOLO, exclusive);
}

// Passing null goes back to the selection flags.
void TrackTree_SetSelectionQuery(BOOL (*isSelected)(const tKVTRACKNODE* node)) { g_nodeSelected.store(isSelected); }

BOOL TrackNode_IsSelected(const tKVTRACKNODE* node) {
  if (!node) return FALSE;
  if (BOOL (*query)(const tKVTRACKNODE*) = g_nodeSelected.load()) return query(node);
  if (node->track) return (node->track->flags & KVTRACKF_SELECTED) ? TRUE : FALSE;
  return TrackNode_IsFolder(node) && (node->flags & KVFOLDERF_SELECTED) ? TRUE : FALSE;
}

HRESULT Project_MakeFolderTrack(tKVPROJECT* project, tKVTRACKNODE* focus, tKVTRACKNODE** out) {
  if (out) *out = nullptr;
  if (!project || !project->treeRoot) return E_INVALIDARG;
  tKVTRACKNODE* parent = focus && focus->parent ? focus->parent : project->treeRoot;
  // Stays -1 unless the row after the focus has the same parent. If the focus is an open or
  // collapsed folder with children, the next row is its first child, whose parent differs, so -1
  // is passed on.
  LONG index = -1;
  if (focus && focus->parent) {
    // The row after the focus row, when it lies in the same folder.
    std::vector<tKVTRACKNODE*> rows;
    TreeEdit_Collect(project->treeRoot, &rows);
    for (size_t i = 0; i + 1 < rows.size(); ++i)
      if (rows[i] == focus && rows[i + 1]->parent == parent) index = TreeEdit_IndexIn(parent, rows[i + 1]);
  }
  tKVTRACKNODE* folder = nullptr;
  // Created before the undo step begins, so a failure here leaves no step open.
  KV_RETURN_IF_FAILED(TrackNode_CreateFolder(project, u"Folder", &folder));
  // The edit goes ahead even when no step could be started; asStep then keeps the undo calls out.
  const bool asStep = SUCCEEDED(Undo_Begin(project, kUndoTypeAddTrack, u"DDSMakeFolderTrack"));
  ProjectLock projectLock(project, ProjectLock::kWrite);
  HRESULT hr = TrackNode_SetParent(folder, parent, index, TRUE);
  // The lock covers only the attaching; the tree refresh and the undo record run without it.
  projectLock.Unlock();
  if (FAILED(hr)) {
    // The folder never joined the tree, so it is destroyed here and the caller gets null with the
    // failure.
    TrackNode_Destroy(folder);
    folder = nullptr;
  } else {
    Project_RefreshTrackTree(project);
    // Recorded after attaching, when the folder has its parent and place.
    if (asStep) Undo_RecordTrackNode(project, folder, kUndoKindTrackAdded, 1);
    Project_SetDirty(project, KVDIRTY_TRACKORDER);
    if (asStep) Undo_MarkChanged(project);
  }
  if (asStep) Undo_End(project, 0);
  if (out) *out = folder;
  return hr;
}

HRESULT Project_DuplicateSelectedTracks(tKVPROJECT* project, tKVTRACKNODE* node) {
  if (!project || !node) return E_INVALIDARG;
  const bool asStep = SUCCEEDED(Undo_Begin(project, kDuplicateStep, nullptr));
  HRESULT hr = S_OK;
  if (TrackNode_IsSelected(node)) {
    std::vector<tKVTRACKNODE*> rows;
    // The rows are gathered before the first copy is made, so new nodes are not visited and copied
    // again.
    TreeEdit_Collect(project->treeRoot, &rows);
    for (tKVTRACKNODE* row : rows) {
      // Folders have no track and are skipped. A track inside a selected folder is copied only if
      // it is selected itself.
      if (!TrackNode_IsSelected(row) || !row->track) continue;
      hr = TreeEdit_Duplicate(project, row->track);
      // Copies made before the failure stay; the step is then ended without being marked changed.
      if (FAILED(hr)) break;
    }
  } else if (node->track) {
    hr = TreeEdit_Duplicate(project, node->track);
  }
  Project_RefreshTrackTree(project);
  if (asStep) {
    if (SUCCEEDED(hr)) Undo_MarkChanged(project);
    Undo_End(project, 0);
  }
  return hr;
}

HRESULT Project_DeleteTracks(tKVPROJECT* project, tKVTRACK* track) {
  if (!project || !project->tracks) return E_INVALIDARG;
  const bool asStep = SUCCEEDED(Undo_Begin(project, kDeleteStep, nullptr));
  HRESULT hr = S_OK;
  // A null track means the selection, and so does a track that is part of it; any other track goes
  // alone through the branch below.
  if (!track || (track->flags & KVTRACKF_SELECTED)) {
    std::vector<tKVTRACKNODE*> rows;
    TreeEdit_Collect(project->treeRoot, &rows);
    std::vector<tKVTRACKNODE*> going;  // selected or inside a selected folder, depth first
    for (tKVTRACKNODE* row : rows)
      if (TrackNode_IsSelected(row) || TreeEdit_InSelectedFolder(row)) going.push_back(row);
    // Records only the topmost selected nodes, last first, while the tree is still whole. If
    // folder F and its child A are both selected, only F is recorded.
    if (asStep)
      for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        if (TrackNode_IsSelected(*it) && !TreeEdit_InSelectedFolder(*it)) Undo_RecordTrackNode(project, *it, kUndoKindTrackRemoved, 0);
    // The mark carries the choice from tree order over to the project's track list, and a track
    // reached twice is still handled once.
    for (tKVTRACKNODE* row : going)
      if (row->track) row->track->flags |= kDeletionMark;
    // Selected tracks the tree does not hold go too.
    for (LONG i = 0; i < project->tracks->count; ++i) {
      tKVTRACK* t = static_cast<tKVTRACK**>(project->tracks->items)[i];
      if (!t->treeNode && (t->flags & KVTRACKF_SELECTED)) t->flags |= kDeletionMark;
    }
    std::vector<tKVTRACK*> tracks;
    // From the end, so that removing a track does not shift those still to go: with 1 and 3
    // marked, 3 goes first and 1 keeps its index.
    for (LONG i = project->tracks->count - 1; i >= 0; --i) {
      tKVTRACK* t = static_cast<tKVTRACK**>(project->tracks->items)[i];
      if (!(t->flags & kDeletionMark)) continue;
      // Cleared before the track is recorded, so that the mark is not set when the undo record is
      // made.
      t->flags &= ~kDeletionMark;
      if (asStep) Undo_RecordTrack(project, t, kUndoKindTrackRemoved, 0);
      tracks.push_back(t);
    }
    // Backward through depth-first order destroys children before their folders: F, A, B go as B,
    // A, F. Going forward, a folder would go while its children were still to be handled.
    for (auto it = going.rbegin(); it != going.rend(); ++it) TrackNode_Destroy(*it);
    for (tKVTRACK* t : tracks) {
      const HRESULT removed = Project_RemoveTrack(project, t, FALSE);
      // The first failure is kept for the answer, but the remaining tracks are still removed.
      if (FAILED(removed) && SUCCEEDED(hr)) hr = removed;
    }
    Project_SetDirty(project, KVDIRTY_TRACKORDER);
  } else {
    if (tKVTRACKNODE* node = track->treeNode) {
      // The node must be recorded before it is destroyed, and the track below before it is
      // removed.
      if (asStep) Undo_RecordTrackNode(project, node, kUndoKindTrackRemoved, 0);
      TrackNode_Destroy(node);
    }
    if (asStep) Undo_RecordTrack(project, track, kUndoKindTrackRemoved, 0);
    hr = Project_RemoveTrack(project, track, FALSE);
  }
  Project_RefreshTrackTree(project);
  if (asStep) {
    Undo_RecordMedia(project, nullptr, kUndoKindMediaPool);
    // The step is marked changed only if every removal succeeded, yet it is ended in either case
    // to match Undo_Begin.
    if (SUCCEEDED(hr)) Undo_MarkChanged(project);
    Undo_End(project, 0);
  }
  return hr;
}
