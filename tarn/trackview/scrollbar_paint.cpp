// The scroll bars' drawing: the track's checker, the thumb with its grips,
// arrows, zoom buttons with their plus and minus glyphs, the handle and the
// corner button; and the two monochrome glyph strips they draw from.
#include <algorithm>
#include <cstring>

#include "platform/gdi.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/blit.h"
#include "platform/gdi/brush.h"
#include "platform/gdi/edge.h"
#include "trackview/scrollbar.h"

namespace {

constexpr int kSbPGlyphStripWidth = 64, kSbPGlyphStripHeight = 10;
// CreateBitmap expects each row to fill whole 16-bit words; 64 pixels make 8 bytes, so the rows
// need no padding.
constexpr int kSbPGlyphRowBytes = kSbPGlyphStripWidth / 8;
constexpr int kSbPGlyphWidth = 12, kSbPMagnifierWidth = 11;
// Left edges of the first strip's glyphs. They stand 16 pixels apart while a glyph is 12 wide, so
// copying one never picks up its neighbour.
constexpr int kSbPGlyphPlus = 0, kSbPGlyphMinus = 16, kSbPGlyphArrows = 32, kSbPGlyphWindow = 48;
// Upper limit for the distance of the grip lines from the thumb's ends; short thumbs use less.
constexpr int kSbPGripInset = 6;
// Draws the brush where the source is black and keeps the destination elsewhere.
constexpr DWORD kSbPRopBrushThroughMask = 0x00B8074Au;

// Owns the bitmap and its memory DC. A null dc marks a strip that could not be built or has been
// freed, and old is what must be selected back before the DC is deleted.
struct SbPGlyphStrip {
  HBITMAP bitmap = nullptr;
  HDC dc = nullptr;
  HGDIOBJ old = nullptr;
};
// Shared by all the bars and kept alive by the count below.
SbPGlyphStrip g_sbStrips[2];
int g_sbGlyphUsers;

// Builds a strip from the cells a painter marks (white elsewhere).
template <typename Mark>
void SbPMakeStrip(SbPGlyphStrip& strip, Mark mark) {
  BYTE bits[kSbPGlyphRowBytes * kSbPGlyphStripHeight];
  // In these one-bit images 1 is white and stands for empty; marking a cell clears its bit.
  std::memset(bits, 0xFF, sizeof bits);
  auto set = [&bits](int x, int y) {
    // Cells outside the strip are dropped, so a painter cannot write past the buffer.
    if (x < 0 || x >= kSbPGlyphStripWidth || y < 0 || y >= kSbPGlyphStripHeight) return;
    // The leftmost pixel is the highest bit of its byte: x = 10 falls in byte 1 with mask 0x20.
    bits[y * kSbPGlyphRowBytes + x / 8] &= static_cast<BYTE>(~(0x80 >> (x % 8)));
  };
  mark(set);
  strip.bitmap = CreateBitmap(kSbPGlyphStripWidth, kSbPGlyphStripHeight, 1, 1, bits);
  if (!strip.bitmap) return;
  strip.dc = CreateCompatibleDC(nullptr);
  if (!strip.dc) {
    // A strip is kept whole or not at all. Without its DC the bitmap could not be drawn from, so
    // it is released at once.
    DeleteObject(strip.bitmap);
    strip.bitmap = nullptr;
    return;
  }
  strip.old = SelectObject(strip.dc, strip.bitmap);
}

template <typename Set>
void SbPMarkFirstStrip(Set set) {
  // Plus: a 6 x 6 cross; minus: a 6-pixel bar (both two pixels thick).
  for (int i = 3; i <= 8; ++i) {
    // The plus is the bar in rows 4 and 5 crossed by columns 5 and 6 over rows 2 to 7, which
    // centres it in its 12 x 10 cell. The minus repeats only the bar.
    for (int t : {4, 5}) {
      set(kSbPGlyphPlus + i, t);
      set(kSbPGlyphPlus + t + 1, i - 1);
      set(kSbPGlyphMinus + i, t);
    }
  }
  // Outward arrows: two triangles pointing away from each other.
  for (int k = 0; k < 4; ++k) {
    // Each step inwards adds a row above and below: k = 0 marks rows 4 and 5 at the outer tips, k
    // = 3 rows 1 to 8 at the bases, which face each other in the middle.
    for (int y = 4 - k; y <= 5 + k; ++y) {
      set(kSbPGlyphArrows + 1 + k, y);
      set(kSbPGlyphArrows + 10 - k, y);
    }
  }
  // A small window: its outline and title bar.
  for (int x = 1; x <= 10; ++x) {
    // Rows 1 and 2 together make the thick title bar, and row 8 closes the bottom.
    for (int y : {1, 2, 8}) set(kSbPGlyphWindow + x, y);
  }
  for (int y = 1; y <= 8; ++y) {
    set(kSbPGlyphWindow + 1, y);
    set(kSbPGlyphWindow + 10, y);
  }
}

template <typename Set>
void SbPMarkSecondStrip(Set set) {
  // A magnifier: a ring and its handle.
  static constexpr int kRing[][2] = {{2, 0}, {3, 0}, {4, 0}, {1, 1}, {5, 1}, {0, 2}, {6, 2}, {0, 3}, {6, 3},
                                     {0, 4}, {6, 4}, {1, 5}, {5, 5}, {2, 6}, {3, 6}, {4, 6}};
  // The ring's table starts at row 0; adding 1 puts it in rows 1 to 7 of the strip.
  for (const auto& p : kRing) set(p[0], p[1] + 1);
  // The handle is two pixels wide and runs down through rows 7, 8, 8 and 9. It ends at column 10,
  // the last one inside kSbPMagnifierWidth.
  for (int k = 0; k < 4; ++k) {
    set(6 + k, 7 + k / 2 + (k % 2));
    set(7 + k, 7 + k / 2 + (k % 2));
  }
}

void SbPFill(HDC dc, const RECT& r, int colourIndex) {
  // Inverted or empty rectangles are skipped, so callers can pass the bounds of missing elements.
  // The brush belongs to the system and must not be deleted.
  if (r.right > r.left && r.bottom > r.top) FillRect(dc, &r, GetSysColorBrush(colourIndex));
}

// Fills the area between the two points, with x1 and y1 excluded. A one-pixel line therefore needs
// its far coordinate one higher.
void SbPLine(HDC dc, int x0, int y0, int x1, int y1, int colourIndex) {
  const RECT r{x0, y0, x1, y1};
  SbPFill(dc, r, colourIndex);
}

// The scroll-bar checker of button highlight on the scroll-bar colour.
void SbPFillTrack(HDC dc, const RECT& r) {
  if (r.right <= r.left || r.bottom <= r.top) return;
  // Each row is a WORD because bitmap rows are aligned to 16 bits. Only the first byte of each
  // holds the 8 pixels.
  static const WORD kChecker[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
  HBITMAP pattern = CreateBitmap(8, 8, 1, 1, kChecker);
  HBRUSH brush = pattern ? CreatePatternBrush(pattern) : nullptr;
  if (!brush) {
    SbPFill(dc, r, COLOR_SCROLLBAR);
  } else {
    // A one-bit pattern brush takes its colours from the DC: text colour for 0 bits, background
    // colour for 1 bits. Both are put back after the fill.
    const COLORREF oldText = SetTextColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
    const COLORREF oldBk = SetBkColor(dc, GetSysColor(COLOR_SCROLLBAR));
    FillRect(dc, &r, brush);
    SetTextColor(dc, oldText);
    SetBkColor(dc, oldBk);
    DeleteObject(brush);
  }
  // Deleting a pattern brush leaves its bitmap alone, so the bitmap is released here, also when
  // the brush could not be made.
  if (pattern) DeleteObject(pattern);
}

// Turns two positions along the bar into a rectangle over its full thickness. With first equal to
// last the result is empty, and the drawing helpers skip it.
RECT SbPAlong(const tKVTVPANE* pane, BOOL horizontal, int first, int last) {
  const RECT& r = pane->rect;
  return horizontal ? RECT{first, r.top, last, r.top + pane->height} : RECT{r.left, first, r.left + pane->width, last};
}

void SbPButton(HDC dc, RECT r, bool pushed) {
  if (r.right <= r.left || r.bottom <= r.top) return;
  SbPFill(dc, r, COLOR_BTNFACE);
  DrawEdge(dc, &r, pushed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
}

void SbPGlyphOn(HDC dc, const RECT& r, int strip, int glyphX, int width, bool pushed) {
  RECT within = r;
  // One pixel down and to the right makes the glyph sink together with its button.
  if (pushed) OffsetRect(&within, 1, 1);
  ScrollBar_DrawGlyph(dc, strip, glyphX, width, within, GetSysColor(COLOR_BTNTEXT));
}

void SbPArrow(HDC dc, RECT r, UINT kind, bool pushed) {
  if (r.right <= r.left || r.bottom <= r.top) return;
  DrawFrameControl(dc, &r, DFC_SCROLL, kind | DFCS_FLAT | (pushed ? DFCS_PUSHED : 0));
}

void SbPPaintThumb(HDC dc, const tKVTVSCROLLBAR* bar, BOOL horizontal, bool plain) {
  RECT t = bar->thumb;
  if (t.right <= t.left || t.bottom <= t.top) return;
  SbPFill(dc, t, COLOR_BTNFACE);
  DrawEdge(dc, &t, EDGE_RAISED, BF_RECT);
  if (plain) return;
  const int first = horizontal ? t.left : t.top, last = horizontal ? t.right : t.bottom;
  // Shortens the inset on small thumbs. A 12-pixel thumb gets g = 4, so its grips cover pixels 3
  // to 4 and 7 to 8 with three free pixels outside each; at 4 pixels or fewer there are no grips.
  const int g = std::min((last - first - 3) / 2, kSbPGripInset);
  if (g <= 0) return;
  // Two grip lines each: highlight beside shadow.
  auto grip = [&](int at) {
    if (horizontal) {
      SbPLine(dc, at, t.top + 3, at + 1, t.bottom - 3, COLOR_BTNHIGHLIGHT);
      SbPLine(dc, at + 1, t.top + 3, at + 2, t.bottom - 3, COLOR_BTNSHADOW);
    } else {
      SbPLine(dc, t.left + 3, at, t.right - 3, at + 1, COLOR_BTNHIGHLIGHT);
      SbPLine(dc, t.left + 3, at + 1, t.right - 3, at + 2, COLOR_BTNSHADOW);
    }
  };
  grip(first + g - 1);
  // At a cut end the thumb's edge is not the end of the visible range, so it gets no grip.
  if (!bar->thumbCut) grip(last - g - 1);
}

void SbPPaintCorner(tKVTRACKVIEW* view, HDC dc, const tKVTVPANE* pane, const tKVTVSCROLLBAR* bar, BOOL horizontal,
                   DWORD pressed) {
  const RECT& r = pane->rect;
  const int end = horizontal ? r.left + pane->width : r.top + pane->height;
  if (bar->cornerStart >= end) return;
  const RECT c = SbPAlong(pane, horizontal, bar->cornerStart, end);
  const DWORD kind = pane->flags & KVSB_CORNER_MASK;
  // The zoom tool's corner also stays down while that tool is the active one, and so shows its
  // state as well as the press.
  const bool pushed = pressed == KVSB_CORNER || (kind == KVSB_CORNER_ZOOMTOOL && view->tool == KVSB_ZOOM_TOOL);
  switch (kind) {
    case 1: SbPButton(dc, c, pressed == KVSB_CORNER); break;
    case KVSB_CORNER_ZOOMTOOL:
      SbPButton(dc, c, pushed);
      SbPGlyphOn(dc, c, 1, 0, kSbPMagnifierWidth, pushed);
      break;
    case 4:
      SbPButton(dc, c, false);
      SbPGlyphOn(dc, c, 0, kSbPGlyphArrows, kSbPGlyphWidth, false);
      break;
    default: SbPFill(dc, c, COLOR_BTNFACE); break;
  }
}

}  // namespace

void ScrollBar_CreateGlyphs() {
  // Only the first user builds the strips; later ones just raise the count. Each call needs its
  // own ScrollBar_FreeGlyphs.
  if (g_sbGlyphUsers++ > 0) return;
  SbPMakeStrip(g_sbStrips[0], [](auto set) { SbPMarkFirstStrip(set); });
  SbPMakeStrip(g_sbStrips[1], [](auto set) { SbPMarkSecondStrip(set); });
}

void ScrollBar_FreeGlyphs() {
  // Frees with the last user. A call with the count already at zero is ignored, so the count
  // cannot go negative.
  if (g_sbGlyphUsers == 0 || --g_sbGlyphUsers > 0) return;
  for (SbPGlyphStrip& strip : g_sbStrips) {
    if (strip.dc) {
      // A bitmap still selected into a DC cannot be deleted, so the old one goes back first, then
      // the DC is deleted and the bitmap last.
      SelectObject(strip.dc, strip.old);
      DeleteDC(strip.dc);
    }
    if (strip.bitmap) DeleteObject(strip.bitmap);
    // Clears the handles, so ScrollBar_DrawGlyph draws nothing until the strips are built again.
    strip = SbPGlyphStrip{};
  }
}

void ScrollBar_DrawGlyph(HDC dc, int strip, int glyphX, int width, const RECT& within, COLORREF colour) {
  if (strip < 0 || strip > 1 || !g_sbStrips[strip].dc) return;
  // Centres the glyph by its cell: between 100 and 117, a glyph 12 wide starts at 102.
  const int x = (within.left + within.right - width) / 2;
  const int y = (within.top + within.bottom - kSbPGlyphStripHeight) / 2;
  HBRUSH brush = CreateSolidBrush(colour);
  if (!brush) return;
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  // When a one-bit source is copied to a colour DC, its 0 bits take the text colour and its 1 bits
  // the background. The raster operation needs pure black and white there; the glyph's real colour
  // comes from the selected brush.
  const COLORREF oldText = SetTextColor(dc, RGB(0, 0, 0));
  const COLORREF oldBk = SetBkColor(dc, RGB(255, 255, 255));
  BitBlt(dc, x, y, width, kSbPGlyphStripHeight, g_sbStrips[strip].dc, glyphX, 0, kSbPRopBrushThroughMask);
  SetTextColor(dc, oldText);
  SetBkColor(dc, oldBk);
  SelectObject(dc, oldBrush);
  DeleteObject(brush);
}

// Paints the whole bar whatever part was asked for. The positions come from the last layout, while
// the thumb is placed afresh, and the pressed element is read from the bar's own state.
void ScrollBar_Paint(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT*) {
  if (pane->width <= 0 || pane->height <= 0) return;
  ScrollBar_UpdateThumb(view, pane);
  const tKVTVSCROLLBAR* bar = ScrollBar_Of(view, pane);
  const BOOL horizontal = ScrollBar_IsHorizontal(pane);
  const RECT& r = pane->rect;
  const DWORD pressed = bar->pressed;
  const bool plain = (pane->flags & KVSB_PLAINTHUMB) != 0;
  if (!horizontal && ScrollBar_Index(pane) == 2) {
    // The divider strip above the bus bar.
    const int top = r.top, right = r.left + pane->width;
    SbPLine(dc, r.left, top, right, top + 1, COLOR_BTNHIGHLIGHT);
    SbPLine(dc, r.left, top + 1, right, top + KVSB_BUS_DIVIDER - 1, COLOR_BTNFACE);
    SbPLine(dc, r.left, top + KVSB_BUS_DIVIDER - 1, right, top + KVSB_BUS_DIVIDER, COLOR_BTNSHADOW);
  }
  // Track, then the thumb over it.
  RECT track = SbPAlong(pane, horizontal, bar->trackStart, bar->trackEnd);
  // The lowest row is kept out of the checker and drawn as a plain line below. The thumb, painted
  // afterwards, covers the full height.
  if (horizontal) track.bottom -= 1;
  SbPFillTrack(dc, track);
  if (horizontal) SbPLine(dc, bar->trackStart, track.bottom, bar->trackEnd, track.bottom + 1, COLOR_BTNFACE);
  SbPPaintThumb(dc, bar, horizontal, plain);
  // Extra buttons and arrows.
  const int barStart = horizontal ? r.left : (ScrollBar_Index(pane) == 2 ? r.top + KVSB_BUS_DIVIDER : r.top);
  // barStart has to match the start that the layout used, divider included. Otherwise an absent
  // first button would appear to have a length on the bus bar.
  if (bar->extra1End > barStart) {
    const RECT e = SbPAlong(pane, horizontal, barStart, bar->extra1End);
    SbPButton(dc, e, pressed == KVSB_EXTRA1);
    SbPGlyphOn(dc, e, 0, kSbPGlyphWindow, kSbPGlyphWidth, pressed == KVSB_EXTRA1);
  }
  if (bar->extra2End > bar->extra1End) SbPButton(dc, SbPAlong(pane, horizontal, bar->extra1End, bar->extra2End), pressed == KVSB_EXTRA2);
  // When the layout dropped the arrows, these rectangles are empty and SbPArrow returns without
  // drawing.
  SbPArrow(dc, SbPAlong(pane, horizontal, bar->extra2End, bar->trackStart), horizontal ? DFCS_SCROLLLEFT : DFCS_SCROLLUP,
          pressed == KVSB_ARROW_BACK);
  SbPArrow(dc, SbPAlong(pane, horizontal, bar->trackEnd, bar->zoomInStart),
          horizontal ? DFCS_SCROLLRIGHT : DFCS_SCROLLDOWN, pressed == KVSB_ARROW_ON);
  // Zoom buttons and the handle between them.
  if (bar->zoomOutStart > bar->zoomInStart) {
    const RECT in = SbPAlong(pane, horizontal, bar->zoomInStart, bar->handleStart);
    const RECT handle = SbPAlong(pane, horizontal, bar->handleStart, bar->zoomOutStart);
    const RECT out = SbPAlong(pane, horizontal, bar->zoomOutStart, bar->cornerStart);
    SbPButton(dc, in, pressed == KVSB_ZOOM_IN);
    SbPGlyphOn(dc, in, 0, kSbPGlyphPlus, kSbPGlyphWidth, pressed == KVSB_ZOOM_IN);
    SbPButton(dc, handle, pressed == KVSB_HANDLE);
    SbPButton(dc, out, pressed == KVSB_ZOOM_OUT);
    SbPGlyphOn(dc, out, 0, kSbPGlyphMinus, kSbPGlyphWidth, pressed == KVSB_ZOOM_OUT);
  }
  SbPPaintCorner(view, dc, pane, bar, horizontal, pressed);
}
