// Copying a 1 GB media file with its times through Cratelog_CopyFile beside
// the system's cp of the same file, in bytes per second.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "docked/cratelog_copy.h"
#include "platform/files/pathmap.h"

namespace {

// Both benchmarks copy one shared source file inside a temporary folder, each to its own target,
// and give the rate as bytes per second of wall time. The file is written on first use, outside
// the timed loops, and at exit the folder goes with both copies in it.
constexpr long long kCopyBenchBytes = 1LL << 30;

// A 1 GB file in a fresh folder under the temporary folder, removed at exit.
struct CopyBenchFile {
  std::string folder, source;
  CopyBenchFile() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/cratelog-copy-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable, null-terminated buffer.
    // If it fails, folder stays empty and the destructor removes nothing.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    if (!mkdtemp(name.data())) return;
    folder = name.data();
    source = folder + "/source.wav";
    FILE* f = std::fopen(source.c_str(), "wb");
    if (!f) return;
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131);
    // 1,024 blocks of 1 MB make up the 1 GB.
    for (long long written = 0; written < kCopyBenchBytes; written += static_cast<long long>(block.size()))
      std::fwrite(block.data(), 1, block.size(), f);
    std::fclose(f);
  }
  ~CopyBenchFile() {
    if (!folder.empty()) std::system(("rm -rf '" + folder + "'").c_str());
  }
};

CopyBenchFile& CopyBench_File() {
  static CopyBenchFile file;
  return file;
}

void BM_CratelogCopyFile(benchmark::State& state) {
  const CopyBenchFile& file = CopyBench_File();
  const std::u16string source = Plat_LinuxToWinPath(file.source);
  const std::u16string target = Plat_LinuxToWinPath(file.folder + "/copy.wav");
  for (auto _ : state) {
    if (Cratelog_CopyFile(source.c_str(), target.c_str(), FALSE, nullptr) != S_OK) state.SkipWithError("copy failed");
  }
  state.SetBytesProcessed(state.iterations() * kCopyBenchBytes);
}
BENCHMARK(BM_CratelogCopyFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_SystemCp(benchmark::State& state) {
  const CopyBenchFile& file = CopyBench_File();
  const std::string command = "cp --preserve=timestamps '" + file.source + "' '" + file.folder + "/cp.wav'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
  }
  state.SetBytesProcessed(state.iterations() * kCopyBenchBytes);
}
// Real time matters here: cp runs in a child process, whose work would not show in this process's
// CPU time.
BENCHMARK(BM_SystemCp)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
