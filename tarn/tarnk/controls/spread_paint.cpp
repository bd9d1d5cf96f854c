// Spread painting outside the data cells: the column and row headers
// (composed in the back buffer and copied once per item), grid lines, the
// rows below the data, and the drawing primitives the row painter shares.
#include <algorithm>

#include "platform/gdi.h"
#include "platform/window.h"
#include "tarnk/controls/spread_internal.h"
#include "tarnk/core/ui/uibrush.h"
#include "tarnk/skins/xptheme.h"

namespace {

// Paints the spread's headers, grid lines and empty rows, mostly through opaque ExtTextOutW calls,
// which makes the background colour of the device context shared state: the fill and frame helpers
// leave it changed, while the grid and empty-row painters put it back. Both header painters
// compose near the origin of the same memoryDC and leave their font, alignment and text colour
// selected, so one has to copy its result to the target before the other starts. The column
// header, grid and empty-row painters walk the columns alike: zero widths are skipped, and after
// the frozen columns the index jumps to the scroll position.
constexpr int kSpreadSortGap = 13;
constexpr int kSpreadArrowPenLight = 16, kSpreadArrowPenDark = 20;

bool SpreadPaintMulti(const tKVSPREAD* sp) { return (sp->controlStyle & (KVSPS_HEADERROW | KVSPS_HEADERCOLUMN)) != 0; }

// Looks for one range whose row2 and column2 both hold the KVSPREAD_HEADER marker; separate ranges
// that together cover all cells do not count.
bool SpreadEverythingSelected(const tKVSPREAD* sp) {
  for (LONG i = 0; i < sp->ranges->count; ++i) {
    const auto* r = static_cast<tKVSPREADRANGE**>(sp->ranges->items)[i];
    if (r->row2 == KVSPREAD_HEADER && r->column2 == KVSPREAD_HEADER) return true;
  }
  return false;
}

// Draws a raised or pressed header item filled with the button face; the
// rectangle shrinks to the inside.
void SpreadHeaderItem(HDC dc, RECT* r, bool pressed) {
  // The frame helper takes the bottom-right colour first, so pressed means a shadow at the top
  // left and raised means a highlight there.
  if (pressed)
    Spread_Draw3DFrame(dc, r, GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_BTNSHADOW));
  else
    Spread_Draw3DFrame(dc, r, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
  Spread_FillRect(dc, r, GetSysColor(COLOR_BTNFACE));
}

// A header item of the visual style: part 1, pressed state 3 or normal 1.
void SpreadThemedHeaderItem(tKVXPTHEME* theme, HDC dc, const RECT& r, bool pressed) {
  theme->DrawThemeBackground(theme->themes[KVTHEME_HEADER], dc, 1, pressed ? 3 : 1, &r, nullptr);
}

// Draws a triangle seven pixels either way, starting four pixels after the text. With textEnd 50
// it spans x 54 to 61, which the 13 pixels of kSpreadSortGap cover with two to spare.
void SpreadSortArrow(HDC dc, const RECT& item, int textEnd, bool descending) {
  const int left = textEnd + 4, right = textEnd + 11;
  const int mid = (item.top + item.bottom) / 2;
  const int top = mid - 3, bottom = mid + 3;
  HGDIOBJ old = SelectObject(dc, KvGetUIPenWithStyle(kSpreadArrowPenLight, PS_SOLID));
  if (descending) {
    // Pointing down: the top edge and the left slope light, the right dark.
    MoveToEx(dc, left, top, nullptr);
    LineTo(dc, right, top);
    MoveToEx(dc, left, top, nullptr);
    LineTo(dc, (left + right) / 2, bottom);
    // Changing the pen keeps the current position, so the dark line continues from the tip at the
    // bottom.
    SelectObject(dc, KvGetUIPenWithStyle(kSpreadArrowPenDark, PS_SOLID));
    LineTo(dc, right, top);
  } else {
    MoveToEx(dc, (left + right) / 2, top, nullptr);
    LineTo(dc, left, bottom);
    SelectObject(dc, KvGetUIPenWithStyle(kSpreadArrowPenDark, PS_SOLID));
    LineTo(dc, right, bottom);
    LineTo(dc, (left + right) / 2, top);
  }
  SelectObject(dc, old);
}

// Titles share one buffer and each column holds its offset into it. Without a buffer the result is
// an empty string rather than null, so callers can scan it unchecked.
const WCHAR* SpreadTitle(const tKVSPREAD* sp, UINT column) {
  static const WCHAR kNone[1] = {0};
  return sp->columnTitles ? sp->columnTitles + sp->columns[column].titleOffset : kNone;
}

}  // namespace

// An opaque text call with no characters fills the rectangle without needing a brush. The colour
// stays set as the background, which Spread_FillRectBk and later opaque text then use.
BOOL Spread_FillRect(HDC dc, const RECT* r, COLORREF colour) {
  SetBkColor(dc, colour);
  return ExtTextOutW(dc, 0, 0, ETO_OPAQUE, r, nullptr, 0, nullptr);
}

// Maps DFCS_ flags to a theme part and state. E_FAIL without an active button theme tells the
// caller that nothing was drawn.
HRESULT Spread_DrawThemedCheck(HDC dc, const RECT* r, UINT state) {
  tKVXPTHEME* theme = XPTheme_ActiveWith(KVTHEME_BUTTON);
  if (!theme) return E_FAIL;
  const bool checked = (state & DFCS_CHECKED) != 0, pushed = (state & DFCS_PUSHED) != 0;
  const int part = (state & DFCS_BUTTONRADIO) ? KVTP_BUTTON_RADIO : KVTP_BUTTON_CHECK;
  int look;
  // Inactive is tested first, so it overrides pushed: a checked, pushed and inactive box gets
  // state 8, not 7.
  if (state & DFCS_INACTIVE)
    look = checked ? 8 : 4;
  else if (checked)
    look = pushed ? 7 : 5;
  else
    look = pushed ? 3 : 1;
  return theme->DrawThemeBackground(theme->themes[KVTHEME_BUTTON], dc, part, look, r, nullptr);
}

BOOL Spread_FillRectBk(HDC dc, const RECT* r) { return ExtTextOutW(dc, 0, 0, ETO_OPAQUE, r, nullptr, 0, nullptr); }

// Draws a one-pixel frame, shrinks the rectangle to its inside and returns whether any inside is
// left. A 2 by 2 rectangle is all frame, so it ends up empty and the result is FALSE.
BOOL Spread_Draw3DFrame(HDC dc, RECT* r, COLORREF bottomRight, COLORREF topLeft) {
  SetBkColor(dc, bottomRight);
  if (IsRectEmpty(r)) return FALSE;
  if (r->right - r->left >= 2 && r->bottom - r->top >= 2) {
    // The four strips do not overlap: the right edge owns both right corners, the bottom edge the
    // lower left one and the top edge the upper left one.
    RECT e{r->right - 1, r->top, r->right, r->bottom};
    Spread_FillRect(dc, &e, bottomRight);
    e = RECT{r->left, r->bottom - 1, r->right - 1, r->bottom};
    Spread_FillRect(dc, &e, bottomRight);
    e = RECT{r->left, r->top, r->right - 1, r->top + 1};
    Spread_FillRect(dc, &e, topLeft);
    e = RECT{r->left, r->top + 1, r->left + 1, r->bottom - 1};
    Spread_FillRect(dc, &e, topLeft);
    InflateRect(r, -1, -1);
    return !IsRectEmpty(r);
  }
  // Too thin for two edges: the area becomes solid and the rectangle collapses to its midpoint, so
  // a later fill of the inside draws nothing.
  Spread_FillRect(dc, r, bottomRight);
  r->left = r->right = (r->left + r->right) / 2;
  r->top = r->bottom = (r->top + r->bottom) / 2;
  return FALSE;
}

// Draws one line, replacing its tail with dots when it is too wide. The x position follows the
// text alignment already set in the device context, and offset raises the line from the bottom of
// the rectangle.
void Spread_DrawTextEllipsis(LPCWSTR text, int length, const RECT* r, int x, int offset, HDC dc) {
  const int y = r->bottom - offset;
  SIZE size{};
  GetTextExtentPoint32W(dc, text, length, &size);
  const UINT align = GetTextAlign(dc) & (TA_LEFT | TA_RIGHT | TA_CENTER);
  // Centred text is clipped but never shortened, because the two-part drawing below handles only
  // left and right alignment.
  if (size.cx <= r->right - r->left || align == TA_CENTER) {
    ExtTextOutW(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, r, text, static_cast<UINT>(length), nullptr);
    return;
  }
  SIZE dots{};
  GetTextExtentPoint32W(dc, u"...", 3, &dots);
  int keep = length;
  // Drops one character at a time until the prefix and the dots fit with at least a pixel over. In
  // a width of 50 with dots of 9, the prefix must measure under 41. On exit size holds the prefix
  // width, which places the dots in the left-aligned case.
  while (keep > 0) {
    GetTextExtentPoint32W(dc, text, keep, &size);
    if (size.cx + dots.cx < r->right - r->left) break;
    --keep;
  }
  if (keep <= 0) {
    ExtTextOutW(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, r, u"...", 3, nullptr);
    return;
  }
  if (align == TA_RIGHT) {
    ExtTextOutW(dc, x - dots.cx, y, ETO_OPAQUE | ETO_CLIPPED, r, text, static_cast<UINT>(keep), nullptr);
    // Only the first of the two calls is opaque over the rectangle; filling again here would erase
    // the text just drawn.
    ExtTextOutW(dc, x, y, ETO_CLIPPED, r, u"...", 3, nullptr);
  } else {
    ExtTextOutW(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, r, text, static_cast<UINT>(keep), nullptr);
    ExtTextOutW(dc, x + size.cx, y, ETO_CLIPPED, r, u"...", 3, nullptr);
  }
}

// Splits the title at its first two line breaks and draws up to three lines. The caller must have
// set bottom and centre alignment, since positions are line bottoms and a common centre. Returns
// the right end of the widest line, where the sort arrow attaches.
int Spread_DrawHeaderText(HDC dc, int centre, const RECT* r, LPCWSTR title, int gap, BOOL opaque) {
  LPCWSTR lines[3] = {title, nullptr, nullptr};
  int lengths[3] = {0, 0, 0};
  int count = 1;
  for (LPCWSTR p = title; *p; ++p) {
    if (*p == u'\n' && count < 3) {
      lengths[count - 1] = static_cast<int>(p - lines[count - 1]);
      lines[count++] = p + 1;
    }
  }
  int end = 0;
  while (lines[count - 1][end]) ++end;
  lengths[count - 1] = end;
  // The last line sits on the bottom edge and the others divide the height: from top 1 to bottom
  // 31, two lines end at 16 and 31, three at 11, 21 and 31.
  int bottoms[3] = {r->bottom, r->bottom, r->bottom};
  if (count == 2) bottoms[0] = (r->top + r->bottom) / 2;
  if (count == 3) {
    bottoms[0] = (2 * r->top + r->bottom) / 3;
    bottoms[1] = (r->top + 2 * r->bottom) / 3;
  }
  int width = 0;
  for (int i = 0; i < count; ++i) {
    SIZE s{};
    GetTextExtentPoint32W(dc, lines[i], lengths[i], &s);
    width = std::max<int>(width, s.cx);
  }
  // Text moves left by half the gap only if text and gap fit together; otherwise it stays centred
  // and the caller's width test decides about the arrow.
  if (width + gap <= r->right - r->left) centre -= gap / 2;
  const int mode = opaque ? 0 : SetBkMode(dc, TRANSPARENT);
  // The bottom line first: in the opaque variant it fills the rectangle.
  const int last = count - 1;
  ExtTextOutW(dc, centre, bottoms[last], opaque ? ETO_OPAQUE | ETO_CLIPPED : ETO_CLIPPED, r, lines[last],
              static_cast<UINT>(lengths[last]), nullptr);
  for (int i = 0; i < last; ++i)
    ExtTextOutW(dc, centre, bottoms[i], ETO_CLIPPED, r, lines[i], static_cast<UINT>(lengths[i]), nullptr);
  if (!opaque) SetBkMode(dc, mode);
  return centre + width / 2;
}

// Draws the images of a cell's bitmap that its format bits select, side by side with two pixels
// between them. The bitmap stays owned by the cell; only the temporary device context and region
// are released here.
void Spread_DrawImageStrip(HDC dc, const RECT* r, int dx, int dy, int alignment, int stripRow,
                           const tKVSPREADCELL* cell) {
  if (!cell->image) return;
  HDC src = CreateCompatibleDC(dc);
  if (!src) return;
  auto bitmap = static_cast<HBITMAP>(cell->image);
  HGDIOBJ old = SelectObject(src, bitmap);
  BITMAP bm{};
  GetObjectW(bitmap, sizeof bm, &bm);
  int w = cell->imageWidth, images = 1, h = bm.bmHeight, total = bm.bmWidth;
  // A positive imageWidth divides the bitmap into equal images. A bitmap 48 wide with images of 16
  // gives three, and two gaps make the total 52. Otherwise the whole bitmap is one image.
  if (w > 0) {
    images = bm.bmWidth / w;
    h = cell->imageHeight;
    total = bm.bmWidth + 2 * images - 2;
  } else {
    w = bm.bmWidth;
  }
  // A strip row beyond the bitmap falls back to the first: with a height of 32 and images of 16,
  // row 2 becomes row 0.
  if (bm.bmHeight <= h * stripRow) stripRow = 0;
  HRGN clip = nullptr;
  if (r->right - r->left < total || r->bottom - r->top < h) {
    clip = CreateRectRgnIndirect(r);
    SelectClipRgn(dc, clip);
  }
  int top = r->bottom - w;
  if (w < r->bottom - r->top + 1) top -= 1;
  // Alignment 3 centres, 0 aligns right and other values align left.
  int x = alignment == 3 ? (r->left + r->right - total) / 2 : alignment == 0 ? r->right - total : r->left;
  x += dx;
  top += dy;
  for (int i = 0; i < images; ++i) {
    // Bit 0x100 stands for the first image, 0x200 for the second and so on. The position advances
    // even when a bit is clear, so each image keeps its own slot.
    if (cell->format & (0x100u << i)) BitBlt(dc, x, top, w, h, src, i * w, stripRow * h, SRCCOPY);
    x += w + 2;
  }
  if (clip) {
    SelectClipRgn(dc, nullptr);
    DeleteObject(clip);
  }
  SelectObject(src, old);
  DeleteDC(src);
}

// Composes the strip one pixel taller than the header, from the corner item through the visible
// columns to a blank filler, then copies the clipped part to the target.
void Spread_PaintColumnHeader(HDC target, const RECT* clip, tKVSPREAD* sp, BOOL disabled) {
  HDC dc = sp->memoryDC;
  if (!dc || sp->columnHeaderHeight <= 0) return;
  const int h = sp->columnHeaderHeight;
  const bool multi = SpreadPaintMulti(sp);
  tKVXPTHEME* theme = XPTheme_ActiveWith(KVTHEME_HEADER);
  RECT strip{0, 0, sp->backBufferSize[0], h + 1};
  const COLORREF frame = GetSysColor(COLOR_WINDOWFRAME);
  if (!theme) Spread_Draw3DFrame(dc, &strip, frame, frame);
  SetTextAlign(dc, TA_BOTTOM | TA_CENTER);
  SetTextColor(dc, GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
  if (sp->font) SelectObject(dc, sp->font);
  const bool all = multi && SpreadEverythingSelected(sp);
  if (theme) {
    SpreadThemedHeaderItem(theme, dc, RECT{0, 0, sp->rowHeaderWidth, h + 1}, all);
  } else {
    RECT corner{1, 1, sp->rowHeaderWidth, h};
    if (corner.right > corner.left) SpreadHeaderItem(dc, &corner, all);
  }
  int x = sp->rowHeaderWidth;
  bool done = false;
  auto item = [&](UINT c) {
    const int width = sp->columns[c].width;
    if (width <= 0) return false;
    const int left = x, right = x + width;
    // The position advances before the clip test, so columns left of the clip still push the later
    // ones to their place.
    x = right;
    if (right < clip->left) return false;
    RECT r{left + 1, 1, right, h};
    const bool pressed = multi && Spread_IsColumnHeaderSelected(c, sp);
    if (theme) {
      // The style draws its own separators.
      SpreadThemedHeaderItem(theme, dc, RECT{left, 0, right, h + 1}, pressed);
    } else {
      RECT line{left, 1, left + 1, h};
      Spread_FillRect(dc, &line, frame);
      SpreadHeaderItem(dc, &r, pressed);
    }
    // Shifting the text rectangle down a pixel makes the title appear pushed in.
    if (pressed) OffsetRect(&r, 0, 1);
    if (sp->columns[c].flags & KVSPC_GREYTITLE) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    const bool sorted = c == sp->sortColumn;
    const int end = Spread_DrawHeaderText(dc, (r.left + r.right) / 2, &r, SpreadTitle(sp, c),
                                          sorted ? kSpreadSortGap : 0, theme ? FALSE : TRUE);
    // Undoes the grey of a single title so that it does not carry over to the next column.
    SetTextColor(dc, GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
    // The arrow needs its room after the text and more than ten pixels of height. With r.right at
    // 100, a text end of 88 gives -1 and passes, the arrow reaching x 99; an end of 89 is refused.
    if (sorted && r.right - end - kSpreadSortGap >= -1 && r.bottom - r.top > 10)
      SpreadSortArrow(dc, r, end, sp->sortDescending != 0);
    if (right >= clip->right) done = true;
    return done;
  };
  const UINT first = sp->columnScroll.position;
  for (UINT i = 0; i < sp->columnCount && !done; ++i) {
    // With two frozen columns and scroll position 5 the order is 0, 1, 5, 6. The jump can pass the
    // last column, hence the second bounds test.
    if (i == sp->frozenColumns && first > i) i = first;
    if (i >= sp->columnCount) break;
    item(i);
  }
  // Columns that end before the right of the clip leave a gap, which one unpressed item without a
  // title fills.
  if (!done && x < clip->right && theme) {
    SpreadThemedHeaderItem(theme, dc, RECT{x, 0, sp->backBufferSize[0], h + 1}, false);
  } else if (!done && x < clip->right) {
    RECT line{x, 1, x + 1, h};
    Spread_FillRect(dc, &line, frame);
    RECT rest{x + 1, 1, sp->backBufferSize[0], h};
    if (rest.right > rest.left) SpreadHeaderItem(dc, &rest, false);
  }
  // Copying starts at source row 1, so the top frame line is left out and the bottom one lands on
  // target row h - 1.
  BitBlt(target, clip->left, 0, clip->right - clip->left, h, dc, clip->left, 1, SRCCOPY);
}

// Composes each row's item at the same place in the back buffer and copies it to that row's
// position, so the target never shows a half-drawn item.
void Spread_PaintRowHeader(HDC target, const RECT* clip, tKVSPREAD* sp, BOOL disabled) {
  HDC dc = sp->memoryDC;
  if (!dc || sp->rowHeaderWidth <= 0 || sp->rowHeight <= 0) return;
  RECT cell = sp->rowHeaderCell;
  const COLORREF frame = GetSysColor(COLOR_WINDOWFRAME);
  tKVXPTHEME* theme = XPTheme_ActiveWith(KVTHEME_HEADER);
  RECT inner = cell;
  if (!theme) Spread_Draw3DFrame(dc, &inner, frame, frame);
  if (sp->font) SelectObject(dc, sp->font);
  SetTextAlign(dc, TA_BOTTOM | TA_RIGHT);
  SetTextColor(dc, GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  const bool multi = SpreadPaintMulti(sp);
  // Remembers the selection state of the frame now in the buffer, which is redrawn only on a
  // change; -1 matches neither state and forces the first drawing.
  int previous = -1;
  RECT face = inner;
  // The first item starts on the last line of the column header, so the two share it. With no
  // column header y wraps as unsigned, but the casts turn it back into -1 and adding the row
  // height gives the right next value.
  for (UINT row = sp->rowScroll.position, y = static_cast<UINT>(sp->columnHeaderHeight - 1);
       static_cast<int>(y) < clip->bottom; ++row, y += static_cast<UINT>(sp->rowHeight)) {
    const tKVSPREADCELL* hc = nullptr;
    // Rows past maxRowNumber have no header cell and get an empty item.
    if (row <= sp->maxRowNumber) hc = sp->source.getHeaderCell(&sp->source, row, KVSPREAD_HEADER, 0);
    const bool selected = multi && Spread_IsRowHeaderSelected(row, sp);
    if (theme) {
      // Each row is an item of the style, its text transparent over it.
      SpreadThemedHeaderItem(theme, dc, cell, selected);
      RECT text{cell.left + 2, cell.top + 2, cell.right - 2, cell.bottom - 2};
      const int mode = SetBkMode(dc, TRANSPARENT);
      if (hc && hc->text && hc->length)
        ExtTextOutW(dc, text.right - 1, text.bottom, ETO_CLIPPED, &text, hc->text, hc->length, nullptr);
      SetBkMode(dc, mode);
      if (hc && (hc->format & 0xFF00)) Spread_DrawImageStrip(dc, &text, 0, 0, 1, 0, hc);
      BitBlt(target, 0, static_cast<int>(y), cell.right - cell.left, cell.bottom - cell.top, dc, 0, 0, SRCCOPY);
      continue;
    }
    if (static_cast<int>(selected) != previous) {
      // Starts again from inner, because drawing the item shrinks the rectangle passed to it.
      face = inner;
      SpreadHeaderItem(dc, &face, selected);
      if (selected) OffsetRect(&face, 0, 1);
      previous = selected;
    }
    // Wipes the previous row's text from the reused buffer. For a pressed item the shifted face
    // covers the frame's bottom line, which already has this colour.
    Spread_FillRect(dc, &face, GetSysColor(COLOR_BTNFACE));
    if (hc && hc->text && hc->length)
      ExtTextOutW(dc, face.right - 1, face.bottom, ETO_OPAQUE | ETO_CLIPPED, &face, hc->text, hc->length, nullptr);
    if (hc && (hc->format & 0xFF00)) {
      RECT img{inner.left + 1, inner.top + 1, inner.right - 1, inner.bottom - 1};
      Spread_DrawImageStrip(dc, &img, 0, 0, 1, 0, hc);
    }
    BitBlt(target, 0, static_cast<int>(y), cell.right - cell.left, cell.bottom - cell.top, dc, 0, 0, SRCCOPY);
  }
}

// Draws the lines with the grid brush, horizontal before vertical, and does nothing without one.
void Spread_PaintGridLines(HDC dc, const RECT* clip, tKVSPREAD* sp) {
  if (!sp->gridBrush) return;
  // The brush origin has to be reset before the brush is selected, so that its pattern starts from
  // the same point in each paint.
  UnrealizeObject(sp->gridBrush);
  SetBrushOrgEx(dc, 0, 0, nullptr);
  HGDIOBJ old = SelectObject(dc, sp->gridBrush);
  const COLORREF back = GetBkColor(dc);
  if (((sp->controlStyle & KVSPS_HGRID) || (sp->extendedFlags & KVSPX_ROWGRID)) && sp->rowHeight > 0) {
    for (UINT r = sp->rowScroll.position;; ++r) {
      // Each line lies at the bottom of its row: a header of 20 and rows of 18 give y 37, then 55.
      // The row height test above keeps this loop from running forever.
      const int y = sp->columnHeaderHeight - 1 + static_cast<int>(r - sp->rowScroll.position + 1) * sp->rowHeight;
      if (y >= clip->bottom) break;
      if (y < clip->top) continue;
      // With KVSPX_ROWGRID each row is asked whether it wants its line; a zero answer paints that
      // line in the background colour instead of skipping it.
      const LRESULT answer = (sp->extendedFlags & KVSPX_ROWGRID) ? Spread_QueryRowGridLine(sp, r) : 1;
      const int left = sp->rowHeaderWidth + 1;
      if ((sp->controlStyle & KVSPS_HGRID) && answer) {
        PatBlt(dc, left, y, clip->right - left, 1, PATCOPY);
      } else {
        RECT line{left, y, clip->right, y + 1};
        Spread_FillRect(dc, &line, back);
      }
    }
  }
  if (sp->controlStyle & KVSPS_VGRID) {
    int x = sp->rowHeaderWidth;
    const UINT first = sp->columnScroll.position;
    for (UINT i = 0; i < sp->columnCount; ++i) {
      if (i == sp->frozenColumns && first > i) i = first;
      if (i >= sp->columnCount) break;
      if (sp->columns[i].width <= 0) continue;
      // A line falls on the last pixel of its column: a row header of 30 and widths of 60 and 80
      // give x 90 and 170.
      x += sp->columns[i].width;
      if (x >= clip->right) break;
      if (x >= clip->left) PatBlt(dc, x, sp->columnHeaderHeight, 1, clip->bottom - sp->columnHeaderHeight, PATCOPY);
    }
  }
  SetBkColor(dc, back);
  SelectObject(dc, old);
}

// Fills one row that has no data, column by column, still showing selection and focus, then clears
// the space right of the last column.
void Spread_PaintEmptyRow(HDC dc, const RECT* row, UINT rowIndex, tKVSPREAD* sp) {
  const bool focused = (sp->stateFlags & KVSPF_FOCUS) != 0;
  const COLORREF selection = GetSysColor(focused ? COLOR_HIGHLIGHT : COLOR_BTNFACE);
  const COLORREF frame = GetSysColor(COLOR_WINDOWFRAME);
  // Has to be read before the first fill, which replaces the background colour.
  const COLORREF back = GetBkColor(dc);
  const bool both = (sp->controlStyle & (KVSPS_HGRID | KVSPS_VGRID)) == (KVSPS_HGRID | KVSPS_VGRID);
  int x = sp->rowHeaderWidth + 1;
  const UINT first = sp->columnScroll.position;
  for (UINT i = 0; i < sp->columnCount && x < row->right; ++i) {
    if (i == sp->frozenColumns && first > i) i = first;
    if (i >= sp->columnCount) break;
    const int width = sp->columns[i].width;
    if (width <= 0) continue;
    // True only for the first visible column when there is no row header; the left border is then
    // drawn here.
    if (x == 1) {
      RECT edge{0, row->top, 1, row->bottom + ((sp->controlStyle & KVSPS_VGRID) ? 1 : 0)};
      Spread_FillRect(dc, &edge, frame);
    }
    // With both grids on, the cell leaves its last pixel to the vertical line: from x 31 and width
    // 60 it ends before 90, where Spread_PaintGridLines draws.
    RECT cell{x, row->top, x + width - (both ? 1 : 0), row->bottom};
    const bool isFocus = focused && rowIndex == sp->focusRow && i == sp->focusColumn;
    if (isFocus) {
      // The first frame covers the surrounding grid lines and shrinks the rectangle back to the
      // cell, so the next one lies inside it and the focus border is two pixels thick.
      if (both) {
        InflateRect(&cell, 1, 1);
        Spread_Draw3DFrame(dc, &cell, frame, frame);
      }
      Spread_Draw3DFrame(dc, &cell, frame, frame);
    }
    // The focused cell keeps the plain background even when selected, unless KVSPX_SHIFTMOVESFOCUS
    // is set.
    const bool selected = Spread_FindRange(sp, rowIndex, i) &&
                          (!isFocus || (sp->extendedFlags & KVSPX_SHIFTMOVESFOCUS));
    Spread_FillRect(dc, &cell, selected ? selection : back);
    x += width;
  }
  if (x < row->right) {
    RECT rest{x, row->top, row->right, row->bottom};
    Spread_FillRect(dc, &rest, back);
  }
  SetBkColor(dc, back);
}
