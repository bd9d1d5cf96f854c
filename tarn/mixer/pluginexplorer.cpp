// The docked plug-in manager (dock slot 10): the whole plug-in tree, where
// plug-ins, folders and packages are renamed in place and packages and
// empty user folders deleted with the Delete key. The tree is saved when
// the window closes, and before another window reads the store.
#include "mixer/pluginexplorer.h"

#include <algorithm>
#include <new>
#include <vector>

#include "host/services.h"
#include "mixer/pluginexplorer_drag.h"
#include "mixer/plugintree.h"
#include "platform/window/input.h"
#include "platform/window/treeview.h"
#include "shell/appstate.h"
#include "shell/dock/dock.h"
#include "shell/frame.h"
#include "shell/strings.h"
#include "tarnk/core/files/strhelpers.h"

namespace {

constexpr UINT kPmeCaption = 61243;  // "Plug-In Manager"
constexpr int kPmeTreeId = 212;

struct PmeView {
  tKVPLUGINTREEVIEW tree{};
  HWND treeView = nullptr;
};

PmeView* g_pme;

tKVDOCKWND* Pme_Dock() {
  tKVFRAME* frame = Frame_Context();
  return frame ? frame->slots[KVPLUGINMGR_DOCKSLOT] : nullptr;
}

bool Pme_Before(const tKVPLUGINTREENODE* a, const tKVPLUGINTREENODE* b) {
  const bool fa = (a->flags & KVPTN_FOLDER) != 0, fb = (b->flags & KVPTN_FOLDER) != 0;
  if (fa != fb) return fa;
  return KvStrCmpI(a->name, b->name) < 0;
}

void Pme_Fill(HWND tv, HTREEITEM parent, tKVPLUGINTREENODE* node, int depth) {
  if (depth > KVPT_MAX_DEPTH) return;
  std::vector<tKVPLUGINTREENODE*> children;
  for (LONG i = 0; i < PlugInTree_ChildCount(node); ++i)
    if (!(PlugInTree_Child(node, i)->flags & KVPTN_HIDDEN)) children.push_back(PlugInTree_Child(node, i));
  std::stable_sort(children.begin(), children.end(), Pme_Before);
  for (tKVPLUGINTREENODE* child : children) {
    TVINSERTSTRUCTW ins{};
    ins.hParent = parent;
    ins.hInsertAfter = TVI_LAST;
    ins.item.mask = TVIF_TEXT | TVIF_PARAM;
    ins.item.pszText = child->name;
    ins.item.lParam = reinterpret_cast<LPARAM>(child);
    auto item = reinterpret_cast<HTREEITEM>(SendMessageW(tv, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins)));
    Pme_Fill(tv, item, child, depth + 1);
  }
}

void Pme_Refill(PmeView* v) {
  if (!v->treeView) return;
  SendMessageW(v->treeView, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  TVINSERTSTRUCTW ins{};
  ins.hParent = TVI_ROOT;
  ins.hInsertAfter = TVI_LAST;
  ins.item.mask = TVIF_TEXT | TVIF_PARAM;
  ins.item.pszText = v->tree.shownRoot->name;
  ins.item.lParam = reinterpret_cast<LPARAM>(v->tree.shownRoot);
  auto top = reinterpret_cast<HTREEITEM>(SendMessageW(v->treeView, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins)));
  Pme_Fill(v->treeView, top, v->tree.shownRoot, 0);
  SendMessageW(v->treeView, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(top));
  v->tree.refreshPosted = FALSE;
}

tKVPLUGINTREENODE* Pme_NodeOf(HWND tv, HTREEITEM item) {
  TVITEMW tvi{};
  tvi.mask = TVIF_PARAM | TVIF_HANDLE;
  tvi.hItem = item;
  return item && SendMessageW(tv, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tvi))
             ? reinterpret_cast<tKVPLUGINTREENODE*>(tvi.lParam)
             : nullptr;
}

LRESULT Pme_OnNotify(PmeView* v, const NMHDR* hdr) {
  if (hdr->idFrom != static_cast<UINT_PTR>(kPmeTreeId)) return 0;
  if (hdr->code == TVN_BEGINLABELEDITW) {
    const auto* info = reinterpret_cast<const NMTVDISPINFOW*>(hdr);
    const tKVPLUGINTREENODE* node = Pme_NodeOf(v->treeView, info->item.hItem);
    return !node || (node->flags & KVPTN_SYSTEM) ? TRUE : FALSE;  // system folders keep their names
  }
  if (hdr->code == TVN_ENDLABELEDITW) {
    const auto* info = reinterpret_cast<const NMTVDISPINFOW*>(hdr);
    tKVPLUGINTREENODE* node = Pme_NodeOf(v->treeView, info->item.hItem);
    if (!node || !info->item.pszText) return FALSE;
    PlugInTree_RenameItem(&v->tree, node, info->item.pszText);
    if (v->tree.refreshPosted) Pme_Refill(v);
    return FALSE;  // the refill shows the name the tree took
  }
  if (hdr->code == TVN_BEGINDRAGW) {
    // Plug-ins and packages travel to the track view, the mixer and the
    // chain window; the container follows the pointer until the release.
    POINT at{};
    GetCursorPos(&at);
    PlugInDrag_Begin(GetParent(v->treeView), Pme_NodeOf(v->treeView, reinterpret_cast<const NMTREEVIEWW*>(hdr)->itemNew.hItem), at);
    return 0;
  }
  if (hdr->code == TVN_KEYDOWN && reinterpret_cast<const NMTVKEYDOWN*>(hdr)->wVKey == VK_ESCAPE && PlugInDrag_Running()) {
    PlugInDrag_Cancel();
    return 0;
  }
  if (hdr->code == TVN_KEYDOWN && reinterpret_cast<const NMTVKEYDOWN*>(hdr)->wVKey == VK_DELETE) {
    auto item = reinterpret_cast<HTREEITEM>(SendMessageW(v->treeView, TVM_GETNEXTITEM, TVGN_CARET, 0));
    tKVPLUGINTREENODE* node = Pme_NodeOf(v->treeView, item);
    if (node && SUCCEEDED(PlugInTree_DeleteItem(&v->tree, node))) Pme_Refill(v);
  }
  return 0;
}

LRESULT Pme_Proc(tKVDOCKWND* dock, UINT msg, WPARAM w, LPARAM l) {
  HWND window = dock->container;
  PmeView* v = g_pme;
  if (!v) return DefWindowProcW(window, msg, w, l);
  switch (msg) {
    case WM_CREATE: {
      RECT c;
      GetClientRect(window, &c);
      v->treeView = CreateWindowExW(WS_EX_CLIENTEDGE, WC_TREEVIEWW, nullptr,
                                    WS_CHILD | WS_VISIBLE | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES |
                                        TVS_LINESATROOT | TVS_EDITLABELS | TVS_SHOWSELALWAYS,
                                    0, 0, c.right, c.bottom, window,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(kPmeTreeId)), Host_Instance(),
                                    nullptr);
      Pme_Refill(v);
      return 0;
    }
    case WM_SIZE:
      if (v->treeView) MoveWindow(v->treeView, 0, 0, LOWORD(l), HIWORD(l), TRUE);
      return 0;
    case WM_NOTIFY: return Pme_OnNotify(v, reinterpret_cast<const NMHDR*>(l));
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
      if (PlugInDrag_Running()) {
        POINT at{static_cast<SHORT>(LOWORD(l)), static_cast<SHORT>(HIWORD(l))};
        ClientToScreen(window, &at);
        if (msg == WM_MOUSEMOVE) PlugInDrag_Move(at);
        else PlugInDrag_Drop(at);
        return 0;
      }
      return DefWindowProcW(window, msg, w, l);
    case WM_CANCELMODE:
    case WM_CAPTURECHANGED:
      if (PlugInDrag_Running() && reinterpret_cast<HWND>(l) != window) PlugInDrag_Cancel();
      return DefWindowProcW(window, msg, w, l);
    default: return DefWindowProcW(window, msg, w, l);
  }
}

HRESULT Pme_Create(void*, tKVDOCKWND*, WINDOWPLACEMENT*, LPARAM) {
  auto* v = new (std::nothrow) PmeView;
  if (!v) return E_OUTOFMEMORY;
  v->tree.tree = PlugInTree_Create(FALSE);
  if (!v->tree.tree) {
    delete v;
    return E_OUTOFMEMORY;
  }
  v->tree.shownRoot = v->tree.tree;
  g_pme = v;
  return S_OK;
}

void Pme_Destroy(tKVDOCKWND*) {
  PlugInDrag_Cancel();
  PmeView* v = g_pme;
  if (!v) return;
  g_pme = nullptr;
  if (v->tree.treeChanged) PlugInTree_Save(v->tree.tree);
  PlugInTree_Free(v->tree.tree);
  delete v;
}

const tKVDOCKOPS kPmeOps = {Pme_Proc, nullptr, Pme_Create, Pme_Destroy, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace

int PlugInMgr_Show(HWND, BOOL toggle) {
  if (tKVDOCKWND* dock = Pme_Dock()) {
    if (toggle) {
      Dock_DestroyWindow(dock);
      return 0;
    }
    Dock_Activate(dock);
    if (g_pme && g_pme->treeView) SetFocus(g_pme->treeView);
    return 1;
  }
  tKVFRAME* frame = Frame_Context();
  if (!frame) return 0;
  // Shift and Ctrl held: the saved tree is thrown away and built afresh.
  if ((GetKeyState(VK_SHIFT) & 0x8000) && (GetKeyState(VK_CONTROL) & 0x8000)) PlugInTree_Free(PlugInTree_Create(TRUE));
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  placement.showCmd = SW_SHOWNORMAL;
  placement.rcNormalPosition = RECT{100, 100, 400, 500};
  LPCWSTR caption = App_String(kPmeCaption);
  tKVDOCKWND* dock = Dock_CreateWindow(0x301, frame, &kPmeOps, caption && *caption ? caption : u"Plug-In Manager",
                                       &placement, KVPLUGINMGR_DOCKSLOT, 0, 8, 0);
  if (!dock) return 0;
  Dock_Activate(dock);
  return 1;
}

HWND PlugInExplorer_GetExplorer() { return g_pme ? g_pme->treeView : nullptr; }

void PlugInExplorer_Refresh() {
  PmeView* v = g_pme;
  if (!v) return;
  if (v->tree.treeChanged) PlugInTree_Save(v->tree.tree);
  v->tree.treeChanged = FALSE;
  // Stops this window's own save being read back by the next build.
  PmeView* open = g_pme;
  g_pme = nullptr;
  tKVPLUGINTREENODE* fresh = PlugInTree_Create(FALSE);
  g_pme = open;
  if (!fresh) return;
  PlugInTree_Free(v->tree.tree);
  v->tree.tree = v->tree.shownRoot = fresh;
  Pme_Refill(v);
}

void PlugInExplorer_SaveOpenTree() {
  PmeView* v = g_pme;
  if (!v || !v->tree.treeChanged) return;
  PlugInTree_Save(v->tree.tree);
  v->tree.treeChanged = FALSE;
}
