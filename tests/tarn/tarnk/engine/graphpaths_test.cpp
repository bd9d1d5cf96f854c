// Two further paths through the graph: the metronome click a marked bus adds
// to its block, and the positionless pull of monitoring, which carries live
// inputs through the buses without asking the tracks.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/tarn/tarnk/engine/graph_fakes.h"

namespace {

// The tracks, plus the metronome's click (message 42) at a level.
struct ClickClient {
  graph_test::TrackClient tracks;
  float click = 1.0f;
  LONG answer = 0;  // nonzero: answered instead of the click
  int clicks = 0;
  static LONG Callback(kvengine::_tmixercb* r, DWORD message, void* context, DWORD_PTR port, DWORD_PTR a4,
                       DWORD_PTR a10, DWORD_PTR a12, DWORD_PTR a13) {
    auto* self = static_cast<ClickClient*>(context);
    if (message != kvengine::kMsgMetronome)
      return graph_test::TrackClient::Callback(r, message, &self->tracks, port, a4, a10, a12, a13);
    ++self->clicks;
    if (self->answer) return self->answer;
    auto* out = reinterpret_cast<float*>(a4);
    for (size_t i = 0; i < static_cast<size_t>(a10) * 2; ++i) out[i] = self->click;
    return static_cast<LONG>(a10);
  }
};

TEST(GraphMetronome, TheMarkedBusAddsTheClickWithTheMetronomeGains) {
  struct Case {
    const char* name;
    bool on, muted;
    LONG answer;
    HRESULT result;
    float left, right;  // added to the buses' sum
  } const cases[] = {
      {"on", true, false, 0, S_OK, 0.5f, 0.25f},
      {"metronome off", false, false, 0, S_OK, 0.0f, 0.0f},
      {"nothing to click", true, false, -2, S_OK, 0.0f, 0.0f},
      {"abort", true, false, -3, KVERR_ABORTREQUESTED, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    graph_test::Graph g(1);
    ClickClient client;
    client.tracks.levels[0] = 0.125f;
    client.tracks.levels[1] = 0.25f;
    client.answer = c.answer;
    g.ctx.sourceContext = &client;
    g.ctx.source = &ClickClient::Callback;
    g.ctx.metronomeOn = c.on;
    g.ctx.metronomeGains[0] = 0.5;
    g.ctx.metronomeGains[1] = 0.25;
    ASSERT_EQ(g.buses[0]->SetMetronomeBus(TRUE), S_OK);
    g.Prepare();
    std::vector<float> out;
    ASSERT_EQ(g.Pull(out, 64, 100), c.result);
    if (FAILED(c.result)) continue;
    for (size_t i = 0; i < out.size(); i += 2) {
      ASSERT_FLOAT_EQ(out[i], 0.375f + c.left) << i;
      ASSERT_FLOAT_EQ(out[i + 1], 0.375f + c.right) << i;
    }
  }
  // A muted marked bus clicks no more than it plays.
  graph_test::Graph g(0);
  ClickClient client;
  g.ctx.sourceContext = &client;
  g.ctx.source = &ClickClient::Callback;
  g.buses[0]->SetMetronomeBus(TRUE);
  g.buses[0]->SetMute(TRUE);
  g.Prepare();
  std::vector<float> out;
  g.Pull(out, 64);
  EXPECT_EQ(client.clicks, 0);
  for (float v : out) ASSERT_EQ(v, 0.0f);
}

// A live input (as monitoring pulls a recording input): it answers the
// positionless pull with a level, and the positioned one with nothing.
class LiveInput final : public kvengine::CKvMixerPort {
 public:
  LiveInput(kvengine::KvRenderContext* ctx, float level) : CKvMixerPort(ctx, KVBUS_RECORDINPUT), level_(level) {}
  DWORD lastFlags = 0;
  HRESULT STDMETHODCALLTYPE ProcessBlockBuffered(void* dst, EBUSTYPE, DWORD frames, DWORD flags, DWORD, DWORD_PTR,
                                                 DWORD_PTR, DWORD_PTR, DWORD_PTR) override {
    lastFlags = flags;
    auto* out = static_cast<float*>(dst);
    for (DWORD i = 0; i < frames * 2; ++i) out[i] = (flags & kvengine::kCallWriteInPlace) ? level_ : out[i] + level_;
    return S_OK;
  }
  HRESULT Connect(const WAVEFORMATEX&, bool) override { return S_OK; }
  HRESULT Disconnect() override { return S_OK; }
  HRESULT ProcessBlockCall(const kvengine::KvBlockCall&) override { return KVS_NOTHINGTOPLAY; }
  HRESULT StartStream() override { return S_OK; }
  HRESULT StopStream() override { return S_OK; }
  LONG BlockFrames() override { return 0; }

 private:
  float level_;
};

TEST(GraphMonitoring, ThePositionlessPullCarriesLiveInputsAndNeverAsksTheTracks) {
  graph_test::Graph g(2);
  auto* live = new LiveInput(&g.ctx, 0.5f);
  ASSERT_EQ(g.buses[1]->AddInputPort(live, g.format, 3, false), S_OK);
  g.Prepare();
  g.client.log.clear();
  std::vector<float> out(2 * 128, -99.0f);
  ASSERT_EQ(g.hw->ProcessBlockBuffered(out.data(), KVBUS_HARDWARE, 128, 0, 3, 0, 0, 0, 0), S_OK);
  for (float v : out) ASSERT_EQ(v, 0.5f);
  for (const auto& r : g.client.log) EXPECT_NE(r.message, kvengine::kMsgTrackAudio);
  EXPECT_FALSE(g.client.log.empty());  // each bus still reports its span done

  // A muted bus carries nothing: the device block is silence, not what the
  // buffer held before.
  ASSERT_EQ(g.buses[1]->SetMute(TRUE), S_OK);
  out.assign(out.size(), -99.0f);
  ASSERT_EQ(g.hw->ProcessBlockBuffered(out.data(), KVBUS_HARDWARE, 128, 0, 3, 0, 0, 0, 0), S_OK);
  for (float v : out) ASSERT_EQ(v, 0.0f);
  EXPECT_NE(live->lastFlags & kvengine::kCallSilent, 0u);  // told it is not heard
  ASSERT_EQ(g.buses[1]->SetMute(FALSE), S_OK);

  // Unprepared ports play nothing.
  g.buses[1]->RemoveInputPort(live);
  live->Release();
  g.hw->Disconnect();
  EXPECT_EQ(g.hw->ProcessBlockBuffered(out.data(), KVBUS_HARDWARE, 128, 0, 3, 0, 0, 0, 0), KVS_NOTHINGTOPLAY);
}

}  // namespace

namespace {

// A 5.1 mixer's main bus is asked once per channel pair; a sub bus feeding
// it renders once per block into its ring and hands each pair its share.
TEST(GraphSurround, ASubBusRendersOncePerBlockAndEachPairTakesItsShare) {
  graph_test::Graph g(1, 256, 6);
  g.ctx.mixerType = KVMIXER_SURROUND;
  g.buses[0]->Route(g.hw, 0xC);
  g.buses[0]->Route(g.hw, 0x30);
  g.client.levels[0] = 0.0f;  // the main bus's own tracks are silent
  g.client.levels[1] = 0.25f;
  g.Prepare();
  for (int block = 0; block < 4; ++block) {
    std::vector<float> out;
    ASSERT_EQ(g.Pull(out, 256, 256 * block), S_OK);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_FLOAT_EQ(out[i], 0.25f) << "block " << block << " sample " << i;
  }
  std::vector<int64_t> positions;
  for (const auto& r : g.client.log)
    if (r.message == kvengine::kMsgTrackAudio && r.port == 1) positions.push_back(r.position);
  EXPECT_EQ(positions, (std::vector<int64_t>{0, 256, 512, 768}));

  // A muted sub bus fills its ring with silence: nothing reaches any pair.
  ASSERT_EQ(g.buses[1]->SetMute(TRUE), S_OK);
  std::vector<float> out;
  ASSERT_EQ(g.Pull(out, 256, 1024), S_OK);
  for (float v : out) ASSERT_EQ(v, 0.0f);
}

// What the surround main bus hands the program's mix callback for each
// pair a sub bus feeds: the bus's pan record as the five values and the pan
// word, its channel gains, and the pair's speakers.
struct PanCall {
  double values[5];
  double gains[2];
  DWORD_PTR pairMask;
  DWORD word;
};
std::vector<PanCall> g_panCalls;

LONG RecordPanCall(kvengine::_tmixercb* record, const WAVEFORMATEX*, void*, const WAVEFORMATEX*, const void*, LONG,
                   const double values[5], const void* gains, DWORD_PTR a3, DWORD word, DWORD) {
  if (record->source == nullptr) return 1;
  PanCall c{};
  for (int i = 0; i < 5; ++i) c.values[i] = values[i];
  const auto* g = static_cast<const double*>(gains);
  c.gains[0] = g ? g[0] : -1.0;
  c.gains[1] = g ? g[1] : -1.0;
  c.pairMask = a3;
  c.word = word;
  g_panCalls.push_back(c);
  return 0;
}

TEST(GraphSurround, EachPairHandsTheBusesPanRecordToTheMixCallback) {
  graph_test::Graph g(1, 256, 6);
  g.ctx.mixerType = KVMIXER_SURROUND;
  g.ctx.mix = &RecordPanCall;
  g.client.levels[0] = 0.0f;  // the main bus's own tracks are silent
  g.buses[0]->Route(g.hw, 0xC);
  g.buses[0]->Route(g.hw, 0x30);
  kvengine::CKvMixerBus* bus = g.buses[1];
  // Before the program sets it: the middle, every speaker but the LFE.
  float x = -9, y = -9, centre = -9;
  DWORD word = 0, mode = 9;
  ASSERT_EQ(bus->GetPanRecord(&x, &y, nullptr, nullptr, &centre, &word, &mode), S_OK);
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(y, 0.0f);
  EXPECT_EQ(word, 0xFFFFFFF7u);
  EXPECT_EQ(mode, 0u);
  ASSERT_EQ(bus->SetPanRecord(-0.75f, 0.5f, 1.0f, 0.0f, 0.25f, 0x33, 3), S_OK);
  EXPECT_EQ(bus->GetPanMode(), 3u);
  ASSERT_EQ(bus->SetPanMode(1), S_OK);  // the pan mode alone
  ASSERT_EQ(bus->GetPanRecord(nullptr, nullptr, nullptr, nullptr, &centre, &word, &mode), S_OK);
  EXPECT_EQ(centre, 0.25f);
  EXPECT_EQ(word, 0x33u);
  EXPECT_EQ(mode, 1u);
  const double gains[2] = {0.5, 0.25};
  ASSERT_EQ(bus->SetChannelGains(gains, 3), S_OK);
  g.Prepare();
  g_panCalls.clear();
  std::vector<float> out;
  ASSERT_EQ(g.Pull(out, 256, 0), S_OK);
  ASSERT_EQ(g_panCalls.size(), 3u) << "one call per pair of the 5.1 main bus";
  std::vector<DWORD_PTR> pairs;
  for (const PanCall& c : g_panCalls) {
    pairs.push_back(c.pairMask);
    EXPECT_EQ(c.values[0], -0.75);
    EXPECT_EQ(c.values[1], 0.5);
    EXPECT_EQ(c.values[2], 1.0);
    EXPECT_EQ(c.values[3], 0.0);
    EXPECT_EQ(c.values[4], 0.25);
    EXPECT_EQ(c.word, 0x33u);
    EXPECT_EQ(c.gains[0], 0.5);
    EXPECT_EQ(c.gains[1], 0.25);
  }
  std::sort(pairs.begin(), pairs.end());
  EXPECT_EQ(pairs, (std::vector<DWORD_PTR>{0x3, 0xC, 0x30}));
  // The callback mixed the pairs itself: nothing reached them at unity.
  for (float v : out) ASSERT_EQ(v, 0.0f);
}

}  // namespace

namespace {

// The preview bus renders the program's preview (message 26) only while
// reset for play and cued or started, and the output never pulls it as an
// ordinary input.
TEST(GraphPreview, ThePreviewBusRendersOnlyWhileCuedOrStarted) {
  graph_test::Graph g(0);
  auto* preview = new kvengine::CKvMixerBus(&g.ctx, KVBUS_PREVIEW);
  preview->SetUserValue(5);
  ASSERT_EQ(preview->Route(g.hw, 3), S_OK);
  ASSERT_EQ(preview->Connect(g.format, false), S_OK);
  g.client.levels[0] = 0.0f;
  g.client.levels[5] = 0.5f;
  g.Prepare();
  struct Case {
    const char* name;
    DWORD flags;
    bool muted;
    HRESULT result;
    float level;
  } const cases[] = {
      {"started", kvengine::kPortResetForPlay | kvengine::kPortStarted, false, S_OK, 0.5f},
      {"cued", kvengine::kPortResetForPlay | kvengine::kPortCued, false, S_OK, 0.5f},
      {"held, not reset", kvengine::kPortHeld | kvengine::kPortStarted, false, KVS_NOTHINGTOPLAY, -1.0f},
      {"not cued", kvengine::kPortResetForPlay, false, KVS_NOTHINGTOPLAY, -1.0f},
      {"muted", kvengine::kPortResetForPlay | kvengine::kPortStarted, true, KVS_NOTHINGTOPLAY, -1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    preview->ClearFlags(kvengine::kPortResetForPlay | kvengine::kPortHeld | kvengine::kPortCued |
                        kvengine::kPortStarted);
    preview->SetFlags(c.flags);
    preview->SetMute(c.muted);
    std::vector<float> out(2 * 64, -1.0f);
    kvengine::KvBlockCall call;
    call.destination = out.data();
    call.frames = 64;
    call.flags = kvengine::kCallWriteInPlace;
    g.client.log.clear();
    EXPECT_EQ(preview->RenderPreview(call), c.result);
    for (float v : out) ASSERT_EQ(v, c.level);
    if (c.result == S_OK) {
      ASSERT_FALSE(g.client.log.empty());
      EXPECT_EQ(g.client.log[0].message, 26u);
    }
  }
  // The output's own pull leaves the preview out.
  preview->SetMute(FALSE);
  std::vector<float> out;
  ASSERT_EQ(g.Pull(out, 64), S_OK);
  for (float v : out) ASSERT_EQ(v, 0.0f);
  preview->Disconnect();
  preview->Release();
}

}  // namespace
