// The template editor's pages: the page table, the page area (site window),
// the tab strip and toolbar, the layout that grows the dialog around the
// largest page, and switching pages.
#include <algorithm>

#include "platform/com/taskmem.h"
#include "platform/gdi/edge.h"
#include "platform/msgbox.h"
#include "platform/unicode.h"
#include "platform/window/commctrl.h"
#include "platform/window/input.h"
#include "platform/window/message.h"
#include "platform/window/metrics.h"
#include "platform/window/paint.h"
#include "platform/window/rect.h"
#include "platform/window/wnd.h"
#include "tarnk/controls/tabcontrol.h"
#include "tarnk/core/files/globalptr.h"
#include "tarnk/core/startup/kernelstate.h"
#include "tarnk/core/ui/dlgcontrols.h"
#include "tarnk/core/ui/toolbar.h"
#include "tarnk/core/ui/uicursor.h"
#include "tarnk/core/ui/uifont.h"
#include "tarnk/media/fileio/templateeditor.h"

namespace {

constexpr WCHAR kSiteClass[] = u"KvTempEdit_PropPageSite";
// The page area's etched edge.
constexpr int kSiteEdge = 2;

// Null until WM_CREATE has stored the pointer, so code for messages that arrive earlier, such as
// the first WM_NCCALCSIZE, can't rely on it.
tKVTEMPEDIT* SiteEditor(HWND hwnd) { return reinterpret_cast<tKVTEMPEDIT*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

LRESULT CALLBACK SiteProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
      return 0;
    }
    case WM_NCCALCSIZE: {
      // wParam tells which structure lParam points to. DefWindowProcW is not called, so the
      // client-edge style reserves no border of its own and the frame is exactly kSiteEdge: a 100
      // by 50 window gets a 96 by 46 client area.
      RECT* r = wParam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0] : reinterpret_cast<RECT*>(lParam);
      InflateRect(r, -kSiteEdge, -kSiteEdge);
      return 0;
    }
    case WM_NCPAINT: {
      HDC dc = GetWindowDC(hwnd);
      RECT r;
      GetWindowRect(hwnd, &r);
      // A window DC has its origin at the window's own corner, so the screen rectangle is moved to
      // (0, 0) before drawing.
      OffsetRect(&r, -r.left, -r.top);
      DrawEdge(dc, &r, EDGE_ETCHED, BF_RECT);
      ReleaseDC(hwnd, dc);
      return 0;
    }
    case WM_DESTROY:
      // WM_DESTROY reaches the site before its child windows are destroyed, so the pages can still
      // take down their windows here. The page pointers stay in the table for ReleasePage. If the
      // table was freed first, pageCount is 0 and the loop does nothing.
      if (tKVTEMPEDIT* e = SiteEditor(hwnd)) {
        for (DWORD i = 0; i < e->pageCount; ++i) {
          tKVTEMPEDITPAGE& p = e->pages[i];
          if (!p.page) continue;
          p.page->Deactivate();
          p.active = FALSE;  // already deactivated when the dialog tears down
          p.page->SetObjects(0, nullptr);
        }
      }
      return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

BOOL RegisterSiteClass(HINSTANCE module) {
  WNDCLASSW wc{};
  // A class name can be registered only once per module, so a second editor stops here instead of
  // failing in RegisterClassW.
  if (GetClassInfoW(module, kSiteClass, &wc)) return TRUE;
  wc.lpfnWndProc = SiteProc;
  wc.hInstance = module;
  wc.hCursor = KvGetUICursor(32512);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  wc.lpszClassName = kSiteClass;
  return RegisterClassW(&wc) != 0;
}

// The strings come from GetPageInfo and belong to the caller, who frees them with the task
// allocator. CoTaskMemFree accepts null, so a partly filled info is fine.
void FreePageInfo(PROPPAGEINFO& info) {
  CoTaskMemFree(info.pszTitle);
  CoTaskMemFree(info.pszDocString);
  CoTaskMemFree(info.pszHelpFile);
  info.pszTitle = info.pszDocString = info.pszHelpFile = nullptr;
}

// Works on a half-built entry as well: without a page only the strings are freed. Deactivate has
// to come before Release, which may drop the last reference. The caller adjusts pageCount.
void ReleasePage(tKVTEMPEDITPAGE& p) {
  if (p.page) {
    if (p.active) p.page->Deactivate();
    p.page->Release();
  }
  FreePageInfo(p.info);
  p = tKVTEMPEDITPAGE{};
  p.index = -1;
}

// Gets page i of the table and sets it up; false when any step fails.
bool SetUpPage(tKVTEMPEDIT* e, DWORD i, DWORD providerPages) {
  tKVTEMPEDITPAGE& p = e->pages[i];
  IKvTemplatePage* page = nullptr;
  // Provider pages fill the front of the table and the renderer class's own pages follow, counted
  // from 0 again: with two provider pages, i = 3 asks for GetPropertyPage(1).
  HRESULT hr = i < providerPages ? e->provider->GetPage(e->rendererClass, i, &page)
                                 : e->rendererClass->GetPropertyPage(i - providerPages, &page);
  if (FAILED(hr) || !page) return false;
  // Stored before the steps that can fail, so that KvTempEdit_BuildPages can release the page
  // through its table entry.
  p.page = page;
  p.index = static_cast<LONG>(i);
  if (i >= providerPages) page->SetEditContext(e->context[0], e->context[1], e->context[2], e->context[3], e->context5);
  if (FAILED(page->SetPageSite(e->site))) return false;
  IUnknown* object = i < providerPages ? e->providerObject : e->renderer;
  if (FAILED(page->SetObjects(1, &object))) return false;
  p.info.cb = sizeof(PROPPAGEINFO);
  if (FAILED(page->GetPageInfo(&p.info))) return false;
  // Reached only when every step has succeeded, so a page that fails does not enlarge the dialog.
  e->largestPageWidth = std::max<int>(e->largestPageWidth, p.info.size.cx);
  e->largestPageHeight = std::max<int>(e->largestPageHeight, p.info.size.cy);
  return true;
}

// Sizes are worked out from the starting size and the saved control rectangles, not from the
// current window positions, so running this on each page switch doesn't make the dialog grow or
// the controls drift.
void Layout(tKVTEMPEDIT* e) {
  HWND dialog = e->dialog;
  if (e->pageCount > 1) {
    const SIZE* cell = KvGetUIFontSize(104);
    e->tabStripHeight = (cell ? cell->cy : 0) + 5;
    ShowWindow(e->tabControl, SW_SHOWNA);
  } else {
    e->tabStripHeight = 0;
    ShowWindow(e->tabControl, SW_HIDE);
  }
  int frame = GetSystemMetrics(SM_CXDLGFRAME);
  // With a frame of 3 and a largest page 400 wide this gives 400 + 6 + 28 = 434, unless startWidth
  // is larger.
  int width = std::max(e->startWidth, e->largestPageWidth + 2 * frame + 28);
  int height = e->startHeight + e->tabStripHeight + e->largestPageHeight + 4;
  SetWindowPos(dialog, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The change since the last layout, taken before width and height are overwritten. It moves OK
  // and Cancel below; when the size stays the same both values are 0 and the buttons stay put.
  int dw = width - e->width;
  int dh = height - e->height;
  e->width = width;
  e->height = height;
  GetWindowRect(dialog, &e->dialogRect);

  int x = 12 - frame;
  int y = e->descriptionRect.bottom + 12;
  int w = width - 24;
  int h = e->largestPageHeight + 4;
  SetWindowPos(e->siteWindow, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  SetRect(&e->siteRect, x, y, x + w, y + h);

  SIZE bar{};
  KvGetToolbarSize(e->toolbar, &bar);
  // The toolbar ends at the description's right edge, and the list is cut to stop 4 pixels before
  // it. With a right edge of 400, a bar 50 wide and a list starting at 20, barX is 350 and the
  // list becomes 326 wide.
  int barX = e->descriptionRect.right - bar.cx;
  int barY = (e->templateListRect.top + e->templateListRect.bottom - bar.cy) / 2;
  // Passing the list as the insert-after window puts the toolbar right behind it in z-order, which
  // is also the dialog's tab order.
  SetWindowPos(e->toolbar, e->templateList, barX, barY, bar.cx, bar.cy, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  SetWindowPos(e->templateList, nullptr, 0, 0, barX - 4 - e->templateListRect.left,
               e->templateListRect.bottom - e->templateListRect.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

  // The strip starts 2 pixels above the site's bottom and sits behind it in z-order, so the tabs
  // join the page area's edge.
  SetWindowPos(e->tabControl, e->siteWindow, e->siteRect.left, e->siteRect.bottom - 2, w - 1, e->tabStripHeight,
               SWP_NOACTIVATE);
  KvDlgDeltaControlMove(dialog, IDOK, dw, dh);
  KvDlgDeltaControlMove(dialog, IDCANCEL, dw, dh);
}

}  // namespace

// Builds the table once; later calls return the stored count until KvTempEdit_FreePages clears it,
// even if that count is 0. A renderer class without pages of its own gets no table, whatever the
// provider offers.
DWORD KvTempEdit_BuildPages(tKVTEMPEDIT* e) {
  if (e->pages) return e->pageCount;
  LONG rendererPages = e->rendererClass->GetPropertyPageCount();
  if (rendererPages <= 0) return 0;
  LONG providerPages = e->provider ? std::max<LONG>(0, e->provider->GetPageCount(e->rendererClass)) : 0;
  DWORD total = static_cast<DWORD>(rendererPages) + static_cast<DWORD>(providerPages);
  e->pages = static_cast<tKVTEMPEDITPAGE*>(KvGlobalAllocPtr(total * sizeof(tKVTEMPEDITPAGE)));
  if (!e->pages) return 0;
  for (DWORD i = 0; i < total; ++i) e->pages[i].index = -1;
  e->largestPageWidth = e->largestPageHeight = 0;
  // A page that cannot be had or set up ends the table before it, so every
  // entry counted holds a working page.
  DWORD ready = 0;
  while (ready < total && SetUpPage(e, ready, static_cast<DWORD>(providerPages))) ++ready;
  // The failed entry lies outside pageCount, so KvTempEdit_FreePages would not reach it.
  if (ready < total) ReleasePage(e->pages[ready]);
  e->pageCount = ready;
  return ready;
}

BOOL KvTempEdit_CreateWindows(tKVTEMPEDIT* e) {
  HINSTANCE module = KvKernel_State()->module;
  if (!RegisterSiteClass(module)) return FALSE;
  // The editor pointer travels as the creation parameter that SiteProc stores. WS_EX_CONTROLPARENT
  // lets dialog keyboard navigation enter the page's controls. The window has no size until Layout
  // runs.
  e->siteWindow = CreateWindowExW(WS_EX_CONTROLPARENT | WS_EX_CLIENTEDGE, kSiteClass, nullptr,
                                  WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_GROUP, 0, 0, 0, 0, e->dialog,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(KVTEMPEDIT_IDC_SITE)), module, e);
  if (!e->siteWindow) return FALSE;

  e->toolbar = CreateToolbarEx(e->dialog, 0x5001096C, KVTEMPEDIT_IDC_TOOLBAR, 0, nullptr, 0, nullptr, 0, 0, 0, 0, 0,
                               20);
  if (!e->toolbar) return FALSE;
  SendMessageW(e->toolbar, TB_SETEXTENDEDSTYLE, 0, TBSTYLE_EX_DRAWDDARROWS);
  SendMessageW(e->toolbar, TB_LOADIMAGES, IDB_STD_SMALL_COLOR, reinterpret_cast<LPARAM>(HINST_COMMCTRL));
  TBBUTTON buttons[2]{};
  buttons[0].iBitmap = STD_FILESAVE;
  buttons[0].idCommand = KVTEMPEDIT_CMD_SAVE;
  buttons[0].fsState = TBSTATE_ENABLED;
  buttons[0].fsStyle = TBSTYLE_BUTTON;
  buttons[1].iBitmap = STD_DELETE;
  buttons[1].idCommand = KVTEMPEDIT_CMD_DELETE;
  buttons[1].fsState = TBSTATE_ENABLED;
  buttons[1].fsStyle = TBSTYLE_BUTTON;
  SendMessageW(e->toolbar, TB_ADDBUTTONSW, 2, reinterpret_cast<LPARAM>(buttons));
  SendMessageW(e->toolbar, TB_AUTOSIZE, 0, 0);
  if (HWND tips = reinterpret_cast<HWND>(SendMessageW(e->toolbar, TB_GETTOOLTIPS, 0, 0)))
    SetWindowLongPtrW(tips, GWL_STYLE, GetWindowLongPtrW(tips, GWL_STYLE) | TTS_ALWAYSTIP);

  tKVTABSETUP setup{};
  setup.cbSize = sizeof(tKVTABSETUP);
  setup.count = KVTEMPEDIT_MAXTABS;
  e->tabControl = CreateWindowExW(WS_EX_NOPARENTNOTIFY, KVTABCONTROL_CLASS, nullptr, WS_CHILD | WS_GROUP | WS_TABSTOP | 0x60, 0,
                                  0, 0, 0, e->dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(KVTEMPEDIT_IDC_TABS)),
                                  module, &setup);
  return e->tabControl != nullptr;
}

void KvTempEdit_LabelTabs(tKVTEMPEDIT* e) {
  // Pages past the last tab could never be shown.
  while (e->pageCount > KVTEMPEDIT_MAXTABS) ReleasePage(e->pages[--e->pageCount]);
  struct {
    tKVTABSETUP head;
    tKVTABENTRY more[KVTEMPEDIT_MAXTABS];
  } tabs{};
  static_assert(sizeof(tabs) == 660);
  tabs.head.cbSize = sizeof(tabs);
  tabs.head.count = e->pageCount;
  tKVTABENTRY* entries = tabs.head.entries;
  for (DWORD i = 0; i < e->pageCount; ++i) {
    LPCWSTR title = e->pages[i].info.pszTitle ? e->pages[i].info.pszTitle : u"";
    WCHAR* text = entries[i].text;
    // A title that doesn't fit keeps its first 28 characters and gets three dots: 40 characters
    // become 31. The count given to lstrcpynW includes the terminator, hence 29 and 4.
    if (lstrlenW(title) >= KVTAB_TEXTLEN) {
      lstrcpynW(text, title, 29);
      lstrcpynW(text + 28, u"...", 4);
    } else {
      lstrcpynW(text, title, KVTAB_TEXTLEN);
    }
    entries[i].data = static_cast<DWORD>(e->pages[i].index);
  }
  SendMessageW(e->tabControl, KVTCM_SETITEMS, 0, reinterpret_cast<LPARAM>(&tabs));
}

IKvTemplatePage* KvTempEdit_ShownPage(const tKVTEMPEDIT* e) {
  return e->pages && e->currentPage < e->pageCount ? e->pages[e->currentPage].page : nullptr;
}

void KvTempEdit_TemplateChanged(const tKVTEMPEDIT* e) {
  if (IKvTemplatePage* page = KvTempEdit_ShownPage(e)) page->TemplateChanged();
}

// Also serves for the first page, when nothing is active yet, and for showing the current page
// again. currentPage must already be an index into the table, as only n is checked.
void KvTempEdit_ShowPage(tKVTEMPEDIT* e, DWORD n) {
  if (!e->pages || n >= e->pageCount) return;
  tKVTEMPEDITPAGE& shown = e->pages[e->currentPage];
  if (shown.page && shown.page->IsPageDirty() == S_OK && FAILED(shown.page->Apply())) {
    // The page keeps its unsaved edits on screen.
    SendMessageW(e->tabControl, KVTCM_SETCURSEL, e->currentPage, 0);
    return;
  }
  // Read before the pages change, because taking down one page and activating another can move the
  // focus.
  bool tabsHadFocus = e->tabControl && GetFocus() == e->tabControl;
  if (shown.page && shown.active) shown.page->Deactivate();
  shown.active = FALSE;
  e->currentPage = n;
  // Must run before GetClientRect, since it gives the site window its size.
  Layout(e);
  RECT r;
  GetClientRect(e->siteWindow, &r);
  InflateRect(&r, -2, -2);
  tKVTEMPEDITPAGE& next = e->pages[n];
  next.page->Activate(e->siteWindow, &r, FALSE);
  next.active = TRUE;
  SendMessageW(e->tabControl, KVTCM_SETCURSEL, n, 0);
  if (tabsHadFocus) SetFocus(e->tabControl);
}

// Each page is released while its entry still exists. Clearing the pointer lets
// KvTempEdit_BuildPages start over.
void KvTempEdit_FreePages(tKVTEMPEDIT* e) {
  if (!e->pages) return;
  for (DWORD i = 0; i < e->pageCount; ++i) ReleasePage(e->pages[i]);
  KvGlobalFreePtr(e->pages);
  e->pages = nullptr;
  e->pageCount = 0;
}
