// CMeshWarp. Each pass walks grid segments along a row (or column): a
// segment's ends come from the grid lines, evaluated by Catmull-Rom at the
// middle of the row, and the source is stepped evenly across it.
#include "tarnk/imaging/meshwarp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tarnk/imaging/dib.h"
#include "tarnk/imaging/dibparams.h"
#include "tarnk/imaging/xchg.h"

namespace {

constexpr double kMeshOne = KV_SUBPIXEL_ONE;
constexpr int kMeshColumns = 1;
constexpr int kMeshRows = 0;

bool MeshCountOk(int n) { return n >= KVMESH_MIN && n <= KVMESH_MAX; }

// The bit offset is worked in 64 bits, so a wide row times its depth cannot overflow a LONG. With
// rowBit 4, 4 bits per pixel and column 3, it is 16, which gives byte 2, bit 0.
void MeshSeekRead(tKVDIBXCHGPARAMS& x, BYTE* row, LONG rowBit, int bits, LONG col) {
  const int64_t at = int64_t(rowBit) + int64_t(bits) * col;
  x.readPtr = row + at / 8;
  x.readBit = LONG(at % 8);
}

// Fills x with the reader and writer for this pair of pixel types and with the colour tables they
// use. On false the passes return without drawing.
bool MeshAccessor(tKVDIBXCHGPARAMS& x, const tKVDIBGENERICPARAMS& p) {
  if (FAILED(KvXCHGGetFunctionPointers(KvGetPixelType(p.dstDib), KvGetPixelType(p.srcDib), LONG(p.flags), &x,
                                       nullptr))) {
    return false;
  }
  x.srcColorTable = p.srcColorTable;
  x.srcColorCount = p.srcColorTable != nullptr ? p.srcDib->biClrUsed : 0;
  x.dstColorTable = p.dstColorTable;
  x.inverseMap = p.quantizer;
  x.rowOffset = p.srcStride;
  // A source one pixel wide has no right neighbour to blend with, so the vertical reader takes the
  // bilinear one's place.
  if (p.srcWidth == 1) x.pfnReadBilinear = x.pfnReadVertical;
  // With a single row, an offset of 0 makes the row below the same row.
  if (p.srcHeight == 1) x.rowOffset = 0;
  return true;
}

}  // namespace

CMeshWarp::CMeshWarp() = default;

CMeshWarp::~CMeshWarp() { CleanUp(); }

CMeshWarp& CMeshWarp::operator=(const CMeshWarp& other) {
  firstCount_ = other.firstCount_;
  secondCount_ = other.secondCount_;
  list_ = other.list_;
  return *this;
}

// The counts are checked before CleanUp, so a refused call leaves the current grid and its meshes
// alone, while an accepted one drops them. The minimum of 2 also keeps the divisions by n - 1 in
// the scan line methods away from zero.
HRESULT CMeshWarp::Init(int firstCount, int secondCount) {
  if (!MeshCountOk(firstCount) || !MeshCountOk(secondCount)) return E_INVALIDARG;
  CleanUp();
  firstCount_ = firstCount;
  secondCount_ = secondCount;
  return KvList_CreateExZ(&list_, sizeof(tWARP_MESH), -1, -1, KVLIST_INPLACE, 0, 0, 0);
}

// Meshes are appended, so the first two added are the ones Render blends.
int CMeshWarp::AddMesh(const tWARP_MESH* mesh) {
  if (list_ == nullptr || mesh == nullptr || mesh->firstCount != firstCount_ || mesh->secondCount != secondCount_) {
    return 0;
  }
  return SUCCEEDED(KvList_InsertList(list_, list_->count, mesh, 1)) ? 1 : 0;
}

void CMeshWarp::CleanUp() {
  if (list_ != nullptr) KvList_Destroy(list_);
  list_ = nullptr;
}

// The counts come from out, not from a or b, so the caller must set them first. t is not clamped:
// 0.5 between 0.25 and 0.75 gives 0.5, and a t above 1 goes beyond b.
int CMeshWarp::InterpolateMesh(tWARP_MESH* out, const tWARP_MESH* a, const tWARP_MESH* b, double t) const {
  if (out == nullptr || a == nullptr || b == nullptr) return 0;
  const int ni = std::clamp(out->firstCount, 0, KVMESH_MAX), nj = std::clamp(out->secondCount, 0, KVMESH_MAX);
  for (int i = 0; i < ni; ++i) {
    for (int j = 0; j < nj; ++j) {
      for (int c = 0; c < 2; ++c) {
        out->points[i][j][c] = float((b->points[i][j][c] - a->points[i][j][c]) * t + a->points[i][j][c]);
      }
    }
  }
  return 1;
}

// Gives the place of one grid line at parameter t along it, multiplied by scale. For kMeshColumns
// the curve runs through the x of points[i][line], for kMeshRows through the y of points[line][i].
LONG CMeshWarp::GetCurMeshPos(const tWARP_MESH* mesh, int line, double t, double scale, int direction) const {
  const int n = direction == kMeshColumns ? mesh->firstCount : mesh->secondCount;
  if (n + 2 < 4 || n > KVMESH_MAX || line < 0 || line >= KVMESH_MAX) return 0;
  // The line's values, with one phantom at each end at the undistorted place.
  double P[KVMESH_MAX + 2];
  const double phantom = double(float(line) / float(n - 1));
  P[0] = P[n + 1] = phantom;
  for (int i = 0; i < n; ++i) {
    P[i + 1] = direction == kMeshColumns ? mesh->points[i][line][0] : mesh->points[line][i][1];
  }
  const double s = std::clamp(t, 0.0, 1.0) * (n - 1);
  // The cap at n - 2 lets t = 1 end the last segment with f = 1 instead of reading beyond the
  // phantom. With n = 4 and t = 0.5, s is 1.5, so i is 1, f is 0.5 and P[1] to P[4] are used.
  const int i = std::min(int(s), n - 2);
  const double f = s - i;
  const double p0 = P[i], p1 = P[i + 1], p2 = P[i + 2], p3 = P[i + 3];
  // At f = 0 this reduces to p1 and at f = 1 to p2, so the curve passes through the control
  // points. Between them it may overshoot their range.
  const double v = p1 + f * (0.5 * (p2 - p0) + f * ((p0 - 2.5 * p1 + 2 * p2 - 0.5 * p3) +
                                                     f * (1.5 * p1 - 1.5 * p2 + 0.5 * p3 - 0.5 * p0)));
  return KvSaturateLong(std::round(v * scale));
}

// Draws one row of the intermediate picture. The edges left and right are destination positions
// with 14 fraction bits, each the mean of the grid line's place at t0 and t1; pos is a source
// position in the same format.
void CMeshWarp::RenderScanLine(const tWARP_MESH* mesh, tKVDIBXCHGPARAMS* x, const tKVDIBGENERICPARAMS* p,
                               BYTE* srcRow, LONG width, LONG stepX, double t0, double t1) {
  const int n = firstCount_;
  const double segment = double(stepX) * (double(width) / (n - 1)) * kMeshOne;
  const double scale = double(width) * kMeshOne;
  const int bits = p->srcDib->biBitCount;
  // written adds up the full lengths of the segments, while actual counts the pixels really drawn
  // and keeps the writer inside the row.
  LONG written = 0, actual = 0;
  for (int k = 0; k < n - 1; ++k) {
    const double left = (double(GetCurMeshPos(mesh, k, t0, scale, kMeshColumns)) +
                         GetCurMeshPos(mesh, k, t1, scale, kMeshColumns)) / 2;
    const double right = (double(GetCurMeshPos(mesh, k + 1, t0, scale, kMeshColumns)) +
                          GetCurMeshPos(mesh, k + 1, t1, scale, kMeshColumns)) / 2;
    // A pixel belongs to the segment when left <= pixel < right. Edges at 10.25 and 20 give pixels
    // 11 to 19, a count of 9, and the next segment starts at 20, so a shared edge is neither drawn
    // twice nor skipped.
    const LONG lpix = LONG(std::ceil(left / kMeshOne)), rpix = LONG(std::ceil(right / kMeshOne));
    const LONG count = rpix - lpix;
    if (count <= 0 || right <= left) continue;  // a folded or empty segment draws nothing
    const double start = std::round(k * double(stepX) * width / (n - 1));
    // The segment's source length over its destination length. With stepX at one whole pixel,
    // width 100 and n = 5, a segment covers 25 source pixels; stretched over 50 pixels it steps by
    // half a source pixel.
    const double step = std::round(segment / (right - left));
    // The first pixel lies a fraction beyond the grid line, so the source starts that fraction of
    // a step later: for an edge at 10.25 and pixel 11 it is 0.75 of a step.
    double pos = std::round((lpix - left / kMeshOne) * step) + start;
    LONG todo = written + count >= width - 2 ? width - written - 3 : count;
    // Whatever the grid, never past the row.
    todo = std::min(todo, width - actual);
    for (LONG m = 0; m < todo; ++m, pos += step) {
      const LONG px = LONG(std::clamp(pos, 0.0, double(p->srcWidth - 1) * kMeshOne));
      // The clamp above ends exactly on the last column with a zero weight. That column has no
      // right neighbour, so it goes to the vertical reader.
      const LONG col = px >> 14;
      x->hWeight = px & (KV_SUBPIXEL_ONE - 1);
      MeshSeekRead(*x, srcRow, p->srcBit, bits, col);
      (col >= p->srcWidth - 1 ? x->pfnReadVertical : x->pfnReadBilinear)(x);
      x->pfnWrite(x);
      ++actual;
    }
    written += count;
  }
}

void CMeshWarp::HorizontalPass(const tWARP_MESH* mesh, tKVDIBGENERICPARAMS* p) {
  tKVDIBXCHGPARAMS x;
  if (!MeshAccessor(x, *p)) return;
  // Kept aside because the loop sets x.rowOffset to 0 for some rows and must be able to restore
  // it.
  const ptrdiff_t rowOffset = x.rowOffset;
  for (LONG i = 0; i < p->dstHeight; ++i) {
    const int64_t sy = int64_t(p->startY) + int64_t(i) * p->stepY;
    const LONG row = std::min(LONG(sy >> 14), p->srcHeight - 1);
    x.vWeight = LONG(sy & (KV_SUBPIXEL_ONE - 1));
    // There is no row below the last source row, so an offset of 0 blends the row with itself.
    x.rowOffset = (i == p->dstHeight - 1 || row == p->srcHeight - 1) ? 0 : rowOffset;
    const int64_t dat = p->dstBit;
    x.writePtr = p->dstRow + ptrdiff_t(i) * p->dstStride + dat / 8;
    x.writeBit = LONG(dat % 8);
    const double t0 = double(sy) / kMeshOne / p->dstHeight, t1 = double(sy + p->stepY) / kMeshOne / p->dstHeight;
    RenderScanLine(mesh, &x, p, p->srcRow + ptrdiff_t(row) * p->srcStride, p->dstWidth, p->stepX, t0, t1);
  }
}

// RenderScanLine turned by a quarter: the source column and its weight, set by VerticalPass, stay
// fixed while the row, its weight and the row offset change with each pixel.
void CMeshWarp::RenderVertScanLine(const tWARP_MESH* mesh, tKVDIBXCHGPARAMS* x, const tKVDIBGENERICPARAMS* p,
                                   LONG sx, LONG height, LONG stepY, double t0, double t1) {
  const int n = secondCount_;
  const double segment = double(stepY) * (double(height) / (n - 1)) * kMeshOne;
  const double scale = double(height) * kMeshOne;
  const int bits = p->srcDib->biBitCount, dstBits = p->dstDib->biBitCount;
  const LONG col = std::min(sx >> 14, p->srcWidth - 1);
  const bool lastCol = col >= p->srcWidth - 1;
  LONG written = 0, actual = 0;
  for (int k = 0; k < n - 1; ++k) {
    const double low = (double(GetCurMeshPos(mesh, k, t0, scale, kMeshRows)) +
                        GetCurMeshPos(mesh, k, t1, scale, kMeshRows)) / 2;
    const double high = (double(GetCurMeshPos(mesh, k + 1, t0, scale, kMeshRows)) +
                         GetCurMeshPos(mesh, k + 1, t1, scale, kMeshRows)) / 2;
    const LONG lpix = LONG(std::ceil(low / kMeshOne)), hpix = LONG(std::ceil(high / kMeshOne));
    const LONG count = hpix - lpix;
    if (count <= 0 || high <= low) continue;
    const double start = std::round(k * double(stepY) * height / (n - 1));
    const double step = std::round(segment / (high - low));
    double pos = std::round((lpix - low / kMeshOne) * step) + start;
    LONG todo = written + count >= height - 2 ? height - written - 3 : count;
    todo = std::min(todo, height - actual);
    for (LONG m = 0; m < todo; ++m, pos += step) {
      const LONG py = LONG(std::clamp(pos, 0.0, double(p->srcHeight - 1) * kMeshOne));
      const LONG row = py >> 14;
      x->vWeight = py & (KV_SUBPIXEL_ONE - 1);
      x->rowOffset = row >= p->srcHeight - 1 ? 0 : p->srcStride;
      MeshSeekRead(*x, p->srcRow + ptrdiff_t(row) * p->srcStride, p->srcBit, bits, col);
      (lastCol ? x->pfnReadVertical : x->pfnReadBilinear)(x);
      x->pfnWrite(x);
      // The same column of the next stored row.
      x->writePtr += p->dstStride - dstBits / 8;
      ++actual;
    }
    written += count;
  }
}

void CMeshWarp::VerticalPass(const tWARP_MESH* mesh, tKVDIBGENERICPARAMS* p) {
  tKVDIBXCHGPARAMS x;
  // RenderVertScanLine steps down a column by whole bytes, which needs pixels of at least 8 bits.
  if (!MeshAccessor(x, *p) || p->dstWidth < 2 || p->dstDib->biBitCount < 8) return;
  const int dstBits = p->dstDib->biBitCount;
  for (LONG c = 1; c < p->dstWidth; ++c) {
    // Column c reads column c of the intermediate picture, so an identity
    // grid reproduces the source.
    const int64_t sx = int64_t(p->startX) + int64_t(c) * p->stepX;
    x.hWeight = LONG(sx & (KV_SUBPIXEL_ONE - 1));
    const int64_t at = int64_t(p->dstBit) + int64_t(dstBits) * c;
    x.writePtr = p->dstRow + at / 8;
    x.writeBit = LONG(at % 8);
    const double t0 = double(sx) / kMeshOne / p->dstWidth, t1 = double(sx + p->stepX) / kMeshOne / p->dstWidth;
    RenderVertScanLine(mesh, &x, p, LONG(sx), p->dstHeight, p->stepY, t0, t1);
  }
}

// The horizontal pass draws the source into a temporary picture of the destination's type and
// size, then the vertical pass draws that into the destination. Both use dstRect, so the second
// pass reads the area the first one wrote.
int CMeshWarp::Render(BITMAPINFOHEADER* dst, void* dstPixels, const RECT* dstRect, BITMAPINFOHEADER* src,
                      void* srcPixels, const RECT* srcRect, DWORD flags, double t) {
  if (list_ == nullptr || list_->count == 0 || dst == nullptr || src == nullptr) return 0;
  const auto* meshes = static_cast<const tWARP_MESH*>(list_->items);
  tWARP_MESH blended;
  const tWARP_MESH* mesh = &meshes[0];
  // With a single mesh t has no effect. The blend lives on the stack and takes over 32 KB, since
  // the point array has its full 64 x 64 size whatever the counts.
  if (list_->count >= 2) {
    std::memset(&blended, 0, sizeof(blended));
    blended.firstCount = firstCount_;
    blended.secondCount = secondCount_;
    InterpolateMesh(&blended, &meshes[0], &meshes[1], t);
    mesh = &blended;
  }
  BITMAPINFOHEADER* mid = nullptr;
  // Cleared on allocation, because the horizontal pass need not reach every pixel that the
  // vertical pass reads.
  const HRESULT hr = KvDibAlloc(&mid, KvGetPixelType(dst), dst->biWidth, dst->biHeight, nullptr, 0, KVDIB_ZEROINIT);
  if (FAILED(hr)) return int(hr);
  tKVDIBGENERICPARAMS p;
  if (KvDibPrepareGenericParams(&p, mid, nullptr, dstRect, 0, src, srcPixels, srcRect, 0, flags)) {
    HorizontalPass(mesh, &p);
    KvDibCleanupGenericParams(&p);
  }
  // p is filled again from the start for the second pass; each successful preparation is paired
  // with its own cleanup.
  if (KvDibPrepareGenericParams(&p, dst, dstPixels, dstRect, 0, mid, nullptr, dstRect, 0, flags)) {
    VerticalPass(mesh, &p);
    KvDibCleanupGenericParams(&p);
  }
  KvDibFree(mid, 0);
  return 1;
}
