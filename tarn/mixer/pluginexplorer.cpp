// The docked plug-in manager (dock slot 10): the whole plug-in tree, where
// plug-ins, folders and packages are renamed in place and packages and
// empty user folders deleted with the Delete key. The tree is saved when
// the window closes, and before another window reads the store.
#include "mixer/pluginexplorer.h"

#include <algorithm>
#include <new>
#include <vector>

#include "host/services.h"
#include "mixer/mixerhelp.h"
#include "mixer/pluginexplorer_drag.h"
#include "mixer/plugintree.h"
#include "mixer/plugintree_viewstate.h"
#include "platform/window/input.h"
#include "platform/window/treeview.h"
#include "shell/appstate.h"
#include "shell/dock/dock.h"
#include "shell/frame.h"
#include "shell/strings.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/fxhost/fxpackages.h"

namespace {

constexpr UINT kPmeCaption = 61243;  // "Plug-In Manager"
constexpr int kPmeTreeId = 212;

// One instance lives from Pme_Create to Pme_Destroy. The tree items hold raw pointers to the nodes
// of `tree`, while the folder shown is remembered by id so that it can be found again after the
// nodes are replaced.
struct PmeView {
  tKVPLUGINTREEVIEW tree{};
  HWND treeView = nullptr;
  BOOL hasViewState = FALSE;
  tKVEXPSETTINGS viewState{};  // as read when the window opened
  LONG shownId = 0;            // the folder shown, and shown again after a refill
  // Taken from the last WM_SIZE, because the view state is written when the control can no longer
  // be measured.
  LONG treeWidth = 0;
};

// Set as the last step of Pme_Create and cleared first in Pme_Destroy. PlugInExplorer_Refresh also
// sets it to null for a moment, so code reached through it must accept null.
PmeView* g_pme;

tKVDOCKWND* Pme_Dock() {
  tKVFRAME* frame = Frame_Context();
  return frame ? frame->slots[KVPLUGINMGR_DOCKSLOT] : nullptr;
}

// Folders sort ahead of everything else, then names decide. With a plug-in "Alpha" and a folder
// "Zeta", "Zeta" comes first.
bool Pme_Before(const tKVPLUGINTREENODE* a, const tKVPLUGINTREENODE* b) {
  const bool fa = (a->flags & KVPTN_FOLDER) != 0, fb = (b->flags & KVPTN_FOLDER) != 0;
  if (fa != fb) return fa;
  return KvStrCmpI(a->name, b->name) < 0;
}

// Fills the tree below `parent`; `*wantItem` gets the item of the node
// with id `want`.
void Pme_Fill(HWND tv, HTREEITEM parent, tKVPLUGINTREENODE* node, LONG want, HTREEITEM* wantItem, int depth) {
  // The test is "greater than", so a call at exactly KVPT_MAX_DEPTH still lists its children and
  // the recursion ends one level further down.
  if (depth > KVPT_MAX_DEPTH) return;
  std::vector<tKVPLUGINTREENODE*> children;
  // A hidden child takes its whole subtree out of view, since the recursion follows only the
  // children collected here.
  for (LONG i = 0; i < PlugInTree_ChildCount(node); ++i)
    if (!(PlugInTree_Child(node, i)->flags & KVPTN_HIDDEN)) children.push_back(PlugInTree_Child(node, i));
  // The sort works on a copy of the pointers, so the tree's own order stays as it is. Children
  // that compare equal keep that order.
  std::stable_sort(children.begin(), children.end(), Pme_Before);
  for (tKVPLUGINTREENODE* child : children) {
    TVINSERTSTRUCTW ins{};
    ins.hParent = parent;
    ins.hInsertAfter = TVI_LAST;
    ins.item.mask = TVIF_TEXT | TVIF_PARAM;
    ins.item.pszText = child->name;
    // Pme_NodeOf and the notification handlers read this pointer back, so the node must stay alive
    // as long as its item is used.
    ins.item.lParam = reinterpret_cast<LPARAM>(child);
    auto item = reinterpret_cast<HTREEITEM>(SendMessageW(tv, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins)));
    // Written only on a match, so the caller has to start it at null to tell that the node was not
    // found.
    if (child->id == want) *wantItem = item;
    Pme_Fill(tv, item, child, want, wantItem, depth + 1);
  }
}

// Rebuilds every item from the tree in memory and does not read the store. Before WM_CREATE has
// made the control it does nothing.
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
  HTREEITEM shown = nullptr;
  // Only nodes below the root are compared with shownId. When it is the root's own id, `shown`
  // stays null and the root is expanded but not selected here.
  Pme_Fill(v->treeView, top, v->tree.shownRoot, v->shownId, &shown, 0);
  SendMessageW(v->treeView, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(top));
  if (shown) {
    SendMessageW(v->treeView, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(shown));
    SendMessageW(v->treeView, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(shown));
  }
  // Cleared so that the check after the next rename reacts only to a new request.
  v->tree.refreshPosted = FALSE;
}

// Gives null for a null item as well as for one the control cannot look up, so callers need just
// one check.
tKVPLUGINTREENODE* Pme_NodeOf(HWND tv, HTREEITEM item) {
  TVITEMW tvi{};
  tvi.mask = TVIF_PARAM | TVIF_HANDLE;
  tvi.hItem = item;
  return item && SendMessageW(tv, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tvi))
             ? reinterpret_cast<tKVPLUGINTREENODE*>(tvi.lParam)
             : nullptr;
}

// The folder a node shows in: its own when it is one, else its parent.
tKVPLUGINTREENODE* Pme_FolderOf(PmeView* v, tKVPLUGINTREENODE* node) {
  return node && !(node->flags & KVPTN_FOLDER) ? PlugInTree_FindParent(v->tree.tree, node) : node;
}

// The view state is kept from what the window remembers: its controls are
// gone by the time the dock lets the window go.
void Pme_KeepViewState(PmeView* v) {
  tKVPLUGINTREENODE* folder = PlugInTree_FindById(v->tree.shownRoot, v->shownId);
  // If the remembered folder is no longer in the tree, the view state stored earlier is left as it
  // was.
  if (!folder) return;
  tKVEXPSETTINGS state;
  PlugInViewState_Make(&v->tree, folder, v->hasViewState ? &v->viewState : nullptr, v->treeWidth, &state);
  PlugInViewState_Write(KVPTV_MODE_MANAGER, &state, folder->id);
}

LRESULT Pme_OnNotify(PmeView* v, const NMHDR* hdr) {
  if (hdr->idFrom != static_cast<UINT_PTR>(kPmeTreeId)) return 0;
  if (hdr->code == TVN_SELCHANGEDW) {
    const auto* info = reinterpret_cast<const NMTREEVIEWW*>(hdr);
    // Selecting a plug-in records its parent's id, so a later refill selects the folder and not
    // the plug-in itself.
    if (tKVPLUGINTREENODE* folder = Pme_FolderOf(v, reinterpret_cast<tKVPLUGINTREENODE*>(info->itemNew.lParam)))
      v->shownId = folder->id;
    return 0;
  }
  if (hdr->code == TVN_BEGINLABELEDITW) {
    const auto* info = reinterpret_cast<const NMTVDISPINFOW*>(hdr);
    const tKVPLUGINTREENODE* node = Pme_NodeOf(v->treeView, info->item.hItem);
    // TRUE stops the edit from starting, which also covers an item without a node.
    return !node || (node->flags & KVPTN_SYSTEM) ? TRUE : FALSE;  // system folders keep their names
  }
  if (hdr->code == TVN_ENDLABELEDITW) {
    const auto* info = reinterpret_cast<const NMTVDISPINFOW*>(hdr);
    tKVPLUGINTREENODE* node = Pme_NodeOf(v->treeView, info->item.hItem);
    // The control passes null text when the user cancels the edit, so the name is left alone.
    if (!node || !info->item.pszText) return FALSE;
    PlugInTree_RenameItem(&v->tree, node, info->item.pszText);
    if (v->tree.refreshPosted) Pme_Refill(v);
    return FALSE;  // the refill shows the name the tree took
  }
  if (hdr->code == TVN_BEGINDRAGW) {
    const auto* info = reinterpret_cast<const NMTREEVIEWW*>(hdr);
    // The owner has to be the container, because Pme_Proc passes that same window to
    // PlugInExplorer_DragMouse, which ignores any window but the drag's owner.
    PlugInExplorer_BeginDrag(GetParent(v->treeView), reinterpret_cast<const tKVPLUGINTREENODE*>(info->itemNew.lParam));
    return 0;
  }
  if (hdr->code == TVN_KEYDOWN && reinterpret_cast<const NMTVKEYDOWN*>(hdr)->wVKey == VK_DELETE) {
    auto item = reinterpret_cast<HTREEITEM>(SendMessageW(v->treeView, TVM_GETNEXTITEM, TVGN_CARET, 0));
    tKVPLUGINTREENODE* node = Pme_NodeOf(v->treeView, item);
    // A refused deletion leaves the items and the selection untouched.
    if (node && SUCCEEDED(PlugInTree_DeleteItem(&v->tree, node))) Pme_Refill(v);
  }
  return 0;
}

LRESULT Pme_Proc(tKVDOCKWND* dock, UINT msg, WPARAM w, LPARAM l) {
  HWND window = dock->container;
  PmeView* v = g_pme;
  // Messages that come before Pme_Create has finished or after Pme_Destroy has begun get default
  // handling.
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
      // The width is recorded even if the size arrives before the control exists.
      if (v->treeView) MoveWindow(v->treeView, 0, 0, LOWORD(l), HIWORD(l), TRUE);
      v->treeWidth = LOWORD(l);
      return 0;
    case WM_NOTIFY: return Pme_OnNotify(v, reinterpret_cast<const NMHDR*>(l));
    case WM_HELP:
      MixerHelp_ContextPopup(window, reinterpret_cast<const HELPINFO*>(l), {}, nullptr);
      return 1;
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
    case WM_CANCELMODE:
      // Without a running drag this returns FALSE and the message takes its default course.
      if (PlugInExplorer_DragMouse(window, msg, l)) return 0;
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
  // The folder shown when the window last closed, else the whole tree.
  LONG keptId = 0;
  // Only S_OK counts as a stored state; any other result, success codes included, means there is
  // none.
  v->hasViewState = PlugInViewState_Read(KVPTV_MODE_MANAGER, &v->viewState, &keptId) == S_OK;
  v->shownId = PlugInViewState_InitialFolder(v->tree.shownRoot, v->hasViewState, keptId, v->tree.shownRoot)->id;
  // Published only once the view is complete, so the early returns above never leave a half-built
  // one behind.
  g_pme = v;
  return S_OK;
}

// The order matters: the view state looks up its folder in the tree, so it must be written before
// the tree is freed. Clearing g_pme first keeps later messages away from the dying view.
void Pme_Destroy(tKVDOCKWND*) {
  PmeView* v = g_pme;
  if (!v) return;
  g_pme = nullptr;
  // A running drag carries nodes of the tree freed below.
  PlugInExplorer_CancelDrag();
  if (v->tree.treeChanged) PlugInTree_Save(v->tree.tree);
  Pme_KeepViewState(v);
  PlugInTree_Free(v->tree.tree);
  delete v;
}

const tKVDOCKOPS kPmeOps = {Pme_Proc, nullptr, Pme_Create, Pme_Destroy, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace

int PlugInMgr_Show(HWND, BOOL toggle) {
  // An open manager is closed when `toggle` is set, giving 0, and otherwise brought forward with
  // the keyboard focus on its tree, giving 1.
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
  // Left, top, right and bottom, so the window starts 300 wide and 400 high.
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
  // Saved before the rebuild, or edits made here since the last save would be lost with the old
  // tree.
  if (v->tree.treeChanged) PlugInTree_Save(v->tree.tree);
  v->tree.treeChanged = FALSE;
  // Stops this window's own save being read back by the next build.
  PmeView* open = g_pme;
  g_pme = nullptr;
  tKVPLUGINTREENODE* fresh = PlugInTree_Create(FALSE);
  g_pme = open;
  // If the build fails, the old tree stays in place and on show.
  if (!fresh) return;
  PlugInTree_Free(v->tree.tree);
  v->tree.tree = v->tree.shownRoot = fresh;
  Pme_Refill(v);
}

// The result comes from whichever path ran: the open tree when it holds a package node with this
// id, else the store directly.
HRESULT PlugInExplorer_DeletePackageByNode(REFGUID package) {
  PmeView* v = g_pme;
  tKVPLUGINTREENODE* node = v ? PlugInTree_FindByGuid(v->tree.tree, package) : nullptr;
  // Without the manager open (or its node) the store alone holds it.
  if (!node || !(node->flags & KVPTN_PACKAGE)) return FXPackage_DeletePackage(&package);
  const HRESULT hr = PlugInTree_DeleteItem(&v->tree, node);
  if (SUCCEEDED(hr)) Pme_Refill(v);
  return hr;
}

void PlugInExplorer_SaveOpenTree() {
  PmeView* v = g_pme;
  if (!v || !v->tree.treeChanged) return;
  PlugInTree_Save(v->tree.tree);
  // Cleared so that closing the window does not save again unless something changes in between.
  v->tree.treeChanged = FALSE;
}
