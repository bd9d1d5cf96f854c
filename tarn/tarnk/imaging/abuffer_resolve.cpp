// Resolving one line: every pixel's fragments are counted in a 32 x 32
// sub-pixel mask, earlier fragments hiding later ones, their samples are
// weighted by what they show and the sum is blended into the target.
#include <algorithm>
#include <cstdint>

#include "tarnk/imaging/abuffer.h"

namespace {

constexpr int32_t kAbufferResolveOne = 16384;
constexpr int32_t kSubPixel = 512;  // one of the 32 sub-rows or sub-columns

}  // namespace

int A_Buffer::CountBits(const SUBPIXELMASK* mask) {
  int count = 0;
  for (const uint32_t row : mask->rows) count += bitCount_[row & 0xFFFF] + bitCount_[row >> 16];
  return count;
}

// Sets in the mask the sub-pixels right of each segment, XORing the later
// segments in: what is right of an odd number of edges is inside the piece.
void A_Buffer::GetSubPixelCoverage(SCANLINESTEP* s, SUBPIXELMASK* mask) {
  for (int k = 0; k < s->segmentCount; ++k) {
    const tKVABSEGMENT& seg = s->segments[k];
    int32_t x0 = std::clamp(seg.x0, 0, kAbufferResolveOne), y0 = std::clamp(seg.y0, 0, kAbufferResolveOne);
    int32_t x1 = std::clamp(seg.x1, 0, kAbufferResolveOne), y1 = std::clamp(seg.y1, 0, kAbufferResolveOne);
    if (y1 <= y0) {
      std::swap(x0, x1);
      std::swap(y0, y1);
    }
    const int32_t r0 = y0 >> 9, r1 = y1 >> 9;
    if (k == 0) {
      for (int32_t r = 0; r < 32; ++r) {
        if (r < r0 || r >= r1) mask->rows[r] = 0;
      }
    }
    const int32_t step = r1 - r0 - 1 >= 1 ? (x1 - x0) / (r1 - r0 - 1) : 0;
    int32_t x = x0;
    for (int32_t r = r0; r < r1 && r < 32; ++r) {
      const int32_t column = std::clamp(x, 0, kAbufferResolveOne) >> 9;
      const uint32_t right = column < 32 ? ~0u >> column : 0u;
      if (k == 0) mask->rows[r] = right;
      else mask->rows[r] ^= right;
      x += r == r0 ? int32_t((int64_t((r0 + 1) * kSubPixel - y0) * step) >> 14) : step;
    }
  }
  if (s->segmentCount <= 0) {
    for (uint32_t& row : mask->rows) row = 0;
  }
}

void A_Buffer::DrawScanLine(int line) {
  const tKVABDESC& target = frame_.targetDesc;
  CScanlineIntersect* pending = lines_[line];
  // A fragment starting at or beyond the right edge has nothing to draw; one
  // starting in the last column still covers it.
  if ((pending->minLeftX >> 14) >= target.width) return;
  int32_t pixel = pending->minLeftX >> 14;
  int32_t boundary = (pending->minLeftX + kAbufferResolveOne) & ~(kAbufferResolveOne - 1);
  tKVDIBXCHGPARAMS& texture = frame_.texture;
  const int32_t row = target.height - 1 - line;
  texture.writePtr = target.pixels + ptrdiff_t(row) * target.stride + (ptrdiff_t(pixel) * target.bitsPerPixel) / 8;
  texture.writeBit = (pixel * target.bitsPerPixel) % 8;

  const KV3DRENDERSTATE state = frame_.renderState;
  int32_t used = 0;
  tACTIVEREGIONLIST* active = nullptr;
  tACTIVEREGIONLIST** activeEnd = &active;
  while ((pending || active) && pixel < target.width) {
    while (pending && pending->minLeftX < boundary && used < nodeCapacity_) {
      tACTIVEREGIONLIST* node = &nodes_[used++];
      node->fragment = pending;
      node->next = nullptr;
      *activeEnd = node;
      activeEnd = &node->next;
      pending->PreStep(&node->step, line, nullptr, state);
      pending = pending->next;
    }
    if (!active) {
      texture.writePtr += target.bytesPerPixel;
      texture.writeBit = (texture.writeBit + target.bitsPerPixel) % 8;
    } else {
      int32_t sums[4] = {0, 0, 0, 0};  // blue, green, red, alpha
      int32_t covered = 0;
      SUBPIXELMASK shown{};
      bool shownStarted = false;
      for (tACTIVEREGIONLIST** link = &active; *link;) {
        tACTIVEREGIONLIST* node = *link;
        tKVPIXEL32 sample{};
        int32_t count;
        if (node->step.segmentCount == -1) {
          node->fragment->sampler(node, &sample, &frame_);
          sums[0] = sample.blue;
          sums[1] = sample.green;
          sums[2] = sample.red;
          sums[3] = sample.alpha;
          count = 1024;
        } else {
          if (!shownStarted) {
            shown = SUBPIXELMASK{};
            shownStarted = true;
          }
          GetSubPixelCoverage(&node->step, &node->mask);
          for (int r = 0; r < 32; ++r) {
            node->mask.rows[r] &= ~shown.rows[r];
            shown.rows[r] |= node->mask.rows[r];
          }
          count = CountBits(&node->mask);
          node->fragment->sampler(node, &sample, &frame_);
          sums[0] += (sample.blue * count) >> 10;
          sums[1] += (sample.green * count) >> 10;
          sums[2] += (sample.red * count) >> 10;
          sums[3] += (sample.alpha * count) >> 10;
        }
        covered += count;
        node->fragment->Step(&node->step, state, count);
        if (node->step.done) {
          *link = node->next;
          if (activeEnd == &node->next) activeEnd = link;
        } else {
          link = &node->next;
        }
      }
      covered = std::min(covered, 1024);
      // Overlapping polygons can add up past a byte: keep the brightest value.
      for (int32_t& sum : sums) sum = std::min(sum, 255);
      WritePixel(&frame_.blend, opacity_, &texture, &frame_.background, weights_[covered], sums[2], sums[1], sums[0],
                 sums[3]);
    }
    boundary += kAbufferResolveOne;
    ++pixel;
  }
}
