// The processor feature word the sample kernels choose their versions by:
// mask 15 gives the processor class 0..6, 0x10 MMX, 0x20 SSE, 0x40 SSE2.
#pragma once

#include "platform/types.h"

#define KVCPU_CLASS_MASK 0x0F
#define KVCPU_MMX 0x10
#define KVCPU_SSE 0x20
#define KVCPU_SSE2 0x40

extern "C" {
// The feature word AND mask (a mask of 0 means every bit).
PLATAPI DWORD KvDsp_CpuFeatures(DWORD mask);
// Makes KvDsp_CpuFeatures answer with word instead of the processor's own
// features, so every kernel version can be exercised; -1 ends the override.
PLATAPI void KvDsp_SetCpuFeaturesOverride(LONG word);
}
