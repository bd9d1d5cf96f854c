// Pan painting: a cached field background, the loudspeaker glyphs (normal
// or muted) and the puck on top.
#include "platform/win32.h"
#include "tarnk/controls/pan_internal.h"

namespace {

COLORREF PnBlend(COLORREF a, COLORREF b) {
  auto mix = [](int x, int y) {
    int v = x + ((y - x) * 32 + (y >= x ? 127 : -127)) / 255;
    return v < 0 ? 0 : (v > 255 ? 255 : v);
  };
  return RGB(mix(GetRValue(a), GetRValue(b)), mix(GetGValue(a), GetGValue(b)), mix(GetBValue(a), GetBValue(b)));
}

void PnFill(HDC dc, const RECT& r, COLORREF c) {
  HBRUSH b = CreateSolidBrush(c);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

void PnBuildBackground(tKVPAN* p) {
  int w = p->rect.right - p->rect.left, h = p->rect.bottom - p->rect.top;
  HDC screen = GetDC(nullptr);
  p->background = CreateCompatibleBitmap(screen, w, h);
  ReleaseDC(nullptr, screen);
  if (!p->background) return;
  HDC mem = Pn_MemoryDc();
  HGDIOBJ old = SelectObject(mem, p->background);
  RECT all{0, 0, w, h};
  PnFill(mem, all, GetSysColor(COLOR_3DFACE));
  RECT f = p->field;
  OffsetRect(&f, -p->rect.left, -p->rect.top);
  PnFill(mem, f, PnBlend(GetSysColor(COLOR_3DFACE), GetSysColor(COLOR_3DSHADOW)));
  // Frame and cross lines through the centre of travel.
  HBRUSH shadow = CreateSolidBrush(GetSysColor(COLOR_3DSHADOW));
  FrameRect(mem, &f, shadow);
  int cx = (f.left + f.right) / 2, cy = (f.top + f.bottom) / 2;
  RECT v{cx, f.top, cx + 1, f.bottom}, hz{f.left, cy, f.right, cy + 1};
  FillRect(mem, &v, shadow);
  FillRect(mem, &hz, shadow);
  DeleteObject(shadow);
  if (p->state & KVPST_BORDER) DrawEdge(mem, &all, EDGE_SUNKEN, BF_RECT);
  SelectObject(mem, old);
}

}  // namespace

void Pn_Paint(tKVPAN* p, HDC dc) {
  int w = p->rect.right - p->rect.left, h = p->rect.bottom - p->rect.top;
  if (w < 1 || h < 1) return;
  if (!p->background) PnBuildBackground(p);
  if (p->background) {
    HDC mem = Pn_MemoryDc();
    HGDIOBJ old = SelectObject(mem, p->background);
    BitBlt(dc, p->rect.left, p->rect.top, w, h, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
  }
  if ((p->style & KVPS_CUSTOMDRAW) && !(p->state & KVPST_WINDOWLESS) && p->hwnd) {
    tKVPANCUSTOMDRAW n{{p->hwnd, p->id, static_cast<UINT>(KVPN_CUSTOMDRAW)}, p->context, dc, p->field, p->travel};
    HWND to = p->notifyOwner ? p->notifyOwner : GetParent(p->hwnd);
    SendMessageW(to, WM_NOTIFY, p->id, reinterpret_cast<LPARAM>(&n));
  }
  // Circular layouts put icons across the field's edge: keep them inside
  // the control so a host's neighbours are not painted over.
  int saved = SaveDC(dc);
  IntersectClipRect(dc, p->rect.left, p->rect.top, p->rect.right, p->rect.bottom);
  bool dim = (p->state & (KVPST_DISABLED | KVPST_INACTIVE)) != 0;
  UINT muted = Pn_EffectiveMuted(p);
  HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_3DDKSHADOW));
  HGDIOBJ oldPen = SelectObject(dc, pen);
  for (int i = 0; i < KVPAN_SPEAKERS; ++i) {
    if (!(p->speakerMask >> i & 1)) continue;
    const RECT& r = p->speakers[i].rect;
    bool off = (muted >> i & 1) != 0;
    HBRUSH b = CreateSolidBrush(dim ? GetSysColor(COLOR_3DSHADOW) : (off ? GetSysColor(COLOR_3DFACE) : RGB(0, 128, 255)));
    HGDIOBJ oldBrush = SelectObject(dc, b);
    Rectangle(dc, r.left, r.top, r.right, r.bottom);
    if (off) {
      MoveToEx(dc, r.left, r.top, nullptr);
      LineTo(dc, r.right - 1, r.bottom - 1);
    }
    SelectObject(dc, oldBrush);
    DeleteObject(b);
  }
  HBRUSH puck = CreateSolidBrush(dim ? GetSysColor(COLOR_3DSHADOW) : (p->dragTarget == 5 ? RGB(255, 255, 0) : RGB(255, 96, 0)));
  HGDIOBJ oldBrush = SelectObject(dc, puck);
  Ellipse(dc, p->puckRect.left, p->puckRect.top, p->puckRect.right, p->puckRect.bottom);
  SelectObject(dc, oldBrush);
  DeleteObject(puck);
  SelectObject(dc, oldPen);
  DeleteObject(pen);
  RestoreDC(dc, saved);
}
