// Pens: cosmetic and geometric, solid and styled.
#pragma once

#include <vector>

#include "platform/gdi/object.h"

struct GdiPen : GdiObject {
  GdiPen() : GdiObject(GdiKind::Pen) {}
  DWORD style = PS_SOLID;  // full style word, type and caps included
  int width = 1;
  COLORREF colour = 0;
  bool extended = false;
  std::vector<DWORD> user;  // PS_USERSTYLE dash lengths
  int Describe(int size, void* out) const override;
  int kindStyle() const { return static_cast<int>(style & PS_STYLE_MASK); }
  bool geometric() const { return (style & PS_TYPE_MASK) == PS_GEOMETRIC; }
};

HPEN GdiNewPen(DWORD style, int width, COLORREF colour);

extern "C" {
PLATAPI HPEN CreatePen(int style, int width, COLORREF colour);
PLATAPI HPEN CreatePenIndirect(const LOGPEN* lp);
PLATAPI HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD styleCount, const DWORD* styles);
}
