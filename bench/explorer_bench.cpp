// Listing and sorting a folder of 20,000 files through the explorer's
// storage (message 1: read, named, typed, dated and sorted folders first),
// beside `ls -l` of the same folder in the same run. speed_vs_anchor below
// 1 is how many `ls -l` runs one listing costs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "anchor_timing.h"
#include "platform/files/pathmap.h"
#include "tarnk/browse/explorer/expitems.h"
#include "tarnk/core/containers/list.h"

namespace {

constexpr int kExpBenchFiles = 20000;

std::string ExpBench_Folder() {
  const std::string folder = (std::filesystem::temp_directory_path() / "tarn-explorer-bench").string();
  if (!std::filesystem::exists(folder + "/f19999.wav")) {
    std::filesystem::create_directories(folder);
    for (int i = 0; i < kExpBenchFiles; ++i) std::ofstream(folder + "/f" + std::to_string(i) + ".wav") << i;
  }
  return folder;
}

void BM_ExplorerListsAndSorts20000Files(benchmark::State& state) {
  const std::string folder = ExpBench_Folder();
  const std::u16string win = Plat_LinuxToWinPath(folder);
  auto* storage = static_cast<CExpStorageFS*>(GetCExpStorageFS(nullptr, 0, nullptr));
  storage->AddRef();
  tKVLIST* items = nullptr;
  KvExpItem_CreateList(&items);
  const bool hasLs = std::system("command -v ls >/dev/null 2>&1") == 0;
  tarnbench::Measure(
      state, kExpBenchFiles,
      [&] {
        KvExpItem_ClearList(items);
        KvExpNs_ListFolder(storage, win, items);
        KvExpNs_SortChildren(items);
        benchmark::DoNotOptimize(items->count);
      },
      [&] {
        FILE* p = popen(("ls -l '" + folder + "'").c_str(), "r");
        char buffer[4096];
        while (p && fread(buffer, 1, sizeof buffer, p) > 0) {
        }
        if (p) pclose(p);
      },
      hasLs);
  KvExpItem_ClearList(items);
  KvList_Destroy(items);
  storage->Release();
}
BENCHMARK(BM_ExplorerListsAndSorts20000Files)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
