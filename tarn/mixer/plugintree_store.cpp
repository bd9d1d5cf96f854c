// The plug-in tree kept as numbered values from 1002 on, pre-order: a
// node's id and child count, then per child its class id, its name (folders
// and packages only; the number is skipped otherwise) and flags, followed by
// the child's own id, count and children.
#include "mixer/plugintree.h"

#include <vector>

#include "platform/com/unknown.h"
#include "platform/registry/registry.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/fxhost/fxpackages.h"

namespace {

// Writes the plug-in tree to the store as one run of consecutively numbered values and rebuilds it
// from them. The writer and the reader each carry the next number through their recursion, so both
// walks must use up the same numbers in the same order; a step added to one has to be added to the
// other. Saving writes its two marker values after the whole tree. Loading lists the packages
// first, then looks up each plug-in, and drops what is missing while still reading past its
// values.
struct PtsWriter {
  HKVMETRIC store = nullptr;
  LONG number = KVPTV_FIRSTNODE;
};

HRESULT Pts_WriteNode(PtsWriter* w, const tKVPLUGINTREENODE* node) {
  const LONG id = node->id;
  KV_RETURN_IF_FAILED(KvSetMetricBinary(w->store, w->number++, &id, sizeof id));
  const LONG count = PlugInTree_ChildCount(node);
  KV_RETURN_IF_FAILED(KvSetMetric(w->store, w->number++, static_cast<DWORD>(count)));
  for (LONG i = 0; i < count; ++i) {
    const tKVPLUGINTREENODE* child = PlugInTree_Child(node, i);
    KV_RETURN_IF_FAILED(KvSetMetricBinary(w->store, w->number++, &child->clsid, sizeof child->clsid));
    // The number is taken even when no name is written, because the reader steps over one here for
    // every child. With one plug-in under the root, 1002 is the root's id, 1003 its count, 1004
    // the class id, 1005 stays unused, 1006 holds the flags and 1007 the child's own id.
    const LONG nameNumber = w->number++;
    if (child->flags & (KVPTN_FOLDER | KVPTN_PACKAGE)) KV_RETURN_IF_FAILED(KvSetMetricString(w->store, nameNumber, child->name));
    KV_RETURN_IF_FAILED(KvSetMetric(w->store, w->number++, child->flags));
    KV_RETURN_IF_FAILED(Pts_WriteNode(w, child));
  }
  return S_OK;
}

struct PtsReader {
  HKVMETRIC store = nullptr;
  LONG number = KVPTV_FIRSTNODE;
  LONG nodes = 0;
  std::vector<GUID> packages;
};

HRESULT Pts_ReadDword(PtsReader* r, DWORD* value) {
  const LONG n = r->number++;
  if (KvDoesMetricExist(r->store, n, REG_DWORD) != S_OK) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  *value = KvGetMetric(r->store, n);
  return S_OK;
}

HRESULT Pts_ReadBinary(PtsReader* r, void* to, DWORD size) {
  DWORD bytes = 0;
  KV_RETURN_IF_FAILED(KvGetMetricBinaryEx(r->store, r->number++, to, size, &bytes));
  return bytes == size ? S_OK : HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
}

bool Pts_PackageListed(const PtsReader* r, const GUID& id) {
  for (const GUID& g : r->packages)
    if (IsEqualGUID(g, id)) return true;
  return false;
}

// Reads one node's id, count and children into `node` (null: read into
// nothing, keeping the numbering in step).
HRESULT Pts_ReadNode(PtsReader* r, tKVPLUGINTREENODE* node, int depth) {
  if (depth > KVPT_MAX_DEPTH) return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
  LONG id = 0;
  KV_RETURN_IF_FAILED(Pts_ReadBinary(r, &id, sizeof id));
  if (node) node->id = id;
  DWORD stored = 0;
  KV_RETURN_IF_FAILED(Pts_ReadDword(r, &stored));
  const LONG count = static_cast<LONG>(stored);
  for (LONG i = 0; i < count; ++i) {
    // The limit runs over the whole tree and counts dropped children too, so an overlarge stored
    // count cannot keep the loop going.
    if (++r->nodes > KVPT_MAX_NODES) return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    tKVPLUGINTREENODE data{};
    KV_RETURN_IF_FAILED(Pts_ReadBinary(r, &data.clsid, sizeof data.clsid));
    KvGetMetricStringEx(r->store, r->number++, data.name, KVPLUGINTREE_NAME_CHARS, u"", TRUE);
    KV_RETURN_IF_FAILED(Pts_ReadDword(r, &data.flags));
    // The prefix mark is worked out again below from the listed name, so the stored one is
    // discarded.
    data.flags &= ~KVPTN_MAKERPREFIX;
    if (data.flags & KVPTN_FOLDER) {
    } else if (data.flags & KVPTN_PACKAGE) {
      if (!Pts_PackageListed(r, data.clsid)) data.flags |= KVPTN_MISSING;
    } else if (tKVPLUGIN_LIST_NODE* entry = PlugInList_FindEffectNode(data.clsid)) {
      LPCWSTR shown = entry->name;
      if (PlugInName_StripMakerPrefix(entry->name, &shown) == 0) data.flags |= KVPTN_MAKERPREFIX;
      KvStrCopyN(data.name, shown, KVPLUGINTREE_NAME_CHARS);
      // The node belongs to the shared plug-in list, so the pointer is good only until that list
      // is freed or replaced.
      data.listNode = entry;
      data.flags &= ~KVPTN_MISSING;
    } else {
      data.flags |= KVPTN_MISSING;
    }
    tKVPLUGINTREENODE* child = nullptr;
    if (node && !(data.flags & KVPTN_MISSING)) {
      data.id = 0;
      child = PlugInTree_AddNode(node, data, FALSE);
      if (!child) return E_OUTOFMEMORY;
    }
    // This runs with a null child as well: the subtree's values are still in the store, and
    // skipping them would put every later sibling out of step.
    KV_RETURN_IF_FAILED(Pts_ReadNode(r, child, depth + 1));
  }
  return S_OK;
}

// If the enumerator cannot be created the list stays empty, and every package in the tree then
// counts as missing.
void Pts_ListPackages(std::vector<GUID>* out) {
  PlatComPtr<IKvEnumFXPackages> list;
  if (FAILED(FXPackage_CreateEnumerator(list.put())) || !list) return;
  tKVFXPACKAGE record{};
  ULONG fetched = 0;
  while (list->Next(1, &record, &fetched) == S_OK && fetched == 1) out->push_back(record.guid);
}

}  // namespace

HRESULT PlugInTree_Save(tKVPLUGINTREENODE* root) {
  if (!root) return E_POINTER;
  PtsWriter w;
  w.store = PlugInTree_Store();
  if (!w.store) return E_UNEXPECTED;
  KV_RETURN_IF_FAILED(Pts_WriteNode(&w, root));
  KV_RETURN_IF_FAILED(KvSetMetric(w.store, KVPTV_SAVED, 1));
  return KvSetMetric(w.store, KVPTV_FORMAT, KVPT_FORMAT);
}

// Children are added straight to the caller's root, so a failure partway leaves the part read so
// far in it.
HRESULT PlugInTree_Load(tKVPLUGINTREENODE* root) {
  if (!root) return E_POINTER;
  PtsReader r;
  r.store = PlugInTree_Store();
  if (!r.store) return E_UNEXPECTED;
  try {
    Pts_ListPackages(&r.packages);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return Pts_ReadNode(&r, root, 0);
}
