/*
 * Checks how a processor description becomes one feature word, and how callers query that word
 * through masks. A table feeds made-up descriptions straight to the pure conversion; the fixture
 * tests instead install a description as the current processor, which can also change the thread's
 * SSE control register. That is why the fixture puts both back after each test.
 */
#include <gtest/gtest.h>

#include <xmmintrin.h>

#include "tarnk/core/startup/cpu.h"

namespace {

constexpr DWORD FPU = 1u << 0, TSC = 1u << 4, CMOV = 1u << 15, MMX = 1u << 23, SSE = 1u << 25, SSE2 = 1u << 26;
constexpr DWORD SSE3 = 1u << 0;  // ECX

// A leaf of -1 stands for a processor without CPUID. The single sseRuns flag fills the last three
// fields alike.
tKVCPUDESC Cpu(DWORD type, LONG leaf, DWORD edx, DWORD ecx = 0, BOOL sseRuns = TRUE) {
  return tKVCPUDESC{type, leaf, edx, ecx, sseRuns, sseRuns, sseRuns};
}

struct Case {
  const char* name;
  tKVCPUDESC cpu;
  DWORD word;
};

// The low four bits of the word are the class and the higher bits are features. For the Pentium
// Pro row, class 3 joins 0x100 for CMOV, 0x200 for CMOV together with FPU, and 0x400 for TSC.
TEST(KvCpuFeatureWord, EveryProcessorClass) {
  const Case cases[] = {
      {"386 without CPUID", Cpu(PROCESSOR_INTEL_386, -1, 0), 0},
      {"unknown type", Cpu(0, -1, 0), 0},
      {"486 without CPUID", Cpu(PROCESSOR_INTEL_486, -1, 0), 1},
      {"486 with CPUID features ignored below leaf 1", Cpu(PROCESSOR_INTEL_486, 0, FPU | CMOV), 1},
      {"Pentium", Cpu(PROCESSOR_INTEL_PENTIUM, 1, FPU | TSC), 2 | 0x400},
      {"Pentium MMX stays class 2", Cpu(PROCESSOR_INTEL_PENTIUM, 1, FPU | TSC | MMX), 2 | 0x10 | 0x400},
      {"CMOV without FPU", Cpu(PROCESSOR_INTEL_PENTIUM, 1, CMOV), 2 | 0x100},
      {"Pentium Pro", Cpu(PROCESSOR_INTEL_PENTIUM, 2, FPU | TSC | CMOV), 3 | 0x100 | 0x200 | 0x400},
      {"Pentium II", Cpu(PROCESSOR_INTEL_PENTIUM, 2, FPU | TSC | CMOV | MMX), 4 | 0x10 | 0x700},
      {"Pentium III", Cpu(PROCESSOR_INTEL_PENTIUM, 2, FPU | TSC | CMOV | MMX | SSE), 5 | 0x30 | 0x700},
      {"SSE not enabled by the system", Cpu(PROCESSOR_INTEL_PENTIUM, 2, FPU | TSC | CMOV | MMX | SSE | SSE2, SSE3, FALSE),
       4 | 0x10 | 0x700},
      {"Pentium 4", Cpu(PROCESSOR_INTEL_PENTIUM, 2, FPU | TSC | CMOV | MMX | SSE | SSE2), 6 | 0x70 | 0x700},
      {"with SSE3", Cpu(PROCESSOR_INTEL_PENTIUM, 5, FPU | TSC | CMOV | MMX | SSE | SSE2, SSE3), 6 | 0x70 | 0x700 | 0x1000},
      {"SSE on a 486-type class 1 still raises", Cpu(PROCESSOR_INTEL_486, 1, SSE), 5 | 0x20},
  };
  for (const Case& c : cases) EXPECT_EQ(KvCpu_FeatureWord(c.cpu), c.word) << c.name;
}

class KvCpuForced : public ::testing::Test {
 protected:
  // The register is restored last, because installing a processor with SSE2 may set bits in it.
  void TearDown() override {
    KvCpu_SetProcessorForTest(nullptr);
    _mm_setcsr(csr_);
  }
  unsigned csr_ = _mm_getcsr();
};

TEST_F(KvCpuForced, MasksSelectClassAndBits) {
  tKVCPUDESC p4 = Cpu(PROCESSOR_INTEL_PENTIUM, 2, FPU | TSC | CMOV | MMX | SSE | SSE2);
  KvCpu_SetProcessorForTest(&p4);
  EXPECT_EQ(KvGetCPUSupport(15), 6u);
  EXPECT_EQ(KvGetCPUSupport(0xF0), 0x70u);
  // A mask of 0 returns the whole word: 6 | 0x70 | 0x700 is 0x776.
  EXPECT_EQ(KvGetCPUSupport(0), 0x776u);
  EXPECT_EQ(KvCpu_GetHighestLeaf(), 2);

  tKVCPUDESC old = Cpu(PROCESSOR_INTEL_486, -1, 0);
  KvCpu_SetProcessorForTest(&old);
  EXPECT_EQ(KvGetCPUSupport(0), 1u);
  EXPECT_EQ(KvCpu_GetHighestLeaf(), -1);
}

TEST_F(KvCpuForced, Sse2SetsFlushToZeroOnTheDetectingThread) {
  // 0x8040 is flush-to-zero (0x8000) and denormals-are-zero (0x0040). Both are cleared first, so
  // that finding them set later proves the call did it; SSE alone must leave them clear.
  _mm_setcsr(_mm_getcsr() & ~0x8040u);
  tKVCPUDESC p3 = Cpu(PROCESSOR_INTEL_PENTIUM, 2, FPU | CMOV | MMX | SSE);
  KvCpu_SetProcessorForTest(&p3);
  EXPECT_EQ(_mm_getcsr() & 0x8040u, 0u);
  tKVCPUDESC p4 = Cpu(PROCESSOR_INTEL_PENTIUM, 2, FPU | CMOV | MMX | SSE | SSE2);
  KvCpu_SetProcessorForTest(&p4);
  EXPECT_EQ(_mm_getcsr() & 0x8040u, 0x8040u);
}

TEST_F(KvCpuForced, RealProcessorIsSse2Class) {
  KvCpu_SetProcessorForTest(nullptr);
  // Every x86-64 processor has SSE2.
  EXPECT_EQ(KvGetCPUSupport(15), 6u);
  EXPECT_EQ(KvGetCPUSupport(KVCPU_SSE2 | KVCPU_SSE | KVCPU_MMX), 0x70u);
  EXPECT_GE(KvCpu_GetHighestLeaf(), 1);
  // The mask is the complement of 0x1777, which is class bits 7, 0x70, 0x700 and 0x1000 together.
  EXPECT_EQ(KvGetCPUSupport(0) & 0xFFFFE888u, 0u);  // bit 3, 0x80, 0x800 and above 0x1000 never set
}

}  // namespace
