// The program's window-less mix render of 64 loop tracks: two-bar loops at
// 120 BPM in a project at 150 BPM (each loop played 1.25 times as fast), 60 s
// long, rendered by `tarn50 -NOWINDOW -OPEN:x.trn -RENDERAS:y.wav` on one
// core (the benchmark pins itself before starting the program, and the
// program inherits that). Beside it, on the same core, Rubber Band (offline,
// one thread) and SoundTouch change the tempo of the same 64 loops by the
// same ratio.
//
// Counter rt_factor: seconds of the 64-track mix per second of wall time
// (above 1: faster than real time). For our render it is the output's length
// over the program's whole run (start-up, opening the project and its 64
// media, the render, the file written); render_factor leaves out a run that
// only opens the project, so it is the render alone. Two projects: 64 distinct
// files, and one file on all 64 tracks. open_share is the opening's part of
// the whole run: the open-only run less a run that opens an empty project
// (the program's start-up), over the render run; open_cpu_share the same in
// processor time (user and system). The program keeps each
// loop's analysis in its data folder across runs: cold_open_seconds is a
// first open with that store emptied (start-up left out), the timed
// iterations then find their loops analysed. A window-less open leaves the
// audio of loops whose analysis came with the project unread until a
// render reads it.
//
// BM_RenderMixReopen: the project the program saved after its first open
// (its loops analysed, their transients and markers stored in it) opened
// again; reopen_ratio is that opening over the first one (with the analysis
// store emptied before it), start-up left out of both; reopen_cpu_ratio the
// same in processor time (user and system), which a loaded machine disturbs
// less than wall time. The reopen is the median, over fifteen pairs, of a
// run of the saved project less the run of an empty project just before it:
// it is a few milliseconds beside a start-up that a loaded machine swings by
// tens, and a difference of two fastest runs is decided by the luckiest. The outside stretchers
// change each loop once (a loop repeats, so that is all an offline tool has
// to do) and their factor is the stretched loop's length over the time for
// all 64.
#include <benchmark/benchmark.h>

#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/files/pathmap.h"
#include "platform/registry/registry_store.h"
#include "platform/unicode.h"
#include "playback/busmodel.h"
#include "project/buses.h"
#include "project/projcurrent.h"
#include "project/project.h"
#include "project/projsave.h"
#include "project/render.h"
#include "project/tracklist.h"
#include "project/tracklist_items.h"
#include "host/job.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tracks/event.h"
#include "tracks/loopinfo.h"
#include "tracks/loopinfo_media.h"
#include "tracks/media.h"
#include "tracks/media_open.h"
#include "tracks/tempomap.h"

#ifdef HAVE_RUBBERBAND
#include <rubberband/RubberBandStretcher.h>
#endif
#ifdef HAVE_SOUNDTOUCH
#include <SoundTouch.h>
#endif

extern char** environ;

namespace {

constexpr int kRmTracks = 64;
constexpr int kRmRate = 44100;
constexpr size_t kRmLoopFrames = 4 * kRmRate;  // two bars of 4/4 at 120 BPM
constexpr double kRmTempoRatio = 150.0 / 120.0;
constexpr LONGLONG kRmQuarter = KVTEMPO_TICKSPERQUARTER;
constexpr LONGLONG kRmQuarters = 150;  // 60 s at 150 BPM
constexpr double kRmPi = 3.14159265358979323846;

// Loop `index` as interleaved stereo floats: a chord of its own pitch on
// every beat and a noise hat on the off-beats, so that no two tracks match.
std::vector<float> RenderMix_Loop(int index) {
  std::vector<float> a(kRmLoopFrames * 2, 0.0f);
  const double root = 110.0 * std::pow(2.0, (index % 24) / 12.0);
  uint32_t noise = 0x2545F491u + static_cast<uint32_t>(index) * 7919u;
  const size_t beat = kRmRate / 2;
  for (size_t i = 0; i < kRmLoopFrames; ++i) {
    const double inBeat = static_cast<double>(i % beat) / kRmRate;
    const double t = static_cast<double>(i) / kRmRate;
    double v = 0.05 * std::exp(-inBeat * 6) *
               (std::sin(2 * kRmPi * root * t) + std::sin(2 * kRmPi * root * 1.26 * t) +
                std::sin(2 * kRmPi * root * 1.5 * t));
    noise ^= noise << 13;
    noise ^= noise >> 17;
    noise ^= noise << 5;
    const double half = static_cast<double>((i + beat / 2) % beat) / kRmRate;
    v += 0.03 * (static_cast<double>(noise) / 2147483648.0 - 1.0) * std::exp(-half * 60);
    a[2 * i] = static_cast<float>(v);
    a[2 * i + 1] = static_cast<float>(0.9 * v);
  }
  return a;
}

HRESULT RenderMix_WriteWave(const std::u16string& path, const std::vector<float>& audio) {
  IKvRenderFileClass* renderer = nullptr;
  KV_RETURN_IF_FAILED(Render_FindRendererForPath(path.c_str(), &renderer));
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = kRmRate;
  format.wBitsPerSample = 16;
  format.nBlockAlign = 4;
  format.nAvgBytesPerSec = kRmRate * 4;
  PlatComPtr<IKvWriteFile> writer;
  HRESULT hr = Render_CreateWriter(renderer, path.c_str(), &format, writer.put());
  renderer->Release();
  KV_RETURN_IF_FAILED(hr);
  std::vector<int16_t> pcm(audio.size());
  for (size_t i = 0; i < audio.size(); ++i)
    pcm[i] = static_cast<int16_t>(std::lround(std::clamp(audio[i], -1.0f, 1.0f) * 32767.0f));
  hr = writer->WriteFrames(pcm.data(), static_cast<DWORD>(audio.size() / 2));
  const HRESULT finished = writer->Finish();
  if (FAILED(hr)) return hr;
  if (FAILED(finished)) return finished;
  tKVLOOPINFO info{};
  LoopInfo_InitDefaults(&info);
  info.beats = 8;
  info.meterNumerator = 4;
  info.meterDenominator = 4;
  info.tempo = 120.0f;
  return LoopChunk_Write(path.c_str(), &info);
}

HRESULT RenderMix_AddTrack(tKVPROJECT* p, const std::u16string& path, int index) {
  char16_t name[16];
  const std::string label = "Loop " + std::to_string(index + 1);
  std::copy(label.begin(), label.end(), name);
  name[label.size()] = 0;
  tKVTRACK* track = nullptr;
  KV_RETURN_IF_FAILED(Project_CreateTrackAt(&track, p, KVSTREAM_AUDIO, -1, name));
  KV_RETURN_IF_FAILED(Track_Setup(p, track, FALSE));
  tKVMEDIA* media = nullptr;
  KV_RETURN_IF_FAILED(MediaPool_OpenMedia(&p->mediaMap, path.c_str(), &media, 0));
  HRESULT hr = Track_SetMedia(track, media, KVTRACKTYPE_LOOP, TRUE, TRUE);
  MediaPool_ReleaseMedia(&p->mediaMap, media);
  KV_RETURN_IF_FAILED(hr);
  tKVEVENT* e = nullptr;
  return Event_Create(&e, p, track, 0, kRmQuarters * kRmQuarter, 0);
}

// The 64 loops and their project, written once into a folder of their own
// through the program's own writers.
class RenderMixFixture {
 public:
  static RenderMixFixture& Get() {
    static RenderMixFixture fixture;
    return fixture;
  }
  const std::filesystem::path& dir() const { return dir_; }
  bool ok() const { return ok_; }

 private:
  RenderMixFixture() {
    char pattern[] = "/tmp/tarn-rendermix-XXXXXX";
    if (!mkdtemp(pattern)) return;
    dir_ = pattern;
    std::filesystem::create_directories(dir_ / "registry");
    std::filesystem::create_directories(dir_ / "home" / "data");
    std::filesystem::create_directories(dir_ / "home" / "config");
    std::filesystem::create_directories(dir_ / "home" / "Documents");
    Plat_RegistrySetFolder((dir_ / "registry").c_str());
    ok_ = SUCCEEDED(Write());
    Plat_RegistrySetFolder(nullptr);
  }
  ~RenderMixFixture() {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  HRESULT Write() {
    IKvFileIOManager* manager = nullptr;
    HRESULT hr =
        KvFileIO_CreateFileIOManagerKeyedEx(&manager, nullptr, 0, 0, 0x100010, u"TARN", 0, nullptr, u"TARN");
    if (FAILED(hr) || !manager) return FAILED(hr) ? hr : E_FAIL;
    Render_SetFileIOManager(manager);
    Media_SetFileIOManager(manager);
    manager->Release();
    std::vector<std::u16string> paths;
    for (int i = 0; i < kRmTracks && SUCCEEDED(hr); ++i) {
      paths.push_back(Plat_LinuxToWinPath((dir_ / ("loop" + std::to_string(i) + ".wav")).string()));
      hr = RenderMix_WriteWave(paths.back(), RenderMix_Loop(i));
    }
    BusModel_Install();
    if (SUCCEEDED(hr)) hr = WriteProject("loops.trn", paths, kRmTracks);
    if (SUCCEEDED(hr)) hr = WriteProject("shared.trn", std::vector<std::u16string>(kRmTracks, paths[0]), kRmTracks);
    if (SUCCEEDED(hr)) hr = WriteProject("empty.trn", paths, 0);
    BusModel_Uninstall();
    Render_SetFileIOManager(nullptr);
    Media_SetFileIOManager(nullptr);
    return hr;
  }

  // A project of `tracks` loop tracks on paths[0 ... tracks - 1].
  HRESULT WriteProject(const char* name, const std::vector<std::u16string>& paths, int tracks) {
    tKVPROJECT* p = Project_Create();
    if (!p) return E_OUTOFMEMORY;
    HRESULT hr = S_OK;
    Project_InitAudioConfig(&p->audioConfig);
    TempoMapSetEvent(&p->tempoMap, 0, 60000000u / 150u, 0, 0);
    TempoMapRecalc(&p->tempoMap);
    for (int i = 0; i < tracks && SUCCEEDED(hr); ++i) hr = RenderMix_AddTrack(p, paths[i], i);
    Project_SetCurrent(p);
    if (SUCCEEDED(hr)) hr = Project_UpdateLength(p, TRUE);
    const std::u16string project = Plat_LinuxToWinPath((dir_ / name).string());
    if (SUCCEEDED(hr)) {
      p->untitled = 0;
      Project_SetDefaultPath(p, project.c_str());
      hr = Project_SaveNow(p, project.c_str());
    }
    Project_SetCurrent(nullptr);
    Project_Destroy(p, 1);
    return hr;
  }

  std::filesystem::path dir_;
  bool ok_ = false;
};

// Keeps this thread, and so every program it starts, on the core it is on.
void RenderMix_PinToOneCore() {
  const int cpu = sched_getcpu();
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu < 0 ? 0 : cpu, &set);
  sched_setaffinity(0, sizeof set, &set);
}

// Runs the program without a window with `args`; its wall time in seconds,
// or a negative value when it fails; `cpu`, when given, receives the
// processor time it used (user and system).
double RenderMix_RunProgram(const std::vector<std::string>& args, double* cpu = nullptr) {
  const std::filesystem::path& dir = RenderMixFixture::Get().dir();
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    if (v.rfind("TARN_", 0) == 0 || v.rfind("XDG_", 0) == 0) continue;
    env.push_back(v);
  }
  env.push_back("TARN_SOUND_BACKEND=virtual");
  env.push_back("TARN_REGISTRY_DIR=" + (dir / "registry").string());
  env.push_back("XDG_DATA_HOME=" + (dir / "home" / "data").string());
  env.push_back("XDG_CONFIG_HOME=" + (dir / "home" / "config").string());
  env.push_back("XDG_DOCUMENTS_DIR=" + (dir / "home" / "Documents").string());
  std::vector<std::string> argv = {TARN_BENCH_PROGRAM, "-NOWINDOW"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> av, ev;
  for (auto& a : argv) av.push_back(a.data());
  av.push_back(nullptr);
  for (auto& e : env) ev.push_back(e.data());
  ev.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, TARN_BENCH_PROGRAM, nullptr, nullptr, av.data(), ev.data()) != 0) return -1;
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return -1;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (cpu)
    *cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

// Seconds of audio in a 16-bit stereo WAV file's "data" chunk.
double RenderMix_WaveSeconds(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(f)), {});
  for (size_t at = 12; at + 8 <= bytes.size();) {
    uint32_t size = 0;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    if (bytes.compare(at, 4, "data") == 0) return static_cast<double>(size) / 4 / kRmRate;
    at += 8 + size + (size & 1);
  }
  return 0;
}

// Empties the program's store of loop analyses kept across runs.
void RenderMix_ClearAnalysisStore() {
  std::error_code ec;
  std::filesystem::remove_all(RenderMixFixture::Get().dir() / "home" / "data" / "Halvern", ec);
}

std::string RenderMix_Open(const char* project) {
  return "-OPEN:" + (RenderMixFixture::Get().dir() / project).string();
}

// `projects[state.range(0)]`: 64 distinct files, or one file on every track.
const char* const kRmProjects[] = {"loops.trn", "shared.trn"};

void BM_RenderMix64Loops(benchmark::State& state) {
  RenderMixFixture& fixture = RenderMixFixture::Get();
  if (!fixture.ok()) {
    state.SkipWithError("the loops and their project could not be written");
    return;
  }
  RenderMix_PinToOneCore();
  const std::string project = RenderMix_Open(kRmProjects[state.range(0)]);
  const std::string output = (fixture.dir() / "mix.wav").string();
  double total = 0, openOnly = 0, startup = 0, audio = 0, totalCpu = 0, openCpu = 0, startupCpu = 0;
  RenderMix_ClearAnalysisStore();
  const double coldEmpty = RenderMix_RunProgram({RenderMix_Open("empty.trn")});
  const double cold = RenderMix_RunProgram({project});
  if (coldEmpty < 0 || cold < 0) {
    state.SkipWithError("the program failed");
    return;
  }
  for (auto _ : state) {
    double emptyCpu = 0, openedCpu = 0, renderedCpu = 0;
    const double empty = RenderMix_RunProgram({RenderMix_Open("empty.trn")}, &emptyCpu);
    const double opened = RenderMix_RunProgram({project}, &openedCpu);
    std::filesystem::remove(output);
    const double rendered = RenderMix_RunProgram({project, "-RENDERAS:" + output}, &renderedCpu);
    if (empty < 0 || opened < 0 || rendered < 0) {
      state.SkipWithError("the program failed");
      return;
    }
    audio = RenderMix_WaveSeconds(output);
    state.SetIterationTime(rendered);
    total += rendered;
    openOnly += opened;
    startup += empty;
    totalCpu += renderedCpu;
    openCpu += openedCpu;
    startupCpu += emptyCpu;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["mix_seconds"] = audio;
  state.counters["rt_factor"] = total > 0 ? audio * n / total : 0;
  state.counters["render_factor"] = total > openOnly ? audio * n / (total - openOnly) : 0;
  state.counters["open_seconds"] = openOnly / n;
  state.counters["startup_seconds"] = startup / n;
  state.counters["open_share"] = total > 0 ? std::max(0.0, openOnly - startup) / total : 0;
  state.counters["open_cpu_share"] = totalCpu > 0 ? std::max(0.0, openCpu - startupCpu) / totalCpu : 0;
  state.counters["cold_open_seconds"] = std::max(0.0, cold - coldEmpty);
}
BENCHMARK(BM_RenderMix64Loops)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);

// The first open saves the project with its loops analysed; the second open
// reads their transients back from it. The second open is small beside the
// program's start-up, whose time a loaded machine swings by more than the
// open itself: it is measured as the median of the differences between a
// run of the saved project and a run of the empty one just before it.
constexpr int kRmReopenRuns = 15;

double RenderMix_Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

void BM_RenderMixReopen(benchmark::State& state) {
  RenderMixFixture& fixture = RenderMixFixture::Get();
  if (!fixture.ok()) {
    state.SkipWithError("the loops and their project could not be written");
    return;
  }
  RenderMix_PinToOneCore();
  const std::string saved = (fixture.dir() / "analysed.trn").string();
  double first = 0, second = 0, startup = 0, firstCpu = 0, secondCpu = 0;
  for (auto _ : state) {
    std::filesystem::remove(saved);
    RenderMix_ClearAnalysisStore();
    double emptyCpu = 0, openedCpu = 0;
    const double empty = RenderMix_RunProgram({RenderMix_Open("empty.trn")}, &emptyCpu);
    const double opened = RenderMix_RunProgram({RenderMix_Open("loops.trn"), "-SAVEAS:" + saved}, &openedCpu);
    if (empty < 0 || opened < 0) {
      state.SkipWithError("the program failed");
      return;
    }
    std::vector<double> empties, reopens, reopenCpus;
    for (int run = 0; run < kRmReopenRuns; ++run) {
      double againCpu = 0, reopenedCpu = 0;
      const double again = RenderMix_RunProgram({RenderMix_Open("empty.trn")}, &againCpu);
      const double reopened = RenderMix_RunProgram({RenderMix_Open("analysed.trn")}, &reopenedCpu);
      if (again < 0 || reopened < 0) {
        state.SkipWithError("the program failed");
        return;
      }
      empties.push_back(again);
      reopens.push_back(reopened - again);
      reopenCpus.push_back(reopenedCpu - againCpu);
    }
    const double reopen = std::max(0.0, RenderMix_Median(reopens));
    // The whole run of the saved project, as a run of the empty one and the open.
    state.SetIterationTime(RenderMix_Median(empties) + reopen);
    first += std::max(0.0, opened - empty);
    second += reopen;
    firstCpu += std::max(0.0, openedCpu - emptyCpu);
    secondCpu += std::max(0.0, RenderMix_Median(reopenCpus));
    startup += RenderMix_Median(empties);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["first_open_seconds"] = first / n;
  state.counters["reopen_seconds"] = second / n;
  state.counters["startup_seconds"] = startup / n;
  state.counters["reopen_ratio"] = first > 0 ? second / first : 0;
  state.counters["reopen_cpu_ratio"] = firstCpu > 0 ? secondCpu / firstCpu : 0;
}
BENCHMARK(BM_RenderMixReopen)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);

// Reports the 64 loops' stretched length over the time they took.
void RenderMix_ReportLoops(benchmark::State& state, double seconds, size_t framesOut) {
  const double perTrack = static_cast<double>(framesOut) / kRmTracks / kRmRate;
  state.counters["loop_seconds"] = perTrack;
  state.counters["rt_factor"] = seconds > 0 ? perTrack * static_cast<double>(state.iterations()) / seconds : 0;
}

#ifdef HAVE_RUBBERBAND
void BM_RubberBand64Loops(benchmark::State& state) {
  using RubberBand::RubberBandStretcher;
  RenderMix_PinToOneCore();
  std::vector<std::vector<float>> loops;
  for (int i = 0; i < kRmTracks; ++i) loops.push_back(RenderMix_Loop(i));
  std::vector<float> l(kRmLoopFrames), r(kRmLoopFrames), ol(kRmLoopFrames), orr(kRmLoopFrames);
  double seconds = 0;
  size_t framesOut = 0;
  for (auto _ : state) {
    framesOut = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const auto& loop : loops) {
      for (size_t k = 0; k < kRmLoopFrames; ++k) {
        l[k] = loop[2 * k];
        r[k] = loop[2 * k + 1];
      }
      RubberBandStretcher st(kRmRate, 2,
                             RubberBandStretcher::OptionProcessOffline | RubberBandStretcher::OptionThreadingNever,
                             1.0 / kRmTempoRatio);
      st.setExpectedInputDuration(kRmLoopFrames);
      const float* chans[2] = {l.data(), r.data()};
      st.study(chans, kRmLoopFrames, true);
      st.process(chans, kRmLoopFrames, true);
      float* outs[2] = {ol.data(), orr.data()};
      for (int got; (got = st.available()) > 0;)
        framesOut += st.retrieve(outs, std::min<size_t>(static_cast<size_t>(got), kRmLoopFrames));
      benchmark::DoNotOptimize(ol.data());
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(s);
    seconds += s;
  }
  RenderMix_ReportLoops(state, seconds, framesOut);
}
BENCHMARK(BM_RubberBand64Loops)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
#endif

#ifdef HAVE_SOUNDTOUCH
void BM_SoundTouch64Loops(benchmark::State& state) {
  RenderMix_PinToOneCore();
  std::vector<std::vector<float>> loops;
  for (int i = 0; i < kRmTracks; ++i) loops.push_back(RenderMix_Loop(i));
  std::vector<float> out(kRmLoopFrames * 2);
  double seconds = 0;
  size_t framesOut = 0;
  for (auto _ : state) {
    framesOut = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const auto& loop : loops) {
      soundtouch::SoundTouch st;
      st.setSampleRate(kRmRate);
      st.setChannels(2);
      st.setTempo(kRmTempoRatio);
      st.putSamples(loop.data(), kRmLoopFrames);
      st.flush();
      for (unsigned got; (got = st.receiveSamples(out.data(), kRmLoopFrames)) > 0;) framesOut += got;
      benchmark::DoNotOptimize(out.data());
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(s);
    seconds += s;
  }
  RenderMix_ReportLoops(state, seconds, framesOut);
}
BENCHMARK(BM_SoundTouch64Loops)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
#endif

}  // namespace
