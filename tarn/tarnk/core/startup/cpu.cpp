/*
 * Turns the processor's CPUID data into one word of feature bits and a class number, and caches it
 * for the whole process. Detection runs at the first query or when called directly: it takes the
 * machine's description or a forced one, computes the word and stores it with the highest leaf.
 * The detected flag is stored last, with release order, so a reader that sees it set also sees the
 * two cached values.
 */
#include "tarnk/core/startup/cpu.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <xmmintrin.h>
#endif

namespace {

// Bit positions in EDX and ECX as CPUID leaf 1 returns them.
constexpr DWORD kEdxFpu = 1u << 0;
constexpr DWORD kEdxTsc = 1u << 4;
constexpr DWORD kEdxCmov = 1u << 15;
constexpr DWORD kEdxMmx = 1u << 23;
constexpr DWORD kEdxSse = 1u << 25;
constexpr DWORD kEdxSse2 = 1u << 26;
constexpr DWORD kEcxSse3 = 1u << 0;

// Written at start-up (or by a test) before other threads read it.
std::atomic<bool> g_detected{false};
std::atomic<DWORD> g_word{0};
std::atomic<LONG> g_highestLeaf{-1};
// These two are not atomic, so a forced description must be set while no other thread is
// detecting.
bool g_forced = false;
tKVCPUDESC g_forcedCpu{};

void SetDenormalsToZero() {
#if defined(__x86_64__) || defined(__i386__)
  // The control register belongs to the thread, so other running threads keep their mode. The OR
  // preserves rounding and exception masks.
  _mm_setcsr(_mm_getcsr() | 0x8000u | 0x40u);
#endif
}

}  // namespace

// Works from the description alone. The class starts from the processor type and is then raised by
// features, so the tests must run from oldest to newest. A processor with every tested feature
// gets 0x1776: class 6 in the low digit, feature bits above it.
DWORD KvCpu_FeatureWord(const tKVCPUDESC& cpu) {
  DWORD cls = KVCPU_CLASS_386;
  if (cpu.processorType == PROCESSOR_INTEL_486)
    cls = KVCPU_CLASS_486;
  else if (cpu.processorType == PROCESSOR_INTEL_PENTIUM)
    cls = KVCPU_CLASS_PENTIUM;
  DWORD edx = 0, ecx = 0;
  if (cpu.highestLeaf >= 1) {
    edx = cpu.featuresEdx;
    ecx = cpu.featuresEcx;
  }
  DWORD word = 0;
  if (edx & kEdxTsc) word |= KVCPU_TSC;
  if (edx & kEdxCmov) {
    word |= KVCPU_CMOV;
    if (edx & kEdxFpu) {
      word |= KVCPU_CMOV_FPU;
      cls = KVCPU_CLASS_CMOV;
    }
  }
  if (edx & kEdxMmx) {
    word |= KVCPU_MMX;
    // MMX raises the class only on top of CMOV with an FPU; a Pentium with MMX alone gets the bit
    // but stays in class 2.
    if (cls == KVCPU_CLASS_CMOV) cls = KVCPU_CLASS_MMX;
  }
  if ((edx & kEdxSse) && cpu.sseExecutes) {
    word |= KVCPU_SSE;
    cls = KVCPU_CLASS_SSE;
  }
  if ((edx & kEdxSse2) && cpu.sse2Executes) {
    word |= KVCPU_SSE2;
    cls = KVCPU_CLASS_SSE2;
  }
  if ((ecx & kEcxSse3) && cpu.sse3Executes) word |= KVCPU_SSE3;
  return word | cls;
}

tKVCPUDESC KvCpu_ReadProcessor() {
  tKVCPUDESC cpu{};
#if defined(__x86_64__) || defined(__i386__)
  // The system reports every processor since the Pentium as type 586, and
  // CPUID is always there on x86-64.
  cpu.processorType = PROCESSOR_INTEL_PENTIUM;
  unsigned a = 0, b = 0, c = 0, d = 0;
  cpu.highestLeaf = __get_cpuid(0, &a, &b, &c, &d) ? static_cast<LONG>(a) : -1;
  if (cpu.highestLeaf >= 1 && __get_cpuid(1, &a, &b, &c, &d)) {
    cpu.featuresEdx = d;
    cpu.featuresEcx = c;
  }
  // The x86-64 system always enables the SSE state, so every SSE set the
  // processor reports also executes.
  cpu.sseExecutes = cpu.sse2Executes = cpu.sse3Executes = TRUE;
#else
  cpu.processorType = 0;
  cpu.highestLeaf = -1;
#endif
  return cpu;
}

DWORD KvCpu_Detect() {
  tKVCPUDESC cpu = g_forced ? g_forcedCpu : KvCpu_ReadProcessor();
  DWORD word = KvCpu_FeatureWord(cpu);
  if (word & KVCPU_SSE2) SetDenormalsToZero();
  g_highestLeaf.store(cpu.highestLeaf, std::memory_order_relaxed);
  g_word.store(word, std::memory_order_relaxed);
  g_detected.store(true, std::memory_order_release);
  return word;
}

void KvCpu_SetProcessorForTest(const tKVCPUDESC* cpu) {
  g_forced = cpu != nullptr;
  if (cpu) g_forcedCpu = *cpu;
  KvCpu_Detect();
}

extern "C" DWORD KvGetCPUSupport(DWORD mask) {
  if (!g_detected.load(std::memory_order_acquire)) KvCpu_Detect();
  DWORD word = g_word.load(std::memory_order_relaxed);
  // KVCPU_CLASS_MASK as the mask yields the class alone: 0x1776 gives 6.
  return mask ? word & mask : word;
}

extern "C" LONG KvCpu_GetHighestLeaf() {
  if (!g_detected.load(std::memory_order_acquire)) KvCpu_Detect();
  return g_highestLeaf.load(std::memory_order_relaxed);
}
