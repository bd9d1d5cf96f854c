#include "tarnk/dsp/kernels/cpufeatures.h"

#include <atomic>

namespace {

std::atomic<LONG> g_override{-1};

DWORD Detect() {
  DWORD word = 0;
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  // Every processor that runs this build has CMOV and an FPU (class 3).
  word = 3;
  if (__builtin_cpu_supports("mmx")) word = (word & ~15u) | KVCPU_MMX | 4;
  if (__builtin_cpu_supports("sse")) word = (word & ~15u) | KVCPU_SSE | 5 | (word & KVCPU_MMX);
  if (__builtin_cpu_supports("sse2")) word = (word & ~15u) | KVCPU_SSE2 | 6 | (word & (KVCPU_MMX | KVCPU_SSE));
#endif
  return word;
}

}  // namespace

DWORD KvDsp_CpuFeatures(DWORD mask) {
  static const DWORD detected = Detect();
  const LONG forced = g_override.load(std::memory_order_relaxed);
  const DWORD word = forced >= 0 ? static_cast<DWORD>(forced) : detected;
  return mask == 0 ? word : (word & mask);
}

void KvDsp_SetCpuFeaturesOverride(LONG word) { g_override.store(word, std::memory_order_relaxed); }
