// Steady-state delivery through a chain allocates nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "platform/threads/rtprobe.h"
#include "support/rt_alloc_probe.h"
#include "tests/tarn/tarnk/fxhost/fxtest_support.h"

namespace {

// Runs a chain of eight plug-ins, one of them bypassed, and checks that steady delivery neither
// allocates nor waits. One block is pushed again and again through GetBuffer, a copy and Deliver,
// first as a warm-up and then inside a PlatRtSpan whose totals are read after it closes. The chain
// must be connected and running before the first block goes in.
TEST(FxChainRealTime, SteadyBlocksThroughEightPlugInsAllocateNothing) {
  fxtest::RegisterKit();
  fxtest::ComScope com;
  fxtest::Receiver out;
  out.keep = false;
  auto graph = fxtest::MakeGraph(&out, fxtest::FloatStereo());
  for (int i = 0; i < 5; ++i) fxtest::SetGain(fxtest::Add(graph.get(), CLSID_FxKitGain).get(), 0.9f);
  fxtest::Add(graph.get(), CLSID_FxKitPcm16);
  fxtest::Add(graph.get(), CLSID_FxKitGain)->SetBypass(TRUE);
  fxtest::Add(graph.get(), CLSID_FxKitTail);
  ASSERT_EQ(graph->Connect(), S_OK);
  ASSERT_EQ(graph->Run(0), S_OK);
  const auto signal = fxtest::Signal(441 * 2);
  auto deliver = [&] {
    BYTE* data = nullptr;
    LONG bytes = 0;
    if (graph->GetBuffer(&data, &bytes) != S_OK) return false;
    std::memcpy(data, signal.data(), signal.size() * sizeof(float));
    return graph->Deliver(data, static_cast<LONG>(signal.size() * sizeof(float)), 0, 0, FALSE) == S_OK;
  };
  // The pool grows to what the chain holds at once, then stays.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(deliver());
  // Resetting after the warm-up keeps the pool's early growth out of the totals.
  Plat_RtProbeReset();
  {
    PlatRtSpan span;
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(deliver());
  }
  const PlatRtProbeCounts counts = Plat_RtProbeTotals();
  EXPECT_EQ(counts.allocations, 0u);
  EXPECT_EQ(counts.waits, 0u);
  // 20 warm-up blocks plus 1000 measured ones: a lost or split block would change this count.
  EXPECT_EQ(out.blocks, 1020);
  graph->Stop(FALSE);
  graph->Disconnect();
}

}  // namespace
