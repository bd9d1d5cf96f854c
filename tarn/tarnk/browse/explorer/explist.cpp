// The explorer's file list: columns, filling and sorting, the rows as file
// entries, opening, selection, keys, views and column orders.
#include "tarnk/browse/explorer/expwindow_internal.h"

namespace tarnexp {

// Rebuilds columns and rows from the node's item list. Rows start at record 1 of that list, as
// Exp_IndexOf does, so record 0 is never shown. Any selection goes with the old rows.
void Exp_FillList(tKVEXPLORER* e, HTREEITEM node) {
  // Set before the early return below, so a node without a header still becomes the list's node
  // and simply shows nothing.
  e->listNode = node;
  // The control answers this with LVN_DELETEALLITEMS, which reaches Exp_RowsCleared while listNode
  // already names the new node.
  SendMessageW(e->list, LVM_DELETEALLITEMS, 0, 0);
  // Column 0 is deleted again and again because the later columns move down; the message fails
  // once none is left.
  while (SendMessageW(e->list, LVM_DELETECOLUMN, 0, 0)) {
  }
  tKVLIST* list = Exp_NodeList(e->tree, node);
  const tKVEXPNODEHEADER* h = Exp_Header(list);
  if (!h) return;
  // A column set outside 0 to 2 falls back to 0, which also keeps the layouts index in range.
  const int set = h->columnSet >= 0 && h->columnSet <= 2 ? h->columnSet : 0;
  const tKVEXPCOLUMNLAYOUT& layout = e->settings.layouts[set];
  std::u16string columns = Exp_Columns(e, set);
  int column = 0;
  size_t at = 0;
  // The test is <= so that the text after the last tab becomes a column too. For "\rName\tSize"
  // (10 characters) at goes 0, 6, 11 and two columns result.
  while (at <= columns.size() && column < KVEXP_LAYOUTCOLUMNS) {
    size_t tab = columns.find(u'\t', at);
    if (tab == std::u16string::npos) tab = columns.size();
    std::u16string title = columns.substr(at, tab - at);
    // A leading carriage return marks a left-aligned column and is not part of the title; titles
    // without it are right-aligned.
    const bool left = !title.empty() && title[0] == u'\r';
    if (left) title.erase(0, 1);
    LVCOLUMNW c{};
    c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
    c.fmt = left ? 0 : LVCFMT_RIGHT;
    // A stored width of 0 means none was set, and 100 is used.
    c.cx = layout.widths[column] ? layout.widths[column] : 100;
    c.pszText = title.data();
    c.iSubItem = column;
    SendMessageW(e->list, LVM_INSERTCOLUMNW, column, reinterpret_cast<LPARAM>(&c));
    ++column;
    at = tab + 1;
  }
  // The sort column is 1-based so that its sign can give the direction: 2 is the second column
  // ascending, -2 the same descending. 0 therefore means unset and becomes 1.
  e->sortColumn = layout.sortKey ? layout.sortKey : 1;
  int row = 0;
  for (LONG i = 1; i < list->count; ++i) {
    tKVEXPITEM* it = KvExpItem_At(list, i);
    if (!Exp_Keeps(e, it)) continue;
    std::u16string label = KvExpItem_Column(it, 0);
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
    item.iImage = I_IMAGECALLBACK;  // the record's icon, asked for when the row shows
    item.iItem = row;
    item.pszText = label.data();
    // The row holds a pointer to the record, not a copy, so the record must outlive the row.
    // Sorting, icons, renaming and Exp_RowEntries all read it back from here.
    item.lParam = reinterpret_cast<LPARAM>(it);
    // The cells below go to the index the control returns, which is where the row really landed.
    const int at2 = static_cast<int>(SendMessageW(e->list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    // Column 0 was set by the insertion; column now holds the number of columns created.
    for (int c = 1; c < column; ++c) {
      std::u16string text = KvExpItem_Column(it, c);
      LVITEMW sub{};
      sub.iSubItem = c;
      sub.pszText = text.data();
      SendMessageW(e->list, LVM_SETITEMTEXTW, at2, reinterpret_cast<LPARAM>(&sub));
    }
    ++row;
  }
  // Sorted once after the last insertion; the comparison reads e->sortColumn, so that must be set
  // before this.
  SendMessageW(e->list, LVM_SORTITEMS, reinterpret_cast<WPARAM>(e), reinterpret_cast<LPARAM>(Exp_CompareRows));
  Exp_MarkSortColumn(e);
}

// Asks the storage for the tab-separated titles of a column set. Without an answer the list gets a
// single left-aligned Name column, so it is never without columns.
std::u16string Exp_Columns(tKVEXPLORER* e, int set) {
  _EXPMSG m{};
  m.message = EXPMSG_GETCOLUMNS;
  m.index = set;
  if (Exp_Send(e, m) != S_OK || !m.buffer) return u"\rName";
  return m.buffer;
}

// Lets the storage compare two rows. The control passes each row's lParam, so a and b are records,
// and they travel in the path and buffer fields by cast, not as text.
int CALLBACK Exp_CompareRows(LPARAM a, LPARAM b, LPARAM context) {
  auto* e = reinterpret_cast<tKVEXPLORER*>(context);
  _EXPMSG m{};
  m.message = EXPMSG_COMPARE;
  m.path = reinterpret_cast<LPCWSTR>(a);
  m.buffer = reinterpret_cast<LPWSTR>(b);
  // Sign-extended to pointer width, so that a descending column such as -2 survives the unsigned
  // field. The same field brings the result back.
  m.value = static_cast<DWORD_PTR>(static_cast<LONG_PTR>(e->sortColumn));
  Exp_Send(e, m);
  return static_cast<int>(static_cast<LONG_PTR>(m.value));
}

// Puts the arrow on the sorted column and takes it off the others. With sortColumn -3, header item
// 2 gets the down arrow.
void Exp_MarkSortColumn(tKVEXPLORER* e) {
  HWND header = reinterpret_cast<HWND>(SendMessageW(e->list, LVM_GETHEADER, 0, 0));
  if (!header) return;
  const int shown = e->sortColumn < 0 ? -e->sortColumn : e->sortColumn;
  for (int c = 0; c < KVEXP_LAYOUTCOLUMNS; ++c) {
    HDITEMW it{};
    it.mask = HDI_FORMAT;
    // Fails at the first index past the last column, which ends the loop before
    // KVEXP_LAYOUTCOLUMNS.
    if (!SendMessageW(header, HDM_GETITEMW, c, reinterpret_cast<LPARAM>(&it))) break;
    it.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
    if (c + 1 == shown) it.fmt |= e->sortColumn < 0 ? HDF_SORTDOWN : HDF_SORTUP;
    SendMessageW(header, HDM_SETITEMW, c, reinterpret_cast<LPARAM>(&it));
  }
}

// Decides whether a record gets a row. Folders pass untested; a file must match at least one
// pattern, if there are any, and then also satisfy the filter callback, if one is set.
bool Exp_Keeps(tKVEXPLORER* e, const tKVEXPITEM* it) {
  if (it->attributes & FILE_ATTRIBUTE_DIRECTORY) return true;
  const std::u16string name = KvExpItem_Name(it);
  if (e->settings.patterns && e->settings.patterns->count) {
    bool matched = false;
    for (LONG i = 0; i < e->settings.patterns->count && !matched; ++i)
      matched = KvIsMatchWildCard(static_cast<LPCWSTR const*>(e->settings.patterns->items)[i], name.c_str());
    if (!matched) return false;
  }
  if (e->settings.filter)
    return e->settings.filter(e->settings.patterns, e->settings.extensions,
                              (e->settings.flags & KVEXPF_MEDIAONLY) ? 1 : 0, name.c_str()) != 0;
  return true;
}

// The list's rows (all, or the selected ones) as file entries: the folder's
// path joined with each name.
std::vector<tKVEXPFILE> Exp_RowEntries(tKVEXPLORER* e, bool selectedOnly, bool filesOnly) {
  std::vector<tKVEXPFILE> out;
  if (!e->listNode) return out;
  std::u16string base = Exp_NodeFilePath(e, e->listNode);
  // "C:\Music" needs the separator and "C:\" already has it. An empty base stays empty, so the
  // entries then hold bare names.
  if (!base.empty() && base.back() != u'\\') base += u'\\';
  // Starting from -1 finds the first row; the message returns -1 after the last one, which ends
  // the loop.
  for (int row = -1; (row = static_cast<int>(SendMessageW(e->list, LVM_GETNEXTITEM, static_cast<WPARAM>(row),
                                                          selectedOnly ? LVNI_SELECTED : LVNI_ALL))) >= 0;) {
    LVITEMW it{};
    it.mask = LVIF_PARAM;
    it.iItem = row;
    SendMessageW(e->list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
    const auto* item = reinterpret_cast<const tKVEXPITEM*>(it.lParam);
    if (!item || (filesOnly && (item->attributes & FILE_ATTRIBUTE_DIRECTORY))) continue;
    tKVEXPFILE f{};
    const std::u16string path = base + KvExpItem_Name(item);
    // Longer paths are cut to 259 characters and a terminator.
    lstrcpynW(f.path, path.c_str(), 260);
    // The address of the kind record serves as the entry's identity: ExpOps_IsDragged compares it
    // with the drop target's.
    f.kindData = reinterpret_cast<DWORD_PTR>(item->kindData);
    f.attributes = item->attributes;
    f.listWindow = e->list;
    // The index holds only until the list is sorted or filled again.
    f.row = row;
    out.push_back(f);
  }
  return out;
}

std::vector<tKVEXPFILE> Exp_SelectedEntries(tKVEXPLORER* e, bool filesOnly) { return Exp_RowEntries(e, true, filesOnly); }

// Packs the entries into a list whose records lie in place, itemSize bytes apart, as the storage's
// handlers read them. The caller owns the result, which is null when the list cannot be created.
tKVLIST* Exp_EntryList(const std::vector<tKVEXPFILE>& entries) {
  tKVLIST* list = nullptr;
  if (FAILED(KvList_CreateExZ(&list, sizeof(tKVEXPFILE), 16, 16, KVLIST_INPLACE, 0, 0, 0))) return nullptr;
  for (const auto& f : entries) KvList_InsertOne(list, -1, &f);
  return list;
}

// Double click or Enter: a folder opens in the tree, files go to the parent.
void Exp_Activate(tKVEXPLORER* e) {
  const std::vector<tKVEXPFILE> all = Exp_SelectedEntries(e, false);
  // The first selected folder wins: it is opened and the rest of the selection is ignored. Files
  // are reported only when no folder is selected.
  for (const auto& f : all)
    if (f.attributes & FILE_ATTRIBUTE_DIRECTORY) {
      // Without a backslash find_last_of gives npos, and npos + 1 wraps to 0, which takes the
      // whole string.
      const std::u16string name = std::u16string(f.path).substr(std::u16string(f.path).find_last_of(u'\\') + 1);
      // The child is looked up by name only after its parent node is opened and expanded. If it is
      // not found, the tree's selection stays as it is.
      Exp_OpenNode(e, e->listNode, false);
      SendMessageW(e->tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(e->listNode));
      if (HTREEITEM child = Exp_FindChild(e, e->listNode, name))
        SendMessageW(e->tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(child));
      return;
    }
  tKVLIST* list = Exp_EntryList(all);
  if (!list || !list->count) {
    if (list) KvList_Destroy(list);
    return;
  }
  tKVEXPNOTIFY n{};
  n.code = KVEXPN_OPEN;
  n.pointer = list;
  // A nonzero answer means the receiver has taken over the list; otherwise it is destroyed here.
  if (!Exp_Notify(e, n)) KvList_Destroy(list);
}

// The row whose record is this one, or -1.
int Exp_RowOf(tKVEXPLORER* e, const tKVEXPITEM* item) {
  LVFINDINFOW find{};
  find.flags = LVFI_PARAM;
  find.lParam = reinterpret_cast<LPARAM>(item);
  // -1 makes the search start at the first row.
  return static_cast<int>(SendMessageW(e->list, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
}

// Position of a record in its node's list, found by address. It is never 0, and -1 stands for a
// null list or an unknown record, so callers can test for > 0.
LONG Exp_IndexOf(tKVLIST* list, const tKVEXPITEM* item) {
  for (LONG i = 1; list && i < list->count; ++i)
    if (KvExpItem_At(list, i) == item) return i;
  return -1;
}

void Exp_SelectAll(tKVEXPLORER* e) {
  // The control reports each row's change separately. While this is set, LVN_ITEMCHANGED skips the
  // toolbar and region updates; the preview list is collected once at the end.
  e->selectingAll = true;
  LVITEMW s{};
  s.state = s.stateMask = LVIS_SELECTED;
  SendMessageW(e->list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&s));
  e->selectingAll = false;
  Exp_CollectPreviewList(e);
}

// Message 1555: goes to the folder of the first path (or the nearest one
// above it that exists) and selects the rows those paths name.
void Exp_SelectFiles(tKVEXPLORER* e, tKVLIST* paths) {
  if (!paths || !paths->count) return;
  std::u16string folder = static_cast<LPCWSTR const*>(paths->items)[0];
  bool found = false;
  // Each round cuts the last component and tries what is left: "C:\Music\a.wav" tries "C:\Music",
  // then "C:\". A bare "C:" gets its backslash back for the call.
  for (size_t cut; !found && (cut = folder.find_last_of(u'\\')) != std::u16string::npos;) {
    folder.erase(cut);
    found = !folder.empty() && KvExplorer_GoToTypedPath(e->window, folder.size() == 2 ? (folder + u"\\").c_str()
                                                                                         : folder.c_str());
  }
  if (!found) {
    SetFocus(e->tree);
    return;
  }
  LVITEMW none{};
  // The state is 0 under a mask of LVIS_SELECTED, so sending this to row -1 deselects every row.
  none.stateMask = LVIS_SELECTED;
  e->selectingAll = true;
  SendMessageW(e->list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
  int first = -1;
  LONG matches = 0;
  for (const auto& f : Exp_RowEntries(e, false, false))
    for (LONG i = 0; i < paths->count; ++i) {
      // Whole paths are compared ignoring case. If an upper folder was opened instead, the rows
      // usually match nothing and the count stays 0.
      if (lstrcmpiW(f.path, static_cast<LPCWSTR const*>(paths->items)[i]) != 0) continue;
      LVITEMW s{};
      s.state = s.stateMask = LVIS_SELECTED;
      SendMessageW(e->list, LVM_SETITEMSTATE, static_cast<WPARAM>(f.row), reinterpret_cast<LPARAM>(&s));
      // Entries come in row order, so this is the topmost match, the one scrolled into view.
      if (first < 0) first = f.row;
      ++matches;
      // A path given twice counts its row once.
      break;
    }
  e->selectingAll = false;
  if (first >= 0) SendMessageW(e->list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(first), FALSE);
  tKVEXPNOTIFY n{};
  n.code = KVEXPN_SELCHANGE;
  // For this notification the pointer field carries the number of matched rows, not memory to be
  // freed.
  n.pointer = reinterpret_cast<void*>(static_cast<INT_PTR>(matches));
  Exp_Notify(e, n);
  SetFocus(e->list);
}

LRESULT Exp_OnListKey(tKVEXPLORER* e, const NMLVKEYDOWN* key) {
  const bool ctrl = GetKeyState(VK_CONTROL) < 0, shift = GetKeyState(VK_SHIFT) < 0;
  // In this mode the drag code gets Ctrl, Shift and Escape, and all other keys are swallowed, so
  // Delete, F2 or F5 cannot change the list meanwhile.
  if (e->mouseMode == 2) {
    if (key->wVKey == VK_CONTROL || key->wVKey == VK_SHIFT) Exp_DragKeys(e);
    else if (key->wVKey == VK_ESCAPE) Exp_DragCancel(e);
    return 0;
  }
  switch (key->wVKey) {
    case VK_RETURN:
      // Ctrl+Enter tries the playing entry first and acts like plain Enter when that answers
      // false.
      if (!(ctrl && Exp_OpenPlayingEntry(e))) Exp_Activate(e);
      break;
    case VK_DELETE: Exp_DeleteSelection(e); break;
    case VK_F2: Exp_StartRename(e); break;
    case VK_F5: Exp_Rebuild(e); break;
    case VK_SPACE:
      // Nothing was playing: the selected file plays at once
      // (a sequence starts again after its delay).
      if (!ctrl && !shift && !Exp_StopPreview(e)) Exp_StartPreview(e, Exp_SequenceMode(e));
      break;
    case VK_BACK:
      // Backspace selects the parent in the tree; with no list node or no parent nothing happens.
      if (HTREEITEM up = e->listNode ? Exp_Next(e->tree, TVGN_PARENT, e->listNode) : nullptr)
        SendMessageW(e->tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(up));
      break;
    case 'A':
      if (ctrl) Exp_SelectAll(e);
      break;
    default: break;
  }
  return 0;
}

// Sets the list's view from a command and shows the folder again in it.
void Exp_SetView(tKVEXPLORER* e, UINT command) {
  // List is the default and the fallback. Without the large-icon style the details command toggles
  // between details and list, and the large-icon command gives list; with the style both commands
  // select their own view.
  DWORD view = KVEXPF_LIST;
  if (command == KVEXPCMD_DETAILS)
    view = (e->style & KVEXPS_LARGEICONS) || !(e->settings.flags & KVEXPF_DETAILS) ? KVEXPF_DETAILS : KVEXPF_LIST;
  else if (command == KVEXPCMD_LARGEICONS)
    view = (e->style & KVEXPS_LARGEICONS) ? KVEXPF_LARGEICONS : KVEXPF_LIST;
  // All three view bits are cleared first, so exactly one is set afterwards.
  e->settings.flags = (e->settings.flags & ~(KVEXPF_DETAILS | KVEXPF_LIST | KVEXPF_LARGEICONS)) | view;
  Exp_ApplyView(e);
  if (e->listNode) Exp_FillList(e, e->listNode);
}

// The column set the list shows, or -1 before the first folder.
int Exp_ShownColumnSet(tKVEXPLORER* e) {
  const tKVEXPNODEHEADER* h = e->listNode ? Exp_Header(Exp_NodeList(e->tree, e->listNode)) : nullptr;
  return h && h->columnSet >= 0 && h->columnSet < KVEXP_LAYOUTS ? h->columnSet : -1;
}

// Message 1542: the shown set's order read back from the list, then all eight.
void Exp_GetColumnOrders(tKVEXPLORER* e, LONG* out) {
  const int set = Exp_ShownColumnSet(e);
  const int columns = static_cast<int>(
      SendMessageW(reinterpret_cast<HWND>(SendMessageW(e->list, LVM_GETHEADER, 0, 0)), HDM_GETITEMCOUNT, 0, 0));
  // The count must fit the local array, because the control writes that many entries. If this or
  // the next call fails, the order stored earlier is returned.
  if (set >= 0 && columns > 0 && columns <= KVEXP_LAYOUTCOLUMNS) {
    int order[KVEXP_LAYOUTCOLUMNS] = {};
    if (SendMessageW(e->list, LVM_GETCOLUMNORDERARRAY, static_cast<WPARAM>(columns), reinterpret_cast<LPARAM>(order)))
      for (int c = 0; c < columns; ++c) e->columnOrders[set][c] = order[c];
  }
  // Copies the whole table, so out must have room for every set and all its columns.
  std::memcpy(out, e->columnOrders, sizeof e->columnOrders);
}

// Message 1543: the eight orders stored (an order whose first two entries
// are equal was never set: it becomes 0, 1, ..., 23); in details view with
// order kept, the shown set's order applies at once.
void Exp_SetColumnOrders(tKVEXPLORER* e, const LONG* in) {
  // Reads the whole table from in. The orders stay stored even when the checks below keep them
  // from being applied now.
  std::memcpy(e->columnOrders, in, sizeof e->columnOrders);
  for (auto& order : e->columnOrders)
    if (order[0] == order[1])
      for (int c = 0; c < KVEXP_LAYOUTCOLUMNS; ++c) order[c] = c;
  const int set = Exp_ShownColumnSet(e);
  if (set < 0 || !(e->settings.flags & KVEXPF_DETAILS) || !(e->style & KVEXPS_COLUMNORDER)) return;
  const int columns = static_cast<int>(
      SendMessageW(reinterpret_cast<HWND>(SendMessageW(e->list, LVM_GETHEADER, 0, 0)), HDM_GETITEMCOUNT, 0, 0));
  if (columns <= 0 || columns > KVEXP_LAYOUTCOLUMNS) return;
  // Only an order that names each shown column once is applied.
  int order[KVEXP_LAYOUTCOLUMNS] = {};
  bool seen[KVEXP_LAYOUTCOLUMNS] = {};
  for (int c = 0; c < columns; ++c) {
    const LONG v = e->columnOrders[set][c];
    // With three columns 0,2,1 passes, while 0,3,1 (out of range) and 0,2,2 (repeated) leave the
    // shown order as it was.
    if (v < 0 || v >= columns || seen[v]) return;
    seen[v] = true;
    order[c] = static_cast<int>(v);
  }
  SendMessageW(e->list, LVM_SETCOLUMNORDERARRAY, static_cast<WPARAM>(columns), reinterpret_cast<LPARAM>(order));
}

// A row's image: its record's icon, which the storage looks up the first
// time (message 1044) and the record keeps.
int Exp_RowIcon(tKVEXPLORER* e, tKVEXPITEM* item) {
  if (!item) return I_IMAGECALLBACK;
  // A negative icon means it has not been looked up yet.
  if (item->icon < 0 && e->listNode) {
    tKVLIST* list = Exp_NodeList(e->tree, e->listNode);
    const std::u16string path = Exp_TreePath(e, e->listNode) + u"\\" + KvExpItem_Name(item);
    _EXPMSG m{};
    m.message = EXPMSG_GETICONS;
    m.items = list;
    m.index = Exp_IndexOf(list, item);
    m.path = path.c_str();
    // The storage finds the record through items and index and writes the icon into it, which is
    // why item->icon is read again below. An index that is not above 0 names no row's record.
    if (m.index > 0) Exp_Send(e, m);
  }
  return item->icon;
}

// Notifications of the file list.
LRESULT Exp_OnListNotify(tKVEXPLORER* e, NMHDR* nm) {
  switch (nm->code) {
    case NM_DBLCLK: Exp_Activate(e); break;
    case NM_CLICK: {
      // A click on the file again plays it again after the delay (a
      // sequence starts only from the selection, Space or the program).
      if ((e->settings.flags & KVEXPF_AUTOPREVIEW) && !Exp_SequenceMode(e) && !e->previewPath.empty())
        Exp_StartPreview(e, true);
      _EXPMSG m{};
      m.message = EXPMSG_LISTCLICK;
      m.items = Exp_NodeList(e->tree, e->listNode);
      const auto* click = reinterpret_cast<const NMITEMACTIVATE*>(nm);
      LVITEMW it{};
      it.mask = LVIF_PARAM;
      // A click beside the rows has iItem -1; the index sent then stays 0, which no row's record
      // has.
      it.iItem = click->iItem;
      if (click->iItem >= 0 && SendMessageW(e->list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it)))
        m.index = Exp_IndexOf(m.items, reinterpret_cast<const tKVEXPITEM*>(it.lParam));
      // The field goes out nonzero, so a storage that answers S_OK must clear it when it does not
      // want a rebuild.
      m.value = reinterpret_cast<DWORD_PTR>(nm);
      // A storage that answers with a nonzero value wants tree and list read again.
      if (Exp_Send(e, m) == S_OK && m.value) Exp_Rebuild(e);
      break;
    }
    case LVN_KEYDOWN: return Exp_OnListKey(e, reinterpret_cast<NMLVKEYDOWN*>(nm));
    case LVN_BEGINDRAG:
    case LVN_BEGINRDRAG: Exp_ListBeginDrag(e, nm->code == LVN_BEGINRDRAG); break;
    case LVN_COLUMNCLICK: {
      const int column = reinterpret_cast<NMLISTVIEW*>(nm)->iSubItem + 1;
      // Clicking the second header repeatedly gives 2, -2, 2; another header starts ascending.
      e->sortColumn = (e->sortColumn == column) ? -column : column;
      SendMessageW(e->list, LVM_SORTITEMS, reinterpret_cast<WPARAM>(e), reinterpret_cast<LPARAM>(Exp_CompareRows));
      Exp_MarkSortColumn(e);
      break;
    }
    case LVN_ITEMCHANGED: {
      const auto* lv = reinterpret_cast<NMLISTVIEW*>(nm);
      // Only a change of the selected bit counts; moving the focus alone also arrives here and is
      // ignored.
      if ((lv->uChanged & LVIF_STATE) && ((lv->uNewState ^ lv->uOldState) & LVIS_SELECTED)) {
        Exp_SelectionChanged(e);
        if (!e->selectingAll) {
          ExplorerWnd_UpdateToolbar(e);
          Exp_RegionsFill(e);
        }
      }
      break;
    }
    case NM_RCLICK:
      Exp_StopPreview(e);
      Exp_NotifyAt(e, KVEXPN_LISTMENU, Exp_MenuPoint(e->list));
      return 1;
    case NM_SETFOCUS:
      e->lastFocus = e->list;
      Exp_NotifyFocus(e, KVEXPN_FOCUS);
      break;
    case static_cast<UINT>(NM_KILLFOCUS):
      if (e->preview.playing || e->previewTimer) Exp_StopPreview(e);
      break;
    case LVN_BEGINLABELEDITW: {
      const auto* item = reinterpret_cast<const tKVEXPITEM*>(reinterpret_cast<NMLVDISPINFOW*>(nm)->item.lParam);
      // TRUE refuses the label edit, FALSE lets it start.
      if (!item || (item->attributes & (EXPATTR_NOTFILESYSTEM | EXPATTR_NORENAME))) return TRUE;
      Exp_StopPreview(e);
      return FALSE;
    }
    case LVN_ENDLABELEDITW: {
      auto* d = reinterpret_cast<NMLVDISPINFOW*>(nm);
      LVITEMW it{};
      it.mask = LVIF_PARAM;
      it.iItem = d->item.iItem;
      SendMessageW(e->list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
      // A cancelled edit arrives here too, with a null pszText, and is passed on as it is.
      if (const auto* item = reinterpret_cast<const tKVEXPITEM*>(it.lParam))
        Exp_FinishRename(e, d->item.iItem, item, d->item.pszText);
      return FALSE;  // the row's text is set above when the rename happened
    }
    case LVN_GETDISPINFOW: {
      auto* d = reinterpret_cast<NMLVDISPINFOW*>(nm);
      // Asked for because the rows were inserted with I_IMAGECALLBACK, so icons are looked up only
      // for rows that get drawn.
      if (d->item.mask & LVIF_IMAGE) d->item.iImage = Exp_RowIcon(e, reinterpret_cast<tKVEXPITEM*>(d->item.lParam));
      break;
    }
    case LVN_DELETEALLITEMS: Exp_RowsCleared(e); break;
    default: break;
  }
  return 0;
}

}  // namespace tarnexp
