// The explorer's folder tree: node lists, opening nodes, tree paths,
// rebuilding, and what follows a change of the selected folder.
#include "tarnk/browse/explorer/expwindow_internal.h"
#include "tarnk/core/errors/kvresult.h"

namespace tarnexp {

tKVEXPNODEHEADER* Exp_Header(tKVLIST* list) {
  return list && list->count ? static_cast<tKVEXPNODEHEADER*>(static_cast<void**>(list->items)[0]) : nullptr;
}

tKVLIST* Exp_NewNodeList(LONG index) {
  tKVLIST* list = nullptr;
  if (FAILED(KvList_CreateExZ(&list, sizeof(void*), 64, 64, KVLIST_OWNSITEMS, 0, 0, 0))) return nullptr;
  tKVEXPNODEHEADER h{kExpNodeMade, index, 0};
  if (FAILED(KvList_AllocAndInsertItem(list, &h, sizeof h, -1, nullptr))) {
    KvList_Destroy(list);
    return nullptr;
  }
  return list;
}

// Lets the storage free the kind records of a node list's items (message 4).
void Exp_FreeRecords(tKVEXPLORER* e, tKVLIST* list) {
  for (LONG i = 1; i < list->count; ++i) {
    _EXPMSG m{};
    m.message = EXPMSG_FREEITEM;
    m.items = list;
    m.index = i;
    Exp_Send(e, m);
  }
}

void Exp_FreeNodeList(tKVEXPLORER* e, tKVLIST* list) {
  if (!list) return;
  Exp_FreeRecords(e, list);
  KvList_Destroy(list);
}

// Runs message 1 for a node list whose header lacks the enumerated flag;
// the header is taken out while the storage fills the list.
HRESULT Exp_Enumerate(IExpStorage* storage, HWND window, tKVLIST* list, tKVLIST* parentList, const std::u16string& path) {
  tKVEXPNODEHEADER* h = Exp_Header(list);
  if (!h || (h->flags & kExpNodeEnumerated)) return KVS_NOTHINGDONE;
  tKVEXPNODEHEADER header = *h;
  KvList_DeleteList(list, 0, 1, FALSE);
  _EXPMSG m{};
  m.message = EXPMSG_ENUMCHILDREN;
  m.window = window;
  m.items = parentList;
  m.index = header.index;
  m.value = reinterpret_cast<DWORD_PTR>(list);
  m.path = path.c_str();
  const HRESULT hr = storage->Message(&m);
  if (hr == S_OK) {
    header.flags |= kExpNodeEnumerated;
    header.columnSet = static_cast<LONG>(m.index);
  }
  KvList_AllocAndInsertItem(list, &header, sizeof header, 0, nullptr);
  return hr;
}

tKVLIST* Exp_NodeList(HWND tree, HTREEITEM node) {
  TVITEMW it{};
  it.mask = TVIF_PARAM | TVIF_HANDLE;
  it.hItem = node;
  if (!SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it))) return nullptr;
  return reinterpret_cast<tKVLIST*>(it.lParam);
}

HTREEITEM Exp_Next(HWND tree, UINT how, HTREEITEM item) {
  return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(item)));
}

tKVLIST* Exp_ParentList(tKVEXPLORER* e, HTREEITEM node) {
  HTREEITEM parent = Exp_Next(e->tree, TVGN_PARENT, node);
  return parent ? Exp_NodeList(e->tree, parent) : e->rootList;
}

const tKVEXPITEM* Exp_NodeItem(tKVEXPLORER* e, HTREEITEM node) {
  tKVLIST* list = Exp_NodeList(e->tree, node);
  const tKVEXPNODEHEADER* h = Exp_Header(list);
  return h ? KvExpItem_At(Exp_ParentList(e, node), h->index) : nullptr;
}

std::u16string Exp_TreePath(tKVEXPLORER* e, HTREEITEM node) {
  std::vector<std::u16string> names;
  for (HTREEITEM n = node; n; n = Exp_Next(e->tree, TVGN_PARENT, n))
    if (const tKVEXPITEM* it = Exp_NodeItem(e, n)) names.emplace_back(KvExpItem_Name(it));
  std::u16string path;
  for (auto i = names.rbegin(); i != names.rend(); ++i) path = path.empty() ? *i : path + u"\\" + *i;
  return path;
}

void Exp_DeleteDummy(HWND tree, HTREEITEM node) {
  HTREEITEM child = Exp_Next(tree, TVGN_CHILD, node);
  if (child && !Exp_NodeList(tree, child)) SendMessageW(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(child));
}

// Inserts a tree node for every container child of the node's list.
void Exp_InsertChildren(tKVEXPLORER* e, HTREEITEM node, tKVLIST* list) {
  for (LONG i = 1; i < list->count; ++i) {
    const tKVEXPITEM* it = KvExpItem_At(list, i);
    if (!(it->attributes & EXPATTR_CONTAINER)) continue;
    if (it->icon < 0 || it->openIcon < 0) {
      // The node keeps the images it is made with: the shell's are looked up now.
      const std::u16string path = node ? Exp_TreePath(e, node) + u"\\" + KvExpItem_Name(it) : KvExpItem_Name(it);
      _EXPMSG m{};
      m.message = EXPMSG_GETICONS;
      m.items = list;
      m.index = i;
      m.path = path.c_str();
      Exp_Send(e, m);
    }
    tKVLIST* own = Exp_NewNodeList(i);
    if (!own) continue;
    std::u16string label = KvExpItem_Column(it, 0);
    TVINSERTSTRUCTW ins{};
    ins.hParent = node ? node : TVI_ROOT;
    ins.hInsertAfter = TVI_LAST;
    ins.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    ins.item.pszText = label.data();
    ins.item.iImage = it->icon < 0 ? 0 : it->icon;
    ins.item.iSelectedImage = it->openIcon < 0 ? ins.item.iImage : it->openIcon;
    ins.item.lParam = reinterpret_cast<LPARAM>(own);
    auto made = reinterpret_cast<HTREEITEM>(SendMessageW(e->tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins)));
    if (!made) {
      Exp_FreeNodeList(e, own);
      continue;
    }
    if (it->attributes & EXPATTR_HASSUBFOLDERS) {
      // An empty child shows the expand button until the node is opened.
      TVINSERTSTRUCTW dummy{};
      dummy.hParent = made;
      dummy.hInsertAfter = TVI_LAST;
      dummy.item.mask = TVIF_TEXT;
      WCHAR none[1] = {0};
      dummy.item.pszText = none;
      SendMessageW(e->tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&dummy));
    }
  }
}

void Exp_FreeTree(tKVEXPLORER* e, HTREEITEM first) {
  for (HTREEITEM n = first; n; n = Exp_Next(e->tree, TVGN_NEXT, n)) {
    Exp_FreeTree(e, Exp_Next(e->tree, TVGN_CHILD, n));
    Exp_FreeNodeList(e, Exp_NodeList(e->tree, n));
  }
}

// Enumerates the node when needed; fills the list when asked.
bool Exp_OpenNode(tKVEXPLORER* e, HTREEITEM node, bool showInList) {
  tKVLIST* list = Exp_NodeList(e->tree, node);
  if (!list) return false;
  const tKVEXPNODEHEADER* h = Exp_Header(list);
  if (h && !(h->flags & kExpNodeEnumerated)) {
    Exp_DeleteDummy(e->tree, node);
    const HRESULT hr = Exp_Enumerate(e->storage.get(), e->window, list, Exp_ParentList(e, node), Exp_TreePath(e, node));
    if (hr != S_OK) {
      if (showInList) SendMessageW(e->list, LVM_DELETEALLITEMS, 0, 0);
      return false;
    }
    Exp_InsertChildren(e, node, list);
  }
  if (showInList) Exp_FillList(e, node);
  return true;
}

HTREEITEM Exp_FindChild(tKVEXPLORER* e, HTREEITEM parent, const std::u16string& name) {
  for (HTREEITEM c = parent ? Exp_Next(e->tree, TVGN_CHILD, parent) : Exp_Next(e->tree, TVGN_ROOT, nullptr); c;
       c = Exp_Next(e->tree, TVGN_NEXT, c)) {
    const tKVEXPITEM* it = Exp_NodeItem(e, c);
    if (it && lstrcmpiW(KvExpItem_Name(it), name.c_str()) == 0) return c;
  }
  return nullptr;
}

// A tree node's file-system path (message 2).
std::u16string Exp_NodeFilePath(tKVEXPLORER* e, HTREEITEM node) {
  if (!node) return std::u16string();
  WCHAR path[MAX_PATH] = {};
  _EXPMSG m{};
  m.message = EXPMSG_GETFILEPATH;
  const tKVEXPNODEHEADER* h = Exp_Header(Exp_NodeList(e->tree, node));
  m.items = Exp_ParentList(e, node);
  m.index = h ? h->index : 0;
  const std::u16string tree = Exp_TreePath(e, node);
  m.path = tree.c_str();
  m.buffer = path;
  Exp_Send(e, m);
  return path;
}

// Clears a node's children (tree items and records) and enumerates it
// again: the branch's expanded folders open again, the list follows when it
// showed the node, and a selection inside the branch goes back to its folder
// (or the nearest one that is left).
void Exp_ReloadNode(tKVEXPLORER* e, HTREEITEM node) {
  tKVLIST* list = Exp_NodeList(e->tree, node);
  tKVEXPNODEHEADER* h = Exp_Header(list);
  if (!h) return;
  const bool shown = node == e->listNode;
  const bool wasExpanded =
      (SendMessageW(e->tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(node), TVIS_EXPANDED) & TVIS_EXPANDED) != 0;
  std::vector<std::u16string> expanded;
  Exp_CollectExpanded(e, node, &expanded);
  // A list or selection inside the branch would outlive its nodes.
  const bool listInside = e->listNode && !shown && Exp_IsWithin(e, e->listNode, node);
  HTREEITEM selected = Exp_Next(e->tree, TVGN_CARET, nullptr);
  const bool selectionInside = selected && selected != node && Exp_IsWithin(e, selected, node);
  const std::u16string selectedPath = selectionInside ? Exp_TreePath(e, selected) : std::u16string();
  if (shown || listInside) {
    SendMessageW(e->list, LVM_DELETEALLITEMS, 0, 0);
    e->listNode = nullptr;
  }
  if (e->contextTreeItem) e->contextTreeItem = nullptr;
  Exp_FreeTree(e, Exp_Next(e->tree, TVGN_CHILD, node));
  for (HTREEITEM c; (c = Exp_Next(e->tree, TVGN_CHILD, node)) != nullptr;)
    SendMessageW(e->tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(c));
  Exp_FreeRecords(e, list);
  if (list->count > 1) KvList_DeleteList(list, 1, -1, FALSE);
  h->flags &= ~kExpNodeEnumerated;
  Exp_OpenNode(e, node, shown);
  if (wasExpanded || shown || selectionInside || listInside)
    SendMessageW(e->tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(node));
  for (const auto& path : expanded) Exp_ExpandAlong(e, node, path);
  if (selectionInside) Exp_Select(e, Exp_ExpandAlong(e, node, selectedPath));
  else if (listInside) Exp_Select(e, node);
}

void Exp_Select(tKVEXPLORER* e, HTREEITEM node) {
  SendMessageW(e->tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(node));
}

// The tree paths of the expanded nodes below `node` none of whose children is expanded.
void Exp_CollectExpanded(tKVEXPLORER* e, HTREEITEM node, std::vector<std::u16string>* out) {
  for (HTREEITEM c = Exp_Next(e->tree, TVGN_CHILD, node); c; c = Exp_Next(e->tree, TVGN_NEXT, c)) {
    if (!Exp_NodeList(e->tree, c) ||
        !(SendMessageW(e->tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(c), TVIS_EXPANDED) & TVIS_EXPANDED))
      continue;
    const size_t before = out->size();
    Exp_CollectExpanded(e, c, out);
    if (out->size() == before) out->push_back(Exp_TreePath(e, c));
  }
}

// Opens and expands the nodes along a tree path below `from` as far as they
// exist; the deepest one reached.
HTREEITEM Exp_ExpandAlong(tKVEXPLORER* e, HTREEITEM from, const std::u16string& treePath) {
  const std::u16string base = Exp_TreePath(e, from);
  if (treePath.size() <= base.size() + 1 || treePath[base.size()] != u'\\' ||
      lstrcmpiW(treePath.substr(0, base.size()).c_str(), base.c_str()) != 0)
    return from;
  HTREEITEM at = from;
  for (size_t cursor = base.size() + 1; cursor < treePath.size();) {
    HTREEITEM found = Exp_FindChild(e, at, KvExpNs_TreeComponent(treePath, &cursor));
    if (!found || !Exp_OpenNode(e, found, false)) break;
    SendMessageW(e->tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(found));
    at = found;
  }
  return at;
}

bool Exp_IsWithin(tKVEXPLORER* e, HTREEITEM node, HTREEITEM ancestor) {
  for (HTREEITEM n = node; n; n = Exp_Next(e->tree, TVGN_PARENT, n))
    if (n == ancestor) return true;
  return false;
}

// Enumerates the desktop into the root list and the tree's top level.
bool Exp_BuildRoot(tKVEXPLORER* e) {
  e->rootList = Exp_NewNodeList(0);
  if (!e->rootList) return false;
  _EXPMSG m{};
  m.message = EXPMSG_ENUMCHILDREN;
  tKVEXPNODEHEADER header = *Exp_Header(e->rootList);
  KvList_DeleteList(e->rootList, 0, 1, FALSE);
  m.value = reinterpret_cast<DWORD_PTR>(e->rootList);
  Exp_Send(e, m);
  header.flags |= kExpNodeEnumerated;
  KvList_AllocAndInsertItem(e->rootList, &header, sizeof header, 0, nullptr);
  Exp_InsertChildren(e, nullptr, e->rootList);
  return true;
}

// Lets go of every tree item, row and record.
void Exp_TearDownTree(tKVEXPLORER* e) {
  SendMessageW(e->list, LVM_DELETEALLITEMS, 0, 0);
  e->listNode = nullptr;
  e->contextTreeItem = nullptr;
  SendMessageW(e->tree, TVM_SELECTITEM, TVGN_CARET, 0);
  Exp_FreeTree(e, Exp_Next(e->tree, TVGN_ROOT, nullptr));
  SendMessageW(e->tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  Exp_FreeNodeList(e, e->rootList);
  e->rootList = nullptr;
}

// Refresh: tree and list again from the storage, back at the same folder.
void Exp_Rebuild(tKVEXPLORER* e) {
  const std::u16string at = e->currentTreePath;
  Exp_TearDownTree(e);
  if (!Exp_BuildRoot(e)) return;
  if (!at.empty()) Exp_GoTo(e, at, false);
  if (!Exp_Next(e->tree, TVGN_CARET, nullptr))
    if (HTREEITEM first = Exp_Next(e->tree, TVGN_ROOT, nullptr))
      SendMessageW(e->tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(first));
}

// Message 1548: a file or folder changed on disk.
void Exp_PathChanged(tKVEXPLORER* e, LPCWSTR changed) {
  SendMessageW(e->tree, TVM_ENDEDITLABELNOW, TRUE, 0);
  SendMessageW(e->list, LVM_EDITLABELW, static_cast<WPARAM>(-1), 0);
  if (!changed || !*changed || !e->listNode) {
    Exp_Rebuild(e);
    return;
  }
  std::u16string folder = changed;
  const size_t cut = folder.find_last_of(u'\\');
  folder.erase(cut == std::u16string::npos ? 0 : cut);
  std::u16string shown = Exp_NodeFilePath(e, e->listNode);
  if (shown.size() > 3 && shown.back() == u'\\') shown.pop_back();
  if (folder.size() == 2) folder += u'\\';  // a drive's root
  if (lstrcmpiW(folder.c_str(), shown.c_str()) != 0) {
    // Another folder: with a storage that refreshes single branches, the
    // nodes of that folder (or of the nearest folder above it the tree
    // holds) are read again; a folder the tree never listed changes nothing.
    _EXPMSG caps{};
    caps.message = EXPMSG_QUERYCAPS;
    Exp_Send(e, caps);
    if (!(caps.value & 1)) {
      Exp_Rebuild(e);
      return;
    }
    for (std::u16string at = folder; !at.empty();) {
      std::vector<HTREEITEM> nodes;
      Exp_FindFolderNodes(e, Exp_Next(e->tree, TVGN_ROOT, nullptr), at, &nodes);
      if (!nodes.empty()) {
        for (HTREEITEM n : nodes) {
          const tKVEXPNODEHEADER* nh = Exp_Header(Exp_NodeList(e->tree, n));
          if (nh && (nh->flags & kExpNodeEnumerated)) Exp_ReloadNode(e, n);
        }
        return;
      }
      const size_t up = at.find_last_of(u'\\');
      if (up == std::u16string::npos || at.size() <= 3) at.clear();  // nothing above a drive's root
      else at.erase(up == 2 ? 3 : up);                                // "Z:\a" goes up to "Z:\"
    }
    Exp_Rebuild(e);
    return;
  }
  // The shown folder: read again, scrolled to the same rows.
  const int top = static_cast<int>(SendMessageW(e->list, LVM_GETTOPINDEX, 0, 0));
  const int page = static_cast<int>(SendMessageW(e->list, LVM_GETCOUNTPERPAGE, 0, 0));
  Exp_ReloadNode(e, e->listNode);
  const int count = static_cast<int>(SendMessageW(e->list, LVM_GETITEMCOUNT, 0, 0));
  if (count <= 0) return;
  const int last = top + (page > 0 ? page - 1 : 0);
  SendMessageW(e->list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(last < count ? last : count - 1), FALSE);
  SendMessageW(e->list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(top < count ? top : count - 1), FALSE);
}

// The nodes (from `first` and its siblings down) whose folder is `folder`.
void Exp_FindFolderNodes(tKVEXPLORER* e, HTREEITEM first, const std::u16string& folder, std::vector<HTREEITEM>* out) {
  for (HTREEITEM n = first; n; n = Exp_Next(e->tree, TVGN_NEXT, n)) {
    if (!Exp_NodeList(e->tree, n)) continue;  // an expand button's placeholder
    std::u16string path = Exp_NodeFilePath(e, n);
    if (path.size() > 3 && path.back() == u'\\') path.pop_back();
    if (!path.empty() && lstrcmpiW(path.c_str(), folder.c_str()) == 0) {
      out->push_back(n);
      continue;
    }
    Exp_FindFolderNodes(e, Exp_Next(e->tree, TVGN_CHILD, n), folder, out);
  }
}

// Message 1550: the folder the user works in (the tree's context-menu item, else its selection).
LRESULT Exp_GetFolder(tKVEXPLORER* e, void** id, tKVLIST* out) {
  if (!id && !out) return 0;
  HTREEITEM node = e->contextTreeItem ? e->contextTreeItem : Exp_Next(e->tree, TVGN_CARET, nullptr);
  const tKVEXPITEM* item = node ? Exp_NodeItem(e, node) : nullptr;
  if (!item) return 0;
  if (id) *id = item->kindData;
  if (out) {
    tKVEXPFILE f{};
    lstrcpynW(f.path, Exp_NodeFilePath(e, node).c_str(), 260);
    f.kindData = reinterpret_cast<DWORD_PTR>(item->kindData);
    f.attributes = item->attributes;
    KvList_InsertOne(out, -1, &f);
  }
  return 1;
}

// The tree's selection moved: the list shows the folder, the title names
// it (50), and the parent hears which folder it is (60).
void Exp_FolderSelected(tKVEXPLORER* e, HTREEITEM node) {
  Exp_StopPreview(e);
  e->previewPath.clear();
  Exp_OpenNode(e, node, true);
  e->currentTreePath = Exp_TreePath(e, node);
  const tKVEXPITEM* it = Exp_NodeItem(e, node);
  WCHAR shown[MAX_PATH] = {};
  _EXPMSG m{};
  m.message = EXPMSG_GETPARENTPATH;
  m.items = Exp_ParentList(e, node);
  const tKVEXPNODEHEADER* h = Exp_Header(Exp_NodeList(e->tree, node));
  m.index = h ? h->index : 0;
  m.path = e->currentTreePath.c_str();
  m.buffer = shown;
  Exp_Send(e, m);
  std::u16string title = u"Exploring - ";
  title += shown[0] ? shown : e->currentTreePath.c_str();
  SetWindowTextW(e->window, title.c_str());
  tKVEXPNOTIFY t{};
  t.code = KVEXPN_TITLE;
  t.pointer = title.data();
  Exp_Notify(e, t);
  tKVEXPNOTIFY n{};
  n.code = KVEXPN_FOLDER;
  n.pointer = it ? it->kindData : nullptr;
  Exp_Notify(e, n);
  Exp_AddressShowTreeItem(e, node);
  ExplorerWnd_UpdateToolbar(e);
}

// Notifications of the folder tree.
LRESULT Exp_OnTreeNotify(tKVEXPLORER* e, NMHDR* nm) {
  auto* tv = reinterpret_cast<NMTREEVIEWW*>(nm);
  if (nm->code == TVN_ITEMEXPANDINGW && (tv->action & TVE_EXPAND)) {
    Exp_OpenNode(e, tv->itemNew.hItem, false);
  } else if (nm->code == TVN_SELCHANGEDW && tv->itemNew.hItem) {
    Exp_FolderSelected(e, tv->itemNew.hItem);
  } else if (nm->code == NM_RCLICK) {
    const POINT p = Exp_MenuPoint(e->tree);
    TVHITTESTINFO hit{};
    hit.pt = p;
    ScreenToClient(e->tree, &hit.pt);
    e->contextTreeItem = reinterpret_cast<HTREEITEM>(SendMessageW(e->tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    Exp_NotifyAt(e, KVEXPN_TREEMENU, p);
    return 1;
  } else if (nm->code == NM_SETFOCUS) {
    e->lastFocus = e->tree;
    Exp_NotifyFocus(e, KVEXPN_FOCUS);
  } else if (nm->code == TVN_BEGINLABELEDITW) {
    const tKVEXPITEM* item = Exp_NodeItem(e, reinterpret_cast<NMTVDISPINFOW*>(nm)->item.hItem);
    if (!item || (item->attributes & (EXPATTR_NOTFILESYSTEM | EXPATTR_NORENAME))) return TRUE;
    Exp_StopPreview(e);
  } else if (nm->code == TVN_ENDLABELEDITW) {
    const auto* d = reinterpret_cast<NMTVDISPINFOW*>(nm);
    Exp_FinishTreeRename(e, d->item.hItem, d->item.pszText);
    return FALSE;  // the node's text is set there when the rename happened
  } else if (nm->code == TVN_KEYDOWN) {
    const WORD key = reinterpret_cast<NMTVKEYDOWN*>(nm)->wVKey;
    if (e->mouseMode == 2) {
      if (key == VK_CONTROL || key == VK_SHIFT) Exp_DragKeys(e);
      else if (key == VK_ESCAPE) Exp_DragCancel(e);
      return 1;
    }
    return Exp_OnTreeKey(e, key);
  } else if (nm->code == TVN_BEGINDRAGW || nm->code == TVN_BEGINRDRAGW) {
    Exp_TreeBeginDrag(e, tv->itemNew.hItem, nm->code == TVN_BEGINRDRAGW);
  }
  return 0;
}

// Keys of the tree; nonzero when the key was used here.
LRESULT Exp_OnTreeKey(tKVEXPLORER* e, WORD key) {
  HTREEITEM selected = Exp_Next(e->tree, TVGN_CARET, nullptr);
  switch (key) {
    case VK_DELETE: Exp_DeleteTreeNode(e, selected); return 1;
    case VK_F2:
      if (selected) SendMessageW(e->tree, TVM_EDITLABELW, 0, reinterpret_cast<LPARAM>(selected));
      return 1;
    case VK_F5: Exp_Rebuild(e); return 1;
    case VK_APPS: {
      // The menu goes to the node's place (the pane's corner without one).
      RECT r{};
      std::memcpy(&r, &selected, sizeof selected);
      POINT p{0, 0};
      if (selected && SendMessageW(e->tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r))) p = POINT{r.left, r.bottom};
      ClientToScreen(e->tree, &p);
      e->contextTreeItem = selected;
      Exp_NotifyAt(e, KVEXPN_TREEMENU, p);
      return 1;
    }
    default: return 0;
  }
}

}  // namespace tarnexp
