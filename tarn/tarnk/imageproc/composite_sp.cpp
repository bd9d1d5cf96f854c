// The sub-pixel composite: the source scaled onto a destination rectangle
// whose edges may lie between pixels; partly covered pixels take the mode at
// a strength scaled by their coverage.
#include <cstdint>
#include <cstring>

#include "tarnk/imageproc/composite.h"
#include "tarnk/imageproc/composite_modes.h"
#include "tarnk/imageproc/composite_rows.h"
#include "tarnk/imaging/dibparams.h"

namespace {

constexpr LONG kSpOne = 16384;

LONG SpFloor(LONG v) { return v / kSpOne; }
LONG SpCeil(LONG v) { return (((v - 1) | (kSpOne - 1)) + 1) / kSpOne; }

// Where one destination row or column lies and how much of it is covered.
struct SpAxis {
  LONG first, last;  // whole pixels, inclusive
  LONG start, end;   // the rectangle in 1/16384
  LONG Coverage(LONG i) const {
    if (first == last) return end - start;
    if (i == first) return (first + 1) * kSpOne - start;
    if (i == last) return end - last * kSpOne;
    return kSpOne;
  }
};

// Reads the sample for one destination pixel.
struct SpSource {
  const BYTE* top;
  ptrdiff_t pitch;
  LONG lastCol, lastRow;
  void Sample(LONG u, LONG v, bool lastDstCol, bool lastDstRow, BYTE out[4]) const {
    LONG i = u / kSpOne, j = v / kSpOne;
    const LONG fx = u % kSpOne, fy = v % kSpOne;
    if (i > lastCol) i = lastCol;
    if (j > lastRow) j = lastRow;
    if (i < 0) i = 0;
    if (j < 0) j = 0;
    LONG i1 = i >= lastCol ? i : i + 1;
    if (lastDstCol) i = i1 = lastCol;
    if (lastDstRow) {
      const BYTE* row = top + lastRow * pitch;
      const BYTE* p0 = row + 4 * i;
      const BYTE* p1 = row + 4 * i1;
      for (int c = 0; c < 4; ++c) out[c] = BYTE((p0[c] * (kSpOne - fx) + p1[c] * fx) >> 14);
      return;
    }
    const LONG j1 = j >= lastRow ? j : j + 1;
    const BYTE* a = top + j * pitch + 4 * i;
    const BYTE* b = top + j * pitch + 4 * i1;
    const BYTE* c0 = top + j1 * pitch + 4 * i;
    const BYTE* d = top + j1 * pitch + 4 * i1;
    const int w00 = ((kSpOne - fy) * (kSpOne - fx)) >> 14, w10 = ((kSpOne - fy) * fx) >> 14;
    const int w01 = (fy * (kSpOne - fx)) >> 14, w11 = (fy * fx) >> 14;
    for (int c = 0; c < 4; ++c) out[c] = BYTE((a[c] * w00 + b[c] * w10 + c0[c] * w01 + d[c] * w11) >> 14);
  }
};

// A run of whole interior pixels of one destination row, sampled a chunk at
// a time by the vector sampler and composited by the vector rows where they
// serve; answers how many pixels it did (0: the pixel loop does them all).
// The caller has checked that the destination rows and the source do not
// share memory, as the chunk is sampled before any of it is written.
LONG SpInteriorRun(const SpSource& src, BYTE* out, LONG count, LONG u, LONG stepX, LONG v, bool lastRow, int mode,
                   int strength) {
  if (u < 0 || v < 0 || stepX <= 0 || count <= 0) return 0;
  // Pixels whose columns i and i + 1 both lie in the source.
  const int64_t room = (int64_t(src.lastCol) * kSpOne - u + stepX - 1) / stepX;
  if (room < count) count = LONG(room < 0 ? 0 : room);
  LONG j = v / kSpOne;
  if (j > src.lastRow) j = src.lastRow;
  const LONG j1 = j >= src.lastRow ? j : j + 1;
  const BYTE* r0 = src.top + (lastRow ? src.lastRow : j) * src.pitch;
  const BYTE* r1 = lastRow ? r0 : src.top + j1 * src.pitch;
  const int fy = lastRow ? 0 : int(v % kSpOne);  // the last row blends along x only
  const kvcomposite::PixelOp op = kvcomposite::PixelOpOf(mode);
  constexpr LONG kChunk = 256;
  alignas(32) BYTE sample[4 * kChunk];
  LONG done = 0;
  while (done < count) {
    const LONG n = count - done < kChunk ? count - done : kChunk;
    BYTE* d = out + 4 * done;
    const LONG at = LONG(u + int64_t(done) * stepX);
    // A full-strength blend is the sample itself.
    const bool copy = mode == KVCOMPOSITE_BLEND && strength == kvcomposite::kFull;
    const LONG got = kvcomposite::SampleRow(copy ? d : sample, r0, r1, at, stepX, fy, n);
    if (got == 0) break;
    if (!copy) {
      for (LONG x = kvcomposite::VectorRow(mode, d, sample, got, strength); x < got; ++x)
        op(d + 4 * x, sample + 4 * x, strength);
    }
    done += got;
  }
  return done;
}

// Whether the destination rows and the source's rows lie apart in memory.
bool SpApart(const tKVSUBPIXELPARAMS& p, const SpAxis& cols, const SpAxis& rows, const SpSource& src) {
  auto span = [](const BYTE* top, ptrdiff_t pitch, LONG firstRow, LONG lastRow, LONG lastCol, const BYTE** lo,
                 const BYTE** hi) {
    const BYTE* a = top + firstRow * pitch;
    const BYTE* b = top + lastRow * pitch;
    *lo = a < b ? a : b;
    *hi = (a < b ? b : a) + 4 * (lastCol + 1);
  };
  const BYTE *dLo, *dHi, *sLo, *sHi;
  span(p.dstTop, p.dstPitch, rows.first, rows.last, cols.last, &dLo, &dHi);
  span(src.top, src.pitch, 0, src.lastRow, src.lastCol, &sLo, &sHi);
  return dHi <= sLo || sHi <= dLo;
}

// fast: the mode's pixel form, which the interior runs may take over.
template <typename Apply>
void SpTraverse(const tKVSUBPIXELPARAMS& p, int q, Apply apply, int fastMode = -1) {
  const SpAxis cols{SpFloor(p.dstClip.left), SpCeil(p.dstClip.right) - 1, p.dstClip.left, p.dstClip.right};
  const SpAxis rows{SpFloor(p.dstClip.top), SpCeil(p.dstClip.bottom) - 1, p.dstClip.top, p.dstClip.bottom};
  const SpSource src{p.srcTop, p.srcPitch, SpCeil(p.srcRegion.right) - 1, SpCeil(p.srcRegion.bottom) - 1};
  const bool runs = fastMode >= 0 && SpApart(p, cols, rows, src);
  // Where row r's samples lie: the first row at the region's top, the second
  // after the first's covered part, the others a step apart.
  auto rowV = [&p, &rows](LONG r) {
    if (r == rows.first) return p.srcRegion.top;
    return LONG(int64_t(p.srcRegion.top) + ((int64_t(p.stepY) * rows.Coverage(rows.first)) >> 14) +
                int64_t(r - rows.first - 1) * p.stepY);
  };
  // Rows stored bottom-up are walked in memory order when they may be taken
  // in any order, which the processor prefetches best.
  const bool upward = runs && p.dstPitch < 0;
  for (LONG i = 0; i <= rows.last - rows.first; ++i) {
    const LONG r = upward ? rows.last - i : rows.first + i;
    const LONG v = rowV(r);
    const LONG rowCov = rows.Coverage(r);
    const bool lastRow = rows.last > rows.first && r == rows.last;
    BYTE* out = p.dstTop + r * p.dstPitch;
    LONG u = p.srcRegion.left;
    for (LONG c = cols.first; c <= cols.last; ++c) {
      if (runs && c == cols.first + 1 && c < cols.last) {
        const LONG did = SpInteriorRun(src, out + 4 * c, cols.last - c, u, p.stepX, v, lastRow, fastMode,
                                       int((int64_t(q) * rowCov) >> 14));
        if (did > 0) {
          c += did - 1;
          u += LONG(int64_t(p.stepX) * did);
          continue;
        }
      }
      int64_t strength = (int64_t(q) * rowCov) >> 14;
      if (c == cols.first || c == cols.last) strength = (strength * cols.Coverage(c)) >> 14;
      const bool lastCol = cols.last > cols.first && c == cols.last;
      BYTE sample[4];
      src.Sample(u, v, lastCol, lastRow, sample);
      apply(out + 4 * c, sample, int(strength));
      u += c == cols.first ? LONG((int64_t(p.stepX) * cols.Coverage(c)) >> 14) : p.stepX;
    }
  }
}

}  // namespace

HRESULT KvDibCompositeSP(BYTE* dstBits, const RECT* dstClip, LONG dstStride, const RECT* dstRect,
                         const BYTE* srcBits, const RECT* srcClip, LONG srcStride, const RECT* srcRect,
                         int bytesPerPixel, const tKVCOMPOSITEPARAMS* params, DWORD /*flags*/) {
  if (params == nullptr) return E_INVALIDARG;
  if (!kvcomposite::ModeServed(params->mode)) return E_NOTIMPL;
  if (params->mode == KVCOMPOSITE_OVERLAY && params->compositor == nullptr) return E_INVALIDARG;
  if (dstClip == nullptr || srcClip == nullptr) return E_POINTER;
  const LONG dstSize[2] = {dstClip->right - dstClip->left, dstClip->bottom - dstClip->top};
  const LONG srcSize[2] = {srcClip->right - srcClip->left, srcClip->bottom - srcClip->top};
  tKVSUBPIXELPARAMS p;
  if (!KvPrepareSubpixelParam(&p, dstBits, dstSize, dstStride, dstRect, const_cast<BYTE*>(srcBits), srcSize,
                              srcStride, srcRect)) {
    return S_OK;
  }
  // Float pictures have no sub-pixel kernels, as they have no whole-pixel ones.
  if (bytesPerPixel != 4) return E_NOTIMPL;
  const int q = kvcomposite::OpacityToQ(params->opacity);
  if (params->mode == KVCOMPOSITE_OVERLAY) {
    const tKVOVERLAY* overlay = params->compositor;
    SpTraverse(p, q, [overlay](BYTE* d, const BYTE* s, int strength) {
      KVRGBA copy;
      std::memcpy(&copy, d, 4);
      const DWORD alpha8 = strength >= kvcomposite::kFull ? 255u : DWORD((strength * 255) / kvcomposite::kFull);
      overlay->pfnBlendPixel(&copy, reinterpret_cast<const KVRGBA*>(s), alpha8);
      std::memcpy(d, &copy, 4);
    });
  } else {
    const kvcomposite::PixelOp op = kvcomposite::PixelOpOf(params->mode);
    SpTraverse(p, q, [op](BYTE* d, const BYTE* s, int strength) { op(d, s, strength); }, params->mode);
  }
  return S_OK;
}
