// The preview's own time line on the output that carries it: it runs from
// its anchor at the port's rate, wraps in the preview loop, stops at the
// preview end, and the preview bus reports it as its device time.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "tarnk/core/startup/timebase.h"
#include "tarnk/engine/playroad.h"
#include "tarnk/engine/portplaystate.h"
#include "tests/tarn/tarnk/engine/graph_fakes.h"

namespace {

constexpr DWORD kRate = 44100;

int64_t T(int64_t frames) { return KvFramesToTime(frames, kRate); }

// A graph whose output carries a connected preview bus, its device open and
// not playing for the transport.
struct PreviewGraph : graph_test::Graph {
  kvengine::CKvMixerBus* preview = nullptr;

  PreviewGraph() : Graph(0) {
    preview = new kvengine::CKvMixerBus(&ctx, KVBUS_PREVIEW);
    preview->ReplaceRoute(hw, 3);
    Prepare();
    EXPECT_TRUE(SUCCEEDED(preview->Connect(format, false)));
    preview->SetFlags(kvengine::kPortResetForPlay);
    hw->ClearFlags(kvengine::kPortStarted);
    ctx.transportState &= ~kvengine::kTsPlaying;
    ctx.engineState |= kvengine::kEsPortsPrepared;
    hw->SetCarriesPreview(TRUE);
    EXPECT_EQ(hw->OpenDevice(), S_OK);
  }
  ~PreviewGraph() {
    preview->Disconnect();
    preview->Release();
  }
  // Seeks, cues and starts the preview at `from`, then plays one block so
  // the device start is known (the device then stands at 256).
  void Run(int64_t from, int64_t end, const _tag_looppoint* loop = nullptr) {
    ASSERT_EQ(hw->PortSeekPreview(T(from), end, loop), S_OK);
    ASSERT_EQ(kvengine::KvPortCuePreview(hw, T(from)), S_OK);
    ASSERT_EQ(kvengine::KvPortStartPreview(hw, T(from)), S_OK);
    int64_t f = -1;
    EXPECT_EQ(hw->GetPreviewFrame(&f), S_OK) << "no block has played yet";
    EXPECT_EQ(f, 0);
    ctx.transportState |= kvengine::kTsPreview;
    std::vector<float> out;
    device->Pump(out, 256);
  }
  int64_t FrameAt(int64_t deviceFrames) {
    device->position = deviceFrames;
    int64_t f = -1;
    EXPECT_EQ(hw->GetPreviewFrame(&f), S_FALSE);
    return f;
  }
};

TEST(PreviewLine, ThePreviewRunsAtThePortsRateUpToItsEnd) {
  struct Case {
    const char* what;
    double rate;
    int64_t from, device, expected;
  };
  const int64_t endFrame = 100000;
  const Case cases[] = {
      {"forward at 1.0", 1.0, 1000, 4000, 5000},
      {"forward at 2.0", 2.0, 1000, 1000, 3000},
      {"clamped at the end", 2.0, 1000, 90000, endFrame},
      {"backwards", -1.0, 5000, 1000, 4000},
      {"backwards stops at 0", -1.0, 5000, 9000, 0},
  };
  for (const Case& c : cases) {
    PreviewGraph g;
    g.hw->SetRate(c.rate, 0);
    g.Run(c.from, T(endFrame));
    EXPECT_EQ(g.FrameAt(c.device), c.expected) << c.what;
  }
}

// Played backwards on its own, the preview halts the port at its start as
// the project's reversed run does at the project's start; a preview resting
// at 0 on an output that plays the project backwards halts nothing.
TEST(PreviewLine, AReversedPreviewAloneHaltsAtItsStart) {
  PreviewGraph g;
  g.hw->SetRate(-1.0, 0);
  g.Run(300, T(100000));  // 300 -> 44
  std::vector<float> out;
  double rate = 1;
  ASSERT_EQ(g.device->Pump(out, 256), 256);  // 44 -> 0
  g.hw->GetRate(&rate);
  EXPECT_EQ(rate, 1.0) << "still short of its start (the rate is kept unsigned)";
  ASSERT_EQ(g.device->Pump(out, 256), 256);
  g.hw->GetRate(&rate);
  EXPECT_EQ(rate, 0.0) << "the preview stood at 0 and halted the port";

  // The project playing backwards from 5000 on the output that carries an
  // idle preview (its frame rests at 0) goes on.
  graph_test::Graph p(0);
  p.Prepare();
  p.hw->SetCarriesPreview(TRUE);
  p.hw->SetFlags(kvengine::kPortStarted);
  p.hw->BeginPlayAt(5000, 0);
  p.hw->SetRate(-1.0, 0);
  std::vector<float> block(512);
  for (int i = 0; i < 2; ++i) ASSERT_EQ(p.ctx.RenderBlock(p.hw, block.data(), 256, nullptr), 256);
  p.hw->GetRate(&rate);
  EXPECT_EQ(rate, 1.0);
  EXPECT_EQ(p.hw->PlayPosition(), 5000 - 512);
}

TEST(PreviewLine, TheTimeAtTheEndIsTheStoredEndAndTheBusReportsIt) {
  PreviewGraph g;
  // An end whose frame does not convert back to the same time.
  const int64_t end = 12345678;
  const int64_t endFrame = KvTimeToFrames(end, kRate);
  ASSERT_NE(KvSamplesToNanoTime(endFrame, kRate), end);
  g.Run(1000, end);
  int64_t t = -1;
  g.device->position = 3000;
  ASSERT_EQ(g.hw->GetPreviewTime(&t), S_OK);
  EXPECT_EQ(t, KvSamplesToNanoTime(4000, kRate));
  ASSERT_EQ(g.preview->GetDeviceTime(&t), S_OK);
  EXPECT_EQ(t, KvSamplesToNanoTime(4000, kRate));
  g.device->position = 1000000;
  ASSERT_EQ(g.preview->GetDeviceTime(&t), S_OK);
  EXPECT_EQ(t, end);

  // Without an end the preview stays at 0.
  PreviewGraph h;
  h.Run(1000, -1);
  EXPECT_EQ(h.FrameAt(3000), 0);
}

TEST(PreviewLine, ALoopedPreviewStaysInsideItsLoop) {
  PreviewGraph g;
  _tag_looppoint loop{};
  loop.startTime = T(1000);
  loop.lengthTime = T(500);
  loop.looping = loop.loopingCopy = 1;
  loop.maxPasses = -1;
  g.Run(1000, T(100000), &loop);
  // 1000 + 1700 wraps to 1200; the anchors move to the loop start, so the
  // position goes on from there.
  const int64_t device[] = {400, 1700, 1800, 2250, 2251};
  const int64_t expected[] = {1400, 1200, 1300, 1250, 1251};
  for (size_t i = 0; i < std::size(device); ++i) EXPECT_EQ(g.FrameAt(device[i]), expected[i]) << device[i];
  // Stopping the preview resets its time line.
  ASSERT_EQ(kvengine::KvPortStopPreview(g.hw), S_OK);
  int64_t f = -1;
  EXPECT_EQ(g.hw->GetPreviewFrame(&f), S_OK);
  EXPECT_EQ(f, 0);
}

TEST(PreviewLine, BusesAskTheirFirstOutput) {
  PreviewGraph g;
  int64_t t = -1;
  EXPECT_EQ(g.buses[0]->GetDeviceFrames(&t), S_OK) << "the output's frames before play";
  auto* lone = new kvengine::CKvMixerBus(&g.ctx, KVBUS_SUB);
  t = -1;
  EXPECT_EQ(lone->GetDeviceTime(&t), S_FALSE);
  EXPECT_EQ(t, 0);
  EXPECT_EQ(lone->GetDeviceFrames(&t), S_FALSE);
  lone->Release();
}

// The preview's tracks (the bus's user value 5) are heard over the project
// only in the output that carries the preview, from the preview's own frame.
TEST(PreviewLine, ThePreviewIsAddedToTheCarryingOutputsBlock) {
  for (const BOOL carries : {TRUE, FALSE}) {
    PreviewGraph g;
    g.preview->SetUserValue(5);
    const float project = g.client.levels[0], heard = g.client.levels[5];
    g.Run(3000, T(100000));
    if (!carries) g.hw->SetCarriesPreview(FALSE);
    g.client.log.clear();
    std::vector<float> out;
    ASSERT_EQ(g.device->Pump(out, 256), 256);
    std::vector<int64_t> asked;
    for (const graph_test::TrackRequest& r : g.client.log)
      if (r.message == 26) asked.push_back(r.position);
    if (carries) {
      EXPECT_FLOAT_EQ(out[0], project + heard);
      EXPECT_FLOAT_EQ(out.back(), project + heard);
      // The first block played from 3000; this one goes on from there.
      EXPECT_EQ(asked, (std::vector<int64_t>{3256}));
    } else {
      EXPECT_FLOAT_EQ(out[0], project) << "an output without the preview plays only the project";
      EXPECT_TRUE(asked.empty());
    }
  }
}

TEST(PreviewLine, RenderPreviewIntoAnswersNothingWithoutThePreviewAndTrimsTheBlockInfo) {
  PreviewGraph g;
  g.preview->SetUserValue(5);
  g.Run(0, T(100000));
  std::vector<float> block(2 * 64, 0.0f);
  kvengine::KvBlockInfo info{};
  info.Put<DWORD>(0x04, 0xF0);  // tempo, value, loop words, sample position
  info.Put<double>(0x60, 90.0);
  kvengine::KvBlockCall call;
  call.destination = block.data();
  call.frames = 64;
  call.loop = &g.ctx.TransportLoop();
  call.info = &info;
  g.client.log.clear();
  ASSERT_EQ(g.hw->RenderPreviewInto(call), S_OK);
  EXPECT_FLOAT_EQ(block[0], g.client.levels[5]);
  ASSERT_FALSE(g.client.log.empty());
  const DWORD flags = g.client.log.back().flags;
  EXPECT_EQ(flags & (kvengine::kCbTempoValid | kvengine::kCbSignatureValid),
            kvengine::kCbTempoValid | kvengine::kCbSignatureValid);
  EXPECT_EQ(flags & (kvengine::kCbLoopWordsValid | kvengine::kCbSamplePositionValid), 0u)
      << "the driver's loop and position are not the preview's";

  g.hw->SetCarriesPreview(FALSE);
  std::fill(block.begin(), block.end(), 0.0f);
  EXPECT_EQ(g.hw->RenderPreviewInto(call), KVS_NOTHINGTOPLAY);
  EXPECT_FLOAT_EQ(block[0], 0.0f);
}

// The metronome synth bus (a stand-in bus with user value 6, feeding another
// output) plays into the output's block only while the metronome is on, the output carries the
// preview, the bus exists and the transport is not rendering to file.
TEST(PreviewLine, TheMetronomeSynthPlaysOnlyUnderAllFourConditions) {
  struct Case {
    const char* what;
    bool on, carries, bus, rendering, heard;
  };
  const Case cases[] = {
      {"all four", true, true, true, false, true},
      {"metronome off", false, true, true, false, false},
      {"output without the preview", true, false, true, false, false},
      {"no metronome synth", true, true, false, false, false},
      {"rendering to file", true, true, true, true, false},
  };
  for (const Case& c : cases) {
    graph_test::Graph g(0);
    // The stand-in takes its block size from a second output it feeds.
    auto* otherDevice = new graph_test::FakeWaveOut();
    auto* other = new kvengine::CKvHardwarePort(&g.ctx);
    other->SetDevice(otherDevice, 256);
    auto* click = new kvengine::CKvMixerBus(&g.ctx, KVBUS_SUB);
    click->SetUserValue(6);
    click->Route(other, 3);
    g.Prepare();
    ASSERT_TRUE(SUCCEEDED(click->Connect(g.format, false)));
    click->SetFlags(graph_test::kPlayingBits);
    g.ctx.metronomeOn = c.on;
    g.hw->SetCarriesPreview(c.carries ? TRUE : FALSE);
    if (c.bus) g.ctx.metronomeSynthBus = click;
    if (c.rendering) g.ctx.transportState |= kvengine::kTsRender;
    std::vector<float> out;
    ASSERT_EQ(g.Pull(out, 64), S_OK) << c.what;
    const float project = g.client.levels[0];
    EXPECT_FLOAT_EQ(out[0], c.heard ? project + g.client.levels[6] : project) << c.what;
    EXPECT_FLOAT_EQ(out.back(), out[0]) << c.what;
    g.ctx.metronomeSynthBus = nullptr;
    click->Disconnect();
    click->Release();
    other->Disconnect();
    other->Release();
    otherDevice->Release();
  }
}

}  // namespace
