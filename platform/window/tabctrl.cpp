// The tab control ("SysTabControl32"): one row of labelled tabs along the
// top, each carrying an item value, and the display area under them. A
// click on a tab asks the parent (TCN_SELCHANGING, nonzero refuses) and then
// tells it (TCN_SELCHANGE); TCM_SETCURSEL selects without telling.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/window/commctrl.h"
#include "platform/window/commctrl_internal.h"
#include "platform/window/input.h"
#include "platform/window/message.h"
#include "platform/window/paint.h"
#include "platform/window/wnd.h"
#include "platform/window/wndclass_internal.h"

namespace {

constexpr int kTabPadX = 6;     // each side of a label
constexpr int kTabHeight = 20;  // height of the tab row
constexpr int kTabBorder = 2;   // the display area's frame

// The width is a cached measurement that painting and hit testing rely on; MeasureTabs must run
// after a change of text or font.
struct TabItem {
  std::u16string text;
  LPARAM param = 0;
  int width = 0;
};

// A current of -1 means that no tab is selected, and a null font stands for the default one. The
// order of items is the order on screen from left to right.
struct TabState {
  std::vector<TabItem> items;
  int current = -1;
  HFONT font = nullptr;
};

TabState* TabStateOf(HWND h) { return reinterpret_cast<TabState*>(GetWindowLongPtrW(h, 0)); }

HFONT TabFontOf(TabState* st) {
  return st->font ? st->font : reinterpret_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

// Measures with the font that painting uses, so labels fit their tabs. A label 40 pixels wide
// gives a tab of 40 + 2 * 6 = 52.
void MeasureTabs(HWND h, TabState* st) {
  HDC dc = GetDC(h);
  HGDIOBJ old = SelectObject(dc, TabFontOf(st));
  for (auto& item : st->items) {
    SIZE size{};
    GetTextExtentPoint32W(dc, item.text.c_str(), static_cast<int>(item.text.size()), &size);
    item.width = size.cx + 2 * kTabPadX;
  }
  SelectObject(dc, old);
  ReleaseDC(h, dc);
}

// The index must be valid, as it is not checked here. With widths 52, 60 and 44, tab 2 runs from
// 112 to 156.
RECT TabRect(TabState* st, int index) {
  int left = 0;
  for (int i = 0; i < index; ++i) left += st->items[i].width;
  return RECT{left, 0, left + st->items[index].width, kTabHeight};
}

// Sent rather than posted, so the parent's answer is available on return. Without a parent the
// answer is 0, which lets a selection go ahead.
LRESULT NotifyTabParent(HWND h, UINT code) {
  HWND parent = GetParent(h);
  if (!parent) return 0;
  NMHDR nm{};
  nm.hwndFrom = h;
  nm.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(h));
  nm.code = code;
  return SendMessageW(parent, WM_NOTIFY, nm.idFrom, reinterpret_cast<LPARAM>(&nm));
}

// Fields not named in the mask keep their value, so TCM_SETITEMW can change the label or the
// parameter alone. The text is copied, and the sender's buffer is not needed afterwards.
bool CopyItemIn(TabItem& item, const TCITEMW* in) {
  if (!in) return false;
  if ((in->mask & TCIF_TEXT) && in->pszText) item.text = in->pszText;
  if (in->mask & TCIF_PARAM) item.param = in->lParam;
  return true;
}

LRESULT TabGetItem(TabState* st, WPARAM w, TCITEMW* out) {
  if (!out || w >= st->items.size()) return FALSE;
  const TabItem& item = st->items[w];
  if ((out->mask & TCIF_TEXT) && out->pszText && out->cchTextMax > 0) {
    // Leaves room for the terminator: "Mixer" read into a buffer of 4 comes back as "Mix".
    const size_t n = std::min(item.text.size(), static_cast<size_t>(out->cchTextMax - 1));
    std::copy_n(item.text.data(), n, out->pszText);
    out->pszText[n] = 0;
  }
  if (out->mask & TCIF_PARAM) out->lParam = item.param;
  return TRUE;
}

// Converts between the control's whole rectangle and its display area, and the two directions undo
// each other. Shrinking {0, 0, 200, 150} gives {2, 22, 198, 148}.
void AdjustTabRect(BOOL larger, RECT* r) {
  if (!r) return;
  if (larger) {
    r->left -= kTabBorder;
    r->right += kTabBorder;
    r->top -= kTabHeight + kTabBorder;
    r->bottom += kTabBorder;
  } else {
    r->left += kTabBorder;
    r->right -= kTabBorder;
    r->top += kTabHeight + kTabBorder;
    r->bottom -= kTabBorder;
  }
}

void PaintTabControl(HWND h, HDC dc) {
  TabState* st = TabStateOf(h);
  RECT client{};
  GetClientRect(h, &client);
  FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
  RECT area{client.left, client.top + kTabHeight, client.right, client.bottom};
  DrawEdge(dc, &area, EDGE_RAISED, BF_RECT);
  if (!st) return;
  HGDIOBJ old = SelectObject(dc, TabFontOf(st));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  for (int i = 0; i < static_cast<int>(st->items.size()); ++i) {
    RECT r = TabRect(st, i);
    // The selected tab keeps its full height and so stands 2 pixels above the others.
    if (i != st->current) r.top += 2;
    DrawEdge(dc, &r, EDGE_RAISED, BF_LEFT | BF_TOP | BF_RIGHT);
    const auto& text = st->items[i].text;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
  }
  SelectObject(dc, old);
}

int HitTab(TabState* st, POINT p) {
  for (int i = 0; i < static_cast<int>(st->items.size()); ++i) {
    const RECT r = TabRect(st, i);
    // Right and bottom edges are excluded, so with a first tab 52 wide, x = 52 belongs to the
    // second. The full rectangle counts, including the 2 pixels above an unselected tab.
    if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) return i;
  }
  return -1;
}

LRESULT CALLBACK TabProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // Without state there is nothing to work on, so the message gets default handling and the cases
  // below can use st unchecked.
  TabState* st = PlatControlStateFor<TabState>(h, m);
  if (!st) return DefWindowProcW(h, m, w, l);
  switch (m) {
    case TCM_GETITEMCOUNT: return static_cast<LRESULT>(st->items.size());
    case TCM_INSERTITEMW: {
      TabItem item;
      if (!CopyItemIn(item, reinterpret_cast<const TCITEMW*>(l))) return -1;
      // A position past the end appends. So does -1, which becomes a huge unsigned number.
      const size_t at = std::min(static_cast<size_t>(w), st->items.size());
      st->items.insert(st->items.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
      // Keeps the same tab selected when one is put before it: current 1 becomes 2 after an insert
      // at 0. With no selection, -1 stays -1, so the first tab added is not selected by itself.
      if (st->current >= static_cast<int>(at)) ++st->current;
      MeasureTabs(h, st);
      InvalidateRect(h, nullptr, TRUE);
      return static_cast<LRESULT>(at);
    }
    case TCM_SETITEMW:
      // The index is tested first because the copy writes straight into the item.
      if (w >= st->items.size() || !CopyItemIn(st->items[w], reinterpret_cast<const TCITEMW*>(l))) return FALSE;
      MeasureTabs(h, st);
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    case TCM_GETITEMW: return TabGetItem(st, w, reinterpret_cast<TCITEMW*>(l));
    case TCM_DELETEITEM:
      if (w >= st->items.size()) return FALSE;
      st->items.erase(st->items.begin() + static_cast<std::ptrdiff_t>(w));
      // Deleting the selected tab leaves none selected, and the parent is not told. Deleting an
      // earlier one moves the index down with its tab. The remaining widths still hold, so nothing
      // is measured again.
      if (st->current == static_cast<int>(w)) st->current = -1;
      else if (st->current > static_cast<int>(w)) --st->current;
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    case TCM_DELETEALLITEMS:
      st->items.clear();
      st->current = -1;
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    case TCM_GETCURSEL: return st->current;
    case TCM_SETCURSEL: {
      // An index out of range, -1 included, leaves the selection alone. The same -1 is also the
      // answer when no tab was selected before.
      if (w >= st->items.size()) return -1;
      const int previous = st->current;
      st->current = static_cast<int>(w);
      InvalidateRect(h, nullptr, TRUE);
      return previous;
    }
    case TCM_GETITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(l);
      if (!r || w >= st->items.size()) return FALSE;
      *r = TabRect(st, static_cast<int>(w));
      return TRUE;
    }
    case TCM_ADJUSTRECT: AdjustTabRect(static_cast<BOOL>(w), reinterpret_cast<RECT*>(l)); return 0;
    case TCM_GETROWCOUNT: return 1;
    case WM_LBUTTONDOWN: {
      const int hit = HitTab(st, POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)});
      if (hit < 0 || hit == st->current) return 0;
      // Asked before current changes, so a parent that sends TCM_GETCURSEL now gets the old tab,
      // and during TCN_SELCHANGE the new one.
      if (NotifyTabParent(h, TCN_SELCHANGING)) return 0;
      st->current = hit;
      InvalidateRect(h, nullptr, TRUE);
      NotifyTabParent(h, TCN_SELCHANGE);
      return 0;
    }
    case WM_SETFONT:
      st->font = reinterpret_cast<HFONT>(w);
      // Widths depend on the font, so they are renewed even when the sender asks for no repaint.
      MeasureTabs(h, st);
      if (l) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(st->font);
    case WM_NOTIFY:
      // A tab control placed inside another reaches the same owner.
      return GetParent(h) ? SendMessageW(GetParent(h), WM_NOTIFY, w, l) : 0;
    case WM_PAINT: return PlatCommonControlPaint(h, w, PaintTabControl);
    case WM_ERASEBKGND: return 1;
    default: return DefWindowProcW(h, m, w, l);
  }
}

}  // namespace

// The extra bytes hold the pointer to the TabState, which TabStateOf reads at offset 0.
void PlatRegisterTabClass() {
  PlatRegisterSystemClass(WC_TABCONTROLW, TabProc, CS_DBLCLKS, sizeof(LONG_PTR), LoadCursorW(nullptr, IDC_ARROW),
                          nullptr);
}
