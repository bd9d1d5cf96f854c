// Trackbar painting: tick marks, the channel with its value bar, the thumb
// and the arrow buttons, flat or classic.
#include <algorithm>

#include "platform/gdi.h"
#include "platform/window.h"
#include "tarnk/controls/trackbar_internal.h"
#include "tarnk/core/ui/uibrush.h"
#include "tarnk/skins/fastfill.h"

namespace {

// One line or pixel block in a cached system-colour brush.
void Strip(HDC dc, int colour, int x, int y, int w, int h) {
  // The cached brush stays selected on return. The public drawing functions wrap their work in
  // SaveDC and RestoreDC, which puts the caller's brush back.
  SelectObject(dc, KvGetUIBrush(colour));
  PatBlt(dc, x, y, w, h, PATCOPY);
}

// The same in a colour of its own; the brush is made and deleted here.
void StripIn(HDC dc, COLORREF colour, int x, int y, int w, int h) {
  HBRUSH brush = CreateSolidBrush(colour);
  HGDIOBJ old = SelectObject(dc, brush);
  PatBlt(dc, x, y, w, h, PATCOPY);
  // The brush must leave the DC before it is deleted, since GDI does not delete a selected object.
  SelectObject(dc, old);
  DeleteObject(brush);
}

// Keeps the low eight bits and does not saturate, so 256 would become 0. Callers must stay within
// 0 to 255, which blends with a factor from 0 to 1 do.
BYTE Channel8(double v) { return static_cast<BYTE>(static_cast<int>(v) & 0xFF); }

// a + (b - a) * t per channel, truncated.
COLORREF Mix(COLORREF a, COLORREF b, double t) {
  return RGB(Channel8(GetRValue(a) + (GetRValue(b) - GetRValue(a)) * t),
             Channel8(GetGValue(a) + (GetGValue(b) - GetGValue(a)) * t),
             Channel8(GetBValue(a) + (GetBValue(b) - GetBValue(a)) * t));
}

COLORREF Average(COLORREF a, COLORREF b) {
  return RGB((GetRValue(a) + GetRValue(b)) / 2, (GetGValue(a) + GetGValue(b)) / 2, (GetBValue(a) + GetBValue(b)) / 2);
}

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

// Draws three marks on both sides of the channel, at the ends and in between. If the range has
// zero strictly inside it, the middle mark moves to the pixel of zero instead of the channel's
// centre.
void DrawTicks(tKVTRACKBAR* tb, HDC dc) {
  const RECT& c = tb->rcChannel;
  const int len = tb->tickLength;
  const bool around0 = tb->minimum < 0 && 0 < tb->maximum;
  const int slot = Tb_Slot(tb) ? 1 : 0;
  if (!Tb_Vertical(tb)) {
    const int m = tb->marginX;
    const int middle = around0 ? Tb_Pixel(tb, 0) + 1 : c.left + Width(c) / 2;
    // A mark is a dark line with a highlight beside it. With channel left 10 and margin 2 the
    // first pair falls on 11 and 12, and 12 is the thumb's centre at the minimum.
    const int xs[3] = {c.left + m - 1, middle - 1, c.right - m - 1};
    for (int y : {static_cast<int>(c.top) - len - 1, static_cast<int>(c.bottom) + slot})
      for (int x : xs) {
        Strip(dc, COLOR_WINDOWFRAME, x, y, 1, len);
        Strip(dc, COLOR_3DHILIGHT, x + 1, y, 1, len);
      }
  } else {
    const int m = tb->marginY;
    const int middle = around0 ? Tb_Pixel(tb, 0) + 1 : c.top + Height(c) / 2;
    const int ys[3] = {c.top + m - 1, middle, c.bottom - m - 1};
    for (int x : {static_cast<int>(c.left) - len - 1, static_cast<int>(c.right) + slot})
      for (int y : ys) {
        Strip(dc, COLOR_WINDOWFRAME, x, y, len, 1);
        Strip(dc, COLOR_3DHILIGHT, x, y + 1, len, 1);
      }
  }
}

// The value bar runs from the minimum end to the position, or between default and position when
// KVTBF_BARATDEFAULT is set on a horizontal trackbar. It is clamped to the interior, and the
// std::max calls keep the upper bound from falling below the lower, which std::clamp requires.
void DrawFlatChannel(tKVTRACKBAR* tb, HDC dc, const RECT& c, const RECT& in) {
  RECT bar = in;
  const int p = Tb_Pixel(tb, tb->position);
  if (Tb_Vertical(tb)) {
    bar.top = std::clamp<int>(p, in.top, std::max(in.top, in.bottom));
  } else if (!(tb->flags & KVTBF_BARATDEFAULT)) {
    bar.right = std::clamp<int>(p, in.left, std::max(in.left, in.right));
  } else {
    const int d = Tb_Pixel(tb, tb->defaultValue);
    // Ordering the two pixels lets the bar grow either way: default 60 with position 40 gives 40
    // to 60, and position 90 gives 60 to 90.
    bar.left = std::clamp<int>(std::min(p, d), in.left, std::max(in.left, in.right));
    bar.right = std::clamp<int>(std::max(p, d), bar.left, std::max(bar.left, in.right));
  }
  Strip(dc, COLOR_3DFACE, in.left, in.top, Width(in), Height(in));
  if (tb->flags & KVTBF_VALUEBAR) {
    // The bar is halfway between face and text colour. The colour is set as the DC's background
    // for the fill and the old one is put back.
    const COLORREF old = SetBkColor(dc, Average(GetSysColor(COLOR_3DFACE), GetSysColor(COLOR_BTNTEXT)));
    KvFastFillRect(dc, bar.left, bar.top, Width(bar), Height(bar));
    SetBkColor(dc, old);
  }
  const int w = Width(c), h = Height(c);
  // The strip lengths share out the corners: highlight gets top right and bottom left, because the
  // shadow strips stop one pixel short of them.
  Strip(dc, COLOR_3DHILIGHT, c.right - 1, c.top, 1, h - 1);
  Strip(dc, COLOR_3DHILIGHT, c.left, c.bottom - 1, w, 1);
  Strip(dc, COLOR_3DSHADOW, c.left, c.top, 1, h - 1);
  Strip(dc, COLOR_3DSHADOW, c.left, c.top, w - 1, 1);
}

// Fills the interior first and then draws the edges around it: a full sunken frame, or for the
// slot style a thin edge with a dark line along the middle.
void DrawClassicChannel(tKVTRACKBAR* tb, HDC dc, const RECT& c, const RECT& in) {
  const int iw = Width(in), ih = Height(in);
  if (!(tb->flags & KVTBF_MANYCOLOURS)) {
    Strip(dc, COLOR_SCROLLBAR, in.left, in.top, iw, ih);
  } else {
    const COLORREF face = GetSysColor(COLOR_3DFACE);
    const COLORREF m = Average(face, GetSysColor(COLOR_3DSHADOW));
    if (Tb_Vertical(tb)) {
      // The factor falls from 1 towards 0, so the first row is pure face and the last nearly m.
      // The horizontal loop swaps the two colours; either way the darker end is the minimum, at
      // the bottom or at the left.
      for (int i = 0; i < ih; ++i) StripIn(dc, Mix(m, face, 1.0 - static_cast<double>(i) / ih), in.left, in.top + i, iw, 1);
    } else {
      for (int i = 0; i < iw; ++i) StripIn(dc, Mix(face, m, 1.0 - static_cast<double>(i) / iw), in.left + i, in.top, 1, ih);
    }
  }
  const int w = Width(c), h = Height(c);
  const bool slot = Tb_Slot(tb);
  if (!slot) {
    Strip(dc, COLOR_WINDOWFRAME, c.left, c.top, w - 1, 1);
    // One pixel inside the edge, because the last row and column belong to the highlight drawn
    // below.
    Strip(dc, COLOR_WINDOWFRAME, c.left, c.bottom - 2, w - 1, 1);
    Strip(dc, COLOR_WINDOWFRAME, c.left, c.top, 1, h - 1);
    Strip(dc, COLOR_WINDOWFRAME, c.right - 2, c.top, 1, h - 1);
  } else if (Tb_Vertical(tb)) {
    // Two pixels thick and centred: a channel 10 wide leaves 4 on either side.
    Strip(dc, COLOR_WINDOWFRAME, c.left + w / 2 - 1, c.top + 2, 2, h - 4);
  } else {
    Strip(dc, COLOR_WINDOWFRAME, c.left + 2, c.top + h / 2 - 1, w - 4, 2);
  }
  Strip(dc, COLOR_3DHILIGHT, c.right - 1, c.top, 1, h - 1);
  Strip(dc, COLOR_3DHILIGHT, c.left, c.bottom - 1, w, 1);
  if (!slot) {
    // Lies just inside the dark frame. The shorter lengths stop before the frame's right and
    // bottom lines so these are not painted over.
    Strip(dc, COLOR_3DSHADOW, c.left + 1, c.top + 1, 1, h - 3);
    Strip(dc, COLOR_3DSHADOW, c.left + 1, c.top + 1, w - 3, 1);
  } else {
    Strip(dc, COLOR_3DSHADOW, c.left, c.top, 1, h - 1);
    Strip(dc, COLOR_3DSHADOW, c.left, c.top, w - 1, 1);
  }
}

void DrawChannel(tKVTRACKBAR* tb, HDC dc) {
  const RECT& c = tb->rcChannel;
  // The margins equal the thickness of the edges: 2 for the classic frame with its shadow, 1 for
  // the single line of the flat and slot looks. The fill therefore meets the edges without a gap.
  const RECT in{c.left + tb->marginX, c.top + tb->marginY, c.right - tb->marginX, c.bottom - tb->marginY};
  if (Tb_Flat(tb))
    DrawFlatChannel(tb, dc, c, in);
  else
    DrawClassicChannel(tb, dc, c, in);
}

// Outline, bevel and body of the thumb when the owner supplies no image. With few colours it is a
// plain raised box, otherwise two vertical gradients, one for the rim and one for the body.
void DrawOwnThumb(tKVTRACKBAR* tb, HDC dc) {
  const RECT& t = tb->rcThumb;
  const int w = Width(t), h = Height(t);
  Strip(dc, COLOR_3DFACE, t.left + tb->focusX, t.top + tb->focusY, w - 2 * tb->focusX, h - 2 * tb->focusY);
  // The four outline strips leave out the corner pixels, so the background shows there and the
  // thumb looks slightly rounded.
  Strip(dc, COLOR_WINDOWFRAME, t.left + 1, t.top, w - 2, 1);
  Strip(dc, COLOR_WINDOWFRAME, t.left + 1, t.bottom - 1, w - 2, 1);
  Strip(dc, COLOR_WINDOWFRAME, t.left, t.top + 1, 1, h - 2);
  Strip(dc, COLOR_WINDOWFRAME, t.right - 1, t.top + 1, 1, h - 2);
  if (!(tb->flags & KVTBF_MANYCOLOURS)) {
    Strip(dc, COLOR_3DSHADOW, t.right - 2, t.top + 1, 1, h - 2);
    Strip(dc, COLOR_3DSHADOW, t.left + 1, t.bottom - 2, w - 2, 1);
    // Drawn after the shadow, so the highlight wins where the two meet in the corners.
    Strip(dc, COLOR_3DHILIGHT, t.left + 1, t.top + 1, 1, h - 2);
    Strip(dc, COLOR_3DHILIGHT, t.left + 1, t.top + 1, w - 2, 1);
    return;
  }
  const COLORREF face = GetSysColor(COLOR_3DFACE), shadow = GetSysColor(COLOR_3DSHADOW);
  const COLORREF hilight = GetSysColor(COLOR_3DHILIGHT);
  // Gives `top` at k = 1 and moves towards `base` as k falls to 0.
  auto ramp = [](int top, int base, double k) { return Channel8((top - base) * k + base); };
  for (int i = 0; i <= h - 3; ++i) {
    // Covers the h - 2 rows inside the outline. For a height of 20, k runs from 1 down to 1/18,
    // and i = 9 gives exactly 0.5.
    const double k = 1.0 - static_cast<double>(i) / (h - 2);
    const COLORREF rim = RGB(ramp(GetRValue(face), GetRValue(shadow) / 2, k),
                             ramp(GetGValue(face), GetGValue(shadow) / 2, k), ramp(GetBValue(face), GetBValue(shadow) / 2, k));
    StripIn(dc, rim, t.left + 1, t.top + 1 + i, w - 2, 1);
    // The first and last inner rows stay rim, and the body is two pixels narrower than the rim, so
    // the rim shows as a border on all sides.
    if (i > 0 && i < h - 3) {
      // The body starts halfway between the highlight colour and white and darkens to the shadow:
      // a channel going from 255 to 128 is 191 at k = 0.5.
      const COLORREF body = RGB(ramp((GetRValue(hilight) + 255) / 2, GetRValue(shadow), k),
                                ramp((GetGValue(hilight) + 255) / 2, GetGValue(shadow), k),
                                ramp((GetBValue(hilight) + 255) / 2, GetBValue(shadow), k));
      StripIn(dc, body, t.left + 2, t.top + 1 + i, w - 4, 1);
    }
  }
  Strip(dc, COLOR_3DHILIGHT, t.left + 1, t.top + 1, 1, h - 3);
  Strip(dc, COLOR_3DHILIGHT, t.left + 1, t.top + 1, w - 2, 1);
}

// Image lists take precedence over a bitmap, and a bitmap over the built-in thumb. In the last
// case a disabled trackbar shows no thumb.
void DrawThumb(tKVTRACKBAR* tb, HDC dc) {
  if (tb->flags & KVTBF_NOTHUMB) return;
  const RECT& t = tb->rcThumb;
  if (tb->thumbLists[0] || tb->thumbLists[1] || tb->thumbLists[2]) {
    // The second list is used while any part is captured, so the thumb also changes when an arrow
    // or the channel is pressed. A state whose list is null draws nothing.
    HIMAGELIST list = (tb->flags & KVTBF_DISABLED)        ? tb->thumbLists[2]
                      : tb->captured != KVTBP_NONE        ? tb->thumbLists[1]
                                                          : tb->thumbLists[0];
    if (list) ImageList_Draw(list, Tb_Vertical(tb) ? 0 : 1, dc, t.left, t.top, ILD_TRANSPARENT);
    return;
  }
  if (tb->thumbBitmap) {
    HDC mem = CreateCompatibleDC(dc);
    if (!mem) return;
    const int w = Width(t), h = Height(t);
    HGDIOBJ old;
    if (tb->thumbMask) {
      // A monochrome mask is expanded through the text and background colours. With black and
      // white, 0 bits clear the destination and 1 bits keep it; the XOR then adds the picture,
      // which must be black where the mask is 1.
      const COLORREF text = SetTextColor(dc, RGB(0, 0, 0));
      const COLORREF back = SetBkColor(dc, RGB(255, 255, 255));
      old = SelectObject(mem, tb->thumbMask);
      BitBlt(dc, t.left, t.top, w, h, mem, 0, 0, SRCAND);
      SelectObject(mem, tb->thumbBitmap);
      BitBlt(dc, t.left, t.top, w, h, mem, 0, 0, SRCINVERT);
      SetTextColor(dc, text);
      SetBkColor(dc, back);
    } else {
      old = SelectObject(mem, tb->thumbBitmap);
      BitBlt(dc, t.left, t.top, w, h, mem, 0, 0, SRCCOPY);
    }
    // `old` is the bitmap the DC was created with. Selecting it releases the owner's bitmap before
    // the DC is deleted.
    SelectObject(mem, old);
    DeleteDC(mem);
    return;
  }
  if (!(tb->flags & KVTBF_DISABLED)) DrawOwnThumb(tb, dc);
}

// Joins the points with a cached pen, which is not deleted. The list must hold at least one point,
// because the first is read without a check. LineTo leaves out its end pixel, so callers that need
// that pixel pass a point one further on.
void Line(HDC dc, int colour, std::initializer_list<POINT> pts) {
  HGDIOBJ old = SelectObject(dc, KvGetUIPenWithStyle(colour, KVUIPEN_SOLID));
  auto it = pts.begin();
  MoveToEx(dc, it->x, it->y, nullptr);
  for (++it; it != pts.end(); ++it) LineTo(dc, it->x, it->y);
  SelectObject(dc, old);
}

// Draws one half of the arrow box: its face and edges first, then the triangle on top, black when
// enabled and etched when disabled.
void DrawButton(tKVTRACKBAR* tb, HDC dc, RECT b, bool pressed, bool arrowUpOrRight) {
  const bool flat = Tb_Flat(tb);
  if (flat) {
    DrawEdge(dc, &b, pressed ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT | BF_MIDDLE);
  } else {
    HGDIOBJ oldPen = SelectObject(dc, KvGetUIPenWithStyle(COLOR_WINDOWFRAME, KVUIPEN_SOLID));
    HGDIOBJ oldBrush = SelectObject(dc, KvGetUIBrush(COLOR_3DFACE));
    Rectangle(dc, b.left, b.top, b.right, b.bottom);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    const int x1 = b.left + 1, y1 = b.top + 1, x2 = b.right - 2, y2 = b.bottom - 2;
    if (pressed) {
      Line(dc, COLOR_3DSHADOW, {{x1, y2}, {x1, y1}, {x2 + 1, y1}});
    } else {
      // Ends at y1 - 1 so that the pixel at y1 is still drawn. The highlight then stops short of
      // x2 and y2, leaving the right and bottom lines to the shadow.
      Line(dc, COLOR_3DSHADOW, {{x1, y2}, {x2, y2}, {x2, y1 - 1}});
      Line(dc, COLOR_3DHILIGHT, {{x1, y2 - 1}, {x1, y1}, {x2, y1}});
    }
  }
  RECT a{b.left, b.top, b.right - (flat ? 2 : 1), b.bottom - 1};
  // The sunken look also moves the triangle one pixel right and down with the face.
  if (pressed) OffsetRect(&a, 1, 1);
  POINT tri[3];
  if (!Tb_Vertical(tb)) {
    const int mid = (a.top + 2 + a.bottom - 2) / 2;
    if (arrowUpOrRight) {
      tri[0] = {a.left + 3, a.top + 2};
      tri[1] = {a.right - 2, mid};
      // The third corner mirrors the first about `mid`, so the triangle stays symmetrical when the
      // height is odd: for 0 to 11, mid is 5 and the corners are at 2 and 8.
      tri[2] = {a.left + 3, 2 * mid - (a.top + 2)};
    } else {
      tri[0] = {a.right - 3, a.top + 2};
      tri[1] = {a.left + 2, mid};
      tri[2] = {a.right - 3, 2 * mid - (a.top + 2)};
    }
  } else {
    const int mid = (a.left + 2 + a.right - 2) / 2;
    if (arrowUpOrRight) {
      tri[0] = {a.left + 2, a.bottom - 3};
      tri[1] = {mid, a.top + 2};
      tri[2] = {2 * mid - (a.left + 2), a.bottom - 3};
    } else {
      tri[0] = {a.left + 2, a.top + 3};
      tri[1] = {mid, a.bottom - 2};
      tri[2] = {2 * mid - (a.left + 2), a.top + 3};
    }
  }
  if (!(tb->flags & KVTBF_DISABLED)) {
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
    Polygon(dc, tri, 3);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    return;
  }
  // Etched: edges facing up or left in shadow, the others in highlight one
  // pixel down and right.
  for (int i = 0; i < 3; ++i) {
    const POINT p = tri[i], q = tri[(i + 1) % 3];
    const int nx = q.y - p.y, ny = p.x - q.x;  // outward normal of a clockwise edge
    const bool upperLeft = nx < 0 || (nx == 0 && ny < 0) || ny < 0;
    if (upperLeft)
      Line(dc, COLOR_3DSHADOW, {p, q});
    else
      Line(dc, COLOR_3DHILIGHT, {{p.x + 1, p.y + 1}, {q.x + 1, q.y + 1}});
  }
}

BOOL DrawArrows(tKVTRACKBAR* tb, HDC dc) {
  if (tb->flags & KVTBF_NOARROWS) return FALSE;
  const RECT& r = tb->rcArrows;
  // Classic halves overlap by one pixel to share the frame line between them. A box from 100 to
  // 119 has its middle at 109, giving 100 to 110 and 109 to 119, both 10 wide. Flat halves just
  // meet.
  const int extra = Tb_Flat(tb) ? 0 : 1;
  RECT a = r, b = r;
  if (!Tb_Vertical(tb)) {
    const int mid = r.left + Width(r) / 2;
    a.right = mid + extra;
    b.left = mid;
  } else {
    const int mid = r.top + Height(r) / 2;
    b.bottom = mid + extra;
    a.top = mid;
  }
  // `a` is the left or bottom half and `b` the right or top one, matching the flags UpdatePressed
  // sets.
  DrawButton(tb, dc, a, (tb->flags & KVTBF_LOWERPRESSED) != 0, false);
  DrawButton(tb, dc, b, (tb->flags & KVTBF_UPPERPRESSED) != 0, true);
  return TRUE;
}

}  // namespace

// Paints from back to front, so the thumb covers the channel. The background is left to the
// caller. The result tells whether arrows were drawn and is also FALSE for a null argument.
extern "C" BOOL TrackbarInst_Draw(tKVTRACKBAR* tb, HDC dc) {
  if (!tb || !dc) return FALSE;
  const int saved = SaveDC(dc);
  if (!(tb->flags & KVTBF_NOTICKS)) DrawTicks(tb, dc);
  if (!(tb->flags & KVTBF_NOCHANNEL)) DrawChannel(tb, dc);
  DrawThumb(tb, dc);
  const BOOL arrows = DrawArrows(tb, dc);
  RestoreDC(dc, saved);
  return arrows;
}

// Draws the thumb alone and erases nothing, so the place it has left must be repainted by other
// means.
extern "C" void TrackbarInst_DrawThumb(tKVTRACKBAR* tb, HDC dc) {
  if (!tb || !dc) return;
  const int saved = SaveDC(dc);
  DrawThumb(tb, dc);
  RestoreDC(dc, saved);
}

void Tb_FullPaint(tKVTRACKBAR* tb, HDC dc, const RECT& area, bool buffered) {
  HDC target = dc;
  HDC mem = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  if (buffered) {
    mem = CreateCompatibleDC(dc);
    // If the memory DC or the bitmap cannot be created, `target` stays the caller's DC and the
    // control is painted directly.
    bitmap = mem ? CreateCompatibleBitmap(dc, area.right, area.bottom) : nullptr;
    if (bitmap) {
      old = SelectObject(mem, bitmap);
      target = mem;
    }
  }
  SetBkColor(target, GetSysColor(COLOR_WINDOW));
  // The notify window may choose the background, as it would for a static control. The brush it
  // returns is not deleted here, and a null reply falls back to the system face colour.
  auto brush = reinterpret_cast<HBRUSH>(SendMessageW(Tb_NotifyWindow(tb), WM_CTLCOLORSTATIC,
                                                     reinterpret_cast<WPARAM>(target), reinterpret_cast<LPARAM>(tb->hwnd)));
  FillRect(target, &area, brush ? brush : GetSysColorBrush(COLOR_3DFACE));
  TrackbarInst_Draw(tb, target);
  if (target == mem) {
    BitBlt(dc, area.left, area.top, area.right, area.bottom, mem, 0, 0, SRCCOPY);
    // The bitmap has to be selected out of the memory DC before DeleteObject can free it.
    SelectObject(mem, old);
  }
  if (bitmap) DeleteObject(bitmap);
  if (mem) DeleteDC(mem);
}
