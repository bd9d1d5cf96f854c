// Spread geometry: column widths from their specs, the bands of rows and
// columns, point-to-cell mapping and the metrics derived from the font.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/gdi.h"
#include "platform/window.h"
#include "tarnk/controls/spread_internal.h"

namespace {

// Colours every Spread paints with, refreshed by each layout.
struct SpreadColours {
  COLORREF face, hilight, shadow, frame, selection, selectionText, headerText;
};
SpreadColours g_spreadColours;

// Walks the columns on screen in display order: the frozen ones, then from
// the first scrolled column. `visit` returns true to stop.
template <class Visit>
void WalkVisibleColumns(const tKVSPREAD* sp, Visit visit) {
  const UINT first = sp->columnScroll.position;
  for (UINT i = 0; i < sp->columnCount; ++i) {
    // With 2 frozen columns and scroll position 5 the order is 0, 1, 5, 6. The walk does not stop
    // at the right edge of the window, only at the last column or when visit says so.
    if (i == sp->frozenColumns && first > i) i = first;
    // The jump may land past the last column.
    if (i >= sp->columnCount) break;
    if (visit(i)) return;
  }
}

HBRUSH MakeGridBrush(const tKVSPREAD* sp) {
  if (sp->controlStyle & KVSPS_SOLIDGRID) return CreateSolidBrush(RGB(0xC0, 0xC0, 0xC0));
  // Rows alternate 0xAAAA and 0x5555: dotted lines.
  const WORD rows[8] = {0xAAAA, 0x5555, 0xAAAA, 0x5555, 0xAAAA, 0x5555, 0xAAAA, 0x5555};
  HBITMAP pattern = CreateBitmap(16, 8, 1, 1, rows);
  if (!pattern) return nullptr;
  HBRUSH brush = CreatePatternBrush(pattern);
  // The brush keeps its own copy of the pattern.
  DeleteObject(pattern);
  return brush;
}

// Row 0's header image sets the width for all rows. A 48-pixel bitmap with imageWidth 16 gives 48
// + 2 * 3 + 4 = 58, and without imageWidth 52.
int RowIconWidth(tKVSPREAD* sp) {
  if (!sp->source.getHeaderCell) return 0;
  const tKVSPREADCELL* cell = sp->source.getHeaderCell(&sp->source, 0, KVSPREAD_HEADER, 1);
  if (!cell || !cell->image || GetObjectType(cell->image) != OBJ_BITMAP) return 0;
  BITMAP bm{};
  if (!GetObjectW(cell->image, sizeof bm, &bm) || bm.bmWidth == 0) return 0;
  const int w = bm.bmWidth;
  return cell->imageWidth ? w + 2 * (w / cell->imageWidth) + 4 : w + 4;
}

}  // namespace

// A column owns the pixels 1 to its width after the previous one: with a header of 30 and widths
// 50 and 40, x 80 is column 0 and x 81 column 1. Points beyond the last column give columnCount.
// This must agree with Spread_GetColumnBand.
UINT Spread_ColumnFromX(const tKVSPREAD* sp, int x) {
  int d = x - sp->rowHeaderWidth;
  if (d < 1) return KVSPREAD_HEADER;
  if (sp->columnCount == 0) return 0;
  UINT found = sp->columnCount;
  WalkVisibleColumns(sp, [&](UINT i) {
    const int w = sp->columns[i].width;
    if (w <= 0) return false;
    d -= w;
    if (d < 1) {
      found = i;
      return true;
    }
    return false;
  });
  return found;
}

UINT Spread_RowFromY(const tKVSPREAD* sp, int y) {
  const int d = y - sp->columnHeaderHeight;
  if (d < 1) return KVSPREAD_HEADER;
  // Not limited to rowCount, so callers must check the row themselves. The max avoids a division
  // by zero while the row height is 0.
  return static_cast<UINT>(d / std::max(sp->rowHeight, 1)) + sp->rowScroll.position;
}

UINT Spread_InsertRowFromY(const tKVSPREAD* sp, int y) {
  const int d = y - sp->columnHeaderHeight;
  if (d < 1) return 0;
  const int h = std::max(sp->rowHeight, 1);
  // Rounds to the nearest row boundary: at height 18, 8 pixels down inserts before the first
  // visible row and 9 after it. The result rowCount means after the last row.
  return std::min<UINT>(sp->rowCount, static_cast<UINT>((d + h / 2) / h) + sp->rowScroll.position);
}

BOOL Spread_GetColumnBand(const tKVSPREAD* sp, UINT column, RECT* r) {
  if (column == KVSPREAD_HEADER) {
    r->left = 0;
    r->right = sp->cellArea.right;
    return TRUE;
  }
  // Scrolled out of view between the frozen columns and the first scrolled one.
  if (column >= sp->frozenColumns && column < sp->columnScroll.position) return FALSE;
  int right = sp->rowHeaderWidth;
  WalkVisibleColumns(sp, [&](UINT i) {
    if (sp->columns[i].width > 0) right += sp->columns[i].width;
    return i == column;
  });
  // A column past the end gets an empty band after the last column, with left one more than right.
  const int own = column < sp->columnCount ? std::max<int>(sp->columns[column].width, 0) : 0;
  r->right = right;
  // The right edge is inclusive: a header of 30 and width 50 give 31..80.
  r->left = right - own + 1;
  return TRUE;
}

BOOL Spread_GetRowBand(const tKVSPREAD* sp, UINT row, RECT* r) {
  if (row == KVSPREAD_HEADER) {
    r->top = 0;
    r->bottom = sp->cellArea.bottom;
    return TRUE;
  }
  // Only rows above the view fail; rows below it or past rowCount still get a band.
  if (row < sp->rowScroll.position) return FALSE;
  r->top = static_cast<int>(row - sp->rowScroll.position) * sp->rowHeight + sp->columnHeaderHeight;
  r->bottom = r->top + sp->rowHeight - 1;
  return TRUE;
}

// Pixels the content shifts: negative going forward, positive going back. From column 0 to 2 with
// widths 50 and 40 the result is -90. A header index counts as the row header's width plus column
// 0.
int Spread_ColumnScrollDelta(const tKVSPREAD* sp, UINT from, UINT to) {
  int delta = 0;
  if (from > KVSPREAD_END) {
    delta = -sp->rowHeaderWidth;
    from = 0;
  }
  if (to > KVSPREAD_END) {
    delta += sp->rowHeaderWidth;
    to = 0;
  }
  auto width = [&](UINT i) { return i < sp->columnCount ? std::max<int>(sp->columns[i].width, 0) : 0; };
  if (to < from)
    for (UINT i = to; i < from; ++i) delta += width(i);
  else
    for (UINT i = from; i < to; ++i) delta -= width(i);
  return delta;
}

// Counts from the last column backwards. With 100 available and widths 50, 60, 30, two fit and
// rest is -40; when all fit, rest is the unused width.
UINT Spread_CountFittingColumns(const tKVSPREAD* sp, int available, int* rest) {
  int left = available;
  UINT n = 0;
  for (UINT i = sp->columnCount; i-- > 0;) {
    const int after = left - std::max<int>(sp->columns[i].width, 0);
    if (after < 0) {
      left = after;
      break;
    }
    left = after;
    ++n;
  }
  if (rest) *rest = left;
  return n;
}

BOOL Spread_LayoutColumns(tKVSPREAD* sp) {
  RECT client;
  GetClientRect(sp->hwnd, &client);
  const int available = std::max<int>(0, client.right - sp->rowHeaderWidth);
  int rest = available;
  BOOL result = FALSE;
  const UINT n = sp->columnCount;
  _spreadcol* c = sp->columns;
  for (UINT i = 0; i < n; ++i) {
    c[i].width = 0;
    if (c[i].widthSpec >= 0) {
      // A non-negative spec is in eighths of a digit's width: 80 at 7 pixels per digit gives 70.
      c[i].width = static_cast<SHORT>(Spread_MulDiv(c[i].widthSpec, sp->digitSize.cx, 8));
      rest -= c[i].width;
      if (c[i].width) result = TRUE;
    }
  }
  if (rest > 0) {
    // Fixed before the loop, so each proportional column takes its part of the same amount
    // whatever its order. Specs are negative thousandths: -250 of 400 pixels gives 100.
    const int share = rest;
    UINT stretch = n;
    for (UINT i = 0; i < n; ++i) {
      if (c[i].flags & KVSPC_STRETCH) stretch = i;
      if (c[i].widthSpec < 0) {
        c[i].width = static_cast<SHORT>(Spread_MulDiv(c[i].widthSpec, share, -1000));
        rest -= c[i].width;
        if (c[i].width) result = TRUE;
      }
    }
    // The style overrides the flag; among flagged columns the last one wins.
    if ((sp->controlStyle & KVSPS_LASTCOLUMNSTRETCH) && n) stretch = n - 1;
    if (rest > 0 && stretch < n) c[stretch].width = static_cast<SHORT>(c[stretch].width + rest);
  } else if (rest < 0) {
    // Fixed columns alone overflow here, so proportional ones keep width 0.
    UINT stretch = n;
    for (UINT i = 0; i < n; ++i)
      if (c[i].flags & KVSPC_STRETCH) stretch = i;
    if ((sp->controlStyle & KVSPS_LASTCOLUMNSTRETCH) && n) stretch = n - 1;
    if (!(sp->extendedFlags & KVSPX_KEEPEND) && stretch < n) {
      // What the trailing columns that fit leave of the width: scrolled to
      // the end, they then fill the view exactly.
      int fitted = available;
      for (UINT i = n; i-- > 0;) {
        const int w = std::max<int>(c[i].width, 0);
        if (fitted - w < 0) break;
        fitted -= w;
      }
      if (fitted > 0) c[stretch].width = static_cast<SHORT>(c[stretch].width + fitted);
    }
  }
  return result;
}

void Spread_SetColumnPixelWidth(tKVSPREAD* sp, _spreadcol* column, int width) {
  if (column->widthSpec >= 0) {
    if (sp->digitSize.cx == 0) {
      column->width = static_cast<SHORT>(width);
      return;
    }
    column->widthSpec = static_cast<SHORT>(Spread_MulDiv(width, 8, sp->digitSize.cx));
    // Taken back from the rounded spec, so the next layout gives the same width: 33 pixels at 16
    // per digit become spec 17 and 34 pixels.
    column->width = static_cast<SHORT>(Spread_MulDiv(column->widthSpec, sp->digitSize.cx, 8));
    return;
  }
  // Scales the share: -250 at 100 pixels widened to 150 becomes -375. Width 0 stores -1, as the
  // spec must stay negative for the column to remain proportional.
  column->widthSpec = static_cast<SHORT>(width ? Spread_MulDiv(column->widthSpec, width, column->width) : -1);
  column->width = static_cast<SHORT>(width);
}

void Spread_UpdateAreas(tKVSPREAD* sp) {
  RECT client;
  GetClientRect(sp->hwnd, &client);
  sp->cellArea = RECT{sp->rowHeaderWidth, sp->columnHeaderHeight, client.right, client.bottom};
  if (!sp->cellClip)
    sp->cellClip = CreateRectRgnIndirect(&sp->cellArea);
  else
    SetRectRgn(sp->cellClip, sp->cellArea.left, sp->cellArea.top, sp->cellArea.right, sp->cellArea.bottom);
  int frozen = 0;
  for (UINT i = 0; i < sp->frozenColumns && i < sp->columnCount; ++i) frozen += std::max<int>(sp->columns[i].width, 0);
  // Begins one pixel after the frozen columns, where the next band starts, so column widths must
  // be laid out first.
  sp->scrollArea = RECT{std::min<int>(sp->rowHeaderWidth + frozen + 1, client.right),
                        std::min<int>(sp->columnHeaderHeight, client.bottom), client.right, client.bottom};
}

BOOL Spread_RecalcLayout(tKVSPREAD* sp) {
  const int lines = Spread_CountTitleLines(sp);
  g_spreadColours = SpreadColours{GetSysColor(COLOR_BTNFACE),      GetSysColor(COLOR_BTNHIGHLIGHT),
                                  GetSysColor(COLOR_BTNSHADOW),    GetSysColor(COLOR_WINDOWFRAME),
                                  GetSysColor(COLOR_HIGHLIGHT),    GetSysColor(COLOR_HIGHLIGHTTEXT),
                                  GetSysColor(COLOR_BTNTEXT)};
  sp->textColour = GetSysColor(COLOR_WINDOWTEXT);
  sp->backColour = GetSysColor(COLOR_WINDOW);
  if (!sp->gridBrush) sp->gridBrush = MakeGridBrush(sp);
  HDC dc = GetDC(sp->hwnd);
  if (!dc) return FALSE;
  // The memory DC and its bitmap outlive this call; later layouts reuse them and only enlarge the
  // bitmap.
  const bool fresh = !sp->memoryDC;
  if (fresh) {
    sp->memoryDC = CreateCompatibleDC(dc);
    if (!sp->memoryDC) {
      ReleaseDC(sp->hwnd, dc);
      return FALSE;
    }
    sp->backBufferSize[0] = sp->backBufferSize[1] = 1;
  }
  if (sp->font) {
    SelectObject(dc, sp->font);
    SelectObject(sp->memoryDC, sp->font);
  }
  int digits = sp->rowNumberDigits;
  // A negative setting means automatic: enough digits for the row count or for maxRowNumber.
  if (digits < 0)
    digits = Spread_CountDigits((sp->stateFlags & KVSPF_DIGITSFROMROWS) ? sp->rowCount : sp->maxRowNumber);
  const int icon = RowIconWidth(sp);
  SIZE zero{};
  GetTextExtentPoint32W(dc, u"0", 1, &zero);
  sp->digitSize = zero;
  // Three digits of 7 pixels with no extra or icon give 29; zero digits remove the row header.
  sp->rowHeaderWidth = digits <= 0 ? 0 : std::max<int>(zero.cx, zero.cx * digits + sp->rowHeaderExtra + icon + 8);
  sp->columnHeaderHeight = (sp->stateFlags & KVSPF_NOCOLUMNHEADER) ? 0 : zero.cy * lines + 4;
  sp->rowHeight = sp->rowHeightExtra + zero.cy + 3;
  RECT client;
  GetClientRect(sp->hwnd, &client);
  const int needW = std::max<int>(client.right, 1);
  // The buffer is as high as one row or the column header, whichever is taller, not the whole
  // window.
  const int needH = std::max(sp->rowHeight + 1, sp->columnHeaderHeight + 1);
  if (fresh || needW > sp->backBufferSize[0] || needH > sp->backBufferSize[1]) {
    HBITMAP bitmap = CreateCompatibleBitmap(dc, needW, needH);
    if (!bitmap) {
      ReleaseDC(sp->hwnd, dc);
      return FALSE;
    }
    HGDIOBJ old = SelectObject(sp->memoryDC, bitmap);
    // On the first pass the old object is the DC's default bitmap, which is not ours to delete.
    // Later it is the previous buffer, freed once it is no longer selected.
    if (!fresh && old) DeleteObject(old);
    sp->backBufferSize[0] = needW;
    sp->backBufferSize[1] = needH;
  }
  sp->rowHeaderCell = RECT{0, 0, sp->rowHeaderWidth + 1, sp->rowHeight + 1};
  sp->layoutDirty = 0;
  // The order matters: widths need the digit size and row header width set above, and the areas
  // need the widths.
  Spread_LayoutColumns(sp);
  Spread_UpdateAreas(sp);
  Spread_UpdateScrollBars(sp);
  ReleaseDC(sp->hwnd, dc);
  return TRUE;
}

// Target is an insertion index counted before the move: in A B C D E, moving B C to 4 gives A D B
// C E. A target inside or at either end of the block changes nothing.
void Spread_MoveColumns(_spreadcol* columns, UINT count, UINT first, UINT n, UINT target) {
  target = std::min(target, count);
  if (n == 0 || count == 0 || n >= count || first + n > count) return;
  if (target >= first && target <= first + n) return;
  // Copied out first because the memmove overwrites the block's place.
  std::vector<_spreadcol> block(columns + first, columns + first + n);
  if (target < first) {
    std::memmove(columns + target + n, columns + target, sizeof(_spreadcol) * (first - target));
    std::memcpy(columns + target, block.data(), sizeof(_spreadcol) * n);
  } else {
    std::memmove(columns + first, columns + first + n, sizeof(_spreadcol) * (target - first - n));
    std::memcpy(columns + target - n, block.data(), sizeof(_spreadcol) * n);
  }
}

int Spread_CountDigits(UINT value) {
  int digits = 1;
  // The limit is 64-bit because the tenth power of ten does not fit a UINT. 0 has one digit, 999
  // three and 1000 four.
  for (unsigned long long limit = 10; digits < 10 && value >= limit; limit *= 10) ++digits;
  return digits;
}
