// The processor feature word the sample kernels choose their versions by
// (KVCPU_* bits of the kernel's processor detection), with an override so
// every version can be exercised.
#pragma once

#include "platform/types.h"
#include "tarnk/core/startup/cpu.h"
#include "tarnk/kvapi.h"

extern "C" {
// The feature word AND mask (a mask of 0 means every bit).
KVAPI DWORD KvDsp_CpuFeatures(DWORD mask);
// Makes KvDsp_CpuFeatures answer with word instead of the processor's own
// features; -1 ends the override.
KVAPI void KvDsp_SetCpuFeaturesOverride(LONG word);
}
