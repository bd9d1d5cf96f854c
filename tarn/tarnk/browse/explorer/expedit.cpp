// The explorer's edits in the list and the tree: rename, delete, new
// folder and favourites, through the parent's notifications and the storage.
#include "tarnk/browse/explorer/expwindow_internal.h"

namespace tarnexp {

// Renames the record at `index` of a node list, whose file-system path is
// oldPath, to `text` in the same folder. A file or folder goes to the parent
// first (62: refused, or done with what belongs to it); else the storage
// renames (8), a favourite by its new name. The storage replaces the record
// at the same index; *newPath is where the file went.
ExpRenameEnd Exp_RenameRecord(tKVEXPLORER* e, tKVLIST* list, LONG index, const std::u16string& oldPath, LPCWSTR text,
                              std::u16string* newPath) {
  const tKVEXPITEM* item = KvExpItem_At(list, index);
  if (!item || index < 1 || !text || !*text) return ExpRenameEnd::kNone;
  const bool favourite = KvExpItem_Kind(item) == EXPKIND_FAVORITE;
  // Its own name: nothing to do (a favourite's name is its label).
  if ((favourite ? KvExpItem_Column(item, 0) : std::u16string(KvExpItem_Name(item))) == text) return ExpRenameEnd::kNone;
  const size_t slash = oldPath.find_last_of(u'\\');
  const std::u16string folder = slash == std::u16string::npos ? std::u16string() : oldPath.substr(0, slash + 1);
  auto* r = new (std::nothrow) tKVEXPRENAME();
  if (!r) return ExpRenameEnd::kNone;
  r->window = e->window;
  lstrcpynW(r->oldPath, oldPath.c_str(), 260);
  lstrcpynW(r->newPath, (folder + text).c_str(), 260);
  if (!favourite) {
    tKVEXPNOTIFY n{};
    n.code = KVEXPN_RENAME;
    n.pointer = r;
    const LRESULT answer = Exp_Notify(e, n);
    if (r->companions) KvList_Destroy(r->companions);
    if (answer == KVEXPANSWER_DONE || answer == KVEXPANSWER_NOCONFIRM) {
      delete r;
      return answer == KVEXPANSWER_DONE ? ExpRenameEnd::kByParent : ExpRenameEnd::kNone;
    }
  }
  WCHAR name[260] = {};
  lstrcpynW(name, text, 260);
  _EXPMSG m{};
  m.message = EXPMSG_RENAME;
  m.items = list;
  m.index = index;
  m.path = r->oldPath;
  m.buffer = favourite ? name : r->newPath;
  const HRESULT hr = Exp_Send(e, m);
  delete r;
  if (hr != S_OK) return ExpRenameEnd::kNone;
  if (newPath) *newPath = favourite ? oldPath : folder + KvExpItem_Name(KvExpItem_At(list, index));
  return ExpRenameEnd::kByStorage;
}

// Points a row at the record that replaced its own and shows its label.
void Exp_ResetRow(tKVEXPLORER* e, int row, const tKVEXPITEM* record) {
  if (row < 0 || !record) return;
  std::u16string label = KvExpItem_Column(record, 0);
  LVITEMW it{};
  it.mask = LVIF_PARAM | LVIF_TEXT;
  it.iItem = row;
  it.lParam = reinterpret_cast<LPARAM>(record);
  it.pszText = label.data();
  SendMessageW(e->list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&it));
}

// A renamed folder's node shows its new label; the current tree path follows
// when it ran through the node.
void Exp_NodeRenamed(tKVEXPLORER* e, HTREEITEM node, const std::u16string& oldTreePath) {
  const tKVEXPITEM* record = Exp_NodeItem(e, node);
  if (!record) return;
  std::u16string label = KvExpItem_Column(record, 0);
  TVITEMW tv{};
  tv.mask = TVIF_TEXT | TVIF_HANDLE;
  tv.hItem = node;
  tv.pszText = label.data();
  SendMessageW(e->tree, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
  Exp_ReplacePathPrefix(&e->currentTreePath, oldTreePath, Exp_TreePath(e, node));
}

// A path (tree or file system) at or below oldPrefix takes newPrefix in its place.
void Exp_ReplacePathPrefix(std::u16string* path, const std::u16string& oldPrefix, const std::u16string& newPrefix) {
  const size_t n = oldPrefix.size();
  if (path->size() < n || lstrcmpiW(path->substr(0, n).c_str(), oldPrefix.c_str()) != 0) return;
  if (path->size() > n && (*path)[n] != u'\\') return;
  *path = newPrefix + path->substr(n);
}

// The end of a row's label edit; the row keeps its place.
void Exp_FinishRename(tKVEXPLORER* e, int row, const tKVEXPITEM* item, LPCWSTR text) {
  if (!text || !*text || !e->listNode) return;
  tKVLIST* list = Exp_NodeList(e->tree, e->listNode);
  const LONG index = Exp_IndexOf(list, item);
  std::u16string folder = Exp_NodeFilePath(e, e->listNode);
  if (!folder.empty() && folder.back() != u'\\') folder += u'\\';
  const std::u16string oldName = KvExpItem_Name(item), oldPath = folder + oldName;
  const bool folderRow = (item->attributes & EXPATTR_CONTAINER) != 0;
  std::u16string newPath;
  const ExpRenameEnd how = Exp_RenameRecord(e, list, index, oldPath, text, &newPath);
  if (how == ExpRenameEnd::kByParent) {
    // The parent renamed it (and what goes with it): the folder is read again.
    Exp_ReloadNode(e, e->listNode);
    return;
  }
  if (how != ExpRenameEnd::kByStorage) return;
  Exp_ResetRow(e, row, KvExpItem_At(list, index));
  Exp_PreviewRenamed(e, oldPath, newPath);
  if (folderRow)
    for (HTREEITEM c = Exp_Next(e->tree, TVGN_CHILD, e->listNode); c; c = Exp_Next(e->tree, TVGN_NEXT, c)) {
      const tKVEXPNODEHEADER* ch = Exp_Header(Exp_NodeList(e->tree, c));
      if (ch && ch->index == index) Exp_NodeRenamed(e, c, Exp_TreePath(e, e->listNode) + u"\\" + oldName);
    }
}

// The end of a tree node's label edit: renamed as a row would be; the file
// list, when it shows the node's parent, follows.
void Exp_FinishTreeRename(tKVEXPLORER* e, HTREEITEM node, LPCWSTR text) {
  const tKVEXPITEM* item = node ? Exp_NodeItem(e, node) : nullptr;
  const tKVEXPNODEHEADER* h = item ? Exp_Header(Exp_NodeList(e->tree, node)) : nullptr;
  if (!h || !text || !*text) return;
  HTREEITEM parent = Exp_Next(e->tree, TVGN_PARENT, node);
  tKVLIST* parentList = Exp_ParentList(e, node);
  const LONG index = h->index;
  // The list's row holds the record the storage is about to replace.
  const int row = parent && parent == e->listNode ? Exp_RowOf(e, item) : -1;
  const std::u16string oldPath = Exp_NodeFilePath(e, node), oldTreePath = Exp_TreePath(e, node);
  std::u16string newPath;
  const ExpRenameEnd how = Exp_RenameRecord(e, parentList, index, oldPath, text, &newPath);
  if (how == ExpRenameEnd::kByParent) {
    // The parent renamed it: its folder is read again, and the walk goes
    // back to where the user was, under the new name.
    Exp_ReplacePathPrefix(&e->currentTreePath, oldTreePath,
                         oldTreePath.substr(0, oldTreePath.find_last_of(u'\\') + 1) + text);
    Exp_Rebuild(e);
    return;
  }
  if (how != ExpRenameEnd::kByStorage) return;
  Exp_ResetRow(e, row, KvExpItem_At(parentList, index));
  Exp_PreviewRenamed(e, oldPath, newPath);
  Exp_NodeRenamed(e, node, oldTreePath);
}

// Starts editing the only selected row, or the focused one of several.
void Exp_StartRename(tKVEXPLORER* e) {
  int row = -1;
  if (SendMessageW(e->list, LVM_GETSELECTEDCOUNT, 0, 0) == 1)
    row = static_cast<int>(SendMessageW(e->list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  else if (SendMessageW(e->list, LVM_GETSELECTEDCOUNT, 0, 0) > 1)
    row = static_cast<int>(SendMessageW(e->list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
  if (row < 0) return;
  SetFocus(e->list);
  SendMessageW(e->list, LVM_EDITLABELW, static_cast<WPARAM>(row), 0);
}

// Deletes records of a node list: the parent may let go of them first or do
// it itself (54); else the storage deletes (9: one record by its index,
// several by a list of indexes). After a deletion `refresh` reads the folders
// again and the parent hears what went (55).
void Exp_DeleteRecords(tKVEXPLORER* e, tKVLIST* nodeList, const std::vector<LONG>& indexes,
                       const std::vector<tKVEXPOPITEM>& items, void (*refresh)(tKVEXPLORER*, HTREEITEM),
                       HTREEITEM node) {
  if (items.empty()) return;
  std::u16string paths;
  for (const auto& op : items) {
    paths += op.path;
    paths += u'\0';
  }
  paths += u'\0';
  tKVLIST* list = nullptr;
  tKVLIST* selection = nullptr;
  if (items.size() > 1) {
    if (FAILED(KvList_CreateExZ(&list, sizeof(tKVEXPOPITEM), 16, 16, KVLIST_INPLACE, 0, 0, 0))) return;
    for (const auto& op : items) KvList_InsertOne(list, -1, &op);
  }
  tKVEXPNOTIFY before{};
  before.code = KVEXPN_BEFOREDELETE;
  before.command = list ? KVEXPOP_LIST : KVEXPOP_ONE;
  before.pointer = list ? static_cast<void*>(list) : const_cast<tKVEXPOPITEM*>(&items[0]);
  const LRESULT answer = Exp_Notify(e, before);
  bool changed = answer == KVEXPANSWER_DONE;
  if (!changed) {
    _EXPMSG m{};
    m.message = EXPMSG_DELETE;
    m.items = nodeList;
    m.index = indexes.size() == 1 ? indexes[0] : -1;
    if (indexes.size() > 1 && SUCCEEDED(KvList_CreateExZ(&selection, sizeof(LONG), 16, 16, KVLIST_INPLACE, 0, 0, 0)))
      for (LONG i : indexes) KvList_InsertOne(selection, -1, &i);
    m.value = reinterpret_cast<DWORD_PTR>(selection);
    m.path = paths.c_str();
    m.flags = answer == KVEXPANSWER_NOCONFIRM ? 1 : 0;
    changed = Exp_Send(e, m) == S_OK;
  }
  if (changed) {
    refresh(e, node);
    tKVEXPNOTIFY after = before;
    after.code = KVEXPN_DELETED;
    Exp_Notify(e, after);
  }
  if (selection) KvList_Destroy(selection);
  if (list) KvList_Destroy(list);
}

tKVEXPOPITEM Exp_OpItem(DWORD attributes, const tKVEXPKIND* kind, const std::u16string& path) {
  tKVEXPOPITEM op{};
  op.flags = attributes;
  op.type = kind ? kind->kind : 0;
  lstrcpynW(op.path, path.c_str(), 260);
  op.length = static_cast<WORD>(lstrlenW(op.path));
  return op;
}

// Deletes the selected rows; the shown folder is read again.
void Exp_DeleteSelection(tKVEXPLORER* e) {
  std::vector<tKVEXPFILE> entries = Exp_SelectedEntries(e, false);
  if (entries.empty()) return;
  Exp_StopPreview(e);
  tKVLIST* nodeList = Exp_NodeList(e->tree, e->listNode);
  std::vector<tKVEXPOPITEM> items;
  std::vector<LONG> indexes;
  for (const auto& f : entries) {
    if (f.attributes & EXPATTR_NOTFILESYSTEM) continue;
    LVITEMW it{};
    it.mask = LVIF_PARAM;
    it.iItem = f.row;
    SendMessageW(e->list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
    const LONG index = Exp_IndexOf(nodeList, reinterpret_cast<const tKVEXPITEM*>(it.lParam));
    if (index < 1) continue;
    items.push_back(Exp_OpItem(f.attributes, reinterpret_cast<const tKVEXPKIND*>(f.kindData), f.path));
    indexes.push_back(index);
  }
  Exp_DeleteRecords(e, nodeList, indexes, items, Exp_ReloadNode, e->listNode);
}

// Command 40034: what the focused pane holds (in the tree, the folder of the
// last context menu, used once, else the selected one); elsewhere the list's selection.
void Exp_DeleteCommand(tKVEXPLORER* e) {
  if (GetFocus() == e->tree) {
    HTREEITEM node = e->contextTreeItem ? e->contextTreeItem : Exp_Next(e->tree, TVGN_CARET, nullptr);
    e->contextTreeItem = nullptr;
    Exp_DeleteTreeNode(e, node);
    return;
  }
  Exp_DeleteSelection(e);
}

// Command 40046: label editing where the focus is; from elsewhere the list
// when it has a selection, else the tree's selected folder.
void Exp_RenameCommand(tKVEXPLORER* e) {
  HWND focus = GetFocus();
  if (focus != e->tree && (focus == e->list || SendMessageW(e->list, LVM_GETSELECTEDCOUNT, 0, 0) > 0)) {
    Exp_StartRename(e);
    return;
  }
  HTREEITEM node = focus == e->tree && e->contextTreeItem ? e->contextTreeItem : Exp_Next(e->tree, TVGN_CARET, nullptr);
  e->contextTreeItem = nullptr;
  if (!node) return;
  SetFocus(e->tree);
  SendMessageW(e->tree, TVM_EDITLABELW, 0, reinterpret_cast<LPARAM>(node));
}

// After a folder of the tree went: its parent's branch is read again and
// selected, or the whole tree for a top-level node.
void Exp_RefreshAfterTreeDelete(tKVEXPLORER* e, HTREEITEM parent) {
  if (!parent) {
    Exp_Rebuild(e);
    return;
  }
  Exp_ReloadNode(e, parent);
  if (!Exp_Next(e->tree, TVGN_CARET, nullptr)) SendMessageW(e->tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(parent));
}

// Deletes a tree node's folder (the Delete key in the tree, command 40034).
void Exp_DeleteTreeNode(tKVEXPLORER* e, HTREEITEM node) {
  const tKVEXPITEM* item = node ? Exp_NodeItem(e, node) : nullptr;
  const tKVEXPNODEHEADER* h = item ? Exp_Header(Exp_NodeList(e->tree, node)) : nullptr;
  if (!h || (item->attributes & EXPATTR_NOTFILESYSTEM)) return;
  Exp_StopPreview(e);
  const std::u16string path = Exp_NodeFilePath(e, node);
  if (path.empty()) return;
  HTREEITEM parent = Exp_Next(e->tree, TVGN_PARENT, node);
  Exp_DeleteRecords(e, Exp_ParentList(e, node), std::vector<LONG>{h->index},
                    std::vector<tKVEXPOPITEM>{Exp_OpItem(item->attributes, item->kindData, path)},
                    Exp_RefreshAfterTreeDelete, parent);
}

// A new folder in the tree folder of the last context menu (used once), or
// the selected one; it shows in the list with its name in editing.
void Exp_NewFolder(tKVEXPLORER* e, bool checkReadOnly) {
  HTREEITEM node = e->contextTreeItem ? e->contextTreeItem : Exp_Next(e->tree, TVGN_CARET, nullptr);
  e->contextTreeItem = nullptr;
  if (!node) return;
  const tKVEXPITEM* folder = Exp_NodeItem(e, node);
  if (checkReadOnly && folder && (folder->attributes & EXPATTR_SPECIAL)) return;
  if (node != Exp_Next(e->tree, TVGN_CARET, nullptr))
    SendMessageW(e->tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(node));
  SetFocus(e->list);
  const std::u16string path = Exp_NodeFilePath(e, node);
  tKVLIST* list = Exp_NodeList(e->tree, node);
  _EXPMSG m{};
  m.message = EXPMSG_NEWFOLDER;
  m.path = path.c_str();
  m.items = list;
  if (Exp_Send(e, m) != S_OK || !list || list->count < 2) return;
  const std::u16string made = KvExpItem_Name(KvExpItem_At(list, list->count - 1));
  Exp_ReloadNode(e, node);
  tKVLIST* again = Exp_NodeList(e->tree, node);
  for (LONG i = 1; again && i < again->count; ++i) {
    const tKVEXPITEM* it = KvExpItem_At(again, i);
    if (made != KvExpItem_Name(it)) continue;
    const int row = Exp_RowOf(e, it);
    if (row >= 0) SendMessageW(e->list, LVM_EDITLABELW, static_cast<WPARAM>(row), 0);
    break;
  }
}

// The selected folders of the list, else the current folder, go to My Favorites.
void Exp_AddFavorites(tKVEXPLORER* e) {
  bool added = false;
  tKVLIST* list = Exp_NodeList(e->tree, e->listNode);
  for (const auto& f : Exp_SelectedEntries(e, false)) {
    if (!(f.attributes & EXPATTR_CONTAINER)) continue;
    LVITEMW it{};
    it.mask = LVIF_PARAM;
    it.iItem = f.row;
    SendMessageW(e->list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
    _EXPMSG m{};
    m.message = EXPMSG_ADDFAVORITE;
    m.items = list;
    m.index = Exp_IndexOf(list, reinterpret_cast<const tKVEXPITEM*>(it.lParam));
    m.path = f.path;
    added = Exp_Send(e, m) == S_OK || added;
  }
  if (!added && !SendMessageW(e->list, LVM_GETSELECTEDCOUNT, 0, 0) && e->listNode) {
    const tKVEXPNODEHEADER* h = Exp_Header(list);
    const std::u16string path = Exp_NodeFilePath(e, e->listNode);
    _EXPMSG m{};
    m.message = EXPMSG_ADDFAVORITE;
    m.items = Exp_ParentList(e, e->listNode);
    m.index = h ? h->index : 0;
    m.path = path.c_str();
    added = Exp_Send(e, m) == S_OK;
  }
  if (added) Exp_Rebuild(e);
}

}  // namespace tarnexp
