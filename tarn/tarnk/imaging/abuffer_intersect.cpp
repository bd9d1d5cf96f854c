// A fragment's corners and texture values, and its walk across its line one
// pixel at a time: the texture coordinate of each pixel and the piece of the
// fragment inside it as up to four edge segments.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "tarnk/imaging/abuffer.h"

namespace {

// Turns the part of a fragment within one line into a four-cornered piece and walks it pixel by
// pixel. SetCurVal must run first: it stores the corners and texture values that PreStep and Step
// read. PreStep sets up a SCANLINESTEP for the first pixel, and Step moves it one pixel right
// until done is set. Both end by having PieceInPixel describe the piece in the current pixel, with
// ClipEdge doing the work where an edge may cross it. Positions are in 1/16384 pixel.
constexpr int32_t kAbufferIntersectOne = 16384;

// The slope is in 1/16384 pixel per line while y counts whole lines: topX 32768, slope 8192 and y
// half a line below the top give 36864, or 2.25 pixels.
int32_t EdgeX(const tSCANEDGE* e, float y) {
  return int32_t((double(e->slope) * (1.0 / kAbufferIntersectOne) * double(y - e->top.y) + double(e->topX) / kAbufferIntersectOne) * kAbufferIntersectOne);
}

int32_t EdgeU(const tSCANEDGE* e, float y) { return int32_t(double(e->dudy) * double(y - e->top.y)) + e->topU; }
int32_t EdgeV(const tSCANEDGE* e, float y) { return int32_t(double(e->dvdy) * double(y - e->top.y)) + e->topV; }

enum AbSide { kLeftOf, kInside, kRightOf };

// The y where the segment (x1, y1)-(x2, y2) crosses x = b.
int32_t CrossingY(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t b) {
  if (x2 == x1) return y1;
  return int32_t(y1 + (int64_t(y2) - y1) * (int64_t(b) - x1) / (int64_t(x2) - x1));
}

struct Segments {
  tKVABSEGMENT* out;
  int32_t count;
  // One ClipEdge call adds at most two segments, so the two edges of a pixel fit the four places.
  void Add(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (count < 4) out[count++] = {x0, y0, x1, y1};
  }
};

// One edge of the fragment against the pixel, in pixel-local coordinates.
void ClipEdge(bool isLeft, int32_t xa, int32_t ya, int32_t xb, int32_t yb, Segments* s) {
  if (xb < xa) {
    std::swap(xa, xb);
    std::swap(ya, yb);
  }
  const auto side = [](int32_t x) { return x < 0 ? kLeftOf : x < kAbufferIntersectOne ? kInside : kRightOf; };
  const AbSide a = side(xa), b = side(xb);
  if (a == kRightOf || (a == kLeftOf && b == kLeftOf && !isLeft)) return;
  // A left edge wholly left of the pixel acts as the pixel's left border, because the coverage
  // mask fills what is right of a segment.
  if (a == kLeftOf && b == kLeftOf) {
    s->Add(0, ya, 0, yb);
    return;
  }
  if (a == kInside && b == kInside) {
    s->Add(xa, ya, xb, yb);
    return;
  }
  if (a == kInside) {  // the larger end right of the pixel
    s->Add(xa, ya, kAbufferIntersectOne, CrossingY(xa, ya, xb, yb, kAbufferIntersectOne));
    return;
  }
  // The smaller end left of the pixel.
  const int32_t yLeft = CrossingY(xa, ya, xb, yb, 0);
  // Where the left edge runs outside, the pixel's border stands in for it. From (-8192, 0) to
  // (8192, 16384), yLeft is 8192: a border piece from 0 to 8192, then the edge to (8192, 16384).
  if (isLeft) {
    s->Add(0, ya, 0, yLeft);
    if (b == kInside) s->Add(0, yLeft, xb, yb);
    else s->Add(0, yLeft, kAbufferIntersectOne, CrossingY(xa, ya, xb, yb, kAbufferIntersectOne));
  } else {
    if (b == kInside) s->Add(0, yLeft, xb, yb);
    else s->Add(0, yLeft, kAbufferIntersectOne, CrossingY(xa, ya, xb, yb, kAbufferIntersectOne));
    // Rows where the right edge lies left of the pixel hold nothing of the fragment; this border
    // piece XORs out what the left edge filled there.
    s->Add(0, yLeft, 0, ya);
  }
}

}  // namespace

void CScanlineIntersect::SetCurVal(const tSCANEDGE* left, const tSCANEDGE* right, KV3DRENDERSTATE state, float y0,
                                   float y1) {
  const int32_t top = int32_t(double(y0) * kAbufferIntersectOne), bottom = int32_t(double(y1) * kAbufferIntersectOne);
  ltx = EdgeX(left, y0);
  lbx = EdgeX(left, y1);
  rtx = EdgeX(right, y0);
  rbx = EdgeX(right, y1);
  lty = rty = top;
  lby = rby = bottom;
  minLeftX = std::min(ltx, lbx);
  sourceIndex = 0;
  if (state == KV3DRS_PERSPECTIVE) {
    const float dt0 = y0 - left->top.y, dt1 = y1 - left->top.y, rt0 = y0 - right->top.y;
    qlt = left->topQ + left->dq * dt0;
    uqlt = left->topUQ + left->duq * dt0;
    vqlt = left->topVQ + left->dvq * dt0;
    qlb = left->topQ + left->dq * dt1;
    uqlb = left->topUQ + left->duq * dt1;
    vqlb = left->topVQ + left->dvq * dt1;
    const float width = float(rtx - ltx) / kAbufferIntersectOne;
    // Corners are whole 1/16384 pixels, so the smallest non-zero width is about 6.1e-5 and this
    // catches equal corners, which would divide by zero.
    if (std::fabs(width) < 1e-5f) {
      dq = duq = dvq = 0.0f;
    } else {
      dq = (right->topQ + right->dq * rt0 - qlt) / width;
      duq = (right->topUQ + right->duq * rt0 - uqlt) / width;
      dvq = (right->topVQ + right->dvq * rt0 - vqlt) / width;
    }
  } else {
    ult = EdgeU(left, y0);
    vlt = EdgeV(left, y0);
    ulb = EdgeU(left, y1);
    vlb = EdgeV(left, y1);
    urt = EdgeU(right, y0);
    vrt = EdgeV(right, y0);
  }
}

// Starts the walk at the pixel the fragment's leftmost corner lies in.
void CScanlineIntersect::PreStep(SCANLINESTEP* s, int line, void*, KV3DRENDERSTATE state) {
  s->minLeft = std::min(ltx, lbx);
  s->maxLeft = std::max(ltx, lbx);
  s->minRight = std::min(rtx, rbx);
  s->maxRight = std::max(rtx, rbx);
  s->left = s->minLeft;
  s->right = (s->minLeft + kAbufferIntersectOne) & ~(kAbufferIntersectOne - 1);
  s->lineBottom = (line + 1) * kAbufferIntersectOne;
  s->started = FALSE;
  s->done = FALSE;
  if (state == KV3DRS_PERSPECTIVE) {
    s->uq = uqlb;
    s->vq = vqlb;
    s->q = qlb;
    s->startUQ = uqlt;
    s->startVQ = vqlt;
    s->startQ = qlt;
    s->duq = duq;
    s->dvq = dvq;
    s->dq = dq;
  } else {
    s->u = ulb;
    s->v = vlb;
    s->startU = ult;
    s->startV = vlt;
    const int32_t run = ltx - s->minLeft;
    // Texture change per pixel along the left edge: 32768 over a run of 32768 gives 16384, one
    // texel. A run of one pixel or less gets 0, which also keeps a zero run out of the division.
    s->du = run > kAbufferIntersectOne ? int32_t((int64_t(ult) - ulb) * kAbufferIntersectOne / run) : 0;
    s->dv = run > kAbufferIntersectOne ? int32_t((int64_t(vlt) - vlb) * kAbufferIntersectOne / run) : 0;
  }
  // A left-top corner inside the first pixel starts the walk across the top
  // at once, so a pixel-aligned polygon samples its first column at the
  // band's top like every other column.
  if (ltx < s->right) {
    s->started = TRUE;
    if (state == KV3DRS_PERSPECTIVE) {
      s->uq = uqlt;
      s->vq = vqlt;
      s->q = qlt;
    } else {
      s->u = ult;
      s->v = vlt;
      s->du = int32_t((int64_t(urt) - ult) * kAbufferIntersectOne / std::max<int32_t>(1, rtx - ltx));
      s->dv = int32_t((int64_t(vrt) - vlt) * kAbufferIntersectOne / std::max<int32_t>(1, rtx - ltx));
    }
  }
  PieceInPixel(s);
  if (s->right >= s->maxRight) s->done = TRUE;
}

int CScanlineIntersect::Step(SCANLINESTEP* s, KV3DRENDERSTATE state, int) {
  if (s->done) return 0;
  const bool perspective = state == KV3DRS_PERSPECTIVE;
  if (ltx < s->right) {
    // Until here u and v followed the left edge from its bottom corner; at the top corner they
    // restart from its own values and take the gradient across the top.
    if (!s->started) {
      s->started = TRUE;
      if (perspective) {
        s->uq = s->startUQ;
        s->vq = s->startVQ;
        s->q = s->startQ;
      } else {
        s->u = s->startU;
        s->v = s->startV;
        s->du = int32_t((int64_t(urt) - ult) * kAbufferIntersectOne / std::max<int32_t>(1, rtx - ltx));
        s->dv = int32_t((int64_t(vrt) - vlt) * kAbufferIntersectOne / std::max<int32_t>(1, rtx - ltx));
      }
    }
    if (ltx >= s->left) {  // the corner lies in this pixel: a partial step
      // Moves from the corner to the pixel's right border, so that later whole steps land on
      // borders: a corner at 20480 with the border at 32768 moves 12288, three quarters of du.
      const int32_t part = s->right - ltx;
      if (perspective) {
        const float f = float(part) / kAbufferIntersectOne;
        s->uq += s->duq * f;
        s->vq += s->dvq * f;
        s->q += s->dq * f;
      } else {
        s->u += int32_t((int64_t(s->du) * part) >> 14);
        s->v += int32_t((int64_t(s->dv) * part) >> 14);
      }
    } else if (perspective) {
      s->uq += s->duq;
      s->vq += s->dvq;
      s->q += s->dq;
    } else {
      s->u += s->du;
      s->v += s->dv;
    }
  } else if (perspective) {
    s->uq += s->duq;
    s->vq += s->dvq;
    s->q += s->dq;
  } else {
    s->u += s->du;
    s->v += s->dv;
  }
  s->left = s->right;
  s->right += kAbufferIntersectOne;
  PieceInPixel(s);
  if (s->left >= s->maxRight) s->done = TRUE;
  return 1;
}

void CScanlineIntersect::PieceInPixel(SCANLINESTEP* s) {
  if (s->left > s->maxLeft && s->right < s->minRight) {
    // A count of -1 tells DrawScanLine that the pixel is wholly covered: it counts 1024 sub-pixels
    // and builds no mask.
    if (lty % kAbufferIntersectOne == 0 && lby - lty == kAbufferIntersectOne) {
      s->segmentCount = -1;
      return;
    }
    const int32_t top = lty - (s->lineBottom - kAbufferIntersectOne), bottom = lby - (s->lineBottom - kAbufferIntersectOne);
    s->segments[0] = {0, top, 0, bottom};
    s->segments[1] = {kAbufferIntersectOne, top, kAbufferIntersectOne, bottom};
    s->segmentCount = 2;
    return;
  }
  ClipToPixelBoundries(s);
}

void CScanlineIntersect::ClipToPixelBoundries(SCANLINESTEP* s) {
  // In the first pixel, left is the leftmost corner rather than a border, so it is rounded down to
  // find the pixel's origin.
  const int32_t ox = s->left & ~(kAbufferIntersectOne - 1), oy = s->lineBottom - kAbufferIntersectOne;
  Segments segments{s->segments, 0};
  // The left edge goes first because the first segment fills the mask and the later ones are XORed
  // into it.
  ClipEdge(true, ltx - ox, lty - oy, lbx - ox, lby - oy, &segments);
  ClipEdge(false, rtx - ox, rty - oy, rbx - ox, rby - oy, &segments);
  s->segmentCount = segments.count;
}
