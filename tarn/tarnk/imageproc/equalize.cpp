// KvDibLUT and histogram equalization. Only four 16-bit channels have a
// mapping routine: the intensity gain keeps a pixel's hue while it moves
// its intensity L to table[L + 1].
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/imageproc/histogram.h"
#include "tarnk/imageproc/luts.h"
#include "tarnk/imaging/dib.h"

namespace {

// Flattens a picture's intensity distribution. KvDibEqualize counts intensities, turns the running
// count into a table of new levels and hands it to KvDibLUT, which checks the pixel type, clips
// the rectangle and sends each pixel through EqGainPixel. That scales the three colours by one
// common ratio and uses EqSpread to move what exceeds full scale into the other channels. The
// histogram must be complete before the table is built, since each entry depends on the counts
// below it.
constexpr uint32_t kEqFull = 65535;
constexpr uint32_t kEqWhite = 3 * kEqFull;
constexpr uint32_t kEqLastLevel = 65535;
constexpr DWORD kEqExtra = 2;

// Halves the excess between the other two channels; an odd unit is dropped, so 65538 gives each of
// them 1.
void EqSpread(uint32_t& over, uint32_t& a, uint32_t& b) {
  if (over <= kEqFull) return;
  const uint32_t half = (over - kEqFull) / 2;
  a += half;
  b += half;
  over = kEqFull;
}

// Colours 3000, 6000 and 9000 have level 6000; if table[6001] is 12002 the ratio is 2 and they
// become 6000, 12000 and 18000. Dividing by level + 1 also keeps black from dividing by zero.
// Alpha is left alone.
void EqGainPixel(BYTE* p, const WORD* table) {
  uint32_t c[3];
  for (int i = 0; i < 3; ++i) c[i] = uint32_t(p[2 * i] | (p[2 * i + 1] << 8));
  const uint32_t level = (c[0] + c[1] + c[2]) / 3;
  // The top level has no entry above it: it takes the last one.
  const uint32_t gain = table[std::min(level + 1, kEqLastLevel)];
  for (uint32_t& v : c) v = uint32_t(uint64_t(v) * gain / (level + 1));
  uint32_t& b = c[0];
  uint32_t& g = c[1];
  uint32_t& r = c[2];
  if (r + g + b > kEqWhite) {
    r = g = b = kEqFull;
  } else {
    // Each spread can push an earlier channel over again, hence the repeated tests on r. Red
    // 100000, green 50000, blue 20000 end as 65535, 65535, 38928.
    EqSpread(r, g, b);
    EqSpread(g, r, b);
    if (r > kEqFull) {
      b += r - kEqFull;
      r = kEqFull;
    }
    EqSpread(b, r, g);
    if (r > kEqFull) {
      g += r - kEqFull;
      r = kEqFull;
    }
    g = std::min(g, kEqFull);
  }
  for (int i = 0; i < 3; ++i) {
    p[2 * i] = BYTE(c[i]);
    p[2 * i + 1] = BYTE(c[i] >> 8);
  }
}

}  // namespace

HRESULT KvDibLUT(BITMAPINFOHEADER* dib, void* bits, const RECT* rect, ptrdiff_t stride, const void* table, DWORD) {
  if (dib == nullptr || table == nullptr) return E_POINTER;
  const int type = KvGetPixelType(dib);
  if (type < KVPT_PAL4 || type > KVPT_RGBAF) return E_NOTIMPL;
  BYTE depths[4];
  const int bpp = KvGetPixelBitsPerChannel(type, depths);
  if (bpp == 0) return E_NOTIMPL;
  const RECT r = KvDibClipRect(dib, rect);
  if (r.right <= r.left || r.bottom <= r.top) return S_OK;
  // Tested after the empty rectangle, which therefore succeeds for the unmapped types too.
  if (type != KVPT_RGBA64) return E_NOTIMPL;
  BYTE* base = KvDibBitsOrDefault(dib, bits);
  const ptrdiff_t pitch = KvDibGetStride(dib, stride);
  BYTE* row = base + ptrdiff_t(dib->biHeight - r.bottom) * pitch + ptrdiff_t(r.left) * 8;
  for (LONG y = r.top; y < r.bottom; ++y, row += pitch) {
    for (LONG x = 0; x < r.right - r.left; ++x) EqGainPixel(row + 8 * x, static_cast<const WORD*>(table));
  }
  return S_OK;
}

HRESULT KvDibEqualize(BITMAPINFOHEADER* dib, void* bits, const RECT* rect, ptrdiff_t stride) {
  if (dib == nullptr || rect == nullptr) return E_POINTER;
  BYTE depths[4];
  KvGetPixelBitsPerChannel(KvGetPixelType(dib), depths);
  const int d = depths[2];
  if (d == 0) return E_NOTIMPL;
  const int64_t area = int64_t(rect->bottom - rect->top) * int64_t(rect->right - rect->left);
  // Two negative extents multiply to a positive area, so the height is tested as well.
  if (area < 1 || rect->bottom <= rect->top) return S_OK;
  const size_t levels = size_t(1) << d;
  // The intensity histogram is sized by the red channel's depth.
  const size_t histLevels = std::max(levels, size_t(1) << depths[0]);
  std::unique_ptr<DWORD[]> hist(new (std::nothrow) DWORD[histLevels]());
  std::unique_ptr<WORD[]> table(new (std::nothrow) WORD[levels]());
  if (!hist || !table) return E_OUTOFMEMORY;
  KV_RETURN_IF_FAILED(KvDibHistogram(dib, bits, rect, stride, nullptr, nullptr, nullptr, nullptr, nullptr, hist.get()));
  const int64_t scale = d <= 8 ? 256 : 65536;
  std::unique_ptr<BYTE[]> bytes;
  if (d <= 8) {
    bytes.reset(new (std::nothrow) BYTE[levels]());
    if (!bytes) return E_OUTOFMEMORY;
  }
  int64_t running = 0;
  for (size_t i = 0; i < levels; ++i) {
    running += hist[i];
    // The + 1 keeps the result below scale, so it fits the entry: with 100 pixels counted the last
    // one is 100 * 65536 / 101 = 64887.
    const int64_t v = running * scale / (area + 1);
    if (d <= 8) {
      bytes[i] = BYTE(v);
    } else {
      table[i] = WORD(v);
    }
  }
  return KvDibLUT(dib, bits, rect, stride, d <= 8 ? static_cast<const void*>(bytes.get()) : table.get(), kEqExtra);
}
