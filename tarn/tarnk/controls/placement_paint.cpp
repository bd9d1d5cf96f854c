// Placement painting: the field, every item in index order with the
// selected one again on top, edge arrows for items near or beyond an edge,
// and labels kept inside the field.
#include <cmath>

#include "platform/win32.h"
#include "tarnk/controls/placement_internal.h"
#include "tarnk/core/ui/uifont.h"

namespace {

// Draws the placement control into a device context, reading the shared record's client rectangle,
// margin, blink state and selection without changing them. An item's fractional position becomes a
// pixel through Pl_Point, then a rectangle through Pl_Extent, and that rectangle places the shape,
// the edge arrow and the label. Pl_Paint drives the whole: background first, then the items,
// composed in a memory bitmap when one can be had and copied over in a single step.
constexpr int kPppShade = 72;
constexpr int kPppLabelChars = 259;

int PppRound(double v) { return static_cast<int>(std::round(v)); }  // halves away from zero

// Scales 0..1 to 0..255 and drops the fraction, so 0.5 gives 127.5 and then 127. The negated test
// also sends NaN to 0, which keeps it away from the cast.
BYTE PppByte(float v) {
  float c = v * 255.0f;
  if (!(c > 0.0f)) return 0;
  return c >= 255.0f ? 255 : static_cast<BYTE>(c);
}

// Each channel saturates on its own: shifting by 72 turns 127 into 199, while 200 stops at 255
// instead of wrapping.
COLORREF PppShift(COLORREF c, int by) {
  auto ch = [by](int v) {
    v += by;
    return v < 0 ? 0 : (v > 255 ? 255 : v);
  };
  return RGB(ch(GetRValue(c)), ch(GetGValue(c)), ch(GetBValue(c)));
}

double PppClampUnit(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

int PppClampInt(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

struct PppColours {
  COLORREF fill, light, dark, outline;
};

// A selected item changes with `blink`: at 0 its fill is the highlight colour, at 1 it has its own
// fill and its own outline colour. Dotted items ignore the blink for their outline and go by
// selection alone. The light and dark shades come last because they derive from the fill finally
// chosen.
PppColours PppColoursOf(const tKVPLACEMENT* p, const tKVPLACEITEM& item, bool selected) {
  PppColours c;
  c.fill = selected && p->blink == 0 ? GetSysColor(COLOR_HIGHLIGHT)
                                     : RGB(PppByte(item.red), PppByte(item.green), PppByte(item.blue));
  c.outline = selected && p->blink == 1 ? item.outlineColour : GetSysColor(COLOR_HIGHLIGHT);
  if (item.kind == KVPK_DOTTED) c.outline = selected ? item.outlineColour : GetSysColor(COLOR_HIGHLIGHT);
  c.light = PppShift(c.fill, kPppShade);
  c.dark = PppShift(c.fill, -kPppShade);
  return c;
}

void PppFill(HDC dc, RECT r, COLORREF c) {
  // Empty or inverted rectangles are dropped here, so callers may pass extents that shrink to
  // nothing.
  if (r.right <= r.left || r.bottom <= r.top) return;
  HBRUSH b = CreateSolidBrush(c);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

void PppDrawShape(HDC dc, const tKVPLACEITEM& item, RECT e, const PppColours& c, bool selected) {
  switch (item.kind) {
    case KVPK_CIRCLE: {
      HBRUSH brush = CreateSolidBrush(c.fill);
      HPEN pen = CreatePen(PS_SOLID, 0, c.outline);
      HGDIOBJ ob = SelectObject(dc, brush), op = SelectObject(dc, pen);
      Ellipse(dc, e.left, e.top, e.right, e.bottom);
      // The old objects go back into the context before the deletes, since GDI does not delete a
      // brush or pen that is still selected.
      SelectObject(dc, ob);
      SelectObject(dc, op);
      DeleteObject(brush);
      DeleteObject(pen);
      break;
    }
    case KVPK_CROSSHAIR: {
      // Each arm is one pixel thick and runs the full extent; an extent from 10 to 21 puts the
      // upright arm at x = 15.
      int mx = (e.left + e.right) / 2, my = (e.top + e.bottom) / 2;
      PppFill(dc, RECT{e.left, my, e.right, my + 1}, c.fill);
      PppFill(dc, RECT{mx, e.top, mx + 1, e.bottom}, c.fill);
      break;
    }
    case KVPK_SQUARE:
      // Three overlapping fills make the raised look, so their order matters: the light fill
      // leaves the dark right column and bottom row showing, and the last fill leaves the light
      // left column and top row.
      PppFill(dc, e, c.dark);
      PppFill(dc, RECT{e.left, e.top, e.right - 1, e.bottom - 1}, c.light);
      PppFill(dc, RECT{e.left + 1, e.top + 1, e.right - 1, e.bottom - 1}, c.fill);
      break;
    case KVPK_DOTTED: {
      HPEN pen = CreatePen(selected ? PS_DOT : PS_SOLID, 0, c.outline);
      HGDIOBJ op = SelectObject(dc, pen), ob = SelectObject(dc, GetStockObject(NULL_BRUSH));
      Rectangle(dc, e.left, e.top, e.right, e.bottom);
      SelectObject(dc, op);
      SelectObject(dc, ob);
      DeleteObject(pen);
      break;
    }
    // Other kinds get no shape, but PppDrawItem still draws their arrow and label.
    default: break;
  }
}

// A 9-point arrow in its box pointing into the field from `edge`.
void PppDrawArrow(HDC dc, RECT box, int edge, const PppColours& c) {
  int w = box.right - box.left, h = box.bottom - box.top;
  bool across = edge == 1 || edge == 3;  // top and bottom arrows are turned
  // From here w is the length along the arrow and h its breadth, whichever way the box lies.
  if (across) std::swap(w, h);
  int t = h / 3;
  // The shape is laid out pointing right. With w = h = 12 the shaft spans y 4 to 8, the head
  // starts at x = 6 and the tip is at (12, 6). The tip has two points so that an odd breadth stays
  // symmetrical: h = 13 puts them at y 6 and 7.
  POINT shape[9] = {{0, t}, {w / 2, t}, {w / 2, 0}, {w, h / 2}, {w, h - h / 2}, {w / 2, h}, {w / 2, h - t}, {0, h - t}, {0, t}};
  POINT pts[9];
  for (int i = 0; i < 9; ++i) {
    int x = shape[i].x, y = shape[i].y;
    if (edge == 2) x = w - x;  // right edge: mirrored
    if (across) {
      // Along the arrow becomes down the box (top edge) or up it (bottom).
      int down = edge == 1 ? x : w - x;
      pts[i] = POINT{box.left + y, box.top + down};
    } else {
      pts[i] = POINT{box.left + x, box.top + y};
    }
  }
  HBRUSH brush = CreateSolidBrush(c.fill);
  HPEN dark = CreatePen(PS_SOLID, 0, c.dark), light = CreatePen(PS_SOLID, 0, c.light);
  int oldMode = SetPolyFillMode(dc, WINDING);
  HGDIOBJ ob = SelectObject(dc, brush), op = SelectObject(dc, dark);
  Polygon(dc, pts, 9);
  // The first four points, one flank of the shaft and head up to the tip, are drawn again in the
  // light pen over the dark outline. The two ends of that line then take the fill colour,
  // softening the corners where light meets dark.
  SelectObject(dc, light);
  Polyline(dc, pts, 4);
  SetPixel(dc, pts[0].x, pts[0].y, c.fill);
  SetPixel(dc, pts[3].x, pts[3].y, c.fill);
  SelectObject(dc, ob);
  SelectObject(dc, op);
  SetPolyFillMode(dc, oldMode);
  DeleteObject(brush);
  DeleteObject(dark);
  DeleteObject(light);
}

void PppDrawLabel(const tKVPLACEMENT* p, HDC dc, const tKVPLACEITEM& item, RECT e) {
  if (item.labelPosition == KVPL_NONE || !item.label[0]) return;
  // The count stops at 129 characters, the smaller of the two limits, even if no terminator has
  // been met; DrawTextW is then given the length explicitly.
  int length = 0;
  while (length < kPppLabelChars && length < 129 && item.label[length]) ++length;
  HGDIOBJ oldFont = SelectObject(dc, KvGetUIFont(110));
  RECT size{0, 0, 0, 0};
  DrawTextW(dc, item.label, length, &size, DT_CALCRECT | DT_SINGLELINE);
  int w = size.right - size.left, h = size.bottom - size.top;
  int ew = e.right - e.left, eh = e.bottom - e.top;
  RECT r;
  // Text strictly smaller than the extent both ways is centred inside it, whatever side
  // labelPosition names. A crosshair never takes this branch, so its label follows labelPosition.
  if (w < ew && h < eh && item.kind != KVPK_CROSSHAIR) {
    r = e;
  } else {
    // The outside rectangles are exactly text-sized with a one-pixel gap. The right side is
    // computed as left plus w, so odd widths lose nothing: cx = 105 and w = 31 give 90 to 121.
    int cx = (e.left + e.right) / 2, cy = (e.top + e.bottom) / 2;
    switch (item.labelPosition) {
      case KVPL_ABOVE: r = RECT{cx - w / 2, e.top - 1 - h, cx - w / 2 + w, e.top - 1}; break;
      case KVPL_BELOW: r = RECT{cx - w / 2, e.bottom + 1, cx - w / 2 + w, e.bottom + 1 + h}; break;
      case KVPL_LEFT: r = RECT{e.left - 1 - w, cy - h / 2, e.left - 1, cy - h / 2 + h}; break;
      case KVPL_RIGHT: r = RECT{e.right + 1, cy - h / 2, e.right + 1 + w, cy - h / 2 + h}; break;
      default: r = RECT{e.left, e.top, e.left + w, e.top + h}; break;
    }
    // Back inside the field.
    const RECT& f = p->client;
    // Overflow on the left pushes right and overflow on the right pushes left. In a field from 0
    // to 100, a label from 90 to 130 moves by -30 to 60 to 100.
    int dx = (r.left < f.left ? f.left - r.left : 0) - (r.right > f.right ? r.right - f.right : 0);
    int dy = (r.top < f.top ? f.top - r.top : 0) - (r.bottom > f.bottom ? r.bottom - f.bottom : 0);
    OffsetRect(&r, dx, dy);
  }
  int oldMode = SetBkMode(dc, TRANSPARENT);
  COLORREF oldColour = SetTextColor(dc, item.textColour);
  DrawTextW(dc, item.label, length, &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOCLIP);
  SetTextColor(dc, oldColour);
  SetBkMode(dc, oldMode);
  SelectObject(dc, oldFont);
}

// Shape and arrow share one set of colours, and shape and label share one extent. The label comes
// last so that neither of the others covers it.
void PppDrawItem(const tKVPLACEMENT* p, HDC dc, const tKVPLACEITEM& item, bool selected) {
  PppColours c = PppColoursOf(p, item, selected);
  RECT e = Pl_Extent(p, item);
  PppDrawShape(dc, item, e, c, selected);
  RECT box;
  int edge = 0;
  if (Pl_ArrowBox(p, item, &box, &edge)) PppDrawArrow(dc, box, edge, c);
  PppDrawLabel(p, dc, item, e);
}

void PppBackground(const tKVPLACEMENT* p, HDC dc) {
  if (p->flags & KVPF_OWNERBACKGROUND) {
    // The request lives on the stack, so the receiver may use it only while handling the message.
    // Its dc is the one being composed, which may be the memory context.
    tKVPLACEBKGND request{p->hwnd, p->client, dc};
    HWND to = p->owner ? p->owner : GetParent(p->hwnd);
    SendMessageW(to, KVPM_PAINTBACKGROUND, reinterpret_cast<WPARAM>(&request), 0);
  } else {
    PppFill(dc, p->client, GetSysColor(COLOR_WINDOW));
  }
  // BF_ADJUST shrinks the rectangle it is given, so a copy is passed and the record's client area
  // keeps its size.
  RECT edge = p->client;
  DrawEdge(dc, &edge, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
}

}  // namespace

POINT Pl_Point(const tKVPLACEMENT* p, const tKVPLACEITEM& item) {
  double x = item.clamp ? PppClampUnit(item.x) : item.x;
  double y = item.clamp ? PppClampUnit(item.y) : item.y;
  const RECT& f = p->client;
  return POINT{f.left + static_cast<int>(std::trunc((f.right - f.left) * x)),
               f.top + static_cast<int>(std::trunc((f.bottom - f.top) * y))};
}

RECT Pl_Extent(const tKVPLACEMENT* p, const tKVPLACEITEM& item) {
  POINT pt = Pl_Point(p, item);
  const RECT& x = item.extent;
  // A non-empty extent is an offset from the point and is used as it stands, without `size`.
  // Otherwise the item is a square around the point: margin 6 and size 1.5 give a half-side of 9.
  if (x.left < x.right && x.top < x.bottom) return RECT{pt.x + x.left, pt.y + x.top, pt.x + x.right, pt.y + x.bottom};
  int r = PppRound(p->margin * static_cast<double>(item.size));
  return RECT{pt.x - r, pt.y - r, pt.x + r, pt.y + r};
}

bool Pl_ArrowBox(const tKVPLACEMENT* p, const tKVPLACEITEM& item, RECT* box, int* edge) {
  if (!item.edgeArrow) return false;
  const RECT& f = p->client;
  const int m = p->margin;
  int len = PppRound(2.0 * m * static_cast<double>(item.size));
  RECT e = Pl_Extent(p, item);
  int H = e.bottom - e.top, W = e.right - e.left;
  // The clamped position serves the arrow only. It keeps the arrow's centre at least m + len from
  // either end of its edge: with margin 6, size 1 and the default extent that is 18 pixels.
  int t = PppClampInt(e.top, f.top - H / 2 + m + len, f.bottom - H / 2 - m - len);
  int l = PppClampInt(e.left, f.left - W / 2 + m + len, f.right - W / 2 - m - len);
  RECT acrossV{0, t + (H - len) / 2, 0, t + (H + len) / 2};  // top and bottom of a side arrow
  RECT acrossH{l + (W - len) / 2, 0, l + (W + len) / 2, 0};
  // An arrow appears once fewer than m pixels separate the item's far side from the field's edge.
  // With margin 6, an extent from -7 to 5 gets a left arrow and one from -6 to 6 gets none. The
  // tests run left, top, right, bottom and the first match wins, so an item in a corner has one
  // arrow.
  if (e.right - f.left < m) {
    *box = RECT{m, acrossV.top, m + len, acrossV.bottom};
    *edge = 0;
  } else if (e.bottom - f.top < m) {
    *box = RECT{acrossH.left, m, acrossH.right, m + len};
    *edge = 1;
  } else if (f.right - e.left < m) {
    *box = RECT{f.right - m - len, acrossV.top, f.right - m, acrossV.bottom};
    *edge = 2;
  } else if (f.bottom - e.top < m) {
    *box = RECT{acrossH.left, f.bottom - m - len, acrossH.right, f.bottom - m};
    *edge = 3;
  } else {
    // On this path neither `box` nor `edge` has been written, so callers must test the result
    // first.
    return false;
  }
  return true;
}

void Pl_Paint(tKVPLACEMENT* p, HDC dc) {
  int w = p->client.right - p->client.left, h = p->client.bottom - p->client.top;
  HDC target = dc;
  HDC mem = CreateCompatibleDC(dc);
  HBITMAP image = mem ? CreateCompatibleBitmap(dc, w, h) : nullptr;
  HGDIOBJ old = nullptr;
  // If the memory context or the bitmap could not be made, the target stays the caller's dc and
  // painting goes straight to it.
  if (image) {
    old = SelectObject(mem, image);
    target = mem;
  }
  PppBackground(p, target);
  LONG count = Pl_Count(p);
  for (LONG i = 0; i < count; ++i) PppDrawItem(p, target, *Pl_Item(p, i), i == p->selected);
  // The range test matters for an empty list, where the selected index can be 0 with no item
  // behind it.
  if (p->selected >= 0 && p->selected < count) PppDrawItem(p, target, *Pl_Item(p, p->selected), true);
  if (image) {
    BitBlt(dc, p->client.left, p->client.top, w, h, mem, p->client.left, p->client.top, SRCCOPY);
    // The bitmap must leave the memory context before it is deleted, and the context goes last.
    SelectObject(mem, old);
    DeleteObject(image);
  }
  if (mem) DeleteDC(mem);
}
