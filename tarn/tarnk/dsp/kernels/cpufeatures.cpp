#include "tarnk/dsp/kernels/cpufeatures.h"

#include <atomic>

namespace {
std::atomic<LONG> g_override{-1};

DWORD Avx2Bit() {
#if defined(__x86_64__) || defined(__i386__)
  static const DWORD bit = __builtin_cpu_supports("avx2") ? KVDSP_CPU_AVX2 : 0;
  return bit;
#else
  return 0;
#endif
}
}  // namespace

DWORD KvDsp_CpuFeatures(DWORD mask) {
  const LONG forced = g_override.load(std::memory_order_relaxed);
  DWORD word;
  if (forced < 0) {
    // AVX2 counts only where the kernel's word grants SSE2, so a processor
    // forced to an older class keeps to that class's versions.
    word = KvGetCPUSupport(0);
    if (word & KVCPU_SSE2) word |= Avx2Bit();
  } else {
    // An override can take AVX2 away but never grant it to a processor
    // that would fault on it.
    word = static_cast<DWORD>(forced);
    if (!Avx2Bit()) word &= ~KVDSP_CPU_AVX2;
  }
  return mask == 0 ? word : (word & mask);
}

void KvDsp_SetCpuFeaturesOverride(LONG word) { g_override.store(word, std::memory_order_relaxed); }

namespace kvdsp {

VectorLevel ChooseVectorLevel() {
  const DWORD f = KvDsp_CpuFeatures(0);
  if (f & KVDSP_CPU_AVX2) return VectorLevel::kAvx2;
  if (f & KVCPU_SSE2) return VectorLevel::kSse2;
  return VectorLevel::kPortable;
}

}  // namespace kvdsp
