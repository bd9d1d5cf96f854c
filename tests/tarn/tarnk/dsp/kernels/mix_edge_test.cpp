// Mix kernels, the channel-mapped mix across layouts, and reverse.
#include <gtest/gtest.h>

#include "tarnk/dsp/kernels/mix.h"
#include "tarnk/dsp/kernels/mixchannels.h"
#include "tests/tarn/tarnk/dsp/dsp_test_util.h"

using namespace dsptest;

namespace {

// Mixes src into a copy of dst and returns the result. KvAudio_Mix counts frames, hence the
// division by the channel count, and it reads one gain per channel.
template <typename D, typename S>
std::vector<D> Mix(KVSAMPLETYPE dt, std::vector<D> dst, KVSAMPLETYPE st, std::vector<S> src, WORD ch,
                   std::vector<double> gains) {
  const WAVEFORMATEX df = Format(dt, ch), sf = Format(st, ch);
  EXPECT_EQ(KvAudio_Mix(&df, dst.data(), &sf, src.data(), static_cast<LONG>(src.size() / ch), gains.data()), S_OK);
  return dst;
}

TEST(MixEdges, SaturationAndUnsignedEight) {
  // The sums of 60000 and -60000 stop at the 16-bit limits instead of wrapping.
  EXPECT_EQ((Mix<int16_t, int16_t>(17, {30000, -30000}, 17, {30000, -30000}, 1, {1.0})),
            (std::vector<int16_t>{32767, -32768}));
  // Unsigned samples are mixed around their midpoint: 192 is +64 over silence and gives 192, while
  // 0 is -128 and gives 0.
  EXPECT_EQ((Mix<uint8_t, uint8_t>(16, {128, 128}, 16, {192, 0}, 1, {1.0})), (std::vector<uint8_t>{192, 0}));
  // Float destinations are not clipped, so a bus may go past 1.0.
  EXPECT_EQ((Mix<float, float>(32, {0.9f}, 32, {0.9f}, 1, {1.0})), std::vector<float>{0.9f + 0.9f});
  EXPECT_EQ((Mix<int32_t, int32_t>(19, {INT32_MAX}, 19, {INT32_MAX}, 1, {1.0})), std::vector<int32_t>{INT32_MAX});
  EXPECT_EQ((Mix<int32_t, float>(19, {0}, 32, {1.5f}, 1, {1.0})), std::vector<int32_t>{INT32_MAX});
  // A 24-in-32 sample may exceed its 24 bits: 2^30 / 2^23 is 128 times full scale. A 16-bit
  // destination clips that, and the float one below keeps 128.0.
  EXPECT_EQ((Mix<int16_t, int32_t>(17, {0}, 48, {1 << 30}, 1, {1.0})), std::vector<int16_t>{32767});
  EXPECT_EQ((Mix<float, int32_t>(32, {0.0f}, 48, {1 << 30}, 1, {1.0})), std::vector<float>{128.0f});
  // At unit gain the sample is shifted, and -1 >> 8 stays -1. At 0.5 it is scaled and truncated
  // toward zero, giving 0.
  EXPECT_EQ((Mix<int8_t, int16_t>(49, {0}, 17, {-1}, 1, {1.0})), std::vector<int8_t>{-1});
  EXPECT_EQ((Mix<int8_t, int16_t>(49, {0}, 17, {-1}, 1, {0.5})), std::vector<int8_t>{0});
}

TEST(MixEdges, GainsFollowChannels) {
  EXPECT_EQ((Mix<float, float>(32, {0, 0, 0, 0}, 32, {1, 1, 1, 1}, 2, {1.0, 0.25})),
            (std::vector<float>{1, 0.25f, 1, 0.25f}));
  // Nine samples in three channels make three frames, with the gains starting over at each frame.
  EXPECT_EQ((Mix<double, double>(33, std::vector<double>(9, 0.0), 33, std::vector<double>(9, 1.0), 3, {1, 2, 3})),
            (std::vector<double>{1, 2, 3, 1, 2, 3, 1, 2, 3}));
  // The integer path is decided per channel: -513 shifts to -3 at 1.0 (toward
  // minus infinity) but scales to -1 at 0.5 (toward zero).
  EXPECT_EQ((Mix<int8_t, int16_t>(49, {0, 0}, 17, {-3 * 256 + 255, -3 * 256 + 255}, 2, {1.0, 0.5})),
            (std::vector<int8_t>{-3, -1}));
}

TEST(MixEdges, SameBufferAndMissingKernels) {
  std::vector<int16_t> a{100, -200};
  // f32 is type 19 here, a 32-bit integer format.
  const WAVEFORMATEX f16 = Format(17, 1), f32 = Format(19, 1), be = Format(64, 1);
  const double g[1] = {1.0};
  // A 16-bit buffer mixed into itself stays as it was, whereas the 32-bit integer one below is
  // added to itself and saturates.
  EXPECT_EQ(KvAudio_Mix(&f16, a.data(), &f16, a.data(), 2, g), S_OK);
  EXPECT_EQ(a, (std::vector<int16_t>{100, -200}));
  std::vector<int32_t> b{100, INT32_MAX};
  EXPECT_EQ(KvAudio_Mix(&f32, b.data(), &f32, b.data(), 2, g), S_OK);
  EXPECT_EQ(b, (std::vector<int32_t>{200, INT32_MAX}));
  // Zero frames succeed before a missing kernel matters; with frames to mix, the same pair gives
  // E_NOTIMPL.
  EXPECT_EQ(KvAudio_Mix(&be, a.data(), &f16, a.data(), 0, g), S_OK);
  EXPECT_EQ(KvAudio_Mix(&be, a.data(), &f16, a.data(), 2, g), E_NOTIMPL);
  EXPECT_EQ(KvAudio_Mix(&f16, a.data(), &be, a.data(), 2, g), E_NOTIMPL);
  EXPECT_EQ(a, (std::vector<int16_t>{100, -200}));
}

TEST(MixChannels, MapsAcrossLayouts) {
  const WAVEFORMATEX mono = Format(32, 1), stereo = Format(32, 2);
  std::vector<float> d{1, 1, 1, 1};
  std::vector<float> s{0.5f, 1.0f};
  // The map holds one destination channel for each source channel, and the gains also go by source
  // channel. Here the mono input goes to channel 1 at half gain, 1 + 0.5 * 0.5 = 1.25, and the
  // left channel is not touched.
  const LONG toRight[1] = {1};
  const double half[1] = {0.5};
  EXPECT_EQ(KvAudio_MixChannels(&stereo, d.data(), &mono, s.data(), 2, toRight, half), S_OK);
  EXPECT_EQ(d, (std::vector<float>{1, 1.25f, 1, 1.5f}));

  // Stereo 16-bit folded into mono: both channels add up, saturated.
  const WAVEFORMATEX m16 = Format(17, 1), s16 = Format(17, 2);
  std::vector<int16_t> md{0, 0};
  std::vector<int16_t> sd{20000, 20000, -100, 50};
  const LONG both[2] = {0, 0};
  const double ones[2] = {1.0, 1.0};
  EXPECT_EQ(KvAudio_MixChannels(&m16, md.data(), &s16, sd.data(), 2, both, ones), S_OK);
  // 20000 + 20000 stops at 32767, and -100 + 50 gives -50.
  EXPECT_EQ(md, (std::vector<int16_t>{32767, -50}));

  // Entries out of range leave their channel out.
  const LONG out[2] = {-1, 2};
  const WAVEFORMATEX six = Format(17, 6);
  std::vector<int16_t> big(12, 7);
  EXPECT_EQ(KvAudio_MixChannels(&six, big.data(), &s16, sd.data(), 2, out, ones), S_OK);
  // Source channel 0 is dropped by -1 and channel 1 goes to destination channel 2, which is index
  // 2 in the first frame and 8 in the second.
  EXPECT_EQ(big, (std::vector<int16_t>{7, 7, 7 + 20000, 7, 7, 7, 7, 7, 7 + 50, 7, 7, 7}));

  // 8-bit silence plus a 16-bit half-scale sample.
  const WAVEFORMATEX u8m = Format(16, 1);
  std::vector<uint8_t> u{128};
  std::vector<int16_t> h{16384, 0};
  const LONG first[2] = {0, -1};
  EXPECT_EQ(KvAudio_MixChannels(&u8m, u.data(), &s16, h.data(), 1, first, ones), S_OK);
  // 16384 / 256 = 64 above the midpoint of 128.
  EXPECT_EQ(u[0], 192);
}

TEST(MixChannels, EqualLayoutsOrNoMapAreThePlainMix) {
  const WAVEFORMATEX s16 = Format(17, 2);
  const std::vector<int16_t> src{1000, -2000, 3000, 4000};
  const double gains[2] = {1.0, 0.5};
  std::vector<int16_t> plain(4, 10), noMap(4, 10), swapped(4, 10);
  KvAudio_Mix(&s16, plain.data(), &s16, src.data(), 2, gains);
  EXPECT_EQ(KvAudio_MixChannels(&s16, noMap.data(), &s16, src.data(), 2, nullptr, gains), S_OK);
  // This map would swap the channels if it were used. With equal channel counts it is ignored, so
  // the result must match the plain mix.
  const LONG map[2] = {1, 0};
  EXPECT_EQ(KvAudio_MixChannels(&s16, swapped.data(), &s16, src.data(), 2, map, gains), S_OK);
  EXPECT_EQ(noMap, plain);
  EXPECT_EQ(swapped, plain);
  const WAVEFORMATEX be = Format(64, 1);
  const LONG m[2] = {0, 0};
  // Stereo into mono does take the mapped path, which has no kernel for type 64.
  EXPECT_EQ(KvAudio_MixChannels(&be, noMap.data(), &s16, src.data(), 2, m, gains), E_NOTIMPL);
}

TEST(MixChannels, SameMemoryRules) {
  // Float leaves itself alone; 16-bit adds to itself.
  const WAVEFORMATEX ff = Format(32, 2), f16 = Format(17, 2);
  std::vector<float> f{0.25f, 0.5f};
  // Such a kernel handles one channel of each side per call; after each buffer come its channel
  // count and channel index, and the call ends with the frames and the gain.
  KvAudio_GetMixChannelsFunction(&ff, &ff)(f.data(), 2, 0, f.data(), 2, 0, 1, 1.0);
  EXPECT_EQ(f, (std::vector<float>{0.25f, 0.5f}));
  std::vector<int16_t> s{100, 200};
  KvAudio_GetMixChannelsFunction(&f16, &f16)(s.data(), 2, 0, s.data(), 2, 0, 1, 1.0);
  // Only channel 0 was mixed, so 100 doubles and the 200 of channel 1 stays.
  EXPECT_EQ(s, (std::vector<int16_t>{200, 200}));
}

TEST(Reverse, OddAndEvenLengthsWholeFrames) {
  const WAVEFORMATEX s16 = Format(17, 2);
  std::vector<int16_t> a{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  // In place, frames trade places from both ends and the middle one of five stays. Samples keep
  // their order inside a frame, so left and right are not swapped.
  EXPECT_EQ(KvAudio_Reverse(&s16, a.data(), &s16, a.data(), 5, 1.0f), S_OK);
  EXPECT_EQ(a, (std::vector<int16_t>{8, 9, 6, 7, 4, 5, 2, 3, 0, 1}));

  std::vector<int16_t> src{100, -100, 201, -201, 300, -300, 401, -401, 500, -500}, dst(10);
  const auto before = src;
  EXPECT_EQ(KvAudio_Reverse(&s16, dst.data(), &s16, src.data(), 5, 0.5f), S_OK);
  // Scaled results are truncated toward zero: 401 * 0.5 = 200.5 gives 200 and -200.5 gives -200.
  EXPECT_EQ(dst, (std::vector<int16_t>{250, -250, 200, -200, 150, -150, 100, -100, 50, -50}));
  EXPECT_EQ(src, before);

  const WAVEFORMATEX quad = Format(32, 4);
  std::vector<float> q{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  EXPECT_EQ(KvAudio_Reverse(&quad, q.data(), &quad, q.data(), 3, 1.0f), S_OK);
  EXPECT_EQ(q, (std::vector<float>{9, 10, 11, 12, 5, 6, 7, 8, 1, 2, 3, 4}));

  // Frames larger than the swap temporary move whole, in pieces.
  const WAVEFORMATEX wide = Format(33, 40);  // 320-byte frames
  std::vector<double> w(40 * 3);
  for (size_t i = 0; i < w.size(); ++i) w[i] = static_cast<double>(i);
  EXPECT_EQ(KvAudio_Reverse(&wide, w.data(), &wide, w.data(), 3, 1.0f), S_OK);
  for (size_t i = 0; i < 40; ++i) {
    // Samples are numbered 0 to 119, so the first frame must now hold 80 to 119 and the last 0 to
    // 39.
    EXPECT_EQ(w[i], 80.0 + i);
    EXPECT_EQ(w[80 + i], static_cast<double>(i));
  }
  // One frame or none leaves nothing to swap and still succeeds.
  for (LONG n : {1, 0}) EXPECT_EQ(KvAudio_Reverse(&s16, a.data(), &s16, a.data(), n, 1.0f), S_OK);
}

TEST(Reverse, ConvertsThenReversesIntoAnotherType) {
  const WAVEFORMATEX s16 = Format(17, 1), f32 = Format(32, 1);
  std::vector<int16_t> src{16384, -8192, 0};
  std::vector<float> dst(3);
  EXPECT_EQ(KvAudio_Reverse(&f32, dst.data(), &s16, src.data(), 3, 1.0f), S_OK);
  EXPECT_EQ(dst, (std::vector<float>{0.0f, -0.25f, 0.5f}));
  // A pair without a conversion is reported, not reversed as it stood.
  const WAVEFORMATEX be16 = Format(64, 1), w48 = Format(48, 1);
  std::vector<int32_t> words{1, 2, 3};
  std::vector<int16_t> be{7, 8, 9};
  EXPECT_EQ(KvAudio_Reverse(&be16, be.data(), &w48, words.data(), 3, 1.0f), E_NOTIMPL);
  // The failure has to come before the reversing step, or the buffer would read 9, 8, 7.
  EXPECT_EQ(be, (std::vector<int16_t>{7, 8, 9}));
}

}  // namespace
