// The fill engine every drawing call ends in: inks (what a pixel becomes)
// and clipped rectangle and span fills in device coordinates.
#pragma once

#include <vector>

#include "platform/gdi/dc.h"

struct GdiInk {
  bool none = false;  // null brush or pen: nothing drawn
  bool solid = true;
  uint32_t colour = 0;  // device pixel value of a solid ink
  // Patterns: device pixel values, with a mask of pixels to leave alone
  // (a hatch's background in transparent mode).
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  std::vector<uint8_t> skip;
  int orgX = 0, orgY = 0;  // device position of pattern (0, 0)

  uint32_t at(int x, int y, bool* skipped) const {
    int i = ((y - orgY) % h + h) % h * w + ((x - orgX) % w + w) % w;
    *skipped = !skip.empty() && skip[i];
    return px[i];
  }
};

// Device value of a colour on the DC's target (black or white on 1-bit).
uint32_t GdiDeviceColour(GdiDc& dc, COLORREF c);
GdiInk GdiSolidInk(GdiDc& dc, COLORREF c);
GdiInk GdiBrushInk(GdiDc& dc, HBRUSH brush);
// The selected brush (DC_BRUSH resolved).
GdiInk GdiCurrentBrushInk(GdiDc& dc);

// Fill with a binary raster operation, clipped to the DC's clip area.
void GdiFillRect(GdiDc& dc, int l, int t, int r, int b, const GdiInk& ink, int rop2);
void GdiFillSpans(GdiDc& dc, const std::vector<GdiRegionData::Span>& spans, const GdiInk& ink, int rop2);
void GdiFillRegion(GdiDc& dc, const GdiRegionData& rgn, const GdiInk& ink, int rop2);
// Fill with a ternary raster operation that takes no source (PatBlt).
void GdiPatFill(GdiDc& dc, int l, int t, int r, int b, const GdiInk& ink, DWORD rop);
// One pixel with a binary raster operation, clipped.
void GdiPlot(GdiDc& dc, int x, int y, uint32_t value, int rop2);
