// The marker bars' image strips: one row of flag images per colour (the
// bars use a normal and a selected row), drawn once with the kernel's
// marker flags and blitted through a mask for every marker painted.
#include <algorithm>
#include <map>
#include <vector>

#include "platform/gdi.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/ui/marker.h"
#include "tarnk/core/ui/uibitmap.h"
#include "tarnk/core/ui/uicolour.h"
#include "tarnk/core/ui/uifont.h"
#include "tracks/marker.h"
#include "trackview/trackview.h"

namespace {

// Renders marker flags into a strip bitmap, with a column for each flag shape and a row for each
// colour, and later paints single cells from it. The builders draw the cells into a memory DC, get
// a mask from the key colour and hand both bitmaps to the caller's tKVMASKBMP. The painters work
// out the cell size by dividing the strip's dimensions. The strip itself does not tell its column
// count, so the builder records five-column strips in a map that the painters consult.
constexpr COLORREF kTvImgKey = RGB(255, 0, 255);
constexpr int kTvImgFont = 110;
constexpr int kTvImgEndMarkColour = 152;
constexpr int kTvImgDarken = 92;
constexpr DWORD kTvImgTextHeight = 0x400;
constexpr DWORD kTvImgEndColumn = 0x40;
constexpr DWORD kTvImgFallingKinds = 2;
// Flag values above this have at least one of the top four bits set: 0x10000000 passes the test,
// 0x0FFFFFFF does not.
constexpr DWORD kTvImgFlagAbove = 0xFFFFFFF;
// Kind of each column for an ordinary strip and for strip flag 2.
constexpr int kTvImgKinds[4][2] = {{1, 3}, {0, 2}, {5, 7}, {4, 6}};
constexpr int kTvImgMarkerColumn = 1;
constexpr int kTvImgRegionEndColumn = 0;
constexpr int kTvImgRegionEndLitColumn = 2;

int TvImg_FontHeight() {
  const SIZE* s = KvGetUIFontSize(kTvImgFont);
  return s ? s->cy : 0;
}

// Takes the same amount from each channel and stops at 0, so 200 becomes 108 and 60 becomes 0
// instead of going negative.
COLORREF TvImg_Darker(COLORREF c) {
  auto ch = [](int v) { return std::max(0, v - kTvImgDarken); };
  return RGB(ch(GetRValue(c)), ch(GetGValue(c)), ch(GetBValue(c)));
}

// An opaque ExtTextOutW with no text fills the rectangle with the background colour, so no brush
// has to be made; the DC's old background colour is put back.
void TvImg_Fill(HDC dc, const RECT& r, COLORREF colour) {
  const COLORREF old = SetBkColor(dc, colour);
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
  SetBkColor(dc, old);
}

// Two small right triangles in the end-mark cell: at its top left and its bottom right.
void TvImg_EndMarks(HDC dc, const RECT& cell) {
  const SIZE* s = KvGetUIFontSize(kTvImgFont);
  // The legs follow the font's width so the triangles scale with the text; without a font size
  // they are 2 pixels long.
  const int n = (s ? s->cx : 0) + 2;
  const COLORREF fill = KvGetUIColor(kTvImgEndMarkColour);
  HBRUSH brush = CreateSolidBrush(fill);
  HPEN pen = CreatePen(PS_SOLID, 1, TvImg_Darker(fill));
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  const POINT topLeft[3] = {{cell.left, cell.top}, {cell.left + n, cell.top}, {cell.left, cell.top + n}};
  // A RECT's right and bottom lie just outside it, so the corner pixel is at right - 1, bottom -
  // 1.
  const POINT bottomRight[3] = {
      {cell.right - 1, cell.bottom - 1}, {cell.right - 1 - n, cell.bottom - 1}, {cell.right - 1, cell.bottom - 1 - n}};
  Polygon(dc, topLeft, 3);
  Polygon(dc, bottomRight, 3);
  // The brush and pen must be out of the DC before they are deleted, as GDI does not free a pen or
  // brush that is still selected.
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(pen);
  DeleteObject(brush);
}

// The masked blit of one cell, cut to the clip.
void TvImg_Blit(HDC dc, const tKVMASKBMP* strip, int column, int row, int x, int y, SIZE size, const RECT* clip) {
  RECT dst{x, y, x + size.cx, y + size.cy};
  RECT shown = dst;
  if (clip && !IntersectRect(&shown, &dst, clip)) return;
  // The source moves by as much as the clip cut off at the left and top. With 16-pixel cells,
  // column 1 drawn at x 100 and a clip starting at 104, the copy starts at 16 + 4 = 20 in the
  // strip.
  KvSkin_Mask_MaskBlt(dc, &shown, strip, column * size.cx + (shown.left - dst.left),
                      row * size.cy + (shown.top - dst.top));
}

void TvImg_Number(HDC dc, int x, int y, SIZE size, DWORD number, COLORREF colour) {
  WCHAR text[16];
  const int n = KvPrintF(text, 16, u"%d", static_cast<int>(number));
  // Centred in the image inset by 1 left and top, 2 right and bottom.
  const RECT box{x + 1, y + 1, x + size.cx - 2, y + size.cy - 2};
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  const COLORREF oldColour = SetTextColor(dc, colour);
  // TA_CENTER makes the x given to TextOutW the middle of the text. For a 16 x 16 cell at 0, 0 the
  // box is 1..14, so x is 7, and text 11 high starts at y 1 + (13 - 11) / 2 = 2.
  const UINT oldAlign = SetTextAlign(dc, TA_CENTER | TA_TOP);
  SIZE extent{};
  GetTextExtentPoint32W(dc, text, n, &extent);
  TextOutW(dc, (box.left + box.right) / 2, box.top + (box.bottom - box.top - extent.cy) / 2, text, n);
  SetTextAlign(dc, oldAlign);
  SetTextColor(dc, oldColour);
  SetBkMode(dc, oldMode);
}

// Strips built with the fifth column, by address and width: the painters
// are handed only the strip.
std::map<const tKVMASKBMP*, int> g_tvImgFiveColumnWidths;

// The width must match too, so an entry left by an earlier strip at the same address does not turn
// one of another width into five columns.
int TvImg_Columns(const tKVMASKBMP* strip) {
  auto it = g_tvImgFiveColumnWidths.find(strip);
  return it != g_tvImgFiveColumnWidths.end() && it->second == strip->width ? 5 : 4;
}

int TvImg_Row(const _kvtarnmarker* marker) { return (marker->view[2] & KVTVMP_SELECTED) ? 1 : 0; }

// A strip 80 wide has cells of 16 with five columns but of 20 with four, so the column count must
// be right. Both painters pass two rows, which fits strips built with a count of 2.
SIZE TvImg_CellSize(const tKVMASKBMP* strip, int rows, int columns) {
  return SIZE{strip->width / columns, strip->height / std::max(1, rows)};
}

}  // namespace

void TrackView_PaintMarkerFlag(HDC dc, const RECT* rect, COLORREF colour) {
  const RECT& r = *rect;
  // The top edge falls from left to right at 45 degrees, since it spans width - 4 both ways. In a
  // 16 x 20 cell at 0, 0 it runs from (2, 4) to (14, 16), above a base at y 18.
  const POINT points[4] = {{r.left + 2, r.bottom - 2}, {r.left + 2, r.top + 4}, {r.right - 2, r.top + r.right - r.left},
                           {r.right - 2, r.bottom - 2}};
  HBRUSH brush = CreateSolidBrush(colour);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
  Polygon(dc, points, 4);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(brush);
}

BOOL TrackView_BuildMarkerStrip(tKVTRACKVIEW*, HDC dc, tKVMASKBMP* strip, SIZE size, const COLORREF* colours, int count,
                                DWORD flags) {
  if (!strip) return FALSE;
  // The old images go before the arguments are checked, so a call without colours still empties
  // the strip and returns FALSE.
  KvSkin_Mask_Free(strip);
  if (!colours || count < 1 || size.cx < 1 || size.cy < 1) return FALSE;
  const int columns = (flags & kTvImgEndColumn) ? 5 : 4;
  HDC mem = CreateCompatibleDC(dc);
  if (!mem) return FALSE;
  HBITMAP bitmap = CreateCompatibleBitmap(dc ? dc : mem, size.cx * columns, size.cy * count);
  if (!bitmap) {
    DeleteDC(mem);
    return FALSE;
  }
  HGDIOBJ old = SelectObject(mem, bitmap);
  TvImg_Fill(mem, RECT{0, 0, size.cx * columns, size.cy * count}, kTvImgKey);
  const int kindColumn = (flags & kTvImgFallingKinds) ? 1 : 0;
  const int textHeight = (flags & kTvImgTextHeight) ? TvImg_FontHeight() + 1 : 0;
  for (int row = 0; row < count; ++row) {
    for (int column = 0; column < 4; ++column) {
      const RECT cell{column * size.cx, row * size.cy, (column + 1) * size.cx, (row + 1) * size.cy};
      KvMarker_Create(mem, &cell, kTvImgKinds[column][kindColumn], colours[row], textHeight);
    }
    // Only the first row's marker cell gets the extra flag, painted in the second row's colour;
    // the count test keeps colours[1] within the array.
    if (flags > kTvImgFlagAbove && row == 0 && count > 1) {
      const RECT cell{kTvImgMarkerColumn * size.cx, 0, (kTvImgMarkerColumn + 1) * size.cx, size.cy};
      TrackView_PaintMarkerFlag(mem, &cell, colours[1]);
    }
    if ((flags & kTvImgEndColumn) && (row == 0 || row == 2))
      TvImg_EndMarks(mem, RECT{4 * size.cx, row * size.cy, 5 * size.cx, (row + 1) * size.cy});
  }
  // A bitmap can be selected into one DC at a time, so it is released here before
  // KvCreateBitmapMask works on it.
  SelectObject(mem, old);
  DeleteDC(mem);
  HBITMAP mask = KvCreateBitmapMask(dc, bitmap, kTvImgKey);
  if (!mask) {
    DeleteObject(bitmap);
    return FALSE;
  }
  // The strip takes over both bitmaps here, after the last step that can fail.
  strip->image = bitmap;
  strip->mask = mask;
  strip->width = size.cx * columns;
  strip->height = size.cy * count;
  // The erase matters when a strip is rebuilt at an unchanged width: five columns of 16 and four
  // of 20 both make 80, and a leftover entry would pass the width check.
  if (columns == 5) g_tvImgFiveColumnWidths[strip] = strip->width;
  else g_tvImgFiveColumnWidths.erase(strip);
  return TRUE;
}

BOOL TrackView_BuildMarkerStripUI(tKVTRACKVIEW* view, HDC dc, tKVMASKBMP* strip, SIZE size, const int* colourIds,
                                  int count, DWORD flags) {
  // Returns before the strip is touched, so unlike a bad call to TrackView_BuildMarkerStrip this
  // leaves the old images in place.
  if (!colourIds || count < 1) return FALSE;
  std::vector<COLORREF> colours(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) colours[static_cast<size_t>(i)] = KvGetUIColor(colourIds[i]);
  return TrackView_BuildMarkerStrip(view, dc, strip, size, colours.data(), count, flags);
}

void TrackView_PaintMarkerImage(int y, HDC dc, const tKVMASKBMP* strip, const _kvtarnmarker* marker, int numberLimit,
                                const RECT* clip) {
  if (!strip || !strip->image || !marker) return;
  const SIZE size = TvImg_CellSize(strip, 2, TvImg_Columns(strip));
  const int x = static_cast<int>(marker->view[0]);
  TvImg_Blit(dc, strip, kTvImgMarkerColumn, TvImg_Row(marker), x, y, size, clip);
  // Zero means no number, and the limit itself is excluded: with a limit of 100, numbers 1 to 99
  // are drawn.
  if (marker->number > 0 && static_cast<int>(marker->number) < numberLimit)
    TvImg_Number(dc, x, y, size, marker->number, RGB(255, 255, 255));
}

// Takes y before x, and x is the last pixel column the image covers.
void TrackView_PaintRegionEndImage(const tKVMASKBMP* strip, HDC dc, const _kvtarnmarker* marker, int numberLimit, int y,
                                   int x, const RECT* clip) {
  if (!strip || !strip->image || !marker) return;
  const SIZE size = TvImg_CellSize(strip, 2, TvImg_Columns(strip));
  const bool lit = (marker->view[2] & KVTVMP_HIGHLIGHT) || (marker->flags & KVMARKER_DRAGFLAGS);
  // With x 200 and cells 16 wide the image starts at 185 and ends on 200.
  const int left = x + 1 - size.cx;
  TvImg_Blit(dc, strip, lit ? kTvImgRegionEndLitColumn : kTvImgRegionEndColumn, TvImg_Row(marker), left, y, size, clip);
  // The number wraps at the limit: with 100, 205 shows as 5 and 200 shows nothing. Testing the
  // limit first also keeps the remainder from dividing by zero.
  if (numberLimit > 0 && marker->number % static_cast<DWORD>(numberLimit) != 0)
    TvImg_Number(dc, left, y, size, marker->number % static_cast<DWORD>(numberLimit),
                 lit ? RGB(0, 0, 0) : RGB(255, 255, 255));
}
