// The ReWire device driver's batch between a host and the program's side in
// two processes. Counter:
// - BM_ReWireDriverBatch/F: one batch of F frames on Master-L/R, from the
//   host's drive through TarnReWire's device side to the link peer (the
//   program side's batch service) and back; p50_us and p99_us, beside
//   anchor_p50_us and anchor_p99_us: the batch's audio bytes (2 x F floats)
//   through a pair of pipes to a process echoing them.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/files/pathmap.h"
#include "platform/modules/module.h"
#include "platform/rewire/rewire.h"
#include "platform/unicode.h"

// Times one drive call per iteration against a pipe echo carrying the same number of bytes. Each
// run points the registry and scope variables at its own values, loads the library, registers the
// driver, opens the mixer and finds the device by name. Only then does it start the program side
// and the pipe echo, and it waits for a line from the program before driving. Both children are
// gone before the device, the mixer and the library are released, in that order.
extern char** environ;

namespace {

const std::string kRwDrvBenchBuild = TARN_REWIRE_BENCH_BUILD_DIR;
constexpr uint32_t kRwDrvBenchRate = 44100;
constexpr uint32_t kRwDrvBenchMaxFrames = 1024;

// Owns a child process and the two pipe ends that lead to its standard input and output. The
// caller passes the whole argument list, with the program's path first.
struct RwDrvBenchPeer {
  pid_t pid = -1;
  int in = -1, out = -1;
  explicit RwDrvBenchPeer(std::vector<std::string> argv) {
    int a[2], b[2];
    // Keeps these descriptors from leaking into the children; the dup2 copies on 0 and 1 stay open
    // across the exec.
    if (pipe2(a, O_CLOEXEC) != 0 || pipe2(b, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, a[0], 0);
    posix_spawn_file_actions_adddup2(&fa, b[1], 1);
    std::vector<char*> args;
    for (auto& s : argv) args.push_back(s.data());
    args.push_back(nullptr);
    posix_spawn(&pid, argv[0].c_str(), &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // With the child's ends closed here, ReadLine gets end of file when the child exits rather
    // than hanging.
    close(a[0]);
    close(b[1]);
    in = a[1];
    out = b[0];
  }
  ~RwDrvBenchPeer() {
    close(in);
    close(out);
    // A pid of -1 must never reach kill, where it would mean every process the user may signal.
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  // Reads a byte at a time so that nothing after the newline is taken from the pipe. End of file
  // or an error returns false, with any partial text left in line.
  bool ReadLine(std::string* line) {
    char c;
    line->clear();
    while (::read(out, &c, 1) == 1) {
      if (c == '\n') return true;
      *line += c;
    }
    return false;
  }
};

double RwDrvBench_Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  // Picks index p times the count, capped at the last element: 2,000 samples at 0.99 give index
  // 1980. No samples give 0.
  return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<size_t>(p * v.size()))];
}

template <typename T>
T RwDrvBench_Entry(HMODULE lib, const char* name) {
  return reinterpret_cast<T>(GetProcAddress(lib, name));
}

void BM_ReWireDriverBatch(benchmark::State& state) {
  const uint32_t frames = static_cast<uint32_t>(state.range(0));
  // Static because the function runs once per frame count while mkdtemp can fill in this template
  // only once: it overwrites the X's in place, and a second call on the result would fail. The
  // runs in one process therefore share the folder.
  static char registry[] = "/tmp/rwdrvbench.XXXXXX";
  static const bool made = mkdtemp(registry) != nullptr;
  if (!made) return state.SkipWithError("no registry folder");
  // Both variables are set before the library loads and before the children start, as posix_spawn
  // hands them this environment.
  setenv("TARN_REGISTRY_DIR", registry, 1);
  setenv("TARN_REWIRE_SCOPE", ("drvbench" + std::to_string(getpid())).c_str(), 1);
  HMODULE lib = LoadLibraryW(Plat_FromUtf8(kRwDrvBenchBuild + "/bin/ReWire.dll").c_str());
  if (!lib) return state.SkipWithError("no engine library");
  std::string module =
      Plat_ToAnsi(Plat_LinuxToWinPath(kRwDrvBenchBuild + "/bin/Audio Hardware Drivers/TarnReWire.dll"));
  RwDrvBench_Entry<RWPRegisterDeviceImp_t>(lib, "RWPRegisterDeviceImp")(module.c_str());
  RwOpenBlock open{sizeof(RwOpenBlock), {sizeof(RwAudioBlock), kRwDrvBenchRate, frames}};
  if (RwDrvBench_Entry<RWM2OpenImp_t>(lib, "RWM2OpenImp")(RW_MIXER_API_VERSION, &open) != RW_OK)
    return state.SkipWithError("no mixer");
  auto info = std::make_unique<RwDeviceInfoBlock>();
  // An index of -1 means not found; it also keeps the search going until the first match.
  int32_t count = 0, index = -1;
  RwDrvBench_Entry<RWM2GetDeviceCountImp_t>(lib, "RWM2GetDeviceCountImp")(&count);
  for (int32_t i = 0; i < count && index < 0; ++i) {
    info->size = sizeof *info;
    if (RwDrvBench_Entry<RWM2GetDeviceInfoImp_t>(lib, "RWM2GetDeviceInfoImp")(i, info.get()) == RW_OK &&
        std::string(info->name) == "TARN Pro 5.0")
      index = i;
  }
  RwDeviceHandle device = nullptr;
  if (index < 0 || RwDrvBench_Entry<RWM2OpenDeviceImp_t>(lib, "RWM2OpenDeviceImp")(index, &device) != RW_OK)
    return state.SkipWithError("no device");
  auto drive = RwDrvBench_Entry<RWM2DriveAudioImp_t>(lib, "RWM2DriveAudioImp");
  std::vector<double> ours, anchor;
  {
    std::string folder = Plat_ToUtf8(Plat_LinuxToWinPath(kRwDrvBenchBuild + "/bin")) + "\\";
    RwDrvBenchPeer program({kRwDrvBenchBuild + "/tests/fixtures/rewire/rwlinkpeer", folder});
    // Two channels of floats: 64 frames make 512 bytes and 1,024 frames make 8,192.
    const size_t bytes = size_t{2} * frames * sizeof(float);
    RwDrvBenchPeer pipes({kRwDrvBenchBuild + "/tests/fixtures/rewire/rwpeer",
                          kRwDrvBenchBuild + "/bin/ReWire.dll", "pipeecho", std::to_string(bytes)});
    std::string line;
    // Holds the timing back until the program side has written a full line; the text itself is not
    // used.
    if (!program.ReadLine(&line)) return state.SkipWithError("the program side did not start");
    std::vector<float> left(frames), right(frames);
    RwDriveInBlock in{};
    in.size = sizeof in;
    // The requested bits and the buffer slots go together: channels 0 and 1 are asked for, so
    // slots 0 and 1 need valid pointers to at least frames floats.
    RwBit_Set(in.requestedChannels, 0);
    RwBit_Set(in.requestedChannels, 1);
    in.buffers[0] = left.data();
    in.buffers[1] = right.data();
    in.frames = frames;
    in.tempo = 120000;
    RwDriveOutBlock out{};
    out.size = sizeof out;
    std::vector<char> message(bytes, 1), back(bytes);
    for (auto _ : state) {
      auto t0 = std::chrono::steady_clock::now();
      drive(device, &in, &out);
      auto t1 = std::chrono::steady_clock::now();
      if (::write(pipes.in, message.data(), bytes) != static_cast<ssize_t>(bytes)) return state.SkipWithError("pipe");
      // A pipe read may return fewer bytes than asked for, so the loop collects pieces until the
      // whole batch is back. End of file or an error ends the run.
      for (size_t got = 0; got < bytes;) {
        ssize_t n = ::read(pipes.out, back.data() + got, bytes - got);
        if (n <= 0) return state.SkipWithError("pipe");
        got += static_cast<size_t>(n);
      }
      auto t2 = std::chrono::steady_clock::now();
      ours.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
      anchor.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
      // Seconds here, while the vectors hold microseconds; only the drive counts as the
      // benchmark's time.
      state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
      // Each batch continues where the last one ended. 2,000 batches of 1,024 frames reach
      // 2,048,000, well within 32 bits.
      in.position += static_cast<int32_t>(frames);
    }
  }
  state.counters["p50_us"] = RwDrvBench_Percentile(ours, 0.5);
  state.counters["p99_us"] = RwDrvBench_Percentile(ours, 0.99);
  state.counters["anchor_p50_us"] = RwDrvBench_Percentile(anchor, 0.5);
  state.counters["anchor_p99_us"] = RwDrvBench_Percentile(anchor, 0.99);
  // The device goes before the mixer, and the library last, since both calls run code inside it.
  RwDrvBench_Entry<RWM2CloseDeviceImp_t>(lib, "RWM2CloseDeviceImp")(device);
  RwDrvBench_Entry<RWM2CloseImp_t>(lib, "RWM2CloseImp")();
  FreeLibrary(lib);
}
// Doubling from 64 to 1,024 gives five runs: 64, 128, 256, 512 and 1,024 frames.
BENCHMARK(BM_ReWireDriverBatch)->UseManualTime()->Iterations(2000)->RangeMultiplier(2)->Range(64, kRwDrvBenchMaxFrames);

}  // namespace
