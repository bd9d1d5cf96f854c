// Timing a kernel beside an outside anchor doing the same job in the same
// run. Counters: MPix_s is ours, anchor_MPix_s the anchor's, speed_vs_anchor
// their ratio (above 1: ours is faster).
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

namespace tarnbench {

// Runs ours (timed as the benchmark) and the anchor once per iteration.
template <class Ours, class Anchor>
void Measure(benchmark::State& state, double pixels, Ours&& ours, Anchor&& anchor, bool hasAnchor) {
  using Clock = std::chrono::steady_clock;
  double oursSec = 0, anchorSec = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    ours();
    benchmark::ClobberMemory();
    auto t1 = Clock::now();
    if (hasAnchor) {
      anchor();
      benchmark::ClobberMemory();
    }
    auto t2 = Clock::now();
    const double o = std::chrono::duration<double>(t1 - t0).count();
    state.SetIterationTime(o);
    oursSec += o;
    anchorSec += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = double(state.iterations()) * pixels;
  state.counters["MPix_s"] = n / oursSec / 1e6;
  if (hasAnchor && anchorSec > 0) {
    state.counters["anchor_MPix_s"] = n / anchorSec / 1e6;
    state.counters["speed_vs_anchor"] = anchorSec / oursSec;
  }
}

}  // namespace tarnbench
