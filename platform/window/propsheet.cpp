/*
 * Builds and runs property sheets and wizards on top of the dialog functions. PropertySheetW
 * gathers the pages, writes a dialog template big enough for the largest one and starts it with
 * SheetProc, modal or modeless. A Sheet object carries the state; the dialog and its tab strip
 * both hold a pointer to it. Page windows are created on first showing by Select, and pages are
 * asked for consent through WM_NOTIFY, answering in DWLP_MSGRESULT. The Sheet also owns the page
 * handles and frees them when it goes.
 */
#include "platform/window/propsheet.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/lasterror.h"
#include "platform/modules/resource.h"
#include "platform/unicode.h"
#include "platform/window.h"
#include "platform/window/dialog_internal.h"
#include "platform/window/dlgtemplate_writer.h"

// A page: its record copied, its template found, its size and title read.
struct PlatPropPage {
  // psp() points into this buffer and is handed to the page dialog as its lParam, so the vector
  // must not be resized once the page exists.
  std::vector<BYTE> record;  // PROPSHEETPAGEW and any bytes the caller added behind it
  // Not copied: a template in memory has to outlive the page.
  const void* tmpl = nullptr;
  std::u16string title;
  // In dialog units, as read from the template; the sheet converts them to pixels once its window
  // exists.
  short cx = 0, cy = 0;
  PROPSHEETPAGEW* psp() { return reinterpret_cast<PROPSHEETPAGEW*>(record.data()); }
};

// Named apart from other files of this folder: unity builds join them.
namespace propsheet_impl {

constexpr WCHAR kTabClass[] = u"PlatPropSheetTabs";
// Layout in dialog units.
constexpr int kMargin = 7;
constexpr int kTabRow = 14;
constexpr int kButtonW = 50, kButtonH = 14, kButtonGap = 4;
constexpr int kTabPad = 6;  // pixels either side of a tab's text
constexpr int kTabArrow = 16;  // pixels of each scroll arrow of a row too wide to show whole

// State of one sheet. pages and windows run in parallel, so one index serves both, and a null
// window means that page has not been shown yet. tabs stays null for a wizard.
struct Sheet {
  DWORD flags = 0;
  bool closed = false;  // a modeless sheet after OK, Finish or Cancel
  std::vector<HPROPSHEETPAGE> pages;
  std::vector<HPROPSHEETPAGE> made;  // destroyed with the sheet
  std::vector<HWND> windows;  // made on first showing
  // -1 until Select has shown a page.
  int current = -1;
  int start = 0;
  HWND tabs = nullptr;
  RECT pageRect{};
  // Rebuilt by LayoutTabs at each paint, and used between paints to find the tab under a click.
  std::vector<RECT> tabRects;
  // A row wider than the strip scrolls: the first tab shown, and the
  // selection the row was last scrolled to.
  int firstTab = 0;
  // While it equals current the row is left where it is, so scrolling with the arrows is not
  // undone by the next paint.
  int scrolledTo = -1;
  bool tabsScroll = false;
};

// Null until WM_INITDIALOG has stored the pointer, and again after a modeless sheet has freed
// itself, so message handlers have to check it.
Sheet* SheetOf(HWND sheet) { return reinterpret_cast<Sheet*>(GetWindowLongPtrW(sheet, DWLP_USER)); }

bool Wizard(const Sheet* s) { return (s->flags & PSH_WIZARD) != 0; }

// A page's resource id: its template's name (or, for a template in memory, its address).
LRESULT PageId(const Sheet* s, int i) {
  return reinterpret_cast<LRESULT>(s->pages[static_cast<size_t>(i)]->psp()->pszTemplate);
}

// Gives -1 for an unknown id, which Select rejects as out of range. With duplicate ids the first
// page wins.
int IndexOfId(const Sheet* s, LRESULT id) {
  for (size_t i = 0; i < s->pages.size(); ++i)
    if (PageId(s, static_cast<int>(i)) == id) return static_cast<int>(i);
  return -1;
}

void FreeSheet(Sheet* s) {
  // Every handle in pages is also in made, so going through made alone frees each page once.
  for (HPROPSHEETPAGE p : s->made) DestroyPropertySheetPage(p);
  delete s;
}

// The sheet is done: a modal one ends its loop, a modeless one stays until its owner destroys it.
void Finish(HWND sheet, Sheet* s, INT_PTR result) {
  if (!(s->flags & PSH_MODELESS)) {
    EndDialog(sheet, result);
    return;
  }
  // Hiding the page and setting closed make later buttons do nothing and PSM_GETCURRENTPAGEHWND
  // answer null, by which the owner learns that the sheet can be destroyed.
  s->closed = true;
  if (s->current >= 0 && s->windows[s->current]) ShowWindow(s->windows[s->current], SW_HIDE);
}

// Next and Finish occupy the same place, so exactly one of them is shown. PSWIZB_DISABLEDFINISH
// brings up Finish greyed. On a plain sheet these buttons do not exist and nothing happens.
void SetWizardButtons(HWND sheet, DWORD flags) {
  const bool finish = (flags & (PSWIZB_FINISH | PSWIZB_DISABLEDFINISH)) != 0;
  if (HWND back = GetDlgItem(sheet, ID_PSBACK)) EnableWindow(back, (flags & PSWIZB_BACK) != 0);
  if (HWND next = GetDlgItem(sheet, ID_PSNEXT)) {
    ShowWindow(next, finish ? SW_HIDE : SW_SHOW);
    EnableWindow(next, (flags & PSWIZB_NEXT) != 0);
  }
  if (HWND done = GetDlgItem(sheet, ID_PSFINISH)) {
    ShowWindow(done, finish ? SW_SHOW : SW_HIDE);
    EnableWindow(done, (flags & PSWIZB_FINISH) != 0);
  }
}

LRESULT Notify(HWND sheet, HWND page, UINT code, LPARAM lParam) {
  PSHNOTIFY n{};
  n.hdr.hwndFrom = sheet;
  n.hdr.code = code;
  n.lParam = lParam;
  // Cleared first, so a page that sets no answer reads as 0 and not as its reply to an earlier
  // notification.
  SetWindowLongPtrW(page, DWLP_MSGRESULT, 0);
  SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
  // The page may have been destroyed while handling the message; that counts as 0.
  return IsWindow(page) ? GetWindowLongPtrW(page, DWLP_MSGRESULT) : 0;
}

// Shows page i; false when the page being left refuses (PSN_KILLACTIVE
// answered TRUE) or page i cannot be made.
bool Select(HWND sheet, Sheet* s, int i) {
  if (i < 0 || i >= static_cast<int>(s->pages.size())) return false;
  if (i == s->current) return true;
  // The page being left is asked before anything changes, so after a refusal it simply stays
  // current.
  if (s->current >= 0) {
    if (Notify(sheet, s->windows[s->current], PSN_KILLACTIVE, 0)) return false;
  }
  // Created on first showing only. If that fails, the old page is still visible and current, as it
  // is hidden only further down.
  if (!s->windows[i]) {
    PlatPropPage* p = s->pages[i];
    HWND page = PlatCreatePageDialog(p->psp()->hInstance, p->tmpl, sheet, p->psp()->pfnDlgProc,
                                     reinterpret_cast<LPARAM>(p->psp()));
    if (!page) return false;
    s->windows[i] = page;
    SetWindowPos(page, HWND_TOP, s->pageRect.left, s->pageRect.top, s->pageRect.right - s->pageRect.left,
                 s->pageRect.bottom - s->pageRect.top, SWP_NOACTIVATE);
  }
  if (s->current >= 0) ShowWindow(s->windows[s->current], SW_HIDE);
  s->current = i;
  // Default buttons go in before PSN_SETACTIVE, so a page can replace them from its handler with
  // PSM_SETWIZBUTTONS. The first page gets Next alone, later ones Back and Next.
  if (Wizard(s)) SetWizardButtons(sheet, (i > 0 ? PSWIZB_BACK : 0) | PSWIZB_NEXT);
  ShowWindow(s->windows[i], SW_SHOW);
  Notify(sheet, s->windows[i], PSN_SETACTIVE, 0);
  // Repainting also runs the tab layout again, which scrolls the new selection into view.
  if (s->tabs) InvalidateRect(s->tabs, nullptr, TRUE);
  return true;
}

// OK and Apply: the page being left checks its fields, then every page made
// so far applies; false (and the refusing page shown) when one refuses.
bool Apply(HWND sheet, Sheet* s, bool closing) {
  if (s->current >= 0 && Notify(sheet, s->windows[s->current], PSN_KILLACTIVE, 0)) return false;
  for (size_t i = 0; i < s->windows.size(); ++i) {
    // A page never shown has no window and so no changes to apply.
    if (!s->windows[i]) continue;
    // lParam tells the page whether the sheet is closing: TRUE for OK, FALSE for Apply.
    if (Notify(sheet, s->windows[i], PSN_APPLY, closing ? TRUE : FALSE) != PSNRET_NOERROR) {
      Select(sheet, s, static_cast<int>(i));
      return false;
    }
  }
  // Everything is applied, so the button stays grey until a page sends PSM_CHANGED again.
  if (HWND apply = GetDlgItem(sheet, ID_APPLY_NOW)) EnableWindow(apply, FALSE);
  return true;
}

// Places the page area and tab strip with the same margins and tab row that SheetTemplate used for
// the dialog's size; the two must change together. A page of 200 by 100 units lands at 7,21 to
// 207,121 on a sheet with tabs and at 7,7 on a wizard.
void Layout(HWND sheet, Sheet* s) {
  short cx = 0, cy = 0;
  for (HPROPSHEETPAGE p : s->pages) {
    cx = std::max(cx, p->cx);
    cy = std::max(cy, p->cy);
  }
  const int tabRow = Wizard(s) ? 0 : kTabRow;
  RECT tabs{kMargin, kMargin, kMargin + cx, kMargin + kTabRow};
  RECT page{kMargin, kMargin + tabRow, kMargin + cx, kMargin + tabRow + cy};
  // Conversion to pixels depends on the dialog's font, so it has to wait until the window exists.
  MapDialogRect(sheet, &tabs);
  MapDialogRect(sheet, &page);
  s->pageRect = page;
  if (Wizard(s)) return;  // one page at a time, no tabs
  s->tabs = CreateWindowExW(0, kTabClass, u"", WS_CHILD | WS_VISIBLE, tabs.left, tabs.top, tabs.right - tabs.left,
                            tabs.bottom - tabs.top, sheet, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(ID_PSTABS)),
                            nullptr, nullptr);
  if (s->tabs) {
    // Stored only after creation, so messages the strip receives while being created find no
    // sheet; TabsProc allows for that.
    SetWindowLongPtrW(s->tabs, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(s));
    SendMessageW(s->tabs, WM_SETFONT, SendMessageW(sheet, WM_GETFONT, 0, 0), FALSE);
  }
}

// Returns TRUE for messages it handled; the actual answer to a PSM_ message travels in
// DWLP_MSGRESULT.
INT_PTR CALLBACK SheetProc(HWND sheet, UINT msg, WPARAM wParam, LPARAM lParam) {
  Sheet* s = SheetOf(sheet);
  switch (msg) {
    case WM_INITDIALOG: {
      s = reinterpret_cast<Sheet*>(lParam);
      // Stored before any page is created, because a page may send the sheet messages from its own
      // WM_INITDIALOG.
      SetWindowLongPtrW(sheet, DWLP_USER, lParam);
      Layout(sheet, s);
      // If the start page cannot be created, the first page is tried instead.
      if (!Select(sheet, s, s->start)) Select(sheet, s, 0);
      return TRUE;
    }
    case WM_COMMAND:
      if (!s) return FALSE;
      switch (LOWORD(wParam)) {
        case IDOK:
          if (s->closed) return TRUE;
          // The sheet's result is 1 after OK or Finish and 0 after Cancel.
          if (Apply(sheet, s, true)) Finish(sheet, s, 1);
          return TRUE;
        case IDCANCEL:
          if (s->closed) return TRUE;
          // A nonzero answer from the current page keeps the sheet open. Otherwise each page made
          // so far gets PSN_RESET to drop its changes.
          if (s->current >= 0 && Notify(sheet, s->windows[s->current], PSN_QUERYCANCEL, 0)) return TRUE;
          for (HWND page : s->windows)
            if (page) Notify(sheet, page, PSN_RESET, 0);
          Finish(sheet, s, 0);
          return TRUE;
        case ID_PSBACK:
        case ID_PSNEXT: {
          if (s->closed || s->current < 0) return TRUE;
          const bool back = LOWORD(wParam) == ID_PSBACK;
          const LRESULT to = Notify(sheet, s->windows[s->current], back ? PSN_WIZBACK : PSN_WIZNEXT, 0);
          if (to == -1) return TRUE;
          // An answer of 0 means the neighbouring page, -1 means stay, and anything else is the id
          // of the page to show. From index 2, Next with 0 goes to 3. Going past either end or
          // naming an unknown id is turned down by Select.
          const int target = to == 0 ? s->current + (back ? -1 : 1) : IndexOfId(s, to);
          Select(sheet, s, target);
          return TRUE;
        }
        case ID_PSFINISH:
          if (s->closed || s->current < 0) return TRUE;
          // The current page must first release its fields and then agree to finish; a nonzero
          // answer to either keeps the wizard open.
          if (Notify(sheet, s->windows[s->current], PSN_KILLACTIVE, 0)) return TRUE;
          if (Notify(sheet, s->windows[s->current], PSN_WIZFINISH, 0)) return TRUE;
          Finish(sheet, s, 1);
          return TRUE;
        case ID_APPLY_NOW:
          Apply(sheet, s, false);
          return TRUE;
      }
      return FALSE;
    case PSM_CHANGED:
      if (HWND apply = GetDlgItem(sheet, ID_APPLY_NOW)) EnableWindow(apply, TRUE);
      return TRUE;
    case PSM_SETCURSEL:
      SetWindowLongPtrW(sheet, DWLP_MSGRESULT, s && Select(sheet, s, static_cast<int>(wParam)));
      return TRUE;
    case PSM_ISDIALOGMESSAGE:
      // Tab, arrows, Enter and mnemonics through the sheet and its page.
      SetWindowLongPtrW(sheet, DWLP_MSGRESULT, lParam && IsDialogMessageW(sheet, reinterpret_cast<MSG*>(lParam)));
      return TRUE;
    case PSM_GETCURRENTPAGEHWND:
      SetWindowLongPtrW(sheet, DWLP_MSGRESULT,
                        reinterpret_cast<LONG_PTR>(s && !s->closed && s->current >= 0 ? s->windows[s->current]
                                                                                       : nullptr));
      return TRUE;
    case PSM_SETWIZBUTTONS:
      if (s && Wizard(s)) SetWizardButtons(sheet, static_cast<DWORD>(lParam));
      return TRUE;
    case PSM_PRESSBUTTON: {
      // Ordered by the PSBTN_ values, from PSBTN_BACK at 0 to PSBTN_CANCEL at 5, so wParam can
      // index it directly.
      static const int kIds[] = {ID_PSBACK, ID_PSNEXT, ID_PSFINISH, IDOK, ID_APPLY_NOW, IDCANCEL};
      if (wParam < sizeof kIds / sizeof kIds[0]) {
        HWND button = GetDlgItem(sheet, kIds[wParam]);
        // Posted, as a click would be: the page asking may be in the middle of its own work.
        if (button && IsWindowEnabled(button))
          PostMessageW(sheet, WM_COMMAND, MAKEWPARAM(kIds[wParam], BN_CLICKED), reinterpret_cast<LPARAM>(button));
      }
      return TRUE;
    }
    case PSM_SETCURSELID: {
      const int i = s ? IndexOfId(s, lParam) : -1;
      SetWindowLongPtrW(sheet, DWLP_MSGRESULT, i >= 0 && Select(sheet, s, i));
      return TRUE;
    }
    case PSM_HWNDTOINDEX: {
      // Stays -1 for an unknown window. Pages without a window are passed over, so a null wParam
      // does not match them.
      LONG_PTR index = -1;
      for (size_t i = 0; s && i < s->windows.size(); ++i)
        if (s->windows[i] && s->windows[i] == reinterpret_cast<HWND>(wParam)) index = static_cast<LONG_PTR>(i);
      SetWindowLongPtrW(sheet, DWLP_MSGRESULT, index);
      return TRUE;
    }
    case PSM_INDEXTOHWND:
      SetWindowLongPtrW(sheet, DWLP_MSGRESULT,
                        reinterpret_cast<LONG_PTR>(s && wParam < s->windows.size() ? s->windows[wParam] : nullptr));
      return TRUE;
    case PSM_IDTOINDEX: SetWindowLongPtrW(sheet, DWLP_MSGRESULT, s ? IndexOfId(s, lParam) : -1); return TRUE;
    case PSM_INDEXTOID:
      SetWindowLongPtrW(sheet, DWLP_MSGRESULT, s && wParam < s->pages.size() ? PageId(s, static_cast<int>(wParam)) : 0);
      return TRUE;
    case WM_NCDESTROY:
      // Only a modeless sheet frees itself here; for a modal one PropertySheetW still holds the
      // object and frees it after the loop. The pointer is cleared first so that later messages
      // find none.
      if (s && (s->flags & PSH_MODELESS)) {
        SetWindowLongPtrW(sheet, DWLP_USER, 0);
        FreeSheet(s);
      }
      return FALSE;
    case WM_PAINT: {
      if (!s) return FALSE;
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(sheet, &ps);
      RECT frame = s->pageRect;
      InflateRect(&frame, 2, 2);
      // Undoes the growth at the top, since the tab strip draws that edge of the frame.
      frame.top += 2;
      if (Wizard(s)) {
        // An etched line between the page and the buttons.
        RECT line{0, frame.bottom + 2, 0, frame.bottom + 4};
        RECT client{};
        GetClientRect(sheet, &client);
        line.right = client.right;
        DrawEdge(dc, &line, EDGE_ETCHED, BF_TOP);
      } else {
        DrawEdge(dc, &frame, EDGE_RAISED, BF_LEFT | BF_RIGHT | BF_BOTTOM);
      }
      EndPaint(sheet, &ps);
      return TRUE;
    }
  }
  return FALSE;
}

// The tab strip: one tab per page, the selected one raised and joined to
// the page below; a click selects. A row wider than the strip shows two
// arrows at its right end that scroll it a tab at a time, and a newly
// selected tab is scrolled into view.
int TabsRight(HWND tabs, const Sheet* s) {
  RECT client;
  GetClientRect(tabs, &client);
  // The right limit for tabs. With arrows showing, a strip 300 pixels wide leaves 268 for them.
  return s->tabsScroll ? client.right - 2 * kTabArrow : client.right;
}

RECT TabsArrow(HWND tabs, bool next) {
  RECT client;
  GetClientRect(tabs, &client);
  // In a strip 300 pixels wide the back arrow spans 268 to 284 and the next arrow 284 to 300.
  const int left = client.right - (next ? 1 : 2) * kTabArrow;
  return RECT{left, 2, left + kTabArrow, client.bottom - 2};
}

// The largest first tab from which the rest of the row fits.
int TabsLastFirst(const std::vector<int>& widths, int room) {
  // Counts back from the last tab while the sum still fits. Widths 60, 80, 70 and 50 in a room of
  // 130 give index 2, as 50 and 70 fit and 80 more do not. A last tab wider than the room is still
  // returned, so one tab remains to show.
  int first = static_cast<int>(widths.size()), used = 0;
  while (first > 0 && used + widths[static_cast<size_t>(first - 1)] <= room) used += widths[static_cast<size_t>(--first)];
  return std::min(first, std::max(0, static_cast<int>(widths.size()) - 1));
}

// Measures the titles with the font selected into dc, so the caller has to select it first. Leaves
// the rectangles in tabRects in strip coordinates.
void LayoutTabs(HWND tabs, HDC dc, Sheet* s) {
  RECT client;
  GetClientRect(tabs, &client);
  s->tabRects.clear();
  std::vector<int> widths;
  int total = 0;
  for (HPROPSHEETPAGE p : s->pages) {
    SIZE text{};
    GetTextExtentPoint32W(dc, p->title.c_str(), static_cast<int>(p->title.size()), &text);
    widths.push_back(text.cx + 2 * kTabPad);
    total += widths.back();
  }
  s->tabsScroll = total > client.right;
  const int room = TabsRight(tabs, s);
  const int count = static_cast<int>(widths.size());
  // The clamp also pulls back a firstTab that TabsArrowClick pushed beyond the end, or that no
  // longer fits after the widths changed.
  if (!s->tabsScroll) s->firstTab = 0;
  else s->firstTab = std::clamp(s->firstTab, 0, TabsLastFirst(widths, room));
  // Runs only when the selection changed. A tab to the left becomes the first one; for a tab to
  // the right the row advances until its right edge fits, at most until it is itself the first.
  if (s->tabsScroll && s->current != s->scrolledTo && s->current >= 0 && s->current < count) {
    if (s->current < s->firstTab) s->firstTab = s->current;
    auto rightOf = [&](int index) {
      int x = 0;
      for (int i = s->firstTab; i <= index; ++i) x += widths[static_cast<size_t>(i)];
      return x;
    };
    while (s->firstTab < s->current && rightOf(s->current) > room) ++s->firstTab;
  }
  s->scrolledTo = s->current;
  // Starting at a negative x puts firstTab at 0. With widths 60 and 80 before it, the row begins
  // at -140 and the hidden tabs end at or before 0.
  int x = 0;
  for (int i = 0; i < s->firstTab; ++i) x -= widths[static_cast<size_t>(i)];
  for (int w : widths) {
    RECT r{x, 2, x + w, client.bottom};
    s->tabRects.push_back(r);
    x = r.right;
  }
}

// A click on an arrow moves the row one tab; true when it was one.
bool TabsArrowClick(HWND tabs, Sheet* s, POINT p) {
  // Moves firstTab only; the repaint requested below recalculates the rectangles.
  if (!s->tabsScroll) return false;
  RECT back = TabsArrow(tabs, false), next = TabsArrow(tabs, true);
  if (PtInRect(&back, p)) s->firstTab = std::max(0, s->firstTab - 1);
  else if (PtInRect(&next, p)) ++s->firstTab;  // held to the row's end at layout
  else return false;
  InvalidateRect(tabs, nullptr, TRUE);
  return true;
}

void PaintTabs(HWND tabs, Sheet* s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(tabs, &ps);
  RECT client;
  GetClientRect(tabs, &client);
  FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
  // Has to come before LayoutTabs, which measures text with this font.
  HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(tabs, WM_GETFONT, 0, 0)));
  LayoutTabs(tabs, dc, s);
  // The line the page frame starts with, broken under the selected tab.
  RECT base{client.left - 2, client.bottom - 2, client.right + 2, client.bottom + 2};
  DrawEdge(dc, &base, EDGE_RAISED, BF_TOP);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  const int right = TabsRight(tabs, s);
  for (size_t i = 0; i < s->tabRects.size(); ++i) {
    RECT r = s->tabRects[i];
    // Skips tabs scrolled out at the left or lying wholly beyond the right limit. One cut by the
    // limit is still drawn.
    if (r.right <= 0 || r.left >= right) continue;
    bool selected = static_cast<int>(i) == s->current;
    // The selected tab grows two pixels to each side and its top moves from 2 to 0, so it stands
    // above its neighbours.
    if (selected) InflateRect(&r, 2, 0), r.top -= 2, r.bottom += 1;
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    DrawEdge(dc, &r, EDGE_RAISED, BF_LEFT | BF_TOP | BF_RIGHT);
    RECT text = r;
    DrawTextW(dc, s->pages[i]->title.c_str(), -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  // The strip's font is taken out of the DC before EndPaint releases it.
  SelectObject(dc, oldFont);
  if (s->tabsScroll) {
    // The arrows cover the tab cut at the strip's end.
    RECT cover{right, 0, client.right, client.bottom - 2};
    FillRect(dc, &cover, GetSysColorBrush(COLOR_BTNFACE));
    RECT back = TabsArrow(tabs, false), next = TabsArrow(tabs, true);
    // Once the last tab ends within the limit there is nothing more to scroll to, so the next
    // arrow is drawn inactive.
    const bool atEnd = !s->tabRects.empty() && s->tabRects.back().right <= right;
    DrawFrameControl(dc, &back, DFC_SCROLL, DFCS_SCROLLLEFT | (s->firstTab == 0 ? DFCS_INACTIVE : 0));
    DrawFrameControl(dc, &next, DFC_SCROLL, DFCS_SCROLLRIGHT | (atEnd ? DFCS_INACTIVE : 0));
  }
  EndPaint(tabs, &ps);
}

LRESULT CALLBACK TabsProc(HWND tabs, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* s = reinterpret_cast<Sheet*>(GetWindowLongPtrW(tabs, GWLP_USERDATA));
  switch (msg) {
    case WM_PAINT:
      if (!s) break;
      PaintTabs(tabs, s);
      return 0;
    case WM_SETFONT:
      // Kept as a window property because GWLP_USERDATA already holds the Sheet pointer.
      // WM_DESTROY removes it.
      SetPropW(tabs, u"PlatTabsFont", reinterpret_cast<HANDLE>(wParam));
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(GetPropW(tabs, u"PlatTabsFont"));
    case WM_LBUTTONDOWN: {
      if (!s) break;
      POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      // A tab cut at the limit has a rectangle reaching under the arrows; clicks there must not
      // select it.
      if (TabsArrowClick(tabs, s, p) || p.x >= TabsRight(tabs, s)) return 0;
      // Goes through the sheet rather than calling a page directly, so the current page can refuse
      // to be left.
      for (size_t i = 0; i < s->tabRects.size(); ++i)
        if (PtInRect(&s->tabRects[i], p)) SendMessageW(GetParent(tabs), PSM_SETCURSEL, i, 0);
      return 0;
    }
    case WM_DESTROY:
      RemovePropW(tabs, u"PlatTabsFont");
      break;
  }
  return DefWindowProcW(tabs, msg, wParam, lParam);
}

void RegisterTabs() {
  // A static initialised by a lambda registers the class once per process, however many sheets are
  // opened.
  static const ATOM atom = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = TabsProc;
    wc.lpszClassName = kTabClass;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    return RegisterClassW(&wc);
  }();
  (void)atom;
}

// A caption given as a resource id is treated as empty. With PSH_PROPTITLE, the caption Disk
// becomes Properties for Disk, except on a wizard.
std::u16string Caption(const PROPSHEETHEADERW* h) {
  std::u16string caption = h->pszCaption && !IS_INTRESOURCE(h->pszCaption) ? h->pszCaption : u"";
  if ((h->dwFlags & PSH_PROPTITLE) && !(h->dwFlags & PSH_WIZARD)) caption = u"Properties for " + caption;
  return caption;
}

std::vector<BYTE> SheetTemplate(const PROPSHEETHEADERW* h, short pageCx, short pageCy) {
  const bool wizard = (h->dwFlags & PSH_WIZARD) != 0;
  const bool apply = !wizard && !(h->dwFlags & PSH_NOAPPLYNOW);
  const int cx = pageCx + 2 * kMargin;
  // All in dialog units. A page of 200 by 100 with tabs gives a width of 214, buttons at 7 + 14 +
  // 100 + 7 = 128 and a height of 149.
  const int buttonsY = kMargin + (wizard ? 0 : kTabRow) + pageCy + kMargin;
  const int cy = buttonsY + kButtonH + kMargin;
  PlatDlgTemplateWriter w;
  const std::u16string caption = Caption(h);
  // The count of 4, 3 or 2 must equal the number of Button calls made below for the same case.
  w.Dialog(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_3DLOOK | WS_CLIPCHILDREN,
           (h->dwFlags & PSH_NOCONTEXTHELP) || wizard ? 0 : WS_EX_CONTEXTHELP, wizard ? 4 : apply ? 3 : 2, cx, cy,
           caption.c_str());
  // Buttons are placed from the right edge. At a width of 214, Apply sits at 157, Cancel at 103
  // and OK at 49; a wizard has Cancel at 157, Next and Finish at 99 and Back at 49.
  int x = cx - kMargin - kButtonW;
  if (wizard) {
    // Back and Next side by side, Finish in Next's place, Cancel apart at the right.
    const int nextX = x - kButtonW - 2 * kButtonGap;
    w.Button(0, nextX - kButtonW, buttonsY, kButtonW, kButtonH, ID_PSBACK, u"< &Back");
    w.Button(BS_DEFPUSHBUTTON, nextX, buttonsY, kButtonW, kButtonH, ID_PSNEXT, u"&Next >");
    w.Button(0, nextX, buttonsY, kButtonW, kButtonH, ID_PSFINISH, u"Finish");
    w.Button(0, x, buttonsY, kButtonW, kButtonH, IDCANCEL, u"Cancel");
    return w.take();
  }
  if (apply) {
    // Starts disabled, as nothing has changed yet; PSM_CHANGED enables it.
    w.Button(WS_DISABLED, x, buttonsY, kButtonW, kButtonH, ID_APPLY_NOW, u"&Apply");
    x -= kButtonW + kButtonGap;
  }
  int cancelX = x, okX = x - kButtonW - kButtonGap;
  w.Button(BS_DEFPUSHBUTTON, okX, buttonsY, kButtonW, kButtonH, IDOK, u"OK");
  w.Button(0, cancelX, buttonsY, kButtonW, kButtonH, IDCANCEL, u"Cancel");
  return w.take();
}

// The page's template: in memory, or a dialog resource of its module.
const void* PageTemplate(const PROPSHEETPAGEW* psp) {
  if (psp->dwFlags & PSP_DLGINDIRECT) return psp->pResource;
  HRSRC res = psp->pszTemplate ? FindResourceW(psp->hInstance, psp->pszTemplate, RT_DIALOG) : nullptr;
  HGLOBAL mem = res ? LoadResource(psp->hInstance, res) : nullptr;
  return mem ? LockResource(mem) : nullptr;
}

}  // namespace propsheet_impl

extern "C" HPROPSHEETPAGE CreatePropertySheetPageW(LPCPROPSHEETPAGEW page) {
  if (!page || page->dwSize < sizeof(PROPSHEETPAGEW) || !page->pfnDlgProc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const void* tmpl = propsheet_impl::PageTemplate(page);
  PlatDlgTemplate parsed;
  if (!tmpl || !PlatParseDialogTemplate(tmpl, SIZE_MAX, &parsed)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  auto* p = new (std::nothrow) PlatPropPage;
  if (!p) return nullptr;
  // Copies dwSize bytes rather than the size of the structure, so data the caller placed behind it
  // reaches the page's dialog procedure too.
  p->record.assign(reinterpret_cast<const BYTE*>(page), reinterpret_cast<const BYTE*>(page) + page->dwSize);
  p->tmpl = tmpl;
  p->cx = parsed.cx;
  p->cy = parsed.cy;
  // A title string in the record wins; without the flag, or with a resource id, the template's own
  // title is used.
  if ((page->dwFlags & PSP_USETITLE) && page->pszTitle && !IS_INTRESOURCE(page->pszTitle))
    p->title = page->pszTitle;
  else
    p->title = parsed.title;
  // Matched by the decrement in DestroyPropertySheetPage, so the counter has to outlive the page.
  if (page->pcRefParent) ++*page->pcRefParent;
  return p;
}

extern "C" BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page) {
  if (!page) return FALSE;
  // Done before the delete, because the counter's address is stored in the page's record.
  if (page->psp()->pcRefParent) --*page->psp()->pcRefParent;
  delete page;
  return TRUE;
}

extern "C" INT_PTR PropertySheetW(LPCPROPSHEETHEADERW header) {
  if (!header || header->dwSize < sizeof(PROPSHEETHEADERW) || header->nPages == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  auto* sheet = new (std::nothrow) propsheet_impl::Sheet;
  if (!sheet) return -1;
  sheet->flags = header->dwFlags;
  for (UINT i = 0; i < header->nPages; ++i) {
    HPROPSHEETPAGE p = nullptr;
    if (header->dwFlags & PSH_PROPSHEETPAGE) {
      auto* record = reinterpret_cast<const BYTE*>(header->ppsp);
      size_t offset = 0;
      // Records lie back to back and may differ in size, so each offset is the sum of the earlier
      // dwSize values: after records of 120 and 136 bytes the third starts at 256.
      for (UINT k = 0; k < i; ++k) offset += reinterpret_cast<const PROPSHEETPAGEW*>(record + offset)->dwSize;
      p = CreatePropertySheetPageW(reinterpret_cast<const PROPSHEETPAGEW*>(record + offset));
      if (p) sheet->made.push_back(p);
    } else {
      p = header->phpage[i];
      if (p) sheet->made.push_back(p);  // the sheet takes over pages given by handle
    }
    // A page that could not be made is left out, so there may be fewer pages than nPages, and
    // nStartPage below counts the remaining ones.
    if (p) sheet->pages.push_back(p);
  }
  const bool modeless = (header->dwFlags & PSH_MODELESS) != 0;
  if (sheet->pages.empty()) {
    propsheet_impl::FreeSheet(sheet);
    // A modeless caller expects a window handle, so failure is 0 there and -1 for a modal sheet.
    return modeless ? 0 : -1;
  }
  sheet->windows.assign(sheet->pages.size(), nullptr);
  if (header->dwFlags & PSH_USEPSTARTPAGE) {
    // Compares titles without regard to case. The last match wins, and with no match the sheet
    // starts at its first page.
    for (size_t i = 0; i < sheet->pages.size(); ++i)
      if (header->pStartPage && !IS_INTRESOURCE(header->pStartPage) &&
          Plat_CompareNoCase(sheet->pages[i]->title.c_str(), header->pStartPage) == 0)
        sheet->start = static_cast<int>(i);
  } else if (header->nStartPage < sheet->pages.size()) {
    sheet->start = static_cast<int>(header->nStartPage);
  }
  short cx = 0, cy = 0;
  for (HPROPSHEETPAGE p : sheet->pages) {
    cx = std::max(cx, p->cx);
    cy = std::max(cy, p->cy);
  }
  // The class must exist before the dialog does, as Layout creates the strip during WM_INITDIALOG.
  propsheet_impl::RegisterTabs();
  std::vector<BYTE> tmpl = propsheet_impl::SheetTemplate(header, cx, cy);
  if (modeless) {
    // The sheet frees itself when its window is destroyed.
    HWND window = CreateDialogIndirectParamW(header->hInstance, reinterpret_cast<LPCDLGTEMPLATEW>(tmpl.data()),
                                             header->hwndParent, propsheet_impl::SheetProc,
                                             reinterpret_cast<LPARAM>(sheet));
    if (!window) {
      propsheet_impl::FreeSheet(sheet);
      return 0;
    }
    // The template carries no WS_VISIBLE, so a modeless sheet has to be shown explicitly.
    ShowWindow(window, SW_SHOW);
    return reinterpret_cast<INT_PTR>(window);
  }
  const INT_PTR result = PlatRunModalDialog(header->hInstance, tmpl.data(), tmpl.size(), header->hwndParent,
                                            propsheet_impl::SheetProc, reinterpret_cast<LPARAM>(sheet), true);
  // Safe to free only now that the modal loop has ended, since SheetProc uses the object until
  // then.
  propsheet_impl::FreeSheet(sheet);
  return result;
}
