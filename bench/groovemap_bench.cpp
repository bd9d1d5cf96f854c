// Mapping times through a 10,000-point groove: Groove_MapTime for 1,920
// times (one per pixel column of a wide view) beside std::lower_bound on
// the same positions, and the share of a 16 ms frame the mapping takes.
// speed_vs_anchor above 1 means ours is faster.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "anchor_timing.h"
#include "project/groovepool.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/loops/loop.h"
#include "tracks/groove_time.h"

namespace {

constexpr int kGmBenchPoints = 10000;
constexpr int kGmBenchColumns = 1920;
constexpr LONGLONG kGmBenchStep = 96;

void BM_GrooveMapTimeOver10000Points(benchmark::State& state) {
  tKVGROOVEREC groove{};
  KvList_CreateExZ(&groove.points, sizeof(tKVGROOVEPOINT), kGmBenchPoints, 1024, KVLIST_INPLACE, 0, 0, 0);
  std::vector<LONGLONG> positions;
  for (int i = 0; i < kGmBenchPoints; ++i) {
    tKVGROOVEPOINT p{};
    p.tick = static_cast<UINT64>(i * kGmBenchStep);
    p.tickShift = (i * 37) % 61 - 30;
    KvList_InsertOne(groove.points, -1, &p);
    positions.push_back(static_cast<LONGLONG>(p.tick));
  }
  groove.length = static_cast<DWORD>(kGmBenchPoints * kGmBenchStep);
  std::vector<LONGLONG> times;
  for (int c = 0; c < kGmBenchColumns; ++c) times.push_back(c * (groove.length / kGmBenchColumns) + 7);
  LONGLONG sink = 0;
  tarnbench::Measure(
      state, kGmBenchColumns,
      [&] {
        for (LONGLONG t : times) sink += Groove_MapTimeIn(&groove, t);
      },
      [&] {
        for (LONGLONG t : times) sink += *std::lower_bound(positions.begin(), positions.end(), t);
      },
      true);
  benchmark::DoNotOptimize(sink);
  // The columns of one repaint as a share of a 16 ms frame.
  // (seconds per iteration / 0.016: the rate counter inverted.)
  state.counters["frame_share"] =
      benchmark::Counter(16e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  KvList_Destroy(groove.points);
}
BENCHMARK(BM_GrooveMapTimeOver10000Points)->UseManualTime();

}  // namespace
