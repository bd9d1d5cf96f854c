// The take writer's throughput for one second of a 6-channel 96 kHz float
// stream (2,304,000 bytes handed in as 512-frame blocks, then the take
// closed), as a multiple of real time. The writer copies the stream's bytes
// as they come, so the project is set to 96 kHz 32-bit and handed the
// 6-channel byte rate. Anchor: libsndfile writing the same second as a
// Wave64 float file.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files/pathmap.h"
#include "playback/takewriter.h"
#include "project/project.h"

#ifdef TARN_BENCH_SNDFILE
#include <sndfile.h>
#endif

namespace {

constexpr int kTakeBenchChannels = 6;
constexpr int kTakeBenchRate = 96000;
constexpr int kTakeBenchBlock = 512;
constexpr double kTakeBenchBytesPerSecond = double(kTakeBenchChannels) * kTakeBenchRate * 4;

std::string TakeBenchFolder() {
  char pattern[] = "/tmp/tarn-takebench-XXXXXX";
  const char* dir = mkdtemp(pattern);
  return dir ? dir : "/tmp";
}

void BM_TakeWriter6ch96kFloat(benchmark::State& state) {
  const std::string folder = TakeBenchFolder();
  const std::u16string take = Plat_LinuxToWinPath(folder + "/take.wav");
  const std::string anchorPath = folder + "/anchor.w64";
  tKVPROJECT* project = Project_Create();
  project->audioConfig.props.sampleRate = kTakeBenchRate;
  project->audioConfig.props.bitsPerSample = 32;
  std::vector<float> second(size_t(kTakeBenchChannels) * kTakeBenchRate);
  for (size_t i = 0; i < second.size(); ++i) second[i] = float(i % 977) / 977.0f - 0.5f;
  const DWORD blockBytes = kTakeBenchBlock * kTakeBenchChannels * 4;

  using Clock = std::chrono::steady_clock;
  double oursSec = 0, anchorSec = 0;
  bool hasAnchor = false;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    Record_Open(project, take.c_str(), 0, kTakeBoth);
    const BYTE* p = reinterpret_cast<const BYTE*>(second.data());
    for (size_t at = 0; at < second.size() * 4; at += blockBytes) {
      const DWORD n = static_cast<DWORD>(second.size() * 4 - at < blockBytes ? second.size() * 4 - at : blockBytes);
      Record_Write(project, 0, 0, p + at, n, 0);
    }
    Record_Close();
    const auto t1 = Clock::now();
#ifdef TARN_BENCH_SNDFILE
    SF_INFO info{};
    info.samplerate = kTakeBenchRate;
    info.channels = kTakeBenchChannels;
    info.format = SF_FORMAT_W64 | SF_FORMAT_FLOAT;
    if (SNDFILE* sf = sf_open(anchorPath.c_str(), SFM_WRITE, &info)) {
      for (size_t at = 0; at < size_t(kTakeBenchRate); at += kTakeBenchBlock)
        sf_writef_float(sf, second.data() + at * kTakeBenchChannels, kTakeBenchBlock);
      sf_close(sf);
      hasAnchor = true;
    }
#endif
    const auto t2 = Clock::now();
    const double o = std::chrono::duration<double>(t1 - t0).count();
    state.SetIterationTime(o);
    oursSec += o;
    anchorSec += std::chrono::duration<double>(t2 - t1).count();
  }
  const double seconds = double(state.iterations());
  state.counters["x_realtime"] = seconds / oursSec;
  state.SetBytesProcessed(int64_t(seconds * kTakeBenchBytesPerSecond));
  if (hasAnchor && anchorSec > 0) {
    state.counters["anchor_x_realtime"] = seconds / anchorSec;
    state.counters["speed_vs_anchor"] = anchorSec / oursSec;
  }
  Project_Destroy(project, 0);
  std::remove(anchorPath.c_str());
  std::remove((folder + "/take.wav").c_str());
  std::remove(folder.c_str());
}
BENCHMARK(BM_TakeWriter6ch96kFloat)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
