// The colour picker's drawing: buttons with their icons, the ramps, the
// spectrum (rendered once), the alpha checkerboard or swatch, the gamut
// warning, the focus rectangle, labels and markers.
#include <cmath>
#include <cstring>

#include "platform/gdi.h"
#include "platform/win32.h"
#include "tarnk/controls/colorpick_internal.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/core/ui/uifont.h"

namespace {

// The row is the space, 0 or 1, and the column is the ramp.
constexpr UINT kCpPaintLetters[2][3] = {{48515, 48516, 48517}, {48518, 48519, 48520}};
constexpr UINT kCpPaintLetterA = 48539;
constexpr int kCpIconSize = 14;

// An opaque text call with no text fills the rectangle without creating a brush. It leaves the
// background colour of the DC changed.
void CpFill(HDC dc, const RECT& r, COLORREF c) {
  SetBkColor(dc, c);
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
}

void CpFillXYWH(HDC dc, int x, int y, int w, int h, COLORREF c) {
  const RECT r{x, y, x + w, y + h};
  CpFill(dc, r, c);
}

void CpDrawSpaceIcon(HDC dc) {
  static const COLORREF kRows[12] = {RGB(0xFD, 0x35, 0x00), RGB(0xFD, 0xFF, 0x00), RGB(0xD1, 0xFF, 0x00),
                                     RGB(0x97, 0xFF, 0x00), RGB(0x03, 0xF6, 0x24), RGB(0x4A, 0xC6, 0xCF),
                                     RGB(0x54, 0xB1, 0xC9), RGB(0x5F, 0x97, 0xBE), RGB(0x71, 0x73, 0xB3),
                                     RGB(0x94, 0x7D, 0xA3), RGB(0xA0, 0x84, 0x9D), RGB(0x9F, 0x8A, 0x9D)};
  CpFillXYWH(dc, 0, 0, kCpIconSize, kCpIconSize, GetSysColor(COLOR_3DFACE));
  // Twelve one-pixel rows leave a border of one pixel in the 14-pixel icon. The three blocks on
  // the right, 4 high each, cover the same height.
  for (int i = 0; i < 12; ++i) CpFillXYWH(dc, 1, 1 + i, 5, 1, kRows[i]);
  CpFillXYWH(dc, 8, 1, 5, 4, RGB(255, 0, 0));
  CpFillXYWH(dc, 8, 5, 5, 4, RGB(0, 255, 0));
  CpFillXYWH(dc, 8, 9, 5, 4, RGB(0, 0, 255));
}

void CpDrawPickIcon(HDC dc) {
  // These hold left, top, width and height, not four edges, and are unpacked that way below.
  static const RECT kBlack[] = {{10, 2, 2, 1}, {11, 3, 2, 2}, {10, 4, 1, 1}, {9, 3, 1, 6}, {6, 4, 6, 1}, {7, 5, 2, 2},
                                {6, 6, 2, 2},  {5, 7, 2, 2},  {4, 8, 2, 2},  {3, 9, 2, 2}, {2, 10, 2, 2}};
  static const POINT kWhite[] = {{7, 6}, {6, 7}, {5, 8}, {4, 9}, {3, 10}};
  CpFillXYWH(dc, 0, 0, kCpIconSize, kCpIconSize, GetSysColor(COLOR_3DFACE));
  for (const RECT& r : kBlack) CpFillXYWH(dc, r.left, r.top, r.right, r.bottom, RGB(0, 0, 0));
  // The white pixels lie on the black shapes and must be drawn after them.
  for (const POINT& p : kWhite) CpFillXYWH(dc, p.x, p.y, 1, 1, RGB(255, 255, 255));
}

// Needs a spectrum image that was made successfully. The pixels are written straight into its
// memory, w to a row with no padding, as 32-bit values with red in the third byte.
void CpRenderSpectrum(tKVCOLORPICK* cp) {
  const RECT& s = cp->spectrum;
  const int w = s.right - s.left, h = s.bottom - s.top;
  auto* px = static_cast<DWORD*>(cp->spectrumImage.bits);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double fx, fy;
      // The image starts at 0,0 but the fractions are taken from client coordinates, so the
      // spectrum's corner is added.
      Cp_PointToFraction(s, POINT{s.left + x, s.top + y}, &fx, &fy);
      const KVDIBPIXEL c = Cp_SpectrumColour(cp, fx, fy);
      px[static_cast<size_t>(y) * w + x] =
          (static_cast<DWORD>(Cp_Byte(c.red)) << 16) | (static_cast<DWORD>(Cp_Byte(c.green)) << 8) | Cp_Byte(c.blue);
    }
}

// The look of a disabled picker: the plain average of the three channels, with alpha kept.
KVDIBPIXEL CpGrey(const KVDIBPIXEL& c) {
  const float g = (c.blue + c.green + c.red) * 0.33333334f;
  return KVDIBPIXEL{g, g, g, c.alpha};
}


void CpSunken(HDC dc, RECT r, UINT edge = BDR_SUNKENOUTER) {
  // Drawn one pixel outside, so that the edge does not cover the area itself.
  InflateRect(&r, 1, 1);
  DrawEdge(dc, &r, edge, BF_RECT);
}

void CpPaintButton(tKVCOLORPICK* cp, HDC dc, RECT r, const tKVCPIMAGE& icon) {
  InflateRect(&r, 1, 1);
  DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);
  // Taken back before centring the icon. An icon that could not be made has no dc, and the button
  // then shows its edge alone.
  InflateRect(&r, -1, -1);
  if (icon.dc)
    BitBlt(dc, r.left + (r.right - r.left - kCpIconSize) / 2, r.top + (r.bottom - r.top - kCpIconSize) / 2,
           kCpIconSize, kCpIconSize, icon.dc, 0, 0, SRCCOPY);
  (void)cp;
}

void CpPaintRamps(tKVCOLORPICK* cp, HDC dc) {
  // Taken once with the remembered hue, so the saturation ramp of a grey still runs towards that
  // hue.
  const KVHSL hsl = Cp_Hsl(cp);
  for (int i = 0; i < 3; ++i) {
    const RECT& r = cp->ramps[i];
    for (int x = r.left; x < r.right; ++x) {
      double fx, fy;
      Cp_PointToFraction(r, POINT{x, r.top}, &fx, &fy);
      // Each pixel column starts from the present colour and changes one value, so a ramp shows
      // what a press there would give.
      KVDIBPIXEL c = cp->colour;
      if (cp->space == 0) {
        float* channel = i == 0 ? &c.red : i == 1 ? &c.green : &c.blue;
        *channel = static_cast<float>(fx);
      } else {
        KVHSL h = hsl;
        (i == 0 ? h.hue : i == 1 ? h.saturation : h.lightness) = fx;
        KVHSL_To_KVDIBPIXEL(&c, &h);
      }
      if (Cp_IsDisabled(cp)) c = CpGrey(c);
      CpFillXYWH(dc, x, r.top, 1, r.bottom - r.top, Cp_ColorRef(c));
    }
    CpSunken(dc, r);
  }
}

void CpPaintSpectrum(tKVCOLORPICK* cp, HDC dc) {
  const RECT& s = cp->spectrum;
  if (cp->spectrumImage.dc) {
    BitBlt(dc, s.left, s.top, s.right - s.left, s.bottom - s.top, cp->spectrumImage.dc, 0, 0, SRCCOPY);
  } else {
    // Without the image each pixel is computed again at every paint: slower, but the same colours.
    for (int y = s.top; y < s.bottom; ++y)
      for (int x = s.left; x < s.right; ++x) {
        double fx, fy;
        Cp_PointToFraction(s, POINT{x, y}, &fx, &fy);
        CpFillXYWH(dc, x, y, 1, 1, Cp_ColorRef(Cp_SpectrumColour(cp, fx, fy)));
      }
  }
  CpSunken(dc, s);
}

void CpPaintLeftColumn(tKVCOLORPICK* cp, HDC dc) {
  const RECT& r = cp->leftColumn;
  const KVDIBPIXEL c = Cp_IsDisabled(cp) ? CpGrey(cp->colour) : cp->colour;
  // Without alpha the column is a swatch of the present colour.
  if (!(cp->flags & KVCPF_ALPHA)) {
    CpFill(dc, r, Cp_ColorRef(c));
    CpSunken(dc, r);
    return;
  }
  for (int y = r.top; y < r.bottom; ++y) {
    double fx, fy;
    Cp_PointToFraction(r, POINT{r.left, y}, &fx, &fy);
    // The opacity that a press on this row would set, by the same rule as in CpPress.
    const float t = static_cast<float>(1 - fy);
    // Blends the colour over a grey or white square. At the top t is 1 and the squares vanish; at
    // t = 0.5 a black colour gives 0.25 over grey and 0.5 over white.
    auto mix = [&](float over) {
      return KVDIBPIXEL{t * c.blue + (1 - t) * over, t * c.green + (1 - t) * over, t * c.red + (1 - t) * over, 1};
    };
    const COLORREF a = Cp_ColorRef(mix(0.5f)), b = Cp_ColorRef(mix(1.0f));
    // The first square alternates every 5 rows and the others every 5 pixels along the row, which
    // makes the checkerboard.
    bool useB = (y / 5) % 2 == 0;
    for (int x = r.left; x < r.right; x += 5, useB = !useB) {
      // The last square is cut off at the column's edge.
      const int w = r.right - x < 5 ? r.right - x : 5;
      CpFillXYWH(dc, x, y, w, 1, useB ? b : a);
    }
  }
  CpSunken(dc, r);
}

void CpPaintGamut(tKVCOLORPICK* cp, HDC dc) {
  if (!Cp_WarningShown(cp)) return;
  const RECT& g = cp->warningSign;
  const int w = g.right - g.left, h = g.bottom - g.top;
  const POINT tri[3] = {{g.left, g.bottom}, {(g.left + g.right) / 2, g.top}, {g.right, g.bottom}};
  HBRUSH yellow = CreateSolidBrush(RGB(255, 255, 0));
  HPEN edge = CreatePen(PS_SOLID, 1, RGB(0x40, 0x40, 0));
  HGDIOBJ ob = SelectObject(dc, yellow), op = SelectObject(dc, edge);
  Polygon(dc, tri, 3);
  SelectObject(dc, GetStockObject(BLACK_PEN));
  const int x3 = g.left + 3 * w / 8, x5 = g.left + 5 * w / 8, mid = g.top + h / 2;
  // Both bits give an exclamation mark, bit 2 alone an N and bit 1 alone a P, drawn as lines
  // within the triangle.
  if (cp->gamutBits == 3) {
    CpFillXYWH(dc, (g.left + g.right) / 2, g.top + 2 * h / 5, 1, h - 2 * h / 5 - 4, RGB(0, 0, 0));
    CpFillXYWH(dc, (g.left + g.right) / 2, g.bottom - 3, 1, 2, RGB(0, 0, 0));
  } else if (cp->gamutBits == 2) {
    const POINT n[4] = {{x3, g.bottom - 2}, {x3, mid}, {x5, g.bottom - 2}, {x5, mid}};
    Polyline(dc, n, 4);
  } else {
    const POINT p[5] = {{x3, g.bottom - 2}, {x3, mid}, {x5, mid}, {x5, g.top + 3 * h / 4}, {x3, g.top + 3 * h / 4}};
    Polyline(dc, p, 5);
  }
  // The first objects go back before the brush and pen are deleted, because GDI does not delete
  // what is still selected.
  SelectObject(dc, ob);
  SelectObject(dc, op);
  DeleteObject(yellow);
  DeleteObject(edge);
  CpFill(dc, cp->correctedSwatch, Cp_ColorRef(Cp_IsDisabled(cp) ? CpGrey(cp->corrected) : cp->corrected));
  CpSunken(dc, cp->correctedSwatch, BDR_SUNKENINNER);
}

// The area that gets the focus rectangle. Edit fields yield null because they are windows of their
// own and show the focus themselves.
const RECT* CpPartRect(const tKVCOLORPICK* cp, DWORD part) {
  switch (part) {
    case KVCP_SPACE: return &cp->spaceButton;
    case KVCP_PICK: return &cp->pickButton;
    case KVCP_RAMP1: case KVCP_RAMP1 + 1: case KVCP_RAMP3: return &cp->ramps[part - KVCP_RAMP1];
    case KVCP_ALPHA: return &cp->leftColumn;
    case KVCP_GAMUT: return &cp->correctedSwatch;
    case KVCP_SPECTRUM: return &cp->spectrum;
    default: return nullptr;
  }
}

void CpTriangle(HDC dc, POINT a, POINT b, POINT c) {
  const POINT t[3] = {a, b, c};
  Polygon(dc, t, 3);
}

void CpPaintMarkers(tKVCOLORPICK* cp, HDC dc) {
  // Stock objects need no deletion, but the old ones must still go back at the end.
  HGDIOBJ ob = SelectObject(dc, GetStockObject(WHITE_BRUSH)), op = SelectObject(dc, GetStockObject(BLACK_PEN));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  if (cp->rampLabelMode) {
    HGDIOBJ of = SelectObject(dc, KvGetUIFont(110));
    for (int i = 0; i < 3; ++i) {
      RECT r = cp->rampLabels[i];
      DrawTextW(dc, KvGetString(KVLANG_KERNEL, kCpPaintLetters[cp->space ? 1 : 0][i]), -1, &r,
                DT_SINGLELINE | DT_CENTER | DT_TOP);
    }
    SelectObject(dc, of);
  }
  if (cp->flags & KVCPF_EDITS) {
    HGDIOBJ of = SelectObject(dc, KvGetUIFont(static_cast<int>(cp->editFont)));
    for (int i = 0; i < ((cp->flags & KVCPF_ALPHA) ? 4 : 3); ++i) {
      RECT r = cp->editLabels[i];
      const UINT id = i == 3 ? kCpPaintLetterA : kCpPaintLetters[cp->space ? 1 : 0][i];
      DrawTextW(dc, KvGetString(KVLANG_KERNEL, id), -1, &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    }
    SelectObject(dc, of);
  }
  float d[4];
  Cp_Display(cp, d);
  for (int i = 0; i < 3; ++i) {
    const RECT& r = cp->ramps[i];
    // The same conversion as in CpRampMarkerX, so a marker is gripped where it is drawn. Change
    // both together.
    const LONG x = Cp_FractionToPoint(r, d[i], 0).x;
    CpTriangle(dc, POINT{x, r.bottom}, POINT{x + 5, r.bottom + 5}, POINT{x - 5, r.bottom + 5});
  }
  if (cp->flags & KVCPF_ALPHA) {
    const RECT& r = cp->leftColumn;
    const LONG y = Cp_FractionToPoint(r, 0, 1 - cp->colour.alpha).y;
    // Inverts the row beneath instead of using a fixed colour, so the line shows on dark and light
    // rows.
    PatBlt(dc, r.left, y, r.right - r.left, 1, DSTINVERT);
    CpTriangle(dc, POINT{r.right - 1, y}, POINT{r.right + 4, y + 5}, POINT{r.right + 4, y - 5});
  }
  double sx, sy;
  Cp_SpectrumPosition(cp->colour, &sx, &sy);
  // Must match CpSpectrumMarker, or a red marker would be drawn at one edge and gripped at the
  // other.
  if (sx == 1 && cp->atLeftEdge) sx = 0;
  const RECT& s = cp->spectrum;
  if (sx < 0) {
    const LONG y = Cp_FractionToPoint(s, 0, sy).y;
    PatBlt(dc, s.left, y, s.right - s.left, 1, DSTINVERT);
    CpTriangle(dc, POINT{s.right - 1, y}, POINT{s.right + 4, y + 5}, POINT{s.right + 4, y - 5});
  } else {
    const POINT p = Cp_FractionToPoint(s, sx, sy);
    const LONG x = p.x, y = p.y;
    // Four triangles point inwards and leave the centre free, so the picked colour stays visible.
    // They reach 6 pixels out, within the 8 that CpPressMarker accepts.
    CpTriangle(dc, POINT{x + 2, y + 2}, POINT{x + 2, y + 6}, POINT{x + 6, y + 2});
    CpTriangle(dc, POINT{x + 2, y - 2}, POINT{x + 6, y - 2}, POINT{x + 2, y - 6});
    CpTriangle(dc, POINT{x - 2, y - 2}, POINT{x - 2, y - 6}, POINT{x - 6, y - 2});
    CpTriangle(dc, POINT{x - 2, y + 2}, POINT{x - 6, y + 2}, POINT{x - 2, y + 6});
  }
  SelectObject(dc, ob);
  SelectObject(dc, op);
}

void CpPaintAll(tKVCOLORPICK* cp, HDC dc) {
  // The whole client area is filled first. DrawFocusRect inverts pixels, so drawing it over an old
  // one would erase it.
  CpFill(dc, cp->client, GetSysColor(COLOR_3DFACE));
  if (cp->spaceAllowed) CpPaintButton(cp, dc, cp->spaceButton, cp->spaceIcon);
  CpPaintButton(cp, dc, cp->pickButton, cp->pickIcon);
  CpPaintRamps(cp, dc);
  CpPaintSpectrum(cp, dc);
  CpPaintLeftColumn(cp, dc);
  CpPaintGamut(cp, dc);
  // A disabled picker shows neither focus nor markers; the ramp and field letters are left out
  // too, as CpPaintMarkers draws them.
  if (Cp_IsDisabled(cp)) return;
  if (const RECT* f = CpPartRect(cp, cp->focusPart)) {
    RECT r = *f;
    InflateRect(&r, 2, 2);
    DrawFocusRect(dc, &r);
  }
  CpPaintMarkers(cp, dc);
}

}  // namespace

bool Cp_MakeImage(tKVCPIMAGE* img, int w, int h) {
  *img = tKVCPIMAGE{};
  if (w <= 0 || h <= 0) return false;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  // A negative height makes the first row the top one, the order in which CpRenderSpectrum writes.
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  img->dc = CreateCompatibleDC(nullptr);
  img->bitmap = img->dc ? CreateDIBSection(img->dc, &bi, DIB_RGB_COLORS, &img->bits, nullptr, 0) : nullptr;
  // Failure frees the DC and leaves an empty image, so users need to test just dc.
  if (!img->bitmap) {
    if (img->dc) DeleteDC(img->dc);
    *img = tKVCPIMAGE{};
    return false;
  }
  // Kept for Cp_FreeImage, which must select it back before deleting the bitmap.
  img->old = SelectObject(img->dc, img->bitmap);
  return true;
}

// Does nothing to an empty image, and leaves one behind, so a second call is harmless.
void Cp_FreeImage(tKVCPIMAGE* img) {
  if (img->dc) {
    SelectObject(img->dc, img->old);
    DeleteObject(img->bitmap);
    DeleteDC(img->dc);
  }
  *img = tKVCPIMAGE{};
}

bool Cp_WarningShown(const tKVCOLORPICK* cp) { return (cp->flags & KVCPF_GAMUT) && cp->gamutBits; }

// Call after Cp_Layout, which sets the spectrum's size, and free old images first, since
// Cp_MakeImage overwrites the handles. The result is true even if an image fails, because painting
// manages without it.
bool Cp_MakeImages(tKVCOLORPICK* cp) {
  const RECT& s = cp->spectrum;
  if (Cp_MakeImage(&cp->spectrumImage, s.right - s.left, s.bottom - s.top)) CpRenderSpectrum(cp);
  if (Cp_MakeImage(&cp->spaceIcon, kCpIconSize, kCpIconSize)) CpDrawSpaceIcon(cp->spaceIcon.dc);
  if (Cp_MakeImage(&cp->pickIcon, kCpIconSize, kCpIconSize)) CpDrawPickIcon(cp->pickIcon.dc);
  return true;
}

void Cp_FreeImages(tKVCOLORPICK* cp) {
  Cp_FreeImage(&cp->spectrumImage);
  Cp_FreeImage(&cp->spaceIcon);
  Cp_FreeImage(&cp->pickIcon);
}

void Cp_Paint(tKVCOLORPICK* cp, HDC dc) {
  // Takes right and bottom as the size, which relies on the client rectangle starting at 0,0.
  const int w = cp->client.right, h = cp->client.bottom;
  HDC mem = CreateCompatibleDC(dc);
  HBITMAP bitmap = mem ? CreateCompatibleBitmap(dc, w, h) : nullptr;
  // Without memory for the buffer it paints straight to the target, with flicker but the same
  // content.
  if (!bitmap) {
    if (mem) DeleteDC(mem);
    CpPaintAll(cp, dc);
    return;
  }
  HGDIOBJ old = SelectObject(mem, bitmap);
  CpPaintAll(cp, mem);
  BitBlt(dc, 0, 0, w, h, mem, 0, 0, SRCCOPY);
  SelectObject(mem, old);
  DeleteObject(bitmap);
  DeleteDC(mem);
}

// Paints at once instead of waiting for WM_PAINT, so a drag or nudge shows immediately. The cost
// is a full repaint on each call.
void Cp_Repaint(tKVCOLORPICK* cp) {
  HDC dc = GetDC(cp->hwnd);
  if (!dc) return;
  Cp_Paint(cp, dc);
  ReleaseDC(cp->hwnd, dc);
}
