// The missing-file search over one tree of 20,000 files in 400 folders
// (drive X:), beside `find -iname` of the same tree in the same run.
// Counters: files per second of the search; speed_vs_anchor below 1 is how
// many `find` runs one search costs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "anchor_timing.h"
#include "dialogs/mediasearch.h"
#include "platform/unicode.h"

namespace {

constexpr int kSearchBenchFolders = 400;
constexpr int kSearchBenchFilesPerFolder = 50;
constexpr int kSearchBenchFiles = kSearchBenchFolders * kSearchBenchFilesPerFolder;

std::string SearchBench_Folder(const std::string& root, int d) {
  // Twenty groups of twenty folders: the queue holds paths two deep.
  return root + "/group" + std::to_string(d / 20) + "/folder" + std::to_string(d);
}

std::string SearchBench_Tree() {
  const std::string root = (std::filesystem::temp_directory_path() / "tarn-mediasearch-bench").string();
  const std::string last = SearchBench_Folder(root, kSearchBenchFolders - 1);
  if (!std::filesystem::exists(last + "/Missing Drums.WAV")) {
    for (int d = 0; d < kSearchBenchFolders; ++d) {
      const std::string folder = SearchBench_Folder(root, d);
      std::filesystem::create_directories(folder);
      for (int f = 0; f < kSearchBenchFilesPerFolder; ++f) std::ofstream(folder + "/take" + std::to_string(f) + ".wav") << f;
    }
    std::ofstream(last + "/Missing Drums.WAV") << "x";
  }
  return root;
}

void SearchBench_Quiet(tKVMEDIASEARCH*, WORD, LPARAM) {}

void BM_MediaSearchOverTwentyThousandFiles(benchmark::State& state) {
  const std::string root = SearchBench_Tree();
  setenv("TARN_DRIVE_X", root.c_str(), 1);
  const bool hasFind = std::system("command -v find >/dev/null 2>&1") == 0;
  tarnbench::Measure(
      state, kSearchBenchFiles,
      [&] {
        tKVMEDIASEARCH search;
        search.notify = SearchBench_Quiet;
        lstrcpynW(search.lookIn, u"Bench (X:)", KVMEDIASEARCH_CHARS);
        lstrcpynW(search.nameSought, u"missing drums.wav", KVMEDIASEARCH_CHARS);
        SearchForMediaFiles(&search);
        benchmark::DoNotOptimize(MediaSearch_TakeWaiting(&search).size());
      },
      [&] {
        FILE* p = popen(("find '" + root + "' -iname 'missing drums.wav'").c_str(), "r");
        char buffer[4096];
        while (p && fread(buffer, 1, sizeof buffer, p) > 0) {
        }
        if (p) pclose(p);
      },
      hasFind);
  unsetenv("TARN_DRIVE_X");
}
BENCHMARK(BM_MediaSearchOverTwentyThousandFiles)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
