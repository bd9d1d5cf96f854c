/*
 * Checks the arithmetic that keeps a position or a length inside a loop, then the per-channel gain
 * and the index of a speaker pair. The loop tests run tables over one loop of frames 100 to 150
 * and feed each row to the frame and time variants, which must agree. Each loop row checks both
 * the HRESULT and the value left in the in-out argument.
 */
#include <gtest/gtest.h>

#include "tarnk/engine/channelgain.h"
#include "tarnk/engine/looparith.h"

namespace {

// Times are ten times the frames, so one table serves the time variants too once its numbers are
// multiplied by ten.
_tag_looppoint LoopArithTestLoop(int64_t start, int64_t length, int32_t on = 1) {
  _tag_looppoint l{};
  l.startFrames = start;
  l.lengthFrames = length;
  l.startTime = start * 10;
  l.lengthTime = length * 10;
  l.looping = on;
  return l;
}

TEST(LoopArith, WrapsForwardAndBackward) {
  struct Case {
    int64_t reference, value;
    int reverse;
    HRESULT hr;
    int64_t expected;
  };
  // Forward, 260 lies 160 past the start and 160 mod 50 is 10, hence 110. In reverse, 40 lies 110
  // below the end, and 110 mod 50 takes 10 off 150, hence 140. A reference already beyond the
  // loop, 151 forward or 99 in reverse, leaves the value alone.
  const Case cases[] = {
      {0, 150, 0, S_OK, 100},       {0, 149, 0, S_FALSE, 149},    {0, 260, 0, S_OK, 110},
      {151, 150, 0, S_FALSE, 150},  {200, 100, 1, S_OK, 150},     {200, 40, 1, S_OK, 140},
      {200, 101, 1, S_FALSE, 101},  {99, 100, 1, S_FALSE, 100},   {150, 150, 0, S_OK, 100},
  };
  for (const Case& c : cases) {
    _tag_looppoint l = LoopArithTestLoop(100, 50);
    int64_t v = c.value;
    EXPECT_EQ(KVMixer_AdjustforLoop(l, c.reference, v, c.reverse), c.hr) << c.value << " rev " << c.reverse;
    EXPECT_EQ(v, c.expected) << c.value << " rev " << c.reverse;
    // The twins: the same on the frame fields, and on the time fields scaled.
    int64_t w = c.value;
    EXPECT_EQ(KVMixer_ctAdjustforLoop(l, c.reference, w, c.reverse), c.hr);
    EXPECT_EQ(w, c.expected);
    int64_t t = c.value * 10;
    EXPECT_EQ(KVMixer_ntAdjustforLoop(l, c.reference * 10, t, c.reverse), c.hr);
    EXPECT_EQ(t, c.expected * 10);
  }
  for (auto [len, on] : {std::pair<int64_t, int32_t>{0, 1}, {50, 0}, {-5, 1}}) {
    _tag_looppoint l = LoopArithTestLoop(100, len, on);
    int64_t v = 400;
    EXPECT_EQ(KVMixer_AdjustforLoop(l, 0, v, 0), S_FALSE);
    EXPECT_EQ(v, 400);
  }
}

TEST(LoopArith, BoundsALengthAtTheLoopEdge) {
  struct Case {
    int64_t position, length;
    int reverse;
    HRESULT hr;
    int64_t expected;
  };
  // S_OK means the length was cut: from 140 only 10 frames remain before 150, while a length of
  // exactly 10 fits and gives S_FALSE. Starting on the end itself leaves zero.
  const Case cases[] = {
      {140, 20, 0, S_OK, 10}, {140, 10, 0, S_FALSE, 10}, {160, 20, 0, S_FALSE, 20},
      {110, 20, 1, S_OK, 10}, {100, 5, 0, S_FALSE, 5},   {150, 5, 0, S_OK, 0},
  };
  for (const Case& c : cases) {
    _tag_looppoint l = LoopArithTestLoop(100, 50);
    int64_t len = c.length;
    EXPECT_EQ(KVMixer_BoundbyLoop(l, c.reverse ? 200 : 0, c.position, len, c.reverse), c.hr) << c.position;
    EXPECT_EQ(len, c.expected) << c.position;
    int64_t tlen = c.length * 10;
    EXPECT_EQ(KVMixer_ntBoundbyLoop(l, c.reverse ? 2000 : 0, c.position * 10, tlen, c.reverse), c.hr);
    EXPECT_EQ(tlen, c.expected * 10);
  }
}

TEST(ChannelGain, ScalesFloatBuffersPerChannelAndRefusesOthers) {
  float stereo[6] = {1, 1, 1, 1, 1, 1};
  WAVEFORMATEX f{3, 2, 44100, 352800, 8, 32, 0};
  const double g[2] = {0.5, 2.0};
  ASSERT_EQ(KvAudio_SetGain(stereo, &f, 3, g), S_OK);
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(stereo[i], i % 2 ? 2.0f : 0.5f);

  double five[5] = {1, 1, 1, 1, 1};
  WAVEFORMATEX d{3, 5, 44100, 0, 40, 64, 0};
  const double g5[5] = {1, 2, 3, 4, 5};
  ASSERT_EQ(KvAudio_SetGain(five, &d, 1, g5), S_OK);
  for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(five[i], i + 1.0);

  // 16-bit PCM is refused with its samples untouched.
  int16_t pcm[4] = {100, 200, 300, 400};
  WAVEFORMATEX p{1, 2, 44100, 176400, 4, 16, 0};
  EXPECT_EQ(KvAudio_SetGain(pcm, &p, 2, g), E_FAIL);
  EXPECT_EQ(pcm[0], 100);
  EXPECT_EQ(pcm[3], 400);
}

TEST(ChannelGain, SpeakerPairIndex) {
  const std::pair<DWORD, DWORD> cases[] = {{0x3, 0}, {0x4, 1}, {0x200, 4}, {0x40000, 7}, {0x20000, 6}, {0, 7}};
  for (auto [mask, index] : cases) EXPECT_EQ(SpeakerPairIndex(mask), index) << std::hex << mask;
}

}  // namespace
