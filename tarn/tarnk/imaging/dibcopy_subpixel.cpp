// The sub-pixel walk of KvDibCopy for pixel types the scalers do not take:
// bilinear samples through the accessors, edge cells blended by coverage.
#include <algorithm>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/imaging/dib.h"
#include "tarnk/imaging/dibcopy.h"
#include "tarnk/imaging/dibcopy_internal.h"
#include "tarnk/imaging/xchg.h"

namespace {

// Draws a scaled copy one destination cell at a time: each cell takes a sample from the source, is
// mixed with the old destination pixel if it lies on the border of the clip area, and is then
// written. MakeSubAxis cuts both axes of the clip area into cells with their coverage, and the
// walk steps a source position in 1/16384 pixel beside them. Two accessor records work together: x
// reads the source and writes the destination, while back fetches the old pixel for
// BlendByCoverage, so both must use the same work format.
constexpr LONG kSubOne = KV_SUBPIXEL_ONE;

// Integer division truncates toward zero, so negative positions need their own branch:
// SubFloor(-1) is -1 and SubCeil(-1) is 0.
LONG SubFloor(LONG v) { return v >= 0 ? v / kSubOne : -((-v + kSubOne - 1) / kSubOne); }
LONG SubCeil(LONG v) { return v >= 0 ? LONG((int64_t(v) + kSubOne - 1) / kSubOne) : -((-v) / kSubOne); }

// Cells of one axis of the clip area with their coverage and source position.
struct SubAxis {
  LONG first, count;
  LONG coverFirst, coverLast;
  LONG Cover(LONG i) const {
    if (count < 2) return coverFirst;
    return i == 0 ? coverFirst : (i == count - 1 ? coverLast : kSubOne);
  }
};

// From 8192 to 40960 (0.5 to 2.5 pixels) this gives first 0, count 3 and a cover of 8192 at both
// ends. A span inside one cell has the cover hi - lo.
SubAxis MakeSubAxis(LONG lo, LONG hi) {
  SubAxis a;
  a.first = SubFloor(lo);
  a.count = std::max<LONG>(0, SubCeil(hi) - a.first);
  a.coverFirst = a.count < 2 ? hi - lo : (a.first + 1) * kSubOne - lo;
  a.coverLast = hi - SubCeil(hi) * kSubOne + kSubOne;
  return a;
}

void BlendByCoverage(tKVDIBXCHGPARAMS& x, const KVXCHGPIXEL& old, LONG w) {
  const bool fast = (x.flags & KVXCHG_GENERIC) == 0;
  KVXCHGPIXEL& px = x.pixel[0];
  if (fast) {
    // Half coverage, w = 8192, gives f = 127, so a channel going from 0 to 255 lands on 126.
    const int f = int((int64_t(w) * 255 / kSubOne) % 256);
    for (int c = 0; c < 4; ++c) px.b[c] = BYTE(old.b[c] + (px.b[c] - old.b[c]) * f / 256);
  } else {
    const int64_t f = (int64_t(w) * 65535 / kSubOne) % 65536;
    for (int c = 0; c < 4; ++c) px.w[c] = WORD(old.w[c] + (((int64_t(px.w[c]) - old.w[c]) * f) >> 16));
  }
}

}  // namespace

HRESULT KvDibCopySubpixelWalk(const tKVSUBPIXELPARAMS& p, DWORD mode) {
  const int srcType = KvGetPixelType(p.srcDib), dstType = KvGetPixelType(p.dstDib);
  tKVDIBXCHGPARAMS x, back;
  KV_RETURN_IF_FAILED(KvXCHGGetFunctionPointers(dstType, srcType, LONG(mode), &x, nullptr));
  // The same mode as for x keeps both records on the same pixel width, which BlendByCoverage reads
  // from x.flags alone.
  KV_RETURN_IF_FAILED(KvXCHGGetFunctionPointers(dstType, dstType, LONG(mode), &back, nullptr));
  KvXchgSetSourceTable(&x, p.srcDib);
  x.dstColorTable = p.dstColorTable;
  x.inverseMap = p.quantizer;
  KvXchgSetSourceTable(&back, p.dstDib);
  const bool blendEdges = (mode & KVCOPY_NOEDGEBLEND) == 0;
  const int srcBits = p.srcDib->biBitCount, dstBits = p.dstDib->biBitCount;
  const SubAxis cols = MakeSubAxis(p.dstClip.left, p.dstClip.right);
  const SubAxis rows = MakeSubAxis(p.dstClip.top, p.dstClip.bottom);
  // Last column that may be sampled; a region ending at 2.5 pixels gives column 2.
  const LONG lastCol = std::min(SubCeil(p.srcRegion.right) - 1, p.srcDib->biWidth - 1);
  const LONG lastRow = std::min(SubCeil(p.srcRegion.bottom) - 1, p.srcDib->biHeight - 1);
  const bool narrow = p.srcRegion.right - p.srcRegion.left <= kSubOne;
  int64_t y = p.srcRegion.top;
  for (LONG j = 0; j < rows.count; ++j) {
    const LONG sy = std::min(LONG(y >> 14), lastRow);
    x.vWeight = LONG(y & (kSubOne - 1));
    // On the last row a zero offset makes the sample's second row the same row, so nothing below
    // the region is read.
    x.rowOffset = sy >= lastRow ? 0 : p.srcPitch;
    const bool edgeRow = j == 0 || j == rows.count - 1;
    BYTE* dstRow = p.dstTop + ptrdiff_t(rows.first + j) * p.dstPitch;
    int64_t xs = p.srcRegion.left;
    for (LONG i = 0; i < cols.count; ++i) {
      LONG sx = LONG(xs >> 14);
      KVXCHGFN reader = narrow ? x.pfnReadVertical : x.pfnReadBilinear;
      x.hWeight = LONG(xs & (kSubOne - 1));
      if (sx >= lastCol) {
        sx = lastCol;
        x.hWeight = 0;
        // The last column has no right neighbour to read, so only the two rows are mixed.
        reader = x.pfnReadVertical;
      }
      const int64_t rbit = int64_t(srcBits) * sx;
      x.readPtr = p.srcTop + ptrdiff_t(sy) * p.srcPitch + rbit / 8;
      x.readBit = LONG(rbit % 8);
      reader(&x);
      const int64_t wbit = int64_t(dstBits) * (cols.first + i);
      x.writePtr = dstRow + wbit / 8;
      x.writeBit = LONG(wbit % 8);
      const bool edge = edgeRow || i == 0 || i == cols.count - 1;
      if (edge && blendEdges) {
        back.readPtr = x.writePtr;
        back.readBit = x.writeBit;
        // The old pixel has to be read before pfnWrite replaces it.
        back.pfnRead(&back);
        // A corner cell covered by half on both axes gets 8192 * 8192 >> 14 = 4096, a quarter.
        const LONG w = LONG((int64_t(cols.Cover(i)) * rows.Cover(j)) >> 14);
        BlendByCoverage(x, back.pixel[0], w);
      }
      x.pfnWrite(&x);
      // A partly covered first cell moves the source by the same part of a step: cover 8192 with
      // step 16384 advances 8192.
      xs += i == 0 ? ((int64_t(cols.Cover(0)) * p.stepX) >> 14) : p.stepX;
    }
    y += j == 0 ? ((int64_t(rows.Cover(0)) * p.stepY) >> 14) : p.stepY;
  }
  return S_OK;
}
