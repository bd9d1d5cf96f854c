// The colour picker's colour rules: RGB and HSL with the remembered hue and
// saturation of greys, blacks and whites, the ramps' display values, the
// spectrum, fractions of rectangles, bytes and the gamut check.
#include <cmath>

#include "tarnk/controls/colorpick_internal.h"

namespace {

float CpClamp01(float v) {
  if (!(v >= 0)) return 0;  // NaN too
  return v > 1 ? 1 : v;
}

double CpClamp01d(double v) {
  if (!(v >= 0)) return 0;
  return v > 1 ? 1 : v;
}

}  // namespace

// Hue runs 0..1 in sixths, with pure green at 2/6 and pure red at 6/6, so red gives 1 and not 0.
// The -1 for greys is what the spectrum code tests to draw its line marker.
KVHSL Cp_RgbToHsl(const KVDIBPIXEL& c) {
  const double r = c.red, g = c.green, b = c.blue;
  const double mx = std::fmax(r, std::fmax(g, b)), mn = std::fmin(r, std::fmin(g, b));
  KVHSL out{-1, 0, (mx + mn) / 2, c.alpha};
  // Black leaves here and other greys, white included, at the next return, so the divisions below
  // never meet a zero.
  if (out.lightness <= 0) return out;
  const double d = mx - mn;
  out.saturation = d;
  if (d <= 0) return out;
  out.saturation = out.lightness <= 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
  const double rd = (mx - r) / d, gd = (mx - g) / d, bd = (mx - b) / d;
  double h;
  if (r == mx)
    h = g == mn ? 5 + bd : 1 - gd;
  else if (g == mx)
    h = b == mn ? 1 + rd : 3 - bd;
  else
    h = r == mn ? 3 + gd : 5 - rd;
  out.hue = h / 6;
  return out;
}

KVHSL Cp_Hsl(const tKVCOLORPICK* cp) {
  KVHSL h{};
  KVDIBPIXEL_To_KVHSL(&h, &cp->colour);
  // Greys have no hue, and black and white no saturation either. The remembered values keep the
  // ramp markers in place when lightness is dragged to an end and back.
  if (h.saturation == 0 || h.lightness == 0 || h.lightness == 1) h.hue = cp->rememberedHue;
  if (h.lightness == 0 || h.lightness == 1) h.saturation = cp->rememberedSaturation;
  return h;
}

void Cp_Display(const tKVCOLORPICK* cp, float out[4]) {
  if (cp->space == 0) {
    out[0] = cp->colour.red;
    out[1] = cp->colour.green;
    out[2] = cp->colour.blue;
    out[3] = cp->colour.alpha;
    return;
  }
  const KVHSL h = Cp_Hsl(cp);
  out[0] = static_cast<float>(h.hue);
  out[1] = static_cast<float>(h.saturation);
  out[2] = static_cast<float>(h.lightness);
  out[3] = static_cast<float>(h.alpha);
}

void Cp_SetFromDisplay(tKVCOLORPICK* cp, const float in[4]) {
  if (cp->space == 0) {
    cp->colour.red = CpClamp01(in[0]);
    cp->colour.green = CpClamp01(in[1]);
    cp->colour.blue = CpClamp01(in[2]);
    cp->colour.alpha = CpClamp01(in[3]);
    return;
  }
  double hue = in[0];
  // Hue wraps where the other values clamp: 1.005 becomes 0.005. One turn is enough for nudges of
  // 0.01.
  if (hue < 0)
    hue += 1;
  else if (hue > 1)
    hue -= 1;
  KVHSL h{hue, CpClamp01d(in[1]), CpClamp01d(in[2]), CpClamp01d(in[3])};
  // Kept before the conversion, since an RGB black or grey could not give them back to Cp_Hsl.
  cp->rememberedHue = h.hue;
  cp->rememberedSaturation = h.saturation;
  KVHSL_To_KVDIBPIXEL(&cp->colour, &h);
}

void Cp_SpectrumPosition(const KVDIBPIXEL& c, double* x, double* y) {
  // Takes the plain conversion, not Cp_Hsl, because the remembered hue would hide that the colour
  // is grey.
  const KVHSL h = Cp_RgbToHsl(c);
  *x = h.hue;
  *y = 1 - h.lightness;
}

KVDIBPIXEL Cp_SpectrumColour(const tKVCOLORPICK* cp, double x, double y) {
  // The spectrum shows fully saturated colours, and a negative x picks the grey of the same
  // lightness.
  KVHSL h = x >= 0 ? KVHSL{x, 1, 1 - y, 1} : KVHSL{0, 0, 1 - y, 1};
  h.alpha = (cp->flags & KVCPF_KEEPALPHA) ? cp->colour.alpha : 1.0;
  KVRGBAFLOAT f{};
  KVHSL_To_KVRGBAFLOAT(&f, &h);
  return KVDIBPIXEL{f.blue, f.green, f.red, f.alpha};
}

void Cp_PointToFraction(const RECT& r, POINT p, double* fx, double* fy) {
  // Held as doubles so that the division keeps its fraction. An empty rectangle gives 0.
  const double w = r.right - r.left, h = r.bottom - r.top;
  *fx = w > 0 ? CpClamp01d((p.x - r.left) / w) : 0;
  *fy = h > 0 ? CpClamp01d((p.y - r.top) / h) : 0;
}

POINT Cp_FractionToPoint(const RECT& r, double fx, double fy) {
  LONG x = r.left + static_cast<LONG>((r.right - r.left) * fx);
  LONG y = r.top + static_cast<LONG>((r.bottom - r.top) * fy);
  // Fraction 1 would land on the right edge, which is outside, so it is pulled to the last pixel.
  // The lower limit is applied second and wins for an empty rectangle.
  if (x > r.right - 1) x = r.right - 1;
  if (x < r.left) x = r.left;
  if (y > r.bottom - 1) y = r.bottom - 1;
  if (y < r.top) y = r.top;
  return POINT{x, y};
}

// Cuts off where Cp_EditValue rounds: 0.5 gives 127 here and 128 there.
BYTE Cp_Byte(float v) {
  const float b = CpClamp01(v) * 255.0f;
  return static_cast<BYTE>(b);
}

COLORREF Cp_ColorRef(const KVDIBPIXEL& c) { return RGB(Cp_Byte(c.red), Cp_Byte(c.green), Cp_Byte(c.blue)); }

UINT Cp_EditValue(float v) {
  const double n = std::floor(static_cast<double>(v) * 255 + 0.5);
  // The comparison of n with itself fails for NaN, which then shows as 0.
  return n <= 0 || !(n == n) ? 0u : n >= 255 ? 255u : static_cast<UINT>(n);
}

void Cp_GamutCheck(tKVCOLORPICK* cp) {
  if (!(cp->flags & KVCPF_GAMUT)) return;
  cp->gamutBits = 0;
  KVRGBAFLOAT c{cp->colour.blue, cp->colour.green, cp->colour.red, cp->colour.alpha};
  // Bit 2 is for NTSC and bit 1 for PAL, so 3 means both; CpPaintGamut picks its sign by them. The
  // checks get a fresh copy each time, as they take a pointer they could write through.
  if (HotCheckNTSCYUV(&c)) cp->gamutBits |= 2;
  c = KVRGBAFLOAT{cp->colour.blue, cp->colour.green, cp->colour.red, cp->colour.alpha};
  if (HotCheckPALYUV(&c)) cp->gamutBits |= 1;
  if (!cp->gamutBits) return;
  c = KVRGBAFLOAT{cp->colour.blue, cp->colour.green, cp->colour.red, cp->colour.alpha};
  // Both corrections run on the same copy, one after the other, so the second works on the result
  // of the first. Without a warning, corrected keeps its old value.
  HotCheckPALYUVReturn(&c);
  HotCheckNTSCYUVReturn(&c);
  cp->corrected = KVDIBPIXEL{c.blue, c.green, c.red, c.alpha};
}
