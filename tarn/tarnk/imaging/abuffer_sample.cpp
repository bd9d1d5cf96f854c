// The rasterizer's texture samplers, which turn a fragment's texture
// coordinate into one colour, and the pixel blend that mixes a pixel's
// weighted colour into the target.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "tarnk/imageproc/cubic.h"
#include "tarnk/imaging/abuffer.h"

namespace {

// Fetches a colour for a fragment at the texture coordinate held in its step, and mixes the
// finished pixel into the target. DrawScanLine calls the sampler of each fragment in a pixel,
// weights the results by coverage and passes the sum to WritePixel. The samplers differ in which
// texels they take and how they weight them, in 1/16384 fixed point. Texel reads and the target
// write share one record, frame->texture, whose pixel[0] holds the result of a read and later the
// colour to write.
constexpr int32_t kAbufferSampleOne = 16384;

const tKVABDESC& SourceOf(const tACTIVEREGIONLIST* node, const tA_BUFFER_PARAM* frame) {
  return frame->sourceDesc[node->fragment->sourceIndex];
}

// Points the texture record's read cursor at texel (x, y), counted from the
// picture's left and top.
void SeekTexel(tKVDIBXCHGPARAMS* r, const tKVABDESC& s, int32_t x, int32_t y) {
  // Rows are stored bottom up, so y = 0 is the last row in memory. With 4 bits per pixel, x = 3
  // lands on byte 1, bit 4.
  r->readPtr = s.pixels + ptrdiff_t(s.height - 1 - y) * s.stride + (ptrdiff_t(x) * s.bitsPerPixel) / 8;
  r->readBit = (x * s.bitsPerPixel) % 8;
}

void ReadTexel(tKVDIBXCHGPARAMS* r, const tKVABDESC& s, int32_t x, int32_t y, BYTE out[4]) {
  // Coordinates outside the picture repeat its border texel, so callers may pass taps beyond the
  // edge; the picture must be at least 1 x 1.
  SeekTexel(r, s, std::clamp(x, 0, s.width - 1), std::clamp(y, 0, s.height - 1));
  r->pfnRead(r);
  std::copy(r->pixel[0].b, r->pixel[0].b + 4, out);
}

void Output(const BYTE* channels, tKVPIXEL32* out) { *out = {channels[0], channels[1], channels[2], channels[3]}; }

// Bilinear at (u, v) in 1/16384 texel, the position kept where all four
// taps lie inside the picture.
void Bilinear(int32_t u, int32_t v, tKVPIXEL32* out, tA_BUFFER_PARAM* frame, const tKVABDESC& s) {
  tKVDIBXCHGPARAMS* r = &frame->texture;
  // A picture one texel across has no neighbour to mix with on that axis:
  // texel 0 with weight 0.
  if (s.width == 1) u = 0;
  else if ((u >> 14) >= s.width - 1) u = (s.width - 2) * kAbufferSampleOne;
  else if (u < 0) u = 0;
  if (s.height == 1) v = 0;
  else if ((v >> 14) >= s.height - 1) v = (s.height - 2) * kAbufferSampleOne;
  else if (v < 0) v = 0;
  // Both are non-negative by now, so the remainder is the weight of the next texel: u = 40960 is
  // texel 2 with a weight of 8192, half, for texel 3.
  const int32_t hWeight = u % kAbufferSampleOne, vWeight = v % kAbufferSampleOne;
  // The four-tap read needs a neighbour on both axes. Here two texels are mixed along the axis
  // that has one; in a 1 x 1 picture both are texel 0.
  if (s.width == 1 || s.height == 1) {
    BYTE a[4], b[4], mixed[4];
    ReadTexel(r, s, u >> 14, v >> 14, a);
    ReadTexel(r, s, (u >> 14) + (s.width > 1), (v >> 14) + (s.height > 1), b);
    const int32_t weight = s.width > 1 ? hWeight : vWeight;
    for (int k = 0; k < 4; ++k) mixed[k] = BYTE((a[k] * (kAbufferSampleOne - weight) + b[k] * weight) / kAbufferSampleOne);
    Output(mixed, out);
    return;
  }
  SeekTexel(r, s, u >> 14, v >> 14);
  // The next picture row lies one stride lower in memory, hence the negative offset.
  r->rowOffset = -ptrdiff_t(s.stride);
  r->hWeight = hWeight;
  r->vWeight = vWeight;
  r->pfnReadBilinear(r);
  Output(r->pixel[0].b, out);
}

BYTE ClampByte(int64_t v) { return BYTE(std::clamp<int64_t>(v, 0, 255)); }

// The footprint of the area sampler along one axis: the texels from the
// footprint's start to its end and each one's overlap, 1/16384.
struct Span {
  int32_t first = 0, count = 0;
  int32_t overlaps[64] = {};
};

void FootprintSpan(int32_t centre, int32_t size16, int32_t texels, Span* span, int32_t* from, int32_t* to) {
  const int32_t limit = texels * kAbufferSampleOne;
  centre = std::clamp(centre, 0, limit);
  // Clipping at the picture's border shrinks the footprint, and the callers divide by the clipped
  // size, so the part outside does not darken the result.
  const int32_t a = std::clamp(centre - size16 / 2, 0, limit), b = std::clamp(centre + size16 / 2, 0, limit);
  *from = a;
  *to = b;
  span->first = a / kAbufferSampleOne;
  const int32_t end = (b + kAbufferSampleOne - 1) / kAbufferSampleOne;  // the texel after the last
  span->count = std::clamp(end - span->first, 0, 64);
  for (int32_t i = 0; i < span->count; ++i) {
    const int32_t start = (span->first + i) * kAbufferSampleOne;
    // Centre 40960 and size 40960 give a = 20480 and b = 61440: texels 1 to 3 with overlaps 12288,
    // 16384 and 12288, 40960 in all.
    if (i == 0) span->overlaps[i] = span->count > 1 ? start + kAbufferSampleOne - a : b - a;
    else if (i == span->count - 1 && b % kAbufferSampleOne != 0) span->overlaps[i] = b - start;
    else span->overlaps[i] = kAbufferSampleOne;
  }
}

void CubicTaps(int32_t position, int32_t size16, int32_t texels, int32_t taps[4], int32_t weights[4]) {
  // Position 32768 with size 16384 gives X = 49152, so c = 3, f = 0 and the taps are texels 1 to
  // 4.
  const int32_t X = position + size16 / 2 + kAbufferSampleOne / 2;
  const int32_t c = X / kAbufferSampleOne, f = X % kAbufferSampleOne;
  const KvCubicWeights& table = KvCubicTable();
  // Four neighbouring values of f share a table entry. The clamp also covers a negative X, whose
  // remainder is negative or 0.
  const int32_t entry = std::clamp(f >> 2, 0, KV_CUBIC_ENTRIES - 1);
  for (int k = 0; k < 4; ++k) {
    taps[k] = std::clamp(c - 2 + k, 0, texels - 1);
    weights[k] = table.i[entry][k];
  }
}

}  // namespace

void A_Buffer::SampleNearest(tACTIVEREGIONLIST* node, tKVPIXEL32* out, tA_BUFFER_PARAM* frame) {
  const tKVABDESC& s = SourceOf(node, frame);
  BYTE texel[4];
  ReadTexel(&frame->texture, s, node->step.u >> 14, node->step.v >> 14, texel);
  Output(texel, out);
}

void A_Buffer::SampleBilinear(tACTIVEREGIONLIST* node, tKVPIXEL32* out, tA_BUFFER_PARAM* frame) {
  Bilinear(node->step.u, node->step.v, out, frame, SourceOf(node, frame));
}

void A_Buffer::SamplePerspective(tACTIVEREGIONLIST* node, tKVPIXEL32* out, tA_BUFFER_PARAM* frame) {
  // uq, vq and q change linearly across the line, and the division gives back the texel position:
  // uq 1.5 and q 0.5 are texel 3, or 49152. The step's q must not be 0.
  const double q = 1.0 / double(node->step.q);
  const int32_t u = int32_t(std::lround(double(node->step.uq) * q * kAbufferSampleOne));
  const int32_t v = int32_t(std::lround(double(node->step.vq) * q * kAbufferSampleOne));
  Bilinear(u, v, out, frame, SourceOf(node, frame));
}

void A_Buffer::SampleCubic(tACTIVEREGIONLIST* node, tKVPIXEL32* out, tA_BUFFER_PARAM* frame) {
  const tKVABDESC& s = SourceOf(node, frame);
  const CScanlineIntersect* f = node->fragment;
  int32_t columns[4], columnWeights[4], rows[4], rowWeights[4];
  CubicTaps(node->step.u, f->sx16, s.width, columns, columnWeights);
  CubicTaps(node->step.v, f->sy16, s.height, rows, rowWeights);
  int64_t totals[4] = {0, 0, 0, 0};
  for (int j = 0; j < 4; ++j) {
    int64_t sums[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
      BYTE texel[4];
      ReadTexel(&frame->texture, s, columns[i], rows[j], texel);
      for (int k = 0; k < 4; ++k) sums[k] += int64_t(texel[k]) * columnWeights[i];
    }
    for (int k = 0; k < 4; ++k) totals[k] += (sums[k] * rowWeights[j]) >> 14;
  }
  BYTE channels[4];
  for (int k = 0; k < 4; ++k) channels[k] = ClampByte((totals[k] + 8192) / kAbufferSampleOne);
  Output(channels, out);
}

void A_Buffer::SampleArea(tACTIVEREGIONLIST* node, tKVPIXEL32* out, tA_BUFFER_PARAM* frame) {
  const tKVABDESC& s = SourceOf(node, frame);
  const CScanlineIntersect* f = node->fragment;
  Span columns, rows;
  int32_t x0, x1, y0, y1;
  FootprintSpan(node->step.u, f->sx16, s.width, &columns, &x0, &x1);
  FootprintSpan(node->step.v, f->sy16, s.height, &rows, &y0, &y1);
  const int64_t area = (int64_t(x1 - x0) * (y1 - y0)) >> 14;
  // An empty footprint leaves the output as it came; DrawScanLine passes in a zeroed pixel, so no
  // colour is added.
  if (area <= 0) return;
  int64_t sums[4] = {0, 0, 0, 0};
  for (int32_t j = 0; j < rows.count; ++j) {
    for (int32_t i = 0; i < columns.count; ++i) {
      BYTE texel[4];
      ReadTexel(&frame->texture, s, columns.first + i, rows.first + j, texel);
      const int64_t weight = (int64_t(columns.overlaps[i]) * rows.overlaps[j]) >> 14;
      for (int k = 0; k < 4; ++k) sums[k] += texel[k] * weight;
    }
  }
  BYTE channels[4];
  for (int k = 0; k < 4; ++k) {
    // The area is in 1/16384 square texel, so 2 x 2 texels are 65536. Below one texel the divisor
    // is area + 1 and the result is cut down: a value of 100 over an area of 4096 gives 409600 /
    // 4097 = 99.
    channels[k] = ClampByte(area >= kAbufferSampleOne ? (sums[k] + 8192) / area : sums[k] / (area + 1));
  }
  Output(channels, out);
}

void A_Buffer::SampleCubicArea(tACTIVEREGIONLIST* node, tKVPIXEL32* out, tA_BUFFER_PARAM* frame) {
  const tKVABDESC& s = SourceOf(node, frame);
  const CScanlineIntersect* f = node->fragment;
  BYTE channels[4];
  // The horizontal size alone picks the branch: up to one texel, cubic across and area down; above
  // that, area across and cubic down.
  if (f->sx16 <= kAbufferSampleOne) {  // columns enlarged, rows reduced
    int32_t columns[4], columnWeights[4], y0, y1;
    Span rows;
    CubicTaps(node->step.u, f->sx16, s.width, columns, columnWeights);
    FootprintSpan(node->step.v, f->sy16, s.height, &rows, &y0, &y1);
    int64_t totals[4] = {0, 0, 0, 0}, overlapTotal = 0;
    for (int32_t j = 0; j < rows.count; ++j) {
      int64_t sums[4] = {0, 0, 0, 0};
      for (int i = 0; i < 4; ++i) {
        BYTE texel[4];
        ReadTexel(&frame->texture, s, columns[i], rows.first + j, texel);
        for (int k = 0; k < 4; ++k) sums[k] += int64_t(texel[k]) * columnWeights[i];
      }
      for (int k = 0; k < 4; ++k) totals[k] += (sums[k] * rows.overlaps[j]) >> 14;
      overlapTotal += rows.overlaps[j];
    }
    for (int k = 0; k < 4; ++k) {
      // The + 1 keeps an empty row span, whose overlap total is 0, from dividing by zero; the
      // channel then becomes 0.
      channels[k] = ClampByte(overlapTotal >= kAbufferSampleOne ? (totals[k] + 8192) / overlapTotal
                                                   : totals[k] / (overlapTotal + 1));
    }
  } else {  // rows enlarged, columns reduced
    int32_t rows[4], rowWeights[4], x0, x1;
    Span columns;
    FootprintSpan(node->step.u, f->sx16, s.width, &columns, &x0, &x1);
    CubicTaps(node->step.v, f->sy16, s.height, rows, rowWeights);
    int64_t totals[4] = {0, 0, 0, 0};
    for (int j = 0; j < 4; ++j) {
      int64_t sums[4] = {0, 0, 0, 0}, W = 0;
      for (int32_t i = 0; i < columns.count; ++i) {
        BYTE texel[4];
        ReadTexel(&frame->texture, s, columns.first + i, rows[j], texel);
        for (int k = 0; k < 4; ++k) sums[k] += int64_t(texel[k]) * columns.overlaps[i];
        W += columns.overlaps[i];
      }
      for (int k = 0; k < 4; ++k) {
        // Each row is averaged over its overlap total W and brought back to 1/16384 scale before
        // its cubic weight is applied.
        const int64_t scaled = W >= kAbufferSampleOne ? ((sums[k] + 8192) * kAbufferSampleOne) / W : (sums[k] * kAbufferSampleOne) / (W + 1);
        totals[k] += (scaled * rowWeights[j]) >> 14;
      }
    }
    for (int k = 0; k < 4; ++k) channels[k] = ClampByte((totals[k] + 8192) / kAbufferSampleOne);
  }
  Output(channels, out);
}

namespace {

int32_t Multiply255(int32_t a, int32_t b) {
  // Rounded a * b / 255 without a division: 255 * 255 gives t = 65153, then (65153 + 254) >> 8 =
  // 255.
  const int32_t t = a * b + 128;
  return (t + (t >> 8)) >> 8;
}

// Blends S into D (both blue, green, red, alpha) with the frame's mode.
// full: opacity 1 and the pixel wholly covered; k: the strength, 1/16384.
void BlendModes(const tKVCOMPOSITEPARAMS* blend, bool full, int32_t k, BYTE D[4], const BYTE S[4]) {
  const auto scale = [k](int32_t x) { return (x * k) / kAbufferSampleOne; };
  switch (blend->mode) {
    case KVCOMPOSITE_OVERLAY:
      if (blend->compositor) {
        KVRGBA d{D[0], D[1], D[2], D[3]};
        const KVRGBA s{S[0], S[1], S[2], S[3]};
        blend->compositor->pfnBlendPixel(&d, &s, full ? 255u : DWORD((k * 255) / kAbufferSampleOne));
        D[0] = d.blue;
        D[1] = d.green;
        D[2] = d.red;
        D[3] = d.alpha;
      }
      return;
    case KVCOMPOSITE_ADD:
      for (int c = 0; c < 4; ++c) D[c] = BYTE(std::clamp(D[c] + (full ? S[c] : scale(S[c])), 0, 255));
      return;
    case KVCOMPOSITE_SUBTRACT:
      for (int c = 0; c < 3; ++c) D[c] = BYTE(std::clamp(D[c] - (full ? S[c] : scale(S[c])), 0, 255));
      return;
    case KVCOMPOSITE_MULTIPLY:
      for (int c = 0; c < 4; ++c) D[c] = BYTE(Multiply255(D[c], full ? S[c] : scale(S[c])));
      return;
    case KVCOMPOSITE_SRCALPHA: {
      if (full) {
        if (S[3] == 255) {
          std::copy(S, S + 4, D);
        } else if (S[3] != 0) {
          for (int c = 0; c < 4; ++c) {
            // S is added unscaled, so its colour must already be multiplied by its alpha. D = 200
            // under a source alpha of 127 keeps 200 * 128 / 255 = 100, to which S is added.
            const int32_t t = D[c] * (255 - S[3]) + 128;
            D[c] = BYTE(std::clamp((((t >> 8) + t) >> 8) + S[c], 0, 255));
          }
        }
        return;
      }
      const int32_t a = BYTE(scale(S[3])), g = (k * 255) / kAbufferSampleOne;
      for (int c = 0; c < 3; ++c) D[c] = BYTE((((255 - a) * D[c] + 127) >> 8) + ((std::min(S[c], S[3]) * g) >> 8));
      D[3] = BYTE((((255 - a) * D[3] + 127) >> 8) + ((S[3] * g) >> 8));
      return;
    }
    case KVCOMPOSITE_INVSRCALPHA: {
      const int32_t e = full ? 255 - S[3] : ((255 - S[3]) * k) / kAbufferSampleOne;
      for (int c = 0; c < 3; ++c) {
        // With e = 0 the target's own value is used, which avoids the division and leaves the
        // colour unchanged. e = 128, S = 64 and D = 0 give t = 127 and a new D of 63.
        const int32_t t = e == 0 ? D[c] : std::min(255, S[c] * 255 / e);
        D[c] = BYTE(D[c] + ((t - D[c]) * e) / 256);
      }
      D[3] = BYTE(std::min(255, D[3] + e));
      return;
    }
    case KVCOMPOSITE_PRODUCTALPHA: {
      if (S[3] == 0 || D[3] == 0) return;
      if (full) {
        // The colour is capped at the target's alpha, which itself stays unchanged: D = 100, S =
        // 50 and a source alpha of 55 give 117, or 110 if the target's alpha is 110.
        for (int c = 0; c < 3; ++c) D[c] = BYTE(std::clamp(((D[c] + S[c]) * (255 - S[3])) / 255, 0, int(D[3])));
        return;
      }
      const int32_t a = (k * S[3]) / kAbufferSampleOne, e = ((255 - S[3]) * k) / kAbufferSampleOne;
      // At k = 16384 this gives the same result as the full formula above.
      for (int c = 0; c < 3; ++c) D[c] = BYTE(std::clamp((D[c] * (255 - a) + S[c] * e) / 255, 0, int(D[3])));
      return;
    }
    default:
      return;  // other modes leave the pixel as it was
  }
}

}  // namespace

void A_Buffer::WritePixel(const tKVCOMPOSITEPARAMS* blend, int32_t opacity, tKVDIBXCHGPARAMS* texture,
                          tKVDIBXCHGPARAMS* background, int32_t weight, int32_t red, int32_t green, int32_t blue,
                          int32_t alpha) {
  const BYTE S[4] = {BYTE(blue), BYTE(green), BYTE(red), BYTE(alpha)};
  BYTE* work = texture->pixel[0].b;
  const auto readBackground = [&](BYTE D[4]) {
    // Reads the pixel about to be overwritten through the separate background record, so the
    // texture record's own pixel is not used for it.
    background->readPtr = texture->writePtr;
    background->readBit = texture->writeBit;
    background->pfnRead(background);
    std::copy(background->pixel[0].b, background->pixel[0].b + 4, D);
  };
  if (blend->mode == KVCOMPOSITE_BLEND) {
    if (weight >= 1024) {
      std::copy(S, S + 4, work);
    } else {
      BYTE D[4];
      readBackground(D);
      // DrawScanLine has already scaled S by coverage, so just the old pixel is scaled here:
      // weight 512 keeps 100 of 200.
      for (int c = 0; c < 4; ++c) work[c] = BYTE(((D[c] * (1024 - weight)) >> 10) + S[c]);
    }
    texture->pfnWrite(texture);
    return;
  }
  BYTE D[4];
  readBackground(D);
  const bool full = opacity == kAbufferSampleOne && weight >= 1024;
  // Coverage and opacity combine into one strength: weight 512 and opacity 8192 give 8192 * 8192
  // >> 14 = 4096, a quarter.
  const int32_t k = ((weight * kAbufferSampleOne / 1024) * opacity) >> 14;
  BlendModes(blend, full, k, D, S);
  std::copy(D, D + 4, work);
  texture->pfnWrite(texture);
}
