// The render pass on the device thread neither allocates nor waits. This
// file gives the engine test program its counting operator new.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/threads/rtprobe.h"
#include "tests/support/rt_alloc_probe.h"
#include "tests/tarn/tarnk/engine/graph_fakes.h"

namespace {

TEST(GraphRealTime, SteadyBlocksNeitherAllocateNorWait) {
  graph_test::Graph g(7, 512);  // the main bus and seven sub buses
  g.client.tracksPerBus = 8;    // 64 tracks in all
  g.client.logging = false;
  g.Prepare();
  graph_test::SetLoop(g.ctx, 0, 44100 * 2);
  g.hw->BeginPlayAt(0, 0);
  std::vector<float> out(512 * 2);
  // Warm up outside the span, then measure on a thread of its own.
  for (int i = 0; i < 4; ++i) g.ctx.RenderBlock(g.hw, out.data(), 512, nullptr);
  Plat_RtProbeReset();
  std::thread device([&] {
    PlatRtSpan span;
    for (int i = 0; i < 1000; ++i) g.ctx.RenderBlock(g.hw, out.data(), 512, nullptr);
  });
  device.join();
  const PlatRtProbeCounts c = Plat_RtProbeTotals();
  EXPECT_EQ(c.allocations, 0u);
  EXPECT_EQ(c.waits, 0u);
  float want = 0;
  for (int i = 0; i < 8; ++i) want += g.client.levels[i];
  EXPECT_FLOAT_EQ(out[0], want);
}

}  // namespace
