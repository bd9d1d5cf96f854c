// The plug-in tree's edit rules: rename, delete, new folder and move.
#include "mixer/plugintree.h"

#include "mixer/fxview.h"
#include "project/projcurrent.h"
#include "project/project.h"
#include "shell/strings.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/fxhost/fxpackages.h"

namespace {

// Carries out the user's edits on the plug-in tree: renaming, deleting, making folders and moving.
// Each edit checks its rules first, then changes the kernel's or the package store's record where
// there is one, and only after that the nodes, so a refusal there leaves the tree as it was. A
// plug-in or package may have several nodes with one class id, so renames and package deletes go
// over the whole tree. Pte_Changed flags the view afterwards; nothing here saves the tree.
constexpr DWORD kPteUserFolderFlags = KVPTN_FOLDER | KVPTN_ACCEPTS;
constexpr DWORD kPteRenamedDirty = 0x2000;
constexpr LONG kPteKernelNameChars = 255;

// Ignores case. `except` leaves out the node being renamed, so that "echo" can become "Echo"; null
// compares against every child.
bool Pte_HasSiblingNamed(tKVPLUGINTREENODE* parent, const tKVPLUGINTREENODE* except, LPCWSTR name) {
  for (LONG i = 0; i < PlugInTree_ChildCount(parent); ++i) {
    tKVPLUGINTREENODE* child = PlugInTree_Child(parent, i);
    if (child != except && KvStrCmpI(child->name, name) == 0) return true;
  }
  return false;
}

// True only when the whole subtree consists of user folders. A single plug-in or package at any
// depth makes it false, and the folder cannot be deleted.
bool Pte_OnlyUserFolders(const tKVPLUGINTREENODE* node) {
  if (!PlugInTree_IsUserFolder(node)) return false;
  for (LONG i = 0; i < PlugInTree_ChildCount(node); ++i)
    if (!Pte_OnlyUserFolders(PlugInTree_Child(node, i))) return false;
  return true;
}

// Visits the node before its children. The visitor may change a node but must not add or remove
// any, as the child lists are being walked.
void Pte_ForEachWithGuid(tKVPLUGINTREENODE* node, REFGUID id, void (*visit)(tKVPLUGINTREENODE*, void*), void* ctx) {
  if (!node) return;
  if (IsEqualGUID(node->clsid, id)) visit(node, ctx);
  for (LONG i = 0; i < PlugInTree_ChildCount(node); ++i) Pte_ForEachWithGuid(PlugInTree_Child(node, i), id, visit, ctx);
}

// Removes every node carrying the id, the first found each round.
void Pte_RemoveAllWithGuid(tKVPLUGINTREENODE* root, REFGUID id) {
  for (;;) {
    tKVPLUGINTREENODE* hit = nullptr;
    // Starts at the root's children so the root is never the hit. The search begins anew each
    // round because a removal frees nodes and shifts the lists; a failed removal ends the loop,
    // which would otherwise find the same node forever.
    for (LONG i = 0; i < PlugInTree_ChildCount(root) && !hit; ++i) hit = PlugInTree_FindByGuid(PlugInTree_Child(root, i), id);
    if (!hit || FAILED(PlugInTree_RemoveNode(root, hit))) return;
  }
}

void Pte_Changed(tKVPLUGINTREEVIEW* view) {
  view->treeChanged = TRUE;
  view->refreshPosted = TRUE;
}

HRESULT Pte_RenamePlugIn(tKVPLUGINTREEVIEW* view, tKVPLUGINTREENODE* node, LPCWSTR name) {
  // The kernel keeps the maker's prefix that the tree hides.
  WCHAR kernelName[KVPLUGINTREE_NAME_CHARS];
  LPCWSTR rest = name;
  const bool hasPrefix = PlugInName_StripMakerPrefix(name, &rest) == 0;
  // The prefix is put back only when the node hides it and the typed name lacks it: "Echo" goes to
  // the kernel as "Halvern Echo", and a typed "Halvern Echo" is not prefixed twice.
  if ((node->flags & KVPTN_MAKERPREFIX) && !hasPrefix) {
    KvStrCopyN(kernelName, u"Halvern ", KVPLUGINTREE_NAME_CHARS);
    KvStrCopyN(kernelName + 8, name, kPteKernelNameChars + 1);
  } else {
    KvStrCopyN(kernelName, name, KVPLUGINTREE_NAME_CHARS);
  }
  KV_RETURN_IF_FAILED(KvPlugIn_Rename(node->clsid, kernelName));
  LPCWSTR shown = kernelName;
  PlugInName_StripMakerPrefix(kernelName, &shown);
  // The visitor is a plain function pointer and cannot capture, so both names travel through ctx.
  struct Names {
    LPCWSTR kernel;
    LPCWSTR shown;
  } names{kernelName, shown};
  Pte_ForEachWithGuid(
      view->tree, node->clsid,
      [](tKVPLUGINTREENODE* n, void* ctx) {
        const auto* s = static_cast<const Names*>(ctx);
        if (n->flags & KVPTN_FOLDER) return;
        // Copies flagged as hiding the prefix get the short name, the others the full one.
        KvStrCopyN(n->name, (n->flags & KVPTN_MAKERPREFIX) ? s->shown : s->kernel, KVPLUGINTREE_NAME_CHARS);
      },
      &names);
  // Keeps the list entry in step, since tree builds take their names from it.
  if (node->listNode) KvStrCopyN(node->listNode->name, kernelName, KVPLUGIN_NAME_CHARS);
  FxView_Refresh();
  if (tKVPROJECT* project = Project_GetCurrent()) Project_SetDirty(project, kPteRenamedDirty);
  return S_OK;
}

}  // namespace

// A name or node that the rules turn down gives S_OK with nothing changed, so the result alone
// does not tell whether a rename happened; the view's flags do.
HRESULT PlugInTree_RenameItem(tKVPLUGINTREEVIEW* view, tKVPLUGINTREENODE* node, LPCWSTR newName) {
  if (!view || !node || !newName) return E_INVALIDARG;
  LPCWSTR name = newName;
  // Only the part behind the last backslash counts: "Audio FX\Echo" renames to "Echo".
  for (LPCWSTR p = newName; *p; ++p)
    if (*p == u'\\') name = p + 1;
  tKVPLUGINTREENODE* parent = PlugInTree_FindParent(view->tree, node);
  // The tree's root has no parent and keeps its name.
  if (!parent) return S_OK;
  for (LPCWSTR p = name; *p; ++p)
    if (*p == u'\n' || *p == u':' || *p == u';') return S_OK;
  if (!*name || Pte_HasSiblingNamed(parent, node, name)) return S_OK;
  if (node->flags & KVPTN_SYSTEM) return S_OK;

  if ((node->flags & KVPTN_PACKAGE) && !(node->flags & KVPTN_FOLDER)) {
    tKVFXPACKAGE record{};
    record.guid = node->clsid;
    KvStrCopyN(record.name, name, KVGRAPH_USER_NAME_CHARS);
    KV_RETURN_IF_FAILED(FXPackage_RenamePackage(&record));
    Pte_ForEachWithGuid(
        view->tree, node->clsid,
        [](tKVPLUGINTREENODE* n, void* ctx) { KvStrCopyN(n->name, static_cast<LPCWSTR>(ctx), KVPLUGINTREE_NAME_CHARS); },
        const_cast<LPWSTR>(name));
  } else if (node->flags & KVPTN_FOLDER) {
    KvStrCopyN(node->name, name, KVPLUGINTREE_NAME_CHARS);
  } else {
    // A plug-in is renamed through its copy in "All".
    tKVPLUGINTREENODE* all = PlugInTree_Folder(view->tree, KVPTF_ALL);
    tKVPLUGINTREENODE* primary = nullptr;
    // Looks at the direct children of "All" only; without a copy there, nothing is renamed.
    for (LONG i = 0; i < PlugInTree_ChildCount(all) && !primary; ++i)
      if (IsEqualGUID(PlugInTree_Child(all, i)->clsid, node->clsid)) primary = PlugInTree_Child(all, i);
    if (!primary) return S_OK;
    KV_RETURN_IF_FAILED(Pte_RenamePlugIn(view, primary, name));
  }
  Pte_Changed(view);
  return S_OK;
}

// Only folders holding nothing but user folders, and packages, can be deleted. Plug-ins and
// built-in folders give E_INVALIDARG.
HRESULT PlugInTree_DeleteItem(tKVPLUGINTREEVIEW* view, tKVPLUGINTREENODE* node) {
  if (!view || !node) return E_INVALIDARG;
  if (Pte_OnlyUserFolders(node)) {
    KV_RETURN_IF_FAILED(PlugInTree_RemoveNode(view->tree, node));
    Pte_Changed(view);
    return S_OK;
  }
  if ((node->flags & KVPTN_PACKAGE) && !(node->flags & KVPTN_FOLDER)) {
    // Copied because `node` is itself among the nodes freed below, while the id is still needed to
    // find the rest.
    const GUID id = node->clsid;
    KV_RETURN_IF_FAILED(FXPackage_DeletePackage(&id));
    Pte_RemoveAllWithGuid(view->tree, id);
    Pte_Changed(view);
    return S_OK;
  }
  return E_INVALIDARG;
}

tKVPLUGINTREENODE* PlugInTree_NewFolder(tKVPLUGINTREEVIEW* view, tKVPLUGINTREENODE* parent) {
  if (!view || !parent) return nullptr;
  LPCWSTR base = App_String(1140);
  if (!base || !*base) base = u"New Folder";
  WCHAR name[KVPLUGINTREE_NAME_CHARS];
  KvStrCopyN(name, base, KVPLUGINTREE_NAME_CHARS);
  // Counts up from 2 until a name is free: "New Folder", then "New Folder (2)", then "New Folder
  // (3)".
  for (int n = 2; Pte_HasSiblingNamed(parent, nullptr, name); ++n) {
    // "%s (%d)" written by hand: the name is data, never a format.
    WCHAR digits[16];
    int d = 0;
    // Digits come out last first, 12 as '2' then '1', and are written back in reverse below.
    for (int v = n; v > 0 && d < 15; v /= 10) digits[d++] = static_cast<WCHAR>(u'0' + v % 10);
    // Cutting the base leaves 20 characters for the suffix, which takes at most 19: a space, two
    // brackets, 15 digits and the end mark.
    int at = KvStrCopyNGetLength(name, base, KVPLUGINTREE_NAME_CHARS - 20);
    name[at++] = u' ';
    name[at++] = u'(';
    while (d > 0) name[at++] = digits[--d];
    name[at++] = u')';
    name[at] = 0;
  }
  tKVPLUGINTREENODE* folder =
      PlugInTree_AddNode(parent, PlugInTree_NodeData(GUID{}, name, kPteUserFolderFlags, nullptr), TRUE);
  if (folder) Pte_Changed(view);
  return folder;
}

BOOL PlugInTree_CanMove(tKVPLUGINTREENODE* root, tKVPLUGINTREENODE* target, tKVPLUGINTREENODE* item) {
  if (!target || !item) return FALSE;
  if (!(target->flags & KVPTN_ACCEPTS) || (item->flags & KVPTN_SYSTEM)) return FALSE;
  // Items stay within their built-in folder: a plug-in in "All" can go to a user folder below
  // "All", but not to "VST".
  if (!IsEqualGUID(PlugInTree_Category(root, target), PlugInTree_Category(root, item))) return FALSE;
  if (PlugInTree_FindParent(root, item) == target) return FALSE;
  // Moving a folder into itself or its own subtree would cut that subtree off from the tree.
  return PlugInTree_Contains(item, target) ? FALSE : TRUE;
}

HRESULT PlugInTree_MoveItems(tKVPLUGINTREEVIEW* view, tKVPLUGINTREENODE* target, tKVPLUGINTREENODE* const* items,
                             LONG count, BOOL* allMoved) {
  if (allMoved) *allMoved = TRUE;
  if (!view || !target || !items || count <= 0) return E_INVALIDARG;
  // All items are checked before the first one moves, so one forbidden item stops the whole move.
  for (LONG i = 0; i < count; ++i)
    if (!PlugInTree_CanMove(view->tree, target, items[i])) return E_FAIL;
  bool moved = false;
  for (LONG i = 0; i < count; ++i) {
    tKVPLUGINTREENODE* item = items[i];
    // Also catches names brought in by this same call: of two items called "Echo" from different
    // folders, the first moves, the second stays, and the result is S_OK with *allMoved FALSE.
    if (Pte_HasSiblingNamed(target, nullptr, item->name)) {
      if (allMoved) *allMoved = FALSE;
      continue;
    }
    // Looked up before the item joins the target; afterwards it would have two parents and the
    // search might return the wrong one.
    tKVPLUGINTREENODE* parent = PlugInTree_FindParent(view->tree, item);
    if (!parent) continue;
    try {
      if (!target->children) target->children = new std::vector<tKVPLUGINTREENODE*>;
      // Added to the target before it leaves the old list, so running out of memory here leaves
      // this item in its old place.
      target->children->push_back(item);
    } catch (const std::bad_alloc&) {
      return moved ? S_OK : E_OUTOFMEMORY;
    }
    auto& from = *parent->children;
    for (auto it = from.begin(); it != from.end(); ++it)
      if (*it == item) {
        from.erase(it);
        break;
      }
    moved = true;
  }
  if (moved) Pte_Changed(view);
  return moved ? S_OK : E_FAIL;
}
