// Scaled wrap-copy store routines: a stretch of the ring, times a constant
// gain, stored as stereo float frames two at a time. The ring position is
// carried from pair to pair by comparison; one division per call.
#include <immintrin.h>

#include <cstring>

#include "tarnk/kvapi.h"
#include "tarnk/loops/kernels/kernel_common.h"
#include "tarnk/loops/kernels/loopkernels.h"

namespace kvloop {
namespace {

// The two ring frames of the next pair; j may equal srcLen on entry.
inline void NextPair(DWORD& j, DWORD srcLen, DWORD& a, DWORD& b) {
  a = j;
  if (a >= srcLen) a -= srcLen;
  b = a + 1;
  if (b >= srcLen) b -= srcLen;  // a ring of one frame reads frame 0 again
  j = b + 1;
}

inline void StorePair(float* o, __m128 lr) {
  _mm_storel_pi(reinterpret_cast<__m64*>(o), lr);
  _mm_storeh_pi(reinterpret_cast<__m64*>(o + 2), lr);
}

inline void StoreOne(float* o, __m128 lr) { _mm_storel_pi(reinterpret_cast<__m64*>(o), lr); }

// Per source kind: four floats (frame a left, right, frame b left, right)
// made on one instruction set.
template <typename S, int Ch, bool Sse2>
__m128 LoadPair(const S* src, DWORD a, DWORD b);

template <>
__m128 LoadPair<INT16, 1, false>(const INT16* s, DWORD a, DWORD b) {
  const __m128 f = _mm_cvtpi16_ps(_mm_set_pi16(0, 0, s[b], s[a]));
  return _mm_unpacklo_ps(f, f);
}
template <>
__m128 LoadPair<INT16, 2, false>(const INT16* s, DWORD a, DWORD b) {
  return _mm_cvtpi16_ps(_mm_set_pi16(s[2 * b + 1], s[2 * b], s[2 * a + 1], s[2 * a]));
}
template <>
__m128 LoadPair<INT16, 1, true>(const INT16* s, DWORD a, DWORD b) {
  const int packed = static_cast<UINT16>(s[a]) | (static_cast<UINT16>(s[b]) << 16);
  __m128i x = _mm_cvtsi32_si128(packed);
  x = _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16);
  const __m128 f = _mm_cvtepi32_ps(x);
  return _mm_unpacklo_ps(f, f);
}
template <>
__m128 LoadPair<INT16, 2, true>(const INT16* s, DWORD a, DWORD b) {
  int fa, fb;
  std::memcpy(&fa, s + 2 * a, 4);
  std::memcpy(&fb, s + 2 * b, 4);
  __m128i x = _mm_unpacklo_epi32(_mm_cvtsi32_si128(fa), _mm_cvtsi32_si128(fb));
  x = _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16);
  return _mm_cvtepi32_ps(x);
}
template <>
__m128 LoadPair<float, 1, false>(const float* s, DWORD a, DWORD b) {
  const __m128 f = _mm_set_ps(0.0f, 0.0f, s[b], s[a]);
  return _mm_unpacklo_ps(f, f);
}
template <>
__m128 LoadPair<float, 2, false>(const float* s, DWORD a, DWORD b) {
  if (b == a + 1) return _mm_loadu_ps(s + 2 * a);
  __m128 f = _mm_setzero_ps();
  f = _mm_loadl_pi(f, reinterpret_cast<const __m64*>(s + 2 * a));
  return _mm_loadh_pi(f, reinterpret_cast<const __m64*>(s + 2 * b));
}

template <typename S, int Ch, bool Sse2>
void StoreScaled(float* out, const void* srcv, DWORD pos, DWORD srcLen, DWORD first, DWORD end, float gain) {
  if (srcLen == 0 || first >= end) return;
  const S* src = static_cast<const S*>(srcv);
  const DWORD n = end - first;
  const __m128 gv = _mm_set1_ps(gain);
  DWORD j = static_cast<DWORD>(pos + first) % srcLen;
  DWORD i = first;
  for (const DWORD pairEnd = first + (n & ~1u); i < pairEnd; i += 2) {
    DWORD a, b;
    NextPair(j, srcLen, a, b);
    StorePair(out + static_cast<size_t>(i) * 2, _mm_mul_ps(LoadPair<S, Ch, Sse2>(src, a, b), gv));
  }
  if (n & 1u) {
    if (j >= srcLen) j -= srcLen;
    StoreOne(out + static_cast<size_t>(i) * 2, _mm_mul_ps(LoadPair<S, Ch, Sse2>(src, j, j), gv));
  }
  if (sizeof(S) == 2 && !Sse2) _mm_empty();
}

}  // namespace
}  // namespace kvloop

extern "C" {
KVAPI KVLOOPSTOREPROC loop_GetStoreScaledSSE(BOOL pcm16, INT32 srcChannels) {
  using namespace kvloop;
  if (pcm16) return srcChannels == 1 ? StoreScaled<INT16, 1, false> : StoreScaled<INT16, 2, false>;
  return srcChannels == 1 ? StoreScaled<float, 1, false> : StoreScaled<float, 2, false>;
}
KVAPI KVLOOPSTOREPROC loop_GetStoreScaledSSE2(BOOL pcm16, INT32 srcChannels) {
  using namespace kvloop;
  if (!pcm16) return nullptr;
  return srcChannels == 1 ? StoreScaled<INT16, 1, true> : StoreScaled<INT16, 2, true>;
}
}
