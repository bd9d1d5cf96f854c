// Peak building in MB/s of audio, beside sox reading the same file to null
// (timed once in the same run and reported as a counter).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

// Two minutes of 16-bit stereo at 44.1 kHz (about 21 MB), written once.
const Media& TestMedia() {
  static Media m = [] {
    Media r;
    char tmpl[] = "/tmp/peaks_bench_XXXXXX";
    r.folder = mkdtemp(tmpl);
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

// Seconds sox takes to read the file to null; 0 when sox is missing.
double SoxSeconds(const Media& m) {
  if (std::system("command -v sox >/dev/null 2>&1") != 0) return 0;
  const std::string cmd = "sox " + m.path + " -n 2>/dev/null";
  auto t0 = std::chrono::steady_clock::now();
  if (std::system(cmd.c_str()) != 0) return 0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_BuildPeakFile(benchmark::State& state) {
  const Media& m = TestMedia();
  const DWORD flags = state.range(0) ? KVPEAKBUILD_16BIT : 0;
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
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(m.bytes));
  const double sox = SoxSeconds(m);
  if (sox > 0) state.counters["sox_to_null_MB/s"] = static_cast<double>(m.bytes) / sox / 1e6;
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
