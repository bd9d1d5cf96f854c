// The explorer control's frame: creation and settings, the layout of its
// panes, and the messages, commands and notifications it routes.
#include "tarnk/browse/explorer/expwindow_internal.h"

namespace tarnexp {

// Runs the explorer window: ExplorerWnd_Proc fetches the state record from the window's user data
// and passes each message to a pane's handler, Exp_OnCommand, Exp_OnNotify or
// ExplorerWnd_PrivateMessage. Exp_OnCreate makes the tree and list, applies the settings and only
// then stores the record, so messages before that point, and after WM_DESTROY clears it, get
// default handling. Settings come in through ExplorerWnd_ApplySettings and go out through
// Exp_GetSettings. Commands that show or hide a pane change the record and call Exp_Layout, which
// places the panes from it.
tKVEXPLORER* Exp_State(HWND hwnd) { return reinterpret_cast<tKVEXPLORER*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

HRESULT Exp_Send(tKVEXPLORER* e, _EXPMSG& m) {
  m.window = e->window;
  return e->storage->Message(&m);
}

LRESULT Exp_Notify(tKVEXPLORER* e, tKVEXPNOTIFY& n) {
  n.window = e->window;
  // A caller may set its own id, as the tooltip notification does with a command. Only a zero id
  // becomes the control's id, while wParam carries the control's id either way.
  if (!n.id) n.id = static_cast<UINT_PTR>(GetDlgCtrlID(e->window));
  // WM_NOTIFY carries an NMHDR: the first three fields of the record stand in for it.
  return SendMessageW(e->parent, WM_NOTIFY, static_cast<WPARAM>(GetDlgCtrlID(e->window)), reinterpret_cast<LPARAM>(&n));
}

int Exp_FrameWidth() { return GetSystemMetrics(SM_CXFRAME); }

void Exp_Layout(tKVEXPLORER* e) {
  RECT rc{};
  GetClientRect(e->window, &rc);
  const int w = rc.right, h = rc.bottom, f = Exp_FrameWidth();
  // An empty client area, as in a minimised window, is not a real size. Without this return the
  // tree would be narrowed to 0 and its width put aside.
  if (w <= 0 || h <= 0) return;
  // A window too narrow for the tree narrows it; growing back restores it.
  if (e->savedTreeWidth >= 0) {
    e->treeWidth = w - f - 32;
    if (e->treeWidth >= e->savedTreeWidth) {
      e->treeWidth = e->savedTreeWidth;
      e->savedTreeWidth = -1;
    }
  } else if (w < e->treeWidth + f + 32) {
    // With a frame of 4 and a tree of 200, a window 180 wide is below 236, so 200 is saved and the
    // tree gets 144. At 300 the branch above computes 264, which is enough: 200 comes back and
    // savedTreeWidth returns to -1, meaning nothing is saved.
    e->savedTreeWidth = e->treeWidth;
    e->treeWidth = w - f - 32;
  }
  // A window narrower than the frame plus 32 makes the subtraction negative.
  if (e->treeWidth < 0) e->treeWidth = 0;
  // The top band: the address bar, the toolbar at its right end.
  const int band = e->addressShown ? e->bandMargin + e->addressHeight : 0;
  e->bandHeight = band;
  Exp_ToolbarLayout(e, w);
  // Without a toolbar the address bar may run to the right edge, less the gap of 2.
  const int toolbarX = e->toolbar ? static_cast<int>(e->toolbarRect.left) : w;
  if (e->address && e->addressShown) MoveWindow(e->address, 0, 0, std::max(toolbarX - 2, 0), e->addressHeight, TRUE);
  const int below = h - band > 0 ? h - band : 0;
  const int listX = e->treeShown ? e->treeWidth + f : 0;
  ShowWindow(e->tree, e->treeShown ? SW_SHOWNA : SW_HIDE);
  if (e->treeShown) MoveWindow(e->tree, 0, band, e->treeWidth, below, TRUE);
  // The region splitter stays clear of the band and the bottom.
  const int strip = Exp_SummaryShownHeight(e);
  if (Exp_RegionListShown(e)) {
    const int least = band + e->summaryHeight + f + 24, most = h - e->summaryHeight - f - 24;
    // With h 300, band 30, summary 20 and frame 4, the limits are 78 and 252. A split of 0 jumps
    // to two thirds, 200, rather than to the lower limit, while 400 is cut to 252. In a window too
    // short for both limits the second test wins, but it does not put the split above the band.
    if (e->settings.regionSplit < least) e->settings.regionSplit = std::max(least, h * 2 / 3);
    if (e->settings.regionSplit > most) e->settings.regionSplit = std::max(most, band);
  }
  // The list ends at the splitter when the regions show, otherwise at the window's bottom, in both
  // cases leaving room for the summary strip.
  const int listBottom = (Exp_RegionListShown(e) ? e->settings.regionSplit : h) - strip;
  MoveWindow(e->list, listX, band, w - listX > 0 ? w - listX : 0, listBottom - band > 0 ? listBottom - band : 0, TRUE);
  Exp_RegionsLayout(e, listX, w - listX > 0 ? w - listX : 0, h);
}

void ExplorerWnd_SetStyle(HWND window, LONG_PTR style) { SetWindowLongPtrW(window, GWL_STYLE, style); }

// The list's view follows the flags: details, large icons (where allowed) or list.
void Exp_ApplyView(tKVEXPLORER* e) {
  // The view types are values of one masked field, not separate flags, so the old type must be
  // cleared first. LVS_ICON is 0, and adding it to LVS_REPORT would leave the details view on.
  LONG_PTR style = GetWindowLongPtrW(e->list, GWL_STYLE) & ~static_cast<LONG_PTR>(LVS_TYPEMASK);
  if (e->settings.flags & KVEXPF_DETAILS) style |= LVS_REPORT;
  else if ((e->settings.flags & KVEXPF_LARGEICONS) && (e->style & KVEXPS_LARGEICONS)) style |= LVS_ICON;
  else style |= LVS_LIST;
  ExplorerWnd_SetStyle(e->list, style);
}

// A settings record, at creation and with message 1539: the storage (an
// attached one and its tree are let go first), flags, layouts, splitter and
// filters. Fails, changing nothing, without a storage or its image list.
bool ExplorerWnd_ApplySettings(tKVEXPLORER* e, tKVEXPSETTINGS* given) {
  if (!given || !given->storage) return false;
  HIMAGELIST images = nullptr;
  _EXPMSG q{};
  q.message = EXPMSG_GETIMAGELIST;
  q.window = e->window;
  q.value = reinterpret_cast<DWORD_PTR>(&images);
  // Sent to the given storage directly, because Exp_Send would address the one attached so far,
  // and at creation there is none.
  if (FAILED(given->storage->Message(&q)) || !images) return false;
  e->iconBase = static_cast<int>(q.index);
  if (e->storage) {
    Exp_TearDownTree(e);
    e->storage = nullptr;
  }
  // Kept aside because the settings record holding this pointer is overwritten below.
  tKVLIST* oldPatterns = e->settings.patterns;
  e->storage = PlatComPtr<IExpStorage>(given->storage);
  _EXPMSG caps{};
  caps.message = EXPMSG_QUERYCAPS;
  Exp_Send(e, caps);
  // Without the capability the tree is the only way around.
  if (!(caps.value & 1)) given->flags = (given->flags | KVEXPF_TREE) & ~KVEXPF_REGIONS;
  e->settings = *given;
  KvExpSettings_Normalise(&e->settings);
  e->settings.patterns = given->patterns;  // taken over, destroyed with the window
  // A record filled by Exp_GetSettings carries the window's own list. When it is handed back both
  // pointers are equal, and the comparison keeps the list still in use from being destroyed.
  if (oldPatterns && oldPatterns != given->patterns) KvList_Destroy(oldPatterns);
  e->treeShown = (e->settings.flags & KVEXPF_TREE) != 0;
  // Zero or a negative width asks for the default of 200.
  e->treeWidth = e->settings.treeWidth > 0 ? e->settings.treeWidth : 200;
  e->savedTreeWidth = -1;
  _EXPMSG lines{};
  lines.message = EXPMSG_QUERYTREELINES;
  // The storage is asked about root lines only when it has the capability; without it they are
  // shown in any case.
  const bool rootLines = !(caps.value & 1) || (Exp_Send(e, lines) == S_OK && lines.value);
  const LONG_PTR treeStyle = GetWindowLongPtrW(e->tree, GWL_STYLE) & ~static_cast<LONG_PTR>(TVS_LINESATROOT);
  ExplorerWnd_SetStyle(e->tree, treeStyle | (rootLines ? TVS_LINESATROOT : 0));
  SendMessageW(e->tree, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(images));
  SendMessageW(e->list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));
  Exp_ApplyView(e);
  Exp_DragQueryStorage(e);
  // Unlike the early returns, a false from here comes after the storage and settings have been
  // replaced.
  return Exp_BuildRoot(e);
}

// Where a window starts: its start folder, else the tree's first item open
// (and its only child too when it is alone with one), the last one opened selected.
void Exp_OpenStart(tKVEXPLORER* e) {
  if (e->settings.startFolder[0]) {
    KvExplorer_GoToTypedPath(e->window, e->settings.startFolder);
    return;
  }
  HTREEITEM first = Exp_Next(e->tree, TVGN_ROOT, nullptr);
  if (!first) return;
  SendMessageW(e->tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(first));
  HTREEITEM last = first;
  HTREEITEM child = Exp_Next(e->tree, TVGN_CHILD, first);
  // The second level is opened only if the first item has no sibling and exactly one child;
  // otherwise the first item itself is selected.
  if (!Exp_Next(e->tree, TVGN_NEXT, first) && child && !Exp_Next(e->tree, TVGN_NEXT, child)) {
    SendMessageW(e->tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(child));
    last = child;
  }
  SendMessageW(e->tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(last));
}

LRESULT Exp_OnCreate(HWND hwnd, const CREATESTRUCTW* cs) {
  auto* given = static_cast<tKVEXPSETTINGS*>(cs->lpCreateParams);
  // Answering WM_CREATE with -1 makes the window's creation fail.
  if (!given || !given->storage) return -1;
  auto* e = new (std::nothrow) tKVEXPLORER();
  if (!e) return -1;
  e->window = hwnd;
  e->parent = cs->hwndParent;
  // The low word holds the control's own KVEXPS bits; the general WS bits lie above it.
  e->style = static_cast<UINT>(cs->style & 0xFFFF);
  e->tree = CreateWindowExW(0, WC_TREEVIEWW, u"",
                            WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES |
                                TVS_EDITLABELS,
                            0, 0, 0, 0, hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(KVEXP_PANE_TREE)), nullptr,
                            nullptr);
  e->list = CreateWindowExW(0, WC_LISTVIEWW, u"",
                            WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS |
                                LVS_EDITLABELS,
                            0, 0, 0, 0, hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(KVEXP_PANE_LIST)), nullptr,
                            nullptr);
  // The record is not yet in the user data, so WM_DESTROY will not find it and everything made so
  // far has to be released here.
  if (!e->tree || !e->list || !ExplorerWnd_ApplySettings(e, given)) {
    if (e->tree) DestroyWindow(e->tree);
    if (e->list) DestroyWindow(e->list);
    if (e->storage) Exp_TearDownTree(e);
    delete e;  // lets the storage go
    return -1;
  }
  // Has to come before Exp_OpenStart: KvExplorer_GoToTypedPath finds the record through the window
  // and returns FALSE without it.
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(e));
  SetWindowLongPtrW(hwnd, GWL_STYLE, GetWindowLongPtrW(hwnd, GWL_STYLE) | WS_CLIPCHILDREN);
  Exp_ToolbarCreate(e);
  Exp_AddressCreate(e);
  Exp_RegionsCreate(e);
  Exp_Layout(e);
  // The start folder: a file-system path, walked on the window's own thread.
  Exp_OpenStart(e);
  return 0;
}

void Exp_OnDestroy(tKVEXPLORER* e) {
  // Ends the worker first: nothing touches the window after this.
  Exp_StopWorker(e);
  e->mouseMode = 0;
  Exp_DragFree(e);
  Exp_AddressDestroy(e);
  Exp_ToolbarDestroy(e);
  Exp_RegionsDestroy(e);
  if (e->previewTimer) KillTimer(e->window, kExpPreviewTimer);
  e->previewTimer = false;
  if (e->preview.playing) Exp_StopPreview(e);
  if (e->tree) {
    // Exp_FreeTree starts from the root item, so it has to run while the tree still holds its
    // items.
    Exp_FreeTree(e, Exp_Next(e->tree, TVGN_ROOT, nullptr));
    SendMessageW(e->tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  }
  Exp_FreeNodeList(e, e->rootList);
  if (e->settings.patterns) KvList_Destroy(e->settings.patterns);
  delete e;  // lets the storage go
}

void Exp_GetSettings(tKVEXPLORER* e, tKVEXPSETTINGS* out) {
  *out = tKVEXPSETTINGS{};
  // The storage and the patterns list go out as the window's own pointers. The patterns list still
  // belongs to the window, which destroys it at the end.
  out->storage = e->storage.get();
  // While a narrow window squeezes the tree, the width put aside is reported, so a temporary size
  // does not end up in saved settings.
  out->treeWidth = e->savedTreeWidth >= 0 ? e->savedTreeWidth : e->treeWidth;
  out->regionSplit = e->settings.regionSplit;
  out->previewDelay = e->settings.previewDelay;
  out->sequenceDelay = e->settings.sequenceDelay;
  // Tree and regions are reported as they show now; the other listed flags come from the stored
  // settings.
  out->flags = (e->settings.flags & (KVEXPF_MEDIAONLY | KVEXPF_AUTOPREVIEW | KVEXPF_SUMMARY | KVEXPF_DETAILS |
                                     KVEXPF_LIST | KVEXPF_LARGEICONS | KVEXPF_REGIONPANE)) |
               (e->treeShown ? KVEXPF_TREE : 0u) | (Exp_RegionListShown(e) ? KVEXPF_REGIONS : 0u);
  out->patterns = e->settings.patterns;
  out->extensions = e->settings.extensions;
  out->filter = e->settings.filter;
  std::memcpy(out->layouts, e->settings.layouts, sizeof out->layouts);
  std::memcpy(out->regionWidths, e->settings.regionWidths, sizeof out->regionWidths);
  // Column widths are read from the live list only when it shows a folder; otherwise the layouts
  // stay as copied above.
  if (e->listNode) {
    const tKVEXPNODEHEADER* h = Exp_Header(Exp_NodeList(e->tree, e->listNode));
    const int set = h ? h->columnSet : 0;
    for (int c = 0; c < KVEXP_LAYOUTCOLUMNS; ++c) {
      const LRESULT w = SendMessageW(e->list, LVM_GETCOLUMNWIDTH, c, 0);
      // The first width of 0 ends the loop, and the stored widths of the remaining columns are
      // kept.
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
    start = Exp_NodeFilePath(e, sel);
  }
  // Cuts the path to 259 characters and terminates it.
  lstrcpynW(out->startFolder, start.c_str(), 260);
}

// Where a context menu goes: the cursor, or the pane's top-left corner when
// the cursor lies outside it.
POINT Exp_MenuPoint(HWND pane) {
  const DWORD at = GetMessagePos();
  // The halves are signed because screens left of or above the primary one have negative
  // coordinates: 0xFFF6 is -10, not 65526.
  POINT p{static_cast<short>(LOWORD(at)), static_cast<short>(HIWORD(at))};
  RECT r{};
  GetWindowRect(pane, &r);
  if (!PtInRect(&r, p)) p = POINT{r.left, r.top};
  return p;
}

void Exp_NotifyAt(tKVEXPLORER* e, UINT code, POINT p) {
  tKVEXPNOTIFY n{};
  n.code = code;
  n.x = p.x;
  n.y = p.y;
  Exp_Notify(e, n);
}

void Exp_NotifyFocus(tKVEXPLORER* e, UINT code) {
  tKVEXPNOTIFY n{};
  n.code = code;
  Exp_Notify(e, n);
}

LRESULT Exp_OnNotify(tKVEXPLORER* e, NMHDR* nm) {
  // The toolbar's tips come from the program (notification 13, the command in `id`).
  if (nm->code == TTN_GETDISPINFOW && e->toolbar && nm->idFrom >= KVEXPCMD_UP) {
    auto* tip = reinterpret_cast<NMTTDISPINFOW*>(nm);
    // Emptied first, so that a program that does not answer gives an empty tip and not leftover
    // text.
    tip->szText[0] = 0;
    tKVEXPNOTIFY n{};
    n.code = KVEXPN_TOOLTIP;
    n.id = nm->idFrom;
    n.pointer = tip->szText;
    Exp_Notify(e, n);
    // The program may fill all 80 units, so the last one is forced to end the text.
    tip->szText[79] = 0;
    tip->lpszText = tip->szText;
    return 0;
  }
  if (nm->hwndFrom == e->tree) return Exp_OnTreeNotify(e, nm);
  if (nm->hwndFrom == e->list) return Exp_OnListNotify(e, nm);
  // The optional panes are tested for null first, so that a missing one does not match a
  // notification without a window.
  if (e->address && nm->hwndFrom == e->address) return Exp_OnAddressNotify(e, nm);
  if (e->toolbar && nm->hwndFrom == e->toolbar) return Exp_OnToolbarNotify(e, nm);
  if (e->regions && nm->hwndFrom == e->regions) return Exp_OnRegionsNotify(e, nm);
  return 0;
}

// The Views button: with the region list available (and not kept to the
// tree by the style) it steps through tree only, tree and regions, regions
// only and neither; otherwise it shows or hides the tree.
static void Exp_NextViews(tKVEXPLORER* e) {
  if (!e->regionsAvailable || (e->style & KVEXPS_REGIONSNOTREE)) {
    e->treeShown = !e->treeShown;
  } else {
    // (tree, regions): (1,0) -> (1,1) -> (0,1) -> (0,0) -> (1,0)
    const bool regions = (e->settings.flags & KVEXPF_REGIONS) != 0;
    // Both old values are read before either is written: the tree takes the opposite of the old
    // regions state, and the regions take the old tree state. From (1,1) that gives (0,1), and
    // from (0,0) it gives (1,0).
    const bool tree = e->treeShown;
    e->treeShown = !regions;
    if (tree) e->settings.flags |= KVEXPF_REGIONS;
    else e->settings.flags &= ~KVEXPF_REGIONS;
  }
  Exp_Layout(e);
}

LRESULT Exp_OnCommand(tKVEXPLORER* e, UINT id) {
  // False while a walk runs, since Exp_GoTo disables the window. Of the commands handled below,
  // only the refresh tests it here.
  const bool enabled = IsWindowEnabled(e->window);
  switch (id) {
    // Enter acts on the pane with the focus: it activates the list's item or goes to the typed
    // address, and does nothing elsewhere.
    case IDOK:
      if (GetFocus() == e->list) {
        Exp_Activate(e);
      } else if (e->addressEdit && GetFocus() == e->addressEdit) {
        WCHAR text[MAX_PATH + 1] = {};
        GetWindowTextW(e->addressEdit, text, MAX_PATH + 1);
        Exp_AddressTyped(e, text);
      }
      return 0;
    case KVEXPCMD_AUTOPREVIEW: {
      // The flag follows the button's check state and is not flipped, so the two cannot drift
      // apart. Without a toolbar the command switches previews off.
      const bool on = e->toolbar && SendMessageW(e->toolbar, TB_ISBUTTONCHECKED, KVEXPCMD_AUTOPREVIEW, 0);
      if (on) e->settings.flags |= KVEXPF_AUTOPREVIEW;
      else e->settings.flags &= ~KVEXPF_AUTOPREVIEW;
      if (on) Exp_StartPreview(e, true);
      else Exp_StopPreview(e);
      return 0;
    }
    case IDCANCEL: Exp_DragCancel(e); return 0;
    case KVEXPCMD_TREE:
      e->treeShown = !e->treeShown;
      Exp_Layout(e);
      return 0;
    case KVEXPCMD_VIEWS: Exp_NextViews(e); return 0;
    case KVEXPCMD_REGIONLIST:
      if (e->regionsAvailable) e->settings.flags ^= KVEXPF_REGIONS;
      Exp_Layout(e);
      return 0;
    case KVEXPCMD_SUMMARY:
      e->settings.flags ^= KVEXPF_SUMMARY;
      Exp_Layout(e);
      return 0;
    case KVEXPCMD_UP: {
      HTREEITEM sel = Exp_Next(e->tree, TVGN_CARET, nullptr);
      // A top-level item has no parent, so the command then leaves the selection alone.
      HTREEITEM up = sel ? Exp_Next(e->tree, TVGN_PARENT, sel) : nullptr;
      if (up) SendMessageW(e->tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(up));
      return 0;
    }
    case KVEXPCMD_REFRESH:
      if (enabled) Exp_Rebuild(e);
      return 0;
    case KVEXPCMD_NEWFOLDER: Exp_NewFolder(e, true); return 0;
    case KVEXPCMD_DELETE: Exp_DeleteCommand(e); return 0;
    case KVEXPCMD_ADDFAVORITES: Exp_AddFavorites(e); return 0;
    case KVEXPCMD_STARTPREVIEW: Exp_StartPreviewCommand(e); return 0;
    case KVEXPCMD_STOPPREVIEW: Exp_StopPreview(e); return 0;
    case KVEXPCMD_RENAME: Exp_RenameCommand(e); return 0;
    case KVEXPCMD_DETAILS:
    case KVEXPCMD_LIST:
    case KVEXPCMD_LARGEICONS: Exp_SetView(e, id); return 0;
    case KVEXPCMD_ALLFILES:
      e->settings.flags ^= KVEXPF_MEDIAONLY;
      if (e->listNode) Exp_FillList(e, e->listNode);
      return 0;
    // A command the explorer does not know goes to the parent as a notification, with the storage
    // it concerns.
    default: {
      tKVEXPNOTIFY n{};
      n.code = KVEXPN_COMMAND;
      n.storage = e->storage.get();
      n.command = id;
      Exp_Notify(e, n);
      return 0;
    }
  }
}

// Messages 1536 to 1565; the E ones do nothing while a walk runs.
LRESULT ExplorerWnd_PrivateMessage(tKVEXPLORER* e, UINT msg, WPARAM w, LPARAM l) {
  HWND hwnd = e->window;
  const bool enabled = IsWindowEnabled(hwnd);
  switch (msg) {
    case KVEXPM_SETPARENT:
      // A null window keeps the present parent, but the toolbar is still rebuilt.
      if (l) e->parent = reinterpret_cast<HWND>(l);
      // Its tool tips belong to the new parent.
      Exp_ToolbarRebuild(e);
      return 0;
    case KVEXPM_SELECTADDRESS:
      if (static_cast<int>(w) >= 0) Exp_AddressSelect(e, static_cast<int>(w));
      return 0;
    case KVEXPM_SETBANDMARGIN:
      // The margin becomes 4 whatever the parameters hold.
      e->bandMargin = 4;
      Exp_Layout(e);
      return 0;
    case KVEXPM_GETSETTINGS:
      if (l) Exp_GetSettings(e, reinterpret_cast<tKVEXPSETTINGS*>(l));
      return 0;
    case KVEXPM_SETSETTINGS:
      // The answer is 0 whether or not the settings were taken, so the sender cannot tell from it.
      if (enabled && ExplorerWnd_ApplySettings(e, reinterpret_cast<tKVEXPSETTINGS*>(l))) {
        Exp_Layout(e);
        Exp_OpenStart(e);
      }
      return 0;
    case KVEXPM_SETPREVIEWDELAY:
      // One value sets both delays, though the settings record stores them separately.
      e->settings.previewDelay = e->settings.sequenceDelay = static_cast<DWORD>(l);
      return 0;
    case KVEXPM_GETSELECTION:
    case KVEXPM_GETALLITEMS: {
      auto* out = reinterpret_cast<tKVLIST*>(l);
      if (!out) return 0;
      std::vector<tKVEXPFILE> entries = Exp_RowEntries(e, msg == KVEXPM_GETSELECTION, false);
      if (msg == KVEXPM_GETSELECTION) {
        // The focused row is marked, and first when asked.
        const int focused = static_cast<int>(SendMessageW(e->list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
        for (size_t i = 0; i < entries.size(); ++i) {
          if (entries[i].row != focused) continue;
          entries[i].flags |= 0x20;
          // Moves the focused entry to the front and keeps the order of the others: a, b, c with c
          // focused becomes c, a, b. At position 0 there is nothing to move.
          if (w && i) std::rotate(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(i),
                                  entries.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        }
      }
      for (const auto& f : entries) KvList_InsertOne(out, -1, &f);
      return static_cast<LRESULT>(entries.size());
    }
    case KVEXPM_GETCOLUMNORDERS:
      if (l) Exp_GetColumnOrders(e, reinterpret_cast<LONG*>(l));
      return 0;
    case KVEXPM_SETCOLUMNORDERS:
      if (enabled && l) Exp_SetColumnOrders(e, reinterpret_cast<const LONG*>(l));
      return 0;
    case KVEXPM_PATHCHANGED:
      if (enabled) Exp_PathChanged(e, reinterpret_cast<LPCWSTR>(l));
      return 0;
    case KVEXPM_QUERY60000: return 60000;
    case KVEXPM_MARKDROPTARGET: Exp_MarkDropTarget(e, w != 0, l); return 0;
    case KVEXPM_HITTEST: {
      const POINT at{static_cast<SHORT>(LOWORD(w)), static_cast<SHORT>(HIWORD(w))};
      // The point was unpacked as signed halves for the same reason as in Exp_MenuPoint.
      return Exp_HitTest(e, at, reinterpret_cast<tKVEXPHITTEST*>(l));
    }
    case KVEXPM_DRAGOVER:
      return Exp_OutsideDragOver(e, reinterpret_cast<tKVLIST*>(w), POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)});
    case KVEXPM_DROPNOFLAG:
    case KVEXPM_DROP:
      return Exp_OutsideDrop(e, reinterpret_cast<tKVLIST*>(w), POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)},
                             msg == KVEXPM_DROP);
    case KVEXPM_GETFOLDER: return Exp_GetFolder(e, reinterpret_cast<void**>(w), reinterpret_cast<tKVLIST*>(l));
    case KVEXPM_BROWSETO:
      if (enabled && l && *reinterpret_cast<LPCWSTR>(l)) KvExplorer_GoToTypedPath(hwnd, reinterpret_cast<LPCWSTR>(l));
      return 0;
    case KVEXPM_RENAME: Exp_RenameCommand(e); return 0;
    case KVEXPM_DELETE: Exp_DeleteCommand(e); return 0;
    case KVEXPM_SELECTALL: Exp_SelectAll(e); return 0;
    case KVEXPM_SELECTFILES:
      if (enabled) Exp_SelectFiles(e, reinterpret_cast<tKVLIST*>(l));
      return 0;
    case KVEXPM_NEWFOLDER:
      if (w) {
        // Inside the first selected folder of the list, which the tree goes to first.
        const std::vector<tKVEXPFILE> sel = Exp_SelectedEntries(e, false);
        if (!sel.empty() && (sel[0].attributes & EXPATTR_CONTAINER)) {
          // Takes the part after the last backslash, so D:\Music\Live gives Live. Without a
          // backslash the search returns npos, and adding 1 wraps to 0, which keeps the whole
          // path.
          const std::u16string name = std::u16string(sel[0].path).substr(std::u16string(sel[0].path).find_last_of(u'\\') + 1);
          if (HTREEITEM child = Exp_FindChild(e, e->listNode, name))
            SendMessageW(e->tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(child));
        }
      }
      // Runs even when no child matched, with the tree's selection left as it was.
      Exp_NewFolder(e, false);
      return 0;
    case KVEXPM_ADDFAVORITES: Exp_AddFavorites(e); return 0;
    case KVEXPM_STARTPREVIEW: Exp_StartPreview(e, l != 0); return 0;
    case KVEXPM_STOPPREVIEW: Exp_StopPreview(e); return 0;
    // Posted by the worker thread, so the tree is changed here on the window's own thread.
    case KVEXPM_WALKSTEP: Exp_WalkCompleted(e); return 0;
    default: return DefWindowProcW(hwnd, msg, w, l);
  }
}

LRESULT CALLBACK ExplorerWnd_Proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  tKVEXPLORER* e = Exp_State(hwnd);
  // Handled before the null test, because the record is only made by this message.
  if (msg == WM_CREATE) return Exp_OnCreate(hwnd, reinterpret_cast<CREATESTRUCTW*>(l));
  if (!e) return DefWindowProcW(hwnd, msg, w, l);
  switch (msg) {
    case WM_DESTROY:
      // Cleared before the teardown, so that notifications the tree sends while its items are
      // deleted find no record and get default handling.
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
    case WM_SETFOCUS:
      // The focus goes on to the pane that had it last, or to the list when none is remembered.
      SetFocus(e->lastFocus ? e->lastFocus : e->list);
      Exp_NotifyFocus(e, KVEXPN_FOCUS);
      ExplorerWnd_UpdateToolbar(e);
      return 0;
    case WM_KILLFOCUS:
      Exp_NotifyFocus(e, KVEXPN_BLUR);
      ExplorerWnd_UpdateToolbar(e);
      return 0;
    case WM_TIMER:
      if (w == kExpPreviewTimer) {
        Exp_PreviewTimer(e);
        return 0;
      }
      return DefWindowProcW(hwnd, msg, w, l);
    case WM_NOTIFY: return Exp_OnNotify(e, reinterpret_cast<NMHDR*>(l));
    // Swallowed, because the default handling would pass the message up to the parent window.
    case WM_CONTEXTMENU: return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_RBUTTONDOWN: {
      // Mouse messages drive a drag only in mode 2. Their client coordinates are turned into
      // screen coordinates for the drag handlers.
      if (e->mouseMode != 2) return DefWindowProcW(hwnd, msg, w, l);
      POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
      ClientToScreen(hwnd, &p);
      const bool rightDrag = (e->keyFlags & kExpDragRight) != 0;
      if (msg == WM_MOUSEMOVE) Exp_DragMove(e, p);
      else if (msg == WM_RBUTTONDOWN) Exp_DragRightDown(e);
      // Only the button that started the drag drops it.
      else if ((msg == WM_RBUTTONUP) == rightDrag) Exp_DragDrop(e, p);
      return 0;
    }
    case WM_CANCELMODE:
    case WM_CAPTURECHANGED: Exp_DragCancel(e); return 0;
    case WM_KEYDOWN:
    case WM_KEYUP:
      // During a drag Ctrl switches the copy flag on and off with the key. Shift is taken as well
      // but changes nothing.
      if (e->mouseMode == 2 && (w == VK_CONTROL || w == VK_SHIFT)) {
        if (msg == WM_KEYDOWN && w == VK_CONTROL) e->keyFlags |= EXPDRAG_COPY;
        else if (w == VK_CONTROL) e->keyFlags &= ~EXPDRAG_COPY;
        return 0;
      }
      return DefWindowProcW(hwnd, msg, w, l);
    case WM_COMMAND:
      // Tested before the high word, since the address control's own notification codes are
      // nonzero and would otherwise go to the default handling.
      if (e->address && reinterpret_cast<HWND>(l) == e->address) return Exp_OnAddressCommand(e, HIWORD(w));
      // Menu items and button clicks carry 0 in the high word; accelerators carry 1 and are not
      // treated as commands here.
      if (HIWORD(w) != 0) return DefWindowProcW(hwnd, msg, w, l);
      return Exp_OnCommand(e, LOWORD(w));
    case WM_MENUSELECT:
    // Menu feedback goes to the parent unchanged, and the parent's answer is returned.
    case WM_ENTERIDLE: return SendMessageW(e->parent, msg, w, l);
    case WM_SYSCOLORCHANGE:
    // The system sends these to top-level windows only, so child common controls depend on having
    // them passed down.
    case WM_SETTINGCHANGE:
      SendMessageW(e->tree, msg, w, l);
      SendMessageW(e->list, msg, w, l);
      return 0;
    default:
      // The range runs from 1536 to 1565. Numbers inside it without a case, such as 1544, still
      // reach DefWindowProcW through the private handler.
      if (msg >= KVEXPM_SELECTADDRESS && msg <= KVEXPM_WALKSTEP) return ExplorerWnd_PrivateMessage(e, msg, w, l);
      return DefWindowProcW(hwnd, msg, w, l);
  }
}

}  // namespace tarnexp

using namespace tarnexp;

extern "C" BOOL KvExplorer_RegisterClass(HINSTANCE module) {
  WNDCLASSW wc{};
  // A global class can be used by every module in the process, not only by the one that registers
  // it.
  wc.style = CS_GLOBALCLASS | CS_NOCLOSE;
  wc.lpfnWndProc = ExplorerWnd_Proc;
  wc.hInstance = module;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = KVEXPLORER_CLASS;
  return RegisterClassW(&wc) != 0;
}

extern "C" void KvExplorer_UnregisterClass(HINSTANCE module) { UnregisterClassW(KVEXPLORER_CLASS, module); }

extern "C" BOOL KvExplorer_GoTo(HWND explorer, LPCWSTR treePath, BOOL stepwise) {
  tKVEXPLORER* e = Exp_State(explorer);
  // A null path counts as empty, which makes Exp_GoTo select the tree's first item.
  return e && Exp_GoTo(e, treePath ? treePath : u"", stepwise != FALSE);
}

extern "C" BOOL KvExplorer_GoToTypedPath(HWND explorer, LPCWSTR typed) {
  tKVEXPLORER* e = Exp_State(explorer);
  if (!e || !typed) return FALSE;
  auto* storage = static_cast<CExpStorageFS*>(e->storage.get());
  _EXPMSG caps{};
  caps.message = EXPMSG_QUERYCAPS;
  Exp_Send(e, caps);
  tKVEXPTYPEDPATH t = KvExpNs_TranslateTypedPath(storage, typed, e->currentTreePath, (caps.value & 1) != 0);
  if (!t.patterns.empty()) {
    // The list is made on first use and belongs to the window, like one that came with the
    // settings.
    if (!e->settings.patterns) KvList_CreateExZ(&e->settings.patterns, sizeof(void*), 8, 8, KVLIST_OWNSITEMS, 0, 0, 0);
    if (e->settings.patterns) {
      // New patterns replace the old ones entirely. A typed path without patterns skips this block
      // and leaves the present ones in force.
      KvList_DeleteList(e->settings.patterns, 0, -1, TRUE);
      // The size is in bytes and includes the terminator: *.mp3 has 5 characters and takes 12
      // bytes.
      for (const auto& p : t.patterns)
        KvList_AllocAndInsertItem(e->settings.patterns, p.c_str(), static_cast<DWORD>((p.size() + 1) * 2), -1, nullptr);
    }
  }
  for (const auto& path : t.treePaths) {
    // The walk is synchronous, so its outcome can be tested on the next line. Exp_GoTo also
    // returns true for a walk that stopped short, so only comparing the current path, ignoring
    // case, tells whether this candidate was reached. If not, the next one is tried.
    Exp_GoTo(e, path, false);
    if (lstrcmpiW(e->currentTreePath.c_str(), path.c_str()) == 0) return TRUE;
  }
  return FALSE;
}

extern "C" void KvExplorer_GetWalkInfo(HWND explorer, LONG* steps, BOOL* workerRunning) {
  tKVEXPLORER* e = Exp_State(explorer);
  // Either pointer may be null, and a window without a record reports 0 steps and no worker.
  if (steps) *steps = e ? e->walkSteps : 0;
  if (workerRunning) *workerRunning = e && e->workerThread != nullptr;
}

extern "C" void KvExplorer_MoveSplitter(HWND explorer, int x) {
  tKVEXPLORER* e = Exp_State(explorer);
  if (!e) return;
  RECT rc{};
  GetClientRect(explorer, &rc);
  const int most = rc.right - Exp_FrameWidth() - 32;
  // The chosen width replaces one put aside by narrowing, which would otherwise come back when the
  // window grows.
  e->savedTreeWidth = -1;
  // With a client width of 600 and a frame of 4 the upper limit is 564, so 10 becomes 32 and 700
  // becomes 564. In a window 50 wide the limit is 14 and an x of 20 still gives 32, which
  // Exp_Layout then narrows to 14.
  e->treeWidth = x < 32 ? 32 : (x > most ? most : x);
  Exp_Layout(e);
}
