// Histograms, statistics and channel isolation. The counting walks read each
// packed pixel straight from its word, with no conversion to work pixels.
#include "tarnk/imageproc/histogram.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/imaging/dib.h"
#include "tarnk/imaging/dibparams.h"
#include "tarnk/imaging/xchg.h"

namespace {

// Counts channel values of packed pixels, reduces the counts to lowest, highest and mean, and
// overwrites a picture's channels from one of them. Counting is driven by a layout table: a
// pixel's bytes are joined into one word and each channel is shifted and masked out of it. The
// statistics call runs the histogram into a buffer of its own, while channel isolation goes
// through the pixel converters instead. The clipping and layout helpers also serve the look-up
// table code.
constexpr tKVCHANNELLAYOUT kHistLayouts[] = {
    {2, {10, 5, 0, 15}, {5, 5, 5, 1}},        // 25: 5:5:5:1
    {2, {11, 5, 0, 0}, {5, 6, 5, 0}},         // 26: 5:6:5
    {3, {16, 8, 0, 0}, {8, 8, 8, 0}},         // 27: 24-bit
    {4, {16, 8, 0, 24}, {8, 8, 8, 8}},        // 28
    {4, {16, 8, 0, 24}, {8, 8, 8, 8}},        // 29
    {4, {20, 10, 0, 30}, {10, 10, 10, 2}},    // 30: 10:10:10:2
    {8, {32, 16, 0, 48}, {16, 16, 16, 16}},   // 31: four 16-bit words
};

// Sum histogram sizes per type 25..31.
constexpr int kHistSumBins[] = {32, 32, 256, 256, 256, 1024, 65536};

enum { kHistRed, kHistGreen, kHistBlue, kHistAlpha };

// Going byte by byte needs no alignment and never reads past a 3-byte pixel. The bytes 11 22 33
// (hex) give 0x332211, whose red at shift 16 is 0x33.
uint64_t HistLoad(const BYTE* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= uint64_t(p[i]) << (8 * i);
  return v;
}

}  // namespace

RECT KvDibClipRect(const BITMAPINFOHEADER* dib, const RECT* rect) {
  const RECT whole{0, 0, dib->biWidth, dib->biHeight};
  if (rect == nullptr) return whole;
  RECT r{std::max(rect->left, LONG(0)), std::max(rect->top, LONG(0)), std::min(rect->right, whole.right),
         std::min(rect->bottom, whole.bottom)};
  // An empty or inverted result becomes all zeros, so testing one axis is enough for a caller.
  if (r.right <= r.left || r.bottom <= r.top) r = RECT{};
  return r;
}

const tKVCHANNELLAYOUT* KvChannelLayout(int pixelType) {
  if (pixelType < KVPT_RGB555 || pixelType > KVPT_RGBA64) return nullptr;
  // The index is the type minus 25, so the rows must stay in type order.
  return &kHistLayouts[pixelType - KVPT_RGB555];
}

HRESULT KvDibHistogram(const BITMAPINFOHEADER* dib, void* bits, const RECT* rect, ptrdiff_t stride, DWORD* red,
                       DWORD* green, DWORD* blue, DWORD* alpha, DWORD* sum, DWORD* average) {
  if (dib == nullptr) return E_POINTER;
  const int type = KvGetPixelType(dib);
  if (type < KVPT_PAL4 || type > KVPT_RGBAF) return E_NOTIMPL;
  BYTE depths[4];
  const int bpp = KvGetPixelBitsPerChannel(type, depths);
  if (bpp == 0) return E_INVALIDARG;
  DWORD* hist[4] = {red, green, blue, alpha};
  for (int c = 0; c < 4; ++c) {
    // This clears 4 x 2^bits bytes, 1024 for an 8-bit channel. A channel of depth 0 still has one
    // count cleared, so an array passed for it needs room for one.
    if (hist[c]) std::memset(hist[c], 0, sizeof(DWORD) << depths[c]);
  }
  // The mean of three channels cannot exceed their common maximum, so red's size is enough.
  if (average) std::memset(average, 0, sizeof(DWORD) << depths[kHistRed]);
  const RECT r = KvDibClipRect(dib, rect);
  if (r.right <= r.left) return S_OK;
  const tKVCHANNELLAYOUT* layout = KvChannelLayout(type);
  if (layout == nullptr) return E_NOTIMPL;
  const BYTE* base = KvDibBitsOrDefault(dib, bits);
  const ptrdiff_t pitch = KvDibGetStride(dib, stride);
  const bool averaged = average != nullptr && (type == KVPT_RGB32 || type == KVPT_RGBA32 || type == KVPT_RGBA64);
  // Memory row 0 is the bottom line of the picture. With height 10 and a rectangle from 2 to 5,
  // the walk starts at memory row 5 and covers 5, 6 and 7; y only counts the rows.
  const BYTE* row = base + ptrdiff_t(dib->biHeight - r.bottom) * pitch + ptrdiff_t(r.left) * layout->bytes;
  for (LONG y = r.top; y < r.bottom; ++y, row += pitch) {
    const BYTE* p = row;
    for (LONG x = r.left; x < r.right; ++x, p += layout->bytes) {
      const uint64_t v = HistLoad(p, layout->bytes);
      DWORD value[4];
      for (int c = 0; c < 4; ++c) value[c] = DWORD((v >> layout->shift[c]) & ((uint64_t(1) << layout->width[c]) - 1));
      for (int c = 0; c < 4; ++c) {
        if (hist[c] && layout->width[c] > 0) ++hist[c][value[c]];
      }
      if (averaged) ++average[(value[kHistRed] + value[kHistGreen] + value[kHistBlue]) / 3];
    }
  }
  if (sum) {
    const int bins = kHistSumBins[type - KVPT_RGB555];
    for (int k = 0; k < bins; ++k) {
      DWORD s = (red ? red[k] : 0) + (blue ? blue[k] : 0);
      // Green has 64 levels here against 32 for red and blue, so level 5 takes green 10 and 11.
      if (green) s += type == KVPT_RGB565 ? green[2 * k] + green[2 * k + 1] : green[k];
      sum[k] = s;
    }
  }
  return S_OK;
}

HRESULT KvDibStats(const BITMAPINFOHEADER* dib, void* bits, const RECT* rect, ptrdiff_t stride, tKVDIBSTATS* out) {
  if (dib == nullptr || out == nullptr) return E_POINTER;
  BYTE depths[4];
  if (KvGetPixelBitsPerChannel(KvGetPixelType(dib), depths) == 0) return E_INVALIDARG;
  size_t total = 0;
  for (int c = 0; c < 4; ++c) total += size_t(1) << depths[c];
  // One zeroed block holds the four arrays end to end. A channel of depth 0 gets one count,
  // matching what the histogram clears: depths 8, 8, 8, 0 need 769 counts.
  std::unique_ptr<DWORD[]> block(new (std::nothrow) DWORD[total]());
  if (!block) return E_OUTOFMEMORY;
  DWORD* hist[4];
  size_t at = 0;
  for (int c = 0; c < 4; ++c) {
    hist[c] = block.get() + at;
    at += size_t(1) << depths[c];
  }
  KV_RETURN_IF_FAILED(KvDibHistogram(dib, bits, rect, stride, hist[0], hist[1], hist[2], hist[3], nullptr, nullptr));
  float* results[4] = {out->red, out->green, out->blue, out->alpha};
  for (int c = 0; c < 4; ++c) {
    float* res = results[c];
    res[0] = res[1] = res[2] = 0.0f;
    const size_t n = size_t(1) << depths[c];
    // Here n is 1, and the division by n - 1 below would be by zero; the three results stay 0.
    if (depths[c] == 0) continue;
    double count = 0.0, mean = 0.0;
    bool first = true;
    for (size_t k = 0; k < n; ++k) {
      if (hist[c][k] == 0) continue;
      const float v = float(k) / float(n - 1);
      // Levels rise with k, so the first filled one is the lowest and the last one stored in
      // res[1] is the highest. Level 8 of a 5-bit channel is 8 / 31 = 0.258.
      if (first) res[0] = v;
      first = false;
      res[1] = v;
      mean += double(hist[c][k]) * v;
      count += hist[c][k];
    }
    if (count > 0) res[2] = float(mean / count);
  }
  return S_OK;
}

HRESULT KvDibIsolateChannel(BITMAPINFOHEADER* dib, void* bits, const RECT* rect, ptrdiff_t stride, int channel,
                            int mode, DWORD flags) {
  if (dib == nullptr) return E_POINTER;
  if (channel < 0 || channel > 3 || mode < 0 || mode > 1) return E_INVALIDARG;
  tKVDIBGENERICPARAMS p;
  if (!KvDibPrepareGenericParams(&p, dib, bits, rect, stride, dib, bits, rect, stride, flags)) return S_OK;
  const int type = KvGetPixelType(dib);
  tKVDIBXCHGPARAMS x;
  if (SUCCEEDED(KvXCHGGetFunctionPointers(type, type, LONG(flags), &x, nullptr))) {
    x.srcColorTable = p.srcColorTable;
    x.srcColorCount = p.srcColorTable != nullptr ? dib->biClrUsed : 0;
    x.dstColorTable = p.dstColorTable;
    x.inverseMap = p.quantizer;
    const bool wide = (x.flags & KVXCHG_GENERIC) != 0;
    for (LONG j = 0; j < p.dstHeight; ++j) {
      const int64_t at = int64_t(p.dstBit);
      // Reader and writer start at the same bit of the row, so each pixel is written back where it
      // was read.
      x.readPtr = x.writePtr = p.dstRow + ptrdiff_t(j) * p.dstStride + at / 8;
      x.readBit = x.writeBit = LONG(at % 8);
      for (LONG i = 0; i < p.dstWidth; ++i) {
        x.pfnRead(&x);
        KVXCHGPIXEL& px = x.pixel[0];
        // Work pixels run blue, green, red, alpha, unlike the red-first histograms. From 10, 20,
        // 30, 40 with channel 2, mode 0 makes 0, 0, 30, 0 and mode 1 makes 30 four times; channel
        // 3 makes 40 four times in either mode.
        const int keep = wide ? px.w[channel] : px.b[channel];
        for (int c = 0; c < 4; ++c) {
          if (c == channel) continue;
          // Alpha shows in the colours in both modes; mode 0 clears the rest.
          const int v = (channel == 3 || mode == 1) ? keep : 0;
          if (wide) {
            px.w[c] = WORD(v);
          } else {
            px.b[c] = BYTE(v);
          }
        }
        x.pfnWrite(&x);
      }
    }
  }
  KvDibCleanupGenericParams(&p);
  return S_OK;
}
