// Measuring and painting the manager's owner-drawn menu items.
#include <algorithm>

#include "platform/gdi/resimage.h"
#include "platform/win32.h"
#include "tarnk/skins/menuman.h"

namespace {

// Answers the measure and draw messages for popup items that carry one of the manager's records.
// Both handlers look the record up first and return FALSE for unknown items; for items drawn by
// another owner they also put that owner's data back into the structure. Drawing goes from back to
// front: image column, selection fill, image or check mark, then text, which is split into a left
// part and a right-aligned accelerator. The device context belongs to the menu, so fonts, colours
// and modes changed here are put back.
void MdFill(HDC dc, const RECT& r, int sysColour) {
  HBRUSH b = GetSysColorBrush(sysColour);
  FillRect(dc, &r, b);
}

// Two parts at the first tab or backspace.
const WCHAR* MdSplit(const WCHAR* text, int* leftLen) {
  int i = 0;
  for (; text[i]; ++i)
    if (text[i] == u'\t' || text[i] == 0x08) {
      *leftLen = i;
      // For "Open", 0x08, "Ctrl+O" the left length is 4 and the result points at "Ctrl+O". Without
      // a separator the length covers the whole text and the result is null.
      return text + i + 1;
    }
  *leftLen = i;
  return nullptr;
}

}  // namespace

BOOL CKvMenuManager::OnMeasureItem(MEASUREITEMSTRUCT* mis) {
  if (!mis || mis->CtlType != ODT_MENU) return FALSE;
  tKVMENUITEMREC* rec = OwnRecord(mis->itemData);
  if (!rec) return FALSE;
  if (rec->saved.fType & MFT_OWNERDRAW) {
    // Its own owner measures it, with its own data.
    mis->itemData = rec->saved.dwItemData;
    return FALSE;
  }
  int menuHeight = GetSystemMetrics(SM_CYMENU);
  if (rec->saved.fType & MFT_SEPARATOR) {
    // Separators take half the height of a menu bar row: 20 gives 10.
    mis->itemHeight = static_cast<UINT>(menuHeight / 2);
    mis->itemWidth = 0;
    return TRUE;
  }
  SIZE extent{0, 0};
  HDC dc = GetDC(nullptr);
  // Measured in bold for each text item, so that the row has room if it is drawn as the default
  // item.
  HGDIOBJ old = m_boldFont ? SelectObject(dc, m_boldFont) : nullptr;
  GetTextExtentPoint32W(dc, rec->text, lstrlenW(rec->text), &extent);
  if (old) SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  int height = std::max({m_minItemHeight, menuHeight, static_cast<int>(extent.cy)});
  int column = std::max(m_columnWidth, height);
  // Room for the text, a column on each side and 6 pixels. Windows adds the check mark's width to
  // owner-drawn items itself, so it is taken off here: text 80, column 20 and check mark 15 give
  // 80 + 40 + 6 - 15 = 111.
  int width = extent.cx + 2 * column + 6 - GetSystemMetrics(SM_CXMENUCHECK);
  mis->itemHeight = static_cast<UINT>(height);
  mis->itemWidth = static_cast<UINT>(std::max(width, 0));
  return TRUE;
}

void CKvMenuManager::DrawMenuText(HDC dc, RECT box, const WCHAR* text, COLORREF colour, bool isDefault) {
  SetTextColor(dc, colour);
  int leftLen = 0;
  const WCHAR* right = MdSplit(text, &leftLen);
  // When the normal menu font is already bold, the default item is drawn a second time one pixel
  // to the right, which thickens it.
  int passes = m_fontIsBold && isDefault ? 2 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    RECT r = box;
    OffsetRect(&r, pass, 0);
    // Only the left part treats & as the underline mark; the accelerator is drawn with
    // DT_NOPREFIX, so an & in it appears as it is.
    DrawTextW(dc, text, leftLen, &r, DT_SINGLELINE | DT_VCENTER);
    if (right) {
      RECT m = r;
      // This call only measures. The width then sets the left edge: right edge 200 and width 40
      // start the accelerator at 159.
      DrawTextW(dc, right, -1, &m, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_CALCRECT);
      RECT rr = r;
      rr.left = r.right - (m.right - m.left) - 1;
      DrawTextW(dc, right, -1, &rr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    }
  }
}

void CKvMenuManager::DrawItemImage(HDC dc, const RECT& box, int index, const _kvmmskin_buttonimage& images,
                                   bool selected, bool grayed, bool checked) {
  int w = images.width > 0 ? images.width : m_imageWidth;
  int h = images.height > 0 ? images.height : m_imageHeight;
  // Centres the image in the box; a larger image gives a negative offset and overhangs evenly on
  // both sides.
  int x = box.left + ((box.right - box.left - w) >> 1);
  int y = box.top + ((box.bottom - box.top - h) >> 1);
  if (grayed && !images.disabled) {
    if (!images.normal) return;
    const struct {
      int dx, colour;
    } passes[] = {{1, COLOR_3DHILIGHT}, {0, COLOR_3DSHADOW}};
    // Without a disabled list the greyed look is made from the normal image's mask: first a
    // highlight copy one pixel down and right, then the shadow copy over it. The order matters, as
    // the reverse would put the highlight on top.
    for (const auto& p : passes) {
      HGDIOBJ oldBrush = SelectObject(dc, GetSysColorBrush(p.colour));
      IMAGELISTDRAWPARAMS ip{};
      ip.cbSize = sizeof(ip);
      ip.himl = images.normal;
      ip.i = index;
      ip.hdcDst = dc;
      ip.x = x + p.dx;
      ip.y = y + p.dx;
      ip.rgbBk = RGB(255, 255, 255);
      ip.rgbFg = RGB(0, 0, 0);
      ip.fStyle = ILD_MASK | ILD_ROP;
      ip.dwRop = 0x00B8074A;
      COLORREF oldText = SetTextColor(dc, RGB(0, 0, 0));
      COLORREF oldBk = SetBkColor(dc, RGB(255, 255, 255));
      ImageList_DrawIndirect(&ip);
      SetTextColor(dc, oldText);
      SetBkColor(dc, oldBk);
      SelectObject(dc, oldBrush);
    }
    return;
  }
  if (checked) {
    RECT r = box;
    InflateRect(&r, -1, -1);
    // Two nested fills leave a one-pixel highlight frame around the image of a checked item.
    MdFill(dc, r, COLOR_HIGHLIGHT);
    InflateRect(&r, -1, -1);
    MdFill(dc, r, selected ? COLOR_GRADIENTINACTIVECAPTION : COLOR_3DFACE);
  }
  // A greyed item gets this far only when a disabled list exists, since the embossed case has
  // already returned. A missing list draws nothing.
  HIMAGELIST list = selected && images.hot ? images.hot : grayed ? images.disabled : images.normal;
  if (list) ImageList_Draw(list, index, dc, x, y, ILD_TRANSPARENT);
}

BOOL CKvMenuManager::OnDrawItem(const DRAWITEMSTRUCT* dis) {
  if (!dis || dis->CtlType != ODT_MENU) return FALSE;
  tKVMENUITEMREC* rec = OwnRecord(dis->itemData);
  if (!rec) return FALSE;
  if (rec->saved.fType & MFT_OWNERDRAW) {
    // Restores the other owner's data in the caller's structure, so that the owner receives its
    // own value when the message is passed on.
    const_cast<DRAWITEMSTRUCT*>(dis)->itemData = rec->saved.dwItemData;
    return FALSE;
  }
  HDC dc = dis->hDC;
  const RECT item = dis->rcItem;
  bool isDefault = (dis->itemState & ODS_DEFAULT) != 0;
  bool selected = (dis->itemState & ODS_SELECTED) != 0;
  bool grayed = (dis->itemState & (ODS_GRAYED | ODS_DISABLED)) != 0;
  bool checked = (dis->itemState & ODS_CHECKED) != 0;
  HFONT font = isDefault ? m_boldFont : m_font;
  HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;

  const int c = m_columnWidth;
  int boxHeight = std::max(m_minItemHeight, static_cast<int>(item.bottom - item.top));
  // Centres the image box on the row. A row 17 high with a minimum of 19 gives an offset of -1, so
  // the box reaches one pixel beyond it on both sides.
  int boxTop = item.top + ((item.bottom - item.top - boxHeight) >> 1);
  RECT imageBox = {item.left, boxTop, item.left + c + 1, boxTop + boxHeight};
  RECT column = {item.left, item.top, item.left + c + 1, item.bottom};

  if (rec->saved.fType & MFT_SEPARATOR) {
    int mid = (item.top + item.bottom) / 2;
    RECT line = {item.left + c + 2, mid, item.right, mid + 2};
    DrawEdge(dc, &line, EDGE_ETCHED, BF_TOP);
    MdFill(dc, column, COLOR_3DFACE);
    if (oldFont) SelectObject(dc, oldFont);
    return TRUE;
  }

  MdFill(dc, column, COLOR_3DFACE);
  int selColour = selected ? COLOR_HIGHLIGHT : COLOR_MENU;
  // A selected row is filled across its whole width, over the image column just painted; otherwise
  // only the part to the right of the column is filled.
  if (selected) {
    MdFill(dc, item, selColour);
  } else if (dis->itemAction & (ODA_SELECT | ODA_DRAWENTIRE)) {
    RECT rest = {item.left + c + 1, item.top, item.right, item.bottom};
    MdFill(dc, rest, selColour);
  }

  if (rec->image >= 0) {
    DrawItemImage(dc, imageBox, rec->image, m_info.items, selected, grayed, checked);
  } else if (checked) {
    MENUITEMINFOW live{};
    live.cbSize = sizeof(live);
    live.fMask = MIIM_FTYPE | MIIM_CHECKMARKS;
    // Reads the item as it is now, because the mark depends on its radio type and its own checked
    // bitmap. For menus, hwndItem holds the menu handle.
    GetMenuItemInfoW(reinterpret_cast<HMENU>(dis->hwndItem), dis->itemID, FALSE, &live);
    if (m_info.checkmarks.normal) {
      // Passes false for checked: the image is the mark itself and needs no frame around it.
      DrawItemImage(dc, imageBox, (live.fType & MFT_RADIOCHECK) ? 1 : 0, m_info.checkmarks, selected, grayed, false);
    } else {
      // Without check-mark images an item of plain checks still shows one:
      // its own checked bitmap, else the system's check mark.
      Draw3DCheckmark(dc, &imageBox, selected, live.hbmpChecked);
    }
  }

  // Leaves a margin as wide as the column on the right: a row from 0 to 200 with column 20 puts
  // the text between 24 and 179.
  RECT textBox = {item.left + c + 4, item.top, item.right - (c + 1), item.bottom};
  int oldMode = SetBkMode(dc, TRANSPARENT);
  if (grayed) {
    COLORREF gray = GetSysColor(COLOR_GRAYTEXT);
    // On a selection a single grey text is enough unless grey equals the highlight colour, where
    // it would vanish; that case and unselected items use the embossed pair, the light copy first
    // and the grey one over it.
    if (selected && gray != GetSysColor(selColour)) {
      DrawMenuText(dc, textBox, rec->text, gray, isDefault);
    } else {
      RECT shifted = textBox;
      OffsetRect(&shifted, 1, 1);
      DrawMenuText(dc, shifted, rec->text, GetSysColor(COLOR_3DHILIGHT), isDefault);
      DrawMenuText(dc, textBox, rec->text, gray, isDefault);
    }
  } else {
    DrawMenuText(dc, textBox, rec->text, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT), isDefault);
  }
  SetBkMode(dc, oldMode);
  if (oldFont) SelectObject(dc, oldFont);
  return TRUE;
}

void Draw3DCheckmark(HDC dc, const RECT* box, BOOL selected, HBITMAP bitmap) {
  if (!dc || !box) return;
  if (!bitmap) bitmap = LoadBitmapW(nullptr, reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(32760)));
  if (!bitmap) return;
  BITMAP bm{};
  GetObjectW(bitmap, sizeof(bm), &bm);
  int bw = box->right - box->left, bh = box->bottom - box->top;
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, bitmap);
  // Blitting a monochrome bitmap paints its white bits in the destination's background colour, so
  // that has to be set on dc, not on the memory DC.
  COLORREF oldBk = SetBkColor(dc, GetSysColor(selected ? COLOR_MENU : COLOR_3DLIGHT));
  // A monochrome mark's ink is the DC's text colour, which the item drawn
  // before may have left grey.
  COLORREF oldText = SetTextColor(dc, GetSysColor(COLOR_MENUTEXT));
  // A box no wider than the bitmap shows its middle part: box 11 and bitmap 15 start at source
  // column 2.
  if (bw <= bm.bmWidth) {
    BitBlt(dc, box->left, box->top, bw, bw < bh ? bw : bh, mem, (bm.bmWidth - bw) / 2, (bm.bmHeight - bh) / 2,
           SRCCOPY);
  } else {
    int side = bm.bmWidth;
    int x = box->left + (bw - side) / 2, y = box->top + (bh - side) / 2;
    BitBlt(dc, x, y, side, side, mem, 0, 0, SRCCOPY);
    // The sunken edge lies one pixel outside the mark, so it does not cover any of it.
    RECT edge = {x - 1, y - 1, x + side + 1, y + side + 1};
    DrawEdge(dc, &edge, BDR_SUNKENOUTER, BF_RECT);
  }
  SetBkColor(dc, oldBk);
  SetTextColor(dc, oldText);
  // The bitmap is taken out of the memory DC before the DC is deleted, leaving a caller's bitmap
  // free for use elsewhere.
  SelectObject(mem, old);
  DeleteDC(mem);
}
