// The ReWire engine library between processes. Counters:
// - BM_ReWireEngineBlock: one 2,048-frame engine block at 44.1 kHz driven
//   through the library in 292-frame sub-blocks (7 drives) to the stand-in
//   device program rendering a sine; budget_share is the time as a share of
//   the block's real-time budget (46.4 ms), the anchor being real time.
// - BM_ReWireRoundTrip: a 64-byte message to a second process and back over
//   a channel, beside the same bytes through a pair of pipes to a process
//   echoing them; p50_us and p99_us for each, anchor_p50_us and
//   anchor_p99_us for the pipes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/files/pathmap.h"
#include "platform/modules/module.h"
#include "platform/registry/registry.h"
#include "platform/rewire/rewire.h"
#include "platform/threads/timeapi.h"
#include "platform/unicode.h"

// Both benchmarks load the built engine library at run time and look its entry points up by name.
// The round trip starts two child processes, waits for the echo to report in, then times one
// channel trip and one pipe trip back to back in each iteration. The engine block registers a
// device, opens it by name, launches its program and drives audio only once that program is up.
// Samples gather in vectors and become percentiles after the loop. The scope variable is set
// before the library loads and before a child can inherit it.
extern char** environ;

namespace {

const std::string kRwBenchBuild = TARN_REWIRE_BENCH_BUILD_DIR;
constexpr uint32_t kRwBenchRate = 44100;
constexpr uint32_t kRwBenchBlock = 2048;
constexpr uint32_t kRwBenchSubBlock = 292;
constexpr size_t kRwBenchMessage = 64;

struct RwBenchPeer {
  pid_t pid = -1;
  int in = -1, out = -1;
  RwBenchPeer(std::vector<std::string> args) {
    int a[2], b[2];
    // Close-on-exec keeps these descriptors from leaking into the children; the copies dup2 puts
    // on 0 and 1 lose the flag and stay open. Without it, the second child would also hold ends of
    // the first one's pipes.
    if (pipe2(a, O_CLOEXEC) != 0 || pipe2(b, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, a[0], 0);
    posix_spawn_file_actions_adddup2(&fa, b[1], 1);
    std::string path = kRwBenchBuild + "/tests/fixtures/rewire/rwpeer";
    // The child sees its own path, then the library path, then the caller's arguments, so the mode
    // word such as "echo" arrives as argv[2].
    args.insert(args.begin(), {path, kRwBenchBuild + "/bin/ReWire.dll"});
    // These pointers refer to the strings inside args, which must not change or go away until
    // posix_spawn returns.
    std::vector<char*> argv;
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent drops the child's ends, so a read on out gets end of file once the child is gone
    // instead of blocking forever.
    close(a[0]);
    close(b[1]);
    in = a[1];
    out = b[0];
  }
  ~RwBenchPeer() {
    close(in);
    close(out);
    // The check matters because kill with a pid of -1 would signal every process the user may
    // signal. The waitpid reaps the killed child so that no zombie stays behind.
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

template <typename T>
T RwBench_Entry(HMODULE lib, const char* name) {
  return reinterpret_cast<T>(GetProcAddress(lib, name));
}

double RwBench_Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  // The index is p times the count, rounded down and capped at the last element: 2,000 samples at
  // 0.99 give index 1980, and 0.5 gives index 1000. An empty set gives 0.
  return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<size_t>(p * v.size()))];
}

void BM_ReWireRoundTrip(benchmark::State& state) {
  setenv("TARN_REWIRE_SCOPE", ("bench" + std::to_string(getpid())).c_str(), 1);
  HMODULE lib = LoadLibraryW(Plat_FromUtf8(kRwBenchBuild + "/bin/ReWire.dll").c_str());
  if (!lib) return state.SkipWithError("no engine library");
  auto create = RwBench_Entry<RWDComCreateImp_t>(lib, "RWDComCreateImp");
  auto destroy = RwBench_Entry<RWDComDestroyImp_t>(lib, "RWDComDestroyImp");
  auto send = RwBench_Entry<RWDComSendImp_t>(lib, "RWDComSendImp");
  // This local name hides the POSIX read, which is why the pipe reads below are written ::read.
  auto read = RwBench_Entry<RWDComReadImp_t>(lib, "RWDComReadImp");
  auto wait = RwBench_Entry<RWDComWaitImp_t>(lib, "RWDComWaitImp");
  RwChannelRecord records[2] = {{12, RW_MAX_MESSAGE, RW_MAX_MESSAGE}, {12, RW_MAX_MESSAGE, RW_MAX_MESSAGE}};
  RwLinkHandle link = nullptr;
  if (create("BENCH", 2, records, &link) != RW_OK) return state.SkipWithError("no link");
  {
    // Both children live in this inner block, so they are killed and reaped before the link is
    // destroyed and the library freed. The link was created first, under the name handed to the
    // echo.
    RwBenchPeer echo({"echo", "BENCH"});
    RwBenchPeer pipes({"pipeecho", std::to_string(kRwBenchMessage)});
    char ready[6] = {};
    // Blocks until the echo has written six bytes, which keeps its startup time out of the first
    // sample. A child that never started gives end of file and ends the run here.
    if (::read(echo.out, ready, 6) != 6) return state.SkipWithError("the echo did not start");
    // The receive buffer has room for the largest message the channel records allow, not just the
    // 64 bytes expected.
    std::vector<uint8_t> message(kRwBenchMessage, 7), back(RW_MAX_MESSAGE);
    std::vector<double> ours, anchor;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
      auto t0 = Clock::now();
      send(link, 0, kRwBenchMessage, message.data());
      // RW_OK with a size still at 0 means that no message has arrived yet, so the loop waits and
      // reads again.
      uint16_t size = 0;
      while (read(link, 0, &size, back.data()) == RW_OK && size == 0) wait(link, 100);
      auto t1 = Clock::now();
      if (::write(pipes.in, message.data(), kRwBenchMessage) != static_cast<ssize_t>(kRwBenchMessage) ||
          ::read(pipes.out, back.data(), kRwBenchMessage) != static_cast<ssize_t>(kRwBenchMessage))
        return state.SkipWithError("the pipe echo failed");
      auto t2 = Clock::now();
      double o = std::chrono::duration<double>(t1 - t0).count();
      // Manual time is in seconds and covers the channel trip only; the pipe trip goes just to the
      // anchor counters. A trip of 0.00002 s is stored in ours as 20 microseconds.
      state.SetIterationTime(o);
      ours.push_back(o * 1e6);
      anchor.push_back(std::chrono::duration<double>(t2 - t1).count() * 1e6);
    }
    state.counters["p50_us"] = RwBench_Percentile(ours, 0.5);
    state.counters["p99_us"] = RwBench_Percentile(ours, 0.99);
    state.counters["anchor_p50_us"] = RwBench_Percentile(anchor, 0.5);
    state.counters["anchor_p99_us"] = RwBench_Percentile(anchor, 0.99);
  }
  destroy(link);
  FreeLibrary(lib);
}
BENCHMARK(BM_ReWireRoundTrip)->UseManualTime()->Iterations(2000);

void BM_ReWireEngineBlock(benchmark::State& state) {
  // The same scope string goes into the environment, the device name to search for and the
  // registry key deleted at the end, so the three must stay in step.
  std::string scope = "benchblock" + std::to_string(getpid());
  setenv("TARN_REWIRE_SCOPE", scope.c_str(), 1);
  HMODULE lib = LoadLibraryW(Plat_FromUtf8(kRwBenchBuild + "/bin/ReWire.dll").c_str());
  if (!lib) return state.SkipWithError("no engine library");
  std::string module = Plat_ToAnsi(Plat_LinuxToWinPath(kRwBenchBuild + "/tests/fixtures/rewire/rwstandin.dll"));
  RwBench_Entry<RWPRegisterDeviceImp_t>(lib, "RWPRegisterDeviceImp")(module.c_str());
  RwOpenBlock block{sizeof(RwOpenBlock), {sizeof(RwAudioBlock), kRwBenchRate, kRwBenchBlock}};
  // Hides the POSIX close within this function.
  auto close = RwBench_Entry<RWM2CloseImp_t>(lib, "RWM2CloseImp");
  RwDeviceHandle device = nullptr;
  if (RwBench_Entry<RWM2OpenImp_t>(lib, "RWM2OpenImp")(RW_MIXER_API_VERSION, &block) == RW_OK) {
    int32_t count = 0;
    RwBench_Entry<RWM2GetDeviceCountImp_t>(lib, "RWM2GetDeviceCountImp")(&count);
    auto info = std::make_unique<RwDeviceInfoBlock>();
    for (int32_t i = 0; i < count && !device; ++i) {
      // Cleared on each pass so that no name from the previous device can be matched again.
      std::memset(info.get(), 0, sizeof *info);
      info->size = sizeof *info;
      RwBench_Entry<RWM2GetDeviceInfoImp_t>(lib, "RWM2GetDeviceInfoImp")(i, info.get());
      if (std::string(info->name) == "Sine Rack " + scope)
        RwBench_Entry<RWM2OpenDeviceImp_t>(lib, "RWM2OpenDeviceImp")(i, &device);
    }
  }
  auto launched = RwBench_Entry<RWM2IsPanelAppLaunchedImp_t>(lib, "RWM2IsPanelAppLaunchedImp");
  // Stays 0 when the mixer or the device did not open, so those failures and a failed launch all
  // end in the one skip branch below.
  uint8_t up = 0;
  if (device) {
    RwBench_Entry<RWM2LaunchPanelAppImp_t>(lib, "RWM2LaunchPanelAppImp")(device);
    // Polls up to 250 times at 20 ms, which gives the program about 5 seconds to come up.
    for (int i = 0; i < 250 && !up; ++i) {
      Sleep(20);
      launched(device, &up);
    }
  }
  if (up) {
    auto drive = RwBench_Entry<RWM2DriveAudioImp_t>(lib, "RWM2DriveAudioImp");
    std::vector<float> left(kRwBenchBlock), right(kRwBenchBlock);
    RwEvent events[1]{};
    RwEvent out[64]{};
    RwDriveInBlock in{};
    in.size = sizeof in;
    in.events = {sizeof(RwEventList), 24, 1, 1, events};
    // The generic event slot is filled as a MIDI event: note-on, key 69 (A at 440 Hz), velocity
    // 100. Nothing changes the input block between drives, so each one carries this note.
    auto* note = reinterpret_cast<RwMidiEvent*>(&events[0]);
    *note = RwMidiEvent{RW_EVENT_MIDI, 0, 0, 0, 0, 0, 0x90, 69, 100, 0};
    RwBit_Set(in.requestedChannels, 0);
    RwBit_Set(in.requestedChannels, 1);
    // The pointers do not advance between sub-blocks, so each drive is handed the start of the
    // same buffers.
    in.buffers[0] = left.data();
    in.buffers[1] = right.data();
    in.frames = kRwBenchSubBlock;
    RwDriveOutBlock result{};
    result.size = sizeof result;
    // The 64 must match the length of the out array.
    result.events = {sizeof(RwEventList), 24, 0, 64, out};
    std::vector<double> shares;
    const double budget = static_cast<double>(kRwBenchBlock) / kRwBenchRate;
    for (auto _ : state) {
      auto t0 = std::chrono::steady_clock::now();
      for (uint32_t done = 0; done < kRwBenchBlock; done += kRwBenchSubBlock) drive(device, &in, &result);
      double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      state.SetIterationTime(t);
      // A block that took 4.64 ms against the budget of 46.4 ms gives a share of 0.1.
      shares.push_back(t / budget);
    }
    state.counters["budget_share"] = RwBench_Percentile(shares, 0.5);
    state.counters["p99_budget_share"] = RwBench_Percentile(shares, 0.99);
    RwBench_Entry<RWM2QuitPanelAppImp_t>(lib, "RWM2QuitPanelAppImp")(device);
  } else {
    state.SkipWithError("the device program did not start");
  }
  // Runs on the failure path too, and comes before FreeLibrary because the pointer leads into the
  // library.
  close();
  // The key name holds the process id, so a later run would not reuse the key.
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::u16string(RW_REGISTRY_KEY) + u"\\" + Plat_FromUtf8("Sine Rack " + scope)).c_str());
  FreeLibrary(lib);
}
BENCHMARK(BM_ReWireEngineBlock)->UseManualTime()->Iterations(300);

}  // namespace
