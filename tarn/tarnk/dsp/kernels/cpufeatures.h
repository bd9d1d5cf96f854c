// The processor feature word the sample kernels choose their versions by
// (KVCPU_* bits of the kernel's processor detection), with an override so
// every version can be exercised.
#pragma once

#include "platform/types.h"
#include "tarnk/core/startup/cpu.h"
#include "tarnk/kvapi.h"

// A bit of the sample kernels' own beside the kernel's feature word: the
// processor and the system both run AVX2. It is never set where AVX2 cannot
// run, not even by the override.
#define KVDSP_CPU_AVX2 0x00010000u

extern "C" {
// The feature word (with KVDSP_CPU_AVX2 added) AND mask (a mask of 0 means
// every bit).
KVAPI DWORD KvDsp_CpuFeatures(DWORD mask);
// Makes KvDsp_CpuFeatures answer with word instead of the processor's own
// features; -1 ends the override.
KVAPI void KvDsp_SetCpuFeaturesOverride(LONG word);
}

namespace kvdsp {
// The vector width a kernel family takes: AVX2 when the AVX2 bit is set,
// SSE2 with the SSE2 bit, the portable loop otherwise.
enum class VectorLevel { kPortable, kSse2, kAvx2 };
VectorLevel ChooseVectorLevel();
}  // namespace kvdsp
