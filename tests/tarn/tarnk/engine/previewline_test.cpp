// The preview's own time line on the output that carries it: it runs from
// its anchor at the port's rate, wraps in the preview loop, stops at the
// preview end, and the preview bus reports it as its device time.
#include <gtest/gtest.h>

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

}  // namespace
