/*
 * Converts pixels between three RGB layouts and HSL, and tests or corrects colours whose encoded
 * luma plus chroma amplitude is too high for broadcast. Byte channels are scaled to 0-1 and floats
 * taken as they are before one shared routine finds the HSL values. The conversions back share
 * HslToRgb and store alpha before calling it, so a refused hue still updates alpha. The six hot
 * checks are one routine given a matrix, a standard and an optional inverse matrix: without the
 * inverse the colour is only tested, with it a hot colour is rewritten in place.
 */
#include "tarnk/imageproc/colour.h"

#include <cmath>

namespace {

constexpr double kByteToUnit = 0.00392156862745098;  // 1 / 255
constexpr double kSixth = 0.16666666666666666;

// Hue is worked out in sixths of the circle from which channel is largest and which is smallest.
// Yellow (1, 1, 0) gives 1 - 0 = 1 sixth. Pure red has green equal to the minimum and gives 5 + 1
// = 6 sixths, so its hue comes out as 1.0 and not 0.
void RgbToHsl(KVHSL* out, double red, double green, double blue, double alpha) {
  out->alpha = alpha;
  const double max = std::fmax(red, std::fmax(green, blue));
  const double min = std::fmin(red, std::fmin(green, blue));
  out->lightness = (max + min) * 0.5;
  out->hue = 0.0;
  out->saturation = 0.0;
  if (out->lightness <= 0.0) return;
  const double d = max - min;
  // A grey has no hue, and its zero spread would become a divisor below.
  if (d <= 0.0) {
    out->saturation = d;
    return;
  }
  // (1, 0.5, 0.5) has lightness 0.75 and d 0.5, so its saturation is 0.5 / (2 - 1.5) = 1.
  out->saturation = out->lightness <= 0.5 ? d / (max + min) : d / (2.0 - max - min);
  const double inv = 1.0 / d;
  const double rc = (max - red) * inv, gc = (max - green) * inv, bc = (max - blue) * inv;
  double h;
  if (red == max) {
    h = green == min ? 5.0 + bc : 1.0 - gc;
  } else if (green == max) {
    h = blue == min ? 1.0 + rc : 3.0 - bc;
  } else {
    h = red == min ? 3.0 + gc : 5.0 - rc;
  }
  out->hue = h * kSixth;
}

// Red, green and blue of an HSL colour; false when the hue lies outside the
// sectors (the caller then keeps its colour).
bool HslToRgb(const KVHSL* in, double* red, double* green, double* blue) {
  const double l = in->lightness, s = in->saturation;
  // m2 is the largest channel and m1 the smallest: lightness 0.75 with saturation 1 gives 1 and
  // 0.5.
  const double m2 = l <= 0.5 ? l * (1.0 + s) : l + s - l * s;
  if (m2 <= 0.0) {
    *red = *green = *blue = 0.0;
    return true;
  }
  const double m1 = 2.0 * l - m2;
  const double h6 = in->hue * 6.0;
  const int sector = int(h6);
  const double f = h6 - sector;
  const double t = ((m2 - m1) / m2) * f * m2;
  const double rising = m1 + t, falling = m2 - t;
  switch (sector) {
    case 0:
    // Sector 6 begins at hue 1.0, which RgbToHsl returns for pure red, so it must share the
    // formula of sector 0.
    case 6: *red = m2, *green = rising, *blue = m1; return true;
    case 1: *red = falling, *green = m2, *blue = m1; return true;
    case 2: *red = m1, *green = m2, *blue = rising; return true;
    case 3: *red = m1, *green = falling, *blue = m2; return true;
    case 4: *red = rising, *green = m1, *blue = m2; return true;
    case 5: *red = m2, *green = m1, *blue = falling; return true;
    default: return false;
  }
}

template <typename Float4>
void HslToFloat(Float4* out, const KVHSL* in) {
  out->alpha = float(in->alpha);
  double r, g, b;
  if (!HslToRgb(in, &r, &g, &b)) return;
  out->red = float(r);
  out->green = float(g);
  out->blue = float(b);
}

}  // namespace

void KVRGBA_To_KVHSL(KVHSL* out, const KVRGBA* in) {
  RgbToHsl(out, in->red * kByteToUnit, in->green * kByteToUnit, in->blue * kByteToUnit, in->alpha * kByteToUnit);
}

void KVRGBAFLOAT_To_KVHSL(KVHSL* out, const KVRGBAFLOAT* in) {
  RgbToHsl(out, in->red, in->green, in->blue, in->alpha);
}

void KVDIBPIXEL_To_KVHSL(KVHSL* out, const KVDIBPIXEL* in) { RgbToHsl(out, in->red, in->green, in->blue, in->alpha); }

void KVHSL_To_KVRGBA(KVRGBA* out, const KVHSL* in) {
  const double a = std::trunc(in->alpha * 255.0);
  out->alpha = BYTE(a < 0.0 ? 0 : (a > 255.0 ? 255 : int(a)));
  double r, g, b;
  if (!HslToRgb(in, &r, &g, &b)) return;
  // Truncated without a clamp; in-range input gives 0-255.
  out->red = BYTE(int(r * 255.0));
  out->green = BYTE(int(g * 255.0));
  out->blue = BYTE(int(b * 255.0));
}

void KVHSL_To_KVRGBAFLOAT(KVRGBAFLOAT* out, const KVHSL* in) { HslToFloat(out, in); }

void KVHSL_To_KVDIBPIXEL(KVDIBPIXEL* out, const KVHSL* in) { HslToFloat(out, in); }

// Broadcast checks.
namespace {

using Matrix3 = float[3][3];

// Rows give Y and the two chroma components from (blue, green, red), and back.
const Matrix3 kRgbToYuv = {{0.114f, 0.587f, 0.299f},
                           {0.436798f, -0.289391f, -0.147407f},
                           {-0.099978f, -0.514799f, 0.614777f}};
const Matrix3 kYuvToRgb = {{1.0f, 2.028398f, 0.0f}, {1.0f, -0.393931f, -0.580809f}, {1.0f, 0.0f, 1.140251f}};
const Matrix3 kRgbToYiq = {{0.114f, 0.587f, 0.299f},
                           {-0.321746f, -0.274133f, 0.595879f},
                           {0.311878f, -0.523083f, 0.211205f}};
const Matrix3 kYiqToRgb = {{1.0f, -1.104744f, 1.701157f}, {1.0f, -0.272558f, -0.646709f}, {1.0f, 0.956295f, 0.621025f}};

// 120 IRE over a 7.5 IRE set-up, in units of the 92.5 IRE picture range.
constexpr float kNtscLimit = 1.2162163f;
constexpr float kPalLimit = 1.2f;
// The correction aims at 1.15, below the limit of 1.2. The NTSC limit is the same 1.2 once scale
// and set-up are applied: 1.2162163 * 0.925 + 0.075.
constexpr double kCorrectedPeak = 1.15;
constexpr double kNtscScale = 0.925;
constexpr double kNtscSetup = 0.075;

enum class Standard { kNtsc, kPal };

// The linear part ends at 0.018 * 4.5 = 0.081, the threshold in Decode709, so the two must change
// together. Negative input stays linear and never reaches pow.
float Encode709(float c) {
  if (c < 0.018f) return float(4.5 * c);
  return float(1.099 * std::pow(double(c), double(0.45f)) - 0.099);
}

float Decode709(float e) {
  if (e < 0.081f) return float(e * double(0.22222222f));
  return float(std::pow((e + 0.099) * 0.9099181073703367, 2.2222222222222223));
}

// out must not be the same array as in, because every row reads all three inputs.
void Apply(const Matrix3& m, const float in[3], float out[3]) {
  for (int r = 0; r < 3; ++r) {
    float sum = float(double(m[r][0]) * in[0]);
    sum = float(sum + double(m[r][1]) * in[1]);
    sum = float(sum + double(m[r][2]) * in[2]);
    out[r] = sum;
  }
}

// The peak is Y plus the chroma amplitude. Yellow under PAL has Y 0.886 and amplitude 0.448, a
// peak of 1.334 against 1.2, so it is hot; k is (1.15 - 0.886) / 0.448 = 0.589.
int HotCheck(KVRGBAFLOAT* colour, const Matrix3& forward, const Matrix3* inverse, Standard standard) {
  const float limit = standard == Standard::kNtsc ? kNtscLimit : kPalLimit;
  const float encoded[3] = {Encode709(colour->blue), Encode709(colour->green), Encode709(colour->red)};
  float ycc[3];
  Apply(forward, encoded, ycc);
  const float chroma2 = float(double(ycc[1]) * ycc[1] + double(ycc[2]) * ycc[2]);
  const float headroom = float(double(limit) - ycc[0]);
  // Comparing squares saves the root for legal colours. It relies on positive headroom, which
  // channels of 0 to 1 give, since Y then stays near 1 at most.
  if (chroma2 <= float(double(headroom) * headroom)) return 0;
  if (inverse == nullptr) return 1;
  const double a = std::sqrt(double(chroma2));
  double k;
  if (standard == Standard::kNtsc) {
    const double scaled = a * kNtscScale;
    // The scaled terms cancel, leaving (1.15 - 0.075 - 0.925 * Y) / scaled; yellow in YUV gives
    // about 0.616.
    k = (scaled - (ycc[0] * kNtscScale + kNtscSetup + scaled - kCorrectedPeak)) / scaled;
  } else {
    k = (a - (ycc[0] + a - kCorrectedPeak)) / a;
  }
  if (k > 1.0) k = 1.0;
  // One factor for both components keeps their ratio, and so the hue angle, while Y stays as it
  // was.
  ycc[1] = float(ycc[1] * k);
  ycc[2] = float(ycc[2] * k);
  float rgb[3];
  Apply(*inverse, ycc, rgb);
  auto unit = [](float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); };
  // The inverse can leave 0-1 slightly, hence the clamp; alpha is not touched.
  colour->blue = unit(Decode709(rgb[0]));
  colour->green = unit(Decode709(rgb[1]));
  colour->red = unit(Decode709(rgb[2]));
  return 1;
}

}  // namespace

int HotCheckNTSCYIQ(KVRGBAFLOAT* colour) { return HotCheck(colour, kRgbToYiq, nullptr, Standard::kNtsc); }
int HotCheckNTSCYUV(KVRGBAFLOAT* colour) { return HotCheck(colour, kRgbToYuv, nullptr, Standard::kNtsc); }
int HotCheckPALYUV(KVRGBAFLOAT* colour) { return HotCheck(colour, kRgbToYuv, nullptr, Standard::kPal); }
int HotCheckNTSCYIQReturn(KVRGBAFLOAT* colour) { return HotCheck(colour, kRgbToYiq, &kYiqToRgb, Standard::kNtsc); }
int HotCheckNTSCYUVReturn(KVRGBAFLOAT* colour) { return HotCheck(colour, kRgbToYuv, &kYuvToRgb, Standard::kNtsc); }
int HotCheckPALYUVReturn(KVRGBAFLOAT* colour) { return HotCheck(colour, kRgbToYuv, &kYuvToRgb, Standard::kPal); }
