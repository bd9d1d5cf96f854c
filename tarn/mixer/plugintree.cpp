// Plug-in tree nodes, the built-in folders, building from the plug-in list
// and the package store, lookups and paths.
#include "mixer/plugintree.h"

#include <new>

#include "host/services.h"
#include "platform/com/unknown.h"
#include "platform/window/input.h"
#include "shell/appstate.h"
#include "shell/strings.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/fxhost/fxpackages.h"

// Builds the plug-in tree in memory and answers lookups on it. PlugInTree_Create chooses between
// the saved tree and a fresh one, and PlugInTree_Build fills the folders from the plug-in list and
// the package store, adding nodes whose ids come from a counter kept in the store. Nodes carry no
// link to their parent, so parents, categories and paths are found by walking down from a root. A
// node owns its children, while listNode only points into the plug-in list. A store other than the
// default must be set before a tree is made, since both the ids and the saved tree come from it.
void PlugInExplorer_SaveOpenTree();  // pluginexplorer.cpp

namespace {

struct PtFolderRow {
  UINT string;
  LPCWSTR english;
  GUID id;
  DWORD flags;
};

constexpr DWORD kPtSystemFolder = KVPTN_FOLDER | KVPTN_SYSTEM;
// KVPTN_ACCEPTS is what PlugInTree_CanMove asks of a target, so "Audio FX" and "Packaged Chains",
// which lack it, never take moved items.
constexpr DWORD kPtOpenSystemFolder = kPtSystemFolder | KVPTN_ACCEPTS;
constexpr UINT kPtRootString = 1302;
constexpr DWORD kPtMaxPackageType = 4;

// Indexed by KVPTFOLDER, so the rows must stay in the enum's order. Folders are found again by id,
// never by name, because the shown name comes from the string table and the English one is only
// the fallback.
const PtFolderRow kPtFolders[KVPTF_COUNT] = {
    {1303, u"Audio FX", {0x5A800154, 0x82FB, 0x11D2, {0x95, 0xF1, 0x00, 0xC0, 0x4F, 0x8E, 0xDC, 0x2D}}, kPtSystemFolder},
    {2340, u"All", {0x26BDC5E9, 0x96E0, 0x4B3E, {0xA5, 0x3D, 0xE6, 0x46, 0xF5, 0xC5, 0x67, 0x01}}, kPtOpenSystemFolder},
    {2341, u"Halvern", {0xDD65FD9C, 0x96B5, 0x4F47, {0x9C, 0x73, 0x9B, 0x4A, 0xCC, 0xFD, 0x7C, 0x82}}, kPtOpenSystemFolder},
    {2342, u"Third Party", {0x3BE879D1, 0xF50D, 0x4971, {0xB6, 0x67, 0xBA, 0xA4, 0x0B, 0x87, 0x39, 0xC3}},
     kPtOpenSystemFolder},
    {2343, u"Automatable", {0x4293E74E, 0x039F, 0x4F92, {0x89, 0xA8, 0x2A, 0x94, 0x14, 0xA2, 0x38, 0x60}},
     kPtOpenSystemFolder},
    {1301, u"Track Optimized", {0x07A4D183, 0x0454, 0x494F, {0x9F, 0x76, 0x74, 0xA1, 0x09, 0x19, 0x1C, 0x61}},
     kPtOpenSystemFolder},
    {1305, u"Packaged Chains", {0x0662DC1B, 0xC462, 0x46E1, {0x98, 0x88, 0x66, 0xB9, 0xF9, 0x62, 0x81, 0x52}},
     kPtSystemFolder},
    {2444, u"VST", {0x82D2CE1D, 0xF0F9, 0x4E9F, {0x97, 0xD6, 0xD2, 0x03, 0x85, 0xA3, 0x9F, 0x2F}}, kPtOpenSystemFolder},
};

HKVMETRIC g_ptStore;
// Tells whether g_ptStore counts; without it PlugInTree_Store falls back to the host's key.
bool g_ptStoreSet;

LPCWSTR Pt_String(UINT id, LPCWSTR english) {
  LPCWSTR text = App_String(id);
  return text && *text ? text : english;
}

bool Pt_IsZero(const GUID& g) { return IsEqualGUID(g, GUID{}); }

// Reads and advances the stored id counter; false when it cannot be stored.
bool Pt_TakeId(LONG* id) {
  // The raised counter is written before the id is handed out, so an id is never given unless its
  // successor is on record. With nothing stored yet, the first call hands out 4096 and stores
  // 4097. A value of the wrong size is treated like a missing one.
  HKVMETRIC store = PlugInTree_Store();
  LONG next = KVPT_FIRSTID;
  DWORD bytes = 0;
  if (store && FAILED(KvGetMetricBinaryEx(store, KVPTV_NEXTID, &next, sizeof next, &bytes)) ) next = KVPT_FIRSTID;
  if (bytes != sizeof next) next = KVPT_FIRSTID;
  const LONG following = next + 1;
  if (!store || FAILED(KvSetMetricBinary(store, KVPTV_NEXTID, &following, sizeof following))) return false;
  *id = next;
  return true;
}

// A plug-in's node data from its list entry; false for entries that stay
// out of the tree.
bool Pt_PlugInData(tKVPLUGIN_LIST_NODE* entry, tKVPLUGINTREENODE* data) {
  constexpr DWORD kEffectKind = 4;
  constexpr DWORD kLeaveOut = 0x10;
  if (entry->kind != kEffectKind || (entry->flags & kLeaveOut)) return false;
  LPCWSTR shown = entry->name;
  DWORD flags = 0;
  // The prefix is hidden in the tree but remembered as a flag, which later decides the folder and
  // lets a rename give the prefix back to the kernel.
  if (PlugInName_StripMakerPrefix(entry->name, &shown) == 0) flags |= KVPTN_MAKERPREFIX;
  if (entry->flags & KVPLUGIN_AUTOMATION) flags |= KVPTN_AUTOMATABLE;
  if (entry->flags & KVPLUGIN_VST) flags |= KVPTN_VST;
  *data = PlugInTree_NodeData(entry->clsid, shown, flags, entry);
  return true;
}

// Each matching folder gets its own node with its own id, all sharing the class id. An automatable
// VST plug-in without the maker's prefix ends up as four nodes: "All", "Third Party",
// "Automatable" and "VST". A folder that could not be made or found is skipped.
void Pt_AddPlugIn(tKVPLUGINTREENODE* const* folders, tKVPLUGIN_LIST_NODE* entry, const tKVPLUGINTREENODE& data) {
  auto add = [&](KVPTFOLDER f) {
    if (folders[f]) PlugInTree_AddNode(folders[f], data, TRUE);
  };
  add(KVPTF_ALL);
  add((data.flags & KVPTN_MAKERPREFIX) ? KVPTF_MAKER : KVPTF_THIRDPARTY);
  if (entry->flags & KVPLUGIN_AUTOMATION) add(KVPTF_AUTOMATABLE);
  if (entry->flags & KVPLUGIN_TRACK) add(KVPTF_TRACKOPT);
  if (entry->flags & KVPLUGIN_VST) add(KVPTF_VST);
}

void Pt_AddPackages(tKVPLUGINTREENODE* packages, bool onlyNew) {
  if (!packages) return;
  PlatComPtr<IKvEnumFXPackages> list;
  if (FAILED(FXPackage_CreateEnumerator(list.put())) || !list) return;
  tKVFXPACKAGE record{};
  ULONG fetched = 0;
  while (list->Next(1, &record, &fetched) == S_OK && fetched == 1) {
    if (record.value1 > kPtMaxPackageType) continue;
    // On a refresh a package already anywhere below the folder stays as it is; adding it again
    // would show it twice.
    if (onlyNew && PlugInTree_FindByGuid(packages, record.guid)) continue;
    PlugInTree_AddNode(packages, PlugInTree_NodeData(record.guid, record.name, KVPTN_PACKAGE, nullptr), TRUE);
  }
}

void Pt_FindFolders(tKVPLUGINTREENODE* root, tKVPLUGINTREENODE** folders) {
  for (int f = 0; f < KVPTF_COUNT; ++f) folders[f] = PlugInTree_FindByGuid(root, kPtFolders[f].id);
}

// Compares addresses, not class ids, since copies of one plug-in share their id.
bool Pt_Contains(tKVPLUGINTREENODE* subtree, const tKVPLUGINTREENODE* node) {
  if (subtree == node) return true;
  for (LONG i = 0; i < PlugInTree_ChildCount(subtree); ++i)
    if (Pt_Contains(PlugInTree_Child(subtree, i), node)) return true;
  return false;
}

}  // namespace

const GUID& PlugInTree_FolderId(KVPTFOLDER folder) { return kPtFolders[folder].id; }

void PlugInTree_SetStore(HKVMETRIC store) {
  g_ptStore = store;
  // Passing null goes back to the host's key.
  g_ptStoreSet = store != nullptr;
}

HKVMETRIC PlugInTree_Store() { return g_ptStoreSet ? g_ptStore : Host_PluginRoot(); }

tKVPLUGINTREENODE PlugInTree_NodeData(REFGUID clsid, LPCWSTR name, DWORD flags, tKVPLUGIN_LIST_NODE* listNode) {
  tKVPLUGINTREENODE data{};
  data.clsid = clsid;
  KvStrCopyN(data.name, name ? name : u"", KVPLUGINTREE_NAME_CHARS);
  data.flags = flags;
  data.listNode = listNode;
  return data;
}

// Appends a copy of `data` under the parent, which then owns it. Null means no parent, no memory
// or, with takeId, no id that could be stored; the parent's existing children are unchanged in
// each case. With takeId FALSE the id in `data` is kept.
tKVPLUGINTREENODE* PlugInTree_AddNode(tKVPLUGINTREENODE* parent, const tKVPLUGINTREENODE& data, BOOL takeId) {
  if (!parent) return nullptr;
  auto* node = new (std::nothrow) tKVPLUGINTREENODE(data);
  if (!node) return nullptr;
  // The copy is shallow, so a vector pointer in `data` must not be carried over, or two nodes
  // would free the same children.
  node->children = nullptr;
  if (takeId && !Pt_TakeId(&node->id)) {
    delete node;
    return nullptr;
  }
  try {
    if (!parent->children) parent->children = new std::vector<tKVPLUGINTREENODE*>;
    parent->children->push_back(node);
  } catch (const std::bad_alloc&) {
    delete node;
    return nullptr;
  }
  return node;
}

// Frees the whole subtree but does not unlink it from its parent; the caller must do that first,
// as PlugInTree_RemoveNode does. The plug-in list entries are left alone.
void PlugInTree_Free(tKVPLUGINTREENODE* node) {
  if (!node) return;
  if (node->children)
    for (tKVPLUGINTREENODE* child : *node->children) PlugInTree_Free(child);
  delete node->children;
  delete node;
}

// Unlinks the node and then frees it with everything below, so pointers into that subtree are dead
// afterwards. The root is refused.
HRESULT PlugInTree_RemoveNode(tKVPLUGINTREENODE* root, tKVPLUGINTREENODE* node) {
  if (!node || node == root) return E_FAIL;
  tKVPLUGINTREENODE* parent = PlugInTree_FindParent(root, node);
  if (!parent) return E_FAIL;
  auto& list = *parent->children;
  for (auto it = list.begin(); it != list.end(); ++it)
    if (*it == node) {
      list.erase(it);
      break;
    }
  PlugInTree_Free(node);
  return S_OK;
}

tKVPLUGINTREENODE* PlugInTree_Child(const tKVPLUGINTREENODE* node, LONG index) {
  if (!node || !node->children || index < 0 || index >= static_cast<LONG>(node->children->size())) return nullptr;
  return (*node->children)[static_cast<size_t>(index)];
}

LONG PlugInTree_ChildCount(const tKVPLUGINTREENODE* node) {
  // Minus one for a null node still makes every counting loop here run zero times, which is why
  // callers can pass on a folder that was not found.
  if (!node) return -1;
  return node->children ? static_cast<LONG>(node->children->size()) : 0;
}

tKVPLUGINTREENODE* PlugInTree_ChildNamed(const tKVPLUGINTREENODE* node, LPCWSTR name) {
  for (LONG i = 0; name && i < PlugInTree_ChildCount(node); ++i)
    if (KvStrCmpI(PlugInTree_Child(node, i)->name, name) == 0) return PlugInTree_Child(node, i);
  return nullptr;
}

tKVPLUGINTREENODE* PlugInTree_FindById(tKVPLUGINTREENODE* from, LONG id) {
  if (!from) return nullptr;
  if (from->id == id) return from;
  for (LONG i = 0; i < PlugInTree_ChildCount(from); ++i)
    if (tKVPLUGINTREENODE* hit = PlugInTree_FindById(PlugInTree_Child(from, i), id)) return hit;
  return nullptr;
}

// Depth first, with the start node tested before its children. As a plug-in may sit in several
// folders, search from the folder whose copy is wanted; a search from the root gives the first
// copy met. A zero id matches the root itself.
tKVPLUGINTREENODE* PlugInTree_FindByGuid(tKVPLUGINTREENODE* from, REFGUID id) {
  if (!from) return nullptr;
  if (IsEqualGUID(from->clsid, id)) return from;
  for (LONG i = 0; i < PlugInTree_ChildCount(from); ++i)
    if (tKVPLUGINTREENODE* hit = PlugInTree_FindByGuid(PlugInTree_Child(from, i), id)) return hit;
  return nullptr;
}

// Searches the tree from the root on each call. Null for the root itself and for nodes outside the
// tree.
tKVPLUGINTREENODE* PlugInTree_FindParent(tKVPLUGINTREENODE* root, const tKVPLUGINTREENODE* node) {
  for (LONG i = 0; i < PlugInTree_ChildCount(root); ++i) {
    tKVPLUGINTREENODE* child = PlugInTree_Child(root, i);
    if (child == node) return root;
    if (tKVPLUGINTREENODE* hit = PlugInTree_FindParent(child, node)) return hit;
  }
  return nullptr;
}

tKVPLUGINTREENODE* PlugInTree_Folder(tKVPLUGINTREENODE* root, KVPTFOLDER folder) {
  return PlugInTree_FindByGuid(root, kPtFolders[folder].id);
}

GUID PlugInTree_Category(tKVPLUGINTREENODE* root, tKVPLUGINTREENODE* node) {
  // Climbs from the node upwards, so a plug-in in a user folder below "VST" gives the id of "VST".
  // The zero id comes back when no built-in folder is met.
  for (tKVPLUGINTREENODE* at = node; at; at = PlugInTree_FindParent(root, at))
    for (const PtFolderRow& row : kPtFolders)
      if (IsEqualGUID(at->clsid, row.id)) return row.id;
  return GUID{};
}

HRESULT PlugInTree_Build(tKVPLUGINTREENODE* root, BOOL refresh) {
  if (!root) return E_POINTER;
  tKVPLUGINTREENODE* folders[KVPTF_COUNT] = {};
  // A fresh build expects a root without children, as it adds a new set of folders without looking
  // for old ones.
  if (!refresh) {
    folders[KVPTF_AUDIOFX] = PlugInTree_AddNode(
        root, PlugInTree_NodeData(kPtFolders[0].id, Pt_String(kPtFolders[0].string, kPtFolders[0].english),
                                  kPtFolders[0].flags, nullptr),
        TRUE);
    // Every other folder hangs below this one, so nothing can be built without it. A store that
    // refuses the id counter also ends here.
    if (!folders[KVPTF_AUDIOFX]) return E_OUTOFMEMORY;
    for (int f = KVPTF_ALL; f < KVPTF_COUNT; ++f)
      folders[f] = PlugInTree_AddNode(
          folders[KVPTF_AUDIOFX],
          PlugInTree_NodeData(kPtFolders[f].id, Pt_String(kPtFolders[f].string, kPtFolders[f].english),
                              kPtFolders[f].flags, nullptr),
          TRUE);
  } else {
    // Folders missing from the read tree stay null and are not made again.
    Pt_FindFolders(root, folders);
    // A tree saved under the former maker's name shows the current one.
    if (tKVPLUGINTREENODE* maker = folders[KVPTF_MAKER]; maker && KvStrCmp(maker->name, u"Corvane") == 0)
      KvStrCopyN(maker->name, Pt_String(kPtFolders[KVPTF_MAKER].string, kPtFolders[KVPTF_MAKER].english),
                 KVPLUGINTREE_NAME_CHARS);
  }
  for (tKVPLUGIN_LIST_NODE* entry = PlugInList_Get(); entry; entry = entry->next) {
    tKVPLUGINTREENODE data{};
    if (!Pt_PlugInData(entry, &data)) continue;
    // "All" decides what is new. A plug-in found anywhere below it is skipped for the other
    // folders too, so the user's arrangement there is kept.
    if (refresh && (!folders[KVPTF_ALL] || PlugInTree_FindByGuid(folders[KVPTF_ALL], entry->clsid))) continue;
    Pt_AddPlugIn(folders, entry, data);
  }
  Pt_AddPackages(folders[KVPTF_PACKAGES], refresh != FALSE);
  return S_OK;
}

tKVPLUGINTREENODE* PlugInTree_Create(BOOL rebuild) {
  // Must come before the load below, so that changes in an open manager are part of what is read.
  PlugInExplorer_SaveOpenTree();
  auto* root = new (std::nothrow)
      tKVPLUGINTREENODE(PlugInTree_NodeData(GUID{}, Pt_String(kPtRootString, u"Plug-Ins"), kPtSystemFolder, nullptr));
  if (!root) return nullptr;
  HKVMETRIC store = PlugInTree_Store();
  const bool keysHeld = (GetKeyState(VK_SHIFT) & 0x8000) && (GetKeyState(VK_CONTROL) & 0x8000);
  // A tree stored under another format number counts as not saved and is built anew.
  const bool saved = store && KvGetMetric(store, KVPTV_SAVED) != 0 && KvGetMetric(store, KVPTV_FORMAT) == KVPT_FORMAT;
  if (rebuild || !saved || keysHeld) {
    PlugInTree_Build(root, FALSE);
    PlugInTree_Save(root);
    return root;
  }
  if (SUCCEEDED(PlugInTree_Load(root))) {
    // What the refresh adds lives only in this tree until a caller saves it.
    PlugInTree_Build(root, TRUE);
  } else {
    // A damaged store is replaced by a fresh tree rather than shown half read.
    PlugInTree_Free(root);
    root = new (std::nothrow)
        tKVPLUGINTREENODE(PlugInTree_NodeData(GUID{}, Pt_String(kPtRootString, u"Plug-Ins"), kPtSystemFolder, nullptr));
    if (!root) return nullptr;
    PlugInTree_Build(root, FALSE);
    PlugInTree_Save(root);
  }
  return root;
}

// Writes the names from the shown root down to the node, joined by backslashes. "Plug-Ins\Audio
// FX\VST" needs n of at least 22: 21 characters and the end mark. The buffer is meaningful only on
// S_OK.
HRESULT PlugInTree_GetPath(const tKVPLUGINTREEVIEW* view, tKVPLUGINTREENODE* node, LPWSTR destination, LONG n) {
  if (!view || !view->shownRoot || !node || !destination || n <= 0) return E_INVALIDARG;
  // Walk up to the shown root, then write the names top down.
  tKVPLUGINTREENODE* chain[KVPT_MAX_DEPTH + 2];
  int depth = 0;
  for (tKVPLUGINTREENODE* at = node; at; at = PlugInTree_FindParent(view->tree, at)) {
    // Keeps the walk inside the chain array.
    if (depth >= KVPT_MAX_DEPTH + 2) return E_INVALIDARG;
    chain[depth++] = at;
    if (at == view->shownRoot) break;
  }
  // A node outside the shown root's subtree ends the walk elsewhere and is refused.
  if (chain[depth - 1] != view->shownRoot) return E_INVALIDARG;
  LONG used = 0;
  for (int i = depth - 1; i >= 0; --i) {
    const LONG len = KvStrLen(chain[i]->name);
    const LONG sep = i == depth - 1 ? 0 : 1;
    if (used + sep + len + 1 > n) return E_OUTOFMEMORY;
    if (sep) destination[used++] = u'\\';
    for (LONG c = 0; c < len; ++c) destination[used++] = chain[i]->name[c];
  }
  destination[used] = 0;
  return S_OK;
}

// The reverse of PlugInTree_GetPath. The first part must equal the shown root's name exactly,
// while later parts ignore case. Empty parts are skipped, so "Plug-Ins\Audio FX\" still gives
// "Audio FX".
tKVPLUGINTREENODE* PlugInTree_FindPath(const tKVPLUGINTREEVIEW* view, LPCWSTR path, HRESULT* result) {
  auto fail = [&](HRESULT hr) -> tKVPLUGINTREENODE* {
    if (result) *result = hr;
    return nullptr;
  };
  if (!view || !view->shownRoot || !path) return fail(E_INVALIDARG);
  WCHAR part[KVPLUGINTREE_NAME_CHARS];
  tKVPLUGINTREENODE* at = nullptr;
  LPCWSTR p = path;
  while (true) {
    int len = 0;
    while (p[len] && p[len] != u'\\') ++len;
    // A part may have at most 259 characters, leaving room for its end mark.
    if (len >= KVPLUGINTREE_NAME_CHARS) return fail(E_INVALIDARG);
    for (int c = 0; c < len; ++c) part[c] = p[c];
    part[len] = 0;
    if (!at) {
      if (KvStrCmp(part, view->shownRoot->name) != 0) return fail(E_INVALIDARG);
      at = view->shownRoot;
    } else if (len > 0) {
      tKVPLUGINTREENODE* next = PlugInTree_ChildNamed(at, part);
      if (!next) return fail(E_INVALIDARG);
      at = next;
    }
    if (!p[len]) break;
    p += len + 1;
  }
  if (result) *result = S_OK;
  return at;
}

bool PlugInTree_Contains(tKVPLUGINTREENODE* subtree, const tKVPLUGINTREENODE* node) {
  return Pt_Contains(subtree, node);
}

bool PlugInTree_IsUserFolder(const tKVPLUGINTREENODE* node) {
  // The zero class id alone is not enough, because the root has one too; its system flag rules it
  // out.
  return node && (node->flags & KVPTN_FOLDER) && !(node->flags & KVPTN_SYSTEM) && Pt_IsZero(node->clsid);
}
