// Inks and clipped fills.
#include "platform/gdi/paint.h"

#include <algorithm>
#include <cstring>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/brush.h"
#include "platform/gdi/colour.h"
#include "platform/gdi/rop_rows.h"

namespace {

// 8 x 8 hatch rows, most significant bit leftmost.
const uint8_t kHatch[6][8] = {
    {0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00},  // horizontal
    {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08},  // vertical
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // forward diagonal
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // backward diagonal
    {0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08, 0x08},  // cross
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // diagonal cross
};

// Each row stored directly: nothing is read back.
void FillSolid(const GdiRaster& ras, int x0, int y0, int x1, int y1, uint32_t p) {
  // The ranges are half open: x1 and y1 are not painted, so x1 - x0 is the pixel count.
  for (int y = y0; y < y1; ++y) GdiFillRow32(ras.row32(y) + x0, p, x1 - x0);
}

bool IsMono(GdiDc& dc) { return dc.target().bpp == 1; }

template <class Op>
void ForRect(GdiDc& dc, int l, int t, int r, int b, Op&& op) {
  // Without pixel storage nothing runs. Otherwise op gets one call per clipped piece, so it need
  // not test the clip itself.
  GdiRaster ras = dc.target();
  if (!ras.bits) return;
  dc.clipArea().forEachRectIn(l, t, r, b, [&](int x0, int y0, int x1, int y1) { op(ras, x0, y0, x1, y1); });
}

}  // namespace

uint32_t GdiDeviceColour(GdiDc& dc, COLORREF c) {
  uint32_t p = GdiPixel(c);
  return IsMono(dc) ? GdiMonoOf(p) : p;
}

GdiInk GdiSolidInk(GdiDc& dc, COLORREF c) {
  GdiInk ink;
  ink.colour = GdiDeviceColour(dc, c);
  return ink;
}

GdiInk GdiBrushInk(GdiDc& dc, HBRUSH brush) {
  GdiInk ink;
  GdiBrush* b = GdiGet<GdiBrush>(brush, GdiKind::Brush);
  // An unknown handle and a null brush both end as an ink that draws nothing, so callers need no
  // separate error path.
  if (!b || b->style == BS_NULL) {
    ink.none = true;
    return ink;
  }
  // The colour of DC_BRUSH belongs to the DC, not to the shared stock object, so it has to be
  // resolved here for each DC.
  if (b->stock && b == GetStockObject(DC_BRUSH)) return GdiSolidInk(dc, dc.s.dcBrushColour);
  if (b->style == BS_SOLID) return GdiSolidInk(dc, b->colour);
  bool mono = IsMono(dc);
  ink.solid = false;
  ink.orgX = dc.s.brushOrg.x;
  ink.orgY = dc.s.brushOrg.y;
  if (b->style == BS_HATCHED) {
    ink.w = ink.h = 8;
    // Hatch gaps take the DC's background colour at this moment; a later change of it does not
    // reach an ink already built.
    uint32_t fg = GdiDeviceColour(dc, b->colour), bg = GdiDeviceColour(dc, dc.s.bkColour);
    bool transparent = dc.s.bkMode == TRANSPARENT;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        // Column 0 tests bit 7. The row 0x40 gives 0 for x = 0, then 1 for x = 1, so its dot sits
        // second from the left.
        bool on = (kHatch[b->hatch][y] >> (7 - x)) & 1;
        ink.px.push_back(on ? fg : bg);
        // The mask is filled in the same order as px, since at() uses one index for both. In
        // opaque mode it stays empty, which at() takes as nothing skipped.
        if (transparent) ink.skip.push_back(on ? 0 : 1);
      }
    return ink;
  }
  ink.w = b->patWidth;
  ink.h = b->patHeight;
  ink.px.reserve(b->pattern.size());
  uint32_t fg = GdiDeviceColour(dc, dc.s.textColour), bg = GdiDeviceColour(dc, dc.s.bkColour);
  for (uint32_t p : b->pattern) {
    // A monochrome pattern has no colours of its own: on a colour target its 0 bits become the
    // text colour and its 1 bits the background colour. On a 1-bit target the bits go through
    // unchanged.
    if (b->patMono) ink.px.push_back(mono ? p : (p ? bg : fg));
    else ink.px.push_back(mono ? GdiMonoOf(p) : p);
  }
  return ink;
}

GdiInk GdiCurrentBrushInk(GdiDc& dc) { return GdiBrushInk(dc, dc.s.brush); }

void GdiFillRect(GdiDc& dc, int l, int t, int r, int b, const GdiInk& ink, int rop2) {
  if (ink.none || rop2 == R2_NOP) return;
  ForRect(dc, l, t, r, b, [&](const GdiRaster& ras, int x0, int y0, int x1, int y1) {
    if (ras.bpp == 32 && ink.solid) {
      uint32_t p = rop2 == R2_BLACK ? 0 : rop2 == R2_WHITE ? 0xFFFFFF : ink.colour;
      // These three results do not depend on the old pixel, so the rows can be stored without
      // reading them.
      if (rop2 == R2_COPYPEN || rop2 == R2_BLACK || rop2 == R2_WHITE) {
        FillSolid(ras, x0, y0, x1, y1, p);
      } else {
        for (int y = y0; y < y1; ++y) {
          uint32_t* row = ras.row32(y);
          // The mask keeps the unused top byte zero, which inverting operations would otherwise
          // set.
          for (int x = x0; x < x1; ++x) row[x] = GdiRop2(rop2, p, row[x]) & 0xFFFFFF;
        }
      }
      return;
    }
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        bool skipped = false;
        uint32_t p = ink.solid ? ink.colour : ink.at(x, y, &skipped);
        if (skipped) continue;
        ras.put(x, y, GdiRop2(rop2, p, ras.get(x, y)) & 0xFFFFFF);
      }
  });
}

void GdiFillSpans(GdiDc& dc, const std::vector<GdiRegionData::Span>& spans, const GdiInk& ink, int rop2) {
  for (const auto& s : spans) GdiFillRect(dc, s.x0, s.y, s.x1, s.y + 1, ink, rop2);
}

void GdiFillRegion(GdiDc& dc, const GdiRegionData& rgn, const GdiInk& ink, int rop2) {
  // The wide bounds take in the whole region; the clip area is applied later, inside GdiFillRect.
  rgn.forEachRectIn(INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2,
                    [&](int l, int t, int r, int b) { GdiFillRect(dc, l, t, r, b, ink, rop2); });
}

void GdiPatFill(GdiDc& dc, int l, int t, int r, int b, const GdiInk& ink, DWORD rop) {
  // A null brush only stops operations that need a pattern. DSTINVERT, for example, still runs,
  // with 0 standing in for the pattern value.
  if (ink.none && GdiRopUsesPattern(rop)) return;
  ForRect(dc, l, t, r, b, [&](const GdiRaster& ras, int x0, int y0, int x1, int y1) {
    // BLACKNESS and WHITENESS ignore the ink, so they take this path even with a patterned one;
    // PATCOPY needs a solid ink.
    if (ras.bpp == 32 && (rop == PATCOPY || rop == BLACKNESS || rop == WHITENESS) && (ink.solid || rop != PATCOPY)) {
      uint32_t p = rop == BLACKNESS ? 0 : rop == WHITENESS ? 0xFFFFFF : ink.colour;
      FillSolid(ras, x0, y0, x1, y1, p);
      return;
    }
    if (ras.bpp == 32 && (ink.none || ink.solid)) {
      // Inverting and the other common operations run a direct loop per row.
      const uint32_t p = ink.none ? 0 : ink.colour;
      bool direct = true;
      // When GdiRopRow declines, the loop below starts again at y0. It must therefore decline
      // before changing a row, or an inversion would be applied twice.
      for (int y = y0; y < y1 && direct; ++y) direct = GdiRopRow(rop, ras.row32(y) + x0, nullptr, p, x1 - x0, 0x00FFFFFFu);
      if (direct) return;
    }
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        bool skipped = false;
        uint32_t p = ink.none ? 0 : ink.solid ? ink.colour : ink.at(x, y, &skipped);
        if (skipped) continue;
        ras.put(x, y, GdiRop3(rop, p, 0, ras.get(x, y)) & 0xFFFFFF);
      }
  });
}

void GdiPlot(GdiDc& dc, int x, int y, uint32_t value, int rop2) {
  GdiRaster ras = dc.target();
  if (!ras.bits || !dc.clipArea().contains(x, y)) return;
  ras.put(x, y, GdiRop2(rop2, value, ras.get(x, y)) & 0xFFFFFF);
}
