// The explorer control's frame, folder tree (with its stepwise walk on a
// worker thread) and file list.
#include "tarnk/browse/explorer/expwindow.h"

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/win32.h"
#include "platform/window/listview.h"
#include "platform/window/treeview.h"
#include "tarnk/browse/explorer/expitems.h"
#include "tarnk/browse/explorer/expnetwork.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/files/paths.h"

namespace {

// Node header, element 0 of every tree node's list.
struct tKVEXPNODEHEADER {
  DWORD flags;  // 0x10000000 always; 0x1 children enumerated
  LONG index;   // of the node's item record in the parent's list
  LONG columnSet;
};
constexpr DWORD kExpNodeMade = 0x10000000u, kExpNodeEnumerated = 0x1u;
constexpr HRESULT kExpNothingToDo = static_cast<HRESULT>(0x0004E001u);

struct tKVEXPLORER {
  HWND window = nullptr;
  HWND parent = nullptr;
  HWND tree = nullptr;
  HWND list = nullptr;
  UINT style = 0;
  IExpStorage* storage = nullptr;
  tKVEXPSETTINGS settings{};  // the live settings (pointers owned as noted there)
  tKVLIST* rootList = nullptr;
  int treeWidth = 200;
  int savedTreeWidth = -1;
  bool treeShown = true;
  // The list shows this node's children.
  HTREEITEM listNode = nullptr;
  std::u16string currentTreePath;
  int sortColumn = 1;  // signed, 1-based
  // The walk. Written by the GUI thread; the worker reads walkDone and the
  // request fields only between hand-offs through the event and message 1565.
  std::u16string walkPath;
  size_t walkCursor = 0;
  HTREEITEM walkParent = nullptr;
  HTREEITEM walkNode = nullptr;
  bool walkStepwise = false;
  std::atomic<int> walkDone{1};
  HANDLE workerThread = nullptr;
  HANDLE workerEvent = nullptr;
  tKVLIST* requestList = nullptr;
  tKVLIST* requestParentList = nullptr;
  std::u16string requestPath;
  HRESULT requestResult = S_OK;
  LONG walkSteps = 0;
};

tKVEXPLORER* Exp_State(HWND hwnd) { return reinterpret_cast<tKVEXPLORER*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

HRESULT Exp_Send(tKVEXPLORER* e, _EXPMSG& m) {
  m.window = e->window;
  return e->storage->Message(&m);
}

LRESULT Exp_Notify(tKVEXPLORER* e, tKVEXPNOTIFY& n) {
  n.window = e->window;
  if (!n.id) n.id = static_cast<UINT_PTR>(GetDlgCtrlID(e->window));
  // WM_NOTIFY carries an NMHDR: the first three fields of the record stand in for it.
  return SendMessageW(e->parent, WM_NOTIFY, static_cast<WPARAM>(GetDlgCtrlID(e->window)), reinterpret_cast<LPARAM>(&n));
}

// ---- Node lists -------------------------------------------------------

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

void Exp_FreeNodeList(tKVEXPLORER* e, tKVLIST* list) {
  if (!list) return;
  for (LONG i = 1; i < list->count; ++i) {
    _EXPMSG m{};
    m.message = EXPMSG_FREEITEM;
    m.items = list;
    m.index = i;
    Exp_Send(e, m);
  }
  KvList_Destroy(list);
}

// Runs message 1 for a node list whose header lacks the enumerated flag;
// the header is taken out while the storage fills the list.
HRESULT Exp_Enumerate(IExpStorage* storage, HWND window, tKVLIST* list, tKVLIST* parentList, const std::u16string& path) {
  tKVEXPNODEHEADER* h = Exp_Header(list);
  if (!h || (h->flags & kExpNodeEnumerated)) return kExpNothingToDo;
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

void Exp_FillList(tKVEXPLORER* e, HTREEITEM node);

// Enumerates the node when needed; fills the list when asked.
bool Exp_OpenNode(tKVEXPLORER* e, HTREEITEM node, bool showInList) {
  tKVLIST* list = Exp_NodeList(e->tree, node);
  if (!list) return false;
  const tKVEXPNODEHEADER* h = Exp_Header(list);
  if (h && !(h->flags & kExpNodeEnumerated)) {
    Exp_DeleteDummy(e->tree, node);
    const HRESULT hr = Exp_Enumerate(e->storage, e->window, list, Exp_ParentList(e, node), Exp_TreePath(e, node));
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

// ---- File list --------------------------------------------------------

std::u16string Exp_Columns(tKVEXPLORER* e, int set) {
  _EXPMSG m{};
  m.message = EXPMSG_GETCOLUMNS;
  m.index = set;
  if (Exp_Send(e, m) != S_OK || !m.buffer) return u"\rName";
  return m.buffer;
}

int CALLBACK Exp_CompareRows(LPARAM a, LPARAM b, LPARAM context) {
  auto* e = reinterpret_cast<tKVEXPLORER*>(context);
  _EXPMSG m{};
  m.message = EXPMSG_COMPARE;
  m.path = reinterpret_cast<LPCWSTR>(a);
  m.buffer = reinterpret_cast<LPWSTR>(b);
  m.value = static_cast<DWORD_PTR>(static_cast<LONG_PTR>(e->sortColumn));
  Exp_Send(e, m);
  return static_cast<int>(static_cast<LONG_PTR>(m.value));
}

void Exp_MarkSortColumn(tKVEXPLORER* e) {
  HWND header = reinterpret_cast<HWND>(SendMessageW(e->list, LVM_GETHEADER, 0, 0));
  if (!header) return;
  const int shown = e->sortColumn < 0 ? -e->sortColumn : e->sortColumn;
  for (int c = 0; c < KVEXP_LAYOUTCOLUMNS; ++c) {
    HDITEMW it{};
    it.mask = HDI_FORMAT;
    if (!SendMessageW(header, HDM_GETITEMW, c, reinterpret_cast<LPARAM>(&it))) break;
    it.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
    if (c + 1 == shown) it.fmt |= e->sortColumn < 0 ? HDF_SORTDOWN : HDF_SORTUP;
    SendMessageW(header, HDM_SETITEMW, c, reinterpret_cast<LPARAM>(&it));
  }
}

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

void Exp_FillList(tKVEXPLORER* e, HTREEITEM node) {
  e->listNode = node;
  SendMessageW(e->list, LVM_DELETEALLITEMS, 0, 0);
  while (SendMessageW(e->list, LVM_DELETECOLUMN, 0, 0)) {
  }
  tKVLIST* list = Exp_NodeList(e->tree, node);
  const tKVEXPNODEHEADER* h = Exp_Header(list);
  if (!h) return;
  const int set = h->columnSet >= 0 && h->columnSet <= 2 ? h->columnSet : 0;
  const tKVEXPCOLUMNLAYOUT& layout = e->settings.layouts[set];
  std::u16string columns = Exp_Columns(e, set);
  int column = 0;
  size_t at = 0;
  while (at <= columns.size() && column < KVEXP_LAYOUTCOLUMNS) {
    size_t tab = columns.find(u'\t', at);
    if (tab == std::u16string::npos) tab = columns.size();
    std::u16string title = columns.substr(at, tab - at);
    const bool left = !title.empty() && title[0] == u'\r';
    if (left) title.erase(0, 1);
    LVCOLUMNW c{};
    c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
    c.fmt = left ? 0 : LVCFMT_RIGHT;
    c.cx = layout.widths[column] ? layout.widths[column] : 100;
    c.pszText = title.data();
    c.iSubItem = column;
    SendMessageW(e->list, LVM_INSERTCOLUMNW, column, reinterpret_cast<LPARAM>(&c));
    ++column;
    at = tab + 1;
  }
  e->sortColumn = layout.sortKey ? layout.sortKey : 1;
  int row = 0;
  for (LONG i = 1; i < list->count; ++i) {
    tKVEXPITEM* it = KvExpItem_At(list, i);
    if (!Exp_Keeps(e, it)) continue;
    std::u16string label = KvExpItem_Column(it, 0);
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = row;
    item.pszText = label.data();
    item.lParam = reinterpret_cast<LPARAM>(it);
    const int at2 = static_cast<int>(SendMessageW(e->list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    for (int c = 1; c < column; ++c) {
      std::u16string text = KvExpItem_Column(it, c);
      LVITEMW sub{};
      sub.iSubItem = c;
      sub.pszText = text.data();
      SendMessageW(e->list, LVM_SETITEMTEXTW, at2, reinterpret_cast<LPARAM>(&sub));
    }
    ++row;
  }
  SendMessageW(e->list, LVM_SORTITEMS, reinterpret_cast<WPARAM>(e), reinterpret_cast<LPARAM>(Exp_CompareRows));
  Exp_MarkSortColumn(e);
}

// The selected rows as file entries (the folder's path joined with each name).
std::vector<tKVEXPFILE> Exp_SelectedEntries(tKVEXPLORER* e, bool filesOnly) {
  std::vector<tKVEXPFILE> out;
  if (!e->listNode) return out;
  WCHAR folder[MAX_PATH] = {};
  _EXPMSG m{};
  m.message = EXPMSG_GETFILEPATH;
  tKVLIST* parentList = Exp_ParentList(e, e->listNode);
  const tKVEXPNODEHEADER* h = Exp_Header(Exp_NodeList(e->tree, e->listNode));
  m.items = parentList;
  m.index = h ? h->index : 0;
  const std::u16string tree = Exp_TreePath(e, e->listNode);
  m.path = tree.c_str();
  m.buffer = folder;
  Exp_Send(e, m);
  std::u16string base = folder;
  if (!base.empty() && base.back() != u'\\') base += u'\\';
  for (int row = -1; (row = static_cast<int>(SendMessageW(e->list, LVM_GETNEXTITEM, static_cast<WPARAM>(row),
                                                          LVNI_SELECTED))) >= 0;) {
    LVITEMW it{};
    it.mask = LVIF_PARAM;
    it.iItem = row;
    SendMessageW(e->list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
    const auto* item = reinterpret_cast<const tKVEXPITEM*>(it.lParam);
    if (!item || (filesOnly && (item->attributes & FILE_ATTRIBUTE_DIRECTORY))) continue;
    tKVEXPFILE f{};
    const std::u16string path = base + KvExpItem_Name(item);
    lstrcpynW(f.path, path.c_str(), 260);
    f.kindData = reinterpret_cast<DWORD_PTR>(item->kindData);
    f.attributes = item->attributes;
    f.listWindow = e->list;
    f.row = row;
    out.push_back(f);
  }
  return out;
}

tKVLIST* Exp_EntryList(const std::vector<tKVEXPFILE>& entries) {
  tKVLIST* list = nullptr;
  if (FAILED(KvList_CreateExZ(&list, sizeof(tKVEXPFILE), 16, 16, KVLIST_INPLACE, 0, 0, 0))) return nullptr;
  for (const auto& f : entries) KvList_InsertOne(list, -1, &f);
  return list;
}

// Double click or Enter: a folder opens in the tree, files go to the parent.
void Exp_Activate(tKVEXPLORER* e) {
  const std::vector<tKVEXPFILE> all = Exp_SelectedEntries(e, false);
  for (const auto& f : all)
    if (f.attributes & FILE_ATTRIBUTE_DIRECTORY) {
      const std::u16string name = std::u16string(f.path).substr(std::u16string(f.path).find_last_of(u'\\') + 1);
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
  if (!Exp_Notify(e, n)) KvList_Destroy(list);
}

// ---- The walk ---------------------------------------------------------

DWORD WINAPI Exp_Worker(LPVOID context) {
  auto* e = static_cast<tKVEXPLORER*>(context);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  WaitForSingleObject(e->workerEvent, INFINITE);
  while (!e->walkDone.load()) {
    ResetEvent(e->workerEvent);
    e->requestResult = e->requestList
                           ? Exp_Enumerate(e->storage, e->window, e->requestList, e->requestParentList, e->requestPath)
                           : kExpNothingToDo;
    PostMessageW(e->window, KVEXPM_WALKSTEP, 0, 1);
    WaitForSingleObject(e->workerEvent, INFINITE);
  }
  CoUninitialize();
  return 0;
}

void Exp_StopWorker(tKVEXPLORER* e) {
  e->walkDone.store(1);
  if (e->workerThread) {
    SetEvent(e->workerEvent);
    WaitForSingleObject(e->workerThread, INFINITE);
    CloseHandle(e->workerThread);
    e->workerThread = nullptr;
  }
  if (e->workerEvent) {
    CloseHandle(e->workerEvent);
    e->workerEvent = nullptr;
  }
}

void Exp_EndWalk(tKVEXPLORER* e) {
  e->walkDone.store(1);
  EnableWindow(e->window, TRUE);
  if (e->walkStepwise) Exp_StopWorker(e);
}

void Exp_WalkStep(tKVEXPLORER* e);

void Exp_Arrive(tKVEXPLORER* e, HTREEITEM node) {
  SendMessageW(e->tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(node));
  SendMessageW(e->tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(node));
  Exp_EndWalk(e);
}

void Exp_WalkStep(tKVEXPLORER* e) {
  for (;;) {
    if (e->walkCursor >= e->walkPath.size()) {
      if (e->walkParent) Exp_Arrive(e, e->walkParent);
      else Exp_EndWalk(e);
      return;
    }
    const std::u16string part = KvExpNs_TreeComponent(e->walkPath, &e->walkCursor);
    HTREEITEM found = Exp_FindChild(e, e->walkParent, part);
    if (!found) {
      if (e->walkParent) Exp_Arrive(e, e->walkParent);
      else Exp_EndWalk(e);
      return;
    }
    const bool last = e->walkCursor >= e->walkPath.size();
    if (last) {
      Exp_Arrive(e, found);
      return;
    }
    tKVLIST* list = Exp_NodeList(e->tree, found);
    const tKVEXPNODEHEADER* h = Exp_Header(list);
    if (e->walkStepwise && h && !(h->flags & kExpNodeEnumerated)) {
      // The worker enumerates; message 1565 brings the walk back here.
      e->walkNode = found;
      e->requestList = list;
      e->requestParentList = Exp_ParentList(e, found);
      e->requestPath = Exp_TreePath(e, found);
      Exp_DeleteDummy(e->tree, found);
      if (!e->workerThread) {
        e->workerEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        e->workerThread = CreateThread(nullptr, 0, Exp_Worker, e, 0, nullptr);
        if (!e->workerThread) {
          Exp_EndWalk(e);
          return;
        }
      }
      SetEvent(e->workerEvent);
      return;
    }
    Exp_OpenNode(e, found, false);
    SendMessageW(e->tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(found));
    e->walkParent = found;
  }
}

void Exp_WalkCompleted(tKVEXPLORER* e) {
  if (e->walkDone.load() || !e->walkNode) return;
  ++e->walkSteps;
  HTREEITEM node = e->walkNode;
  e->walkNode = nullptr;
  e->requestList = nullptr;
  if (e->requestResult == S_OK) Exp_InsertChildren(e, node, Exp_NodeList(e->tree, node));
  SendMessageW(e->tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(node));
  e->walkParent = node;
  Exp_WalkStep(e);
}

bool Exp_GoTo(tKVEXPLORER* e, const std::u16string& treePath, bool stepwise) {
  if (!e->walkDone.load()) return false;  // one walk at a time
  e->walkPath = treePath;
  e->walkCursor = 0;
  e->walkParent = nullptr;
  e->walkNode = nullptr;
  e->walkStepwise = stepwise;
  e->walkDone.store(0);
  EnableWindow(e->window, FALSE);
  if (treePath.empty()) {
    HTREEITEM first = Exp_Next(e->tree, TVGN_ROOT, nullptr);
    if (first) Exp_Arrive(e, first);
    else Exp_EndWalk(e);
    return true;
  }
  Exp_WalkStep(e);
  return true;
}

// ---- Frame ------------------------------------------------------------

int Exp_FrameWidth() { return GetSystemMetrics(SM_CXFRAME); }

void Exp_Layout(tKVEXPLORER* e) {
  RECT rc{};
  GetClientRect(e->window, &rc);
  const int w = rc.right, h = rc.bottom, f = Exp_FrameWidth();
  if (w <= 0 || h <= 0) return;
  // A window too narrow for the tree narrows it; growing back restores it.
  if (e->savedTreeWidth >= 0) {
    e->treeWidth = w - f - 32;
    if (e->treeWidth >= e->savedTreeWidth) {
      e->treeWidth = e->savedTreeWidth;
      e->savedTreeWidth = -1;
    }
  } else if (w < e->treeWidth + f + 32) {
    e->savedTreeWidth = e->treeWidth;
    e->treeWidth = w - f - 32;
  }
  if (e->treeWidth < 0) e->treeWidth = 0;
  const int listX = e->treeShown ? e->treeWidth + f : 0;
  ShowWindow(e->tree, e->treeShown ? SW_SHOWNA : SW_HIDE);
  if (e->treeShown) MoveWindow(e->tree, 0, 0, e->treeWidth, h, TRUE);
  MoveWindow(e->list, listX, 0, w - listX > 0 ? w - listX : 0, h, TRUE);
}

LRESULT Exp_OnCreate(HWND hwnd, const CREATESTRUCTW* cs) {
  const auto* given = static_cast<const tKVEXPSETTINGS*>(cs->lpCreateParams);
  if (!given || !given->storage) return -1;
  HIMAGELIST images = nullptr;
  _EXPMSG q{};
  q.message = EXPMSG_GETIMAGELIST;
  q.window = hwnd;
  q.value = reinterpret_cast<DWORD_PTR>(&images);
  if (FAILED(given->storage->Message(&q)) || !images) return -1;
  auto* e = new (std::nothrow) tKVEXPLORER();
  if (!e) return -1;
  e->window = hwnd;
  e->parent = cs->hwndParent;
  e->style = static_cast<UINT>(cs->style & 0xFFFF);
  e->settings = *given;
  KvExpSettings_Normalise(&e->settings);
  e->settings.patterns = given->patterns;  // taken over, destroyed with the window
  e->storage = given->storage;
  e->storage->AddRef();
  _EXPMSG caps{};
  caps.message = EXPMSG_QUERYCAPS;
  caps.window = hwnd;
  e->storage->Message(&caps);
  if (!(caps.value & 1)) e->settings.flags = (e->settings.flags | KVEXPF_TREE) & ~KVEXPF_REGIONS;
  e->treeShown = (e->settings.flags & KVEXPF_TREE) != 0;
  e->treeWidth = e->settings.treeWidth > 0 ? e->settings.treeWidth : 200;
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(e));
  SetWindowLongPtrW(hwnd, GWL_STYLE, GetWindowLongPtrW(hwnd, GWL_STYLE) | WS_CLIPCHILDREN);
  _EXPMSG lines{};
  lines.message = EXPMSG_QUERYTREELINES;
  lines.window = hwnd;
  const bool rootLines = !(caps.value & 1) || (e->storage->Message(&lines) == S_OK && lines.value);
  e->tree = CreateWindowExW(0, WC_TREEVIEWW, u"",
                            WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES |
                                TVS_EDITLABELS | (rootLines ? TVS_LINESATROOT : 0) | (e->treeShown ? WS_VISIBLE : 0),
                            0, 0, 0, 0, hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(KVEXP_PANE_TREE)), nullptr,
                            nullptr);
  e->list = CreateWindowExW(0, WC_LISTVIEWW, u"",
                            WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS, 0, 0,
                            0, 0, hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(KVEXP_PANE_LIST)), nullptr, nullptr);
  if (!e->tree || !e->list) return -1;
  SendMessageW(e->tree, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(images));
  SendMessageW(e->list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));
  e->rootList = Exp_NewNodeList(0);
  if (!e->rootList) return -1;
  // The root: message 1 without a parent gives the desktop.
  _EXPMSG m{};
  m.message = EXPMSG_ENUMCHILDREN;
  m.window = hwnd;
  tKVEXPNODEHEADER header = *Exp_Header(e->rootList);
  KvList_DeleteList(e->rootList, 0, 1, FALSE);
  m.value = reinterpret_cast<DWORD_PTR>(e->rootList);
  e->storage->Message(&m);
  header.flags |= kExpNodeEnumerated;
  KvList_AllocAndInsertItem(e->rootList, &header, sizeof header, 0, nullptr);
  Exp_InsertChildren(e, nullptr, e->rootList);
  Exp_Layout(e);
  // The start folder: a file-system path, walked on the window's own thread.
  if (e->settings.startFolder[0]) KvExplorer_GoToTypedPath(hwnd, e->settings.startFolder);
  return 0;
}

void Exp_FreeTree(tKVEXPLORER* e, HTREEITEM first) {
  for (HTREEITEM n = first; n; n = Exp_Next(e->tree, TVGN_NEXT, n)) {
    Exp_FreeTree(e, Exp_Next(e->tree, TVGN_CHILD, n));
    Exp_FreeNodeList(e, Exp_NodeList(e->tree, n));
  }
}

void Exp_OnDestroy(tKVEXPLORER* e) {
  // Ends the worker first: nothing touches the window after this.
  Exp_StopWorker(e);
  if (e->tree) {
    Exp_FreeTree(e, Exp_Next(e->tree, TVGN_ROOT, nullptr));
    SendMessageW(e->tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  }
  Exp_FreeNodeList(e, e->rootList);
  if (e->settings.patterns) KvList_Destroy(e->settings.patterns);
  e->storage->Release();
  delete e;
}

void Exp_GetSettings(tKVEXPLORER* e, tKVEXPSETTINGS* out) {
  *out = tKVEXPSETTINGS{};
  out->storage = e->storage;
  out->treeWidth = e->savedTreeWidth >= 0 ? e->savedTreeWidth : e->treeWidth;
  out->regionSplit = e->settings.regionSplit;
  out->previewDelay = e->settings.previewDelay;
  out->sequenceDelay = e->settings.sequenceDelay;
  out->flags = (e->settings.flags & (KVEXPF_MEDIAONLY | KVEXPF_AUTOPREVIEW | KVEXPF_SUMMARY | KVEXPF_DETAILS |
                                     KVEXPF_LIST | KVEXPF_LARGEICONS | KVEXPF_REGIONPANE)) |
               (e->treeShown ? KVEXPF_TREE : 0u);
  out->patterns = e->settings.patterns;
  out->extensions = e->settings.extensions;
  out->filter = e->settings.filter;
  std::memcpy(out->layouts, e->settings.layouts, sizeof out->layouts);
  std::memcpy(out->regionWidths, e->settings.regionWidths, sizeof out->regionWidths);
  if (e->listNode) {
    const tKVEXPNODEHEADER* h = Exp_Header(Exp_NodeList(e->tree, e->listNode));
    const int set = h ? h->columnSet : 0;
    for (int c = 0; c < KVEXP_LAYOUTCOLUMNS; ++c) {
      const LRESULT w = SendMessageW(e->list, LVM_GETCOLUMNWIDTH, c, 0);
      if (w <= 0) break;
      out->layouts[set].widths[c] = static_cast<WORD>(w);
    }
    out->layouts[set].sortKey = e->sortColumn;
  }
  // The start folder: the selected folder, or while a walk runs, where it goes.
  std::u16string start;
  if (!e->walkDone.load()) {
    start = e->walkPath;
  } else if (HTREEITEM sel = Exp_Next(e->tree, TVGN_CARET, nullptr)) {
    WCHAR path[MAX_PATH] = {};
    _EXPMSG m{};
    m.message = EXPMSG_GETFILEPATH;
    const tKVEXPNODEHEADER* h = Exp_Header(Exp_NodeList(e->tree, sel));
    m.items = Exp_ParentList(e, sel);
    m.index = h ? h->index : 0;
    const std::u16string tree = Exp_TreePath(e, sel);
    m.path = tree.c_str();
    m.buffer = path;
    Exp_Send(e, m);
    start = path;
  }
  lstrcpynW(out->startFolder, start.c_str(), 260);
}

LRESULT Exp_OnNotify(tKVEXPLORER* e, NMHDR* nm) {
  if (nm->hwndFrom == e->tree) {
    auto* tv = reinterpret_cast<NMTREEVIEWW*>(nm);
    if (nm->code == TVN_ITEMEXPANDINGW && (tv->action & TVE_EXPAND)) {
      Exp_OpenNode(e, tv->itemNew.hItem, false);
    } else if (nm->code == TVN_SELCHANGEDW && tv->itemNew.hItem) {
      Exp_OpenNode(e, tv->itemNew.hItem, true);
      e->currentTreePath = Exp_TreePath(e, tv->itemNew.hItem);
      tKVEXPNOTIFY n{};
      n.code = KVEXPN_FOLDER;
      const tKVEXPITEM* it = Exp_NodeItem(e, tv->itemNew.hItem);
      n.pointer = it ? it->kindData : nullptr;
      Exp_Notify(e, n);
    }
    return 0;
  }
  if (nm->hwndFrom == e->list) {
    if (nm->code == NM_DBLCLK) {
      Exp_Activate(e);
    } else if (nm->code == LVN_KEYDOWN && reinterpret_cast<NMLVKEYDOWN*>(nm)->wVKey == VK_RETURN) {
      Exp_Activate(e);
    } else if (nm->code == LVN_COLUMNCLICK) {
      const int column = reinterpret_cast<NMLISTVIEW*>(nm)->iSubItem + 1;
      e->sortColumn = (e->sortColumn == column) ? -column : column;
      SendMessageW(e->list, LVM_SORTITEMS, reinterpret_cast<WPARAM>(e), reinterpret_cast<LPARAM>(Exp_CompareRows));
      Exp_MarkSortColumn(e);
    } else if (nm->code == LVN_ITEMCHANGED) {
      const auto* lv = reinterpret_cast<NMLISTVIEW*>(nm);
      if ((lv->uChanged & LVIF_STATE) && ((lv->uNewState ^ lv->uOldState) & LVIS_SELECTED)) {
        LONG files = 0, folders = 0;
        for (const auto& f : Exp_SelectedEntries(e, false))
          ++((f.attributes & FILE_ATTRIBUTE_DIRECTORY) ? folders : files);
        tKVEXPNOTIFY n{};
        n.code = KVEXPN_SELCHANGE;
        n.pointer = reinterpret_cast<void*>(static_cast<INT_PTR>(files));
        n.command = static_cast<UINT>(folders);
        Exp_Notify(e, n);
      }
    }
  }
  return 0;
}

LRESULT CALLBACK Exp_WndProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  tKVEXPLORER* e = Exp_State(hwnd);
  if (msg == WM_CREATE) return Exp_OnCreate(hwnd, reinterpret_cast<CREATESTRUCTW*>(l));
  if (!e) return DefWindowProcW(hwnd, msg, w, l);
  const bool enabled = IsWindowEnabled(hwnd);
  switch (msg) {
    case WM_DESTROY:
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      Exp_OnDestroy(e);
      return 0;
    case WM_SIZE: Exp_Layout(e); return 0;
    case WM_ERASEBKGND: {
      RECT rc{};
      GetClientRect(hwnd, &rc);
      FillRect(reinterpret_cast<HDC>(w), &rc, GetSysColorBrush(COLOR_3DFACE));
      return 1;
    }
    case WM_NOTIFY: return Exp_OnNotify(e, reinterpret_cast<NMHDR*>(l));
    case WM_CONTEXTMENU: return 0;
    case WM_COMMAND:
      if (HIWORD(w) != 0) return DefWindowProcW(hwnd, msg, w, l);
      switch (LOWORD(w)) {
        case IDOK:
          if (GetFocus() == e->list) Exp_Activate(e);
          return 0;
        case KVEXPCMD_TREE:
          e->treeShown = !e->treeShown;
          Exp_Layout(e);
          return 0;
        case KVEXPCMD_UP: {
          HTREEITEM sel = Exp_Next(e->tree, TVGN_CARET, nullptr);
          HTREEITEM up = sel ? Exp_Next(e->tree, TVGN_PARENT, sel) : nullptr;
          if (up) SendMessageW(e->tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(up));
          return 0;
        }
        default: {
          tKVEXPNOTIFY n{};
          n.code = KVEXPN_COMMAND;
          n.storage = e->storage;
          n.command = LOWORD(w);
          Exp_Notify(e, n);
          return 0;
        }
      }
    case KVEXPM_SETPARENT:
      if (l) e->parent = reinterpret_cast<HWND>(l);
      return 0;
    case KVEXPM_GETSETTINGS:
      if (l) Exp_GetSettings(e, reinterpret_cast<tKVEXPSETTINGS*>(l));
      return 0;
    case KVEXPM_SETPREVIEWDELAY:
      e->settings.previewDelay = e->settings.sequenceDelay = static_cast<DWORD>(l);
      return 0;
    case KVEXPM_GETSELECTION:
    case KVEXPM_GETALLITEMS: {
      auto* out = reinterpret_cast<tKVLIST*>(l);
      if (!out) return 0;
      if (msg == KVEXPM_GETALLITEMS) {
        const int n = static_cast<int>(SendMessageW(e->list, LVM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
          LVITEMW s{};
          s.state = s.stateMask = LVIS_SELECTED;
          SendMessageW(e->list, LVM_SETITEMSTATE, i, reinterpret_cast<LPARAM>(&s));
        }
      }
      const std::vector<tKVEXPFILE> entries = Exp_SelectedEntries(e, false);
      for (const auto& f : entries) KvList_InsertOne(out, -1, &f);
      return static_cast<LRESULT>(entries.size());
    }
    case KVEXPM_QUERY60000: return 60000;
    case KVEXPM_BROWSETO:
      if (enabled && l && *reinterpret_cast<LPCWSTR>(l)) KvExplorer_GoToTypedPath(hwnd, reinterpret_cast<LPCWSTR>(l));
      return 0;
    case KVEXPM_SETBANDMARGIN: return 0;  // the top band's margin: this window has no top band
    case KVEXPM_WALKSTEP: Exp_WalkCompleted(e); return 0;
    case 1544:
    case 1545: return DefWindowProcW(hwnd, msg, w, l);
    default: return DefWindowProcW(hwnd, msg, w, l);
  }
}

}  // namespace

extern "C" BOOL KvExplorer_RegisterClass(HINSTANCE module) {
  WNDCLASSW wc{};
  wc.style = CS_GLOBALCLASS | CS_NOCLOSE;
  wc.lpfnWndProc = Exp_WndProc;
  wc.hInstance = module;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = KVEXPLORER_CLASS;
  return RegisterClassW(&wc) != 0;
}

extern "C" void KvExplorer_UnregisterClass(HINSTANCE module) { UnregisterClassW(KVEXPLORER_CLASS, module); }

extern "C" BOOL KvExplorer_GoTo(HWND explorer, LPCWSTR treePath, BOOL stepwise) {
  tKVEXPLORER* e = Exp_State(explorer);
  return e && Exp_GoTo(e, treePath ? treePath : u"", stepwise != FALSE);
}

extern "C" BOOL KvExplorer_GoToTypedPath(HWND explorer, LPCWSTR typed) {
  tKVEXPLORER* e = Exp_State(explorer);
  if (!e || !typed) return FALSE;
  auto* storage = static_cast<CExpStorageFS*>(e->storage);
  _EXPMSG caps{};
  caps.message = EXPMSG_QUERYCAPS;
  Exp_Send(e, caps);
  tKVEXPTYPEDPATH t = KvExpNs_TranslateTypedPath(storage, typed, e->currentTreePath, (caps.value & 1) != 0);
  if (!t.patterns.empty()) {
    if (!e->settings.patterns) KvList_CreateExZ(&e->settings.patterns, sizeof(void*), 8, 8, KVLIST_OWNSITEMS, 0, 0, 0);
    if (e->settings.patterns) {
      KvList_DeleteList(e->settings.patterns, 0, -1, TRUE);
      for (const auto& p : t.patterns)
        KvList_AllocAndInsertItem(e->settings.patterns, p.c_str(), static_cast<DWORD>((p.size() + 1) * 2), -1, nullptr);
    }
  }
  for (const auto& path : t.treePaths) {
    Exp_GoTo(e, path, false);
    if (lstrcmpiW(e->currentTreePath.c_str(), path.c_str()) == 0) return TRUE;
  }
  return FALSE;
}

extern "C" void KvExplorer_GetWalkInfo(HWND explorer, LONG* steps, BOOL* workerRunning) {
  tKVEXPLORER* e = Exp_State(explorer);
  if (steps) *steps = e ? e->walkSteps : 0;
  if (workerRunning) *workerRunning = e && e->workerThread != nullptr;
}

extern "C" void KvExplorer_MoveSplitter(HWND explorer, int x) {
  tKVEXPLORER* e = Exp_State(explorer);
  if (!e) return;
  RECT rc{};
  GetClientRect(explorer, &rc);
  const int most = rc.right - Exp_FrameWidth() - 32;
  e->savedTreeWidth = -1;
  e->treeWidth = x < 32 ? 32 : (x > most ? most : x);
  Exp_Layout(e);
}
