// Brushes: solid, hatched, pattern (bitmap) and DIB pattern.
#pragma once

#include <vector>

#include "platform/gdi/object.h"

struct GdiBrush : GdiObject {
  GdiBrush() : GdiObject(GdiKind::Brush) {}
  UINT style = BS_SOLID;
  COLORREF colour = 0;
  int hatch = 0;
  // Pattern brushes keep their own copy of the pixels (0x00RRGGBB; a
  // monochrome pattern holds 0 and 0xFFFFFF and paints in the DC's text and
  // background colours).
  int patWidth = 0, patHeight = 0;
  bool patMono = false;
  std::vector<uint32_t> pattern;
  int Describe(int size, void* out) const override;
};

HBRUSH GdiNewSolidBrush(COLORREF colour);

extern "C" {
PLATAPI HBRUSH CreateSolidBrush(COLORREF colour);
PLATAPI HBRUSH CreateHatchBrush(int hatch, COLORREF colour);
PLATAPI HBRUSH CreatePatternBrush(HBITMAP bitmap);
PLATAPI HBRUSH CreateDIBPatternBrushPt(const void* packedDib, UINT usage);
PLATAPI HBRUSH CreateBrushIndirect(const LOGBRUSH* lb);
PLATAPI BOOL UnrealizeObject(HGDIOBJ h);
}
