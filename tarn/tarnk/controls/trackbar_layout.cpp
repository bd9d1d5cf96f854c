// Trackbar geometry: layout, the value-pixel mapping and hit-testing.
#include "platform/gdi.h"
#include "platform/window.h"
#include "tarnk/controls/trackbar_internal.h"

namespace {


}  // namespace

// Fits the parts into rcControl, which the caller must have set. It picks the measures of the
// look, checks that there is room, then places channel and arrows. The thumb gets its extent
// across the travel here; Tb_PlaceThumb sets the one along it.
void Tb_Layout(tKVTRACKBAR* tb) {
  const bool vertical = Tb_Vertical(tb), flat = Tb_Flat(tb);
  const bool lists = tb->thumbLists[0] || tb->thumbLists[1] || tb->thumbLists[2];
  RECT& c = tb->rcControl;
  if (lists) {
    if (vertical) {
      const int width = tb->imageMetrics[0];
      // Narrows the control itself to the thumb image, centred. For a height of 20 in 0 to 30 the
      // branch below gives (0 - 20 + 30) / 2 = 5, so 5 to 25; laying that out again gives 5 to 25
      // once more.
      c.left = (c.left - width + c.right) / 2;
      c.right = c.left + width;
    } else {
      const int height = tb->imageMetrics[3];
      c.top = (c.top - height + c.bottom) / 2;
      c.bottom = c.top + height;
    }
  }
  tb->focusX = tb->focusY = 2;
  // With a bitmap or image lists the length already stored in thumbLength is kept.
  if (!tb->thumbBitmap && !lists)
    tb->thumbLength = flat ? 12 : (tb->style & KVTBS_THUMBMASK) == KVTBS_THUMBSMALL ? 8 : 10;
  if (flat) {
    tb->thickness = 3;
    tb->marginX = tb->marginY = 1;
  } else if (Tb_Slot(tb)) {
    tb->thickness = 10;
    tb->marginX = tb->marginY = 1;
  } else {
    tb->thickness = 8;
    tb->marginX = tb->marginY = 2;
  }
  // Inset of the channel that lets the thumb reach the control's edge exactly. With length 10 and
  // margin 2 it is 3: the minimum lies at left + 3 + 2, and half the thumb, 5, brings its edge
  // back to left.
  const int half = (tb->thumbLength + 1) / 2 - tb->marginX;
  const int w = c.right - c.left, h = c.bottom - c.top;
  const int along = vertical ? h : w, across = vertical ? w : h;
  if (along < tb->thumbLength + 2 * half || across < tb->thickness) {
    // Too small to use: every part is switched off and the old rectangles stay as they were, so
    // code that reads them must look at these flags first.
    tb->flags |= KVTBF_NOTICKS | KVTBF_NOCHANNEL | KVTBF_NOTHUMB | KVTBF_NOARROWS;
    return;
  }
  // Cleared before the style is applied, so a control that has grown again gets its parts back.
  tb->flags &= ~(KVTBF_NOCHANNEL | KVTBF_NOTHUMB | KVTBF_NOARROWS | KVTBF_NOTICKS);
  if ((tb->style & KVTBS_ARROWMASK) == KVTBS_NOARROWS) tb->flags |= KVTBF_NOARROWS;
  if (!(tb->style & KVTBS_TICKS)) tb->flags |= KVTBF_NOTICKS;
  const bool arrows = !(tb->flags & KVTBF_NOARROWS);
  if (!arrows) SetRectEmpty(&tb->rcArrows);
  RECT& t = tb->rcThumb;
  t = c;
  if (flat && !lists) {
    if (!vertical && h > 18) {
      // A flat thumb is at most 18 pixels across, centred: a height of 30 from 0 gives 6 to 24.
      t.top = (c.top + c.bottom - 18) / 2;
      t.bottom = t.top + 18;
    } else if (vertical && w > 18) {
      t.left = (c.left + c.right - 18) / 2;
      t.right = t.left + 18;
    }
  }
  RECT& ch = tb->rcChannel;
  if (!vertical) {
    // Ticks get what the channel leaves on either side: height 20 and thickness 8 give 6, and the
    // channel is the 8 pixels between.
    tb->tickLength = (h - tb->thickness) / 2;
    ch = RECT{c.left + half, c.top + tb->tickLength, c.right - half, c.bottom - tb->tickLength};
    if (arrows) {
      const int bl = flat ? 20 : 19;
      const int right = ch.right;
      const int height = std::min<int>(h, flat ? 12 : 11);
      // The box ends at the control's edge and begins `half` beyond the shortened channel, just
      // where a thumb of length 10 ends at the maximum.
      tb->rcArrows.left = right - bl + half;
      tb->rcArrows.right = right + half;
      tb->rcArrows.top = (c.top - height + c.bottom + 1) / 2;
      tb->rcArrows.bottom = tb->rcArrows.top + height;
      ch.right = right - bl;
    }
    // Pixels between the thumb centre at the minimum and at the maximum; Tb_Pixel and Tb_ValueAt
    // both scale by it.
    tb->travel = ch.right - 2 * tb->marginX - ch.left;
  } else {
    tb->tickLength = (w - tb->thickness) / 2;
    ch = RECT{c.left + tb->tickLength, c.top + half, c.right - tb->tickLength, c.bottom - half};
    if (arrows) {
      const int bottom = ch.bottom;
      tb->rcArrows = RECT{ch.left - 1, bottom - 19 + half, ch.right + 1, bottom + half};
      ch.bottom = bottom - 19;
    }
    tb->travel = ch.bottom - 2 * tb->marginY - ch.top;
  }
  Tb_SetPosition(tb, tb->position, false, KVTB_SAT_NORMAL);
}

// Centre pixel of the thumb for a value. With 0 to 100, travel 200, channel left 10, margin 2 and
// no taper, 25 gives 10 + 2 + 50 = 62. An empty range maps to the minimum end instead of dividing
// by zero.
int Tb_Pixel(const tKVTRACKBAR* tb, int v) {
  const long long w = Tb_Tapered(tb, v);
  const long long range = static_cast<long long>(tb->maximum) - tb->minimum;
  const long long d = range == 0 ? 0 : (w - tb->minimum) * tb->travel / range;
  if (Tb_Vertical(tb)) return static_cast<int>(tb->rcChannel.bottom - tb->marginY - d);
  return static_cast<int>(tb->rcChannel.left + tb->marginX + d);
}

// The inverse of Tb_Pixel: in the same example pixel 62 gives 50 * 100 / 200 = 25. Pixels beyond
// the ends return the exact limits, so a drag can overshoot. The division truncates, and the taper
// is removed last because Tb_Pixel applies it first.
int Tb_ValueAt(const tKVTRACKBAR* tb, int c) {
  if (tb->travel < 2) return tb->minimum;
  const long long range = static_cast<long long>(tb->maximum) - tb->minimum;
  long long v;
  if (!Tb_Vertical(tb)) {
    const int m = tb->marginX;
    if (c < tb->rcChannel.left + m) return tb->minimum;
    if (c > tb->rcChannel.right - m) return tb->maximum;
    v = tb->minimum + (static_cast<long long>(c) - tb->rcChannel.left - m) * range / tb->travel;
  } else {
    const int m = tb->marginY;
    if (c < tb->rcChannel.top + m) return tb->maximum;
    if (c > tb->rcChannel.bottom - m) return tb->minimum;
    v = tb->minimum + (static_cast<long long>(tb->rcChannel.top) + m + tb->travel - c) * range / tb->travel;
  }
  return Tb_Untapered(tb, static_cast<int>(v));
}

void Tb_PlaceThumb(tKVTRACKBAR* tb) {
  const int start = Tb_Pixel(tb, tb->position) - (tb->thumbLength + 1) / 2;
  if (Tb_Vertical(tb)) {
    tb->rcThumb.top = start;
    tb->rcThumb.bottom = start + tb->thumbLength;
  } else {
    tb->rcThumb.left = start;
    tb->rcThumb.right = start + tb->thumbLength;
  }
}

// The thumb is tested before the channel it overlaps, so what remains of the channel lies to one
// side of it and can be told apart by its near edge alone.
int Tb_HitTest(const tKVTRACKBAR* tb, int x, int y) {
  if (tb->flags & (KVTBF_DISABLED | KVTBF_NOTHUMB)) return KVTBP_NONE;
  const POINT pt{x, y};
  if (PtInRect(&tb->rcThumb, pt)) return KVTBP_THUMB;
  const bool vertical = Tb_Vertical(tb);
  const RECT& a = tb->rcArrows;
  if (!(tb->flags & KVTBF_NOARROWS) && PtInRect(&a, pt)) {
    // Here "down" is the bottom or right half; UpdatePressed relies on this when it picks the half
    // to sink.
    if (vertical) return y >= a.top + (a.bottom - a.top) / 2 ? KVTBP_ARROWDOWN : KVTBP_ARROWUP;
    return x >= a.left + (a.right - a.left) / 2 ? KVTBP_ARROWDOWN : KVTBP_ARROWUP;
  }
  if (PtInRect(&tb->rcChannel, pt)) {
    if (vertical) return y < tb->rcThumb.top ? KVTBP_PAGEUP : KVTBP_PAGEDOWN;
    return x < tb->rcThumb.left ? KVTBP_PAGEUP : KVTBP_PAGEDOWN;
  }
  return KVTBP_NONE;
}
