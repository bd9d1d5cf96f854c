// Painting of the toolbar control: the face, the divider, separators, button
// edges (raised, or flat with a hot and a pressed edge) and the images,
// embossed grey for disabled buttons.
#include <vector>

#include "platform/gdi.h"
#include "platform/window/message.h"
#include "platform/window/rect.h"
#include "platform/window/toolbar_internal.h"
#include "platform/window/wnd.h"

namespace {

// Draws image `i` twice on backgrounds of two colours: the pixels that come
// out the same are the image's own. Calls `ink(x, y, colour)` for each.
template <class Ink>
void EachOpaquePixel(HIMAGELIST list, int i, SIZE size, Ink ink) {
  uint32_t* a = nullptr;
  uint32_t* b = nullptr;
  HBITMAP ba = PlatToolbarDib(size.cx, size.cy, &a), bb = PlatToolbarDib(size.cx, size.cy, &b);
  HDC dc = CreateCompatibleDC(nullptr);
  if (ba && bb && dc) {
    const size_t n = static_cast<size_t>(size.cx) * size.cy;
    for (size_t k = 0; k < n; ++k) {
      a[k] = 0x000000;
      b[k] = 0xFFFFFF;
    }
    HGDIOBJ old = SelectObject(dc, ba);
    ImageList_Draw(list, i, dc, 0, 0, ILD_TRANSPARENT);
    SelectObject(dc, bb);
    ImageList_Draw(list, i, dc, 0, 0, ILD_TRANSPARENT);
    SelectObject(dc, old);
    for (int y = 0; y < size.cy; ++y)
      for (int x = 0; x < size.cx; ++x) {
        uint32_t pa = a[static_cast<size_t>(y) * size.cx + x] & 0xFFFFFF;
        if (pa == (b[static_cast<size_t>(y) * size.cx + x] & 0xFFFFFF)) ink(x, y, pa);
      }
  }
  if (dc) DeleteDC(dc);
  if (ba) DeleteObject(ba);
  if (bb) DeleteObject(bb);
}

// A disabled button's image: its darker pixels as a shadow with a light
// edge below and right of it, the rest left to the face.
void DrawGreyed(HDC dc, HIMAGELIST list, int i, int x, int y, SIZE size) {
  std::vector<POINT> dark;
  EachOpaquePixel(list, i, size, [&](int px, int py, uint32_t c) {
    int lum = (static_cast<int>((c >> 16) & 0xFF) * 30 + static_cast<int>((c >> 8) & 0xFF) * 59 +
               static_cast<int>(c & 0xFF) * 11) / 100;
    if (lum < 192) dark.push_back(POINT{px, py});
  });
  const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT), shadow = GetSysColor(COLOR_BTNSHADOW);
  for (const POINT& p : dark) SetPixelV(dc, x + p.x + 1, y + p.y + 1, light);
  for (const POINT& p : dark) SetPixelV(dc, x + p.x, y + p.y, shadow);
}

void DrawSeparator(HDC dc, HWND h, const RECT& r) {
  if (!(GetWindowLongW(h, GWL_STYLE) & TBSTYLE_FLAT)) return;
  int mid = (r.left + r.right) / 2 - 1;
  RECT line{mid, r.top + 1, mid + 2, r.bottom - 1};
  DrawEdge(dc, &line, EDGE_ETCHED, BF_LEFT);
}

// The small down-pointing triangle of a drop-down part.
void DrawDropArrow(HDC dc, const RECT& r, bool enabled, bool down) {
  const COLORREF ink = GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
  int cx = (r.left + r.right) / 2 - 2 + (down ? 1 : 0), cy = (r.top + r.bottom) / 2 - 1 + (down ? 1 : 0);
  for (int row = 0; row < 3; ++row)
    for (int x = cx + row; x <= cx + 4 - row; ++x) SetPixelV(dc, x, cy + row, ink);
}

void DrawButton(HDC dc, HWND h, TbState* st, int i) {
  const TBBUTTON& b = st->buttons[i];
  RECT r = st->rects[i];
  const bool flat = (GetWindowLongW(h, GWL_STYLE) & TBSTYLE_FLAT) != 0;
  const bool enabled = (b.fsState & TBSTATE_ENABLED) && IsWindowEnabled(h);
  const bool down = (b.fsState & (TBSTATE_PRESSED | TBSTATE_CHECKED)) != 0;
  if ((b.fsState & TBSTATE_CHECKED) && !(b.fsState & TBSTATE_PRESSED)) {
    RECT in = r;
    InflateRect(&in, -1, -1);
    FillRect(dc, &in, GetSysColorBrush(COLOR_3DLIGHT));
  }
  if (flat) {
    if (down) DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT);
    else if (i == st->hot && enabled) DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);
  } else {
    DrawEdge(dc, &r, down ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_SOFT);
  }
  RECT face = r;
  if (PlatToolbarHasArrow(st, b)) {
    face.right -= kTbDropArrowWidth;
    DrawDropArrow(dc, RECT{face.right, r.top, r.right, r.bottom}, enabled, down);
    if (PlatToolbarSplitArrow(st, b) && (down || i == st->hot) && flat) {
      RECT split{face.right, r.top, face.right + 2, r.bottom};
      DrawEdge(dc, &split, EDGE_ETCHED, BF_LEFT);
    }
  }
  const std::u16string* text = PlatToolbarShownText(h, st, static_cast<size_t>(i));
  int cx = 0, cy = 0;
  const bool image = st->images && b.iBitmap >= 0 && b.iBitmap < ImageList_GetImageCount(st->images);
  if (image) ImageList_GetIconSize(st->images, &cx, &cy);
  else cx = st->bitmap.cx;
  // A button with text shows its image at the left, the text after it.
  int x = text ? face.left + kTbButtonPadX / 2 : face.left + (face.right - face.left - cx) / 2;
  int y = r.top + (r.bottom - r.top - cy) / 2;
  if (down) {
    ++x;
    ++y;
  }
  if (image) {
    HIMAGELIST list = (i == st->hot && st->hotImages) ? st->hotImages : st->images;
    if (enabled) ImageList_Draw(list, b.iBitmap, dc, x, y, ILD_TRANSPARENT);
    else if (st->disabledImages && b.iBitmap < ImageList_GetImageCount(st->disabledImages))
      ImageList_Draw(st->disabledImages, b.iBitmap, dc, x, y, ILD_TRANSPARENT);
    else DrawGreyed(dc, st->images, b.iBitmap, x, y, SIZE{cx, cy});
  }
  if (text) {
    RECT tr{x + cx + 2, face.top + (down ? 1 : 0), face.right, face.bottom + (down ? 1 : 0)};
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    DrawTextW(dc, text->c_str(), static_cast<int>(text->size()), &tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    SelectObject(dc, old);
  }
}

}  // namespace

void PlatToolbarPaint(HWND h, HDC dc) {
  auto* st = reinterpret_cast<TbState*>(GetWindowLongPtrW(h, 0));
  if (!st) return;
  RECT c;
  GetClientRect(h, &c);
  // The parent hears of every paint (it may watch a held button through it).
  if (HWND parent = GetParent(h)) {
    NMCUSTOMDRAW cd{};
    cd.hdr.hwndFrom = h;
    cd.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(h));
    cd.hdr.code = static_cast<UINT>(NM_CUSTOMDRAW);
    cd.dwDrawStage = CDDS_PREPAINT;
    cd.hdc = dc;
    cd.rc = c;
    SendMessageW(parent, WM_NOTIFY, cd.hdr.idFrom, reinterpret_cast<LPARAM>(&cd));
  }
  FillRect(dc, &c, GetSysColorBrush(COLOR_BTNFACE));
  if (!(GetWindowLongW(h, GWL_STYLE) & CCS_NODIVIDER)) {
    RECT top{c.left, c.top, c.right, c.top + 2};
    DrawEdge(dc, &top, EDGE_ETCHED, BF_TOP);
  }
  for (size_t i = 0; i < st->buttons.size(); ++i) {
    const TBBUTTON& b = st->buttons[i];
    if (b.fsState & TBSTATE_HIDDEN) continue;
    if (b.fsStyle & TBSTYLE_SEP) DrawSeparator(dc, h, st->rects[i]);
    else DrawButton(dc, h, st, static_cast<int>(i));
  }
}
