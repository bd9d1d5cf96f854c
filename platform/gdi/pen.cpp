// Pen creation and description.
#include "platform/gdi/pen.h"

#include <cstring>

#include "platform/lasterror.h"

// Builds pens and reports them in the form they were created in. CreatePen and ExtCreatePen check
// and normalise their arguments, then both go through GdiNewPen, which enters the pen in the
// handle table. The extended flag set by ExtCreatePen makes Describe answer with an EXTLOGPEN
// instead of a LOGPEN; a null buffer gets the size needed and a short one gets 0.
int GdiPen::Describe(int size, void* out) const {
  if (extended) {
    int need = static_cast<int>(sizeof(EXTLOGPEN));
    if (!out) return need;
    if (size < need) return 0;
    EXTLOGPEN e{};
    e.elpPenStyle = style;
    e.elpWidth = static_cast<DWORD>(width);
    e.elpBrushStyle = BS_SOLID;
    e.elpColor = colour;
    std::memcpy(out, &e, sizeof e);
    return need;
  }
  int need = static_cast<int>(sizeof(LOGPEN));
  if (!out) return need;
  if (size < need) return 0;
  LOGPEN lp{style, {width, 0}, colour};
  std::memcpy(out, &lp, sizeof lp);
  return need;
}

HPEN GdiNewPen(DWORD style, int width, COLORREF colour) {
  auto* p = new GdiPen;
  p->style = style;
  p->width = width;
  p->colour = colour;
  return static_cast<HPEN>(GdiAdd(p));
}

extern "C" {

HPEN CreatePen(int style, int width, COLORREF colour) {
  if (style < PS_SOLID || style > PS_INSIDEFRAME) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (width < 0) width = 0;
  // Wide pens draw solid whatever style is asked, as on Windows.
  if (width > 1 && style >= PS_DASH && style <= PS_DASHDOTDOT) style = PS_SOLID;
  DWORD full = static_cast<DWORD>(style) | (width > 1 ? PS_GEOMETRIC : 0);
  // Widths of 0 and below end up as 1, so the stored width is at least 1. CreatePen(PS_DASH, 3, c)
  // gives a solid geometric pen of width 3.
  return GdiNewPen(full, width < 1 ? 1 : width, colour);
}

HPEN CreatePenIndirect(const LOGPEN* lp) {
  if (!lp) return nullptr;
  return CreatePen(static_cast<int>(lp->lopnStyle), lp->lopnWidth.x, lp->lopnColor);
}

HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD styleCount, const DWORD* styles) {
  if (!brush || ((style & PS_STYLE_MASK) == PS_USERSTYLE && (!styles || styleCount == 0 || styleCount > 16))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  bool geometric = (style & PS_TYPE_MASK) == PS_GEOMETRIC;
  if (!geometric && width != 1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  COLORREF colour = brush->lbStyle == BS_NULL ? 0 : brush->lbColor;
  // A null brush turns the pen into PS_NULL but keeps its type and cap bits.
  DWORD s = brush->lbStyle == BS_NULL ? (style & ~PS_STYLE_MASK) | PS_NULL : style;
  HPEN h = GdiNewPen(s, width < 1 ? 1 : static_cast<int>(width), colour);
  GdiPen* p = GdiGet<GdiPen>(h, GdiKind::Pen);
  p->extended = true;
  // Copied, so the caller may free its array; the check above has limited it to 1 to 16 lengths.
  if ((style & PS_STYLE_MASK) == PS_USERSTYLE) p->user.assign(styles, styles + styleCount);
  return h;
}

}  // extern "C"
