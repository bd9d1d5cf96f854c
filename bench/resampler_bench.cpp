// Both sample-rate converters beside libsoxr and libsamplerate on the same
// input in the same run:
//  - Throughput/<converter>/<rates>: stereo float streamed in 1,024-frame
//    blocks through a converter opened once, outside the timing: the steady
//    state of a running stream. items_per_second is source frames per second;
//    for our streaming converters speed_vs_<anchor> is libsoxr HQ's and
//    libsamplerate's fastest sinc's processor time on the same input over
//    ours (1.0: as fast as the anchor).
//  - Open/<converter>/<rates>: opening, a first 1,024-frame block and closing,
//    apart from the steady state.
//  - Quality/<converter>/<rates>: an exponential sweep (20 Hz to 0.99 of the
//    source Nyquist, 8 s, amplitude 0.5) converted once. The output is aligned
//    to the ideal sweep (integer delay by cross-correlation); in windows of 256
//    output frames the ideal sweep's sine and cosine are fitted.
//    snr_db: fitted signal against what is left over, summed over windows whose
//    frequency lies below 0.9 of the lower Nyquist frequency.
//    alias_db: the worst window, relative to the sweep's level: downsampling,
//    the output while the sweep is above the output's Nyquist (all of it is
//    aliasing); upsampling, the output's power between 550 Hz above the source
//    Nyquist and the output Nyquist (images) while the sweep is at 0.80-0.98
//    of the source Nyquist.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tarnk/dsp/resampling/resample.h"
#include "tarnk/dsp/resampling/resample2.h"

#ifdef TARN_BENCH_SOXR
#include <soxr.h>
#endif
#ifdef TARN_BENCH_SAMPLERATE
#include <samplerate.h>
#endif

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kBlock = 1024;

// Streams interleaved float frames through a converter in blocks. push returns
// the frames it produced into out (room given) and how many it consumed.
struct Streamer {
  std::string name;
  // Prepares for a conversion; returns false when it cannot.
  std::function<bool(int inRate, int outRate, int channels)> open;
  // (source, frames, destination, room, consumed) -> produced; frames 0 ends
  // the stream.
  std::function<size_t(const float*, size_t, float*, size_t, size_t*)> push;
  std::function<void()> close;
};

// out keeps its capacity from call to call, so the timing sees the converter
// and not the allocator.
void Convert(Streamer& s, const std::vector<float>& in, int inRate, int outRate, int channels, std::vector<float>& out) {
  out.clear();
  if (!s.open(inRate, outRate, channels)) return;
  const size_t frames = in.size() / channels;
  std::vector<float> buf(static_cast<size_t>(kBlock) * 4 * channels);
  size_t pos = 0;
  while (pos < frames) {
    const size_t n = std::min<size_t>(kBlock, frames - pos);
    size_t used = 0;
    const size_t made = s.push(in.data() + pos * channels, n, buf.data(), buf.size() / channels, &used);
    out.insert(out.end(), buf.begin(), buf.begin() + made * channels);
    pos += used;
    if (used == 0 && made == 0) break;
  }
  for (int i = 0; i < 64; ++i) {
    size_t used = 0;
    const size_t made = s.push(nullptr, 0, buf.data(), buf.size() / channels, &used);
    if (made == 0) break;
    out.insert(out.end(), buf.begin(), buf.begin() + made * channels);
  }
  s.close();
}

Streamer Streaming(const char* name, UINT32 flags) {
  auto h = std::make_shared<HKVRESAMPLE2>(nullptr);
  return {name,
          [h, flags](int inRate, int outRate, int channels) {
            return KvAudio_Resample2Open(h.get(), KVSAMPLETYPE_FLOAT32, channels, inRate, outRate, flags) == S_OK;
          },
          [h](const float* src, size_t n, float* dst, size_t room, size_t* used) {
            UINT32 made = 0, u = 0;
            KvAudio_Resample2Process(*h, dst, static_cast<UINT32>(room), &made, src, static_cast<UINT32>(n), &u);
            *used = u;
            return static_cast<size_t>(made);
          },
          [h] { KvAudio_Resample2Close(*h); *h = nullptr; }};
}

Streamer FirstGeneration(const char* name, DWORD flags) {
  auto h = std::make_shared<HKVRESAMPLE>(nullptr);
  auto scratch = std::make_shared<std::vector<float>>();
  return {name,
          [h, flags](int inRate, int outRate, int channels) {
            return KvAudio_ResampleOpen(h.get(), KVSAMPLETYPE_FLOAT32, inRate, outRate, channels, flags) == S_OK;
          },
          [h, scratch](const float* src, size_t n, float* dst, size_t, size_t* used) {
            *used = n;
            if (n == 0) return size_t{0};
            // The converter may filter its source in place.
            scratch->assign(src, src + n * (*h)->channels);
            const LONG made = KvAudio_ResampleEx(*h, dst, scratch->data(), static_cast<LONG>(n));
            return made > 0 ? static_cast<size_t>(made) : size_t{0};
          },
          [h] { KvAudio_ResampleClose(*h); *h = nullptr; }};
}

#ifdef TARN_BENCH_SOXR
Streamer Soxr(const char* name, unsigned long recipe) {
  auto h = std::make_shared<soxr_t>(nullptr);
  auto channels = std::make_shared<int>(0);
  return {name,
          [h, channels, recipe](int inRate, int outRate, int ch) {
            soxr_error_t err = nullptr;
            const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
            const soxr_quality_spec_t q = soxr_quality_spec(recipe, 0);
            *h = soxr_create(inRate, outRate, ch, &err, &io, &q, nullptr);
            *channels = ch;
            return err == nullptr;
          },
          [h](const float* src, size_t n, float* dst, size_t room, size_t* used) {
            size_t idone = 0, odone = 0;
            soxr_process(*h, src, n, &idone, dst, room, &odone);
            *used = idone;
            return odone;
          },
          [h] { soxr_delete(*h); *h = nullptr; }};
}
#endif

#ifdef TARN_BENCH_SAMPLERATE
Streamer LibSamplerate(const char* name, int type) {
  struct State {
    SRC_STATE* src = nullptr;
    double ratio = 1;
  };
  auto st = std::make_shared<State>();
  return {name,
          [st, type](int inRate, int outRate, int ch) {
            int err = 0;
            st->src = src_new(type, ch, &err);
            st->ratio = static_cast<double>(outRate) / inRate;
            return st->src != nullptr;
          },
          [st](const float* src, size_t n, float* dst, size_t room, size_t* used) {
            static const float kNothing[32] = {};
            SRC_DATA d{};
            d.data_in = n ? src : kNothing;
            d.input_frames = static_cast<long>(n);
            d.data_out = dst;
            d.output_frames = static_cast<long>(room);
            d.end_of_input = n == 0;
            d.src_ratio = st->ratio;
            src_process(st->src, &d);
            *used = static_cast<size_t>(d.input_frames_used);
            return static_cast<size_t>(d.output_frames_gen);
          },
          [st] { src_delete(st->src); st->src = nullptr; }};
}
#endif

std::vector<Streamer> Converters() {
  std::vector<Streamer> v = {
      Streaming("stream-linear", 0x01),       Streaming("stream-bspline-f4", 0x12),
      Streaming("stream-sinc", 0x04),         Streaming("stream-sinc-f8", 0x24),      Streaming("stream-sinc-f11", 0x44),
      FirstGeneration("gen1-linear", 0x01),   FirstGeneration("gen1-linear-f4", 0x22),
      FirstGeneration("gen1-sinc-f4", 0x23),
  };
#ifdef TARN_BENCH_SOXR
  v.push_back(Soxr("soxr-hq", SOXR_HQ));
  v.push_back(Soxr("soxr-vhq", SOXR_VHQ));
#endif
#ifdef TARN_BENCH_SAMPLERATE
  v.push_back(LibSamplerate("src-sinc-best", SRC_SINC_BEST_QUALITY));
  v.push_back(LibSamplerate("src-sinc-fastest", SRC_SINC_FASTEST));
  v.push_back(LibSamplerate("src-linear", SRC_LINEAR));
#endif
  return v;
}

// The outside converters our streaming converters are measured against.
std::vector<Streamer> Anchors() {
  std::vector<Streamer> v;
#ifdef TARN_BENCH_SOXR
  v.push_back(Soxr("soxr-hq", SOXR_HQ));
#endif
#ifdef TARN_BENCH_SAMPLERATE
  v.push_back(LibSamplerate("src-sinc-fastest", SRC_SINC_FASTEST));
#endif
  return v;
}

struct Sweep {
  double f0 = 20, f1, seconds = 8, amp = 0.5, k;
  explicit Sweep(int inRate) : f1(0.99 * inRate / 2), k(std::log(f1 / f0)) {}
  double Phase(double t) const { return 2 * kPi * f0 * seconds / k * (std::exp(t * k / seconds) - 1); }
  double Freq(double t) const { return f0 * std::exp(t * k / seconds); }
};

// Pushes a whole block through a running stream, as many calls as it takes.
void PushAll(Streamer& s, const float* in, size_t frames, int channels, std::vector<float>& buf) {
  size_t pos = 0;
  while (pos < frames) {
    size_t used = 0;
    const size_t made = s.push(in + pos * channels, frames - pos, buf.data(), buf.size() / channels, &used);
    benchmark::DoNotOptimize(buf.data());
    pos += used;
    if (used == 0 && made == 0) break;
  }
}

// Processor seconds, so a core shared with other work does not tilt ratios.
double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

std::vector<float> ThroughputInput(int inRate, int channels) {
  std::vector<float> in(static_cast<size_t>(inRate) * channels);  // one second
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(0.5 * std::sin(0.031 * i));
  return in;
}

// Processor seconds per second of input of a running stream: the median of
// three timed groups of passes, after one pass that starts the stream.
double SteadySeconds(Streamer s, int inRate, int outRate, int channels) {
  const std::vector<float> in = ThroughputInput(inRate, channels);
  std::vector<float> buf(static_cast<size_t>(kBlock) * 4 * channels);
  if (!s.open(inRate, outRate, channels)) return 0;
  const size_t blocks = in.size() / channels / kBlock;
  auto pass = [&] {
    for (size_t b = 0; b < blocks; ++b) PushAll(s, in.data() + b * kBlock * channels, kBlock, channels, buf);
  };
  pass();
  constexpr int kPasses = 20;
  double runs[3];
  for (double& r : runs) {
    const double t0 = CpuSeconds();
    for (int i = 0; i < kPasses; ++i) pass();
    r = (CpuSeconds() - t0) / kPasses;
  }
  s.close();
  std::sort(runs, runs + 3);
  return runs[1];
}

void Throughput(benchmark::State& state, Streamer s, int inRate, int outRate) {
  const int channels = 2;
  const std::vector<float> in = ThroughputInput(inRate, channels);
  std::vector<float> buf(static_cast<size_t>(kBlock) * 4 * channels);
  if (!s.open(inRate, outRate, channels)) {
    state.SkipWithError("cannot open");
    return;
  }
  // One second first, so the stream is running when the timing starts.
  const size_t blocks = in.size() / channels / kBlock;
  for (size_t b = 0; b < blocks; ++b) PushAll(s, in.data() + b * kBlock * channels, kBlock, channels, buf);
  size_t frames = 0;
  const double t0 = CpuSeconds();
  for (auto _ : state) {
    for (size_t b = 0; b < blocks; ++b) PushAll(s, in.data() + b * kBlock * channels, kBlock, channels, buf);
    frames += blocks * kBlock;
  }
  const double ours = (CpuSeconds() - t0) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  s.close();
  state.SetItemsProcessed(static_cast<int64_t>(frames));
  // Our converters beside the outside ones, timed in this process on the same
  // input: their time over ours (1.0 = as fast, 0.5 = half their speed).
  if (s.name.rfind("stream-", 0) != 0 || ours <= 0) return;
  for (const Streamer& anchor : Anchors()) {
    const double theirs = SteadySeconds(anchor, inRate, outRate, channels);
    if (theirs > 0) state.counters["speed_vs_" + anchor.name] = theirs / ours;
  }
}

void Open(benchmark::State& state, Streamer s, int inRate, int outRate) {
  const int channels = 2;
  std::vector<float> in(static_cast<size_t>(kBlock) * channels, 0.25f);
  std::vector<float> buf(static_cast<size_t>(kBlock) * 4 * channels);
  for (auto _ : state) {
    if (!s.open(inRate, outRate, channels)) {
      state.SkipWithError("cannot open");
      return;
    }
    PushAll(s, in.data(), kBlock, channels, buf);
    s.close();
  }
}

void Quality(benchmark::State& state, Streamer s, int inRate, int outRate) {
  const Sweep sw(inRate);
  const size_t n = static_cast<size_t>(sw.seconds * inRate);
  std::vector<float> in(n);
  for (size_t i = 0; i < n; ++i) in[i] = static_cast<float>(sw.amp * std::sin(sw.Phase(static_cast<double>(i) / inRate)));
  std::vector<float> out;
  for (auto _ : state) Convert(s, in, inRate, outRate, 1, out);
  if (out.size() < static_cast<size_t>(outRate)) {
    state.SkipWithError("no output");
    return;
  }
  auto ideal = [&](size_t j) { return sw.amp * std::sin(sw.Phase(static_cast<double>(j) / outRate)); };
  // Integer delay: the lag that best correlates a broad stretch of the sweep.
  const size_t from = static_cast<size_t>(std::log(200 / sw.f0) / sw.k * sw.seconds * outRate);
  const size_t span = static_cast<size_t>(outRate) / 2;
  std::vector<double> ref(span);
  for (size_t j = 0; j < span; ++j) ref[j] = ideal(from + j);
  long best = 0;
  double bestScore = -1e300;
  for (long lag = -64; lag < 4096; ++lag) {
    double score = 0;
    for (size_t j = 0; j < span; j += 2) {
      const long o = static_cast<long>(from + j) + lag;
      if (o >= 0 && o < static_cast<long>(out.size())) score += out[o] * ref[j];
    }
    if (score > bestScore) { bestScore = score; best = lag; }
  }
  const double lowNyq = 0.5 * std::min(inRate, outRate), outNyq = 0.5 * outRate, inNyq = 0.5 * inRate;
  const double sineLevel = 0.5 * sw.amp * sw.amp;
  double signal = 0, noise = 0, worstAlias = -300;
  const size_t win = 256;
  for (size_t start = outRate / 5; start + win + best < out.size(); start += win) {
    const double t = (start + win / 2.0) / outRate;
    if (t > sw.seconds - 0.01) break;
    const double f = sw.Freq(t);
    double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0, xx = 0;
    for (size_t j = start; j < start + win; ++j) {
      const double ph = sw.Phase(static_cast<double>(j) / outRate);
      const double a = std::sin(ph), b = std::cos(ph), x = out[j + best];
      ss += a * a; sc += a * b; cc += b * b; xs += x * a; xc += x * b; xx += x * x;
    }
    const double det = ss * cc - sc * sc;
    const double ca = (xs * cc - xc * sc) / det, cb = (xc * ss - xs * sc) / det;
    const double fitted = ca * xs + cb * xc;  // energy of the fitted sine
    const double left = std::max(xx - fitted, 1e-30);
    if (f <= 0.9 * lowNyq) {
      signal += fitted;
      noise += left;
    }
    if (outRate < inRate && f >= 1.05 * outNyq && f <= 0.98 * inNyq)
      worstAlias = std::max(worstAlias, 10 * std::log10(std::max(xx / win, 1e-30) / sineLevel));
  }
  if (outRate > inRate) {
    // Images: output energy between 22.6 kHz (clear of the sweep's window and
    // smear) and the output's Nyquist, 1,024-frame Blackman-Harris windows.
    const size_t w = 1024;
    std::vector<double> bh(w);
    double wsum = 0;
    for (size_t j = 0; j < w; ++j) {
      const double a = 2 * kPi * j / (w - 1);
      bh[j] = 0.35875 - 0.48829 * std::cos(a) + 0.14128 * std::cos(2 * a) - 0.01168 * std::cos(3 * a);
      wsum += bh[j] * bh[j];
    }
    const size_t k0 = static_cast<size_t>(std::ceil((inNyq + 550) * w / outRate)), k1 = w / 2;
    for (size_t start = outRate / 5; start + w + best < out.size(); start += w) {
      const double f = sw.Freq((start + w / 2.0) / outRate);
      if (f < 0.8 * inNyq || f > 0.98 * inNyq) continue;
      double e = 0;
      for (size_t k = k0; k < k1; ++k) {
        double re = 0, im = 0;
        for (size_t j = 0; j < w; ++j) {
          const double x = out[start + j + best] * bh[j], a = 2 * kPi * k * j / w;
          re += x * std::cos(a);
          im -= x * std::sin(a);
        }
        e += 2 * (re * re + im * im) / (w * wsum);  // power of that band
      }
      worstAlias = std::max(worstAlias, 10 * std::log10(std::max(e, 1e-30) / sineLevel));
    }
  }
  state.counters["snr_db"] = 10 * std::log10(signal / std::max(noise, 1e-30));
  state.counters["alias_db"] = worstAlias;
  state.counters["delay"] = static_cast<double>(best);
}

const struct {
  int in, out;
  const char* label;
} kRates[] = {{44100, 48000, "44k1-48k"}, {48000, 44100, "48k-44k1"}};

bool Register() {
  for (const Streamer& s : Converters()) {
    for (const auto& r : kRates) {
      benchmark::RegisterBenchmark(("Throughput/" + s.name + "/" + r.label).c_str(), Throughput, s, r.in, r.out)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("Open/" + s.name + "/" + r.label).c_str(), Open, s, r.in, r.out)
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(("Quality/" + s.name + "/" + r.label).c_str(), Quality, s, r.in, r.out)
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}
const bool g_registered = Register();

}  // namespace
