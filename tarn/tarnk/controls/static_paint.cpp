// Painting of the static control: background from the parent, the frame
// kinds, then the DIB, the bitmap or the text.
#include <algorithm>

#include "platform/gdi.h"
#include "platform/window.h"
#include "tarnk/controls/static_internal.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/core/ui/uibitmap.h"
#include "tarnk/skins/fastfill.h"

namespace {

// destination AND (pattern OR source): the checkerboard keeps every other
// pixel of the background.
constexpr DWORD kDitherRop = 0x00A803A9;
// A COLORREF holds blue in its third byte, so this is pure blue and not red.
constexpr COLORREF kLinkBlue = 0xFF0000;

bool IsFrameKind(DWORD style) {
  const DWORD kind = style & KVSS_KINDMASK;
  return kind >= KVSS_FRAMEFIRST && kind <= KVSS_FRAMELAST;
}

void PaintDib(tKVSTATIC* rec, HDC dc, const RECT& client, DWORD style) {
  BITMAPINFOHEADER* dib = rec->dib;
  // A negative height marks a top-down DIB; layout and drawing need the plain row count.
  const int bh = dib->biHeight < 0 ? -dib->biHeight : dib->biHeight;
  // The rectangle is relative to the client area, not to the content inside a frame. The clip set
  // by PaintInto keeps the picture off the frame lines.
  const RECT r = Static_DibRect(style, client.right - client.left, client.bottom - client.top, dib->biWidth, bh);
  if (rec->palette) DrawDibRealize(rec->drawDib, dc, FALSE);
  // Static_DibBits skips biClrUsed table entries, so it depends on SetDib having stored the
  // worked-out count in the copy.
  DrawDibDraw(rec->drawDib, dc, client.left + r.left, client.top + r.top, r.right - r.left, r.bottom - r.top, dib,
              Static_DibBits(dib), 0, 0, dib->biWidth, bh, DDF_HALFTONE);
}

void PaintBitmap(HWND hwnd, tKVSTATIC* rec, HDC dc, const RECT& content, DWORD style) {
  HDC mem = CreateCompatibleDC(dc);
  if (!mem) return;
  HGDIOBJ old = SelectObject(mem, rec->bitmap);
  BITMAP bm{};
  GetObjectW(rec->bitmap, sizeof bm, &bm);
  const bool mono = bm.bmPlanes == 1 && bm.bmBitsPixel == 1;
  if (!(style & KVSS_KEEPCOLORS)) KvBitmapColorTranslate(mem, &bm, GetSysColor(COLOR_BTNFACE));
  const RECT r = Static_BitmapRect(style, content, bm.bmWidth, bm.bmHeight);
  // When a monochrome bitmap shrinks, BLACKONWHITE merges dropped lines so that thin black strokes
  // survive. For colour bitmaps COLORONCOLOR simply drops them.
  SetStretchBltMode(dc, mono ? BLACKONWHITE : COLORONCOLOR);
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (IsWindowEnabled(hwnd)) {
    StretchBlt(dc, r.left, r.top, w, h, mem, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
  } else {
    // GDI draws a monochrome pattern's 1 bits in the background colour and its 0 bits in the text
    // colour. With white and black the raster operation leaves the destination as it is under the
    // 1 bits and ANDs the source into it under the 0 bits.
    SetBkColor(dc, RGB(255, 255, 255));
    SetTextColor(dc, RGB(0, 0, 0));
    HGDIOBJ oldBrush = SelectObject(dc, Static_DitherBrush());
    StretchBlt(dc, r.left, r.top, w, h, mem, 0, 0, bm.bmWidth, bm.bmHeight, kDitherRop);
    SelectObject(dc, oldBrush);
  }
  // The bitmap belongs to the record and outlives this DC. It has to be deselected, since a bitmap
  // can be in only one DC at a time and cannot be deleted while selected.
  SelectObject(mem, old);
  DeleteDC(mem);
}

// Turns the style into DrawText flags: 0x0081, centre plus no prefix, gives DT_EXPANDTABS,
// DT_CENTER, DT_WORDBREAK and DT_NOPREFIX. Kinds without a case of their own, the frame kinds
// among them, are left-aligned and wrapped.
UINT TextFormat(DWORD style) {
  UINT f = DT_EXPANDTABS;
  switch (style & KVSS_KINDMASK) {
    case KVSS_CENTER: f |= DT_CENTER | DT_WORDBREAK; break;
    case KVSS_RIGHT: f |= DT_RIGHT; break;
    case KVSS_LEFTNOWORDWRAP: f |= DT_LEFT; break;
    default: f |= DT_WORDBREAK; break;
  }
  if (style & KVSS_NOPREFIX) f |= DT_NOPREFIX;
  if (style & KVSS_SINGLELINE) f |= DT_SINGLELINE;
  return f;
}

void PaintText(HWND hwnd, tKVSTATIC* rec, HDC dc, const RECT& content, DWORD style) {
  // The old font is not kept here, because PaintInto's RestoreDC puts it back together with the
  // text colour.
  if (rec->font) SelectObject(dc, rec->font);
  // A colour set by KVSTM_SETTEXTCOLOR wins over the link blue; with neither, the colour that the
  // parent left in the DC stays.
  if (rec->textColorSet)
    SetTextColor(dc, rec->textColor);
  else if (style & KVSS_LINK)
    SetTextColor(dc, kLinkBlue);
  WCHAR text[KVSTATIC_TEXTMAX + 1] = {};
  GetWindowTextW(hwnd, text, KVSTATIC_TEXTMAX + 1);
  int length = 0;
  while (text[length]) ++length;
  SIZE size{};
  // Only the height is used later, so it does not matter that the ellipsis may shorten the text
  // afterwards. The length does matter and is counted again.
  GetTextExtentPoint32W(dc, text, length, &size);
  if (style & KVSS_ENDELLIPSIS) {
    KvCalcStringEllipsis(dc, text, KVSTATIC_TEXTMAX + 1, content.right - content.left);
    length = 0;
    while (text[length]) ++length;
  }
  // Centres one line of text: in a content area from 0 to 30 a height of 16 gives a top of 7 and a
  // bottom of 23.
  RECT line{content.left + 2, (content.top + content.bottom - size.cy) / 2, content.right - 2, 0};
  line.bottom = line.top + size.cy;
  if (IsWindowEnabled(hwnd))
    DrawTextW(dc, text, length, &line, TextFormat(style));
  else
    GrayStringW(dc, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)), nullptr, reinterpret_cast<LPARAM>(text), length,
                line.left, line.top, 0, 0);
}

void PaintInto(HWND hwnd, tKVSTATIC* rec, HDC dc, const RECT& client, DWORD style) {
  // Set before the parent is asked, so that its WM_CTLCOLORSTATIC handler can replace the
  // background colour and set a text colour for PaintText. A null brush from the parent falls back
  // to the window colour.
  SetBkColor(dc, GetSysColor(COLOR_WINDOW));
  auto brush = reinterpret_cast<HBRUSH>(
      SendMessageW(GetParent(hwnd), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd)));
  FillRect(dc, &client, brush ? brush : GetSysColorBrush(COLOR_WINDOW));
  RECT content = client;
  if (IsFrameKind(style)) {
    // The background colour serves as the fill colour of the four one-pixel edges and is then put
    // back, since text drawing uses it too.
    const COLORREF old = SetBkColor(dc, GetSysColor(COLOR_WINDOWFRAME));
    const int w = client.right - client.left, h = client.bottom - client.top;
    KvFastFillRect(dc, client.left, client.top, w, 1);
    KvFastFillRect(dc, client.left, client.bottom - 1, w, 1);
    KvFastFillRect(dc, client.left, client.top, 1, h);
    KvFastFillRect(dc, client.right - 1, client.top, 1, h);
    SetBkColor(dc, old);
    InflateRect(&content, -1, -1);
  }
  // Bounds the clip, font and colour changes of the painters below, which do not all restore them
  // on their own.
  const int saved = SaveDC(dc);
  IntersectClipRect(dc, content.left, content.top, content.right, content.bottom);
  // A DIB takes precedence over a bitmap, and the window text shows only when there is neither.
  if (rec->drawDib && rec->dib)
    PaintDib(rec, dc, client, style);
  else if (rec->bitmap)
    PaintBitmap(hwnd, rec, dc, content, style);
  else
    PaintText(hwnd, rec, dc, content, style);
  RestoreDC(dc, saved);
}

}  // namespace

void Static_Paint(HWND hwnd, tKVSTATIC* rec, HDC dc) {
  RECT client;
  GetClientRect(hwnd, &client);
  const DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
  // DrawDib does its own buffering; everything else goes through a bitmap
  // so the control never flickers.
  HDC mem = nullptr;
  HBITMAP buffer = nullptr;
  if (!(rec->drawDib && rec->dib)) {
    mem = CreateCompatibleDC(dc);
    // Made from the target DC on purpose: a new memory DC holds a monochrome bitmap, and a buffer
    // compatible with that would lose the colours.
    buffer = mem ? CreateCompatibleBitmap(dc, client.right, client.bottom) : nullptr;
  }
  // Without a buffer the control still paints, straight to the target.
  if (!mem || !buffer) {
    if (mem) DeleteDC(mem);
    PaintInto(hwnd, rec, dc, client, style);
    return;
  }
  HGDIOBJ old = SelectObject(mem, buffer);
  PaintInto(hwnd, rec, mem, client, style);
  BitBlt(dc, 0, 0, client.right, client.bottom, mem, 0, 0, SRCCOPY);
  // The buffer must be out of the DC before DeleteObject can free it.
  SelectObject(mem, old);
  DeleteObject(buffer);
  DeleteDC(mem);
}
