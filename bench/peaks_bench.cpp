// Peak building in MB/s of audio, beside an in-process anchor on the same
// file: libsndfile reads it and a loop takes each channel's minimum and
// maximum per 256 frames ("x_anchor": our time over the anchor's). The
// file and its peak files live in a temporary folder removed at exit.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#ifdef TARN_BENCH_SNDFILE
#include <sndfile.h>
#endif

#include "platform/win32.h"
#include "tarnk/loops/peaks/peak.h"

namespace {

struct Media {
  std::string folder, path;
  std::u16string winPath;
  size_t bytes = 0;
};

std::u16string ToWin(const std::string& linux) {
  std::u16string s = u"Z:";
  for (char c : linux) s.push_back(c == '/' ? u'\\' : static_cast<char16_t>(c));
  return s;
}

void Le(std::string& s, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}

// Removes the temporary folder, and whatever was built in it, at exit.
struct FolderRemover {
  std::string folder;
  ~FolderRemover() {
    std::error_code ec;
    if (!folder.empty()) std::filesystem::remove_all(folder, ec);
  }
};

// Two minutes of 16-bit stereo at 44.1 kHz (about 21 MB), written once.
const Media& TestMedia() {
  static FolderRemover remover;
  static Media m = [] {
    Media r;
    char tmpl[] = "/tmp/peaks_bench_XXXXXX";
    r.folder = mkdtemp(tmpl);
    remover.folder = r.folder;
    r.path = r.folder + "/bench.wav";
    r.winPath = ToWin(r.path);
    const uint32_t frames = 44100 * 120, bytes = frames * 4;
    std::string s = "RIFF";
    Le(s, 36 + bytes, 4);
    s += "WAVEfmt ";
    Le(s, 16, 4);
    Le(s, 1, 2);
    Le(s, 2, 2);
    Le(s, 44100, 4);
    Le(s, 44100 * 4, 4);
    Le(s, 4, 2);
    Le(s, 16, 2);
    s += "data";
    Le(s, bytes, 4);
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * 2);
    for (uint32_t i = 0; i < frames; ++i) {
      pcm[2 * i] = static_cast<int16_t>(20000 * std::sin(i * 0.031));
      pcm[2 * i + 1] = static_cast<int16_t>(15000 * std::sin(i * 0.0071));
    }
    s.append(reinterpret_cast<const char*>(pcm.data()), bytes);
    FILE* f = std::fopen(r.path.c_str(), "wb");
    std::fwrite(s.data(), 1, s.size(), f);
    std::fclose(f);
    r.bytes = bytes;
    return r;
  }();
  return m;
}

#ifdef TARN_BENCH_SNDFILE
// Seconds for libsndfile to read the file and a min/max loop to take the
// peaks of every 256 frames of each channel: the median of three runs.
double AnchorSeconds(const Media& m) {
  constexpr sf_count_t kChunk = 256 * 64;
  std::vector<short> buf(static_cast<size_t>(kChunk) * 2);
  std::vector<short> peaks;
  double runs[3];
  for (double& run : runs) {
    const auto t0 = std::chrono::steady_clock::now();
    SF_INFO info{};
    SNDFILE* f = sf_open(m.path.c_str(), SFM_READ, &info);
    if (!f) return 0;
    peaks.clear();
    sf_count_t got;
    while ((got = sf_readf_short(f, buf.data(), kChunk)) > 0) {
      for (sf_count_t at = 0; at < got; at += 256) {
        const sf_count_t end = std::min<sf_count_t>(at + 256, got);
        short lo[2] = {32767, 32767}, hi[2] = {-32768, -32768};
        for (sf_count_t i = at; i < end; ++i) {
          for (int c = 0; c < 2; ++c) {
            const short v = buf[static_cast<size_t>(i) * 2 + c];
            lo[c] = std::min(lo[c], v);
            hi[c] = std::max(hi[c], v);
          }
        }
        peaks.insert(peaks.end(), {lo[0], hi[0], lo[1], hi[1]});
      }
    }
    sf_close(f);
    benchmark::DoNotOptimize(peaks.data());
    run = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  std::sort(runs, runs + 3);
  return runs[1];
}
#endif

void BM_BuildPeakFile(benchmark::State& state) {
  const Media& m = TestMedia();
  const DWORD flags = state.range(0) ? KVPEAKBUILD_16BIT : 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    IKvAudioPeak* p = nullptr;
    KvAudioPeak_CreateInstance(&p, nullptr, m.winPath.c_str(), nullptr, 256, -1, 0);
    if (!p || p->Build(flags | KVPEAKBUILD_FORCE, nullptr) != S_OK) {
      state.SkipWithError("build failed");
      if (p) p->Release();
      break;
    }
    p->Release();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                         static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(m.bytes));
#ifdef TARN_BENCH_SNDFILE
  const double anchor = AnchorSeconds(m);
  if (anchor > 0) {
    state.counters["anchor_MB/s"] = static_cast<double>(m.bytes) / anchor / 1e6;
    state.counters["x_anchor"] = seconds / anchor;
  }
#else
  (void)seconds;
#endif
}
BENCHMARK(BM_BuildPeakFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QueryPeaks(benchmark::State& state) {
  const Media& m = TestMedia();
  IKvAudioPeak* p = nullptr;
  KvAudioPeak_CreateInstance(&p, nullptr, m.winPath.c_str(), nullptr, 256, 2048, 0);
  if (!p) {
    state.SkipWithError("no peak object");
    return;
  }
  p->Build(0, nullptr);
  std::vector<int16_t> out(2 * 2 * 1024);
  const LONGLONG frames = static_cast<LONGLONG>(m.bytes / 4);
  const LONGLONG span = state.range(0);
  LONGLONG at = 0;
  for (auto _ : state) {
    LONG got = 0;
    p->GetPeaks(at, span, KVSAMPLETYPE_PCM16, out.data(), 1024, &got);
    at = (at + span) % (frames - span);
    benchmark::DoNotOptimize(got);
  }
  p->Release();
}
// A screen width of peaks from the audio, the file and the overview.
BENCHMARK(BM_QueryPeaks)->Arg(1024 * 64)->Arg(1024 * 1024)->Arg(1024 * 4096);

}  // namespace
