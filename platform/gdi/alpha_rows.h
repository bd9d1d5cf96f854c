// Source-over blending of 32-bit pixels, one pixel or a whole row (the row
// form eight pixels at a time with AVX2, four with SSE2; same results).
#pragma once

#include <cstdint>

// Source over destination: each channel (alpha too) is S x SCA + D x (1 -
// f), where f is the scaled source alpha with per-pixel alpha (the source
// is premultiplied) or the constant alpha alone; / 255 rounds, sums limit
// to 255.
uint32_t GdiBlendPixel(uint32_t s, uint32_t d, uint32_t sca, bool perPixel);
// d[i] = GdiBlendPixel(s[i], d[i], sca, perPixel) for n pixels.
void GdiBlendRow(uint32_t* d, const uint32_t* s, int n, uint32_t sca, bool perPixel);
