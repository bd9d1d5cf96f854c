// Channel operations, look-up tables and the blur of one channel into a mask.
#include <cmath>
#include <cstring>
#include <vector>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/imageproc/region_ops.h"
#include "tarnk/imageproc/region_walk.h"


namespace {

// Sets, copies, maps, blurs or looks up single channels of a region. The channel functions prepare
// their region or pair, turn the channel number into a byte offset with
// GetByteOffsetFromChannelEnum and then visit the pixels; the look-up functions address channels
// by index instead, in the order blue, green, red, alpha. Pixels hold either bytes or floats, and
// a callback gets only a pointer to the channel and its context, so it must know which.
// KvDibChannelBlur works in two passes, shrinking the source into a temporary buffer and enlarging
// that into the destination.
HRESULT PrepareOneRegion(kvregion::Region* r, BYTE* bits, const RECT* clip, LONG stride, const RECT* rect, int pixelSize) {
  return kvregion::PrepareOne(r, bits, clip, stride, rect, pixelSize);
}

// A float value through a table: 8-bit tables index by value x 255, 16-bit
// ones by value x 65535. Values outside 0-1 are clamped first so the index
// stays inside the table.
float LookUpFloat(const void* table, bool table8, float value) {
  const double v = kvregion::ClampUnitD(value);
  // The index is cut off, not rounded: 0.5 reads entry 127, and 1.0 reads the last one, 255.
  if (table8) return float(static_cast<const BYTE*>(table)[int(v * 255.0)] / 255.0);
  return float(static_cast<const WORD*>(table)[int(v * 65535.0)] / 65535.0);
}

}  // namespace

// pixelSize is in bytes here, so callers convert with PixelBytes first: red (2) is offset 2 in a
// 4-byte pixel and 8 in a 16-byte one. The unsigned comparison also catches negative numbers; an
// unknown channel falls back to offset 0, which is blue.
int GetByteOffsetFromChannelEnum(int channel, int pixelSize) {
  if (unsigned(channel) > 3u) return 0;
  return (pixelSize / 4) * channel;
}

HRESULT KvDibChannelSet(BYTE* bits, KV_REGION, int pixelSize, int channel, double value) {
  kvregion::Region r;
  KV_RETURN_IF_FAILED(PrepareOneRegion(&r, bits, clip, stride, rect, pixelSize));
  if (r.Empty()) return S_OK;
  const int offset = GetByteOffsetFromChannelEnum(channel, kvregion::PixelBytes(pixelSize));
  if (kvregion::Is8Bit(pixelSize)) {
    // Clamped: a value above 1 must not wrap round to a dark byte.
    const BYTE v = kvregion::UnitToByte(value);
    kvregion::ForEach8(r, [&](BYTE* p) { p[offset] = v; });
  } else {
    const float v = float(value);
    kvregion::ForEachF(r, [&](float* p) { std::memcpy(reinterpret_cast<BYTE*>(p) + offset, &v, sizeof v); });
  }
  return S_OK;
}

HRESULT KvDibChannelInPlaceOp(BYTE* bits, KV_REGION, int pixelSize, int channel, KVCHANNELINPLACEPROC* proc,
                              DWORD context) {
  if (proc == nullptr) return E_POINTER;
  kvregion::Region r;
  KV_RETURN_IF_FAILED(PrepareOneRegion(&r, bits, clip, stride, rect, pixelSize));
  const int bytes = kvregion::PixelBytes(pixelSize);
  const int offset = GetByteOffsetFromChannelEnum(channel, bytes);
  for (LONG y = 0; y < r.height; ++y) {
    BYTE* row = r.Row(y);
    for (LONG x = 0; x < r.width; ++x) proc(row + x * bytes + offset, context);
  }
  return S_OK;
}

// The two channels are chosen separately, so proc can combine, say, source red with destination
// alpha. It gets the destination pointer first.
HRESULT KvDibChannelOp(KV_DST_REGION, int dstChannel, KV_SRC_REGION, int srcChannel, int pixelSize,
                       KVCHANNELPAIRPROC* proc, DWORD context) {
  if (proc == nullptr) return E_POINTER;
  kvregion::Pair p;
  KV_RETURN_IF_FAILED(kvregion::PreparePair(&p, dstBits, dstClip, dstStride, dstRect, srcBits, srcClip, srcStride,
                                            srcRect, pixelSize));
  const int bytes = kvregion::PixelBytes(pixelSize);
  const int d = GetByteOffsetFromChannelEnum(dstChannel, bytes), s = GetByteOffsetFromChannelEnum(srcChannel, bytes);
  for (LONG y = 0; y < p.height; ++y) {
    BYTE* dr = p.DstRow(y);
    const BYTE* sr = p.SrcRow(y);
    for (LONG x = 0; x < p.width; ++x) proc(dr + x * bytes + d, sr + x * bytes + s, context);
  }
  return S_OK;
}

HRESULT KvDibChannelCopyUnscaled(KV_DST_REGION, int dstChannel, KV_SRC_REGION, int srcChannel, int pixelSize) {
  kvregion::Pair p;
  KV_RETURN_IF_FAILED(kvregion::PreparePair(&p, dstBits, dstClip, dstStride, dstRect, srcBits, srcClip, srcStride,
                                            srcRect, pixelSize));
  const int bytes = kvregion::PixelBytes(pixelSize);
  // Size of one channel, not of the pixel: the neighbouring channels have to survive the copy.
  const int size = kvregion::Is8Bit(pixelSize) ? 1 : 4;
  const int d = GetByteOffsetFromChannelEnum(dstChannel, bytes), s = GetByteOffsetFromChannelEnum(srcChannel, bytes);
  for (LONG y = 0; y < p.height; ++y) {
    BYTE* dr = p.DstRow(y);
    const BYTE* sr = p.SrcRow(y);
    for (LONG x = 0; x < p.width; ++x) std::memcpy(dr + x * bytes + d, sr + x * bytes + s, size_t(size));
  }
  return S_OK;
}

// Blurs by shrinking the channel and enlarging it again; the higher the amount, the smaller the
// buffer in between. Source and destination must not overlap, because the destination is filled
// with black before the source is read.
HRESULT KvDibChannelBlur(KV_DST_REGION, int dstChannel, KV_SRC_REGION, int srcChannel, int pixelSize,
                         double amount) {
  kvregion::Pair p;
  KV_RETURN_IF_FAILED(kvregion::PreparePair(&p, dstBits, dstClip, dstStride, dstRect, srcBits, srcClip, srcStride,
                                            srcRect, pixelSize));
  if (p.Empty()) return S_OK;
  // The amount must stay below 1 and not go negative: a larger buffer than
  // the region would make the reduction boxes empty.
  if (!(amount >= 0.0)) amount = 0.0;
  if (amount >= 1.0) amount = std::nextafter(1.0, 0.0);
  const double f = 1.0 - amount;
  const LONG w = p.width, h = p.height;
  // At amount 0.75 a width of 100 gives 25 samples. At least 2 remain per axis, so the enlargement
  // has two samples to blend.
  LONG kw = LONG(w * f), kh = LONG(h * f);
  if (kw < 2) kw = 2;
  if (kh < 2) kh = 2;
  // Opaque black, then the blurred channel.
  const RECT whole{0, 0, w, h};
  KvDibSetUnscaled(p.dst, &whole, p.dstStride, nullptr, pixelSize, 0.0, 0.0, 0.0, 1.0);
  if (kw >= w && kh >= h) return S_OK;
  if (!kvregion::Is8Bit(pixelSize)) return S_OK;  // float masks stay black
  std::vector<BYTE> buffer;
  try {
    buffer.assign(size_t(kw) * size_t(kh), 0);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  const int s = GetByteOffsetFromChannelEnum(srcChannel, 4), d = GetByteOffsetFromChannelEnum(dstChannel, 4);
  // Reduction by boxes.
  const LONG sx = LONG(double(w) / kw * 16384.0), sy = LONG(double(h) / kh * 16384.0);
  // A region one pixel across gets a buffer two samples wide: its boxes
  // still hold one pixel.
  const LONG bx = (sx >> 14) > 0 ? sx >> 14 : 1, by = sy / 16384 > 0 ? sy / 16384 : 1;
  // Each box takes bx evenly spaced samples, gx apart. For w = 100 and kw = 40, sx is 40960 (2.5
  // pixels), bx is 2 and gx is 20480, so box 1 reads columns 2 and 3.
  const LONG gx = sx / bx, gy = sy / by;
  for (LONG j = 0; j < kh; ++j) {
    for (LONG i = 0; i < kw; ++i) {
      int64_t sum = 0;
      for (LONG v = 0; v < by; ++v) {
        const LONG row = LONG((int64_t(j) * sy + int64_t(v) * gy) >> 14);
        for (LONG u = 0; u < bx; ++u) {
          const LONG col = LONG((int64_t(i) * sx + int64_t(u) * gx) >> 14);
          sum += p.SrcRow(row < h ? row : h - 1)[4 * (col < w ? col : w - 1) + s];
        }
      }
      buffer[size_t(j) * kw + i] = BYTE(double(sum) * (1.0 / double(bx * by)));
    }
  }
  // Enlargement, bilinear on the buffer.
  const LONG ex = ((kw << 14) - 16384) / w, ey = ((kh << 14) - 16384) / h;
  // The step is (kw - 1) / w in units of 1/16384, so the last pixel stays short of the last
  // sample: 25 samples over 100 pixels give 3932, and x = 99 lands at index 23 with sample 24 as
  // its partner.
  for (LONG y = 0; y < h; ++y) {
    BYTE* out = p.DstRow(y);
    const LONG py = y * ey, iy = py >> 14, fy = py & 16383;
    const LONG iy1 = iy + 1 < kh ? iy + 1 : iy;
    for (LONG x = 0; x < w; ++x) {
      const LONG px = x * ex, ix = px >> 14, fx = px & 16383;
      const LONG ix1 = ix + 1 < kw ? ix + 1 : ix;
      // Each weight is a share of 16384 and is cut off by itself, so the four together do not
      // exceed 16384 and the result fits in a byte. At fx = fy = 8192 each is 4096.
      const int w11 = fx * fy / 16384, w01 = (16384 - fx) * fy / 16384;
      const int w10 = (16384 - fy) * fx / 16384, w00 = (16384 - fy) * (16384 - fx) / 16384;
      const int v = (w11 * buffer[size_t(iy1) * kw + ix1] + w01 * buffer[size_t(iy1) * kw + ix] +
                     w10 * buffer[size_t(iy) * kw + ix1] + w00 * buffer[size_t(iy) * kw + ix]) >> 14;
      // Only the chosen channel is replaced; the others keep the opaque black filled in above.
      out[4 * x + d] = BYTE(v);
    }
  }
  return S_OK;
}

// Byte pixels read the table as bytes; table8 counts only for float pixels.
HRESULT KvDibSingleLUT(BYTE* bits, KV_REGION, int pixelSize, const void* table, BOOL table8, BOOL withAlpha,
                       BOOL premultiplied) {
  if (table == nullptr) return E_POINTER;
  kvregion::Region r;
  KV_RETURN_IF_FAILED(PrepareOneRegion(&r, bits, clip, stride, rect, pixelSize));
  if (kvregion::Is8Bit(pixelSize)) {
    const BYTE* t = static_cast<const BYTE*>(table);
    kvregion::ForEach8(r, [&](BYTE* p) {
      // Alpha is mapped before the colours, because the premultiplied cap below compares with the
      // new alpha: a colour mapped to 180 with alpha 100 is stored as 100.
      if (withAlpha) p[3] = t[p[3]];
      for (int c = 0; c < 3; ++c) p[c] = premultiplied ? std::min(t[p[c]], p[3]) : t[p[c]];
    });
  } else {
    kvregion::ForEachF(r, [&](float* p) {
      if (withAlpha) p[3] = LookUpFloat(table, table8, p[3]);
      for (int c = 0; c < 3; ++c) {
        const float v = LookUpFloat(table, table8, p[c]);
        p[c] = premultiplied ? std::fmin(v, p[3]) : v;
      }
    });
  }
  return S_OK;
}

HRESULT KvDibPerChannelLUT(BYTE* bits, KV_REGION, int pixelSize, const void* red, const void* green,
                           const void* blue, const void* alpha, BOOL table8) {
  kvregion::Region r;
  KV_RETURN_IF_FAILED(PrepareOneRegion(&r, bits, clip, stride, rect, pixelSize));
  // Reordered to match the pixel, blue first. A null table leaves its channel unchanged, and no
  // premultiplied cap is applied here.
  const void* tables[4] = {blue, green, red, alpha};
  if (kvregion::Is8Bit(pixelSize)) {
    kvregion::ForEach8(r, [&](BYTE* p) {
      for (int c = 0; c < 4; ++c) {
        if (tables[c]) p[c] = static_cast<const BYTE*>(tables[c])[p[c]];
      }
    });
  } else {
    kvregion::ForEachF(r, [&](float* p) {
      for (int c = 0; c < 4; ++c) {
        if (tables[c]) p[c] = LookUpFloat(tables[c], table8, p[c]);
      }
    });
  }
  return S_OK;
}

HRESULT KvDibChannelLine(DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                         DWORD, DWORD, DWORD) {
  return E_NOTIMPL;
}

HRESULT KvDibLine(DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD) {
  return E_NOTIMPL;
}
