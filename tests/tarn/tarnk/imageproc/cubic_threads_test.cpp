// The cubic weight table: its values, and several first callers at once.
#include "tarnk/imageproc/cubic.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Holds eight threads at a flag so that their first KvBuildCubicWeights calls overlap, then has
// each add up the whole integer table. Unequal sums mean that some thread read the table before it
// was complete. After the join, chosen entries pin the values and sampled float rows must add up
// to one.
TEST(CubicWeightsThreads, SeveralFirstCallersSeeOneWholeTable) {
  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<long long> sums(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (!go.load()) std::this_thread::yield();
      KvBuildCubicWeights();
      const KvCubicWeights& table = KvCubicTable();
      long long sum = 0;
      for (int n = 0; n < KV_CUBIC_ENTRIES; ++n) {
        for (int k = 0; k < 4; ++k) sum += table.i[n][k];
      }
      sums[t] = sum;
    });
  }
  while (ready.load() < kThreads) std::this_thread::yield();
  go.store(true);
  for (auto& th : threads) th.join();
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(sums[t], sums[0]);

  const KvCubicWeights& table = KvCubicTable();
  // t = 0: the pixel itself; t = 1/2: the classic half-way weights.
  EXPECT_EQ(table.i[0][0], 0);
  EXPECT_EQ(table.i[0][1], 16384);
  EXPECT_EQ(table.i[0][2], 0);
  // Integer weights are scaled by 16384, so -1024 is -0.0625, the same outer weight the float row
  // holds below.
  EXPECT_EQ(table.i[2048][0], -1024);
  EXPECT_EQ(table.i[2048][1], 9216);
  EXPECT_FLOAT_EQ(table.f[2048][3], -0.0625f);
  for (int n = 0; n < KV_CUBIC_ENTRIES; n += 97) {
    EXPECT_NEAR(table.f[n][0] + table.f[n][1] + table.f[n][2] + table.f[n][3], 1.0f, 1e-6f) << n;
  }
}

}  // namespace
