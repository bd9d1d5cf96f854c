#include "tarnk/dsp/kernels/cpufeatures.h"

#include <atomic>

namespace {
std::atomic<LONG> g_override{-1};
}  // namespace

DWORD KvDsp_CpuFeatures(DWORD mask) {
  const LONG forced = g_override.load(std::memory_order_relaxed);
  if (forced < 0) return KvGetCPUSupport(mask);
  const DWORD word = static_cast<DWORD>(forced);
  return mask == 0 ? word : (word & mask);
}

void KvDsp_SetCpuFeaturesOverride(LONG word) { g_override.store(word, std::memory_order_relaxed); }
