#include "tracks/tracktree.h"

#include <new>

HRESULT TrackTreeRoot_Create(tKVPROJECT* project, tKVTRACKNODE** out) {
  *out = nullptr;
  auto* root = new (std::nothrow) tKVTRACKNODE{};
  if (!root) return E_OUTOFMEMORY;
  root->kind = KVTRACKNODE_ROOT;
  root->project = project;
  const HRESULT hr = KvList_CreateExZ(&root->children, sizeof(void*), 16, 16, 0, 0, 0, 0);
  if (FAILED(hr)) {
    delete root;
    return hr;
  }
  *out = root;
  return S_OK;
}

void TrackNode_Destroy(tKVTRACKNODE* node) {
  if (!node) return;
  if (node->children) {
    auto** items = static_cast<tKVTRACKNODE**>(node->children->items);
    for (LONG i = 0; i < node->children->count; ++i) TrackNode_Destroy(items[i]);
    KvList_Destroy(node->children);
  }
  delete node;
}

void TrackTreeRoot_Refresh(tKVTRACKNODE*) {}
