// The mixing kernels and envelope routines as a share of the real-time
// budget: 64 tracks of 512-frame blocks at 44.1 kHz (budget_share = time
// per block over 512 / 44,100 s; below 1 fits). The anchor is libc's memcpy
// moving the same 64 blocks ("speed_vs_anchor": the anchor's time over ours).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "anchor_timing.h"
#include "playback/envmix.h"
#include "playback/kernels.h"
#include "playback/panlaw.h"
#include "project/project.h"
#include "tarnk/core/containers/list.h"
#include "tracks/envelope.h"

namespace {

constexpr int kTracks = 64;
constexpr LONG kFrames = 512;
constexpr double kBlockSeconds = kFrames / 44100.0;

// Noise for 64 tracks and the buffers the routines write to. The fixed seed gives every benchmark
// the same input. Tracks and bus carry four floats beyond the block, which the anchor does not
// copy.
struct MixData {
  std::vector<std::vector<float>> tracks;
  std::vector<float> bus;
  std::vector<float> scratch;
  std::vector<float> copy;
  MixData() : tracks(kTracks), bus(2 * kFrames + 4), scratch(2 * kFrames), copy(2 * kFrames * kTracks) {
    std::mt19937 gen(3);
    std::uniform_real_distribution<float> d(-1, 1);
    for (auto& t : tracks) {
      t.resize(2 * kFrames + 4);
      for (float& x : t) x = d(gen);
    }
  }
  void Anchor() {
    for (int t = 0; t < kTracks; ++t)
      std::memcpy(copy.data() + 2 * kFrames * t, tracks[t].data(), 2 * kFrames * sizeof(float));
  }
};

// The callable has to mix one block of all 64 tracks per call, because samples credits it with
// 65,536 samples each time. The share is worked out after Measure, which sets the counter it
// reads.
template <class Mix>
void RunMix(benchmark::State& state, Mix&& mix) {
  MixData data;
  const double samples = 2.0 * kFrames * kTracks;
  tarnbench::Measure(
      state, samples, [&] { mix(data); }, [&] { data.Anchor(); }, true);
  // Seconds per 64-track block over the block's duration.
  const double perSecond = state.counters["MPix_s"].value * 1e6;
  if (perSecond > 0) state.counters["budget_share"] = samples / perSecond / kBlockSeconds;
}

void BM_GainKernel(benchmark::State& state) {
  // The choice of kernel is a process-wide setting. The earlier value is kept and put back at the
  // end, or the benchmarks that follow would inherit this one's choice.
  const BOOL saved = Kernel_ForcePortable(state.range(0) ? TRUE : FALSE);
  const float g[2] = {0.7f, 0.8f};
  RunMix(state, [&](MixData& d) {
    // Nothing here clears the bus between blocks. The last argument is false for track 0 alone,
    // which lets the first call start the bus afresh and the other 63 add to it.
    for (int t = 0; t < kTracks; ++t) Kernel_Gain(d.bus.data(), d.tracks[t].data(), kFrames, g, t != 0);
  });
  state.SetLabel(state.range(0) ? "portable" : "sse");
  Kernel_ForcePortable(saved);
}
BENCHMARK(BM_GainKernel)->Arg(0)->Arg(1)->UseManualTime();

void BM_MatrixKernel(benchmark::State& state) {
  const BOOL saved = Kernel_ForcePortable(state.range(0) ? TRUE : FALSE);
  const float m[4] = {0.6f, 0.9f, 0.2f, 0.1f};
  RunMix(state, [&](MixData& d) {
    for (int t = 0; t < kTracks; ++t) Kernel_Matrix(d.bus.data(), d.tracks[t].data(), kFrames, m, t != 0);
  });
  state.SetLabel(state.range(0) ? "portable" : "sse");
  Kernel_ForcePortable(saved);
}
BENCHMARK(BM_MatrixKernel)->Arg(0)->Arg(1)->UseManualTime();

void BM_GainRamp(benchmark::State& state) {
  tKVRAMP r{};
  r.curve = static_cast<LONG>(state.range(0));
  r.start = 1.0f;
  r.end = 0.2f;
  // The ramp lasts 44,100 frames, so a 512-frame block covers little more than 1 % of it.
  r.length = 44100;
  RunMix(state, [&](MixData& d) {
    // The track comes before the bus here, the reverse of the order Kernel_Gain and Kernel_Matrix
    // take; both are float pointers, so the compiler would not catch a swap.
    for (int t = 0; t < kTracks; ++t) Kernel_GainRamp(&r, d.tracks[t].data(), d.bus.data(), kFrames, t != 0);
  });
}
BENCHMARK(BM_GainRamp)->Arg(1)->Arg(2)->Arg(4)->UseManualTime();

// The envelope routines need a project for the tempo map.
struct ProjectScope {
  tKVPROJECT* project = Project_Create();
  // Read before the constructor's body switches projects, since member initialisers run first. The
  // destructor puts this one back before it destroys its own, so the current project is not left
  // dangling.
  tKVPROJECT* previous = Project_GetCurrent();
  ProjectScope() { Project_SetCurrentRecord(project); }
  ~ProjectScope() {
    Project_SetCurrentRecord(previous);
    Project_Destroy(project, 0);
  }
};

void BM_EnvelopeRoutines(benchmark::State& state) {
  ProjectScope scope;
  tKVENVPOINT points[2] = {};
  points[0].value = 1.0f;
  points[0].curve = 4;
  points[1].position = 24576 * 8;
  points[1].value = -1.0f;
  tKVENVELOPE* env = nullptr;
  Envelope_Create(&env, -1.0f, 2.0f, 1.0f, KVENV_PAN, 2, points);
  WAVEFORMATEX format{};
  format.nChannels = 2;
  format.nSamplesPerSec = 44100;
  format.nBlockAlign = 8;
  const bool pan = state.range(0) != 0;
  RunMix(state, [&](MixData& d) {
    for (int t = 0; t < kTracks; ++t) {
      // Built anew for each track because the routines take a pointer they may write through; each
      // call thus starts from position 1000 and the same gains.
      tKVSOURCEWINDOW w{};
      w.format = &format;
      w.position = 1000;
      w.wanted = kFrames;
      w.gainLeft = w.gainRight = 0.8f;
      w.data = d.tracks[t].data();
      w.available = kFrames;
      w.timeScale = 1.0;
      w.panType = KVPAN_CONSTANTPOWER;
      // The same envelope serves both cases; which of the two fields holds it matches the routine
      // called.
      if (pan) {
        w.panEnv = env;
        MixKernelStereo_PanEnv(&w, d.bus.data(), d.scratch.data(), t != 0);
      } else {
        w.volumeEnv = env;
        MixKernelStereo_VolEnv(&w, d.bus.data(), d.scratch.data(), t != 0);
      }
    }
  });
  state.SetLabel(pan ? "pan envelope" : "volume envelope");
  Envelope_Destroy(env);
}
BENCHMARK(BM_EnvelopeRoutines)->Arg(0)->Arg(1)->UseManualTime();

}  // namespace
