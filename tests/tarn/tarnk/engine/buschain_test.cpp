// A bus's effect chain on the real track graph, with the plug-in kit.
#include <gtest/gtest.h>

#include "tarnk/fxhost/trackgraph.h"
#include "tests/tarn/tarnk/engine/graph_fakes.h"
#include "tests/tarn/tarnk/fxhost/fxtest_support.h"

namespace {

class BusEffectChain : public ::testing::Test {
 protected:
  void SetUp() override { fxtest::RegisterKit(); }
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

}  // namespace
