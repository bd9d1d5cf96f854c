// Loop and rate changes from a control thread while the device thread
// renders: run under TSan.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/tarn/tarnk/engine/graph_fakes.h"

namespace {

TEST(GraphRenderThreads, LoopAndRateChangesDuringPlay) {
  graph_test::Graph g(2, 256);
  g.client.logging = false;
  g.Prepare();
  g.hw->BeginPlayAt(0, 0);
  std::atomic<bool> done{false};
  std::thread device([&] {
    std::vector<float> out(256 * 2);
    for (int i = 0; i < 400; ++i) {
      ASSERT_EQ(g.ctx.RenderBlock(g.hw, out.data(), 256, nullptr), 256);
      g.device->position += 256;
    }
    done = true;
  });
  const double rates[] = {1.0, 1.5, 0.75, 2.0, 0.0, 1.0};
  int step = 0;
  // At least one change, even when the device thread is through first.
  do {
    {
      PlatCriticalSectionLock hold(&g.ctx.lock);
      graph_test::SetLoop(g.ctx, 1000 + (step % 7) * 10, 300 + (step % 5) * 50, step % 3 != 0);
    }
    g.hw->SetRate(rates[step % 6], 0);
    int64_t at = 0;
    g.hw->GetDeviceFrames(&at);
    EXPECT_GE(at, 0);
    double r = 0;
    g.hw->GetSignedRate(&r);
    ++step;
    std::this_thread::yield();
  } while (!done);
  device.join();
  EXPECT_GT(step, 0);
}

}  // namespace
