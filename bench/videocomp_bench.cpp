// VideoComp_Build per output frame against the 1/30 s frame budget: the
// composition record (the frame's layer and its source) of each successive
// output frame of a 64 x 48, 30 fps output over a project whose video is a
// 2 s testsrc clip (64 x 48, 25 fps) opened through the FFmpeg plug-in,
// built and freed; one iteration is the 60 frames of the clip's 2 s.
// budget_share is the seconds one build takes times 30, the part of a
// frame's time the record costs before anything is decoded or composed.
// The anchor is one memcpy of a 64 x 48 RGB32 frame (12 KB), timed frame by
// frame in the same run: the least every output frame pays, handing its
// pixels on once. speed_vs_anchor below 1 is how many such copies one
// build costs; anchor_budget_share is the copy's own share.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "video/videocomp.h"
#include "video_clip_project.h"

namespace {

constexpr LONG kVcbWidth = 64, kVcbHeight = 48;
constexpr double kVcbRate = 30.0;
constexpr int kVcbFrames = 60;  // the clip's 2 s at the output's rate

void BM_VideoCompBuildPerFrame(benchmark::State& state) {
  tarnbench::VideoClipProject clip("size=64x48:rate=25", 2);
  if (clip.error()) {
    state.SkipWithError(clip.error());
    return;
  }
  VideoFrames_SetSliceBuilder(VideoComp_SliceBuilder());
  tKVVIDEOCOMPOUTPUT out{};
  out.width = kVcbWidth;
  out.height = kVcbHeight;
  out.rate = kVcbRate;
  out.pixelAspect = 1.0;
  tKVPROJECT* p = clip.project();
  {
    // Every frame timed shows the clip: one layer with its source.
    tKVVIDEOSLICE r{};
    const bool shown = VideoComp_Build(&r, p, &out, kVcbFrames - 1, FALSE, FALSE) == S_OK && r.layerCount == 1 &&
                       r.layers[0].countA == 1;
    VideoComp_Free(&r);
    if (!shown) {
      state.SkipWithError("the record does not show the clip");
      VideoFrames_SetSliceBuilder(nullptr);
      return;
    }
  }
  const size_t bytes = size_t(kVcbWidth) * kVcbHeight * 4;
  std::vector<unsigned char> source(bytes, 0x5A), target(bytes);
  using Clock = std::chrono::steady_clock;
  double oursSec = 0, anchorSec = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int64_t index = 0; index < kVcbFrames; ++index) {
      tKVVIDEOSLICE r{};
      VideoComp_Build(&r, p, &out, index, FALSE, FALSE);
      benchmark::DoNotOptimize(r.layers);
      VideoComp_Free(&r);
    }
    const auto t1 = Clock::now();
    for (int index = 0; index < kVcbFrames; ++index) {
      benchmark::DoNotOptimize(source.data());
      std::memcpy(target.data(), source.data(), bytes);
      benchmark::ClobberMemory();
    }
    const auto t2 = Clock::now();
    const double o = std::chrono::duration<double>(t1 - t0).count();
    state.SetIterationTime(o);
    oursSec += o;
    anchorSec += std::chrono::duration<double>(t2 - t1).count();
  }
  const double builds = double(state.iterations()) * kVcbFrames;
  state.counters["builds_s"] = builds / oursSec;
  state.counters["budget_share"] = oursSec / builds * kVcbRate;
  state.counters["anchor_budget_share"] = anchorSec / builds * kVcbRate;
  state.counters["speed_vs_anchor"] = anchorSec / oursSec;
  VideoFrames_SetSliceBuilder(nullptr);
}
BENCHMARK(BM_VideoCompBuildPerFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
