// The list view's geometry (where each item and column stands in the three
// views), its scrolling and its painting.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/window/listview_internal.h"
#include "platform/window/message.h"
#include "platform/window/rect.h"
#include "platform/window/paint.h"
#include "platform/window/scrollbar.h"
#include "platform/window/wnd.h"
#include "platform/window/wndclass_internal.h"

namespace {

// Taken off both sides by DrawLabel when it draws; the label rectangles used for hit testing and
// highlighting still include it.
constexpr int kLabelPad = 2;     // each side of a label
constexpr int kIconCell = 76;    // icon view: width of a cell
constexpr int kListColumn = 120; // list view: width of a column of items
constexpr int kLargeIcon = 32;

// The list's own font if one was set, else the stock GUI font, which is never deleted.
HFONT FontOf(LvState* st) {
  return st->font ? st->font : reinterpret_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

// Gives the fallback when there is no list or its size cannot be read. Callers pass 0 where a
// missing list should take up no room, and kLargeIcon where the layout keeps space for an icon
// anyway.
int IconSize(HIMAGELIST list, int fallback, bool height) {
  int cx = 0, cy = 0;
  if (!list || !ImageList_GetIconSize(list, &cx, &cy)) return fallback;
  return height ? cy : cx;
}

int SmallIconWidth(LvState* st) { return st->images[LVSIL_SMALL] ? IconSize(st->images[LVSIL_SMALL], 0, false) : 0; }
int StateIconWidth(LvState* st) { return st->images[LVSIL_STATE] ? IconSize(st->images[LVSIL_STATE], 0, false) : 0; }

// LvItemRect spends 2 pixels above the icon and 2 between icon and label, which leaves the label
// exactly two row heights. With a 32-pixel icon and 17-pixel rows the cell is 32 + 6 + 32 = 70
// high, and the label gets 70 - 36 = 34.
int IconCellHeight(HWND h, LvState* st) {
  return IconSize(st->images[LVSIL_NORMAL], kLargeIcon, true) + 6 + 2 * (LvRowHeight(h, st) - 1);
}

int TotalColumnsWidth(LvState* st) {
  int total = 0;
  for (int c = 0; c < static_cast<int>(st->colSub.size()); ++c) total += LvColumnWidth(st, c);
  return total;
}

// The left edge of a column in report view, before scrolling.
int ColumnLeft(LvState* st, int column) {
  // Adds up the widths of the columns shown before this one, walking in display order rather than
  // index order. A column that is not in the order yields the total width.
  int left = 0;
  for (int c : LvColumnOrder(st)) {
    if (c == column) return left;
    left += LvColumnWidth(st, c);
  }
  return left;
}

// CLR_DEFAULT means no colour was chosen, so the system colour is looked up at each paint and
// follows changes to it.
COLORREF Colour(COLORREF chosen, int sys) { return chosen == CLR_DEFAULT ? GetSysColor(sys) : chosen; }

bool Report(HWND h) { return LvView(h) == LVS_REPORT; }

}  // namespace

// Measured once and kept in st->rowHeight; only a value of zero or less there makes it measure
// again, so whatever alters the font, icons or style has to reset it. The starting height allows
// for the font and the taller of the small and state icons.
int LvRowHeight(HWND h, LvState* st) {
  if (st->rowHeight > 0) return st->rowHeight;
  int height = PlatListRowHeight(
      h, FontOf(st), std::max(IconSize(st->images[LVSIL_SMALL], 0, true), IconSize(st->images[LVSIL_STATE], 0, true)));
  if ((PlatStyleOf(h) & LVS_OWNERDRAWFIXED) && Report(h)) {
    MEASUREITEMSTRUCT mis{};
    mis.CtlType = ODT_LISTVIEW;
    mis.CtlID = static_cast<UINT>(GetDlgCtrlID(h));
    // The measured height goes in as the default, so a parent that leaves the record alone keeps
    // it.
    mis.itemHeight = static_cast<UINT>(height);
    if (HWND parent = GetParent(h)) SendMessageW(parent, WM_MEASUREITEM, mis.CtlID, reinterpret_cast<LPARAM>(&mis));
    // Row height is a divisor throughout the layout code, so an answer of 0 from the parent must
    // not get through.
    height = std::max(1, static_cast<int>(mis.itemHeight));
  }
  st->rowHeight = height;
  return height;
}

// Asks the header how tall it would be in the current client area, without moving it. Zero in the
// other views and for a list without a header, so callers can subtract the result unconditionally.
int LvHeaderHeight(HWND h, LvState* st) {
  if (!Report(h) || (PlatStyleOf(h) & LVS_NOCOLUMNHEADER) || !st->header) return 0;
  RECT area{0, 0, PlatClientWidth(h), PlatClientHeight(h)};
  WINDOWPOS pos{};
  HDLAYOUT layout{&area, &pos};
  SendMessageW(st->header, HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(&layout));
  return pos.cy;
}

// Entry k is the index of the column shown at position k. The array is sized from colSub, so that
// vector and the header's items must be kept equal in number.
std::vector<int> LvColumnOrder(LvState* st) {
  std::vector<int> order(st->colSub.size());
  if (!order.empty() && st->header)
    SendMessageW(st->header, HDM_GETORDERARRAY, order.size(), reinterpret_cast<LPARAM>(order.data()));
  return order;
}

// Widths live only in the header; nothing is cached here, so a divider drag takes effect at once.
// The column is an index, not a display position, and an unknown column or missing header counts
// as 0 wide.
int LvColumnWidth(LvState* st, int column) {
  HDITEMW it{};
  it.mask = HDI_WIDTH;
  return st->header && SendMessageW(st->header, HDM_GETITEMW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&it))
             ? it.cxy
             : 0;
}

// At least 1 even when the window is shorter than a row, because item indexes are divided by it.
// LvCellsPerRow gives the same guarantee for icon view.
int LvRowsPerColumn(HWND h, LvState* st) { return std::max(1, PlatClientHeight(h) / LvRowHeight(h, st)); }

int LvCellsPerRow(HWND h, LvState* st) {
  (void)st;
  return std::max(1, PlatClientWidth(h) / kIconCell);
}

// Counts the items that fit completely. In report view, a client height of 200 with a 20-pixel
// header and 17-pixel rows gives 180 / 17 = 10; the partly visible eleventh row is left out. The
// result is at least 1 in every view.
int LvPerPage(HWND h, LvState* st) {
  switch (LvView(h)) {
    case LVS_REPORT: return std::max(1, (PlatClientHeight(h) - LvHeaderHeight(h, st)) / LvRowHeight(h, st));
    case LVS_ICON:
      return LvCellsPerRow(h, st) * std::max(1, PlatClientHeight(h) / IconCellHeight(h, st));
    default: return LvRowsPerColumn(h, st) * std::max(1, PlatClientWidth(h) / kListColumn);
  }
}

// Takes a sub-item index, not a column index, and returns an empty string for anything out of
// range, including a sub-item that was never set. Text marked as a callback is fetched from the
// parent on each call and not stored.
std::u16string LvText(HWND h, LvState* st, int item, int sub) {
  if (item < 0 || item >= LvCount(st)) return {};
  const LvItem& it = st->items[item];
  if (sub < 0 || sub >= static_cast<int>(it.subs.size())) return {};
  if (!it.subs[sub].callback) return it.subs[sub].text;
  WCHAR buffer[260] = {};
  NMLVDISPINFOW info{};
  info.item.mask = LVIF_TEXT;
  // Everything needed from the item is copied into the record before the parent is called; the
  // reference to the item is not used after that.
  info.item.iItem = item;
  info.item.iSubItem = sub;
  info.item.pszText = buffer;
  info.item.cchTextMax = 260;
  info.item.lParam = it.param;
  LvNotify(h, LVN_GETDISPINFOW, &info.hdr);
  // The parent may have replaced the pointer, so the answer is read through pszText and not from
  // the buffer. A null pointer or the callback marker counts as no text.
  if (!info.item.pszText || info.item.pszText == LPSTR_TEXTCALLBACKW) return {};
  return std::u16string(info.item.pszText);
}

// Does no range check, so the item must exist.
int LvImage(HWND h, LvState* st, int item) {
  const LvItem& it = st->items[item];
  if (it.image != I_IMAGECALLBACK) return it.image;
  NMLVDISPINFOW info{};
  info.item.mask = LVIF_IMAGE;
  info.item.iItem = item;
  // A parent that does not answer leaves -1 here, which DrawIcons treats as no image.
  info.item.iImage = -1;
  info.item.lParam = it.param;
  LvNotify(h, LVN_GETDISPINFOW, &info.hdr);
  return info.item.iImage;
}

// Client coordinates in report view, after both kinds of scrolling; a row above the top one gets a
// y above its visible place. Only column 0 has separate icon and label parts, since it carries
// indent, state image and small icon; for other columns the code is ignored and the whole cell
// comes back. Column 0 means index 0, wherever it stands on screen.
RECT LvSubItemRect(HWND h, LvState* st, int item, int column, int code) {
  const int rh = LvRowHeight(h, st);
  const int y = LvHeaderHeight(h, st) + (item - st->top) * rh;
  const int left = ColumnLeft(st, column) - st->scrollX;
  RECT r{left, y, left + LvColumnWidth(st, column), y + rh};
  if (column != 0) return r;
  const int indent = st->items[item].indent * SmallIconWidth(st);
  const int stateW = StateIconWidth(st), smallW = SmallIconWidth(st);
  RECT icon{r.left + indent + stateW, y, r.left + indent + stateW + smallW, y + rh};
  // When the column is narrower than its indent and icons, the label shrinks to zero width instead
  // of turning inside out.
  RECT label{icon.right, y, std::max(icon.right, r.right), y + rh};
  switch (code) {
    case LVIR_ICON: return icon;
    case LVIR_LABEL: return label;
    case LVIR_SELECTBOUNDS: return RECT{icon.left, y, label.right, y + rh};
    default: return r;
  }
}

// st->top counts a different unit in each view: items in report view, rows of cells in icon view,
// columns of items in list view. The item must exist, as it is not checked here.
RECT LvItemRect(HWND h, LvState* st, int item, int code) {
  const int rh = LvRowHeight(h, st);
  switch (LvView(h)) {
    case LVS_REPORT: {
      if (code == LVIR_ICON || code == LVIR_LABEL) return LvSubItemRect(h, st, item, 0, code);
      RECT whole = LvSubItemRect(h, st, item, 0, LVIR_BOUNDS);
      // The row starts at the scrolled left edge and spans all columns, because the rectangle of
      // column 0 alone is wrong as soon as columns are reordered.
      whole.left = -st->scrollX;
      whole.right = whole.left + TotalColumnsWidth(st);
      if (code == LVIR_SELECTBOUNDS && !(st->exStyle & LVS_EX_FULLROWSELECT))
        return LvSubItemRect(h, st, item, 0, LVIR_SELECTBOUNDS);
      return whole;
    }
    case LVS_ICON: {
      const int cpr = LvCellsPerRow(h, st), cellH = IconCellHeight(h, st);
      // Items fill each row from left to right. With 3 cells per row and top at 1, item 7 is in
      // column 1 of row 2, so its cell starts at x = 76 and one cell height down.
      const int x = (item % cpr) * kIconCell, y = (item / cpr - st->top) * cellH;
      const int iconH = IconSize(st->images[LVSIL_NORMAL], kLargeIcon, true);
      const int iconW = IconSize(st->images[LVSIL_NORMAL], kLargeIcon, false);
      RECT icon{x + (kIconCell - iconW) / 2, y + 2, x + (kIconCell + iconW) / 2, y + 2 + iconH};
      RECT label{x + 2, icon.bottom + 2, x + kIconCell - 2, y + cellH};
      if (code == LVIR_ICON) return icon;
      if (code == LVIR_LABEL) return label;
      return RECT{x, y, x + kIconCell, y + cellH};
    }
    default: {
      const int rpc = LvRowsPerColumn(h, st);
      // Items run down a column before the next one starts. With 10 rows per column and top at 1,
      // item 25 is in column 2, row 5: x = 120 and y = 5 row heights.
      const int x = (item / rpc - st->top) * kListColumn, y = (item % rpc) * rh;
      const int stateW = StateIconWidth(st), smallW = SmallIconWidth(st);
      RECT icon{x + stateW, y, x + stateW + smallW, y + rh};
      RECT label{icon.right, y, x + kListColumn, y + rh};
      if (code == LVIR_ICON) return icon;
      if (code == LVIR_LABEL) return label;
      return RECT{x, y, x + kListColumn, y + rh};
    }
  }
}

// Returns the item or -1, and works by inverting the arithmetic of LvItemRect, so the two must
// change together. The sub argument marks a sub-item query, which accepts any column of the row.
int LvHitTest(HWND h, LvState* st, LVHITTESTINFO* info, bool sub) {
  info->flags = LVHT_NOWHERE;
  info->iItem = -1;
  info->iSubItem = 0;
  const POINT p = info->pt;
  if (p.x < 0) info->flags = LVHT_TOLEFT;
  if (p.x >= PlatClientWidth(h)) info->flags = LVHT_TORIGHT;
  if (p.y < 0) info->flags = LVHT_ABOVE;
  // Each test overwrites the one before, so a point outside a corner is reported as above or below
  // rather than left or right.
  if (p.y >= PlatClientHeight(h)) info->flags = LVHT_BELOW;
  if (info->flags != LVHT_NOWHERE) return -1;
  int item = -1;
  const int rh = LvRowHeight(h, st);
  switch (LvView(h)) {
    case LVS_REPORT: {
      const int hh = LvHeaderHeight(h, st);
      if (p.y < hh) return -1;
      item = st->top + (p.y - hh) / rh;
      break;
    }
    case LVS_ICON: {
      const int cpr = LvCellsPerRow(h, st);
      const int column = p.x / kIconCell;
      // The strip to the right of the last whole cell belongs to no item; without this test it
      // would be taken for the first cell of the next row.
      if (column >= cpr) return -1;
      item = (st->top + p.y / IconCellHeight(h, st)) * cpr + column;
      break;
    }
    default: item = (st->top + p.x / kListColumn) * LvRowsPerColumn(h, st) + p.y / rh; break;
  }
  if (item < 0 || item >= LvCount(st)) return -1;
  if (Report(h)) {
    // Columns are tested by index against their scrolled rectangles. A zero-width column cannot
    // match, and a point to the right of the last column leaves -1.
    int column = -1;
    for (int c = 0; c < static_cast<int>(st->colSub.size()); ++c) {
      RECT r = LvSubItemRect(h, st, item, c, LVIR_BOUNDS);
      if (p.x >= r.left && p.x < r.right) column = c;
    }
    if (column < 0) return -1;
    info->iSubItem = column;
    if (column != 0) {
      // Beside the first column only a whole-row list (or a sub-item query) has the item there.
      if (!sub && !(st->exStyle & LVS_EX_FULLROWSELECT)) return -1;
      info->flags = LVHT_ONITEMLABEL;
      info->iItem = item;
      return item;
    }
  }
  RECT icon = LvItemRect(h, st, item, LVIR_ICON), label = LvItemRect(h, st, item, LVIR_LABEL);
  if (PtInRect(&icon, p)) {
    info->flags = LVHT_ONITEMICON;
  } else if (PtInRect(&label, p)) {
    info->flags = LVHT_ONITEMLABEL;
  } else if (p.x < icon.left) {
    // Whatever lies left of the icon counts as the state icon, so in report view the indent does
    // too.
    info->flags = LVHT_ONITEMSTATEICON;
  } else {
    return -1;
  }
  info->iItem = item;
  return item;
}

// Places or hides the header and then refreshes the scroll bars. It is needed after a change of
// size, view, column width or horizontal scroll.
void LvLayout(HWND h, LvState* st) {
  if (!st->header) return;
  if (Report(h) && !(PlatStyleOf(h) & LVS_NOCOLUMNHEADER)) {
    // The header slides left by scrollX, so it is made wider by the same amount to still reach the
    // right edge. With a client width of 300, columns of 500 and scrollX 100 it is 600 wide and
    // runs from -100 to 500.
    const int width = std::max(PlatClientWidth(h), TotalColumnsWidth(st)) + st->scrollX;
    SetWindowPos(st->header, nullptr, -st->scrollX, 0, width, LvHeaderHeight(h, st),
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  } else {
    ShowWindow(st->header, SW_HIDE);
  }
  LvUpdateScroll(h, st);
}

// Ranges are inclusive and in the unit of st->top, so the largest position is nMax - nPage + 1.
// For 30 rows with 10 to a page nMax is 29 and the last position 20, the same limit LvSetTop
// applies. Report view scrolls sideways in pixels.
void LvUpdateScroll(HWND h, LvState* st) {
  if (PlatStyleOf(h) & LVS_NOSCROLL) return;
  SCROLLINFO v{sizeof v, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0};
  SCROLLINFO x{sizeof x, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0};
  const int n = LvCount(st);
  switch (LvView(h)) {
    case LVS_REPORT:
      v.nMax = std::max(0, n - 1);
      v.nPage = static_cast<UINT>(LvPerPage(h, st));
      v.nPos = st->top;
      x.nMax = std::max(0, TotalColumnsWidth(st) - 1);
      x.nPage = static_cast<UINT>(std::max(1, PlatClientWidth(h)));
      x.nPos = st->scrollX;
      break;
    case LVS_ICON: {
      const int cpr = LvCellsPerRow(h, st);
      // Rounds up so that a partly filled last row counts: 10 items at 3 per row make 12 / 3 = 4
      // rows, and nMax is 3.
      v.nMax = std::max(0, (n + cpr - 1) / cpr - 1);
      v.nPage = static_cast<UINT>(std::max(1, PlatClientHeight(h) / IconCellHeight(h, st)));
      v.nPos = st->top;
      // A range of 0 to 0 with a page of 1 leaves nothing to scroll in this direction. List view
      // does the same for the vertical bar.
      x.nPage = 1;
      break;
    }
    default: {
      const int rpc = LvRowsPerColumn(h, st);
      x.nMax = std::max(0, (n + rpc - 1) / rpc - 1);
      x.nPage = static_cast<UINT>(std::max(1, PlatClientWidth(h) / kListColumn));
      x.nPos = st->top;
      v.nPage = 1;
      break;
    }
  }
  SetScrollInfo(h, SB_VERT, &v, TRUE);
  SetScrollInfo(h, SB_HORZ, &x, TRUE);
}

// Every vertical move, and the sideways move of list view, goes through here. The limit keeps the
// last page full, and a list shorter than a page stays at 0.
void LvSetTop(HWND h, LvState* st, int top) {
  int last = 0;
  const int n = LvCount(st);
  switch (LvView(h)) {
    case LVS_REPORT: last = n - LvPerPage(h, st); break;
    case LVS_ICON: {
      const int cpr = LvCellsPerRow(h, st);
      last = (n + cpr - 1) / cpr - std::max(1, PlatClientHeight(h) / IconCellHeight(h, st));
      break;
    }
    default: {
      const int rpc = LvRowsPerColumn(h, st);
      last = (n + rpc - 1) / rpc - std::max(1, PlatClientWidth(h) / kListColumn);
      break;
    }
  }
  top = std::clamp(top, 0, std::max(0, last));
  if (top == st->top) return;
  // A label edit is ended while st->top still has the old value, before the item moves away from
  // under it.
  if (st->edit) LvEndEdit(h, st, true);
  st->top = top;
  InvalidateRect(h, nullptr, TRUE);
  LvUpdateScroll(h, st);
}

// Counterpart of LvSetTop for the pixel offset in report view. The limit is total column width
// less client width, for example 500 - 300 = 200. It ends with LvLayout instead of LvUpdateScroll
// because the header has to move along with the rows.
void LvSetScrollX(HWND h, LvState* st, int x) {
  x = std::clamp(x, 0, std::max(0, TotalColumnsWidth(st) - PlatClientWidth(h)));
  if (x == st->scrollX) return;
  if (st->edit) LvEndEdit(h, st, true);
  st->scrollX = x;
  InvalidateRect(h, nullptr, TRUE);
  LvLayout(h, st);
}

// Scrolls by the least amount that shows the item completely and does nothing if it is already in
// view. With 10 rows to a page and top at 5, item 25 sets top to 16, which puts it on the last
// line.
void LvEnsureVisible(HWND h, LvState* st, int item) {
  if (item < 0 || item >= LvCount(st)) return;
  switch (LvView(h)) {
    case LVS_REPORT: {
      const int page = LvPerPage(h, st);
      if (item < st->top) LvSetTop(h, st, item);
      else if (item >= st->top + page) LvSetTop(h, st, item - page + 1);
      return;
    }
    case LVS_ICON: {
      const int row = item / LvCellsPerRow(h, st);
      const int rows = std::max(1, PlatClientHeight(h) / IconCellHeight(h, st));
      if (row < st->top) LvSetTop(h, st, row);
      else if (row >= st->top + rows) LvSetTop(h, st, row - rows + 1);
      return;
    }
    default: {
      const int column = item / LvRowsPerColumn(h, st);
      const int columns = std::max(1, PlatClientWidth(h) / kListColumn);
      if (column < st->top) LvSetTop(h, st, column);
      else if (column >= st->top + columns) LvSetTop(h, st, column - columns + 1);
      return;
    }
  }
}

void LvInvalidateItem(HWND h, LvState* st, int item) {
  if (item < 0 || item >= LvCount(st)) return;
  RECT r = LvItemRect(h, st, item, LVIR_BOUNDS);
  // A row is repainted over the full client width, including the area beside the last column.
  if (Report(h)) {
    r.left = 0;
    r.right = PlatClientWidth(h);
  }
  InvalidateRect(h, &r, TRUE);
}

namespace {

// What stays constant during one paint. LvPaint fills it from the window's state, while
// LvCreateDragImage sets both flags to false.
struct PaintContext {
  HWND h;
  LvState* st;
  HDC dc;
  bool focused;
  bool showSel;
};

// A drop target is lit regardless of focus; a selected item only while the list has the focus or
// LVS_SHOWSELALWAYS is set.
bool Highlighted(const PaintContext& pc, const LvItem& it) {
  if (it.state & LVIS_DROPHILITED) return true;
  return (it.state & LVIS_SELECTED) && (pc.focused || pc.showSel);
}

void DrawIcons(const PaintContext& pc, int item, const RECT& icon, int stateLeft) {
  LvState* st = pc.st;
  const LvItem& it = st->items[item];
  // State images are numbered from 1, hence the subtraction when drawing: state bits 0x2000 give 2
  // and draw image 1.
  const UINT stateImage = (it.state & LVIS_STATEIMAGEMASK) >> 12;
  if (st->images[LVSIL_STATE] && stateImage > 0) {
    const int cy = IconSize(st->images[LVSIL_STATE], 0, true);
    ImageList_Draw(st->images[LVSIL_STATE], static_cast<int>(stateImage) - 1, pc.dc, stateLeft,
                   (icon.top + icon.bottom - cy) / 2, ILD_TRANSPARENT);
  }
  HIMAGELIST list = LvView(pc.h) == LVS_ICON ? st->images[LVSIL_NORMAL] : st->images[LVSIL_SMALL];
  // The image is looked up only when there is a list to draw from, which spares the parent a
  // needless LVN_GETDISPINFOW.
  const int image = list ? LvImage(pc.h, st, item) : -1;
  if (list && image >= 0) {
    const int cy = IconSize(list, 0, true);
    ImageList_Draw(list, image, pc.dc, icon.left, (icon.top + icon.bottom - cy) / 2,
                   (it.state & LVIS_SELECTED) && pc.focused ? ILD_TRANSPARENT : ILD_TRANSPARENT);
  }
}

// Lit text takes the highlight text colour only with the focus. Without it HighlightBrush fills
// with the button face colour, on which normal window text is readable. The rectangle is passed by
// value, so trimming it does not affect the caller.
void DrawLabel(const PaintContext& pc, const std::u16string& text, RECT r, UINT align, bool lit) {
  SetTextColor(pc.dc, lit ? GetSysColor(pc.focused ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT)
                          : Colour(pc.st->text, COLOR_WINDOWTEXT));
  r.left += kLabelPad;
  r.right -= kLabelPad;
  // A label narrower than its padding has no room for text.
  if (r.right <= r.left) return;
  DrawTextW(pc.dc, text.c_str(), static_cast<int>(text.size()), &r,
            align | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
}

// These are system brushes shared by the whole process, so callers must not delete them.
HBRUSH HighlightBrush(const PaintContext& pc) {
  return GetSysColorBrush(pc.focused ? COLOR_HIGHLIGHT : COLOR_BTNFACE);
}

// Paints one row in layers: highlight, cells, grid lines, focus rectangle. Each layer would hide
// the earlier ones if the order changed. The caller passes the display order so that the header is
// asked for it once per paint, not once per row.
void PaintReportRow(const PaintContext& pc, int item, const std::vector<int>& order) {
  LvState* st = pc.st;
  const LvItem& it = st->items[item];
  RECT row = LvItemRect(pc.h, st, item, LVIR_BOUNDS);
  if (PlatStyleOf(pc.h) & LVS_OWNERDRAWFIXED) {
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ODT_LISTVIEW;
    dis.CtlID = static_cast<UINT>(GetDlgCtrlID(pc.h));
    dis.itemID = static_cast<UINT>(item);
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState = ((it.state & LVIS_SELECTED) ? ODS_SELECTED : 0) |
                    ((pc.focused && item == st->focus) ? ODS_FOCUS : 0);
    dis.hwndItem = pc.h;
    dis.hDC = pc.dc;
    dis.rcItem = row;
    dis.itemData = static_cast<ULONG_PTR>(it.param);
    if (HWND parent = GetParent(pc.h)) SendMessageW(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
    return;
  }
  const bool lit = Highlighted(pc, it);
  const bool fullRow = (st->exStyle & LVS_EX_FULLROWSELECT) != 0;
  // Used for the highlight and again for the focus rectangle, so the two always cover the same
  // area.
  RECT litRect = fullRow ? row : LvSubItemRect(pc.h, st, item, 0, LVIR_LABEL);
  if (lit) FillRect(pc.dc, &litRect, HighlightBrush(pc));
  for (int column : order) {
    RECT r = LvSubItemRect(pc.h, st, item, column, LVIR_BOUNDS);
    // Skips columns scrolled off to the left and columns of no width, which also avoids asking the
    // parent for text nobody would see.
    if (r.right <= 0 || r.right <= r.left) continue;
    const int sub = st->colSub[column];
    HDITEMW fmt{};
    fmt.mask = HDI_FORMAT;
    // Alignment is a property of the header item, so it is read from there for each column.
    SendMessageW(st->header, HDM_GETITEMW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&fmt));
    const UINT align = (fmt.fmt & HDF_JUSTIFYMASK) == HDF_RIGHT    ? DT_RIGHT
                       : (fmt.fmt & HDF_JUSTIFYMASK) == HDF_CENTER ? DT_CENTER
                                                                   : DT_LEFT;
    if (sub == 0) {
      RECT icon = LvSubItemRect(pc.h, st, item, column, LVIR_ICON);
      DrawIcons(pc, item, icon, icon.left - StateIconWidth(st));
      DrawLabel(pc, LvText(pc.h, st, item, 0), LvSubItemRect(pc.h, st, item, column, LVIR_LABEL), align, lit);
    } else {
      // Without full-row selection the highlight covers just the first label, so the other cells
      // keep the normal text colour.
      DrawLabel(pc, LvText(pc.h, st, item, sub), r, align, lit && fullRow);
    }
  }
  if (st->exStyle & LVS_EX_GRIDLINES) {
    HGDIOBJ oldPen = SelectObject(pc.dc, GetStockObject(BLACK_PEN));
    SetDCPenColor(pc.dc, GetSysColor(COLOR_BTNFACE));
    // DC_PEN draws in the colour set by SetDCPenColor, so there is no pen to create or delete.
    SelectObject(pc.dc, GetStockObject(DC_PEN));
    MoveToEx(pc.dc, row.left, row.bottom - 1, nullptr);
    LineTo(pc.dc, row.right, row.bottom - 1);
    for (int column : order) {
      RECT r = LvSubItemRect(pc.h, st, item, column, LVIR_BOUNDS);
      MoveToEx(pc.dc, r.right - 1, row.top, nullptr);
      LineTo(pc.dc, r.right - 1, row.bottom);
    }
    SelectObject(pc.dc, oldPen);
  }
  if (pc.focused && item == st->focus) DrawFocusRect(pc.dc, &litRect);
}

// Icon and list view show a single label per item, and only that label is highlighted and framed,
// never the icon.
void PaintCell(const PaintContext& pc, int item) {
  LvState* st = pc.st;
  const LvItem& it = st->items[item];
  const bool lit = Highlighted(pc, it);
  RECT icon = LvItemRect(pc.h, st, item, LVIR_ICON), label = LvItemRect(pc.h, st, item, LVIR_LABEL);
  DrawIcons(pc, item, icon, icon.left - StateIconWidth(st));
  if (lit) FillRect(pc.dc, &label, HighlightBrush(pc));
  DrawLabel(pc, LvText(pc.h, st, item, 0), label, LvView(pc.h) == LVS_ICON ? DT_CENTER : DT_LEFT, lit);
  if (pc.focused && item == st->focus) DrawFocusRect(pc.dc, &label);
}

}  // namespace

// The background is filled even when the window has no list state, so such a window still shows a
// clean surface.
void LvPaint(HWND h, HDC dc) {
  LvState* st = LvStateOf(h);
  RECT client{};
  GetClientRect(h, &client);
  HBRUSH bk = CreateSolidBrush(Colour(st ? st->bk : CLR_DEFAULT, COLOR_WINDOW));
  FillRect(dc, &client, bk);
  DeleteObject(bk);
  if (!st) return;
  PaintContext pc{h, st, dc, st->hasFocus, (PlatStyleOf(h) & LVS_SHOWSELALWAYS) != 0};
  HGDIOBJ oldFont = SelectObject(dc, FontOf(st));
  // Text is drawn without its own background; otherwise each label would paint a box over the
  // highlight.
  SetBkMode(dc, TRANSPARENT);
  RECT box{};
  // With an empty clip box the whole client area is painted instead.
  if (GetClipBox(dc, &box) == NULLREGION) box = client;
  const int n = LvCount(st);
  if (Report(h)) {
    const int hh = LvHeaderHeight(h, st), rh = LvRowHeight(h, st);
    const std::vector<int> order = LvColumnOrder(st);
    const int first = st->top + std::max(0, (box.top - hh) / rh);
    // The division rounds up so a row cut by the lower edge is included. With a 20-pixel header,
    // 17-pixel rows and a box from 54 to 90, first is top + 34 / 17 = top + 2 and last is top + 86
    // / 17 = top + 5.
    const int last = std::min(n - 1, st->top + (box.bottom - hh + rh - 1) / rh);
    for (int i = first; i <= last; ++i) PaintReportRow(pc, i, order);
  } else {
    for (int i = 0; i < n; ++i) {
      RECT r = LvItemRect(h, st, i, LVIR_BOUNDS);
      // Right and bottom edges are exclusive, so a cell that merely touches the box is skipped.
      if (r.right <= box.left || r.left >= box.right || r.bottom <= box.top || r.top >= box.bottom) continue;
      PaintCell(pc, i);
    }
  }
  // The device context belongs to the caller and gets its own font back.
  SelectObject(dc, oldFont);
}

// Draws the item's icon and label with the same routines as normal painting, on a canvas just
// large enough for both. Returns null for an item that does not exist.
HIMAGELIST LvCreateDragImage(HWND h, LvState* st, int item, POINT* upperLeft) {
  if (item < 0 || item >= LvCount(st)) return nullptr;
  RECT icon = LvItemRect(h, st, item, LVIR_ICON), label = LvItemRect(h, st, item, LVIR_LABEL);
  RECT whole{};
  // UnionRect ignores an empty rectangle, so an item without a small icon gets the bounds of its
  // label alone.
  UnionRect(&whole, &icon, &label);
  const int width = std::max(1, static_cast<int>(whole.right - whole.left));
  const int height = std::max(1, static_cast<int>(whole.bottom - whole.top));
  PlatDragCanvas canvas = PlatDragCanvasBegin(h, width, height, FontOf(st));
  // Shifts the origin so that client coordinates land on the canvas: an item at (120, 85) is drawn
  // from (0, 0). DrawIcons and DrawLabel can then use the item's rectangles unchanged.
  SetViewportOrgEx(canvas.dc, -whole.left, -whole.top, nullptr);
  PaintContext pc{h, st, canvas.dc, false, false};
  DrawIcons(pc, item, icon, icon.left - StateIconWidth(st));
  DrawLabel(pc, LvText(h, st, item, 0), label, LvView(h) == LVS_ICON ? DT_CENTER : DT_LEFT, false);
  HIMAGELIST list = PlatDragCanvasFinish(&canvas);
  // Tells the caller where the image's corner lies in client coordinates, from which it can work
  // out the offset to the mouse. The pointer may be null.
  if (upperLeft) *upperLeft = POINT{whole.left, whole.top};
  return list;
}
