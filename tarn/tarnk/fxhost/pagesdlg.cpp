/*
 * Shows a chain's plug-ins as tabs, each tab item carrying a heap record that points at the
 * wrapper's page records. A tab change runs in two halves: the outgoing page is released while its
 * tab is still current, then the incoming page is created and placed. PagesInit builds the tabs,
 * applies the chain's state and registers the window with the graph. PagesTearDown undoes this
 * once, and must run before the window state is freed, whether a button or WM_DESTROY ends the
 * window. The panel procedure at the end keeps no state of its own and passes tab changes to its
 * owning wrapper.
 */
#include "tarnk/fxhost/pagesdlg.h"

#include <algorithm>
#include <new>

#include "platform/memory.h"
#include "platform/window/combobox.h"
#include "platform/window/commctrl.h"
#include "platform/window/message.h"
#include "platform/window/winuser.h"
#include "platform/window/wnd.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/core/language/langdialogs.h"
#include "tarnk/core/ui/dlgfont.h"
#include "tarnk/core/ui/dlgtemplate.h"
#include "tarnk/fxhost/chaindlg.h"
#include "tarnk/fxhost/fxstrings.h"
#include "tarnk/fxhost/graph.h"
#include "tarnk/fxhost/proppages.h"
#include "tarnk/fxhost/wrapper.h"

namespace {

// One per plug-in tab; also the data of that plug-in's page tabs.
struct tKVPAGETAB {
  tKVPROPPAGE* pages;  // the wrapper's
  // Stays 0 when the node has no wrapper or the wrapper reports no pages.
  LONG count;
  // Written by ActivatePageTab and read back by LeavePageTab, which releases the page with this
  // index.
  LONG current;
  tKVCHAINNODE* node;
};

// What the window keeps beside the context: torn down once.
struct tKVPAGESWND {
  // WM_DESTROY frees it for a modeless window; for a modal one it is left to the opener.
  tKVPAGESCTX* ctx;
  // Closing a modeless window reaches PagesTearDown twice, from the button and from WM_DESTROY,
  // and the second call must find this set.
  BOOL tornDown;
};

// Null until PagesInit has stored the state and again once it is freed, so callers must check it.
tKVPAGESWND* PagesWnd(HWND dialog) { return reinterpret_cast<tKVPAGESWND*>(GetWindowLongPtrW(dialog, DWLP_USER)); }

LRESULT PagesItem(HWND dialog, int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  return SendDlgItemMessageW(dialog, id, message, wParam, lParam);
}

// The page tabs: a child of the plug-in tabs once a plug-in has several pages.
HWND PageTabs(HWND dialog) {
  // GetDlgItem finds immediate children only. The direct lookup works until BuildTabs moves the
  // control into the plug-in tabs, the nested one after that.
  if (HWND direct = GetDlgItem(dialog, KVPAGESDLG_PAGES)) return direct;
  return GetDlgItem(GetDlgItem(dialog, KVPAGESDLG_PLUGINS), KVPAGESDLG_PAGES);
}

// Null for index -1, which TCM_GETCURSEL gives when nothing is selected, for a failed read, and
// for an item whose data PagesTearDown has cleared.
tKVPAGETAB* TabRecord(HWND tabs, LRESULT index) {
  if (index < 0) return nullptr;
  TCITEMW item{};
  item.mask = TCIF_PARAM;
  if (!SendMessageW(tabs, TCM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item))) return nullptr;
  return reinterpret_cast<tKVPAGETAB*>(item.lParam);
}

// Asks the control for its selection, so the answer during TCN_SELCHANGING is the outgoing tab and
// during TCN_SELCHANGE the incoming one.
tKVPAGETAB* CurrentTab(HWND dialog) {
  HWND tabs = GetDlgItem(dialog, KVPAGESDLG_PLUGINS);
  return TabRecord(tabs, SendMessageW(tabs, TCM_GETCURSEL, 0, 0));
}

// A single page has no page tab row, so index 0 is used for it whatever current holds.
tKVPROPPAGE* CurrentPage(tKVPAGETAB* tab) {
  if (!tab || tab->count <= 0) return nullptr;
  const LONG i = tab->count > 1 ? tab->current : 0;
  return i >= 0 && i < tab->count ? &tab->pages[i] : nullptr;
}

// A child's rectangle in the dialog's client coordinates.
RECT PagesChildRect(HWND dialog, HWND child) {
  RECT r{};
  GetWindowRect(child, &r);
  // The null source window means screen coordinates; the count of 2 maps the rectangle as its two
  // corner points.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// Measures the control afresh on each call, so two moves of the same control add up. An id the
// template lacks is ignored.
void MoveBy(HWND dialog, int id, int dx, int dy) {
  HWND c = GetDlgItem(dialog, id);
  if (!c || (!dx && !dy)) return;
  const RECT r = PagesChildRect(dialog, c);
  SetWindowPos(c, nullptr, r.left + dx, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Needs a page that KvFx_CreatePropertyPage has already made. The position is in the dialog's
// client coordinates, because the dialog is the page's parent.
void ShowPageAt(HWND dialog, tKVPROPPAGE* page, POINT at) {
  const RECT r{at.x, at.y, at.x + page->info.size.cx, at.y + page->info.size.cy};
  if (FAILED(page->page->Activate(dialog, &r, TRUE))) return;
  // Set after Activate has succeeded, so a page that refused activation is not marked active.
  page->active = TRUE;
  page->page->Show(SW_SHOW);
}

// The display area of the page tabs, in the dialog's client coordinates.
POINT PageTabsOrigin(HWND dialog) {
  HWND pages = PageTabs(dialog);
  RECT r = PagesChildRect(dialog, pages);
  // FALSE turns the control's window rectangle into the area left for a page below the tab row;
  // BuildTabs uses the opposite direction to size the control.
  SendMessageW(pages, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&r));
  return POINT{r.left, r.top};
}

// The page tab items must already be inserted, since the record is read from the selected item. No
// selection gives a null record and nothing happens.
void ActivatePageTab(HWND dialog) {
  HWND pages = PageTabs(dialog);
  const LRESULT i = SendMessageW(pages, TCM_GETCURSEL, 0, 0);
  tKVPAGETAB* tab = TabRecord(pages, i);
  if (!tab || i >= tab->count) return;
  // Stored before the page is created, so that LeavePageTab addresses this tab even when creation
  // or activation fails.
  tab->current = static_cast<LONG>(i);
  tKVPROPPAGE* page = &tab->pages[i];
  if (!KvFx_CreatePropertyPage(page)) return;
  ShowPageAt(dialog, page, PageTabsOrigin(dialog));
}

// Goes by the stored index and the plug-in tab's record, so it does not depend on the items of the
// page tab row.
void LeavePageTab(HWND dialog) {
  tKVPAGETAB* tab = CurrentTab(dialog);
  if (tab && tab->current >= 0 && tab->current < tab->count) KvFx_ReleasePropertyPage(&tab->pages[tab->current]);
}

// Rebuilds the list from the wrapper. Each row stores its preset index as item data, and
// PagesCommand selects by that number rather than by the row's position.
void FillPluginPresets(HWND dialog, tKVPAGETAB* tab) {
  PagesItem(dialog, KVPAGESDLG_PRESETS, CB_RESETCONTENT);
  IKvFilterWrapper* wrapper = tab && tab->node ? tab->node->wrapper : nullptr;
  LONG count = 0;
  if (wrapper && SUCCEEDED(wrapper->GetPresetCount(&count)) && count > 0) {
    LONG current = -1;
    wrapper->GetCurrentPreset(&current);
    // The first row is selected when the wrapper names no current preset or its row could not be
    // added.
    LRESULT select = 0;
    for (LONG i = 0; i < count; ++i) {
      WCHAR name[KVGRAPH_NODE_NAME_CHARS] = {};
      wrapper->GetPresetName(i, name, KVGRAPH_NODE_NAME_CHARS);
      const LRESULT row = PagesItem(dialog, KVPAGESDLG_PRESETS, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
      // A negative row is CB_ERR or CB_ERRSPACE; that preset is left out and the others are still
      // added.
      if (row < 0) continue;
      PagesItem(dialog, KVPAGESDLG_PRESETS, CB_SETITEMDATA, row, i);
      if (i == current) select = row;
    }
    PagesItem(dialog, KVPAGESDLG_PRESETS, CB_SETCURSEL, select);
    EnableWindow(GetDlgItem(dialog, KVPAGESDLG_PRESETS), TRUE);
    return;
  }
  // Reached without a wrapper or without presets: the list is already emptied and must not be
  // usable.
  EnableWindow(GetDlgItem(dialog, KVPAGESDLG_PRESETS), FALSE);
}

// Reads both bypass values back from the graph and the wrapper instead of trusting the check
// boxes. Without a current wrapper the plug-in's own box is cleared.
void ShowBypass(HWND dialog, CKvGraph* graph) {
  DWORD all = 0;
  graph->GetProperty(KVGRAPH_PROP_BYPASSALL, &all);
  CheckDlgButton(dialog, KVPAGESDLG_BYPASSALL, all ? BST_CHECKED : BST_UNCHECKED);
  tKVPAGETAB* tab = CurrentTab(dialog);
  DWORD one = 0;
  if (tab && tab->node && tab->node->wrapper) tab->node->wrapper->GetValue(KVWRAP_VALUE_BYPASS, &one);
  CheckDlgButton(dialog, KVPAGESDLG_BYPASS, one ? BST_CHECKED : BST_UNCHECKED);
}

// Several pages fill the page tab row and open the first; one page goes straight to the frame's
// corner; no page leaves the area empty. The page tab row must be empty on entry, which
// LeavePluginTab sees to.
void ActivatePluginTab(HWND dialog, CKvGraph* graph) {
  tKVPAGETAB* tab = CurrentTab(dialog);
  if (tab && tab->count > 1) {
    HWND pages = PageTabs(dialog);
    for (LONG i = 0; i < tab->count; ++i) {
      TCITEMW item{};
      item.mask = TCIF_TEXT | TCIF_PARAM;
      item.pszText = tab->pages[i].info.pszTitle ? tab->pages[i].info.pszTitle : const_cast<LPWSTR>(u"");
      // Each page tab carries the plug-in's record, not a page; the tab's index picks the page
      // within it.
      item.lParam = reinterpret_cast<LPARAM>(tab);
      SendMessageW(pages, TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    }
    ShowWindow(pages, SW_SHOW);
    // TCM_SETCURSEL sends no TCN_SELCHANGE, so the page has to be activated by hand.
    SendMessageW(pages, TCM_SETCURSEL, 0, 0);
    ActivatePageTab(dialog);
  } else if (tab && tab->count == 1 && KvFx_CreatePropertyPage(&tab->pages[0])) {
    const RECT frame = PagesChildRect(dialog, GetDlgItem(dialog, KVPAGESDLG_FRAME));
    ShowPageAt(dialog, &tab->pages[0], POINT{frame.left, frame.top});
  }
  // With no plug-in tab left, the controls that act on the current plug-in are hidden.
  for (int id : {KVPAGESDLG_PLUGIN_LABEL, KVPAGESDLG_PRESETS, KVPAGESDLG_PLUGIN_ROLE, KVPAGESDLG_PRESETS_LABEL,
                 KVPAGESDLG_BYPASS})
    if (HWND c = GetDlgItem(dialog, id)) ShowWindow(c, tab ? SW_SHOW : SW_HIDE);
  if (tab) {
    FillPluginPresets(dialog, tab);
    ShowBypass(dialog, graph);
  }
}

// The counterpart of ActivatePluginTab. It must run while the outgoing tab is still selected and
// its record alive, because both are looked up through CurrentTab.
void LeavePluginTab(HWND dialog) {
  tKVPAGETAB* tab = CurrentTab(dialog);
  if (!tab) return;
  if (tab->count > 1) {
    LeavePageTab(dialog);
    HWND pages = PageTabs(dialog);
    // Without this the next plug-in's pages would be inserted in front of these old items, which
    // point at another record.
    SendMessageW(pages, TCM_DELETEALLITEMS, 0, 0);
    ShowWindow(pages, SW_HIDE);
  } else if (tab->count == 1) {
    KvFx_ReleasePropertyPage(&tab->pages[0]);
  }
}

// Besides filling the list this selects a state on the graph, so calling it is more than a display
// refresh. With no states the graph is left as it is.
void FillStates(HWND dialog, CKvGraph* graph) {
  PagesItem(dialog, KVPAGESDLG_STATES, CB_RESETCONTENT);
  LONG count = 0;
  if (SUCCEEDED(graph->GetStateCount(&count)))
    for (LONG i = 0; i < count; ++i) {
      WCHAR name[KVGRAPH_STATE_NAME_CHARS] = {};
      graph->GetStateName(i, name, KVGRAPH_STATE_NAME_CHARS);
      const LRESULT row = PagesItem(dialog, KVPAGESDLG_STATES, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
      if (row >= 0) PagesItem(dialog, KVPAGESDLG_STATES, CB_SETITEMDATA, row, i);
    }
  const LRESULT rows = PagesItem(dialog, KVPAGESDLG_STATES, CB_GETCOUNT);
  if (rows <= 0) {
    EnableWindow(GetDlgItem(dialog, KVPAGESDLG_STATES), FALSE);
    return;
  }
  // Opening applies the current state again (the first when none is).
  LONG current = -1;
  graph->GetCurrentState(&current);
  if (current < 0) current = 0;
  // The first row stays selected when no row carries the current state's index.
  LRESULT select = 0;
  for (LRESULT r = 0; r < rows; ++r)
    if (PagesItem(dialog, KVPAGESDLG_STATES, CB_GETITEMDATA, r) == current) select = r;
  PagesItem(dialog, KVPAGESDLG_STATES, CB_SETCURSEL, select);
  graph->SelectState(current);
  EnableWindow(GetDlgItem(dialog, KVPAGESDLG_STATES), TRUE);
  // PagesInit set the boxes before the state was applied, so they are read again here.
  ShowBypass(dialog, graph);
}

// Builds the plug-in tabs and grows the window to the largest page.
void BuildTabs(HWND dialog, CKvGraph* graph) {
  HWND tabs = GetDlgItem(dialog, KVPAGESDLG_PLUGINS);
  HWND pages = PageTabs(dialog);
  HWND frame = GetDlgItem(dialog, KVPAGESDLG_FRAME);
  SIZE largest{};
  LONG mostPages = 0;
  LONG at = 0;
  for (tKVCHAINNODE* n = graph->Head(); n; n = n->next) {
    // The tab item owns this record; PagesNodeGone or PagesTearDown deletes it. Running out of
    // memory ends the list with the tabs built so far.
    auto* tab = new (std::nothrow) tKVPAGETAB{};
    if (!tab) break;
    tab->node = n;
    if (n->wrapper) {
      LONG result = 0;
      // A failed call or a result of zero leaves count at 0, which the page loops rely on.
      if (SUCCEEDED(n->wrapper->GetPropertyPages(&tab->pages, &result)) && result > 0) tab->count = result;
    }
    for (LONG i = 0; i < tab->count; ++i) {
      // Width and height are maximised separately: pages of 200 by 100 and 150 by 180 give 200 by
      // 180.
      largest.cx = std::max(largest.cx, tab->pages[i].info.size.cx);
      largest.cy = std::max(largest.cy, tab->pages[i].info.size.cy);
    }
    mostPages = std::max(mostPages, tab->count);
    WCHAR name[KVGRAPH_NODE_NAME_CHARS] = {};
    if (n->wrapper) n->wrapper->GetFilterName(name);
    TCITEMW item{};
    item.mask = TCIF_TEXT | TCIF_PARAM;
    item.pszText = name;
    item.lParam = reinterpret_cast<LPARAM>(tab);
    if (SendMessageW(tabs, TCM_INSERTITEMW, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&item)) < 0) {
      // No item took ownership, so the record is deleted here. The position does not advance, and
      // the next plug-in takes the same one.
      delete tab;
      continue;
    }
    ++at;
  }
  if (!tabs || !frame) return;
  SIZE area = largest;
  if (mostPages > 1 && pages) {
    // The page tabs live inside the plug-in tabs, their display area the
    // largest page; the frame grows to hold them.
    const RECT before = PagesChildRect(dialog, pages);
    RECT r{0, 0, largest.cx, largest.cy};
    // TRUE works from a page area to the control size around it. If a 200 by 150 page gave (-4,
    // -24, 204, 154), the control would become 208 by 178.
    SendMessageW(pages, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&r));
    SetParent(pages, tabs);
    // The position was measured in dialog coordinates before SetParent, but a child is placed in
    // its parent's coordinates, so the point is mapped to the plug-in tabs.
    POINT origin{before.left, before.top};
    MapWindowPoints(dialog, tabs, &origin, 1);
    SetWindowPos(pages, nullptr, origin.x, origin.y, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
    const RECT frameRect = PagesChildRect(dialog, frame);
    // Measured from the frame's left edge to the page tabs' right edge. With the page tabs 5 to
    // the right of the frame and 208 wide, the frame needs 213.
    area.cx = std::max(area.cx, static_cast<LONG>(before.left - frameRect.left + r.right - r.left));
    area.cy = std::max(area.cy, static_cast<LONG>(before.top - frameRect.top + r.bottom - r.top));
  }
  const RECT oldFrame = PagesChildRect(dialog, frame);
  const int dx = area.cx - (oldFrame.right - oldFrame.left), dy = area.cy - (oldFrame.bottom - oldFrame.top);
  // The window is not made smaller: a difference of 40 by -10 grows it by 40 by 0, and with
  // neither positive the layout stays as it is.
  if (dx <= 0 && dy <= 0) return;
  const int growX = std::max(dx, 0), growY = std::max(dy, 0);
  SetWindowPos(frame, nullptr, 0, 0, oldFrame.right - oldFrame.left + growX, oldFrame.bottom - oldFrame.top + growY,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // These two sit at the lower right of the tab area, so they follow its growth in both
  // directions.
  MoveBy(dialog, KVPAGESDLG_PRESETS_LABEL, growX, growY);
  MoveBy(dialog, KVPAGESDLG_BYPASS, growX, growY);
  const RECT oldTabs = PagesChildRect(dialog, tabs);
  SetWindowPos(tabs, nullptr, 0, 0, oldTabs.right - oldTabs.left + growX, oldTabs.bottom - oldTabs.top + growY,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The right column moves sideways and the rows below the tabs move down. KVPAGESDLG_STATELIST is
  // in both lists on purpose of position: its two moves add up to the full shift.
  const int rightColumn[] = {IDOK, IDCANCEL, KVCHAINDLG_NOACTION, KVCHAINDLG_ROLE_PLUGINS, KVPAGESDLG_STATELIST,
                             KVPAGESDLG_BYPASSALL};
  for (int id : rightColumn) MoveBy(dialog, id, growX, 0);
  for (int id : {KVPAGESDLG_PLUGIN_LABEL, KVPAGESDLG_PRESETS, KVPAGESDLG_PLUGIN_ROLE, KVPAGESDLG_STATES,
                 KVPAGESDLG_STATELIST})
    MoveBy(dialog, id, 0, growY);
  // The outer rectangle is grown by the same amounts, so caption and borders keep their size.
  RECT window{};
  GetWindowRect(dialog, &window);
  SetWindowPos(dialog, nullptr, 0, 0, window.right - window.left + growX, window.bottom - window.top + growY,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Without a graph or memory for the state the dialog ends at once as cancelled, and nothing has
// been registered with the graph.
BOOL PagesInit(HWND dialog, LPARAM param) {
  auto* ctx = reinterpret_cast<tKVPAGESCTX*>(param);
  auto* wnd = ctx && ctx->graph ? new (std::nothrow) tKVPAGESWND{ctx, FALSE} : nullptr;
  if (!wnd) {
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  // Stored before the tabs are built, because KvFx_PagesProc ignores notifications and commands
  // until this pointer is set.
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(wnd));
  KvDlgInitFont(dialog, nullptr);
  CKvGraph* graph = ctx->graph;
  BuildTabs(dialog, graph);
  // Changes take effect as they are made, so a modeless window needs one closing button rather
  // than a choice.
  if (ctx->modeless) {
    SetDlgItemTextW(dialog, IDOK, KvFx_String(KVFX_STR_CLOSE));
    if (HWND cancel = GetDlgItem(dialog, IDCANCEL)) ShowWindow(cancel, SW_HIDE);
  }
  WCHAR name[KVGRAPH_NAME_CHARS] = {};
  graph->GetProperty(KVGRAPH_PROP_NAME, name);
  SetWindowTextW(dialog, name);
  ShowBypass(dialog, graph);
  FillStates(dialog, graph);
  SendDlgItemMessageW(dialog, KVPAGESDLG_PLUGINS, TCM_SETCURSEL, 0, 0);
  // Selecting the first tab sends no notification, so its page and presets are brought up here.
  // This follows FillStates, so the page is created after the state has been applied.
  ActivatePluginTab(dialog, graph);
  // Registered last, when the tabs and their records are complete, since the graph uses this
  // window to announce that a node goes.
  graph->SetPagesWindow(dialog);
  return TRUE;
}

// A plug-in leaves the chain while the window is open: its tab goes with
// the page records it points into, and another tab shows when it was the
// current one.
void PagesNodeGone(HWND dialog, tKVPAGESWND* wnd, const tKVCHAINNODE* node) {
  HWND tabs = GetDlgItem(dialog, KVPAGESDLG_PLUGINS);
  const LRESULT count = SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0);
  const LRESULT current = SendMessageW(tabs, TCM_GETCURSEL, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    tKVPAGETAB* tab = TabRecord(tabs, i);
    if (!tab || tab->node != node) continue;
    // Needs the record and the selection intact, so it comes before the delete and the item's
    // removal.
    if (i == current) LeavePluginTab(dialog);
    // Goes over all of the tab's pages, not just the one showing, since the record that leads to
    // them is about to go.
    for (LONG p = 0; p < tab->count; ++p) KvFx_ReleasePropertyPage(&tab->pages[p]);
    delete tab;
    SendMessageW(tabs, TCM_DELETEITEM, static_cast<WPARAM>(i), 0);
    if (i == current) {
      // If this was the last tab the selection fails, CurrentTab gives null, and ActivatePluginTab
      // hides the plug-in's controls.
      SendMessageW(tabs, TCM_SETCURSEL, 0, 0);
      ActivatePluginTab(dialog, wnd->ctx->graph);
    }
    return;
  }
}

void PagesTearDown(HWND dialog, tKVPAGESWND* wnd) {
  if (wnd->tornDown) return;
  // Set before any work, so a KVPAGESDLG_NODEGONE that arrives during the teardown does not touch
  // records being deleted.
  wnd->tornDown = TRUE;
  HWND tabs = GetDlgItem(dialog, KVPAGESDLG_PLUGINS);
  const LRESULT count = SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    tKVPAGETAB* tab = TabRecord(tabs, i);
    if (!tab) continue;
    for (LONG p = 0; p < tab->count; ++p) KvFx_ReleasePropertyPage(&tab->pages[p]);
    delete tab;
    // The item outlives its record, so its data is cleared; later lookups through TabRecord then
    // give null instead of a freed pointer.
    TCITEMW item{};
    item.mask = TCIF_PARAM;
    SendMessageW(tabs, TCM_SETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
  }
  // These items hold the same record pointers as the plug-in tabs and must not outlive them.
  SendMessageW(PageTabs(dialog), TCM_DELETEALLITEMS, 0, 0);
  wnd->ctx->graph->SetPagesWindow(nullptr);
  if (wnd->ctx->modeless) wnd->ctx->graph->NotifyPagesClosed();
  wnd->ctx->graph->SetPagesOpen(FALSE);
}

// Hands the page its plug-in again so that it shows the values of the new preset. If the page
// refuses, it is first given no objects and then the plug-in once more. A page not yet created is
// skipped.
void ReloadPage(tKVPAGETAB* tab) {
  tKVPROPPAGE* page = CurrentPage(tab);
  if (!page || !page->page) return;
  IUnknown* object = page->plugIn;
  if (FAILED(page->page->SetObjects(1, &object))) {
    page->page->SetObjects(0, nullptr);
    page->page->SetObjects(1, &object);
  }
}

BOOL PagesCommand(HWND dialog, tKVPAGESWND* wnd, WORD id, WORD code) {
  CKvGraph* graph = wnd->ctx->graph;
  switch (id) {
    case IDOK:
    case IDCANCEL: {
      // Comes first on both paths, as it still needs the state and the context's graph.
      PagesTearDown(dialog, wnd);
      if (wnd->ctx->modeless) {
        // Sends WM_DESTROY before it returns, and that handler deletes the state and the context,
        // so neither may be used afterwards.
        DestroyWindow(dialog);
      } else {
        // Cleared before the delete, so that the WM_DESTROY following EndDialog finds no state and
        // does not free it twice.
        SetWindowLongPtrW(dialog, DWLP_USER, 0);
        delete wnd;
        EndDialog(dialog, id);
      }
      return TRUE;
    }
    case KVPAGESDLG_PRESETS: {
      if (code != CBN_SELCHANGE) return TRUE;
      tKVPAGETAB* tab = CurrentTab(dialog);
      const LRESULT row = PagesItem(dialog, KVPAGESDLG_PRESETS, CB_GETCURSEL);
      if (!tab || !tab->node || !tab->node->wrapper || row < 0) return TRUE;
      tab->node->wrapper->SelectPreset(static_cast<LONG>(PagesItem(dialog, KVPAGESDLG_PRESETS, CB_GETITEMDATA, row)));
      // The open page still shows the old preset's values until it is given its object again.
      ReloadPage(tab);
      return TRUE;
    }
    case KVPAGESDLG_BYPASS: {
      tKVPAGETAB* tab = CurrentTab(dialog);
      if (tab && tab->node && tab->node->wrapper) {
        DWORD on = 0;
        tab->node->wrapper->GetValue(KVWRAP_VALUE_BYPASS, &on);
        // Flips the value the wrapper reports, not the check box, which has already toggled
        // itself; ShowBypass then sets the box to what the wrapper really holds.
        const DWORD flipped = on ? 0 : 1;
        tab->node->wrapper->SetValue(KVWRAP_VALUE_BYPASS, &flipped);
      }
      ShowBypass(dialog, graph);
      return TRUE;
    }
    case KVPAGESDLG_BYPASSALL: {
      DWORD all = 0;
      graph->GetProperty(KVGRAPH_PROP_BYPASSALL, &all);
      graph->SetBypassAll(all ? FALSE : TRUE);
      ShowBypass(dialog, graph);
      return TRUE;
    }
    case KVPAGESDLG_STATES: {
      const LRESULT row = PagesItem(dialog, KVPAGESDLG_STATES, CB_GETCURSEL);
      // The combo box sends other notifications too, and those must not apply the state again.
      if (code == CBN_SELCHANGE && row >= 0)
        graph->SelectState(static_cast<LONG>(PagesItem(dialog, KVPAGESDLG_STATES, CB_GETITEMDATA, row)));
      return TRUE;
    }
    case KVPAGESDLG_STATELIST: {
      tKVSTATELISTPARAM param{0, graph};
      KvFx_RunChainDialog(KVCHAINDLG_STATES, dialog, KvFx_StateListProc, reinterpret_cast<LPARAM>(&param));
      return TRUE;
    }
    default: return FALSE;
  }
}

// The row that sent the notification decides which level changes: plug-in tabs swap the whole
// plug-in, page tabs one page of it.
INT_PTR PagesNotify(HWND dialog, tKVPAGESWND* wnd, const NMHDR* nm) {
  if (nm->idFrom == KVPAGESDLG_PLUGINS) {
    if (nm->code == TCN_SELCHANGING) LeavePluginTab(dialog);
    else if (nm->code == TCN_SELCHANGE) ActivatePluginTab(dialog, wnd->ctx->graph);
  } else if (nm->idFrom == KVPAGESDLG_PAGES) {
    if (nm->code == TCN_SELCHANGING) LeavePageTab(dialog);
    else if (nm->code == TCN_SELCHANGE) ActivatePageTab(dialog);
  }
  SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);  // changing tabs is always allowed
  return TRUE;
}

// ---- our own layouts -----------------------------------------------------

constexpr DWORD kPagesStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
constexpr DWORD kPagesChild = WS_CHILD | WS_VISIBLE | WS_TABSTOP;

// Our own layout for the two known ids, null for others. The page tab row and the frame start
// hidden at the same place; the row appears for plug-ins with several pages, and the frame serves
// as a measure of the page area.
LPDLGTEMPLATEW PagesLayout(WORD id) {
  const auto text = [](const char16_t* t) { return reinterpret_cast<UINT_PTR>(t); };
  const UINT_PTR tabClass = text(WC_TABCONTROLW);
  if (id == KVPAGESDLG_WINDOW) {
    static const tKVDLGCTLDESC c[] = {
        {kPagesChild, 0, 7, 7, 160, 110, KVPAGESDLG_PLUGINS, tabClass, 0},
        {WS_CHILD | WS_TABSTOP, 0, 12, 24, 150, 88, KVPAGESDLG_PAGES, tabClass, 0},
        {WS_CHILD, 0, 12, 24, 150, 88, KVPAGESDLG_FRAME, KVDLG_STATIC, 0},
        {WS_CHILD | WS_VISIBLE, 0, 7, 124, 30, 8, KVPAGESDLG_PLUGIN_LABEL, KVDLG_STATIC, text(u"Preset:")},
        {kPagesChild | WS_VSCROLL | CBS_DROPDOWNLIST, 0, 40, 122, 90, 80, KVPAGESDLG_PRESETS, KVDLG_COMBOBOX, 0},
        {kPagesChild | BS_AUTOCHECKBOX, 0, 135, 122, 40, 12, KVPAGESDLG_BYPASS, KVDLG_BUTTON, text(u"Bypass")},
        {WS_CHILD | WS_VISIBLE, 0, 7, 142, 30, 8, KVPAGESDLG_PLUGIN_ROLE, KVDLG_STATIC, text(u"Chain:")},
        {kPagesChild | WS_VSCROLL | CBS_DROPDOWNLIST, 0, 40, 140, 90, 80, KVPAGESDLG_STATES, KVDLG_COMBOBOX, 0},
        {kPagesChild | BS_PUSHBUTTON, 0, 135, 140, 40, 14, KVPAGESDLG_STATELIST, KVDLG_BUTTON, text(u"States...")},
        {kPagesChild | BS_AUTOCHECKBOX, 0, 175, 60, 50, 12, KVPAGESDLG_BYPASSALL, KVDLG_BUTTON, text(u"Bypass all")},
        {kPagesChild | BS_DEFPUSHBUTTON, 0, 175, 7, 50, 14, IDOK, KVDLG_BUTTON, text(u"OK")},
        {kPagesChild | BS_PUSHBUTTON, 0, 175, 25, 50, 14, IDCANCEL, KVDLG_BUTTON, text(u"Cancel")},
    };
    const tKVDLGDESC d{kPagesStyle, 0, static_cast<WORD>(sizeof c / sizeof c[0]), 0, 0, 232, 160, 0, 0,
                       text(u"Plug-ins"), 0, 0};
    return KvCreateDialogTemplate(KVLANG_KERNEL, &d, c);
  }
  if (id == KVPAGESDLG_PANEL) {
    static const tKVDLGCTLDESC c[] = {
        {kPagesChild, 0, 0, 0, 160, 110, KVPAGESDLG_PAGES, tabClass, 0},
        {WS_CHILD | BS_DEFPUSHBUTTON, 0, 0, 0, 1, 1, IDOK, KVDLG_BUTTON, 0},
        {WS_CHILD | BS_PUSHBUTTON, 0, 0, 0, 1, 1, IDCANCEL, KVDLG_BUTTON, 0},
    };
    const tKVDLGDESC d{WS_CHILD | DS_SETFONT, 0, static_cast<WORD>(sizeof c / sizeof c[0]), 0, 0, 160, 110, 0, 0,
                       0, 0, 0};
    return KvCreateDialogTemplate(KVLANG_KERNEL, &d, c);
  }
  return nullptr;
}

}  // namespace

LPCDLGTEMPLATEW KvFx_PagesDialogTemplate(WORD id, bool* owned) {
  *owned = false;
  LPCDLGTEMPLATEW tmpl = nullptr;
  // This template belongs to the language module, so owned stays false and the caller must not
  // free it.
  if (KvDialogTemplateFromRCID(KVLANG_KERNEL, MAKEINTRESOURCEW(id), &tmpl) && tmpl) return tmpl;
  LPDLGTEMPLATEW own = PagesLayout(id);
  *owned = own != nullptr;
  return own;
}

INT_PTR CALLBACK KvFx_PagesProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) return PagesInit(dialog, lParam);
  // Keeps the screen saver away while the pages are open.
  if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_SCREENSAVE) {
    // The system uses the low four bits of the command itself, hence the mask: 0xF142 becomes
    // 0xF140, SC_SCREENSAVE. A dialog procedure returns its result through DWLP_MSGRESULT.
    SetWindowLongPtrW(dialog, DWLP_MSGRESULT, TRUE);
    return TRUE;
  }
  tKVPAGESWND* wnd = PagesWnd(dialog);
  if (!wnd) return FALSE;
  switch (message) {
    case WM_DESTROY:
      // Does nothing if a button already tore the window down; otherwise it must run while the
      // context and graph are still there.
      PagesTearDown(dialog, wnd);
      SetWindowLongPtrW(dialog, DWLP_USER, 0);
      if (wnd->ctx->modeless) {
        // Takes over the context's graph reference and drops it at the end of the block, after the
        // context is deleted.
        auto graph = PlatComPtr<CKvGraph>::Adopt(wnd->ctx->graph);
        delete wnd->ctx;
      }
      delete wnd;
      return FALSE;
    case WM_NOTIFY: return PagesNotify(dialog, wnd, reinterpret_cast<const NMHDR*>(lParam));
    case WM_COMMAND: return PagesCommand(dialog, wnd, LOWORD(wParam), HIWORD(wParam));
    case KVPAGESDLG_NODEGONE:
      // After the teardown the records are gone and there is no tab left to remove.
      if (!wnd->tornDown) PagesNodeGone(dialog, wnd, reinterpret_cast<const tKVCHAINNODE*>(lParam));
      return TRUE;
    default: return FALSE;
  }
}

INT_PTR CALLBACK KvFx_PagesPanelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      // The owner is kept as a plain pointer, so the wrapper must outlive the panel.
      SetWindowLongPtrW(panel, DWLP_USER, lParam);
      return TRUE;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) != SC_SCREENSAVE) return FALSE;
      SetWindowLongPtrW(panel, DWLP_MSGRESULT, TRUE);
      return TRUE;
    case WM_NOTIFY: {
      const auto* nm = reinterpret_cast<const NMHDR*>(lParam);
      auto* owner = reinterpret_cast<CKvFilterWrapper*>(GetWindowLongPtrW(panel, DWLP_USER));
      if (!owner || nm->idFrom != KVPAGESDLG_PAGES || (nm->code != TCN_SELCHANGE && nm->code != TCN_SELCHANGING))
        return FALSE;
      HWND pages = GetDlgItem(panel, KVPAGESDLG_PAGES);
      // The selected item is the outgoing page during TCN_SELCHANGING and the incoming one during
      // TCN_SELCHANGE. No selection or a failed read gives null.
      auto* page = reinterpret_cast<tKVPROPPAGE*>([&] {
        TCITEMW item{};
        item.mask = TCIF_PARAM;
        const LRESULT i = SendMessageW(pages, TCM_GETCURSEL, 0, 0);
        return i >= 0 && SendMessageW(pages, TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item))
                   ? item.lParam
                   : 0;
      }());
      if (!page) return FALSE;
      // True for the incoming page and false for the outgoing one, so the same ShowPage call
      // serves both halves of a change.
      page->show = nm->code == TCN_SELCHANGE;
      RECT r = PagesChildRect(panel, pages);
      SendMessageW(pages, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&r));
      owner->ShowPage(panel, page, POINT{r.left, r.top});
      // For TCN_SELCHANGING a result of 0 allows the change.
      SetWindowLongPtrW(panel, DWLP_MSGRESULT, 0);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) != IDOK && LOWORD(wParam) != IDCANCEL) return FALSE;
      EndDialog(panel, LOWORD(wParam));
      return TRUE;
    default: return FALSE;
  }
}
