// Menu layout and drawing in the classic look, shared by the menu bar and
// popup menus. Owner-drawn items are measured and drawn by the owner.
#include <algorithm>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/blit.h"
#include "platform/gdi/brush.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/edge.h"
#include "platform/gdi/font.h"
#include "platform/gdi/lines.h"
#include "platform/gdi/object.h"
#include "platform/gdi/pen.h"
#include "platform/gdi/shapes.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/text.h"
#include "platform/window/menu_internal.h"
#include "platform/window/message.h"
#include "platform/window/metrics.h"
#include "platform/window/rect.h"

namespace {

constexpr int kBorder = 3;        // raised edge and a pixel of padding
// PlatLayoutPopup adds this width and PlatDrawMenuItem indents by it, so measuring and drawing
// stay in step when it changes.
constexpr int kCheckColumn = 18;  // room for a check mark before the text
constexpr int kArrowColumn = 16;  // room for a submenu arrow after it
constexpr int kAccelGap = 12;     // between the text and the key name
constexpr int kSeparator = 8;
constexpr int kBarPadding = 7;  // either side of a bar item's text

// A stock object: it is selected and deselected but needs no DeleteObject.
HFONT MenuFont() { return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

// The label and the key name part (after a tab or a backspace) of a text.
void SplitText(const std::u16string& text, std::u16string* label, std::u16string* keys) {
  // "&Close\tAlt+F4" gives "&Close" and "Alt+F4". Without a separator the whole text is the label;
  // npos must then be tested, since npos + 1 wraps to 0 and would copy the whole text into the
  // keys as well.
  size_t cut = text.find_first_of(u"\t\b");
  *label = text.substr(0, cut);
  *keys = cut == std::u16string::npos ? std::u16string() : text.substr(cut + 1);
}

SIZE TextSize(HDC dc, const std::u16string& s) {
  if (s.empty()) return SIZE{0, 0};
  RECT r{0, 0, 0, 0};
  // DT_CALCRECT only fills in the rectangle and draws nothing. The '&' prefix is handled as in
  // DrawLabel, so it adds no width.
  DrawTextW(dc, reinterpret_cast<LPCWSTR>(s.c_str()), static_cast<int>(s.size()), &r, DT_CALCRECT | DT_SINGLELINE);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

// A null handle or a failed query gives a zero size, which callers can use without a check of
// their own.
SIZE BitmapSize(HBITMAP bitmap) {
  BITMAP bm{};
  if (!bitmap || !GetObjectW(bitmap, sizeof(bm), &bm)) return SIZE{0, 0};
  return SIZE{bm.bmWidth, bm.bmHeight};
}

void DrawBitmap(HDC dc, HBITMAP bitmap, int x, int y) {
  SIZE s = BitmapSize(bitmap);
  if (!s.cx) return;
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, bitmap);
  BitBlt(dc, x, y, s.cx, s.cy, mem, 0, 0, SRCCOPY);
  // The bitmap is taken out of the memory DC before that is deleted; it stays the caller's and can
  // be selected elsewhere again.
  SelectObject(mem, old);
  DeleteDC(mem);
}

// A memory DC with the menu font, for measuring.
struct MeasureDc {
  // A memory DC made from null matches the screen and needs no window. PlatDrawMenuItem selects
  // the same font, so measured widths fit the drawn text.
  MeasureDc() : dc(CreateCompatibleDC(nullptr)) { old = SelectObject(dc, MenuFont()); }
  ~MeasureDc() {
    SelectObject(dc, old);
    DeleteDC(dc);
  }
  HDC dc;
  HGDIOBJ old;
};

// The height is preset, so an owner that leaves the message unanswered, or no owner at all, yields
// width 0 and the default height. The message runs the owner's window procedure, so the menu lock
// must not be held here.
SIZE MeasureOwnerDrawn(HWND owner, const PlatMenuItem& it) {
  MEASUREITEMSTRUCT mis{};
  mis.CtlType = ODT_MENU;
  mis.itemID = it.id;
  mis.itemData = it.data;
  mis.itemHeight = static_cast<UINT>(GetSystemMetrics(SM_CYMENU) - 2);
  if (owner) SendMessageW(owner, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mis));
  return SIZE{static_cast<LONG>(mis.itemWidth), static_cast<LONG>(mis.itemHeight)};
}

int TextItemHeight(HDC dc) {
  SIZE s = TextSize(dc, u"Ag");
  // The 4 leaves two pixels above and below centred text. A text height of 13 gives 17; if
  // SM_CYMENU is 20, the minimum of 18 wins.
  return std::max<int>(s.cy + 4, GetSystemMetrics(SM_CYMENU) - 2);
}

// The check mark, or a radio bullet, in the colour of the text.
void DrawCheck(HDC dc, const RECT& box, bool radio, COLORREF colour) {
  int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
  HPEN pen = CreatePen(PS_SOLID, 1, colour);
  HBRUSH brush = CreateSolidBrush(colour);
  HGDIOBJ oldPen = SelectObject(dc, pen), oldBrush = SelectObject(dc, brush);
  if (radio) {
    Ellipse(dc, cx - 3, cy - 3, cx + 3, cy + 3);
  } else {
    for (int k = 0; k < 3; ++k) {  // a tick three pixels thick
      // Each pass draws a short stroke down to the right and a longer one up, one pixel lower than
      // the pass before.
      MoveToEx(dc, cx - 3, cy - 1 + k, nullptr);
      LineTo(dc, cx - 1, cy + 1 + k);
      LineTo(dc, cx + 4, cy - 4 + k);
    }
  }
  // The old objects go back first, because a pen or brush must not be deleted while it is
  // selected.
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(pen);
  DeleteObject(brush);
}

// The small triangle of an item that opens a submenu.
void DrawArrow(HDC dc, const RECT& r, COLORREF colour) {
  HPEN pen = CreatePen(PS_SOLID, 1, colour);
  HGDIOBJ old = SelectObject(dc, pen);
  int x = r.right - kArrowColumn / 2 - 2, cy = (r.top + r.bottom) / 2;
  for (int k = 0; k < 4; ++k) {
    MoveToEx(dc, x + k, cy - 3 + k, nullptr);
    // LineTo leaves out its end point, so the four columns are 7, 5, 3 and 1 pixels tall and form
    // a triangle pointing right.
    LineTo(dc, x + k, cy + 4 - k);
  }
  SelectObject(dc, old);
  DeleteObject(pen);
}

void DrawLabel(HDC dc, const std::u16string& s, RECT r, UINT align, COLORREF colour, bool embossed) {
  if (s.empty()) return;
  const UINT fmt = align | DT_SINGLELINE | DT_VCENTER;
  if (embossed) {
    // Grayed text in the classic look: a highlight under the gray.
    RECT shifted = r;
    // The highlight copy lies one pixel right and down and must be drawn first, so the gray text
    // covers it. The caller has to set a transparent background, or the second text would wipe out
    // the first.
    OffsetRect(&shifted, 1, 1);
    SetTextColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
    DrawTextW(dc, reinterpret_cast<LPCWSTR>(s.c_str()), static_cast<int>(s.size()), &shifted, fmt);
  }
  SetTextColor(dc, colour);
  DrawTextW(dc, reinterpret_cast<LPCWSTR>(s.c_str()), static_cast<int>(s.size()), &r, fmt);
}

}  // namespace

// Works in two passes: the first sets each item's top and bottom and notes its width, the second
// gives all items of a column the width of the widest. Owner-drawn items make it send messages.
PlatMenuLayout PlatLayoutPopup(HWND owner, HMENU menu) {
  std::vector<PlatMenuItem> items = PlatMenuItems(menu);
  PlatMenuLayout out;
  out.items.resize(items.size());
  MeasureDc m;
  const int textH = TextItemHeight(m.dc);
  // Items go down in columns; MFT_MENUBREAK and MFT_MENUBARBREAK start a
  // new one. Widths are settled per column once every item is measured.
  std::vector<int> widths(items.size());
  std::vector<size_t> columnStart{0};
  // y restarts in each column, while bottom keeps the lowest point of all columns for the window's
  // height.
  int y = kBorder, bottom = kBorder;
  for (size_t i = 0; i < items.size(); ++i) {
    const PlatMenuItem& it = items[i];
    // A break on the very first item is ignored, as it would only leave an empty column before it.
    if (i > 0 && (it.type & (MFT_MENUBREAK | MFT_MENUBARBREAK))) {
      columnStart.push_back(i);
      y = kBorder;
    }
    SIZE s{0, textH};
    if (it.type & MFT_SEPARATOR) {
      s.cy = kSeparator;
    } else if (it.type & MFT_OWNERDRAW) {
      s = MeasureOwnerDrawn(owner, it);
      s.cx += kCheckColumn;
    } else if (it.type & MFT_BITMAP) {
      SIZE b = BitmapSize(it.bitmap);
      // The height is at least 1, so a missing bitmap still gets a row.
      s = SIZE{b.cx + kCheckColumn, std::max<LONG>(b.cy, 1)};
    } else {
      std::u16string label, keys;
      SplitText(it.text, &label, &keys);
      // A label of 40 needs 18 + 40 + 16 = 74 pixels; a key name of 30 adds 12 + 30, making 116.
      s.cx = kCheckColumn + TextSize(m.dc, label).cx + kArrowColumn;
      if (!keys.empty()) s.cx += kAccelGap + TextSize(m.dc, keys).cx;
    }
    widths[i] = s.cx;
    out.items[i] = RECT{0, y, 0, y + s.cy};
    y += s.cy;
    bottom = std::max(bottom, y);
  }
  // An end marker, so each column runs from its own start to the next entry, the last one
  // included.
  columnStart.push_back(items.size());
  int x = kBorder;
  for (size_t c = 0; c + 1 < columnStart.size(); ++c) {
    int w = 0;
    // Widths of 74, 116 and 90 in the first column make all three items span x 3 to 119, and the
    // next column starts at 119.
    for (size_t i = columnStart[c]; i < columnStart[c + 1]; ++i) w = std::max(w, widths[i]);
    for (size_t i = columnStart[c]; i < columnStart[c + 1]; ++i) {
      out.items[i].left = x;
      out.items[i].right = x + w;
    }
    x += w;
  }
  // A menu without items still gets a small window: 3 + 18 + 3 = 24 wide and 3 + 3 = 6 high.
  out.size = SIZE{std::max(x, kBorder + kCheckColumn) + kBorder, bottom + kBorder};
  return out;
}

PlatMenuLayout PlatLayoutBar(HWND owner, HMENU menu, int width) {
  std::vector<PlatMenuItem> items = PlatMenuItems(menu);
  PlatMenuLayout out;
  out.items.resize(items.size());
  MeasureDc m;
  const int rowH = GetSystemMetrics(SM_CYMENU);
  int x = 0, y = 0;
  // Items run left to right and wrap to another row when the bar is full.
  for (size_t i = 0; i < items.size(); ++i) {
    const PlatMenuItem& it = items[i];
    int w;
    if (it.type & MFT_OWNERDRAW) {
      // Only the owner's width counts here; bar rows have a fixed height.
      w = MeasureOwnerDrawn(owner, it).cx;
    } else if (it.type & MFT_BITMAP) {
      w = BitmapSize(it.bitmap).cx + 2 * kBarPadding;
    } else if (it.type & MFT_SEPARATOR) {
      w = kBarPadding;
    } else {
      std::u16string label, keys;
      SplitText(it.text, &label, &keys);
      w = TextSize(m.dc, label).cx + 2 * kBarPadding;
    }
    // With a width of 100, items of 40, 50 and 30 put the third on a new row, since 90 + 30 passes
    // 100. The test for x > 0 keeps an item wider than the bar from leaving an empty row before
    // it.
    if (x > 0 && (x + w > width || (it.type & MFT_MENUBARBREAK))) {
      x = 0;
      y += rowH;
    }
    out.items[i] = RECT{x, y, x + w, y + rowH};
    x += w;
  }
  // One row is counted even for a menu without items.
  out.size = SIZE{width, y + rowH};
  return out;
}

void PlatDrawMenuItem(HDC dc, HWND owner, HMENU menu, const PlatMenuItem& it, const RECT& r, bool selected,
                      bool bar) {
  const bool grayed = (it.state & MFS_GRAYED) != 0;
  // Tested first and left early, so the owner's drawing replaces the background, text and check
  // mark below whatever other type bits are set.
  if (it.type & MFT_OWNERDRAW) {
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ODT_MENU;
    dis.itemID = it.id;
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState = (selected ? ODS_SELECTED : 0) | ((it.state & MFS_CHECKED) ? ODS_CHECKED : 0) |
                    ((it.state & MF_GRAYED) ? ODS_GRAYED : 0) | ((it.state & MF_DISABLED) ? ODS_DISABLED : 0) |
                    ((it.state & MFS_DEFAULT) ? ODS_DEFAULT : 0);
    // For menus this field carries the menu handle, not a window.
    dis.hwndItem = reinterpret_cast<HWND>(menu);
    dis.hDC = dc;
    dis.rcItem = r;
    dis.itemData = it.data;
    if (owner) SendMessageW(owner, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&dis));
    // The arrow of an item that opens a submenu is the menu's own, drawn
    // over whatever the owner drew.
    if (!bar && it.sub)
      DrawArrow(dc, r, GetSysColor(grayed ? COLOR_GRAYTEXT : selected ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT));
    return;
  }
  if (it.type & MFT_SEPARATOR) {
    if (bar) return;
    // An item from 50 to 58 gets its dark line at 53 and its light line at 54.
    int y = (r.top + r.bottom) / 2 - 1;
    RECT shadow{r.left + 1, y, r.right - 1, y + 1}, light{r.left + 1, y + 1, r.right - 1, y + 2};
    FillRect(dc, &shadow, GetSysColorBrush(COLOR_BTNSHADOW));
    FillRect(dc, &light, GetSysColorBrush(COLOR_BTNHIGHLIGHT));
    return;
  }
  FillRect(dc, &r, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_MENU));
  // Gray wins over the selection colour, so a selected grayed item is gray text on the highlight;
  // its embossing is dropped below.
  COLORREF text = GetSysColor(grayed ? COLOR_GRAYTEXT : selected ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT);
  SetBkMode(dc, TRANSPARENT);
  HGDIOBJ oldFont = SelectObject(dc, MenuFont());
  if (it.type & MFT_BITMAP) {
    SIZE b = BitmapSize(it.bitmap);
    DrawBitmap(dc, it.bitmap, bar ? r.left + kBarPadding : r.left + kCheckColumn, (r.top + r.bottom - b.cy) / 2);
  } else {
    std::u16string label, keys;
    SplitText(it.text, &label, &keys);
    if (bar) {
      DrawLabel(dc, label, r, DT_CENTER, text, grayed && !selected);
    } else {
      // Label and key name share this rectangle, one aligned left and one right; the gap added by
      // PlatLayoutPopup keeps them apart.
      RECT tr{r.left + kCheckColumn, r.top, r.right - kArrowColumn, r.bottom};
      DrawLabel(dc, label, tr, DT_LEFT, text, grayed && !selected);
      DrawLabel(dc, keys, tr, DT_RIGHT, text, grayed && !selected);
    }
  }
  if (!bar) {
    RECT box{r.left, r.top, r.left + kCheckColumn, r.bottom};
    // The bitmap for the current state comes first, then the built-in mark, then the item's own
    // bitmap. An MFT_BITMAP item is left out of the last case because its bitmap is already drawn
    // as its content.
    HBITMAP mark = (it.state & MFS_CHECKED) ? it.checked : it.unchecked;
    if (mark) {
      SIZE b = BitmapSize(mark);
      DrawBitmap(dc, mark, box.left + (kCheckColumn - b.cx) / 2, (box.top + box.bottom - b.cy) / 2);
    } else if (it.state & MFS_CHECKED) {
      DrawCheck(dc, box, (it.type & MFT_RADIOCHECK) != 0, text);
    } else if (it.bitmap && !(it.type & MFT_BITMAP)) {
      SIZE b = BitmapSize(it.bitmap);
      DrawBitmap(dc, it.bitmap, box.left + (kCheckColumn - b.cx) / 2, (box.top + box.bottom - b.cy) / 2);
    }
    if (it.sub) DrawArrow(dc, r, text);
  }
  SelectObject(dc, oldFont);
}

void PlatDrawPopup(HDC dc, HWND owner, HMENU menu, const PlatMenuLayout& layout, int selected) {
  RECT all{0, 0, layout.size.cx, layout.size.cy};
  FillRect(dc, &all, GetSysColorBrush(COLOR_MENU));
  // The items start kBorder pixels in, so drawing them afterwards leaves the edge intact.
  DrawEdge(dc, &all, EDGE_RAISED, BF_RECT);
  std::vector<PlatMenuItem> items = PlatMenuItems(menu);
  // The layout was made earlier, and an item added to the menu since then has no rectangle, so it
  // is not drawn.
  for (size_t i = 0; i < items.size() && i < layout.items.size(); ++i)
    PlatDrawMenuItem(dc, owner, menu, items[i], layout.items[i], static_cast<int>(i) == selected, false);
}
