// Constant gain and matrix kernels, portable and SSE. Every sample is one
// single-precision product (or sum of two products) plus, when accumulating,
// one single-precision add, in the same order in both forms.
#include <atomic>
#include <cstring>

#include "playback/kernels.h"
#include "tarnk/core/startup/cpu.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#define KV_HAVE_SSE 1
#else
// Without SSE at build time the Sse-named kernels still exist, with scalar bodies, so callers link
// either way.
#define KV_HAVE_SSE 0
#endif

namespace {

std::atomic<BOOL> g_kernelForcePortable{FALSE};

constexpr DWORD kKernelCpuSse = 0x20;

// Multiplies, then adds, as the vector code does with its separate multiply and add. Fusing the
// two would round once instead of twice and the forms would no longer match.
inline float KernelGainSample(float dst, float in, float g, BOOL accumulate) {
  const float product = g * in;
  return accumulate ? dst + product : product;
}

// Reads both inputs before writing, so it can work in place. Each sum takes the direct gain's
// product first, like the vector loop.
inline void KernelMatrixFrame(float* d, const float* s, const float m[4], BOOL accumulate) {
  const float l = s[0];
  const float r = s[1];
  const float left = m[0] * l + m[3] * r;
  const float right = m[1] * r + m[2] * l;
  if (accumulate) {
    d[0] = d[0] + left;
    d[1] = d[1] + right;
  } else {
    d[0] = left;
    d[1] = right;
  }
}

void KernelMatrixPortable(float* destination, const float* source, LONG frames, const float m[4], BOOL accumulate) {
  for (LONG i = 0; i < frames; ++i) KernelMatrixFrame(destination + 2 * i, source + 2 * i, m, accumulate);
}

#if KV_HAVE_SSE
void KernelMatrixSseLoop(float* destination, const float* source, LONG frames, const float m[4], BOOL accumulate) {
  LONG i = 0;
  // A frame is 8 bytes, so whole frames can bring the source to a 16-byte boundary only if it
  // starts on an 8-byte one. An address ending in 8 needs one scalar frame first; one ending in 4
  // never gets there and takes the portable loop.
  if ((reinterpret_cast<UINT_PTR>(source) & 7u) != 0) {
    KernelMatrixPortable(destination, source, frames, m, accumulate);
    return;
  }
  if ((reinterpret_cast<UINT_PTR>(source) & 15u) != 0 && frames > 0) {
    KernelMatrixFrame(destination, source, m, accumulate);
    i = 1;
  }
  // Lanes hold l0, r0, l1, r1. The direct gains multiply them as they are, the cross gains
  // multiply the swapped copy r0, l0, r1, l1.
  const __m128 direct = _mm_setr_ps(m[0], m[1], m[0], m[1]);
  const __m128 cross = _mm_setr_ps(m[3], m[2], m[3], m[2]);
  for (; i + 2 <= frames; i += 2) {
    const __m128 in = _mm_load_ps(source + 2 * i);
    const __m128 swapped = _mm_shuffle_ps(in, in, _MM_SHUFFLE(2, 3, 0, 1));
    __m128 out = _mm_add_ps(_mm_mul_ps(direct, in), _mm_mul_ps(cross, swapped));
    if (accumulate) out = _mm_add_ps(_mm_loadu_ps(destination + 2 * i), out);
    // Only the source was aligned, so the destination needs unaligned loads and stores.
    _mm_storeu_ps(destination + 2 * i, out);
  }
  // At most one frame is left here, when an odd number remained after the alignment step.
  for (; i < frames; ++i) KernelMatrixFrame(destination + 2 * i, source + 2 * i, m, accumulate);
}
#endif

}  // namespace

BOOL Kernel_ForcePortable(BOOL force) { return g_kernelForcePortable.exchange(force ? TRUE : FALSE); }

BOOL Kernel_UseSse() {
#if KV_HAVE_SSE
  // A relaxed load is enough: the flag guards no other data, and both forms give the same samples
  // if it changes between calls.
  return !g_kernelForcePortable.load(std::memory_order_relaxed) && (KvGetCPUSupport(0) & kKernelCpuSse) != 0;
#else
  return FALSE;
#endif
}

void Kernel_GainX87(float* destination, const float* source, LONG frames, const float gains[2], BOOL accumulate) {
  const float gl = gains[0];
  const float gr = gains[1];
  // Multiplying by 1 changes no sample, so unity gain can copy or add directly. memmove allows the
  // two buffers to overlap. frames must not be negative here, as it becomes a byte count;
  // Kernel_Gain filters that out.
  if (gl == 1.0f && gr == 1.0f) {
    if (!accumulate) {
      if (destination != source) std::memmove(destination, source, static_cast<size_t>(frames) * 2 * sizeof(float));
      return;
    }
    for (LONG i = 0; i < 2 * frames; ++i) destination[i] = destination[i] + source[i];
    return;
  }
  for (LONG i = 0; i < frames; ++i) {
    destination[2 * i] = KernelGainSample(destination[2 * i], source[2 * i], gl, accumulate);
    destination[2 * i + 1] = KernelGainSample(destination[2 * i + 1], source[2 * i + 1], gr, accumulate);
  }
}

void Kernel_GainSse(float* destination, const float* source, LONG count, const float gains[4]) {
#if KV_HAVE_SSE
  const __m128 g = _mm_loadu_ps(gains);
  // The store requires the 16-byte aligned destination, while the source may lie at any float
  // address.
  for (LONG i = 0; i + 4 <= count; i += 4) _mm_store_ps(destination + i, _mm_mul_ps(g, _mm_loadu_ps(source + i)));
#else
  for (LONG i = 0; i < count; ++i) destination[i] = gains[i & 3] * source[i];
#endif
}

void Kernel_GainSseAdd(float* destination, const float* source, LONG count, const float gains[4]) {
#if KV_HAVE_SSE
  const __m128 g = _mm_loadu_ps(gains);
  for (LONG i = 0; i + 4 <= count; i += 4) {
    const __m128 product = _mm_mul_ps(g, _mm_loadu_ps(source + i));
    _mm_store_ps(destination + i, _mm_add_ps(_mm_load_ps(destination + i), product));
  }
#else
  for (LONG i = 0; i < count; ++i) destination[i] = destination[i] + gains[i & 3] * source[i];
#endif
}

void Kernel_Gain(float* destination, const float* source, LONG frames, const float gains[2], BOOL accumulate) {
  if (frames <= 0) return;
  const auto address = reinterpret_cast<UINT_PTR>(destination);
  // A destination off a 4-byte boundary can't reach a 16-byte one in whole floats, so it takes the
  // scalar path.
  if (!Kernel_UseSse() || (address & 3u) != 0) {
    Kernel_GainX87(destination, source, frames, gains, accumulate);
    return;
  }
  const LONG total = 2 * frames;
  // Counts the floats before the next 16-byte boundary. For an address ending in 4 that is 12
  // bytes, or 3 floats. With 5 frames (10 floats) the split is then 3 head, 4 middle and 3 tail
  // floats; the middle starts on a right sample, so its lanes are right, left, right, left.
  LONG head = static_cast<LONG>(((16u - (address & 15u)) & 15u) / 4u);
  if (head > total) head = total;
  LONG i = 0;
  for (; i < head; ++i) destination[i] = KernelGainSample(destination[i], source[i], gains[i & 1], accumulate);
  const LONG middle = (total - head) & ~3;
  // Lane k of the aligned middle holds float head + k: its parity picks the gain.
  const float lanes[4] = {gains[head & 1], gains[(head + 1) & 1], gains[head & 1], gains[(head + 1) & 1]};
  if (accumulate) {
    Kernel_GainSseAdd(destination + head, source + head, middle, lanes);
  } else {
    Kernel_GainSse(destination + head, source + head, middle, lanes);
  }
  // Indexes count from the start of the buffer, so the parity of i still selects left or right in
  // the tail.
  for (i = head + middle; i < total; ++i) destination[i] = KernelGainSample(destination[i], source[i], gains[i & 1], accumulate);
}

// Doesn't test the CPU or the portable switch; the caller does that through Kernel_UseSse, as
// Kernel_Matrix does.
void Kernel_MatrixSse(float* destination, const float* source, LONG frames, const float matrix[4]) {
#if KV_HAVE_SSE
  KernelMatrixSseLoop(destination, source, frames, matrix, FALSE);
#else
  KernelMatrixPortable(destination, source, frames, matrix, FALSE);
#endif
}

void Kernel_MatrixSseAdd(float* destination, const float* source, LONG frames, const float matrix[4]) {
#if KV_HAVE_SSE
  KernelMatrixSseLoop(destination, source, frames, matrix, TRUE);
#else
  KernelMatrixPortable(destination, source, frames, matrix, TRUE);
#endif
}

void Kernel_Matrix(float* destination, const float* source, LONG frames, const float matrix[4], BOOL accumulate) {
  if (frames <= 0) return;
  // Without cross gains the matrix is just a gain pair, which also gets the unity shortcut on the
  // scalar path.
  if (matrix[2] == 0.0f && matrix[3] == 0.0f) {
    const float gains[2] = {matrix[0], matrix[1]};
    Kernel_Gain(destination, source, frames, gains, accumulate);
    return;
  }
  if (Kernel_UseSse()) {
    if (accumulate) {
      Kernel_MatrixSseAdd(destination, source, frames, matrix);
    } else {
      Kernel_MatrixSse(destination, source, frames, matrix);
    }
    return;
  }
  KernelMatrixPortable(destination, source, frames, matrix, accumulate);
}
