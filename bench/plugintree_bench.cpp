// Building and saving the plug-in tree of 2,000 effect plug-ins on the
// registry store (every node takes its id through the stored counter, every
// field is one value), beside writing the same values alone in the same run.
// speed_vs_anchor below 1 is how many plain writes of the values one
// build-and-save costs.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "anchor_timing.h"
#include "mixer/plugintree.h"
#include "platform/registry/registry_store.h"

namespace {

constexpr int kPtBenchPlugIns = 2000;

// The values a save writes, written straight from a built tree.
void PtBench_WriteValues(HKVMETRIC store, const tKVPLUGINTREENODE* node, LONG* number) {
  KvSetMetricBinary(store, (*number)++, &node->id, sizeof node->id);
  KvSetMetric(store, (*number)++, static_cast<DWORD>(PlugInTree_ChildCount(node)));
  for (LONG i = 0; i < PlugInTree_ChildCount(node); ++i) {
    const tKVPLUGINTREENODE* child = PlugInTree_Child(node, i);
    KvSetMetricBinary(store, (*number)++, &child->clsid, sizeof child->clsid);
    const LONG name = (*number)++;
    if (child->flags & (KVPTN_FOLDER | KVPTN_PACKAGE)) KvSetMetricString(store, name, child->name);
    KvSetMetric(store, (*number)++, child->flags);
    PtBench_WriteValues(store, child, number);
  }
}

void BM_PlugInTreeBuildAndSave2000(benchmark::State& state) {
  const std::string folder = (std::filesystem::temp_directory_path() / "tarn-plugintree-bench").string();
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  Plat_RegistrySetFolder(folder.c_str());
  HKVMETRIC store = nullptr;
  KvMetric_Open(&store, u"PlugInTreeBench", 1, u"PlugInManager");
  PlugInTree_SetStore(store);
  tKVPLUGIN_LIST_NODE* list = nullptr;
  for (int i = 0; i < kPtBenchPlugIns; ++i) {
    const CLSID clsid{static_cast<DWORD>(0x10000 + i), 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    const std::u16string name = (i % 2 ? u"Halvern Effect " : u"Other Effect ") + std::u16string(1, u'A' + i % 26);
    kvplugin::PushFront(&list, static_cast<DWORD>(i), KVPLUGIN_VALID | (i % 5 == 0 ? KVPLUGIN_AUTOMATION : 0), clsid,
                        name.c_str());
  }
  PlugInList_Set(list);
  tKVPLUGINTREENODE* tree = PlugInTree_Create(TRUE);
  tarnbench::Measure(
      state, kPtBenchPlugIns,
      [&] {
        PlugInTree_Free(tree);
        tree = PlugInTree_Create(TRUE);
        benchmark::DoNotOptimize(tree);
      },
      [&] {
        LONG number = KVPTV_FIRSTNODE;
        PtBench_WriteValues(store, tree, &number);
      },
      true);
  PlugInTree_Free(tree);
  PlugInList_Set(nullptr);
  PlugInTree_SetStore(nullptr);
  KvMetric_Close(store);
  Plat_RegistrySetFolder(nullptr);
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_PlugInTreeBuildAndSave2000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
