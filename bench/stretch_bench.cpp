// The pitch-stretch node lengthening stereo float audio by 1.25, per method
// at 44,100 and 96,000 Hz, reported as a real-time factor (seconds of audio
// produced per second of work: above 1 is faster than real time). Rubber
// Band and SoundTouch stretch the same audio by the same factor beside it
// when they are installed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "playback/stretch.h"

#ifdef HAVE_RUBBERBAND
#include <rubberband/RubberBandStretcher.h>
#endif
#ifdef HAVE_SOUNDTOUCH
#include <SoundTouch.h>
#endif

namespace {

// Each benchmark produces one 512-frame stereo block per iteration from the same looped test
// signal, so the factors can be compared. The node is asked how many source frames a block needs
// and gets exactly that many, while the two libraries are fed until enough output is queued. The
// clock starts after setup, and copying the input is part of the measured time in all of them.
// ReportFactor turns the iteration count and the elapsed time into the result.
constexpr double kStretchFactor = 1.25;
constexpr long kBlockFrames = 512;
constexpr int kChannels = 2;

// Two seconds of a chord with a little noise, looped as the input.
std::vector<float> StretchBenchAudio(DWORD rate) {
  const size_t frames = 2 * static_cast<size_t>(rate);
  std::vector<float> a(frames * kChannels);
  // A fixed seed makes the noise, and so the input, identical in every run at a given rate.
  unsigned noise = 12345;
  for (size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    noise = noise * 1103515245u + 12345u;
    // Takes 15 bits of the generator's state, 0 to 32767, and maps them to -0.5 up to just under
    // 0.5.
    const double n = ((noise >> 16) & 0x7FFF) / 32768.0 - 0.5;
    // The amplitudes add up to at most 0.2 + 0.15 + 0.1 + 0.01 = 0.46, so the signal stays well
    // inside full scale.
    const double v = 0.2 * std::sin(2 * M_PI * 220 * t) + 0.15 * std::sin(2 * M_PI * 277 * t) +
                     0.1 * std::sin(2 * M_PI * 330 * t) + 0.02 * n;
    a[i * kChannels] = static_cast<float>(v);
    // The right channel is a quieter copy, so the two differ in level but not in phase.
    a[i * kChannels + 1] = static_cast<float>(0.9 * v);
  }
  return a;
}

// Audio seconds produced per second of wall time.
void ReportFactor(benchmark::State& state, std::chrono::steady_clock::time_point start, DWORD rate) {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Counts output frames handed out, not input consumed. 1,000 iterations at 44,100 Hz are 512,000
  // frames or 11.6 seconds; done in 0.1 seconds of work, that is a factor of about 116.
  const double audio = static_cast<double>(state.iterations()) * kBlockFrames / rate;
  const double factor = seconds > 0 ? audio / seconds : 0.0;
  state.counters["rt_factor"] = factor;
  char label[48];
  std::snprintf(label, sizeof label, "real-time factor %.1f", factor);
  state.SetLabel(label);
}

void BM_StretchNode(benchmark::State& state) {
  const INT32 method = static_cast<INT32>(state.range(0));
  const DWORD rate = static_cast<DWORD>(state.range(1));
  const std::vector<float> in = StretchBenchAudio(rate);
  const size_t inFrames = in.size() / kChannels;
  WAVEFORMATEX f{};
  // Format tag 3 is IEEE float, so a stereo frame is 2 x 4 = 8 bytes, the figure used for the
  // block align and byte rate below.
  f.wFormatTag = 3;
  f.nChannels = kChannels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = 32;
  f.nBlockAlign = 8;
  f.nAvgBytesPerSec = 8 * rate;
  CKvStretcher s;
  if (FAILED(s.Init(&f, kStretchFactor, method))) {
    state.SkipWithError("init failed");
    return;
  }
  std::vector<float> chunk, out(kBlockFrames * kChannels);
  size_t pos = 0;
  bool first = true;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // The factor alone would give 512 / 1.25 = 409.6 source frames, so the count is asked for on
    // every pass instead of assumed, and chunk is resized to it.
    const LONGLONG need = s.SourceFramesFor(kBlockFrames, first);
    chunk.resize(static_cast<size_t>(need) * kChannels);
    for (LONGLONG k = 0; k < need; ++k) {
      // The modulo loops the two-second input, so pos can keep growing.
      const size_t j = (pos + static_cast<size_t>(k)) % inFrames;
      chunk[k * kChannels] = in[j * kChannels];
      chunk[k * kChannels + 1] = in[j * kChannels + 1];
    }
    pos += static_cast<size_t>(need);
    // These go in as the frames offered and the room in out, which holds exactly kBlockFrames
    // frames.
    LONG taken = static_cast<LONG>(need), made = kBlockFrames;
    s.Process(first ? 0 : 1, chunk.data(), &taken, out.data(), &made);
    // Cleared only after Process, because SourceFramesFor and Process must see the same value
    // within one pass.
    first = false;
    benchmark::DoNotOptimize(out.data());
  }
  ReportFactor(state, start, rate);
}
// Pairs every method index with both rates.
BENCHMARK(BM_StretchNode)->ArgsProduct({benchmark::CreateDenseRange(0, KVSTRETCH_METHODS - 1, 1), {44100, 96000}});

#ifdef HAVE_RUBBERBAND
void BM_RubberBand(benchmark::State& state) {
  using RubberBand::RubberBandStretcher;
  const DWORD rate = static_cast<DWORD>(state.range(0));
  const std::vector<float> in = StretchBenchAudio(rate);
  const size_t inFrames = in.size() / kChannels;
  // Real-time mode needs no study pass over the input first, and ThreadingNever keeps the work on
  // the calling thread, so wall time reflects a single thread.
  RubberBandStretcher st(rate, kChannels,
                         RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionThreadingNever,
                         kStretchFactor);
  std::vector<float> l(4096), r(4096), ol(kBlockFrames), orr(kBlockFrames);
  size_t pos = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    while (st.available() < kBlockFrames) {
      // The lower bound of 256 keeps the loop moving if the stretcher asks for 0, and the upper
      // bound is the length of l and r: a request of 5,000 is cut to 4,096 and the rest follows on
      // the next pass.
      const size_t need = std::min<size_t>(std::max<size_t>(st.getSamplesRequired(), 256), 4096);
      for (size_t k = 0; k < need; ++k) {
        const size_t j = (pos + k) % inFrames;
        l[k] = in[kChannels * j];
        r[k] = in[kChannels * j + 1];
      }
      pos += need;
      const float* chans[2] = {l.data(), r.data()};
      st.process(chans, need, false);
    }
    float* outs[2] = {ol.data(), orr.data()};
    // The loop above guarantees a full block, so this never comes up short.
    st.retrieve(outs, kBlockFrames);
    benchmark::DoNotOptimize(ol.data());
  }
  ReportFactor(state, start, rate);
}
BENCHMARK(BM_RubberBand)->Arg(44100)->Arg(96000);
#endif

#ifdef HAVE_SOUNDTOUCH
void BM_SoundTouch(benchmark::State& state) {
  const DWORD rate = static_cast<DWORD>(state.range(0));
  const std::vector<float> in = StretchBenchAudio(rate);
  const size_t inFrames = in.size() / kChannels;
  soundtouch::SoundTouch st;
  st.setSampleRate(rate);
  st.setChannels(kChannels);
  st.setTempo(1.0 / kStretchFactor);  // a slower tempo lengthens
  std::vector<float> chunk(kChannels * 1024), out(kChannels * kBlockFrames);
  size_t pos = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // A chunk of 1,024 frames stretches to about 1,280, or two and a half blocks, so some
    // iterations find enough queued and feed nothing. Counts here are frames, not single floats.
    while (st.numSamples() < static_cast<unsigned>(kBlockFrames)) {
      for (size_t k = 0; k < 1024; ++k) {
        const size_t j = (pos + k) % inFrames;
        chunk[kChannels * k] = in[kChannels * j];
        chunk[kChannels * k + 1] = in[kChannels * j + 1];
      }
      pos += 1024;
      st.putSamples(chunk.data(), 1024);
    }
    st.receiveSamples(out.data(), kBlockFrames);
    benchmark::DoNotOptimize(out.data());
  }
  ReportFactor(state, start, rate);
}
BENCHMARK(BM_SoundTouch)->Arg(44100)->Arg(96000);
#endif

}  // namespace
