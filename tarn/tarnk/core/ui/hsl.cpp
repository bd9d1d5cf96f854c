/*
 * Converts colours to and from a 240-step scale in whole numbers. Going out, the highest and
 * lowest channels give luminance and saturation, and the distances from the highest give the hue.
 * Coming back, two levels are rebuilt from luminance and saturation, and HueChannel is asked three
 * times, 80 steps apart.
 */
#include "tarnk/core/ui/hsl.h"

#include <algorithm>

#include "platform/gdi/gdidefs.h"

namespace {

constexpr int kScale = 240;

// A channel of the hue h between the two levels m1 and m2.
int HueChannel(int m1, int m2, int h) {
  if (h >= kScale) h -= kScale;
  // Only hue - 80 gets here, from -80 to -1; that is 160 to 239 on the wheel, where a channel
  // rests at m1.
  if (h < 0) return m1;
  if (h < 40) return m1 + ((m2 - m1) * h + 20) / 40;
  if (h < 120) return m2;
  if (h < 160) return m1 + ((m2 - m1) * (160 - h) + 20) / 40;
  return m1;
}

int ToByte(int v) { return (v * 255 + 120) / 240; }

}  // namespace

extern "C" DWORD KvRGBtoHSL(COLORREF colour) {
  const int r = GetRValue(colour), g = GetGValue(colour), b = GetBValue(colour);
  const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
  // 512 and 256 rather than 510 and 255: the colour dialog's own rounding.
  const int l = ((mx + mn) * kScale + 256) / 512;
  if (mx == mn) return KVHSL(160, 0, l);
  const int d = mx - mn;
  // Greys have left already, so neither d nor sum is 0 in the divisions below.
  const int sum = l <= 120 ? mx + mn : 512 - (mx + mn);
  const int s = (d * kScale + sum / 2) / sum;
  const int rd = ((mx - r) * 40 + d / 2) / d, gd = ((mx - g) * 40 + d / 2) / d, bd = ((mx - b) * 40 + d / 2) / d;
  int h;
  if (r == mx)
    h = bd - gd;
  else if (g == mx)
    h = rd - bd + 80;
  else
    h = gd - rd + 160;
  if (h < 0) h += kScale;
  if (h > kScale) h -= kScale;
  return KVHSL(h, s, l);
}

extern "C" COLORREF KvHSLtoRGB(DWORD hsl) {
  const int h = KVHSL_HUE(hsl), s = KVHSL_SAT(hsl), l = KVHSL_LUM(hsl);
  if (s == 0) {
    int v = l * 255 / kScale;
    return RGB(v, v, v);
  }
  const int m2 = l <= 120 ? ((s + kScale) * l + 120) / kScale : l + s - (l * s + 120) / kScale;
  const int m1 = 2 * l - m2;
  return RGB(ToByte(HueChannel(m1, m2, h + 80)), ToByte(HueChannel(m1, m2, h)), ToByte(HueChannel(m1, m2, h - 80)));
}
