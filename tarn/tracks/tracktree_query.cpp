// Questions asked of the track tree, its row list, iteration and the folder
// operations that only touch the tree: where a node stands, what lies above
// it, and walking it in row order.
#include <new>

#include "project/project.h"
#include "project/project_tree_edits.h"
#include "tracks/track.h"
#include "tracks/tracktree.h"

namespace {

// Bounds-checked access shared by the queries and the iterator; a missing list or an index outside
// it gives null.
tKVTRACKNODE* TreeQuery_At(const tKVLIST* list, LONG i) {
  if (!list || i < 0 || i >= list->count) return nullptr;
  return static_cast<tKVTRACKNODE**>(list->items)[i];
}

// Ends the upward walks at the root as well as at a detached top.
bool TreeQuery_IsFolderBelowRoot(const tKVTRACKNODE* p) { return p && p->kind == KVTRACKNODE_TYPE_FOLDER; }

}  // namespace

tKVTRACKNODE* TrackNode_GetChild(const tKVTRACKNODE* folder, LONG index) {
  if (!folder || !folder->children || !folder->children->count) return nullptr;
  // Only -1 means the last child; other negative values fall through to the range check and give
  // null.
  if (index == -1) index = folder->children->count - 1;
  return TreeQuery_At(folder->children, index);
}

// Relies on current rows and child indexes. The -1 answer doubles as the append position of
// TrackNode_SetParent, which is how a drop on a row elsewhere lands at the end.
LONG TrackNode_GetChildSlot(const tKVTRACKNODE* root, LONG rowIndex, const tKVTRACKNODE* parent) {
  const tKVTRACKNODE* row = root ? TreeQuery_At(root->rows, rowIndex) : nullptr;
  return row && row->parent == parent ? row->indexInParent : -1;
}

// The node itself does not count as its own ancestor, and the root never matches because the walk
// stops before it.
BOOL TrackNode_IsAncestor(const tKVTRACKNODE* node, const tKVTRACKNODE* folder) {
  if (!node || !folder) return FALSE;
  for (const tKVTRACKNODE* p = node->parent; TreeQuery_IsFolderBelowRoot(p); p = p->parent)
    if (p == folder) return TRUE;
  return FALSE;
}

// A direct child of the root has depth 0, a track in a folder inside another folder has 2.
LONG TrackNode_GetDepth(const tKVTRACKNODE* node) {
  LONG depth = 0;
  for (const tKVTRACKNODE* p = node ? node->parent : nullptr; TreeQuery_IsFolderBelowRoot(p); p = p->parent) ++depth;
  return depth;
}

BOOL TrackNode_HasFlaggedAncestor(const tKVTRACKNODE* node) {
  for (const tKVTRACKNODE* p = node ? node->parent : nullptr; TreeQuery_IsFolderBelowRoot(p); p = p->parent)
    if (p->flags & KVFOLDERF_SELECTED) return TRUE;
  return FALSE;
}

// Unlike the selection check, this walk goes through the root too, so a collapsed flag there
// counts for every node below.
BOOL TrackNode_HasCollapsedAncestor(const tKVTRACKNODE* node) {
  for (const tKVTRACKNODE* p = node ? node->parent : nullptr; p; p = p->parent)
    if (TrackNode_IsFolder(p) && (p->flags & KVFOLDERF_COLLAPSED)) return TRUE;
  return FALSE;
}

BOOL TrackNode_IsCollapsed(const tKVTRACKNODE* folder) {
  return folder && TrackNode_IsFolder(folder) && (folder->flags & KVFOLDERF_COLLAPSED) ? TRUE : FALSE;
}

// Changes the flag only. The contents keep their places in the row list and are hidden by getting
// height 0 from TrackNode_RowHeight.
void TrackNode_SetCollapsed(tKVTRACKNODE* folder, BOOL on) {
  if (!folder || !TrackNode_IsFolder(folder)) return;
  folder->flags = on ? folder->flags | KVFOLDERF_COLLAPSED : folder->flags & ~KVFOLDERF_COLLAPSED;
}

tKVTRACKNODE* TrackNode_GetRoot(tKVTRACKNODE* node) {
  for (tKVTRACKNODE* p = node; p; p = p->parent)
    if (p->kind == KVTRACKNODE_ROOT) return p;
  return nullptr;
}

// Has to follow each change of the child list, because drop positions are computed from
// indexInParent.
LONG TrackFolder_RenumberChildren(tKVTRACKNODE* folder) {
  if (!folder || !folder->children) return 0;
  for (LONG i = 0; i < folder->children->count; ++i) TreeQuery_At(folder->children, i)->indexInParent = i;
  return folder->children->count;
}

BOOL Track_IsMainAudio(const tKVTRACK* track) {
  return track && track->streamKind == KVSTREAM_AUDIO && track->mixer.outputBus == 0 ? TRUE : FALSE;
}

// Reaches direct children only; tracks in nested folders keep their bus, and so do nodes not yet
// bound to a track.
int TrackFolder_SetBus(tKVTRACKNODE* folder, LONG bus) {
  if (!folder || !TrackNode_IsFolder(folder)) return 1;
  folder->outputBus = bus;
  for (LONG i = 0; folder->children && i < folder->children->count; ++i) {
    tKVTRACKNODE* child = TreeQuery_At(folder->children, i);
    if (child->kind == KVTRACKNODE_TYPE_TRACK && child->track && child->track->streamKind == KVSTREAM_AUDIO)
      Track_SetOutputBus(child->track, bus);
  }
  return 1;
}

// The root itself gets no row. With folder A holding B, followed by C, the rows are A 0, B 1, C 2.
// Contents of collapsed folders are listed as well, since the walk is not told to skip them.
HRESULT TrackTree_RebuildRows(tKVTRACKNODE* root) {
  if (!root || !root->rows) return S_FALSE;
  KvList_DeleteList(root->rows, 0, root->rows->count, FALSE);
  TrackTreeIter* it = TrackTreeIter_Init(root, KVTREEITER_DESCEND);
  if (!it) return E_OUTOFMEMORY;
  HRESULT hr = S_OK;
  while (SUCCEEDED(hr) && TrackTreeIter_Next(it)) {
    tKVTRACKNODE* node = TrackTreeIter_Current(it);
    // The count before the insertion is the index the node is about to take.
    node->rowIndex = root->rows->count;
    hr = KvList_InsertPtr(root->rows, -1, node);
  }
  TrackTreeIter_Delete(it);
  return hr;
}

LONG TrackTree_CountNodes(const tKVTRACKNODE* node) {
  if (!node) return 0;
  LONG n = 1;
  for (LONG i = 0; node->children && i < node->children->count; ++i)
    n += TrackTree_CountNodes(TreeQuery_At(node->children, i));
  return n;
}

// Follows last children down to a track or an empty folder, which is the last node in pre-order.
tKVTRACKNODE* TrackTree_LastNode(tKVTRACKNODE* node) {
  while (node && node->children && node->children->count) node = TrackNode_GetChild(node, -1);
  return node;
}

void TrackTree_FixDuplicateIds(tKVTRACKNODE* root) {
  if (!root) return;
  // Pre-order with the root first; a node keeps its id unless an earlier one
  // has it. A fresh id is free in the whole tree, so no later clash arises.
  TrackTreeIter* it = TrackTreeIter_Init(root, KVTREEITER_DESCEND);
  if (!it) return;
  while (TrackTreeIter_Next(it)) {
    tKVTRACKNODE* node = TrackTreeIter_Current(it);
    // The iterator does not yield the root, so its id is compared separately.
    bool clash = root->id == node->id;
    TrackTreeIter* before = TrackTreeIter_Init(root, KVTREEITER_DESCEND);
    while (!clash && before && TrackTreeIter_Next(before)) {
      tKVTRACKNODE* earlier = TrackTreeIter_Current(before);
      // Only nodes ahead of this one count, so the first holder of an id keeps it.
      if (earlier == node) break;
      clash = earlier->id == node->id;
    }
    TrackTreeIter_Delete(before);
    if (!clash) continue;
    // The root is passed along because this tree need not be the project's own.
    node->id = TrackTree_NewNodeId(root, node->project);
  }
  TrackTreeIter_Delete(it);
}

// --- Iteration ---

TrackTreeIter* TrackTreeIter_Init(tKVTRACKNODE* folder, DWORD flags) {
  auto* it = new (std::nothrow) TrackTreeIter{};
  if (!it) return nullptr;
  it->folder = folder;
  it->flags = flags;
  it->descend = (flags & KVTREEITER_DESCEND) ? TRUE : FALSE;
  it->skipCollapsed = (flags & KVTREEITER_SKIPCOLLAPSED) ? TRUE : FALSE;
  // Leaves the iterator before the first child, so TrackTreeIter_Next must succeed before there is
  // a current node.
  TrackTreeIter_Reset(it);
  return it;
}

void TrackTreeIter_FreeChild(TrackTreeIter* it) {
  if (!it || !it->child) return;
  TrackTreeIter_Delete(it->child);
  it->child = nullptr;
}

// Deletes the whole chain of nested iterators, since freeing the child comes back here for each
// level.
void TrackTreeIter_Delete(TrackTreeIter* it) {
  if (!it) return;
  TrackTreeIter_FreeChild(it);
  delete it;
}

void TrackTreeIter_Reset(TrackTreeIter* it) {
  if (!it) return;
  TrackTreeIter_FreeChild(it);
  it->index = -1;
  // The count is a snapshot: children appended during a walk are not visited until the next reset.
  it->count = it->folder && it->folder->children ? it->folder->children->count : 0;
}

BOOL TrackTreeIter_Next(TrackTreeIter* it) {
  if (!it) return FALSE;
  // An open child folder is exhausted before this level moves on, which gives pre-order.
  if (it->child) {
    if (TrackTreeIter_Next(it->child)) return TRUE;
    TrackTreeIter_FreeChild(it);
  }
  ++it->index;
  if (it->index < 0 || it->index >= it->count) return FALSE;
  tKVTRACKNODE* c = TreeQuery_At(it->folder ? it->folder->children : nullptr, it->index);
  // The nested iterator is opened while the folder itself is being yielded; its first child comes
  // with the next call. If the allocation fails, the folder's contents are passed over.
  if (c && TrackNode_IsFolder(c) && it->descend && !(it->skipCollapsed && TrackNode_IsCollapsed(c)))
    it->child = TrackTreeIter_Init(c, it->flags);
  return TRUE;
}

tKVTRACKNODE* TrackTreeIter_Current(const TrackTreeIter* it) {
  if (!it) return nullptr;
  // A nested iterator that has not been advanced answers null, and the folder it was opened for is
  // then the current node.
  if (it->child) {
    if (tKVTRACKNODE* n = TrackTreeIter_Current(it->child)) return n;
  }
  if (it->index < 0 || it->index >= it->count) return nullptr;
  return TreeQuery_At(it->folder ? it->folder->children : nullptr, it->index);
}
