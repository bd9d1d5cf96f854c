// Vector forms of the whole-pixel composite rows (internal): SSE2 and AVX2
// beside the per-pixel form of composite_modes.h, chosen by the processor as
// the sample kernels are, and equal to it byte for byte.
#pragma once

#include "platform/types.h"

namespace kvcomposite {

// Composites the longest prefix of the row that a vector form serves for
// `mode` at strength q (1/16384) and answers its length in pixels; the
// caller finishes the row pixel by pixel. 0 when no vector form serves.
LONG VectorRow(int mode, BYTE* d, const BYTE* s, LONG count, int q);

// The weighted cross-fade d = min((s * ws + d * wd) / 16384, 255) over the
// longest prefix a vector form serves; 0 unless both weights lie in
// 0 ... 16384 (the division then never meets a negative sum).
LONG CrossFadeRow(BYTE* d, const BYTE* s, LONG count, int ws, int wd);

// Bilinear samples of a run of destination pixels, as the sub-pixel
// composite takes them: pixel k reads columns i and i + 1 (i = u_k / 16384,
// u_k = u + k * stepX, u >= 0) of source rows r0 and r1 with the weights
// ((16384 - fy) * (16384 - fx)) >> 14 and so on, summed and shifted down by
// 14. Answers how many of the first pixels a vector form sampled into out;
// 0 when none serves.
LONG SampleRow(BYTE* out, const BYTE* r0, const BYTE* r1, LONG u, LONG stepX, int fy, LONG count);

}  // namespace kvcomposite
