// Processor detection: the CPU feature word of the kernel.
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

// Feature word bits. Bits 0-2 hold the processor class 0..6.
#define KVCPU_CLASS_MASK 0x0000000Fu
#define KVCPU_MMX 0x00000010u
#define KVCPU_SSE 0x00000020u
#define KVCPU_SSE2 0x00000040u
#define KVCPU_CMOV 0x00000100u
#define KVCPU_CMOV_FPU 0x00000200u
#define KVCPU_TSC 0x00000400u
#define KVCPU_SSE3 0x00001000u

// Processor classes.
#define KVCPU_CLASS_386 0
#define KVCPU_CLASS_486 1
#define KVCPU_CLASS_PENTIUM 2
#define KVCPU_CLASS_CMOV 3
#define KVCPU_CLASS_MMX 4
#define KVCPU_CLASS_SSE 5
#define KVCPU_CLASS_SSE2 6

// Processor types as the system reports them.
#define PROCESSOR_INTEL_386 386
#define PROCESSOR_INTEL_486 486
#define PROCESSOR_INTEL_PENTIUM 586

// What the detection learns about the processor. The real one is read from
// the machine; tests hand in their own to force each processor class.
struct tKVCPUDESC {
  DWORD processorType;  // PROCESSOR_INTEL_386 / 486 / PENTIUM, or any other
  LONG highestLeaf;     // highest standard CPUID leaf; -1 when CPUID may not be used
  DWORD featuresEdx;    // CPUID leaf 1
  DWORD featuresEcx;
  // Whether an instruction of each set really executes (the system may not
  // enable a set the processor reports).
  BOOL sseExecutes;
  BOOL sse2Executes;
  BOOL sse3Executes;
};

extern "C" {
// The feature word AND mask (0: every bit). Detects on first use.
KVAPI DWORD KvGetCPUSupport(DWORD mask);
// Highest standard CPUID leaf found by detection, -1 without CPUID.
KVAPI LONG KvCpu_GetHighestLeaf();
}

// The feature word a processor with this description gets.
KVAPI DWORD KvCpu_FeatureWord(const tKVCPUDESC& cpu);
// The description of the machine's own processor.
KVAPI tKVCPUDESC KvCpu_ReadProcessor();
// Detects (again) and caches the feature word; on SSE2 sets flush-to-zero and
// denormals-are-zero on the calling thread. Called by the kernel's start-up.
KVAPI DWORD KvCpu_Detect();
// Makes detection use the given description instead of the machine's (NULL:
// the machine's again) and detects at once. For tests.
KVAPI void KvCpu_SetProcessorForTest(const tKVCPUDESC* cpu);
