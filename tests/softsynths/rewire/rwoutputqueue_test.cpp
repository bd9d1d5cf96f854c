// A ReWire output's sub-blocks and queue: how often the device is driven
// for an engine block, what waits for the next one, and the channels each
// side of the engine's format gets.
#include "softsynths/rewire/rwoutputqueue.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(RwOutputQueue, SubBlockFrames) {
  struct Case {
    uint64_t duration;
    DWORD whole, rate, frames, want;
  } cases[] = {
      {60000, 0, 44100, 2048, 292},   // 265 frames: 7 parts of 292
      {60000, 1, 44100, 2048, 2048},  // whole blocks asked for
      {10000, 0, 44100, 2048, 2048},  // 1 ms or less: whole blocks
      {60000, 0, 44100, 256, 256},    // the duration is past the block
      {60000, 0, 44100, 400, 400},    // only one part would fit
      {60000, 0, 48000, 2048, 292},   // 288 frames: 7 parts
      {20000000, 0, 44100, 2048, 2048},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RwOutput_SubBlockFrames(c.duration, c.whole, c.rate, c.frames), c.want)
        << c.duration << " " << c.whole << " " << c.rate << " " << c.frames;
}

WAVEFORMATEX RwOutputQueueTest_Stereo() { return WAVEFORMATEX{WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 44100 * 8, 8, 32, 0}; }

// 2,048 frames at 44.1 kHz with 6 ms sub-blocks: 8 drives of 292 frames,
// 288 left for the next render, which then needs only 7 more.
TEST(RwOutputQueue, AnEngineBlockDrivesEightSubBlocksAndQueuesTheRest) {
  RwOutputQueue q;
  DWORD sub = RwOutput_SubBlockFrames(60000, 0, 44100, 2048);
  ASSERT_EQ(q.Prepare(RwOutputQueueTest_Stereo(), sub, 2), S_OK);
  float next = 0;
  int drives = 0;
  auto drive = [&](DWORD frames) -> LONG {
    ++drives;
    for (DWORD i = 0; i < frames; ++i) {
      q.Channel(0)[i] = next;
      q.Channel(1)[i] = -next;
      next += 1;
    }
    return SUCCEEDED(q.QueueRendered(frames)) ? static_cast<LONG>(frames) : -2;
  };
  std::vector<float> out(2048 * 2);
  ASSERT_EQ(q.Render(out.data(), 2048, drive), 2048);
  EXPECT_EQ(drives, 8);
  EXPECT_EQ(q.Queued(), 288u);
  for (DWORD i = 0; i < 2048; ++i) {
    ASSERT_EQ(out[2 * i], static_cast<float>(i));
    ASSERT_EQ(out[2 * i + 1], -static_cast<float>(i));
  }
  drives = 0;
  ASSERT_EQ(q.Render(out.data(), 2048, drive), 2048);
  EXPECT_EQ(drives, 7);
  EXPECT_EQ(out[0], 2048.0f) << "the queued frames come first, in order";
  EXPECT_EQ(out[2 * 2047], 4095.0f);
  EXPECT_EQ(q.Queued(), 288u * 2 + 292 * 7 - 2048 - 288);

  // A drive without audio ends the render with -2.
  q.Clear();
  EXPECT_EQ(q.Render(out.data(), 2048, [](DWORD) -> LONG { return -2; }), -2);
}

TEST(RwOutputQueue, AMonoOutputFeedsBothSides) {
  RwOutputQueue q;
  ASSERT_EQ(q.Prepare(RwOutputQueueTest_Stereo(), 64, 1), S_OK);
  for (DWORD i = 0; i < 64; ++i) q.Channel(0)[i] = 0.25f * static_cast<float>(i % 4);
  ASSERT_EQ(q.QueueRendered(64), S_OK);
  std::vector<float> out(64 * 2, 9.0f);
  ASSERT_EQ(q.Take(out.data(), 64), 64u);
  for (DWORD i = 0; i < 64; ++i) {
    EXPECT_EQ(out[2 * i], 0.25f * static_cast<float>(i % 4));
    EXPECT_EQ(out[2 * i + 1], out[2 * i]);
  }
  // More blocks are made when the ten are full.
  for (int i = 0; i < 25; ++i) ASSERT_EQ(q.QueueRendered(64), S_OK);
  EXPECT_EQ(q.Queued(), 25u * 64);
}

}  // namespace
