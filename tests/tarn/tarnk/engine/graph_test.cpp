#include <gtest/gtest.h>

#include "tarnk/core/errors/kvresult.h"
#include "tests/tarn/tarnk/engine/graph_fakes.h"

namespace {

using graph_test::Graph;
using kvengine::CKvMixerBus;

float GraphTestSum(const Graph& g, std::initializer_list<int> users) {
  float s = 0;
  for (int u : users) s += g.client.levels[u];
  return s;
}

TEST(MixingGraph, SumsSubBusesThroughTheMainBusExactly) {
  Graph g(2);
  g.Prepare();
  std::vector<float> out;
  ASSERT_EQ(g.Pull(out, 256), S_OK);
  const float want = GraphTestSum(g, {0, 1, 2});
  for (float v : out) ASSERT_EQ(v, want);

  // The first input may write in place; once it answered, the next adds.
  std::vector<DWORD> subFlags;
  for (const auto& r : g.client.log)
    if (r.message == 22 && r.port != 0) subFlags.push_back(r.flags);
  ASSERT_EQ(subFlags.size(), 2u);
}

TEST(MixingGraph, WriteInPlaceGoesToTheFirstInputOnly) {
  // Seen from the main bus: a spy port records the flags each input gets.
  struct Spy : kvengine::CKvMixerBus {
    std::vector<DWORD> flags;
    HRESULT answer = S_OK;
    explicit Spy(kvengine::KvRenderContext* c) : CKvMixerBus(c, KVBUS_SUB) {}
    HRESULT ProcessBlockCall(const kvengine::KvBlockCall& c) override {
      flags.push_back(c.flags);
      if (answer == S_OK) {
        auto* d = static_cast<float*>(c.destination);
        for (DWORD i = 0; i < c.frames * 2; ++i) d[i] = (c.flags & kvengine::kCallWriteInPlace) ? 1.0f : d[i] + 1.0f;
      }
      return answer;
    }
  };
  struct Case {
    HRESULT first;
    DWORD secondFlagsHasInPlace;
    float expected;
  };
  for (const Case& k : {Case{S_OK, 0, 2.0f + 0.125f}, Case{KVS_NOTHINGTOPLAY, 1, 1.0f + 0.125f}}) {
    Graph g(0);
    g.client.answers[0] = -2;  // the main bus's own tracks are silent
    auto* a = new Spy(&g.ctx);
    auto* b = new Spy(&g.ctx);
    a->answer = k.first;
    g.Prepare();
    auto* main = g.buses[0];
    ASSERT_TRUE(SUCCEEDED(main->AddInputPort(a, g.format, 3, false)));
    ASSERT_TRUE(SUCCEEDED(main->AddInputPort(b, g.format, 3, false)));
    g.client.answers[0] = 0;
    std::vector<float> out;
    ASSERT_EQ(g.Pull(out, 64), S_OK);
    ASSERT_EQ(a->flags.size(), 1u);
    ASSERT_EQ(b->flags.size(), 1u);
    // The main bus's own tracks answered first, so no input may write in place.
    EXPECT_EQ(a->flags[0] & kvengine::kCallWriteInPlace, 0u);
    EXPECT_EQ(out[0], k.first == S_OK ? 0.125f + 2.0f : 0.125f + 1.0f);
    main->RemoveInputPort(a);
    main->RemoveInputPort(b);
    a->Release();
    b->Release();

    // With silent own tracks the first input gets the empty destination.
    Graph h(0);
    auto* c = new Spy(&h.ctx);
    auto* d = new Spy(&h.ctx);
    c->answer = k.first;
    h.client.answers[0] = -2;
    h.Prepare();
    ASSERT_TRUE(SUCCEEDED(h.buses[0]->AddInputPort(c, h.format, 3, false)));
    ASSERT_TRUE(SUCCEEDED(h.buses[0]->AddInputPort(d, h.format, 3, false)));
    ASSERT_EQ(h.Pull(out, 64), S_OK);
    EXPECT_NE(c->flags[0] & kvengine::kCallWriteInPlace, 0u);
    EXPECT_EQ((d->flags[0] & kvengine::kCallWriteInPlace) != 0, k.secondFlagsHasInPlace != 0);
    EXPECT_EQ(out[0], k.first == S_OK ? 2.0f : 1.0f);
    h.buses[0]->RemoveInputPort(c);
    h.buses[0]->RemoveInputPort(d);
    c->Release();
    d->Release();
  }
}

TEST(MixingGraph, MutedBusAdvancesButAddsNothing) {
  Graph g(2);
  g.Prepare();
  g.buses[1]->SetMute(-1);
  std::vector<float> out;
  ASSERT_EQ(g.Pull(out, 128), S_OK);
  for (float v : out) ASSERT_EQ(v, GraphTestSum(g, {0, 2}));
  g.client.log.clear();
  ASSERT_EQ(g.Pull(out, 128), S_OK);
  // The muted bus's tracks were still asked, at the advanced position.
  bool asked = false;
  for (const auto& r : g.client.log)
    if (r.message == 22 && r.port == 1) {
      asked = true;
      EXPECT_EQ(r.position, 128);
    }
  EXPECT_TRUE(asked);
}

TEST(MixingGraph, AllSilentGivesSilenceAndAbortEndsTheBlock) {
  Graph g(1);
  g.Prepare();
  g.client.answers[0] = g.client.answers[1] = -2;
  std::vector<float> out;
  EXPECT_EQ(g.Pull(out, 64), S_OK);
  for (float v : out) ASSERT_EQ(v, 0.0f);
  // Seen from the main bus: nothing rendered.
  kvengine::KvBlockCall c;
  std::vector<float> buf(128, 5.0f);
  c.destination = buf.data();
  c.frames = 64;
  c.flags = kvengine::kCallWriteInPlace;
  EXPECT_EQ(g.buses[0]->ProcessBlockCall(c), KVS_NOTHINGTOPLAY);

  g.client.answers[1] = -3;
  EXPECT_EQ(g.Pull(out, 64), KVERR_ABORTREQUESTED);
  for (float v : out) ASSERT_EQ(v, 0.0f);
}

TEST(MixingGraph, SpanCrossingTheLoopEndSplitsWithTheLoopBitOnTheSecond) {
  Graph g(0);
  g.Prepare();
  graph_test::SetLoop(g.ctx, 100, 50);
  g.buses[0]->SeekTo(140);
  std::vector<float> out;
  ASSERT_EQ(g.Pull(out, 20), S_OK);
  std::vector<graph_test::TrackRequest> spans;
  for (const auto& r : g.client.log)
    if (r.message == 22) spans.push_back(r);
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0].position, 140);
  EXPECT_EQ(spans[0].frames, 10u);
  EXPECT_EQ(spans[0].flags & kvengine::kCallLoopCrossed, 0u);
  EXPECT_EQ(spans[1].position, 100);
  EXPECT_EQ(spans[1].frames, 10u);
  EXPECT_NE(spans[1].flags & kvengine::kCallLoopCrossed, 0u);
}

TEST(MixingGraph, EffectReturnsArePulledByTheirTargetOnly) {
  Graph g(1);
  g.AddFx(5, g.buses[1]);
  g.Prepare();
  std::vector<float> out;
  ASSERT_EQ(g.Pull(out, 32), S_OK);
  for (float v : out) ASSERT_EQ(v, GraphTestSum(g, {0, 1, 5}));
  int fxRequests = 0;
  for (const auto& r : g.client.log)
    if (r.port == 5 && r.message == 25) ++fxRequests;
  EXPECT_EQ(fxRequests, 1);  // an effect bus's tracks are asked with the effect message
}

TEST(MixingGraph, RoutingRulesRefuseCyclesAndWrongKinds) {
  Graph g(3);
  auto* main = g.buses[0];
  auto* a = g.buses[1];
  auto* b = g.buses[2];
  auto* c = g.buses[3];
  auto* fx = g.AddFx(9, main);
  struct Case {
    CKvMixerBus* from;
    kvengine::CKvMixerPort* to;
    DWORD mask;
    HRESULT hr;
  };
  ASSERT_EQ(a->Route(b, 3), S_OK);
  ASSERT_EQ(b->Route(c, 3), S_OK);
  const Case cases[] = {
      {a, a, 3, E_INVALIDARG},      // itself
      {main, a, 3, E_INVALIDARG},   // the main bus goes to outputs only
      {fx, g.hw, 3, E_INVALIDARG},  // an effect bus returns into a bus
      {c, a, 3, E_INVALIDARG},      // c -> a -> b -> c
      {c, a, 0xC, S_OK},            // another pair has no cycle
      {fx, a, 3, S_OK},
      {c, main, 3, S_OK},
  };
  for (const Case& k : cases) EXPECT_EQ(k.from->Route(k.to, k.mask), k.hr);
  // Replacing the front pair keeps the other pair; a null target removes it.
  EXPECT_EQ(c->Output(0xC), a);
  EXPECT_EQ(c->Route(nullptr, 0xC), KVS_NOTHINGDONE);
  EXPECT_EQ(c->Output(0xC), nullptr);
  EXPECT_EQ(c->Output(3), main);
}

TEST(MixingGraph, SoloSilencesSiblingsAndCarriesDownstream) {
  Graph g(3);
  auto* main = g.buses[0];
  auto* a = g.buses[1];
  auto* b = g.buses[2];
  auto* c = g.buses[3];
  auto* fxIntoA = g.AddFx(8, a);
  auto* fxElse = g.AddFx(9, main);
  ASSERT_EQ(c->Route(a, 3), S_OK);  // c feeds a
  ASSERT_EQ(a->SetSolo(1), S_OK);
  struct Expect {
    kvengine::CKvMixerPort* port;
    DWORD muted, carry;
  };
  const Expect table[] = {{main, 0, 1}, {b, 1, 0}, {c, 0, 0}, {fxIntoA, 0, 0}, {fxElse, 1, 0}};
  for (const Expect& e : table) {
    EXPECT_EQ(e.port->SoloMuted(), e.muted) << e.port->GetUserValue();
    EXPECT_EQ(e.port->SoloCarry(), e.carry) << e.port->GetUserValue();
  }
  // A held port keeps its hold through a solo recompute, and either makes
  // its own tracks silent.
  ASSERT_EQ(b->Hold(1), S_OK);
  ASSERT_EQ(b->SetSolo(1), S_OK);  // soloing clears the hold...
  EXPECT_EQ(b->HoldCount(), 0u);
  ASSERT_EQ(b->Hold(1), S_OK);
  ASSERT_EQ(b->SetSolo(0), S_OK);  // ...a recompute does not
  EXPECT_EQ(b->HoldCount(), 1u);
  ASSERT_EQ(b->Hold(0), S_OK);
  ASSERT_EQ(b->Hold(0), S_OK);
  EXPECT_EQ(b->HoldCount(), 0u);

  // Two soloed siblings: neither muted, the third muted twice.
  ASSERT_EQ(b->SetSolo(1), S_OK);
  ASSERT_EQ(c->Route(main, 3), S_OK);
  EXPECT_EQ(a->SoloMuted(), 0u);
  EXPECT_EQ(b->SoloMuted(), 0u);
  EXPECT_EQ(c->SoloMuted(), 2u);

  // Audible output: main's own tracks are carried-silent, c is solo-muted.
  g.Prepare();
  std::vector<float> out;
  ASSERT_EQ(g.Pull(out, 16), S_OK);
  EXPECT_EQ(out[0], GraphTestSum(g, {1, 2, 8}));
}

TEST(MixingGraph, PortSettingsFollowTheBooleanRule) {
  Graph g(1);
  auto* b = g.buses[1];
  EXPECT_EQ(b->IsNotMuted(), S_FALSE);
  EXPECT_EQ(b->SetMute(-1), S_OK);
  EXPECT_EQ(b->IsNotMuted(), S_OK);
  EXPECT_EQ(b->IsAudible(), S_OK);  // S_OK means no
  ASSERT_EQ(b->SetSolo(-1), S_OK);  // soloing unmutes
  EXPECT_EQ(b->IsNotMuted(), S_FALSE);
  const double gains[2] = {0.25, 0.75};
  EXPECT_EQ(b->SetChannelGains(gains, 0xC0), S_OK);
  EXPECT_EQ(b->SetChannelGains(gains, 0x40), S_FALSE);
  double back[2] = {};
  EXPECT_EQ(b->GetChannelGains(back, 0xC0), S_OK);
  EXPECT_EQ(back[0], 0.25);
  EXPECT_EQ(back[1], 0.75);
  EXPECT_EQ(b->GetChannelGains(back, 0x10), S_OK);
  EXPECT_EQ(back[0], 1.0);
  WCHAR longName[301];
  for (int i = 0; i < 300; ++i) longName[i] = u'x';
  longName[300] = 0;
  ASSERT_EQ(b->SetName(longName), S_OK);
  WCHAR got[300] = {};
  ASSERT_EQ(b->GetName(got, 300), S_OK);
  EXPECT_EQ(std::u16string(got).size(), 258u);
  ASSERT_EQ(b->GetName(got, 4), S_OK);
  EXPECT_EQ(std::u16string(got).size(), 3u);
  EXPECT_EQ(b->SetName(nullptr), E_POINTER);
}

}  // namespace

namespace {

TEST(MixingGraph, HardwarePortNegotiatesTheDeviceFormat) {
  graph_test::Graph g(0);
  struct Case {
    WORD tag, bits;
    HRESULT hr;
    WORD askedTag, askedBits;
  };
  const Case cases[] = {{1, 24, S_OK, 1, 24}, {3, 32, S_OK, 1, 16}, {0xFE00, 24, S_OK, 1, 24}, {2, 4, E_FAIL, 0, 0}};
  for (const Case& k : cases) {
    g.device->negotiated = {};
    WAVEFORMATEX f = graph_test::FloatFormat(2, 48000);
    f.wFormatTag = k.tag;
    f.wBitsPerSample = k.bits;
    EXPECT_EQ(g.hw->SetDeviceFormat(&f, 0), k.hr) << k.tag;
    EXPECT_EQ(g.device->negotiated.wFormatTag, k.askedTag) << k.tag;
    EXPECT_EQ(g.device->negotiated.wBitsPerSample, k.askedBits) << k.tag;
    if (k.tag == 3) {
      EXPECT_EQ(g.device->negotiated.nAvgBytesPerSec, 48000u * 4);
    }
  }
}

}  // namespace
