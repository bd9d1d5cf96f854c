// The rasterizer's object, its frames and the scan conversion of polygons
// into fragments filed per line.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "tarnk/imageproc/cubic.h"
#include "tarnk/imaging/abuffer.h"
#include "tarnk/imaging/dib.h"
#include "tarnk/imaging/quantizer.h"

namespace {

// Turns polygons into fragments between pairs of edges, keeps them in one list per target line
// sorted by left x, and holds all drawing back until the frame ends. BeginFrame checks the
// formats, picks the pixel functions and empties the lists; DrawComplexPoly sets up edges and cuts
// lines into bands, which FileBand and InsertIntersect file; EndFrame resolves the lines.
// frameReady_ ties these together: it is set only when BeginFrame reaches its end, and a pool that
// cannot grow clears it, so the later calls draw nothing. Fragments stay valid until the next
// BeginFrame rewinds the pool.
constexpr int32_t kAbOne = 16384;            // one pixel in 1/16384
constexpr int32_t kPoolBlock = 4000;       // fragments per pool block
constexpr int32_t kInitialLines = 2048;
constexpr float kFlatEdge = 1.0f / 64.0f;  // edges flatter than this file nothing
constexpr LONG kTextureFlags = 35;         // interpolating readers on the 8-bit fast path

// The rasterizer reads and writes work pixels as four bytes: the fast path.
bool IsFastType(int type) {
  return type == KVPT_PAL8 || type == KVPT_RGB24 || type == KVPT_RGB32 || type == KVPT_RGBA32;
}

// Fills the description the samplers walk by. A stride of 0 is computed from depth and width, and
// a negative height, a top-down DIB, is taken as its absolute value. Returns false for an empty
// picture or an unknown depth.
bool Describe(const BITMAPINFOHEADER* dib, void* pixels, int32_t stride, tKVABDESC* out) {
  BYTE depths[4];
  const int bits = KvGetPixelBitsPerChannel(KvGetPixelType(dib), depths);
  if (bits <= 0 || dib->biWidth <= 0 || dib->biHeight == 0) return false;
  out->pixels = KvDibBitsOrDefault(dib, pixels);
  out->stride = stride != 0 ? stride : int32_t(KvDibStrideFor(dib->biBitCount, dib->biWidth));
  out->bitsPerPixel = bits;
  out->bytesPerPixel = bits / 8;
  out->width = dib->biWidth;
  out->height = std::abs(dib->biHeight);
  return true;
}

// x of an edge at a y, 1/16384 pixel, for sorting.
int32_t EdgeXAt(const tSCANEDGE& e, float y) {
  // With slope 8192, half a pixel per line, a y two lines below the top adds 16384, one whole
  // pixel.
  return int32_t(double(y - e.top.y) * e.slope) + e.topX;
}

// Selection sort by x at y; equal x: the smaller slope first, then the first found.
void SortEdges(const tSCANEDGE** edges, int count, float y) {
  for (int i = 0; i < count; ++i) {
    int best = i;
    for (int j = i + 1; j < count; ++j) {
      const int32_t xj = EdgeXAt(*edges[j], y), xb = EdgeXAt(*edges[best], y);
      // Edges that leave the same vertex have equal x at its y. The one with the smaller slope
      // lies further left just below, so the tie-break keeps the left and right edges of a pair in
      // order.
      if (xj < xb || (xj == xb && edges[j]->slope < edges[best]->slope)) best = j;
    }
    std::swap(edges[i], edges[best]);
  }
}

// Orients the edge downwards and turns it into start values and changes per line. The caller must
// have dropped flat edges, as every slope is divided by dy. An edge from (0, 0) to (3, 2) gets
// slope 1.5 * 16384 = 24576.
void SetUpEdge(const KV3DVERTEX& a, const KV3DVERTEX& b, KV3DRENDERSTATE state, tSCANEDGE* e) {
  const bool upward = b.y - a.y < 0.0f;
  e->top = upward ? b : a;
  e->bottom = upward ? a : b;
  const float dy = e->bottom.y - e->top.y;
  e->firstLine = int32_t(std::floor(e->top.y));
  e->endLine = int32_t(std::ceil(e->bottom.y));
  e->slope = int32_t(double(e->bottom.x - e->top.x) / dy * kAbOne);
  e->topX = int32_t(double(e->top.x) * kAbOne);
  e->extraSlope = int32_t(double(e->bottom.extra - e->top.extra) / dy * kAbOne);
  e->extraTop = int32_t(double(e->top.extra) * kAbOne);
  if (state == KV3DRS_PERSPECTIVE) {
    // After a perspective projection u and v are not linear on screen, but 1/w, u/w and v/w are,
    // so those are stepped and divided later.
    const float qt = 1.0f / e->top.w, qb = 1.0f / e->bottom.w;
    e->topQ = qt;
    e->topUQ = e->top.u * qt;
    e->topVQ = e->top.v * qt;
    e->dq = (qb - qt) / dy;
    e->duq = (e->bottom.u * qb - e->topUQ) / dy;
    e->dvq = (e->bottom.v * qb - e->topVQ) / dy;
  } else {
    e->dudy = int32_t(double(e->bottom.u - e->top.u) / dy * kAbOne);
    e->dvdy = int32_t(double(e->bottom.v - e->top.v) / dy * kAbOne);
    e->topU = int32_t(double(e->top.u) * kAbOne);
    e->topV = int32_t(double(e->top.v) * kAbOne);
  }
}

}  // namespace

// Null pointers and zero capacities let Cleanup run on an object that never saw Init.
A_Buffer::A_Buffer() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }

A_Buffer::~A_Buffer() { Cleanup(); }

// Failed allocations are not reported here; BeginFrame tries both again and returns 0 if it still
// cannot get them.
void A_Buffer::Init() {
  BuildSubPixelMaskTable();
  // A square-root curve over 0 to 1024: entry 256 holds sqrt(0.25) * 1024 = 512. The last entry is
  // set apart to close the range at exactly 1024.
  for (int i = 0; i < 1024; ++i) weights_[i] = int32_t(std::sqrt(i * 0.0009765625) * 1024.0);
  weights_[1024] = 1024;
  PreAllocateListItems();
  EnsureLineHeads(kInitialLines);
  if (lines_) std::memset(lines_, 0, sizeof(*lines_) * size_t(lineCapacity_));
}

void A_Buffer::BuildSubPixelMaskTable() {
  // Indexed by a 16-bit value, so 0x00F0 gives 4; a 32-bit mask row takes two lookups.
  for (int i = 0; i < 65536; ++i) bitCount_[i] = BYTE(__builtin_popcount(unsigned(i)));
}

// The first pool block; a block that cannot be had leaves the pool empty and
// every BeginFrame refuses.
BOOL A_Buffer::PreAllocateListItems() {
  if (poolBlockCount_ > 0) return TRUE;
  auto** blocks = new (std::nothrow) CScanlineIntersect*[1];
  auto* block = new (std::nothrow) CScanlineIntersect[kPoolBlock];
  // Both allocations must succeed before a member changes, so a failure leaves the pool as it was.
  if (!blocks || !block) {
    delete[] blocks;
    delete[] block;
    return FALSE;
  }
  blocks[0] = block;
  poolBlocks_ = blocks;
  poolBlockCount_ = 1;
  poolCapacity_ = kPoolBlock;
  poolNext_ = 0;
  return TRUE;
}

// Grows the array of list heads and never shrinks it. The old heads are not copied, so this may
// only run while no fragment of the current frame is filed. On failure the old array stays in
// place.
BOOL A_Buffer::EnsureLineHeads(int32_t lines) {
  if (lines <= lineCapacity_) return TRUE;
  auto** heads = new (std::nothrow) CScanlineIntersect*[size_t(lines)]();
  if (!heads) return FALSE;
  delete[] lines_;
  lines_ = heads;
  lineCapacity_ = lines;
  return TRUE;
}

// The next fragment; a new block when the handed-out ones are all filed, or
// null when none can be had.
CScanlineIntersect* A_Buffer::GetIntersectStructure() {
  if (poolNext_ >= poolCapacity_) {
    auto** blocks = new (std::nothrow) CScanlineIntersect*[size_t(poolBlockCount_) + 1];
    auto* block = new (std::nothrow) CScanlineIntersect[kPoolBlock];
    if (!blocks || !block) {
      delete[] blocks;
      delete[] block;
      return nullptr;
    }
    // Only the table of block pointers is copied. The blocks stay where they are, because filed
    // fragments are linked by address.
    std::copy(poolBlocks_, poolBlocks_ + poolBlockCount_, blocks);
    blocks[poolBlockCount_] = block;
    delete[] poolBlocks_;
    poolBlocks_ = blocks;
    ++poolBlockCount_;
    poolCapacity_ += kPoolBlock;
  }
  // Fragment 4005 is slot 5 of block 1.
  CScanlineIntersect* f = &poolBlocks_[poolNext_ / kPoolBlock][poolNext_ % kPoolBlock];
  ++poolNext_;
  *f = CScanlineIntersect();
  return f;
}

void A_Buffer::FreeListItems() {
  for (int32_t i = 0; i < poolBlockCount_; ++i) delete[] poolBlocks_[i];
  delete[] poolBlocks_;
  poolBlocks_ = nullptr;
  // The block count must return to zero, or PreAllocateListItems would take the pool as present
  // and return early.
  poolBlockCount_ = poolCapacity_ = poolNext_ = 0;
}

// Only the texture record owns a map. The background record's pointer is kept null and is not
// freed.
void A_Buffer::FreeInverseMap() {
  KvDibFreeColorQuantizer(const_cast<BYTE*>(frame_.texture.inverseMap));
  frame_.texture.inverseMap = nullptr;
}

// Leaves the tables built by Init alone, so a later BeginFrame can allocate pool and line heads
// again. The pointers are nulled, so the destructor may follow an explicit call.
void A_Buffer::Cleanup() {
  FreeListItems();
  FreeInverseMap();
  delete[] lines_;
  lines_ = nullptr;
  lineCapacity_ = 0;
  delete[] nodes_;
  nodes_ = nullptr;
  nodeCapacity_ = 0;
  frameReady_ = FALSE;
}

// Returns 1 when the frame can take polygons and 0 otherwise. The parameter record is copied, but
// the DIBs and pixels it points to are not, so they must live until EndFrame.
int A_Buffer::BeginFrame(tA_BUFFER_PARAM* p) {
  if (!p) return 0;
  // Must come before the copy below, which would overwrite the only pointer to the last frame's
  // map.
  FreeInverseMap();
  frameReady_ = FALSE;
  frame_ = *p;
  // A pointer that came in with the caller's record must not be freed as if it were this object's.
  frame_.texture.inverseMap = nullptr;
  // Hands the pool's blocks out again from the start; the old lists are stale from here until they
  // are cleared below.
  poolNext_ = 0;
  if (!frame_.target || !frame_.sources[0]) return 0;
  if (frame_.sourceCount < 1 || frame_.sourceCount > KVAB_MAXSOURCES) return 0;
  const int sourceType = KvGetPixelType(frame_.sources[0]);
  const int targetType = KvGetPixelType(frame_.target);
  // One set of read functions serves all sources, so they must share a pixel type.
  for (int i = 1; i < frame_.sourceCount; ++i) {
    if (!frame_.sources[i] || KvGetPixelType(frame_.sources[i]) != sourceType) return 0;
  }
  if (!IsFastType(sourceType) || !IsFastType(targetType)) return 0;
  if (poolCapacity_ == 0 && !PreAllocateListItems()) return 0;

  tKVDIBBLENDPARAMS blend{};
  const float opacity = frame_.blend.opacity;
  blend.mode = 1;
  // The blend record holds the complement of opacity: 0.5 gives 65535 - 32767 = 32768 and 255 -
  // 127 = 128, while opacity_ becomes 8192. Full opacity gives 0, 0 and 16384.
  blend.amount = WORD(65535 - int32_t(opacity * 65535.0f));
  blend.amount8 = BYTE(255 - int32_t(opacity * 255.0f));
  opacity_ = int32_t(opacity * 16384.0f);
  if (FAILED(KvXCHGGetFunctionPointers(targetType, sourceType, kTextureFlags, &frame_.texture, &blend)) ||
      FAILED(KvXCHGGetFunctionPointers(targetType, targetType, kTextureFlags, &frame_.background, &blend))) {
    return 0;
  }
  // Whatever the lookup left here is dropped, so that FreeInverseMap only sees a map created
  // below.
  frame_.texture.inverseMap = nullptr;
  frame_.background.inverseMap = nullptr;
  // A palette target needs a map from colours back to palette entries.
  if (targetType == KVPT_PAL8) {
    BYTE* map = nullptr;
    if (FAILED(KvDibCreateColorQuantizer(&map, frame_.target)) || !map) return 0;
    frame_.texture.inverseMap = map;
  }
  KvXchgSetSourceTable(&frame_.texture, frame_.sources[0]);
  frame_.texture.dstColorTable = KvDibColorTable(frame_.target);
  KvXchgSetSourceTable(&frame_.background, frame_.target);
  frame_.background.dstColorTable = KvDibColorTable(frame_.target);

  if (!Describe(frame_.target, frame_.targetPixels, frame_.targetStride, &frame_.targetDesc)) return 0;
  for (int i = 0; i < frame_.sourceCount; ++i) {
    if (!Describe(frame_.sources[i], frame_.sourcePixels[i], frame_.sourceStrides[i], &frame_.sourceDesc[i])) {
      return 0;
    }
  }
  if (!EnsureLineHeads(frame_.targetDesc.height)) return 0;
  // Old heads would point into fragments the pool is about to reuse.
  std::memset(lines_, 0, sizeof(*lines_) * size_t(lineCapacity_));
  frameReady_ = TRUE;
  return 1;
}

void A_Buffer::DrawPoly(KV3DPOLY* poly, double sx, double sy) { DrawComplexPoly(poly, sx, sy); }

// Works on a local polygon, so the caller's texture coordinates stay unscaled, unlike with
// DrawPoly. The scale of 1.0 rules out the area and cubic samplers, which leaves perspective,
// nearest or bilinear.
void A_Buffer::DrawTriangle(KV3DTRIANGLE* triangle) {
  if (!triangle) return;
  KV3DPOLY poly{};
  std::copy(triangle->vertices, triangle->vertices + 3, poly.vertices);
  poly.textureIndex = triangle->textureIndex;
  poly.vertexCount = 3;
  DrawComplexPoly(&poly, 1.0, 1.0);
}

// The order of the tests decides: perspective beats every quality flag, and low quality beats the
// scale tests. 20480 is a scale of 1.25. With both flags allowed, scales 2.0 and 1.0 give area,
// 0.5 and 0.5 cubic, 2.0 and 0.5 the mixed sampler, and 1.1 and 1.1 bilinear.
KVABSAMPLER A_Buffer::ChooseSampler(const tA_BUFFER_PARAM* frame, int32_t sx16, int32_t sy16) {
  const DWORD q = frame->quality;
  if (frame->renderState == KV3DRS_PERSPECTIVE) return &SamplePerspective;
  if ((q & KVAB_QUALITY_MASK) < 3) return &SampleNearest;
  if ((q & KVAB_ALLOW_AREA) && sx16 >= kAbOne && sy16 >= kAbOne && (sx16 > 20480 || sy16 > 20480)) {
    return &SampleArea;
  }
  if ((q & KVAB_ALLOW_CUBIC) && sx16 < kAbOne - 1 && sy16 < kAbOne - 1) return &SampleCubic;
  if ((q & KVAB_ALLOW_AREA) && (q & KVAB_ALLOW_CUBIC) && ((sx16 > kAbOne) != (sy16 > kAbOne))) return &SampleCubicArea;
  return &SampleBilinear;
}

// Scales the texture coordinates in place, so a caller that draws the same polygon again must
// first set them back to the 0-1 range.
void A_Buffer::DrawComplexPoly(KV3DPOLY* poly, double sx, double sy) {
  if (!frameReady_ || !poly) return;
  const int count = poly->vertexCount;
  if (count < KV3D_MINVERTICES || count > KV3D_MAXVERTICES) return;
  if (poly->textureIndex < 0 || poly->textureIndex >= frame_.sourceCount) return;

  // Sampler and texture extent; u and v become texels in the caller's polygon.
  const int32_t sx16 = int32_t(sx * kAbOne), sy16 = int32_t(sy * kAbOne);
  const KVABSAMPLER sampler = ChooseSampler(&frame_, sx16, sy16);
  if (sampler == &SampleCubic || sampler == &SampleCubicArea) KvBuildCubicWeights();
  const tKVABDESC& source = frame_.sourceDesc[poly->textureIndex];
  // Bilinear maps 1.0 to the last texel's index: on a source 100 wide, u = 1 becomes 99, and 100
  // with the other samplers.
  const int bilinear = sampler == &SampleBilinear ? 1 : 0;
  const float extentU = float(source.width - bilinear), extentV = float(source.height - bilinear);
  for (int i = 0; i < count; ++i) {
    poly->vertices[i].u *= extentU;
    poly->vertices[i].v *= extentV;
  }

  // Edges; near-horizontal ones take no part.
  tSCANEDGE edges[KV3D_MAXVERTICES];
  int edgeCount = 0;
  int32_t firstLine = INT32_MAX, endLine = INT32_MIN;
  for (int i = 0; i < count; ++i) {
    const KV3DVERTEX& a = poly->vertices[i];
    const KV3DVERTEX& b = poly->vertices[(i + 1) % count];
    // Written as a negated test so that a NaN height is dropped too. What passes has a dy that
    // SetUpEdge can divide by.
    if (!(std::fabs(b.y - a.y) > kFlatEdge)) continue;
    SetUpEdge(a, b, frame_.renderState, &edges[edgeCount]);
    firstLine = std::min(firstLine, edges[edgeCount].firstLine);
    endLine = std::max(endLine, edges[edgeCount].endLine);
    ++edgeCount;
  }
  if (edgeCount < 2) return;

  const int32_t height = frame_.targetDesc.height;
  const tSCANEDGE* active[KV3D_MAXVERTICES];
  // Clamped to the target, because y indexes the list heads.
  for (int32_t y = std::max(firstLine, 0); y < std::min(endLine, height); ++y) {
    int activeCount = 0;
    for (int i = 0; i < edgeCount; ++i) {
      if (edges[i].firstLine <= y && y < edges[i].endLine) active[activeCount++] = &edges[i];
    }
    if (activeCount == 0) continue;
    const float fy = float(y), fy1 = float(y + 1);
    // Cuts: vertices strictly inside the line split it into bands.
    float cuts[2 * KV3D_MAXVERTICES + 2];
    int cutCount = 0;
    for (int i = 0; i < activeCount; ++i) {
      const tSCANEDGE& e = *active[i];
      // Strict comparisons: a vertex exactly on a line boundary needs no cut. Each active edge
      // adds two cuts at most, which with the line's own borders is what the array holds.
      if (e.top.y > fy && e.top.y < fy1) cuts[cutCount++] = e.top.y;
      if (e.bottom.y > fy && e.bottom.y < fy1) cuts[cutCount++] = e.bottom.y;
    }
    // Without a cut every active edge spans the whole line, so one band is enough.
    if (cutCount == 0) {
      SortEdges(active, activeCount, fy);
      FileBand(active, activeCount, fy, fy1, y, poly, sampler, sx16, sy16);
      continue;
    }
    cuts[cutCount++] = fy;
    cuts[cutCount++] = fy1;
    std::sort(cuts, cuts + cutCount);
    cutCount = int(std::unique(cuts, cuts + cutCount) - cuts);
    for (int k = 0; k + 1 < cutCount; ++k) {
      const float b0 = cuts[k], b1 = cuts[k + 1];
      const tSCANEDGE* band[KV3D_MAXVERTICES];
      int bandCount = 0;
      for (int i = 0; i < activeCount; ++i) {
        // Half-open, so where one edge ends and the next begins at b0 only the lower one joins the
        // band, which keeps the pairing even.
        if (active[i]->top.y <= b0 && b0 < active[i]->bottom.y) band[bandCount++] = active[i];
      }
      SortEdges(band, bandCount, b0);
      FileBand(band, bandCount, b0, b1, y, poly, sampler, sx16, sy16);
    }
  }
}

// Pairs the sorted edges (an unpaired last one is skipped) and files a
// fragment for each pair.
void A_Buffer::FileBand(const tSCANEDGE* const* edges, int count, float y0, float y1, int line, const KV3DPOLY* poly,
                        KVABSAMPLER sampler, int32_t sx16, int32_t sy16) {
  // Even-odd filling: four sorted edges give fragments 0-1 and 2-3, and the gap between 1 and 2
  // stays empty.
  for (int i = 0; i + 1 < count; i += 2) {
    CScanlineIntersect* f = GetIntersectStructure();
    if (!f) {
      frameReady_ = FALSE;  // the frame is refused rather than drawn in part
      return;
    }
    // Sets the corners and the sort key that InsertIntersect works with, so it must come first.
    f->SetCurVal(edges[i], edges[i + 1], frame_.renderState, y0, y1);
    f->sourceIndex = poly->textureIndex;
    InsertIntersect(f, line, sampler, sx16, sy16);
  }
}

// Sampler and scales are stored with the fragment because it is drawn only in EndFrame. A fragment
// wholly off the target is not filed but has still used up its pool slot.
void A_Buffer::InsertIntersect(CScanlineIntersect* f, int line, KVABSAMPLER sampler, int32_t sx16, int32_t sy16) {
  if (!ClipIntersect(f)) return;
  f->sampler = sampler;
  f->sx16 = sx16;
  f->sy16 = sy16;
  // Walking the address of the link lets the head be replaced like any other. The walk stops at an
  // equal key, so a new fragment goes before older ones with the same left x.
  CScanlineIntersect** link = &lines_[line];
  while (*link && (*link)->minLeftX < f->minLeftX) link = &(*link)->next;
  f->next = *link;
  *link = f;
}

// Clamps the corners to the target's width and moves the texture start along by the amount cut
// off. Returns 0 when nothing is left to draw.
int A_Buffer::ClipIntersect(CScanlineIntersect* f) {
  const int32_t W = frame_.targetDesc.width * kAbOne;
  if (f->ltx > W && f->lbx > W) return 0;
  if (f->rtx < 0 && f->rbx < 0) return 0;
  const auto inside = [W](int32_t x) { return x >= 0 && x <= W; };
  if (inside(f->ltx) && inside(f->lbx) && inside(f->rtx) && inside(f->rbx)) return 1;
  // Measured before the corners are clamped, since the texture values still span the unclipped
  // width. 64-bit, as far-off corners could overflow the difference.
  const int64_t fullWidth = int64_t(std::max(f->rtx, f->rbx)) - std::min(f->ltx, f->lbx);
  int32_t clipLeft = 0, clipRight = 0;
  for (int32_t* x : {&f->ltx, &f->lbx}) {
    if (*x < 0) {
      // The larger overhang counts: corners at -8192 and -16384 give clipLeft 16384, one pixel.
      clipLeft = std::max(clipLeft, -*x);
      *x = 0;
    }
  }
  for (int32_t* x : {&f->rtx, &f->rbx}) {
    if (*x > W) {
      clipRight = std::max(clipRight, *x - W);
      *x = W;
    }
  }
  if (clipLeft == 0 && clipRight == 0) return 1;
  if (frame_.renderState == KV3DRS_PERSPECTIVE) {
    // The perspective gradients are per whole pixel, so the cut is converted from 1/16384 units
    // first.
    const float pixels = float(clipLeft) / kAbOne;
    f->uqlt += pixels * f->duq;
    f->vqlt += pixels * f->dvq;
    f->qlt += pixels * f->dq;
  } else if (fullWidth > 0) {
    // Texels per pixel in 1/16384. With du 32768, two texels per pixel, and half a pixel cut off,
    // (8192 * 32768) >> 14 moves ult by 16384, one texel.
    const int64_t du = (int64_t(f->urt - f->ult) * kAbOne) / fullWidth;
    const int64_t dv = (int64_t(f->vrt - f->vlt) * kAbOne) / fullWidth;
    f->ult += int32_t((clipLeft * du) >> 14);
    f->vlt += int32_t((clipLeft * dv) >> 14);
    f->urt -= int32_t((clipRight * du) >> 14);
    f->vrt -= int32_t((clipRight * dv) >> 14);
  }
  // The sort key must follow the clamped corners, because InsertIntersect sorts by it next.
  f->minLeftX = std::min(f->ltx, f->lbx);
  return 1;
}

// Draws the filed lines from top to bottom, or none if the frame was refused or the nodes cannot
// be allocated.
void A_Buffer::EndFrame() {
  if (frameReady_ && lines_) {
    // The active list never holds more nodes than the frame has fragments.
    if (poolNext_ > nodeCapacity_) {
      auto* nodes = new (std::nothrow) tACTIVEREGIONLIST[size_t(poolNext_)];
      if (nodes) {
        // The old nodes hold nothing worth keeping between frames, so they are freed without a
        // copy.
        delete[] nodes_;
        nodes_ = nodes;
        nodeCapacity_ = poolNext_;
      }
    }
    if (poolNext_ <= nodeCapacity_) {
      const int32_t height = std::min(frame_.targetDesc.height, lineCapacity_);
      for (int32_t y = 0; y < height; ++y) {
        if (lines_[y]) DrawScanLine(y);
      }
    }
  }
  // Runs for a refused frame too, so the map does not outlive the frame.
  FreeInverseMap();
}
