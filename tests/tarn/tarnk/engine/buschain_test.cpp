// A bus's effect chain on the real track graph, with the plug-in kit.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tarnk/fxhost/trackgraph.h"
#include "tests/tarn/tarnk/engine/graph_fakes.h"
#include "tests/tarn/tarnk/fxhost/fxtest_support.h"

namespace {

// What the program's bus automation was told, in order.
struct BusNotice {
  IKVMixerIn* bus;
  UINT request;
  DWORD effect;
  bool withParams;
  int64_t start, end;
  DWORD flags;
};
std::vector<BusNotice>& BusNotices() {
  static std::vector<BusNotice> seen;
  return seen;
}
HRESULT RecordBusNotice(IKVGraphBuilder* graph, IKVMixerIn* bus, UINT request, DWORD effect, IMediaParams* params,
                        IMediaParamInfo* info, int64_t start, int64_t end, DWORD flags) {
  EXPECT_NE(graph, nullptr);
  BusNotices().push_back({bus, request, effect, params && info, start, end, flags});
  return 0;
}

class BusEffectChain : public ::testing::Test {
 protected:
  void SetUp() override { fxtest::RegisterKit(); }
  static void Add(kvengine::CKvMixerBus* bus, REFCLSID clsid) {
    PlatComPtr<IUnknown> chain;
    ASSERT_EQ(bus->GetEffectChain(chain.put()), S_OK);
    PlatComPtr<IKVGraphBuilder> graph;
    ASSERT_EQ(chain->QueryInterface(IID_IKVGraphBuilder, graph.putVoid()), S_OK);
    PlatComPtr<IBaseFilter> filter;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.putVoid()), S_OK);
    ASSERT_EQ(graph->AddFilter(filter.get(), nullptr), S_OK);
  }
  static void AddGain(kvengine::CKvMixerBus* bus, float gain) {
    PlatComPtr<IUnknown> chain;
    ASSERT_EQ(bus->GetEffectChain(chain.put()), S_OK);
    PlatComPtr<IKVGraphBuilder> graph;
    ASSERT_EQ(chain->QueryInterface(IID_IKVGraphBuilder, graph.putVoid()), S_OK);
    PlatComPtr<IBaseFilter> filter;
    ASSERT_EQ(CoCreateInstance(CLSID_FxKitGain, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.putVoid()),
              S_OK);
    PlatComPtr<IFxKitControl> control;
    filter->QueryInterface(IID_IFxKitControl, control.putVoid());
    control->SetGain(gain);
    ASSERT_EQ(graph->AddFilter(filter.get(), nullptr), S_OK);
  }
  fxtest::ComScope com_;
};

TEST_F(BusEffectChain, RunsTheBusThroughItsChainAndDetaches) {
  graph_test::Graph g(1);
  auto* bus = g.buses[1];
  DWORD tail = 7;
  EXPECT_EQ(bus->GetEffectChainTail(&tail), S_FALSE);  // no chain yet
  EXPECT_EQ(tail, 0u);
  EXPECT_EQ(bus->SetEffectChain(nullptr), S_FALSE);
  AddGain(bus, 0.5f);
  g.Prepare();
  EXPECT_EQ(bus->GetEffectChainTail(&tail), S_OK);
  EXPECT_EQ(tail, 1u);
  std::vector<float> out;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(g.Pull(out, 256), S_OK);
    EXPECT_FLOAT_EQ(out[0], g.client.levels[0] + 0.5f * g.client.levels[1]);
  }
  EXPECT_EQ(bus->HasChainOutput(), S_FALSE);  // still producing

  // Bypass: the chain is still run in place, so its output is what counts.
  ASSERT_EQ(bus->SetOptionA(1), S_OK);
  ASSERT_EQ(g.Pull(out, 256), S_OK);
  EXPECT_FLOAT_EQ(out[0], g.client.levels[0] + 0.5f * g.client.levels[1]);

  // Every effect bypassed mixer-wide: the bus plays dry, and the chain is
  // back on the next block after the bypass ends.
  ASSERT_EQ(bus->SetOptionA(0), S_OK);
  g.ctx.fxBypass = true;
  ASSERT_EQ(g.Pull(out, 256), S_OK);
  EXPECT_FLOAT_EQ(out[0], g.client.levels[0] + g.client.levels[1]);
  g.ctx.fxBypass = false;
  ASSERT_EQ(g.Pull(out, 256), S_OK);
  EXPECT_FLOAT_EQ(out[0], g.client.levels[0] + 0.5f * g.client.levels[1]);

  ASSERT_EQ(bus->StopStream(), S_OK);
  EXPECT_EQ(bus->SetEffectChain(nullptr), S_OK);
  EXPECT_EQ(bus->Helper(), nullptr);
  EXPECT_EQ(bus->GetEffectChainTail(&tail), S_FALSE);
}

// An echo keeps sounding after the bus's tracks stop: the silent spans still
// run through the chain, and what it gives back reaches the output.
TEST_F(BusEffectChain, TheChainsTailSoundsAfterTheTracksStop) {
  graph_test::Graph g(1);
  auto* bus = g.buses[1];
  PlatComPtr<IUnknown> chain;
  ASSERT_EQ(bus->GetEffectChain(chain.put()), S_OK);
  PlatComPtr<IKVGraphBuilder> graph;
  ASSERT_EQ(chain->QueryInterface(IID_IKVGraphBuilder, graph.putVoid()), S_OK);
  PlatComPtr<IBaseFilter> echo;
  ASSERT_EQ(CoCreateInstance(CLSID_FxKitTail, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, echo.putVoid()), S_OK);
  ASSERT_EQ(graph->AddFilter(echo.get(), nullptr), S_OK);
  g.client.levels[0] = 0.0f;
  g.client.levels[1] = 0.25f;
  g.Prepare();
  std::vector<float> out;
  for (int i = 0; i < 4; ++i) ASSERT_EQ(g.Pull(out, 256, 256 * i), S_OK);
  EXPECT_FLOAT_EQ(out[510], 0.5f);  // the echo's steady state: twice the input
  g.client.answers[1] = -2;          // the tracks have nothing more
  ASSERT_EQ(g.Pull(out, 256, 1024), S_OK);
  EXPECT_FLOAT_EQ(out[0], 0.25f);
  EXPECT_FLOAT_EQ(out[2], 0.125f);
  EXPECT_FLOAT_EQ(out[4], 0.0625f);
}

TEST_F(BusEffectChain, ABusDestroyedWithItsGraphAttached) {
  kvengine::KvRenderContext ctx;
  ctx.SetFormat(graph_test::FloatFormat(2));
  auto* bus = new kvengine::CKvMixerBus(&ctx, KVBUS_SUB);
  AddGain(bus, 0.25f);
  PlatComPtr<IUnknown> chain;
  ASSERT_EQ(bus->GetEffectChain(chain.put()), S_OK);
  bus->Release();  // the graph outlives the bus and must not call back into it
  chain.Reset();
}

// The chain's automation notices reach the program's bus automation with the
// bus, the effect's place in the chain and each block's span in the bus's
// own time; a seek restarts the chain's time at the new position.
TEST_F(BusEffectChain, AutomationNoticesCarryTheBusAndEachBlocksSpan) {
  BusNotices().clear();
  graph_test::Graph g(1);
  auto* bus = g.buses[1];
  g.ctx.busAutomation = &RecordBusNotice;
  AddGain(bus, 1.0f);
  Add(bus, CLSID_FxKitParams);  // the one with media parameters, second in the chain
  ASSERT_EQ(BusNotices().size(), 1u);
  EXPECT_EQ(BusNotices()[0].bus, static_cast<IKVMixerIn*>(bus));
  EXPECT_EQ(BusNotices()[0].request, static_cast<UINT>(KVHOST_CB_AUTOMATION));
  EXPECT_EQ(BusNotices()[0].effect, 1u);
  EXPECT_TRUE(BusNotices()[0].withParams);

  g.Prepare();
  std::vector<float> out;
  for (int i = 0; i < 2; ++i) ASSERT_EQ(g.Pull(out, 256), S_OK);
  {
    PlatCriticalSectionLock hold(&g.ctx.lock);
    bus->SeekTo(44100);  // a cue one second in
  }
  ASSERT_EQ(g.Pull(out, 256), S_OK);
  std::vector<BusNotice> blocks;
  for (const BusNotice& n : BusNotices()) {
    EXPECT_EQ(n.bus, static_cast<IKVMixerIn*>(bus));
    EXPECT_EQ(n.effect, 1u);
    if (n.request == KVHOST_CB_BLOCK) blocks.push_back(n);
  }
  const int64_t blockTime = (256 * 10000000LL + 22050) / 44100;
  ASSERT_EQ(blocks.size(), 3u);
  const struct {
    int64_t start;
    DWORD flags;
  } want[] = {{0, 1}, {blockTime, 0}, {10000000, 1}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(blocks[i].start, want[i].start) << i;
    EXPECT_EQ(blocks[i].end, want[i].start + blockTime) << i;
    EXPECT_EQ(blocks[i].flags & 1u, want[i].flags) << i;
  }

  // Withdrawn when the chain goes.
  BusNotices().clear();
  ASSERT_EQ(bus->StopStream(), S_OK);
  EXPECT_EQ(bus->SetEffectChain(nullptr), S_OK);
  ASSERT_FALSE(BusNotices().empty());
  EXPECT_EQ(BusNotices().back().request, static_cast<UINT>(KVHOST_CB_AUTOMATIONGONE));
}

// A plug-in added before the program has prepared the mixer keeps its
// parameters: its blocks reach the program once it is there.
TEST_F(BusEffectChain, APlugInAddedBeforeThePlayConfigurationIsAutomatedOnceItComes) {
  BusNotices().clear();
  graph_test::Graph g(1);
  auto* bus = g.buses[1];
  Add(bus, CLSID_FxKitParams);
  EXPECT_TRUE(BusNotices().empty());
  g.ctx.busAutomation = &RecordBusNotice;
  g.Prepare();
  std::vector<float> out;
  ASSERT_EQ(g.Pull(out, 256), S_OK);
  const bool block = std::any_of(BusNotices().begin(), BusNotices().end(),
                                 [](const BusNotice& n) { return n.request == KVHOST_CB_BLOCK && n.withParams; });
  EXPECT_TRUE(block);
  ASSERT_EQ(bus->StopStream(), S_OK);
}

}  // namespace
