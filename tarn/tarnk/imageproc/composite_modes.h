// The per-pixel operations of the twelve composite modes, shared by the
// whole-pixel and the sub-pixel paths (internal).
#pragma once

#include "tarnk/imageproc/composite.h"

namespace kvcomposite {

constexpr int kFull = 16384;

// Division by 255 rounded to nearest for products of two bytes: 128 * 255 = 32640 becomes 32768 +
// 128 = 32896, and 32896 >> 8 is 128.
inline int Div255(int x) { return ((x + 128) + ((x + 128) >> 8)) >> 8; }
inline int Clamp8(int x) { return x < 0 ? 0 : (x > 255 ? 255 : x); }

// q: the opacity in 1/16384; the opacity is clamped to 0-1 first, so a
// value above 1 cannot push the weighted forms past their byte range.
inline int OpacityToQ(float opacity) {
  const double o = opacity < 0.0f ? 0.0 : (opacity > 1.0f ? 1.0 : double(opacity));
  // Truncation means that only an opacity of 1 or more reaches kFull, which selects the
  // full-strength forms; 0.5 gives 8192.
  return int(o * 16384.0);
}
inline DWORD OpacityToAlpha8(float opacity) {
  const double o = opacity < 0.0f ? 0.0 : (opacity > 1.0f ? 1.0 : double(opacity));
  return DWORD(int(o * 255.0)) & 0xFF;
}

// Only for modes 5 to 11, with MINALPHA as the default case; CompositePixel deals with the lower
// modes itself.
inline int WeightOf(int mode, int sa, int da) {
  switch (mode) {
    case KVCOMPOSITE_INVSRCALPHA: return 255 - sa;
    case KVCOMPOSITE_DSTALPHA: return da;
    case KVCOMPOSITE_INVDSTALPHA: return 255 - da;
    case KVCOMPOSITE_PRODUCTALPHA: return Div255(sa * da);
    case KVCOMPOSITE_INVPRODUCTALPHA: return 255 - Div255(sa * da);
    case KVCOMPOSITE_MAXALPHA: return sa > da ? sa : da;
    default: return sa < da ? sa : da;
  }
}

template <int Mode>
inline void CompositePixel(BYTE* d, const BYTE* s, int q) {
  const bool full = q == kFull;
  if constexpr (Mode == KVCOMPOSITE_BLEND) {
    if (full) {
      for (int c = 0; c < 4; ++c) d[c] = s[c];
    } else {
      // f is at most 254 here. With d 100, s 200 and q 8192, f is 127 and the step is 12700 / 256
      // = 49, giving 149.
      const int f = (q * 255) / kFull;
      for (int c = 0; c < 4; ++c) d[c] = BYTE(d[c] + ((s[c] - d[c]) * f) / 256);
    }
  } else if constexpr (Mode == KVCOMPOSITE_ADD) {
    for (int c = 0; c < 4; ++c) d[c] = BYTE(full ? (d[c] + s[c] > 255 ? 255 : d[c] + s[c]) : Clamp8(d[c] + (s[c] * q) / kFull));
  } else if constexpr (Mode == KVCOMPOSITE_SUBTRACT) {
    // Three channels only: the destination keeps its alpha.
    for (int c = 0; c < 3; ++c) d[c] = BYTE(full ? (d[c] > s[c] ? d[c] - s[c] : 0) : Clamp8(d[c] - (s[c] * q) / kFull));
  } else if constexpr (Mode == KVCOMPOSITE_MULTIPLY) {
    for (int c = 0; c < 4; ++c) d[c] = BYTE(full ? Div255(s[c] * d[c]) : Div255(((s[c] * q) / kFull) * d[c]));
  } else if constexpr (Mode == KVCOMPOSITE_SRCALPHA) {
    const int sa = s[3];
    if (full) {
      if (sa == 255) {
        for (int c = 0; c < 4; ++c) d[c] = s[c];
      } else if (sa != 0) {
        for (int c = 0; c < 4; ++c) {
          // The source is added unweighted, being premultiplied already. A channel above its alpha
          // can pass 255: d 255, sa 100 and s 200 give 355, hence the limit.
          const int v = Div255(d[c] * (255 - sa)) + s[c];
          d[c] = BYTE(v > 255 ? 255 : v);
        }
      }
    } else {
      const int k = ((q * 255) / kFull) & 0xFF;
      const int inv = 255 - (((sa * q) / kFull) & 0xFF);
      for (int c = 0; c < 3; ++c) {
        // A premultiplied channel cannot exceed its alpha, so larger values are cut to it.
        const int x = s[c] < sa ? s[c] : sa;
        d[c] = BYTE(((d[c] * inv + 127) / 256 + (x * k) / 256) & 0xFF);
      }
      d[3] = BYTE(((d[3] * inv + 127) / 256 + (sa * k) / 256) & 0xFF);
    }
  } else {
    // Taken before any write, since d[3] feeds some weights and is itself changed at the end.
    const int w0 = WeightOf(Mode, s[3], d[3]);
    const int w = full ? w0 : (w0 * q) / kFull;
    for (int c = 0; c < 3; ++c) {
      int t = d[c];
      if (w != 0) {
        // The source is divided by the weight, then mixed in by that weight. With s 60, w 120 and
        // d 27, t is 127 and the result 27 + 12000 / 256 = 73. A zero weight skips the division
        // and leaves the colour alone.
        t = (s[c] * 255) / w;
        if (t > 255) t = 255;
      }
      d[c] = BYTE(d[c] + ((t - d[c]) * w) / 256);
    }
    d[3] = BYTE(Clamp8(w + d[3]));
  }
}

using PixelOp = void (*)(BYTE* d, const BYTE* s, int q);

// The mode is not checked here: it must be 0 to 11, so overlay has to be handled first.
inline PixelOp PixelOpOf(int mode) {
  static const PixelOp kOps[KVCOMPOSITE_MODECOUNT] = {
      &CompositePixel<0>, &CompositePixel<1>, &CompositePixel<2>, &CompositePixel<3>,
      &CompositePixel<4>, &CompositePixel<5>, &CompositePixel<6>, &CompositePixel<7>,
      &CompositePixel<8>, &CompositePixel<9>, &CompositePixel<10>, &CompositePixel<11>,
  };
  return kOps[mode];
}

inline bool ModeServed(int mode) { return mode == KVCOMPOSITE_OVERLAY || (mode >= 0 && mode < KVCOMPOSITE_MODECOUNT); }

}  // namespace kvcomposite
