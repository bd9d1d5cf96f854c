// Shadow and glow of a layer in motion, and the levels table that shapes
// their coverage.
#include "video/shadowglow.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/imageproc/gaussian.h"

namespace {

// Motion_DrawShadowGlow takes the drawing's alpha through blur, levels table and record colour,
// and blends the result into the destination where the two overlap. The quad serves only to scale
// the blur, through ShadowGlowSize and Quad_Rotate. Levels_BuildTable turns the intensity into a
// lookup table, so the curve costs one table read per pixel. 16-byte pixels take the float path
// and other sizes the 8-bit path, with the same blending rules in both. The blur works in place,
// so the drawing's buffer is changed by the call.
constexpr int kShadowGlowAlphaChannel = 3;
constexpr double kShadowGlowThinBlack = 0.9;  // intensity share of the thinning curve
constexpr float kShadowGlowQuadLimit = 1e10f;

// The quad's unrotated width and height decide how far the blur reaches.
double ShadowGlowSize(const tKVMOTIONQUAD& quad) {
  // Works on a copy, so the caller's quad keeps its rotation.
  tKVMOTIONQUAD upright = quad;
  Quad_Rotate(&upright, -quad.angle, nullptr);
  return std::max(std::fabs(upright.corners[1][0] - upright.corners[0][0]),
                  std::fabs(upright.corners[3][1] - upright.corners[0][1]));
}

// Blends one pixel with coverage c, the product of a and colourAlpha on a 0 to 255 scale. A glow
// moves the value towards the colour: 100 towards 200 at c = 128 gives 100 + 100 * 128 / 255 =
// 150. A shadow multiplies only the covered part: 200 with colour 0 at c = 128 keeps 200 - 100 =
// 100.
void ShadowGlowPixel8(BYTE* d, int a, int colourAlpha, const int colour[3], bool shadow) {
  const int c = a * colourAlpha / 255;
  if (c <= 0) return;
  for (int k = 0; k < 3; ++k) {
    const int dv = d[k];
    int v;
    if (shadow) {
      v = c > 254 ? dv * colour[k] / 255 : colour[k] * (c * dv / 255) / 255 + dv - c * dv / 255;
    } else {
      v = c > 254 ? colour[k] : dv + (colour[k] - dv) * c / 255;
    }
    d[k] = BYTE(std::clamp(v, 0, 255));
  }
  // The larger alpha wins, so a faint shadow or glow does not make an opaque destination pixel
  // more transparent.
  d[3] = BYTE(std::max<int>(d[3], c));
}

// The float twin of ShadowGlowPixel8. Results are not clamped, so values above 1 pass through; at
// c of exactly 1 the blend is skipped to give the exact end value.
void ShadowGlowPixelF(float* d, float a, float colourAlpha, const float colour[3], bool shadow) {
  const float c = a * colourAlpha;
  if (c <= 0.0f) return;
  for (int k = 0; k < 3; ++k) {
    if (shadow) {
      d[k] = c == 1.0f ? d[k] * colour[k] : d[k] + c * (d[k] * colour[k] - d[k]);
    } else {
      d[k] = c == 1.0f ? colour[k] : d[k] + c * (colour[k] - d[k]);
    }
  }
  d[3] = std::max(d[3], c);
}

}  // namespace

// Turns the corners by an angle in radians around the given point, or around the quad's centre
// when about is null. The angle is added to the quad's own, which is how turning by -angle leaves
// an upright quad.
void Quad_Rotate(tKVMOTIONQUAD* quad, double angle, const float* about) {
  const double cx = about ? about[0] : quad->centreX, cy = about ? about[1] : quad->centreY;
  const double c = std::cos(angle), s = std::sin(angle);
  for (auto& corner : quad->corners) {
    const double x = corner[0] - cx, y = corner[1] - cy;
    corner[0] = float(cx + x * c - y * s);
    corner[1] = float(cy + x * s + y * c);
  }
  quad->angle += angle;
}

float Quad_WidthExtent(const tKVMOTIONQUAD* quad) {
  // In an upright quad corners 0 and 1 differ by the full width, so no search is needed.
  if (quad->angle == 0.0) return std::fabs(quad->corners[1][0] - quad->corners[0][0]);
  // The bounds start inside out, so the first corner replaces both. Clamping each corner to the
  // same limit keeps the difference finite even for infinite corners.
  float lo = kShadowGlowQuadLimit, hi = -kShadowGlowQuadLimit;
  for (const auto& corner : quad->corners) {
    const float x = std::clamp(corner[0], -kShadowGlowQuadLimit, kShadowGlowQuadLimit);
    lo = std::min(lo, x);
    hi = std::max(hi, x);
  }
  return hi - lo;
}

float Quad_HeightExtent(const tKVMOTIONQUAD* quad) {
  // Corners 0 and 3 span the height here, as corners 0 and 1 span the width in Quad_WidthExtent.
  if (quad->angle == 0.0) return std::fabs(quad->corners[3][1] - quad->corners[0][1]);
  float lo = kShadowGlowQuadLimit, hi = -kShadowGlowQuadLimit;
  for (const auto& corner : quad->corners) {
    const float y = std::clamp(corner[1], -kShadowGlowQuadLimit, kShadowGlowQuadLimit);
    lo = std::min(lo, y);
    hi = std::max(hi, y);
  }
  return hi - lo;
}

// Maps the input range from inBlack to inWhite onto outBlack to outWhite, with power bending the
// part between. For the 8-bit table with inputs 0 and 0.55, outputs 0 and 1 and power 1, g is 140;
// entry 70 becomes 70 * 255 / 140 = 127.5, stored as 127, and entries from 140 up hold 255.
int Levels_BuildTable(int kind, double inBlack, double inWhite, double outBlack, double outWhite, double power,
                      void* table) {
  if (table == nullptr) return 0;
  const bool small = kind == KVLEVELS_TABLE8;
  const int entries = small ? 256 : 65536;
  const double e = small ? 255.0 : 65535.0;
  const double f = e * inBlack;
  double g = std::trunc(e * inWhite);
  // Keeps the divisor g - f from being zero. With both inputs at 0.5, f is 127.5 and g goes from
  // 127 to 128, which leaves 0.5.
  if (g == std::trunc(f)) g += 1.0;
  const double start = e * outBlack * 16384.0;
  const double step = (e * (outWhite - outBlack)) * 16384.0 / (g - f);
  const double top = e * outWhite;
  for (int i = 0; i < entries; ++i) {
    double v;
    if (i < f) {
      v = 0.0;
    } else if (i < g) {
      v = (start + (i - f) * step) / 16384.0;
      // The power works on v as a share of top, so top itself stays in place; the test on top
      // avoids dividing by zero.
      if (power != 1.0 && top > 0.0) v = top * std::pow(v / top, power);
    } else {
      v = top;
    }
    // The clamp must precede the narrowing casts, which drop the fraction and cannot hold values
    // outside the table's range.
    v = std::clamp(v, 0.0, e);
    if (small) {
      static_cast<BYTE*>(table)[i] = BYTE(v);
    } else {
      static_cast<WORD*>(table)[i] = WORD(v);
    }
  }
  return 1;
}

HRESULT Motion_DrawShadowGlow(BYTE* dstTop, const RECT* dstRect, LONG dstStep, BYTE* drawTop, const RECT* drawRect,
                              LONG drawStep, int pixelSize, const tKVSHADOWGLOW* record, const tKVMOTIONQUAD* quad) {
  if (record == nullptr || quad == nullptr || dstRect == nullptr || drawRect == nullptr) return E_INVALIDARG;
  const double size = ShadowGlowSize(*quad);
  const bool shadow = record->kind == KVSHADOWGLOW_SHADOW;
  const tKVGLOWPARAMS& p = shadow ? record->shadow : record->glow;
  // A colour without alpha covers nothing, so this returns before the blur touches the drawing.
  if (p.colour[3] == 0.0f) return S_OK;

  // Where the moved drawing meets the destination.
  const RECT moved{drawRect->left + record->dx, drawRect->top + record->dy, drawRect->right + record->dx,
                   drawRect->bottom + record->dy};
  const RECT overlap{std::max(moved.left, dstRect->left), std::max(moved.top, dstRect->top),
                     std::min(moved.right, dstRect->right), std::min(moved.bottom, dstRect->bottom)};
  if (overlap.right <= overlap.left || overlap.bottom <= overlap.top) return S_OK;

  // The blur is a share of the layer's size: 0.1 on a quad 200 wide and 100 high gives 20.
  const double blur = size * p.blur;
  if (blur > 0.0) {
    KV_RETURN_IF_FAILED(KvDibGaussianChannelBlur(drawTop, drawRect, drawStep, nullptr, drawTop, drawRect, drawStep,
                                                 nullptr, blur, blur, kShadowGlowAlphaChannel, pixelSize));
  }
  const bool floats = pixelSize == 16;
  // The tables are kept per thread so that composing allocates nothing per
  // frame once warm.
  BYTE table8[256];
  thread_local std::vector<WORD> table16;
  const bool curved = p.intensity > 0.0f;
  if (curved) {
    const bool thin = (p.flags & KVSHADOW_THIN_CURVE) != 0;
    // At intensity 0.5 the thin curve sets inBlack to 0.45, so weaker coverage vanishes; the other
    // sets inWhite to 0.55, so coverage from there up becomes full.
    const double inBlack = thin ? kShadowGlowThinBlack * p.intensity : 0.0;
    const double inWhite = thin ? 1.0 : 1.0 - kShadowGlowThinBlack * p.intensity;
    if (floats) {
      if (table16.size() != 65536) table16.resize(65536);
      Levels_BuildTable(0, inBlack, inWhite, 0.0, 1.0, 1.0, table16.data());
    } else {
      Levels_BuildTable(KVLEVELS_TABLE8, inBlack, inWhite, 0.0, 1.0, 1.0, table8);
    }
  }
  const int colourAlpha = int(p.colour[3] * 255.0f);
  const int colour8[3] = {int(p.colour[0] * 255.0f), int(p.colour[1] * 255.0f), int(p.colour[2] * 255.0f)};
  for (LONG y = overlap.top; y < overlap.bottom; ++y) {
    BYTE* d = dstTop + ptrdiff_t(y) * dstStep + ptrdiff_t(overlap.left) * pixelSize;
    // Subtracting dx and dy leads from a destination pixel back to the drawing pixel that lands on
    // it. The widening to ptrdiff_t comes before the multiplication, so large pictures do not
    // overflow 32 bits on 64-bit builds, and negative steps work too.
    const BYTE* s = drawTop + ptrdiff_t(y - record->dy) * drawStep + ptrdiff_t(overlap.left - record->dx) * pixelSize;
    for (LONG x = overlap.left; x < overlap.right; ++x, d += pixelSize, s += pixelSize) {
      if (floats) {
        float a;
        std::memcpy(&a, s + 12, 4);
        // The clamp keeps the index within 0 to 65535; without a curve the alpha is used as it is.
        if (curved) a = table16[size_t(std::clamp(a, 0.0f, 1.0f) * 65535.0f)] / 65535.0f;
        float px[4];
        std::memcpy(px, d, 16);
        ShadowGlowPixelF(px, a, p.colour[3], p.colour, shadow);
        std::memcpy(d, px, 16);
      } else {
        const int a = curved ? table8[s[3]] : s[3];
        ShadowGlowPixel8(d, a, colourAlpha, colour8, shadow);
      }
    }
  }
  return S_OK;
}
