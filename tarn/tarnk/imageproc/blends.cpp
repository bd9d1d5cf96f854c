// Fills, copies, blends and alpha preparation on pixel regions.
#include <cmath>
#include <cstring>

#include "tarnk/imageproc/composite_rows.h"
#include "tarnk/imageproc/region_ops.h"
#include "tarnk/imageproc/region_walk.h"


// Applies fills, copies and blends to one region or to a destination and source pair, for pixels
// of four bytes or four floats in the order blue, green, red, alpha. The two macros do the shared
// opening work: they declare the region, hand back a preparation error, and end the call with S_OK
// when there is nothing to process. They pick up names such as bits, clip, stride and rect from
// the enclosing parameter list and contain return statements, so they fit only functions with
// those parameters that return HRESULT. After that a function usually splits into a byte form with
// truncating integer weights and a float form.
#define KV_PREPARE_ONE(r)                                                 \
  kvregion::Region r;                                                               \
  KV_RETURN_IF_FAILED(kvregion::PrepareOne(&r, bits, clip, stride, rect, pixelSize)); \
  if (r.Empty()) return S_OK
#define KV_PREPARE_PAIR(p)                                                                                      \
  kvregion::Pair p;                                                                                                      \
  KV_RETURN_IF_FAILED(kvregion::PreparePair(&p, dstBits, dstClip, dstStride, dstRect, srcBits, srcClip,        \
                                            srcStride, srcRect, pixelSize));                                   \
  if (p.Empty()) return S_OK

#include "tarnk/core/errors/kvresult.h"

HRESULT KvDibSetUnscaled(BYTE* bits, KV_REGION, int pixelSize, double red, double green, double blue,
                         double alpha) {
  KV_PREPARE_ONE(r);
  if (kvregion::Is8Bit(pixelSize)) {
    const BYTE v[4] = {kvregion::UnitToByte(blue), kvregion::UnitToByte(green), kvregion::UnitToByte(red),
                       kvregion::UnitToByte(alpha)};
    kvregion::ForEach8(r, [&](BYTE* p) { std::memcpy(p, v, 4); });
  } else {
    const float v[4] = {float(blue), float(green), float(red), float(alpha)};
    kvregion::ForEachF(r, [&](float* p) { std::memcpy(p, v, sizeof v); });
  }
  return S_OK;
}

HRESULT KvDibCopyUnscaled(KV_DST_REGION, KV_SRC_REGION, int pixelSize) {
  KV_PREPARE_PAIR(p);
  const size_t bytes = size_t(p.width) * size_t(kvregion::PixelBytes(pixelSize));
  for (LONG y = 0; y < p.height; ++y) std::memmove(p.DstRow(y), p.SrcRow(y), bytes);
  return S_OK;
}

// colour is in pixel order, blue first, and its fourth value is the blend weight; the picture's
// own alpha stays as it is. A byte of 100 blended with 200 at weight 128 becomes 100 + 100 * 128 /
// 256 = 150.
HRESULT KvDibBlendWithColor(BYTE* bits, KV_REGION, int pixelSize, const double colour[4]) {
  if (colour == nullptr) return E_POINTER;
  KV_PREPARE_ONE(r);
  if (kvregion::Is8Bit(pixelSize)) {
    const int k[3] = {kvregion::UnitToByte(colour[0]), kvregion::UnitToByte(colour[1]),
                      kvregion::UnitToByte(colour[2])};
    const int a = kvregion::UnitToByte(colour[3]);
    kvregion::ForEach8(r, [&](BYTE* p) {
      for (int c = 0; c < 3; ++c) p[c] = BYTE(p[c] + (k[c] - p[c]) * a / 256);
    });
  } else {
    const float k[3] = {float(kvregion::ClampUnitD(colour[0])), float(kvregion::ClampUnitD(colour[1])),
                        float(kvregion::ClampUnitD(colour[2]))};
    const float a = float(kvregion::ClampUnitD(colour[3]));
    kvregion::ForEachF(r, [&](float* p) {
      for (int c = 0; c < 3; ++c) p[c] = p[c] + (k[c] - p[c]) * a;
    });
  }
  return S_OK;
}

// Without a matte, all four channels move towards the source by its alpha. With one, the source
// counts as already flattened onto the matte, so the matte's share is taken out while blending,
// and the destination alpha is left alone.
HRESULT KvDibOver(KV_DST_REGION, KV_SRC_REGION, int pixelSize, const double* matte) {
  KV_PREPARE_PAIR(p);
  if (kvregion::Is8Bit(pixelSize)) {
    if (matte) {
      const int m[3] = {kvregion::UnitToByte(matte[0]), kvregion::UnitToByte(matte[1]),
                        kvregion::UnitToByte(matte[2])};
      kvregion::ForEachPair8(p, [&](BYTE* d, const BYTE* s) {
        // For matte 255, source 128 with alpha 128 and destination 100 this is 100 + 128 - 255 +
        // 155 * 128 / 256 = 50: a black pixel at half cover over 100. The limit is needed because
        // a source that does not fit its matte can push the sum out of 0-255.
        for (int c = 0; c < 3; ++c) d[c] = BYTE(kvregion::Clamp255(d[c] + s[c] - m[c] + (m[c] - d[c]) * s[3] / 256));
      });
    } else {
      kvregion::ForEachPair8(p, [&](BYTE* d, const BYTE* s) {
        const int sa = s[3];
        for (int c = 0; c < 4; ++c) d[c] = BYTE(d[c] + (s[c] - d[c]) * sa / 256);
      });
    }
  } else if (matte) {
    kvregion::ForEachPairF(p, [&](float* d, const float* s) {
      for (int c = 0; c < 3; ++c) d[c] = float(kvregion::ClampUnitD(d[c] + s[c] - matte[c] + (matte[c] - d[c]) * s[3]));
    });
  } else {
    kvregion::ForEachPairF(p, [&](float* d, const float* s) {
      const float sa = s[3];
      for (int c = 0; c < 4; ++c) d[c] = d[c] + (s[c] - d[c]) * sa;
    });
  }
  return S_OK;
}

// The mirror of KvDibOver: the destination's alpha is the weight, so the source shows through
// where the destination is transparent. Alpha 0 gives the source exactly.
HRESULT KvDibUnder(KV_DST_REGION, KV_SRC_REGION, int pixelSize) {
  KV_PREPARE_PAIR(p);
  if (kvregion::Is8Bit(pixelSize)) {
    kvregion::ForEachPair8(p, [&](BYTE* d, const BYTE* s) {
      const int da = d[3];
      for (int c = 0; c < 4; ++c) d[c] = BYTE(s[c] + (d[c] - s[c]) * da / 256);
    });
  } else {
    kvregion::ForEachPairF(p, [&](float* d, const float* s) {
      const float da = d[3];
      for (int c = 0; c < 4; ++c) d[c] = s[c] + (d[c] - s[c]) * da;
    });
  }
  return S_OK;
}

HRESULT KvDibAbsoluteAlphaValueBlend(KV_DST_REGION, KV_SRC_REGION, int pixelSize, double alpha) {
  KV_PREPARE_PAIR(p);
  if (kvregion::Is8Bit(pixelSize)) {
    // Rounded, so 0.5 becomes 128. Only the low byte is kept, so alpha has to lie in 0-1.
    const int q = int(int64_t(alpha * 255.0 + 0.5) & 0xFF);
    kvregion::ForEachPair8(p, [&](BYTE* d, const BYTE* s) {
      for (int c = 0; c < 4; ++c) d[c] = BYTE(d[c] + (s[c] - d[c]) * q / 256);
    });
  } else {
    const float a = float(alpha);
    kvregion::ForEachPairF(p, [&](float* d, const float* s) {
      for (int c = 0; c < 4; ++c) d[c] = d[c] + (s[c] - d[c]) * a;
    });
  }
  return S_OK;
}

HRESULT KvDibRelativeAlphaValueBlend(KV_DST_REGION, KV_SRC_REGION, int pixelSize, double alpha) {
  KV_PREPARE_PAIR(p);
  if (kvregion::Is8Bit(pixelSize)) {
    const int q = int(int64_t(255.0 * alpha) & 0xFF);
    kvregion::ForEachPair8(p, [&](BYTE* d, const BYTE* s) {
      // The source's own alpha scales the weight: alpha 0.5 gives q = 127, and a source alpha of
      // 200 then gives 200 * 127 >> 8 = 99.
      const int w = ((s[3] * q) >> 8) & 0xFF;
      for (int c = 0; c < 4; ++c) d[c] = BYTE(d[c] + (s[c] - d[c]) * w / 256);
    });
  } else {
    kvregion::ForEachPairF(p, [&](float* d, const float* s) {
      const float w = float(alpha * s[3]);
      for (int c = 0; c < 4; ++c) d[c] = d[c] + (s[c] - d[c]) * w;
    });
  }
  return S_OK;
}

HRESULT KvDibWeightedCrossFade(KV_DST_REGION, double dstWeight, KV_SRC_REGION, double srcWeight, int pixelSize) {
  KV_PREPARE_PAIR(p);
  if (kvregion::Is8Bit(pixelSize)) {
    const int wd = int(16384.0 * dstWeight), ws = int(16384.0 * srcWeight);
    // Only weights that add up to more than one can pass 255: at 0.75 each, two bytes of 200 give
    // 300.
    const bool limit = ws + wd > 16384;
    auto fade = [&](BYTE* d, const BYTE* s) {
      for (int c = 0; c < 4; ++c) {
        const int v = (s[c] * ws + d[c] * wd) / 16384;
        d[c] = BYTE(limit && v > 255 ? 255 : v);
      }
    };
    for (LONG y = 0; y < p.height; ++y) {
      BYTE* d = p.DstRow(y);
      const BYTE* s = p.SrcRow(y);
      // CrossFadeRow returns how many pixels at the start of the row it has finished; the loop
      // completes the remainder, so both have to round alike.
      for (LONG x = kvcomposite::CrossFadeRow(d, s, p.width, ws, wd); x < p.width; ++x) fade(d + 4 * x, s + 4 * x);
    }
  } else {
    kvregion::ForEachPairF(p, [&](float* d, const float* s) {
      for (int c = 0; c < 4; ++c) d[c] = std::fmin(float(srcWeight * s[c] + dstWeight * d[c]), 1.0f);
    });
  }
  return S_OK;
}

// proc runs once per pixel, row by row, with pointers to the first byte of each pixel. It is not
// told the pixel size, so it has to match pixelSize by itself or through context.
HRESULT KvDibCustomBlend(KV_DST_REGION, KV_SRC_REGION, int pixelSize, KVCUSTOMBLENDPROC* proc, DWORD context) {
  if (proc == nullptr) return E_POINTER;
  KV_PREPARE_PAIR(p);
  const int bytes = kvregion::PixelBytes(pixelSize);
  for (LONG y = 0; y < p.height; ++y) {
    BYTE* d = p.DstRow(y);
    const BYTE* s = p.SrcRow(y);
    for (LONG x = 0; x < p.width; ++x) proc(d + x * bytes, s + x * bytes, context);
  }
  return S_OK;
}

HRESULT KvDibAccumulate(KV_DST_REGION, KV_SRC_REGION, int mode, double weight, double offsetX, double offsetY,
                        int pixelSize) {
  constexpr int kAccumulateShifted = 3;
  constexpr int kAccumulateReserved = 2;
  if (dstBits == nullptr || dstClip == nullptr) return E_POINTER;
  weight = kvregion::ClampUnitD(weight);
  if (mode != kAccumulateReserved && mode != kAccumulateShifted) return E_NOTIMPL;
  if (srcBits == nullptr || srcClip == nullptr) return E_POINTER;
  KV_PREPARE_PAIR(p);
  if (mode == kAccumulateReserved) return E_NOTIMPL;
  const LONG w = LONG(weight * 16384.0);
  const LONG x0 = LONG(offsetX * 16384.0), y0 = LONG(offsetY * 16384.0);
  for (LONG y = 0; y < p.height; ++y) {
    BYTE* d = p.DstRow(y);
    for (LONG x = 0; x < p.width; ++x) {
      // Positions are in 1/16384 pixel relative to the prepared source: an offset of 0.5 at x = 3
      // gives 49152 + 8192 = 57344.
      const LONG sx = x * 16384 + x0, sy = y * 16384 + y0;
      if (kvregion::Is8Bit(pixelSize)) {
        DWORD sample = 0;
        KvGetSubPixel32Safe(&sample, p.src, p.width, p.height, p.srcStride, sx, sy);
        if (sample == 0) continue;
        BYTE s[4];
        std::memcpy(s, &sample, 4);
        // The destination is not scaled down, so sums saturate: weight 0.25 adds 200 * 4096 /
        // 16384 = 50, and 230 becomes 255 rather than 280.
        for (int c = 0; c < 4; ++c) d[4 * x + c] = BYTE(kvregion::Clamp255(d[4 * x + c] + (s[c] * w) / 16384));
      } else {
        KVRGBAFLOAT sample;
        KvGetSubPixel128Safe(&sample, p.src, p.width, p.height, p.srcStride, sx, sy);
        const float s[4] = {sample.blue, sample.green, sample.red, sample.alpha};
        float* f = reinterpret_cast<float*>(d) + 4 * x;
        for (int c = 0; c < 4; ++c) f[c] = kvregion::ClampUnit(float(f[c] + s[c] * (w / 16384.0)));
      }
    }
  }
  return S_OK;
}

// Alpha itself is kept, which means a second run would darken the colours again: 200 at alpha 128
// becomes 100, then 50.
HRESULT KvDibPremultiply(BYTE* bits, KV_REGION, int pixelSize) {
  KV_PREPARE_ONE(r);
  if (kvregion::Is8Bit(pixelSize)) {
    kvregion::ForEach8(r, [](BYTE* p) {
      for (int c = 0; c < 3; ++c) p[c] = BYTE((p[c] * p[3]) >> 8);
    });
  } else {
    kvregion::ForEachF(r, [](float* p) {
      for (int c = 0; c < 3; ++c) p[c] = p[c] * p[3];
    });
  }
  return S_OK;
}

// Restores the rule that a premultiplied colour does not exceed its alpha: 200 with alpha 120
// becomes 120. Running it again changes nothing.
HRESULT KvDibPatchPreMultiplied(BYTE* bits, KV_REGION, int pixelSize) {
  KV_PREPARE_ONE(r);
  if (kvregion::Is8Bit(pixelSize)) {
    kvregion::ForEach8(r, [](BYTE* p) {
      for (int c = 0; c < 3; ++c) p[c] = std::min(p[c], p[3]);
    });
  } else {
    kvregion::ForEachF(r, [](float* p) {
      for (int c = 0; c < 3; ++c) p[c] = std::fmin(p[c], p[3]);
    });
  }
  return S_OK;
}

HRESULT KvDibPrepAlphaImage(BYTE* bits, KV_REGION, DWORD /*flag*/, const float* matte, int pixelSize) {
  // A black matte adds nothing to a flattened pixel, so the removal below would come down to the
  // same cap at alpha that KvDibPatchPreMultiplied applies.
  const bool withMatte = matte != nullptr && double(matte[0]) + matte[1] + matte[2] > 0.0;
  if (!withMatte) return KvDibPatchPreMultiplied(bits, clip, stride, rect, pixelSize);
  KV_PREPARE_ONE(r);
  if (!kvregion::Is8Bit(pixelSize)) return S_OK;  // float pictures have no flattened form to undo
  const int k[3] = {kvregion::UnitToByte(matte[0]), kvregion::UnitToByte(matte[1]), kvregion::UnitToByte(matte[2])};
  kvregion::ForEach8(r, [&](BYTE* p) {
    const int a = p[3];
    for (int c = 0; c < 3; ++c) {
      // Takes out the matte's share, k * (1 - alpha): matte 255, value 128 and alpha 128 give 128
      // - 255 + 127 = 0. Holding the result between 0 and alpha keeps it a valid premultiplied
      // colour.
      const int v = p[c] - k[c] + ((k[c] * a) >> 8);
      p[c] = BYTE(v < 0 ? 0 : (v > a ? a : v));
    }
  });
  return S_OK;
}

// Leads each known alpha type to the same premultiplied form: pictures without alpha become
// opaque, straight ones are multiplied, and premultiplied ones are repaired. matte matters only
// for the last kind.
HRESULT KvDibPrepAlpha(BYTE* bits, LONG width, LONG height, LONG stride, const RECT* rect, int alphaType,
                       const float* matte, int pixelSize) {
  constexpr int kAlphaChannel = 3;
  const RECT clip{0, 0, width, height};
  switch (alphaType) {
    case KVALPHA_UNDEFINED:
    case KVALPHA_NONE:
      KvDibChannelSet(bits, &clip, stride, rect, pixelSize, kAlphaChannel, 1.0);
      return S_OK;
    case KVALPHA_STRAIGHT:
      KvDibPremultiply(bits, &clip, stride, rect, pixelSize);
      return S_OK;
    case KVALPHA_PREMULTIPLIED:
    case KVALPHA_PREMULTIPLIED_DIRTY:
      KvDibPrepAlphaImage(bits, &clip, stride, rect, alphaType == KVALPHA_PREMULTIPLIED_DIRTY ? 1 : 0, matte,
                          pixelSize);
      return S_OK;
    default:
      return E_NOTIMPL;
  }
}

#undef KV_PREPARE_ONE
#undef KV_PREPARE_PAIR
