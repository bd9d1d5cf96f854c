/*
 * Renders blocks of stereo frames through a fake graph and checks the samples written, the
 * requests the fake client logged and the position the transport reached. A test sets up the
 * transport first, with a loop set before BeginPlayAt and a rate or countdown after it, then calls
 * Block, which must return the frames asked for even when the result is silence. The client's log
 * grows across blocks, so a test with several phases clears it in between.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tests/tarn/tarnk/engine/graph_fakes.h"

namespace {

using graph_test::Graph;

struct RenderPassTest : ::testing::Test {
  Graph g{1};
  std::vector<float> out;
  void SetUp() override { g.Prepare(); }
  LONG Block(LONG frames, const kvengine::KvBlockInfo* info = nullptr) {
    // The -99 fill makes a sample that the render left unwritten differ from both silence and the
    // level.
    out.assign(static_cast<size_t>(frames) * 2, -99.0f);
    return g.ctx.RenderBlock(g.hw, out.data(), frames, info);
  }
  // Only message 22 on the given port is kept, so sizes and indexes count track requests and not
  // the other entries in the log.
  std::vector<graph_test::TrackRequest> Requests(DWORD_PTR port) const {
    std::vector<graph_test::TrackRequest> r;
    for (const auto& q : g.client.log)
      if (q.message == 22 && q.port == port) r.push_back(q);
    return r;
  }
  // The first two levels add up in each output sample, so one constant checks a whole block.
  float Level() const { return g.client.levels[0] + g.client.levels[1]; }
};

TEST_F(RenderPassTest, PlaysFromAPositionAndWrapsAtTheLoop) {
  g.hw->BeginPlayAt(1000, 0);
  ASSERT_EQ(Block(256), 256);
  ASSERT_EQ(Block(256), 256);
  auto req = Requests(1);
  ASSERT_EQ(req.size(), 2u);
  EXPECT_EQ(req[0].position, 1000);
  EXPECT_EQ(req[1].position, 1256);
  for (float v : out) ASSERT_EQ(v, Level());

  g.client.log.clear();
  graph_test::SetLoop(g.ctx, 100, 200);
  g.hw->BeginPlayAt(100, 0);
  ASSERT_EQ(Block(256), 256);
  ASSERT_EQ(Block(256), 256);
  req = Requests(1);
  // 100..300, then 300 wraps to 100 within the first block: spans of 200 and 56.
  ASSERT_GE(req.size(), 3u);
  EXPECT_EQ(req[0].position, 100);
  EXPECT_EQ(req[0].frames, 200u);
  EXPECT_EQ(req[1].position, 100);
  EXPECT_EQ(req[1].frames, 56u);
  EXPECT_NE(req[1].flags & kvengine::kCallLoopCrossed, 0u);
  EXPECT_EQ(req[2].position, 156);
  EXPECT_GE(g.hw->LoopWrapsPending(), 1u);
  // 512 frames from 100: the first 200 reach the loop end at 300, and of the other 312 one more
  // pass takes 200, which leaves 112 and a position of 212.
  EXPECT_EQ(g.hw->PlayPosition(), 100 + (512 - 200) % 200);
}

TEST_F(RenderPassTest, SilenceCountdownLeadsTheAudio) {
  g.hw->BeginPlayAt(0, 0);
  g.hw->SetSilenceCountdown(100);
  ASSERT_EQ(Block(256), 256);
  // Index 2 * i is the left sample, so the tracks begin at frame 100, in the middle of the block.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(out[2 * i], i < 100 ? 0.0f : Level()) << i;
  g.hw->SetSilenceCountdown(-1);
  ASSERT_EQ(Block(256), 256);
  for (float v : out) ASSERT_EQ(v, 0.0f);
}

TEST_F(RenderPassTest, RateZeroIsSilentAndStillCountsPlayedFrames) {
  g.hw->BeginPlayAt(0, 0);
  g.hw->SetRate(0.0, 0);
  ASSERT_EQ(Block(256), 256);
  for (float v : out) ASSERT_EQ(v, 0.0f);
  EXPECT_EQ(g.hw->PlayedFrames(), 256);
  EXPECT_TRUE(Requests(1).empty());
}

TEST_F(RenderPassTest, VarispeedTakesStagedFramesAtTheRate) {
  struct Case {
    double rate;
    DWORD sourceFrames;
  };
  // 256 output frames use up 256 times the rate in source frames: 512 at 2.0 and 384 at 1.5, asked
  // for in a single request.
  for (const Case& k : {Case{2.0, 512}, Case{1.5, 384}}) {
    g.client.log.clear();
    g.hw->BeginPlayAt(0, 0);
    g.hw->SetRate(k.rate, 0);
    ASSERT_EQ(Block(256), 256);
    auto req = Requests(1);
    ASSERT_EQ(req.size(), 1u) << k.rate;
    EXPECT_EQ(req[0].frames, k.sourceFrames);
    EXPECT_NEAR(out[300], Level(), 1e-3);
    EXPECT_EQ(g.hw->PlayPosition(), static_cast<int64_t>(k.sourceFrames));
  }
}

TEST_F(RenderPassTest, ReversePlayStopsAtTheStart) {
  g.hw->BeginPlayAt(300, 0);
  g.hw->SetRate(-1.0, 0);
  // The first block goes back from 300 to 44; the second has only 44 frames left and must stop at
  // 0 instead of going negative.
  for (int i = 0; i < 2; ++i) ASSERT_EQ(Block(256), 256);
  EXPECT_EQ(g.hw->PlayPosition(), 0);
  ASSERT_EQ(Block(256), 256);
  double rate = -1;
  g.hw->GetRate(&rate);
  EXPECT_EQ(rate, 0.0);
  for (float v : out) ASSERT_EQ(v, 0.0f);
}

TEST_F(RenderPassTest, AFailingPortEndsItsBlockInSilence) {
  g.hw->BeginPlayAt(0, 0);
  g.client.answers[1] = -3;
  ASSERT_EQ(Block(256), 256);
  for (float v : out) ASSERT_EQ(v, 0.0f);
  EXPECT_EQ(Requests(1).size(), 1u);  // asked once, not retried
}

TEST_F(RenderPassTest, DeviceFramesBecomeTheProjectPosition) {
  g.hw->SetEndTime(KvFramesToTime(5000, 44100));
  g.hw->BeginPlayAt(0, 0);
  struct Case {
    int64_t device, expected;
  };
  // The last case lies past the end time of 5000 frames and is held there.
  for (const Case& k : {Case{0, 0}, Case{1234, 1234}, Case{10000, 5000}}) {
    g.device->position = k.device;
    int64_t at = -1;
    EXPECT_EQ(g.hw->GetDeviceFrames(&at), S_FALSE);
    EXPECT_EQ(at, k.expected);
  }
  int64_t t = 0;
  ASSERT_TRUE(SUCCEEDED(g.hw->GetDeviceTime(&t)));
  EXPECT_EQ(t, KvFramesToTime(5000, 44100));

  // Inside a loop the position wraps and re-anchors.
  g.hw->SetEndTime(0);
  graph_test::SetLoop(g.ctx, 100, 50);
  g.hw->BeginPlayAt(100, 0);
  g.device->position = 70;  // 170: 20 past the start again
  int64_t at = 0;
  g.hw->GetDeviceFrames(&at);
  EXPECT_EQ(at, 120);
  // Ten more device frames move the answer by ten, so asking again after the wrap neither loses
  // nor repeats a pass.
  g.device->position = 80;
  g.hw->GetDeviceFrames(&at);
  EXPECT_EQ(at, 130);
}

TEST_F(RenderPassTest, BlockInformationUpdatesTheLoop) {
  kvengine::KvBlockInfo info{};
  info.Put<DWORD>(0x08, 1);
  info.Put<int64_t>(0x78, 0);
  info.Put<int64_t>(0x80, 44100);
  info.Put<DWORD>(0x88, 1);
  g.ctx.UpdateTransportLoop(info);
  EXPECT_EQ(g.ctx.TransportLoop().lengthTime, 10000000);
  EXPECT_EQ(g.ctx.TransportLoop().lengthFrames, 44100);
  EXPECT_EQ(g.ctx.TransportLoop().looping, 1);

  // Kind 2 notifies the program of a changed loop, once.
  kvengine::KvBlockInfo two{};
  two.Put<DWORD>(0x08, 2);
  // This pair is a start and an end, which gives the length of 2000 checked below.
  two.Put<int64_t>(0xa0, 1000);
  two.Put<int64_t>(0xa8, 3000);
  two.Put<DWORD>(0x8c, 1);
  g.client.log.clear();
  g.ctx.UpdateTransportLoop(two);
  g.ctx.UpdateTransportLoop(two);
  int notices = 0;
  for (const auto& r : g.client.log) notices += r.message == 7;
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(g.ctx.TransportLoop().startFrames, 1000);
  EXPECT_EQ(g.ctx.TransportLoop().lengthFrames, 2000);
}

TEST_F(RenderPassTest, PositionReportsAreNotRepeatedAndCountersAdvancePerDevicePass) {
  g.hw->BeginPlayAt(0, 0);
  // With two active ports a device pass takes two blocks: the counter stays at 0 after the first
  // and moves by 128, not 256, after the second.
  g.ctx.activePorts = 2;
  ASSERT_EQ(Block(128), 128);
  EXPECT_EQ(g.ctx.frameCounter, 0);
  ASSERT_EQ(Block(128), 128);
  EXPECT_EQ(g.ctx.frameCounter, 128);
  g.client.log.clear();
  g.ctx.CallSource(nullptr, kvengine::kMsgPositionReport, nullptr, 0, 0, 1.0, 777, 0, 0, 0, nullptr);
  g.ctx.CallSource(nullptr, kvengine::kMsgPositionReport, nullptr, 0, 0, 1.0, 777, 0, 0, 0, nullptr);
  EXPECT_EQ(g.client.log.size(), 1u);
}

TEST_F(RenderPassTest, InactiveDeviceOrStoppedTransportGivesSilence) {
  g.hw->BeginPlayAt(0, 0);
  g.ctx.engineState &= ~kvengine::kEsDeviceActive;
  ASSERT_EQ(Block(64), 64);
  for (float v : out) ASSERT_EQ(v, 0.0f);
  // The device bit goes back before the playing bit is cleared, so each is shown to silence the
  // block by itself.
  g.ctx.engineState |= kvengine::kEsDeviceActive;
  g.ctx.transportState &= ~kvengine::kTsPlaying;
  ASSERT_EQ(Block(64), 64);
  for (float v : out) ASSERT_EQ(v, 0.0f);
  EXPECT_TRUE(Requests(1).empty());
}

}  // namespace
