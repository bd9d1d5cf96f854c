// The tree's index of source paths: one node per path component, shared by
// entries whose sources share leading folders, so that two entries of one
// source file meet at one leaf and the image builder can give both the same
// data.
#include <cstring>

#include "cddrvs/kvcdx/dirtree.h"
#include "platform/unicode.h"

namespace {

DT_SOURCE_NODE* DtSrcNode(tKVLIST* list, LONG i) { return static_cast<DT_SOURCE_NODE**>(list->items)[i]; }

DT_SOURCE_NODE* DtSrcFind(tKVLIST* list, LPCWSTR name) {
  for (LONG i = 0; i < list->count; ++i)
    if (lstrcmpW(DtSrcNode(list, i)->szName, name) == 0) return DtSrcNode(list, i);
  return nullptr;
}

void DtSrcFreeNode(DT_SOURCE_NODE* node) {
  if (node->pChildren) DtFreeSourceNodes(node->pChildren);
  node->pChildren = nullptr;
}

// Takes the node out of the list that holds it (which frees its record).
void DtSrcUnlink(tKVLIST* list, DT_SOURCE_NODE* node) {
  DtSrcFreeNode(node);
  LONG index = KvList_FindSpecificItemRange(list, 0, -1, node);
  if (index >= 0) KvList_DeleteList(list, index, 1, FALSE);
}

void DtSrcMarkReset(tagDIR_ENTRY* entry) {
  if (entry->pSourceNode) entry->pSourceNode->pFirstPlaced = nullptr;
  for (LONG i = 0; i < DtChildCount(entry); ++i) DtSrcMarkReset(DtChild(entry, i));
}

}  // namespace

void DtFreeSourceNodes(tKVLIST* nodes) {
  if (!nodes) return;
  for (LONG i = 0; i < nodes->count; ++i) DtSrcFreeNode(DtSrcNode(nodes, i));
  KvList_Destroy(nodes);
}

HRESULT DtRegisterEntrySource(tagDIR_TREE* tree, tagDIR_ENTRY* entry) {
  if (!entry->szSourcePath[0] || !tree->pSourceNodes) return S_OK;
  WCHAR path[DT_PATH_CHARS];
  lstrcpynW(path, entry->szSourcePath, DT_PATH_CHARS);
  tKVLIST* list = tree->pSourceNodes;
  DT_SOURCE_NODE* parent = nullptr;
  LPWSTR at = path;
  for (;;) {
    LPWSTR end = at;
    while (*end && *end != u'\\') ++end;
    bool last = *end == 0;
    *end = 0;
    DT_SOURCE_NODE* node = DtSrcFind(list, at);
    if (node) {
      node->nRefs++;
    } else {
      LONG index = -1;
      HRESULT hr = KvList_AllocAndInsertItem(list, nullptr, sizeof(DT_SOURCE_NODE), -1, &index);
      if (FAILED(hr)) return hr;
      node = DtSrcNode(list, index);
      memset(node, 0, sizeof *node);
      hr = KvList_CreateExZ(&node->pChildren, sizeof(void*), 0, 0, KVLIST_OWNSITEMS | KVLIST_ANYTHREAD, 0, 0, 0);
      if (FAILED(hr)) {
        KvList_DeleteList(list, index, 1, FALSE);
        return hr;
      }
      lstrcpynW(node->szName, at, DT_PATH_CHARS);
      node->pParent = parent;
      node->nRefs = 1;
    }
    if (last) {
      entry->pSourceNode = node;
      return S_OK;
    }
    parent = node;
    list = node->pChildren;
    at = end + 1;
  }
}

void DtReleaseEntrySource(tagDIR_TREE* tree, tagDIR_ENTRY* entry) {
  DT_SOURCE_NODE* node = entry->pSourceNode;
  entry->pSourceNode = nullptr;
  if (!node) return;
  if (node->pFirstPlaced == entry) node->pFirstPlaced = nullptr;
  if (--node->nRefs > 0) return;
  // Free the leaf, then every ancestor whose children list it emptied.
  for (;;) {
    DT_SOURCE_NODE* parent = node->pParent;
    tKVLIST* holder = parent ? parent->pChildren : tree->pSourceNodes;
    DtSrcUnlink(holder, node);
    if (!parent || parent->pChildren->count > 0) return;
    node = parent;
  }
}

void DtResetSourceMarks(tagDIR_ENTRY* entry) {
  if (entry) DtSrcMarkReset(entry);
}
