/*
 * Builds, reshapes, frees and streams the track tree. A node starts detached with a fresh id,
 * joins a folder through TrackNode_SetParent, and the root's flat row list is rebuilt after a
 * structural change unless the caller defers it. Writing walks a node and, on request, its
 * children; reading mirrors that with a depth counter passed between the node reader and the
 * folder body reader. Track nodes come out of a stream knowing only a track id, so
 * TrackTree_RelinkTracks has to run before their track pointers can be used.
 */
#include "tracks/tracktree.h"

#include <atomic>
#include <new>

#include "project/payload_io.h"
#include "project/project.h"
#include "tracks/track.h"

namespace {

constexpr DWORD kNodeHeaderBytes = 12;
constexpr DWORD kFolderBodyBytes = 16;
constexpr DWORD kTrackBodyBytes = 8;
// One counter serves all projects, so ids handed out in one project leave gaps in another.
std::atomic<DWORD> g_trackNodeNextId{1};

bool TrackNode_IdInUse(const tKVTRACKNODE* node, DWORD id) {
  if (!node) return false;
  if (node->id == id) return true;
  for (LONG i = 0; node->children && i < node->children->count; ++i)
    if (TrackNode_IdInUse(static_cast<tKVTRACKNODE**>(node->children->items)[i], id)) return true;
  return false;
}

DWORD TrackNode_FreshId(const tKVPROJECT* project) { return TrackTree_NewNodeId(nullptr, project); }

// The new node has no parent and its id is checked only against the project's current tree. Track
// nodes get no child list, which is how other code tells that nothing can be put under them; only
// a root also gets a row list.
HRESULT TrackNode_Alloc(tKVPROJECT* project, DWORD kind, tKVTRACKNODE** out) {
  *out = nullptr;
  auto* node = new (std::nothrow) tKVTRACKNODE{};
  if (!node) return E_OUTOFMEMORY;
  node->kind = kind;
  node->project = project;
  node->id = TrackNode_FreshId(project);
  node->rowIndex = -1;
  node->indexInParent = -1;
  node->outputBus = -1;
  if (kind != KVTRACKNODE_TYPE_TRACK) {
    HRESULT hr = KvList_CreateExZ(&node->children, sizeof(void*), 16, 16, 0, 0, 0, 0);
    if (SUCCEEDED(hr) && kind == KVTRACKNODE_ROOT) hr = KvList_CreateExZ(&node->rows, sizeof(void*), 16, 16, 0, 0, 0, 0);
    if (FAILED(hr)) {
      // The row list is the last thing created, so on failure only the child list can need
      // destroying.
      if (node->children) KvList_Destroy(node->children);
      delete node;
      return hr;
    }
  }
  *out = node;
  return S_OK;
}

// Closes the gap in the old parent: taking B out of A, B, C gives C index 1. The root's rows still
// name the node until they are rebuilt.
void TrackNode_Detach(tKVTRACKNODE* node) {
  tKVTRACKNODE* parent = node->parent;
  if (!parent || !parent->children) return;
  const LONG at = KvList_FindSpecificItemRange(parent->children, 0, -1, node);
  if (at >= 0) KvList_DeleteList(parent->children, at, 1, FALSE);
  node->parent = nullptr;
  node->indexInParent = -1;
  TrackFolder_RenumberChildren(parent);
}

// Frees the subtree of a node already detached; the rows are the caller's.
void TrackNode_Free(tKVTRACKNODE* node) {
  if (node->rows) KvList_Destroy(node->rows);
  node->rows = nullptr;
  if (node->children) {
    // Freeing a child does not touch this list, so the count stays valid throughout; the cleared
    // parent pointer keeps the child from naming a folder about to go.
    for (LONG i = node->children->count - 1; i >= 0; --i) {
      tKVTRACKNODE* child = static_cast<tKVTRACKNODE**>(node->children->items)[i];
      child->parent = nullptr;
      TrackNode_Free(child);
    }
    KvList_Destroy(node->children);
  }
  // The track outlives its node. Its back pointer is cleared only if it still names this node,
  // since another node may have been bound to the track meanwhile.
  if (node->track && node->track->treeNode == node) node->track->treeNode = nullptr;
  delete node;
}

void TrackNode_Relink(tKVTRACKNODE* node, tKVPROJECT* project) {
  if (node->kind == KVTRACKNODE_TYPE_TRACK) {
    // A track no longer in the list (a removed one) must not keep naming a
    // node that may be destroyed without it.
    if (node->track && node->track->treeNode == node) node->track->treeNode = nullptr;
    node->track = nullptr;
    // Without a project or a matching id the node simply stays unbound, and its trackId is kept
    // for a later relink.
    for (LONG i = 0; project && project->tracks && i < project->tracks->count; ++i) {
      tKVTRACK* t = static_cast<tKVTRACK**>(project->tracks->items)[i];
      if (t->id == node->trackId) {
        node->track = t;
        t->treeNode = node;
      }
    }
    return;
  }
  for (LONG i = 0; node->children && i < node->children->count; ++i)
    TrackNode_Relink(static_cast<tKVTRACKNODE**>(node->children->items)[i], project);
}

}  // namespace

DWORD TrackTree_NewNodeId(const tKVTRACKNODE* tree, const tKVPROJECT* project) {
  const tKVTRACKNODE* projectTree = project ? project->treeRoot : nullptr;
  for (;;) {
    const DWORD id = g_trackNodeNextId.fetch_add(1);
    // When the counter wraps past 0xFFFFFFFF it yields 0, which is rejected, and the next round
    // tries 1. Ids read from streams may lie ahead of the counter, hence the search of both trees.
    if (id && !TrackNode_IdInUse(projectTree, id) && !TrackNode_IdInUse(tree, id)) return id;
  }
}

HRESULT TrackTreeRoot_Create(tKVPROJECT* project, tKVTRACKNODE** out) {
  return TrackNode_Alloc(project, KVTRACKNODE_ROOT, out);
}

HRESULT TrackNode_CreateFolder(tKVPROJECT* project, LPCWSTR name, tKVTRACKNODE** out) {
  KV_RETURN_IF_FAILED(TrackNode_Alloc(project, KVTRACKNODE_TYPE_FOLDER, out));
  int i = 0;
  // Longer names are cut to 259 characters to leave room for the terminator; a null name gives an
  // empty one.
  for (; name && name[i] && i < KVTRACKNODE_NAMECHARS - 1; ++i) (*out)->name[i] = name[i];
  (*out)->name[i] = 0;
  return S_OK;
}

HRESULT TrackNode_CreateTrack(tKVPROJECT* project, DWORD trackId, tKVTRACKNODE** out) {
  KV_RETURN_IF_FAILED(TrackNode_Alloc(project, KVTRACKNODE_TYPE_TRACK, out));
  (*out)->trackId = trackId;
  return S_OK;
}

bool TrackNode_IsFolder(const tKVTRACKNODE* node) { return node->kind != KVTRACKNODE_TYPE_TRACK; }

// Memory codes and stream kinds are separate numberings: 78, 79 and 80 in memory are written as 1,
// 2 and 3.
DWORD TrackNode_StreamKind(const tKVTRACKNODE* node) {
  if (node->kind == KVTRACKNODE_TYPE_TRACK) return KVTRACKNODE_TRACK;
  return node->kind == KVTRACKNODE_ROOT ? KVTRACKNODE_ROOTGROUP : KVTRACKNODE_FOLDER;
}

void TrackNode_Destroy(tKVTRACKNODE* node) {
  if (!node) return;
  // The rows are rebuilt once for the whole subtree, after it is gone.
  tKVTRACKNODE* root = node->kind == KVTRACKNODE_ROOT ? nullptr : TrackNode_GetRoot(node->parent);
  // Detaching clears the parent pointer, so the root above had to be looked up first.
  TrackNode_Detach(node);
  TrackNode_Free(node);
  if (root) TrackTree_RebuildRows(root);
}

void TrackTreeRoot_Refresh(tKVTRACKNODE* root) { TrackTree_RebuildRows(root); }

// All refusals come before the detach, so a refused node stays where it was. The index counts
// places after the node has left its old list: moving A to 1 within A, B, C gives B, A, C.
HRESULT TrackNode_SetParent(tKVTRACKNODE* node, tKVTRACKNODE* parent, LONG index, BOOL refresh) {
  if (!node || !parent || !parent->children || node->kind == KVTRACKNODE_ROOT) return E_INVALIDARG;
  // A node under itself or under one of its own folders would make a cycle.
  for (const tKVTRACKNODE* p = parent; p; p = p->parent)
    if (p == node) return E_INVALIDARG;
  tKVTRACKNODE* oldRoot = node->parent ? TrackNode_GetRoot(node->parent) : nullptr;
  TrackNode_Detach(node);
  if (index > parent->children->count) index = -1;
  KV_RETURN_IF_FAILED(KvList_InsertPtr(parent->children, index, node));
  node->parent = parent;
  TrackFolder_RenumberChildren(parent);
  // A caller moving several nodes passes FALSE and rebuilds once at the end, as
  // TrackTree_MoveSelected does.
  if (refresh) {
    tKVTRACKNODE* root = TrackNode_GetRoot(parent);
    // After a move between trees the old root's rows still list the node, so both lists are
    // rebuilt.
    if (oldRoot && oldRoot != root) TrackTree_RebuildRows(oldRoot);
    if (root) TrackTree_RebuildRows(root);
  }
  return S_OK;
}

HRESULT TrackNode_Persist(const tKVTRACKNODE* node, IStream* stream, BOOL recurse) {
  BYTE h[kNodeHeaderBytes];
  Payload_Put32(h, 0, kNodeHeaderBytes);
  Payload_Put32(h, 4, node->id);
  Payload_Put32(h, 8, TrackNode_StreamKind(node));
  KV_RETURN_IF_FAILED(Stream_WriteAll(stream, h, kNodeHeaderBytes));
  if (!TrackNode_IsFolder(node)) {
    BYTE body[kTrackBodyBytes];
    Payload_Put32(body, 0, kTrackBodyBytes);
    // A bound track's current id wins over the stored one, which may be out of date.
    Payload_Put32(body, 4, node->track ? node->track->id : node->trackId);
    return Stream_WriteAll(stream, body, kTrackBodyBytes);
  }
  DWORD chars = 0;
  while (node->name[chars] && chars < KVTRACKNODE_NAMECHARS - 1) ++chars;
  // The count is written even when the children are not, so such a stream must be read back
  // without the recurse marker.
  const LONG count = node->children ? node->children->count : 0;
  BYTE body[kFolderBodyBytes];
  Payload_Put32(body, 0, kFolderBodyBytes);
  Payload_Put32(body, 4, node->flags);
  Payload_Put32(body, 8, static_cast<DWORD>(count));
  // The byte count includes the terminator: a four-letter name is stored as 10 bytes.
  Payload_Put32(body, 12, 2 * (chars + 1));
  KV_RETURN_IF_FAILED(Stream_WriteAll(stream, body, kFolderBodyBytes));
  KV_RETURN_IF_FAILED(Stream_WriteWideString(stream, node->name, 2 * (chars + 1)));
  for (LONG i = 0; recurse && i < count; ++i)
    KV_RETURN_IF_FAILED(TrackNode_Persist(static_cast<tKVTRACKNODE**>(node->children->items)[i], stream, TRUE));
  return S_OK;
}

namespace {

HRESULT TrackNode_ReadNested(IStream* stream, tKVPROJECT* project, void* recurse, tKVTRACKNODE** out, DWORD depth);
HRESULT TrackFolder_ReadBody(IStream* stream, tKVPROJECT* project, void* recurse, tKVTRACKNODE* node, DWORD depth);

}  // namespace

HRESULT TrackFolder_ReadFromStream(IStream* stream, tKVPROJECT* project, void* recurse, tKVTRACKNODE** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  KV_RETURN_IF_FAILED(TrackNode_Alloc(project, KVTRACKNODE_TYPE_FOLDER, out));
  // If the body fails, the partly filled folder is still in *out and is the caller's to destroy.
  return TrackFolder_ReadBody(stream, project, recurse, *out, 0);
}

HRESULT TrackNode_CreateFromStream(IStream* stream, tKVPROJECT* project, void* recurse, tKVTRACKNODE** out) {
  return TrackNode_ReadNested(stream, project, recurse, out, 0);
}

namespace {

// Every reader of a tree (project files, undo, the clipboard) comes through
// here: a folder nested deeper than any the program makes is damage, and is
// refused rather than recursed into.
HRESULT TrackNode_ReadNested(IStream* stream, tKVPROJECT* project, void* recurse, tKVTRACKNODE** out, DWORD depth) {
  *out = nullptr;
  // The node first asked for has depth 0, so depth 32 is still read and 33 is refused.
  if (depth > KVTRACKNODE_MAXDEPTH) return KVPAYLOAD_BADSIZE;
  BYTE h[kNodeHeaderBytes];
  KV_RETURN_IF_FAILED(Stream_ReadAll(stream, h, kNodeHeaderBytes));
  const DWORD id = Payload_Get32(h, 4);
  const DWORD kind = Payload_Get32(h, 8);
  // Kinds 77, 78 and 79 are accepted beside 1, 2 and 3 as track, folder and group. They differ
  // from the memory codes, where 78 is a track, so a stream kind must never be copied into
  // node->kind.
  if (kind == KVTRACKNODE_TRACK || kind == 77) {
    BYTE body[kTrackBodyBytes];
    KV_RETURN_IF_FAILED(Stream_ReadAll(stream, body, kTrackBodyBytes));
    KV_RETURN_IF_FAILED(TrackNode_CreateTrack(project, Payload_Get32(body, 4), out));
    (*out)->id = id;
    return S_OK;
  }
  const bool folder = kind == KVTRACKNODE_FOLDER || kind == 78;
  const bool group = kind == KVTRACKNODE_ROOTGROUP || kind == 79;
  if (!folder && !group) return S_OK;
  tKVTRACKNODE* node = nullptr;
  // A group stored inside a folder is read as a folder: a tree has one root.
  const DWORD type = group && depth == 0 ? KVTRACKNODE_ROOT : KVTRACKNODE_TYPE_FOLDER;
  KV_RETURN_IF_FAILED(TrackNode_Alloc(project, type, &node));
  // The stored id replaces the fresh one unchecked; TrackTree_FixDuplicateIds is what resolves
  // clashes.
  node->id = id;
  const HRESULT hr = TrackFolder_ReadBody(stream, project, recurse, node, depth);
  *out = node;
  return hr;
}

// The folder body: a size word (at most 16 bytes of it are read), flags,
// child count and name bytes, the name, and the children when recursing.
HRESULT TrackFolder_ReadBody(IStream* stream, tKVPROJECT* project, void* recurse, tKVTRACKNODE* node, DWORD depth) {
  DWORD size = 0;
  KV_RETURN_IF_FAILED(Stream_PeekSize(stream, &size));
  // Zeroed so that fields beyond a short body read as 0: a size of 8 brings flags but no children
  // and no name. The peeked size word is read again here, keeping flags at offset 4.
  BYTE body[kFolderBodyBytes] = {};
  const DWORD take = size < kFolderBodyBytes ? size : kFolderBodyBytes;
  KV_RETURN_IF_FAILED(Stream_ReadAll(stream, body, take));
  node->flags = Payload_Get32(body, 4);
  const DWORD nameBytes = Payload_Get32(body, 12);
  HRESULT hr = Stream_ReadWideString(stream, node->name, KVTRACKNODE_NAMECHARS, nameBytes);
  const DWORD count = Payload_Get32(body, 8);
  for (DWORD i = 0; SUCCEEDED(hr) && recurse && i < count; ++i) {
    tKVTRACKNODE* child = nullptr;
    hr = TrackNode_ReadNested(stream, project, recurse, &child, depth + 1);
    // A child is attached even when its own read failed, so destroying the top node frees
    // everything read so far. Below a root each attachment refreshes the rows; in a folder not yet
    // attached no root is found and nothing is rebuilt.
    if (child && FAILED(TrackNode_SetParent(child, node, -1, TRUE))) TrackNode_Destroy(child);
  }
  return hr;
}

}  // namespace

void TrackTree_RelinkTracks(tKVTRACKNODE* root) {
  if (root) TrackNode_Relink(root, root->project);
}
