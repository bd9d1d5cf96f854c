// The plug-in chooser's modal window: the plug-in tree under "Audio FX" on
// the left, the chain as a strip of tabs above it, and the buttons OK,
// Cancel, "&Add", "&Remove" and "&Save As..." with the shift buttons beside
// the strip.
#include <algorithm>
#include <cstddef>
#include <new>

#include "host/services.h"
#include "mixer/mixerhelp.h"
#include "mixer/pluginchooser.h"
#include "mixer/pluginexplorer.h"
#include "mixer/plugintree_viewstate.h"
#include "platform/gdi.h"
#include "platform/window/commctrl.h"
#include "platform/window/listview.h"
#include "platform/window/treeview.h"
#include "shell/appstate.h"
#include "shell/dock/dock.h"
#include "shell/frame.h"
#include "shell/strings.h"
#include "shell/uidraw.h"
#include "tarnk/controls/tabcontrol.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/core/settings/metric.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/core/ui/desktoprect.h"
#include "tarnk/core/ui/uifont.h"

namespace {

// Shows the chooser's chain and the plug-in tree, and turns what the user does there into calls of
// the chooser's edit functions. PlugInChooser_RunModal creates one PcwRun and publishes it in
// `g_pcwRun` before the dialog starts, since the window procedures find their state only there.
// Pcw_DockProc builds the controls on WM_INITDIALOG; after that Pcw_ParentProc hands commands,
// notifications and drag messages to their handlers. An edit that leaves the window open is
// followed by Pcw_Refresh, which rebuilds the strip from the chain. When the dialog has ended, the
// chain is moved back to the caller and the run is freed.
constexpr LPCWSTR kPcwParentClass = u"Brenvik.PlugInExplorerParent";
constexpr int kPcwIdTree = 212;
constexpr int kPcwIdOk = 214;
constexpr int kPcwIdCancel = 213;
constexpr int kPcwIdAdd = 210;
constexpr int kPcwIdRemove = 402;
constexpr int kPcwIdSaveAs = 209;
constexpr int kPcwIdStrip = 205;
constexpr int kPcwIdEmpty = 215;
constexpr int kPcwIdShiftLeft = 403;
constexpr int kPcwIdShiftRight = 404;
constexpr int kPcwUiFont = 100;
// The params' `idSelector` is added to this for Dock_RunModal, so a selector of 2 runs the dialog
// under 302.
constexpr LONG kPcwModalIdBase = 300;
constexpr LONG kPcwMinWidth = 512;
constexpr LONG kPcwMinHeight = 256;
constexpr UINT kPcwNoRoomText = 1151;

// `tree` holds the nodes; `shownRoot`, `dragNode` and the tree view's items merely point at them.
// The tree may therefore be freed only after the dialog has ended.
struct PcwRun {
  tKVPLUGINCHOOSER chooser;
  tKVPLUGINTREENODE* tree = nullptr;
  tKVPLUGINTREENODE* shownRoot = nullptr;
  HWND dialog = nullptr;
  HWND inner = nullptr;
  HWND treeView = nullptr;
  HWND strip = nullptr;
  HWND empty = nullptr;
  HWND ok = nullptr;
  HWND cancel = nullptr;
  HWND add = nullptr;
  HWND remove = nullptr;
  HWND saveAs = nullptr;
  HWND shiftLeft = nullptr;
  HWND shiftRight = nullptr;
  // `viewState` holds stored settings only while this is TRUE; otherwise Pcw_KeepViewState passes
  // null in its place.
  BOOL hasViewState = FALSE;
  tKVEXPSETTINGS viewState{};  // as read when the window opened
  // A tree item dragged towards the strip.
  const tKVPLUGINTREENODE* dragNode = nullptr;
  // Whether the inverted frame is on screen now. Drawing toggles it, so this has to change with
  // each Pcw_InvertBox or the frame would be left behind.
  bool boxLit = false;
};

// Null when no chooser is open. It also serves as the guard against a second run, because the
// procedures below can tell only one run apart.
PcwRun* g_pcwRun;

LPCWSTR Pcw_Text(UINT id, LPCWSTR english) {
  LPCWSTR text = App_String(id);
  return text && *text ? text : english;
}

// Folders first, then names ignoring case.
bool Pcw_Before(const tKVPLUGINTREENODE* a, const tKVPLUGINTREENODE* b) {
  // When just one of the two is a folder, `fa` is the answer: true puts `a` first. Equal names
  // give false both ways, which the strict order of std::stable_sort needs, and so they keep their
  // order from the tree.
  const bool fa = (a->flags & KVPTN_FOLDER) != 0, fb = (b->flags & KVPTN_FOLDER) != 0;
  if (fa != fb) return fa;
  return KvStrCmpI(a->name, b->name) < 0;
}

HTREEITEM Pcw_Insert(HWND tv, HTREEITEM parent, tKVPLUGINTREENODE* node) {
  TVINSERTSTRUCTW ins{};
  ins.hParent = parent;
  ins.hInsertAfter = TVI_LAST;
  ins.item.mask = TVIF_TEXT | TVIF_PARAM;
  ins.item.pszText = node->name;
  // The item carries its node's address, which Pcw_SelectedNode and Pcw_BeginDrag read back, so an
  // item must not be used after its node is deleted.
  ins.item.lParam = reinterpret_cast<LPARAM>(node);
  return reinterpret_cast<HTREEITEM>(SendMessageW(tv, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins)));
}

// Fills the tree below `parent`; `*wantItem` gets the item of `want`.
void Pcw_FillTree(HWND tv, HTREEITEM parent, tKVPLUGINTREENODE* node, const tKVPLUGINTREENODE* want,
                  HTREEITEM* wantItem, int depth) {
  // Bounds the recursion. The shown root is depth 0, and nodes whose parent lies deeper than
  // KVPT_MAX_DEPTH get no item.
  if (depth > KVPT_MAX_DEPTH) return;
  std::vector<tKVPLUGINTREENODE*> children;
  for (LONG i = 0; i < PlugInTree_ChildCount(node); ++i) {
    tKVPLUGINTREENODE* child = PlugInTree_Child(node, i);
    // A hidden node takes everything below it out of the view, since the recursion visits only the
    // nodes gathered here.
    if (!(child->flags & KVPTN_HIDDEN)) children.push_back(child);
  }
  // Sorts pointers in a local list, so the order of the children in the tree itself is left alone.
  std::stable_sort(children.begin(), children.end(), Pcw_Before);
  for (tKVPLUGINTREENODE* child : children) {
    HTREEITEM item = Pcw_Insert(tv, parent, child);
    if (child == want) *wantItem = item;
    Pcw_FillTree(tv, item, child, want, wantItem, depth + 1);
  }
}

// Null when no item is selected; Pcw_IsPlugIn and PlugInChooser_IsPackage both accept that.
tKVPLUGINTREENODE* Pcw_SelectedNode(PcwRun* r) {
  auto item = reinterpret_cast<HTREEITEM>(SendMessageW(r->treeView, TVM_GETNEXTITEM, TVGN_CARET, 0));
  if (!item) return nullptr;
  TVITEMW tvi{};
  tvi.mask = TVIF_PARAM | TVIF_HANDLE;
  tvi.hItem = item;
  if (!SendMessageW(r->treeView, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tvi))) return nullptr;
  return reinterpret_cast<tKVPLUGINTREENODE*>(tvi.lParam);
}

bool Pcw_IsPlugIn(const tKVPLUGINTREENODE* node) {
  return node && !(node->flags & (KVPTN_FOLDER | KVPTN_MISSING | KVPTN_PACKAGE));
}

LONG Pcw_SelectedPlugIns(PcwRun* r) { return Pcw_IsPlugIn(Pcw_SelectedNode(r)) ? 1 : 0; }

void Pcw_FillStrip(PcwRun* r) {
  const tKVPLUGINCHAIN& chain = r->chooser.chain;
  const LONG count = chain.count;
  // The header type already declares one entry, so the block has one to spare: three plug-ins get
  // room for four. `cbSize` below counts only the entries in use.
  const size_t bytes = sizeof(tKVTABSETUP) + sizeof(tKVTABENTRY) * static_cast<size_t>(std::max<LONG>(count, 1));
  auto* block = static_cast<tKVTABSETUP*>(::operator new(bytes, std::nothrow));
  if (!block) return;
  *block = tKVTABSETUP{};
  block->cbSize = static_cast<DWORD>(12 + sizeof(tKVTABENTRY) * static_cast<size_t>(count));
  block->count = static_cast<DWORD>(count);
  block->flags = 1;
  // The entries run on past the header's one declared entry.
  auto* entries = reinterpret_cast<tKVTABENTRY*>(reinterpret_cast<BYTE*>(block) + offsetof(tKVTABSETUP, entries));
  for (LONG i = 0; i < count; ++i) {
    tKVTABENTRY& e = entries[i];
    e = tKVTABENTRY{};
    PlugInChooser_EntryLabel(*chain.entries[static_cast<size_t>(i)], e.text, KVTAB_TEXTLEN);
    // The tab's data is the entry's index in the chain at the time of filling, so the strip has to
    // be refilled after an edit that moves entries.
    e.data = static_cast<DWORD>(i);
  }
  if (count > 0) SendMessageW(r->strip, KVTCM_SETITEMS, 0, reinterpret_cast<LPARAM>(block));
  ::operator delete(block);
  // For an empty chain no items are sent and the strip keeps its old tabs; hiding it and showing
  // the `empty` text is what takes them off the screen.
  ShowWindow(r->strip, count > 0 ? SW_SHOW : SW_HIDE);
  ShowWindow(r->empty, count > 0 ? SW_HIDE : SW_SHOW);
  // Sent after the items, because the index refers to the new tabs.
  if (count > 0) SendMessageW(r->strip, KVTCM_SETCURSEL, static_cast<WPARAM>(r->chooser.selected), 0);
  InvalidateRect(r->strip, nullptr, TRUE);
}

void Pcw_UpdateButtons(PcwRun* r) {
  const LONG count = r->chooser.chain.count;
  // A package is not measured against the free room, because it replaces the chain and is cut to
  // fit by PlugInChooser_LoadPackage.
  const BOOL canAdd = PlugInChooser_CanAdd(&r->chooser, Pcw_SelectedPlugIns(r)) || PlugInChooser_IsPackage(Pcw_SelectedNode(r));
  EnableWindow(r->add, canAdd);
  EnableWindow(r->remove, count > 0);
  EnableWindow(r->saveAs, count > 0);
  // A shift needs a neighbour on that side: of three plug-ins, index 0 enables only the right
  // button and index 2 only the left.
  EnableWindow(r->shiftLeft, count >= 2 && r->chooser.selected > 0);
  EnableWindow(r->shiftRight, count >= 2 && r->chooser.selected < count - 1);
  // "&Add" is the default button while it can add, else OK.
  SendMessageW(r->add, BM_SETSTYLE, canAdd ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
  SendMessageW(r->ok, BM_SETSTYLE, canAdd ? BS_PUSHBUTTON : BS_DEFPUSHBUTTON, TRUE);
}

void Pcw_Refresh(PcwRun* r) {
  Pcw_FillStrip(r);
  Pcw_UpdateButtons(r);
}

void Pcw_Layout(PcwRun* r) {
  RECT c;
  GetClientRect(r->inner, &c);
  InflateRect(&c, -2, -2);
  TEXTMETRICW tm{};
  HDC dc = GetDC(r->inner);
  // A fresh device context does not carry the dialog's font, so that font is selected for
  // measuring and the old one put back before the release.
  HGDIOBJ old = SelectObject(dc, KvGetUIFont(kPcwUiFont));
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(r->inner, dc);
  // The lower limits keep the sizes usable should the metrics stay zero.
  const LONG w = std::max<LONG>(tm.tmAveCharWidth, 4), h = std::max<LONG>(tm.tmHeight, 8);
  // Sizes follow dialog units, a quarter of the character width and an eighth of its height.
  // Characters 6 wide and 13 high give buttons of 75 by 22 pixels.
  const LONG buttonW = w * 50 / 4, buttonH = h * 14 / 8;
  const LONG right = buttonW + w * 2 / 4;
  const LONG shiftW = buttonH;
  const LONG rowH = buttonH + 8;
  // Leaves space for the button column and the two square shift buttons: with 75 by 22 buttons,
  // `right` is 78 and the box ends 78 + 44 + 1 = 123 pixels before the edge.
  const LONG boxRight = c.right - right - 2 * shiftW - 1;
  MoveWindow(r->strip, c.left + 4, c.top + 4, std::max<LONG>(boxRight - c.left - 8, 0), buttonH, TRUE);
  MoveWindow(r->empty, c.left + 4, c.top + 4 + (buttonH - h) / 2, std::max<LONG>(boxRight - c.left - 8, 0), h, TRUE);
  MoveWindow(r->shiftLeft, boxRight + 1, c.top + 4, shiftW, buttonH, TRUE);
  MoveWindow(r->shiftRight, boxRight + 1 + shiftW, c.top + 4, shiftW, buttonH, TRUE);
  LONG y = c.top + 1;
  const LONG x = c.right - buttonW;
  HWND order[] = {r->ok, r->cancel, r->add, r->remove, r->saveAs};
  // Each gap runs from the top of one button to the top of the next. With h = 13 and a button
  // height of 22 they are 0, 28, 32, 28 and 28; the wider one sets "&Add" apart from OK and
  // Cancel.
  const LONG gaps[] = {0, buttonH + h * 4 / 8, buttonH + h * 4 / 8 + h * 3 / 8, buttonH + h * 4 / 8,
                       buttonH + h * 4 / 8};
  for (int i = 0; i < 5; ++i) {
    y += gaps[i];
    // A button that would reach past the bottom edge gets height 0, so it vanishes instead of
    // being cut through.
    MoveWindow(order[i], x, y, buttonW, y + buttonH > c.bottom ? 0 : buttonH, TRUE);
  }
  const LONG treeTop = c.top + rowH + 11;
  MoveWindow(r->treeView, c.left, treeTop, std::max<LONG>(c.right - c.left - right - 2, 0),
             std::max<LONG>(c.bottom - treeTop, 0), TRUE);
}

HWND Pcw_Button(HWND parent, LPCWSTR text, int id, DWORD style) {
  HWND b = CreateWindowExW(0, u"BUTTON", text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, 0, 0, 10, 10, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), Host_Instance(), nullptr);
  SendMessageW(b, WM_SETFONT, reinterpret_cast<WPARAM>(KvGetUIFont(kPcwUiFont)), FALSE);
  return b;
}

// The folder shown (the selected plug-in's folder) and the tree pane's
// width are kept for the mode's next run.
void Pcw_KeepViewState(PcwRun* r) {
  tKVPLUGINTREENODE* node = Pcw_SelectedNode(r);
  if (node && !(node->flags & KVPTN_FOLDER)) node = PlugInTree_FindParent(r->tree, node);
  // With nothing selected no state is written, and the one stored by an earlier run stays.
  if (!node || !r->treeView) return;
  RECT tr{};
  GetClientRect(r->treeView, &tr);
  const tKVPLUGINTREEVIEW view{r->tree, r->shownRoot, FALSE, FALSE};
  tKVEXPSETTINGS state;
  PlugInViewState_Make(&view, node, r->hasViewState ? &r->viewState : nullptr, tr.right - tr.left, &state);
  PlugInViewState_Write(r->chooser.params->mode, &state, node->id);
}

void Pcw_End(PcwRun* r, INT_PTR result) {
  // Reads the selection and the width from the tree view, so it has to run before the dialog is
  // ended.
  Pcw_KeepViewState(r);
  if (r->dialog) EndDialog(r->dialog, result);
}

// The tree from the shown root down, `folder` open and selected.
void Pcw_ShowTree(PcwRun* r, const tKVPLUGINTREENODE* folder) {
  // Clears every item, including one whose node Pcw_LoadPackage has just deleted, before the view
  // is built anew.
  SendMessageW(r->treeView, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  HTREEITEM top = Pcw_Insert(r->treeView, TVI_ROOT, r->shownRoot);
  // Pcw_FillTree compares only nodes below the root with `folder`, so the root itself is matched
  // here.
  HTREEITEM folderItem = folder == r->shownRoot ? top : nullptr;
  Pcw_FillTree(r->treeView, top, r->shownRoot, folder, &folderItem, 0);
  SendMessageW(r->treeView, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(top));
  // Still null when `folder` is null, hidden or not below the shown root; then just the root is
  // opened.
  if (folderItem) {
    SendMessageW(r->treeView, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(folderItem));
    SendMessageW(r->treeView, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(folderItem));
  }
}

// A package in place of the chain; one that failed to load and that the
// musician chose to delete leaves the tree, which is shown anew.
void Pcw_LoadPackage(PcwRun* r, const tKVPLUGINTREENODE* node) {
  int answer = 0;
  if (PlugInChooser_LoadPackage(&r->chooser, node, &answer) == S_OK) {
    Pcw_Refresh(r);
    return;
  }
  if (answer != KVID_DELETE) return;
  // Looked up before the deletion, while `node` can still be used to find its parent.
  tKVPLUGINTREENODE* folder = PlugInTree_FindParent(r->tree, node);
  tKVPLUGINTREEVIEW view{r->tree, r->shownRoot, FALSE, FALSE};
  if (FAILED(PlugInTree_DeleteItem(&view, const_cast<tKVPLUGINTREENODE*>(node)))) return;
  Pcw_ShowTree(r, folder);
  // The chain was not touched on this path, so the strip needs no refill; only the tree's
  // selection may have changed.
  Pcw_UpdateButtons(r);
}

// "&Save As...": the chain kept as a package under "Packaged Chains" (or
// the folder inside it that is shown), its new node shown selected.
void Pcw_SaveAs(PcwRun* r) {
  if (r->chooser.chain.count <= 0) return;
  tKVPLUGINTREENODE* selected = Pcw_SelectedNode(r);
  tKVPLUGINTREENODE* current =
      selected && !(selected->flags & KVPTN_FOLDER) ? PlugInTree_FindParent(r->tree, selected) : selected;
  tKVPLUGINTREENODE* folder = PlugInChooser_SaveFolder(r->tree, current);
  if (!folder) return;
  // Starting from the selected package's name makes saving over it a matter of confirming.
  LPCWSTR initial = PlugInChooser_IsPackage(selected) ? selected->name : nullptr;
  tKVPLUGINTREEVIEW view{r->tree, r->shownRoot, FALSE, FALSE};
  tKVPLUGINTREENODE* added = nullptr;
  HCURSOR old = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  const HRESULT hr =
      PlugInChooser_SavePackage(&r->chooser, &view, folder, initial, PlugInChooser_AskPackageName, r->dialog, &added);
  SetCursor(old);
  // Replacing an existing package also returns S_OK but leaves `added` null: the tree has no new
  // node, so there is nothing to show.
  if (hr != S_OK || !added) return;
  // The plug-in manager, when open, reads the tree anew.
  if (view.treeChanged) PlugInTree_Save(r->tree);
  PlugInExplorer_Refresh();
  Pcw_ShowTree(r, added);
  Pcw_UpdateButtons(r);
}

void Pcw_Add(PcwRun* r) {
  tKVPLUGINTREENODE* node = Pcw_SelectedNode(r);
  // PlugInChooser_AddItems could load a package too, but it drops the owner's answer, which
  // Pcw_LoadPackage needs in order to remove a deleted package from the view.
  if (PlugInChooser_IsPackage(node)) {
    Pcw_LoadPackage(r, node);
    return;
  }
  if (PlugInChooser_AddItems(&r->chooser, &node, node ? 1 : 0) == S_OK) Pcw_Refresh(r);
}

// An item activated in the tree (Enter or a double click) is added; a
// one-slot chain it fills ends the run with OK.
void Pcw_Activate(PcwRun* r) {
  Pcw_Add(r);
  // The chain has its one entry here, so PlugInChooser_Ok adds nothing and only compares; the null
  // list is not read.
  if (PlugInChooser_ClosesOnActivate(&r->chooser)) Pcw_End(r, PlugInChooser_Ok(&r->chooser, nullptr, 0));
}

// The tree takes Enter itself, as an activation, rather than the dialog
// pressing OK with it.
WNDPROC g_pcwTreeProc;
LRESULT CALLBACK Pcw_TreeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  const LRESULT result = CallWindowProcW(g_pcwTreeProc, hwnd, msg, wParam, lParam);
  if (msg != WM_GETDLGCODE) return result;
  const auto* m = reinterpret_cast<const MSG*>(lParam);
  // For WM_GETDLGCODE `lParam` is the message being examined, or null for a general query. Only
  // Enter is claimed, so Tab and Escape keep their dialog meaning. The tree view then reports
  // Enter as NM_RETURN, which Pcw_OnNotify treats as an activation.
  return m && m->message == WM_KEYDOWN && m->wParam == VK_RETURN ? result | DLGC_WANTALLKEYS : result;
}

// The box behind the strip, in the inner window's coordinates.
RECT Pcw_StripBox(PcwRun* r) {
  RECT box{};
  GetWindowRect(r->strip, &box);
  MapWindowPoints(nullptr, r->inner, reinterpret_cast<POINT*>(&box), 2);
  // Pcw_Layout places the strip 4 pixels inside its box, and this adds them back. It works for a
  // hidden strip too, so an empty chain can still be dropped on.
  InflateRect(&box, 4, 4);
  return box;
}

// The box's 2-pixel inverted frame: drawn once, removed by drawing it again.
void Pcw_InvertBox(PcwRun* r) {
  const RECT b = Pcw_StripBox(r);
  HDC dc = GetDC(r->inner);
  UI_DrawFrameRect(dc, &b, 2, 2, DSTINVERT);
  ReleaseDC(r->inner, dc);
  r->boxLit = !r->boxLit;
}

// Where a dragged item at `at` (inner coordinates) would go: the strip's
// index for a plug-in the chain has room for, 0 for a package over the
// box; -1 for no drop.
LONG Pcw_DropIndex(PcwRun* r, POINT at) {
  const RECT box = Pcw_StripBox(r);
  if (!PtInRect(&box, at)) return -1;
  if (PlugInChooser_IsPackage(r->dragNode)) return 0;
  if (!Pcw_IsPlugIn(r->dragNode) || !PlugInChooser_CanAdd(&r->chooser, 1)) return -1;
  // PlugInChooser_CanAdd answers TRUE for a full one-slot chain, as "&Add" may replace its entry;
  // a drop may not, so that case is turned away here.
  if (r->chooser.chain.maximum == 1 && r->chooser.chain.count >= 1) return -1;  // no room without replacing
  POINT screen = at;  // the strip's hit test takes screen coordinates
  MapWindowPoints(r->inner, nullptr, &screen, 1);
  const auto index = static_cast<LONG>(SendMessageW(r->strip, KVTCM_DROPINDEX, 0, MAKELPARAM(screen.x, screen.y)));
  // An answer outside the chain means append: with three entries both -1 and 5 become 3.
  return index < 0 || index > r->chooser.chain.count ? r->chooser.chain.count : index;
}

void Pcw_ClearDropMarks(PcwRun* r) {
  SendMessageW(r->strip, KVTCM_HIDEINSERTMARK, 0, 0);
  if (r->boxLit) Pcw_InvertBox(r);
}

void Pcw_DragOver(PcwRun* r, POINT at) {
  const LONG index = Pcw_DropIndex(r, at);
  const bool package = PlugInChooser_IsPackage(r->dragNode) != FALSE;
  // Inverts only when the wanted state differs from the present one. Doing it on each mouse move
  // would switch the frame off again.
  if (package && (index >= 0) != r->boxLit) Pcw_InvertBox(r);
  if (!package) {
    if (index >= 0) SendMessageW(r->strip, KVTCM_SHOWINSERTMARK, static_cast<WPARAM>(index), 0);
    else SendMessageW(r->strip, KVTCM_HIDEINSERTMARK, 0, 0);
  }
  // Windows sends no WM_SETCURSOR while the mouse is captured, so the cursor is set with each
  // move.
  SetCursor(LoadCursorW(nullptr, index >= 0 ? IDC_ARROW : IDC_NO));
}

void Pcw_Drop(PcwRun* r, POINT at) {
  const tKVPLUGINTREENODE* node = r->dragNode;
  // Computed while `dragNode` is still set, because Pcw_DropIndex looks at it to tell a package
  // from a plug-in.
  const LONG index = Pcw_DropIndex(r, at);
  // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED to the inner window;
  // Pcw_DragMouse then sees no drag and does not cancel it a second time.
  r->dragNode = nullptr;
  Pcw_ClearDropMarks(r);
  ReleaseCapture();
  if (index < 0 || !node) return;
  if (PlugInChooser_IsPackage(node)) {
    Pcw_LoadPackage(r, node);
    return;
  }
  // The kernel's name, maker prefix and all, names the entry.
  const tKVPLUGINCHAINADD plugIn{node->clsid, node->listNode ? node->listNode->name : node->name};
  const LONG before = r->chooser.chain.count;
  const BOOL all = PlugInChooser_InsertDropped(&r->chooser, index, &plugIn, 1);
  // The count is compared because a FALSE result may still mean that some of the plug-ins went in.
  if (r->chooser.chain.count != before) Pcw_Refresh(r);
  if (!all)
    KvMsgBox(r->dialog, MB_ICONEXCLAMATION, u"%s",
             Pcw_Text(kPcwNoRoomText, u"There was not enough room for all of the plug-ins you dropped into the chain."));
}

// The inner window's mouse while a tree item is dragged: TRUE when taken.
bool Pcw_DragMouse(PcwRun* r, UINT msg, LPARAM lParam) {
  if (!r->dragNode) return false;
  // With the mouse captured the position can lie left of or above the window. The cast keeps the
  // sign: a low word of 0xFFF6 is -10, not 65526.
  const POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  switch (msg) {
    case WM_MOUSEMOVE: Pcw_DragOver(r, at); return true;
    case WM_LBUTTONUP: Pcw_Drop(r, at); return true;
    case WM_CAPTURECHANGED:
    case WM_CANCELMODE:
      r->dragNode = nullptr;
      Pcw_ClearDropMarks(r);
      // After WM_CAPTURECHANGED the capture is already gone; only WM_CANCELMODE leaves it to be
      // released here.
      if (msg == WM_CANCELMODE) ReleaseCapture();
      return true;
    default: return false;
  }
}

void Pcw_BeginDrag(PcwRun* r, const NMTREEVIEWW* info) {
  const auto* node = reinterpret_cast<const tKVPLUGINTREENODE*>(info->itemNew.lParam);
  if (!Pcw_IsPlugIn(node) && !PlugInChooser_IsPackage(node)) return;
  r->dragNode = node;
  r->boxLit = false;
  // Captured by the inner window rather than the tree view, so that the moves and the button's
  // release arrive in Pcw_DragMouse wherever the mouse goes.
  SetCapture(r->inner);
}

LRESULT Pcw_OnCommand(PcwRun* r, WPARAM wParam) {
  switch (LOWORD(wParam)) {
    case kPcwIdStrip:
      // The strip sends its new index in the high word. The inner std::max keeps the upper bound
      // at 0 for an empty chain.
      r->chooser.selected = std::clamp<LONG>(HIWORD(wParam), 0, std::max<LONG>(r->chooser.chain.count - 1, 0));
      Pcw_UpdateButtons(r);
      return 0;
    case kPcwIdAdd: Pcw_Add(r); return 0;
    case kPcwIdSaveAs: Pcw_SaveAs(r); return 0;
    case kPcwIdRemove:
      // The question comes first, as it needs the entry still in place to find its envelopes; a
      // refusal leaves the chain and the strip as they are.
      if (PlugInChooser_ConfirmRemove(&r->chooser, r->dialog) && PlugInChooser_RemoveSelected(&r->chooser) == S_OK)
        Pcw_Refresh(r);
      return 0;
    case kPcwIdShiftLeft:
    case kPcwIdShiftRight:
      if (PlugInChooser_Shift(&r->chooser, LOWORD(wParam) == kPcwIdShiftLeft ? -1 : 1) == S_OK) Pcw_Refresh(r);
      return 0;
    case kPcwIdOk:
    case IDOK: {
      tKVPLUGINTREENODE* node = Pcw_SelectedNode(r);
      Pcw_End(r, PlugInChooser_Ok(&r->chooser, &node, node ? 1 : 0));
      return 0;
    }
    case kPcwIdCancel:
    case IDCANCEL: Pcw_End(r, PlugInChooser_Revert(&r->chooser)); return 0;
    default: return 0;
  }
}

LRESULT Pcw_OnNotify(PcwRun* r, const NMHDR* hdr) {
  if (hdr->idFrom == kPcwIdTree) {
    if (hdr->code == TVN_SELCHANGEDW) Pcw_UpdateButtons(r);
    if (hdr->code == TVN_BEGINDRAGW) Pcw_BeginDrag(r, reinterpret_cast<const NMTREEVIEWW*>(hdr));
    if (hdr->code == NM_DBLCLK || hdr->code == NM_RETURN) Pcw_Activate(r);
  } else if (hdr->idFrom == kPcwIdStrip && hdr->code == KVTCN_MOVED) {
    // The old and the new index follow directly after the notification header as two LONG values.
    const auto* values = reinterpret_cast<const LONG*>(hdr + 1);
    if (PlugInChooser_MoveEntry(&r->chooser, values[0], values[1]) == S_OK) Pcw_Refresh(r);
  }
  return 0;
}

LRESULT CALLBACK Pcw_ParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  PcwRun* r = g_pcwRun;
  // `inner` is set only once CreateWindowExW has returned, so messages sent during creation, the
  // first WM_SIZE among them, go to DefWindowProcW. Pcw_Create therefore calls Pcw_Layout itself.
  if (r && r->inner == hwnd) {
    if (Pcw_DragMouse(r, msg, lParam)) return 0;
    switch (msg) {
      case WM_COMMAND: return Pcw_OnCommand(r, wParam);
      case WM_NOTIFY: return Pcw_OnNotify(r, reinterpret_cast<const NMHDR*>(lParam));
      case WM_SIZE: Pcw_Layout(r); return 0;
      default: break;
    }
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void Pcw_Register() {
  WNDCLASSEXW wc{};
  // The class stays registered after a run, so later runs find it here and leave.
  if (GetClassInfoExW(Host_Instance(), kPcwParentClass, &wc)) return;
  wc = WNDCLASSEXW{};
  wc.cbSize = sizeof wc;
  wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = Pcw_ParentProc;
  wc.hInstance = Host_Instance();
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // A class brush may be given as a system colour's index plus one.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  wc.lpszClassName = kPcwParentClass;
  RegisterClassExW(&wc);
}

void Pcw_Create(PcwRun* r, tKVDOCKWND* dock) {
  HWND dlg = dock->container;
  r->dialog = dlg;
  Pcw_Register();
  RECT c;
  GetClientRect(dlg, &c);
  HINSTANCE inst = Host_Instance();
  // WS_EX_CONTROLPARENT lets the dialog's Tab handling reach the controls, which are children of
  // this window and not of the dialog.
  r->inner = CreateWindowExW(WS_EX_CONTROLPARENT, kPcwParentClass, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0,
                             0, c.right, c.bottom, dlg, nullptr, inst, nullptr);
  dock->view = r->inner;
  r->treeView = CreateWindowExW(WS_EX_CLIENTEDGE, WC_TREEVIEWW, nullptr,
                                WS_CHILD | WS_VISIBLE | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT |
                                    TVS_SHOWSELALWAYS,
                                0, 0, 10, 10, r->inner, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kPcwIdTree)), inst,
                                nullptr);
  g_pcwTreeProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(r->treeView, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Pcw_TreeProc)));
  // The strip holds as many buttons as the chain may grow to.
  tKVTABSETUP setup{};
  setup.cbSize = sizeof setup;
  setup.count = static_cast<DWORD>(std::max<LONG>(r->chooser.capacity, 0));
  setup.flags = KVTCF_TOOLTIPS;
  // Created without WS_VISIBLE, like the `empty` text; Pcw_FillStrip then shows one of the two.
  r->strip = CreateWindowExW(0, KVTABCONTROL_CLASS, nullptr, WS_CHILD | WS_TABSTOP, 0, 0, 10, 10, r->inner,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(kPcwIdStrip)), inst, &setup);
  SendMessageW(r->strip, KVTCM_SETREORDER, 1, 0);
  r->empty = CreateWindowExW(0, u"STATIC", Pcw_Text(1484, u"No Plug-Ins in Chain"), WS_CHILD, 0, 0, 10, 10, r->inner,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(kPcwIdEmpty)), inst, nullptr);
  SendMessageW(r->empty, WM_SETFONT, reinterpret_cast<WPARAM>(KvGetUIFont(kPcwUiFont)), FALSE);
  r->ok = Pcw_Button(r->inner, Pcw_Text(1135, u"OK"), kPcwIdOk, BS_DEFPUSHBUTTON);
  r->cancel = Pcw_Button(r->inner, Pcw_Text(1136, u"Cancel"), kPcwIdCancel, BS_PUSHBUTTON);
  r->add = Pcw_Button(r->inner, Pcw_Text(1137, u"&Add"), kPcwIdAdd, BS_PUSHBUTTON);
  r->remove = Pcw_Button(r->inner, Pcw_Text(1152, u"&Remove"), kPcwIdRemove, BS_PUSHBUTTON);
  r->saveAs = Pcw_Button(r->inner, u"&Save As...", kPcwIdSaveAs, BS_PUSHBUTTON);
  r->shiftLeft = Pcw_Button(r->inner, u"<", kPcwIdShiftLeft, BS_PUSHBUTTON);
  r->shiftRight = Pcw_Button(r->inner, u">", kPcwIdShiftRight, BS_PUSHBUTTON);

  // The folder shown when the window last closed, else the maker's.
  LONG keptId = 0;
  r->hasViewState = PlugInViewState_Read(r->chooser.params->mode, &r->viewState, &keptId) == S_OK;
  tKVPLUGINTREENODE* maker = PlugInTree_Folder(r->tree, KVPTF_MAKER);
  const tKVPLUGINTREENODE* initial = PlugInViewState_InitialFolder(r->shownRoot, r->hasViewState, keptId, maker);
  // Selecting an item sends TVN_SELCHANGEDW at once, and the handler updates the buttons, so all
  // of them must exist by now.
  Pcw_ShowTree(r, initial);
  Pcw_Layout(r);
  Pcw_Refresh(r);
  SetFocus(r->ok);
}

LRESULT Pcw_DockProc(tKVDOCKWND* dock, UINT msg, WPARAM wParam, LPARAM lParam) {
  PcwRun* r = g_pcwRun;
  if (!r) return 0;
  if (msg == WM_INITDIALOG) {
    Pcw_Create(r, dock);
    return 0;
  }
  if (msg == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    Pcw_OnCommand(r, wParam);
    return 1;  // ended here
  }
  if (msg == WM_CLOSE) {
    // Closing the window counts as Cancel: the start chain is put back before the dialog ends.
    Pcw_End(r, PlugInChooser_Revert(&r->chooser));
    return 1;
  }
  if (msg == WM_HELP) {
    MixerHelp_ContextPopup(r->dialog, reinterpret_cast<const HELPINFO*>(lParam), {}, nullptr);
    return 1;
  }
  return 0;
}

// The size stored as binary value 0 of the "PlugInManager" key, or two
// thirds of the frame (at least 512 x 256), centred on the frame.
RECT Pcw_Rect() {
  LONG size[2] = {0, 0};
  DWORD bytes = 0;
  HKVMETRIC store = PlugInTree_Store();
  HWND frame = Host_FrameWindow();
  RECT fc{0, 0, 1024, 768};
  if (frame) GetClientRect(frame, &fc);
  // A stored size is taken only when it is exactly two positive LONG values; otherwise the default
  // below applies.
  if (!store || FAILED(KvGetMetricBinaryEx(store, KVPTV_CHOOSERSIZE, size, sizeof size, &bytes)) ||
      bytes != sizeof size || size[0] <= 0 || size[1] <= 0) {
    // A frame of 1200 x 900 gives 800 x 600, and one of 600 x 300 gives 512 x 256. The minimum
    // holds for this default only, not for a stored size.
    size[0] = std::max<LONG>(kPcwMinWidth, (fc.right - fc.left) * 2 / 3);
    size[1] = std::max<LONG>(kPcwMinHeight, (fc.bottom - fc.top) * 2 / 3);
  }
  RECT r{0, 0, size[0], size[1]};
  // Centres in the frame's client coordinates: 800 x 600 in 1200 x 900 starts at 200, 150. A
  // window larger than the frame gets negative offsets, so the rectangle is moved onto the desktop
  // once it is in screen coordinates.
  OffsetRect(&r, (fc.right - fc.left - size[0]) / 2, (fc.bottom - fc.top - size[1]) / 2);
  if (frame) MapWindowPoints(frame, nullptr, reinterpret_cast<POINT*>(&r), 2);
  KvForceRectOntoDesktop(&r, 0, 0);
  return r;
}

void Pcw_StoreSize(HWND dialog) {
  RECT wr;
  HKVMETRIC store = PlugInTree_Store();
  if (!dialog || !store || !GetWindowRect(dialog, &wr)) return;
  // The outer size, which is also what the window placement takes, so the window does not grow or
  // shrink from run to run. The position is not kept.
  const LONG size[2] = {wr.right - wr.left, wr.bottom - wr.top};
  KvSetMetricBinary(store, KVPTV_CHOOSERSIZE, size, sizeof size);
}

void Pcw_Destroy(tKVDOCKWND*) {
  // `g_pcwRun` is reset only after Dock_RunModal returns, so it still names the run when the
  // dialog is destroyed within that call.
  if (g_pcwRun) Pcw_StoreSize(g_pcwRun->dialog);
}

const tKVDOCKOPS kPcwOps = {Pcw_DockProc, nullptr, nullptr, Pcw_Destroy, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace

INT_PTR PlugInChooser_RunModal(tKVPLUGINCHOOSERPARAMS* params, tKVPLUGINCHAIN* chain) {
  if (!params || !chain || g_pcwRun) return IDCANCEL;
  auto* run = new (std::nothrow) PcwRun;
  if (!run) return IDCANCEL;
  // When copying fails the chain has already moved into the chooser, so it is handed back before
  // the run is deleted.
  if (FAILED(PlugInChooser_Begin(&run->chooser, params, chain))) {
    *chain = std::move(run->chooser.chain);
    delete run;
    return IDCANCEL;
  }
  run->tree = PlugInTree_Create(FALSE);
  run->shownRoot = run->tree ? PlugInTree_Folder(run->tree, KVPTF_AUDIOFX) : nullptr;
  // Without an "Audio FX" folder the whole tree is shown. Without a tree no window opens, and the
  // chain returns unchanged with IDCANCEL.
  if (!run->shownRoot) run->shownRoot = run->tree;
  INT_PTR result = IDCANCEL;
  if (run->shownRoot) {
    g_pcwRun = run;
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    placement.showCmd = SW_SHOWNORMAL;
    placement.rcNormalPosition = Pcw_Rect();
    result = Dock_RunModal(0, nullptr, &kPcwOps, params->title, &placement,
                           static_cast<int>(kPcwModalIdBase + params->idSelector), 0, 0);
    g_pcwRun = nullptr;
    // Only a chain that differs from its start is confirmed, however the
    // dialog ended.
    if (result != IDOK || PlugInChain_Equal(run->chooser.chain, run->chooser.start)) result = IDCANCEL;
  }
  // Comes after the comparison, which needs `start`. After Cancel `start` is already empty, which
  // is why the result is tested ahead of PlugInChain_Equal.
  PlugInChooser_End(&run->chooser);
  *chain = std::move(run->chooser.chain);
  PlugInTree_Free(run->tree);
  delete run;
  return result;
}

HRESULT PlugInChooser_EditChain(void* context, tKVGRAPHSNAPSHOT* snapshot) {
  auto* params = static_cast<tKVPLUGINCHOOSERPARAMS*>(context);
  tKVPLUGINCHAIN chain;
  KV_RETURN_IF_FAILED(PlugInChain_TakeOver(snapshot, &chain));
  const INT_PTR result = PlugInChooser_RunModal(params, &chain);
  // Cleared after OK as well: with a graph in the params, Pc_Apply has already handed over each
  // edit, and nothing is written back to the snapshot here.
  PlugInChain_Clear(&chain);
  return result == IDOK ? S_OK : S_FALSE;
}
