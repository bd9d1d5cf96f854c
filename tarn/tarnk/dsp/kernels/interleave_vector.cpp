// Vector versions of the 4-byte stereo split and join. Shuffles move bits
// unchanged, so integer and float samples alike come out as the plain loops
// give them.
#include <cstring>

#include "tarnk/dsp/kernels/cpufeatures.h"
#include "tarnk/dsp/kernels/sample_codec.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kvdsp {

// Goes through KvDsp_CpuFeatures, so the override applies here too: an override of 0 selects the
// plain loops.
bool UseVectorInterleave() {
#if defined(__SSE2__)
  return KvDsp_CpuFeatures(0xF0) & (KVCPU_MMX | KVCPU_SSE);
#else
  return false;
#endif
}

void DeinterleaveVector4(u8* l, u8* r, const u8* s, LONG frames) {
  LONG i = 0;
#if defined(__SSE2__)
  // Each step takes 32 source bytes, four whole frames, and the unaligned loads and stores put no
  // alignment demand on the caller.
  for (; i + 4 <= frames; i += 4) {
    const __m128 a = _mm_loadu_ps(reinterpret_cast<const float*>(s + i * 8));
    const __m128 b = _mm_loadu_ps(reinterpret_cast<const float*>(s + i * 8 + 16));
    // With a holding L0 R0 L1 R1 and b holding L2 R2 L3 R3, elements 0 and 2 of each give the left
    // side, elements 1 and 3 the right.
    _mm_storeu_ps(reinterpret_cast<float*>(l + i * 4), _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    _mm_storeu_ps(reinterpret_cast<float*>(r + i * 4), _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
  }
#endif
  // Finishes what the vector loop left, 2 of 10 frames for instance, or does the whole block
  // without SSE2.
  for (; i < frames; ++i) {
    std::memcpy(l + i * 4, s + i * 8, 4);
    std::memcpy(r + i * 4, s + i * 8 + 4, 4);
  }
}

void InterleaveVector4(u8* d, const u8* l, const u8* r, LONG frames) {
  LONG i = 0;
#if defined(__SSE2__)
  for (; i + 4 <= frames; i += 4) {
    const __m128 a = _mm_loadu_ps(reinterpret_cast<const float*>(l + i * 4));
    const __m128 b = _mm_loadu_ps(reinterpret_cast<const float*>(r + i * 4));
    // The low halves give L0 R0 L1 R1, the high halves L2 R2 L3 R3.
    _mm_storeu_ps(reinterpret_cast<float*>(d + i * 8), _mm_unpacklo_ps(a, b));
    _mm_storeu_ps(reinterpret_cast<float*>(d + i * 8 + 16), _mm_unpackhi_ps(a, b));
  }
#endif
  for (; i < frames; ++i) {
    std::memcpy(d + i * 8, l + i * 4, 4);
    std::memcpy(d + i * 8 + 4, r + i * 4, 4);
  }
}

}  // namespace kvdsp
