// Loop rendering at a tempo ratio of 1.25: 64 loops × 512 frames per
// buffer, reported as the share of the buffer's real-time budget (a
// fraction: 1.0 = all of it). Rubber Band and SoundTouch stretch the same
// audio by the same ratio for comparison when they are installed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/memory.h"
#include "tarnk/loops/analysis.h"
#include "tarnk/loops/render.h"

#ifdef HAVE_RUBBERBAND
#include <rubberband/RubberBandStretcher.h>
#endif
#ifdef HAVE_SOUNDTOUCH
#include <SoundTouch.h>
#endif

namespace {

constexpr int kLoops = 64;
constexpr int kFrames = 512;
constexpr DWORD kRate = 44100;
constexpr double kRatio = 1.25;
// Tempos are in microseconds per beat, so a smaller number is faster: 60,000,000 / 500,000 = 120
// BPM, and dividing by 1.25 gives 400,000, which is 150 BPM.
constexpr DWORD kLoopTempo = 500000;  // 120 BPM
const DWORD kProjectTempo = static_cast<DWORD>(kLoopTempo / kRatio);  // 150 BPM
// One buffer lasts 512 / 44,100 s, about 11.6 ms; that is the time in which all 64 loops must be
// rendered.
constexpr double kBudget = static_cast<double>(kFrames) / kRate;

// Two bars of a drum-like pattern: decaying tones and noise bursts on the
// beats, stereo 16-bit, 8 beats at 120 BPM.
std::vector<int16_t> MakeAudio(unsigned seed) {
  // 8 beats of 22,050 frames, half a second each at 44,100 Hz, make 176,400 frames or 4 seconds.
  const int frames = 176400;
  std::vector<int16_t> s(2 * frames);
  unsigned x = seed;
  for (int i = 0; i < frames; ++i) {
    const int beat = i / 22050, t = i % 22050;
    // A linear congruential generator, stepped on tone beats too. The upper 16 bits become noise
    // from -1 to just under 1, so seeds change the odd beats while the even, sine beats stay
    // alike.
    x = x * 1664525u + 1013904223u;
    const double noise = static_cast<double>(static_cast<int>(x >> 16) - 32768) / 32768.0;
    const double env = std::exp(-t / 2000.0);
    // The factor 0.8 bounds v, so the left channel peaks at about 26,213 and the conversion to 16
    // bits cannot overflow.
    const double v = (beat % 2 ? noise * 0.5 : std::sin(t * 0.02)) * env * 0.8;
    s[2 * i] = static_cast<int16_t>(v * 32767);
    s[2 * i + 1] = static_cast<int16_t>(v * 30000);
  }
  return s;
}

// Must stay at one address: loop->audio points at the member data, which in turn points into
// audio. That is why the benchmark holds these through unique_ptr, whose vector can grow without
// moving them.
struct Loop {
  std::vector<int16_t> audio;
  void* data = nullptr;
  tKVLOOP* loop = nullptr;
  explicit Loop(unsigned seed) : audio(MakeAudio(seed)) {
    loop_Create(&loop, 24576);
    data = audio.data();
    WAVEFORMATEX& f = loop->format;
    f.wFormatTag = 1;
    f.nChannels = 2;
    f.nSamplesPerSec = kRate;
    f.wBitsPerSample = 16;
    // 2 channels of 2 bytes make 4 bytes per frame, and audioBytes comes to 352,800 samples * 2 =
    // 705,600.
    f.nBlockAlign = 4;
    f.nAvgBytesPerSec = kRate * 4;
    loop->audio = &data;
    loop->audioBytes = static_cast<DWORD>(audio.size() * 2);
    loop->info.beats = 8;
    loop->info.meterNumerator = 4;
    loop->info.meterDenominator = 4;
    // Comes last, once format, audio and beat counts are filled in.
    loop_CreateFadeSegments2(loop, nullptr, nullptr);
  }
  ~Loop() {
    // loop_Free comes first, while the block is still there to work on; the block itself is then
    // released through its global handle. The samples outlive both, since members are destroyed
    // after this body.
    loop_Free(loop);
    HGLOBAL h = GlobalHandle(loop);
    GlobalUnlock(h);
    GlobalFree(h);
  }
};

// The wall time of one buffer as a fraction of the buffer's own duration,
// timed from `start` (taken just before the state loop). Printed in the label
// as a plain decimal too, so it cannot be read as a time.
void ReportBudget(benchmark::State& state, std::chrono::steady_clock::time_point start) {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // One iteration must stand for one buffer of all loops: 1,000 iterations in 1.161 s against
  // 11.61 s of audio give 0.1. The max avoids dividing by zero iterations.
  const double share = seconds / (kBudget * static_cast<double>(std::max<int64_t>(state.iterations(), 1)));
  state.counters["rt_share"] = share;
  char label[48];
  std::snprintf(label, sizeof label, "budget share %.4f", share);
  state.SetLabel(label);
}

void BM_LoopRender(benchmark::State& state) {
  std::vector<std::unique_ptr<Loop>> loops;
  // Seeds run from 1 to 64, so the loops hold different audio, and building them stays ahead of
  // the clock.
  for (int i = 0; i < kLoops; ++i) loops.push_back(std::make_unique<Loop>(i + 1));
  WAVEFORMATEX out = {};
  // Format tag 3 is IEEE float: two channels of 32 bits, 8 bytes per frame, matching the float mix
  // buffer.
  out.wFormatTag = 3;
  out.nChannels = 2;
  out.nSamplesPerSec = kRate;
  out.wBitsPerSample = 32;
  out.nBlockAlign = 8;
  std::vector<float> mix(2 * kFrames);
  INT32 position = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // The first loop overwrites the mix and the other 63 add to it, so the buffer needs no
    // clearing between iterations.
    for (int i = 0; i < kLoops; ++i)
      loop_AddLoopToBuffer2(loops[i]->loop, position, mix.data(), kFrames, 0, 0, 2, 0.1f, 0.1f, 1.0, &kProjectTempo,
                            nullptr, nullptr, 0, i == 0 ? KVLOOP_RENDER_OVERWRITE : 0, &out, nullptr);
    benchmark::DoNotOptimize(mix.data());
    position += kFrames;
  }
  ReportBudget(state, start);
}
BENCHMARK(BM_LoopRender);

// The input fed to the outside stretchers: the same audio as floats.
std::vector<float> FloatAudio(unsigned seed) {
  const std::vector<int16_t> s = MakeAudio(seed);
  std::vector<float> f(s.size());
  for (size_t i = 0; i < s.size(); ++i) f[i] = s[i] / 32768.0f;
  return f;
}

#ifdef HAVE_RUBBERBAND
void BM_RubberBand(benchmark::State& state) {
  using RubberBand::RubberBandStretcher;
  const std::vector<float> in = FloatAudio(1);
  const size_t inFrames = in.size() / 2;
  std::vector<std::unique_ptr<RubberBandStretcher>> st;
  // Rubber Band takes a time ratio, output length over input length, so a tempo 1.25 times faster
  // is 1 / 1.25 = 0.8. Threading is off so that the work stays on the measured thread.
  for (int i = 0; i < kLoops; ++i)
    st.push_back(std::make_unique<RubberBandStretcher>(
        kRate, 2, RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionThreadingNever,
        1.0 / kRatio));
  std::vector<float> l(4096), r(4096), ol(kFrames), orr(kFrames);
  std::vector<size_t> pos(kLoops, 0);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (int i = 0; i < kLoops; ++i) {
      while (st[i]->available() < kFrames) {
        // Feeds at least 256 frames, so a request for 0 still makes progress, and at most 4,096,
        // the size of l and r.
        const size_t need = std::min<size_t>(std::max<size_t>(st[i]->getSamplesRequired(), 256), 4096);
        for (size_t k = 0; k < need; ++k) {
          // Each stretcher has its own read position, and the modulo wraps it round the 4-second
          // source without a gap.
          const size_t j = (pos[i] + k) % inFrames;
          l[k] = in[2 * j];
          r[k] = in[2 * j + 1];
        }
        pos[i] += need;
        const float* chans[2] = {l.data(), r.data()};
        st[i]->process(chans, need, false);
      }
      float* outs[2] = {ol.data(), orr.data()};
      st[i]->retrieve(outs, kFrames);
    }
    benchmark::DoNotOptimize(ol.data());
  }
  ReportBudget(state, start);
}
BENCHMARK(BM_RubberBand);
#endif

#ifdef HAVE_SOUNDTOUCH
void BM_SoundTouch(benchmark::State& state) {
  const std::vector<float> in = FloatAudio(1);
  const size_t inFrames = in.size() / 2;
  std::vector<std::unique_ptr<soundtouch::SoundTouch>> st;
  for (int i = 0; i < kLoops; ++i) {
    st.push_back(std::make_unique<soundtouch::SoundTouch>());
    st.back()->setSampleRate(kRate);
    st.back()->setChannels(2);
    // Takes the tempo factor itself, not its inverse as Rubber Band does. At 1.25, 512 output
    // frames use up about 640 input frames.
    st.back()->setTempo(kRatio);
  }
  std::vector<float> chunk(2 * 1024), out(2 * kFrames);
  std::vector<size_t> pos(kLoops, 0);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (int i = 0; i < kLoops; ++i) {
      // Tops up in blocks of 1,024 interleaved frames until a full buffer is ready; output beyond
      // the 512 frames taken below stays queued for the next iteration.
      while (st[i]->numSamples() < static_cast<unsigned>(kFrames)) {
        for (size_t k = 0; k < 1024; ++k) {
          const size_t j = (pos[i] + k) % inFrames;
          chunk[2 * k] = in[2 * j];
          chunk[2 * k + 1] = in[2 * j + 1];
        }
        pos[i] += 1024;
        st[i]->putSamples(chunk.data(), 1024);
      }
      st[i]->receiveSamples(out.data(), kFrames);
    }
    benchmark::DoNotOptimize(out.data());
  }
  ReportBudget(state, start);
}
BENCHMARK(BM_SoundTouch);
#endif

}  // namespace
