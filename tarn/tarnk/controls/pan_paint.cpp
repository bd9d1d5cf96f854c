// Pan painting: a cached field background, the loudspeaker glyphs (normal
// or muted) and the puck on top.
#include "platform/win32.h"
#include "tarnk/controls/pan_internal.h"

namespace {

// Draws the pan from the bottom up: the cached background or a stretched picture, then a
// notification that hands the owner the DC, then the loudspeakers and the puck. Pn_Paint builds
// the background bitmap when none is cached and reuses it for as long as p->background is set, so
// a change to what it shows needs that field cleared. With KVPST_CUSTOM the caller's image lists
// replace the built-in shapes.
COLORREF PnBlend(COLORREF a, COLORREF b) {
  auto mix = [](int x, int y) {
    // Moves 32/255, about an eighth, from x towards y, with 127 added in the same direction to
    // round: 192 and 128 give -2175 / 255 = -8, so 184.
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

void PnLines(HDC mem, RECT f);

void PnStretchPicture(const tKVPAN* p, HDC dc, RECT f) {
  const BITMAPINFOHEADER& h = p->customInfo->bmiHeader;
  // A negative height marks a top-down bitmap; the source extent passed on must be positive.
  int sh = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  StretchDIBits(dc, f.left, f.top, f.right - f.left, f.bottom - f.top, 0, 0, h.biWidth, sh, p->customBits,
                p->customInfo, DIB_RGB_COLORS, SRCCOPY);
}

void PnBuildBackground(tKVPAN* p) {
  int w = p->rect.right - p->rect.left, h = p->rect.bottom - p->rect.top;
  HDC screen = GetDC(nullptr);
  // Made from the screen DC, because a bitmap compatible with a fresh memory DC would be
  // monochrome. On failure background stays null, and the next paint tries again.
  p->background = CreateCompatibleBitmap(screen, w, h);
  ReleaseDC(nullptr, screen);
  if (!p->background) return;
  HDC mem = Pn_MemoryDc();
  HGDIOBJ old = SelectObject(mem, p->background);
  RECT all{0, 0, w, h};
  PnFill(mem, all, GetSysColor(COLOR_3DFACE));
  RECT f = p->field;
  // The bitmap's origin is the pan's corner, so the field is shifted to match.
  OffsetRect(&f, -p->rect.left, -p->rect.top);
  if (p->customInfo) PnStretchPicture(p, mem, f);
  else PnFill(mem, f, PnBlend(GetSysColor(COLOR_3DFACE), GetSysColor(COLOR_3DSHADOW)));
  if (!p->customInfo || (p->state & KVPST_CUSTOMLINES)) PnLines(mem, f);
  if (p->state & KVPST_BORDER) DrawEdge(mem, &all, EDGE_SUNKEN, BF_RECT);
  // Pn_Paint selects this bitmap again for its copy, and a bitmap fits into one DC at a time, so
  // the DC gets its old one back.
  SelectObject(mem, old);
}

void PnLines(HDC mem, RECT f) {
  // Frame and cross lines through the centre of travel.
  HBRUSH shadow = CreateSolidBrush(GetSysColor(COLOR_3DSHADOW));
  FrameRect(mem, &f, shadow);
  int cx = (f.left + f.right) / 2, cy = (f.top + f.bottom) / 2;
  // FillRect leaves out the right and bottom edges, so these lines are one pixel thick.
  RECT v{cx, f.top, cx + 1, f.bottom}, hz{f.left, cy, f.right, cy + 1};
  FillRect(mem, &v, shadow);
  FillRect(mem, &hz, shadow);
  DeleteObject(shadow);
}

// A picture and neither option: no cached background, the picture is
// stretched straight into the field at every draw.
bool PnPictureOnly(const tKVPAN* p) {
  return p->customInfo && !(p->state & (KVPST_CUSTOMLINES | KVPST_CUSTOMKEEP));
}

// Image indexes of the caller's lists: normal, then muted.
int PnCustomImage(const tKVPAN* p, int speaker, bool muted) {
  static const int kEdge[4] = {5, 9, 13, 17};
  static const int kSquare[4] = {3, 7, 11, 15};
  static const int kCircle[4] = {19, 21, 23, 25};
  // Odd indexes use kEdge, even ones the square or circle set: 3 gives kEdge[1] = 9, or 8 when
  // muted; 2 with the circle style gives 21, or 20 when muted.
  int normal = speaker % 2 ? kEdge[speaker / 2] : ((p->style & KVPS_CIRCLE) ? kCircle : kSquare)[speaker / 2];
  return muted ? normal - 1 : normal;
}

void PnCustomDraw(tKVPAN* p, HDC dc, bool dim, UINT muted) {
  HIMAGELIST normal = p->imageLists[0];
  HIMAGELIST disabled = dim && p->imageLists[2] ? p->imageLists[2] : nullptr;
  for (int i = 0; i < KVPAN_SPEAKERS; ++i) {
    if (!(p->speakerMask >> i & 1)) continue;
    const RECT& r = p->speakers[i].rect;
    ImageList_Draw(disabled ? disabled : normal, PnCustomImage(p, i, (muted >> i & 1) != 0), dc, r.left, r.top,
                   ILD_TRANSPARENT);
  }
  // A press on a loudspeaker also selects the second list, since dragTarget is then -3. A missing
  // second or third list falls back to the normal one.
  HIMAGELIST puck = disabled ? disabled : (p->dragTarget != -1 && p->imageLists[1] ? p->imageLists[1] : normal);
  ImageList_Draw(puck, (p->style & KVPS_ALTIMAGES) ? 26 : 0, dc, p->puckRect.left, p->puckRect.top, ILD_TRANSPARENT);
}

}  // namespace

void Pn_Paint(tKVPAN* p, HDC dc) {
  int w = p->rect.right - p->rect.left, h = p->rect.bottom - p->rect.top;
  if (w < 1 || h < 1) return;
  if (PnPictureOnly(p)) {
    PnStretchPicture(p, dc, p->field);
  } else if (!p->background) {
    PnBuildBackground(p);
  }
  if (p->background) {
    HDC mem = Pn_MemoryDc();
    HGDIOBJ old = SelectObject(mem, p->background);
    BitBlt(dc, p->rect.left, p->rect.top, w, h, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
  }
  // Sent after the background and before the glyphs, so what the owner draws in dc lies between
  // them.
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
  if (p->state & KVPST_CUSTOM) {
    PnCustomDraw(p, dc, dim, muted);
    RestoreDC(dc, saved);
    return;
  }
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
    // The old brush goes back first, because a brush must not be deleted while it is selected into
    // a DC.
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
