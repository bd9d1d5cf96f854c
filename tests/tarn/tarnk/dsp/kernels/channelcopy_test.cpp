// Channel copy kernels and channels under a map.
#include <gtest/gtest.h>

#include <map>

#include "support/test_env.h"
#include "tarnk/dsp/kernels/channelcopy.h"
#include "tarnk/dsp/kernels/copy.h"
#include "tests/tarn/tarnk/dsp/dsp_test_util.h"

using namespace dsptest;

namespace {

// Checks the kernels that copy one channel between interleaved buffers, and KvAudio_CopyChannels,
// which places source channels by a map. A kernel takes the destination with its stride and
// channel, the source with its own, then the frame count; strides count samples. TypeFormat gives
// types 128 and 129 a raw format of four bytes per channel with 16 or 24 bits, and leaves other
// types to Format. The table of available pairs comes first, then values, strides, shared buffers
// and maps.
WAVEFORMATEX TypeFormat(KVSAMPLETYPE t, WORD channels) {
  if (t == 128 || t == 129)
    return RawFormat(WAVE_FORMAT_KV_WORD32, t == 128 ? 16 : 24, channels, static_cast<WORD>(4 * channels));
  return Format(t, channels);
}

TEST(ChannelCopy, PairsThatHaveAKernel) {
  // The order matters, since character i of a row stands for ids[i]. Row 16 has '-' at index 8 and
  // 'x' at index 9, so type 16 can be filled from type 65 but not from 64.
  const KVSAMPLETYPE ids[] = {16, 17, 18, 19, 32, 33, 48, 49, 64, 65, 66, 128, 129};
  // Rows: destination; one character per source id in the order above.
  const std::map<KVSAMPLETYPE, std::string> table = {
      {16, "xxxxxxxx-x---"}, {17, "xxxxxxxx-x-xx"}, {18, "xxxxxxxx-x-xx"}, {19, "xxxxxxxx-x-x-"},
      {32, "xxxxxxxx-x-xx"}, {33, "xxxxxxxx---xx"}, {48, "xxxxxxxx---x-"}, {49, "xxxxxxxx-----"},
      {64, "-------------"}, {65, "xxxxx--------"}, {66, "-------------"}, {128, "-xx-x--------"},
      {129, "-xx-x--------"}};
  for (const auto& [d, row] : table)
    for (size_t i = 0; i < 13; ++i) {
      const WAVEFORMATEX df = TypeFormat(d, 2), sf = TypeFormat(ids[i], 2);
      EXPECT_EQ(KvAudio_GetCopyChannelsFunction(&df, &sf) != nullptr, row[i] == 'x') << d << " <- " << ids[i];
    }
}

TEST(ChannelCopy, EveryPairConvertsAsTheCopyAtUnity) {
  // The golden copy vectors at gain 1.0, copied one channel at a time.
  Reader r(ReadGolden("copy_golden.bin"));
  int checked = 0;
  while (!r.done()) {
    const KVSAMPLETYPE d = r.get<int32_t>(), s = r.get<int32_t>();
    const float gain = r.get<float>();
    const int32_t n = r.get<int32_t>();
    const Bytes src = r.bytes(static_cast<size_t>(n) * KvAudio_BytesFromSampleType(s));
    const Bytes want = r.bytes(static_cast<size_t>(n) * KvAudio_BytesFromSampleType(d));
    ASSERT_TRUE(r.ok());
    KVCOPYCHANNELSFUNC k = kvdsp::CopyChannelsKernel(d, s);
    // The skip comes after both byte blocks are read; skipping earlier would leave the reader in
    // the middle of a record.
    if (gain != 1.0f || !k) continue;
    // The recorded run is treated as stereo pairs, and an odd last sample is left out.
    const int32_t frames = n / 2;
    // Channel 1 of the source's pairs into channel 0 of the destination's.
    const size_t bd = KvAudio_BytesFromSampleType(d);
    // The fill stands for the other channel, which the kernel must not touch.
    Bytes out(want.size(), 0xA5);
    k(out.data(), 2, 0, src.data(), 2, 1, static_cast<DWORD>(frames));
    for (int32_t i = 0; i < 2 * frames; ++i) {
      const bool written = i % 2 == 0;
      for (size_t b = 0; b < bd; ++b) {
        // Source channel 1 lands in channel 0, so output sample i takes the expected value of
        // sample i + 1: sample 0 must equal want[1], sample 2 want[3].
        const uint8_t expect = written ? want[(i + 1) * bd + b] : 0xA5;
        ASSERT_EQ(out[i * bd + b], expect) << d << " <- " << s << " sample " << i;
      }
    }
    ++checked;
  }
  // Equals the number of x marks in the table above, leaving out rows and columns 128 and 129.
  // Without this count, a kernel that went missing would merely be skipped.
  EXPECT_EQ(checked, 74);
}

TEST(ChannelCopy, StridesAndSameBuffer) {
  const WAVEFORMATEX s16 = Format(17, 2), f3 = Format(32, 3);
  std::vector<int16_t> src{1, 16384, 2, -16384};
  std::vector<float> dst(6, 9.0f);
  KvAudio_GetCopyChannelsFunction(&f3, &s16)(dst.data(), 3, 2, src.data(), 2, 1, 2);
  // Only channel 2 of each three-sample frame changes: 16384 / 32768 = 0.5.
  EXPECT_EQ(dst, (std::vector<float>{9, 9, 0.5f, 9, 9, -0.5f}));
  // Zero frames must write nothing, so dst[0] keeps its 9.
  KvAudio_GetCopyChannelsFunction(&f3, &s16)(dst.data(), 3, 0, src.data(), 2, 0, 0);
  EXPECT_EQ(dst[0], 9.0f);

  // A mono buffer seen as stereo: forward copying would overrun, so nothing.
  const WAVEFORMATEX m16 = Format(17, 1);
  std::vector<int16_t> buf{1, 2, 3, 4};
  // The kernel follows the sample type, while the strides come with each call, so one pointer
  // serves both layouts below.
  auto k = KvAudio_GetCopyChannelsFunction(&m16, &m16);
  k(buf.data(), 2, 0, buf.data(), 1, 0, 2);
  EXPECT_EQ(buf, (std::vector<int16_t>{1, 2, 3, 4}));
  // The other way round compacts the first channel.
  k(buf.data(), 1, 0, buf.data(), 2, 0, 2);
  // Frame 1 reads sample 2 and writes sample 1, behind the read position, so going forward loses
  // no input.
  EXPECT_EQ(buf, (std::vector<int16_t>{1, 3, 3, 4}));
}

TEST(ChannelCopy, WordTypes) {
  // Converts a single sample with stride 1 on both sides, so the bytes show the layout of the type
  // directly.
  auto run = [](KVSAMPLETYPE d, KVSAMPLETYPE s, const Bytes& in, size_t outBytes) {
    Bytes out(outBytes, 0);
    kvdsp::CopyChannelsKernel(d, s)(out.data(), 1, 0, in.data(), 1, 0, 1);
    return out;
  };
  EXPECT_EQ(run(128, 17, Pack<int16_t>({-1}), 4), Pack<uint32_t>({0xFFFFFFFFu}));
  // Only the low half of the word counts here, so 0x8000 is read as -32768 although the upper half
  // is zero.
  EXPECT_EQ(run(17, 128, Pack<uint32_t>({0x8000u}), 2), Pack<int16_t>({-32768}));
  // Here the whole word is shifted up by 8 with no sign extension from bit 15, so the result is
  // 0x00800000 and not a negative number.
  EXPECT_EQ(run(48, 128, Pack<uint32_t>({0x8000u}), 4), Pack<uint32_t>({0x00800000u}));
  EXPECT_EQ(run(19, 128, Pack<uint32_t>({0x1234u}), 4), Pack<uint32_t>({0x12340000u}));
  EXPECT_EQ(run(18, 128, Pack<uint32_t>({0xFFFFFFFEu}), 3), (Bytes{0x00, 0xFE, 0xFF}));
  EXPECT_EQ(run(32, 128, Pack<int32_t>({-16384}), 4), Pack<float>({-0.5f}));
  EXPECT_EQ(run(129, 17, Pack<int16_t>({-2}), 4), Pack<int32_t>({-512}));
  EXPECT_EQ(run(129, 18, Bytes{0x00, 0x00, 0x80}, 4), Pack<int32_t>({-8388608}));
  EXPECT_EQ(run(18, 129, Pack<int32_t>({0x123456}), 3), (Bytes{0x56, 0x34, 0x12}));
  // The layouts of the word types, where other choices were open.
  EXPECT_EQ(run(17, 129, Pack<int32_t>({0x123456}), 2), Pack<int16_t>({0x1234}));
  // Type 129 has a full scale of 2^23: -4194304 / 8388608 = -0.5.
  EXPECT_EQ(run(33, 129, Pack<int32_t>({-4194304}), 8), Pack<double>({-0.5}));
  EXPECT_EQ(run(128, 32, Pack<float>({0.5f}), 4), Pack<int32_t>({16384}));
  // Over-range input is limited to the 24-bit minimum, not to that of the 32-bit word.
  EXPECT_EQ(run(129, 32, Pack<float>({-2.0f}), 4), Pack<int32_t>({-8388608}));
  EXPECT_EQ(run(128, 18, Bytes{0x00, 0x00, 0x80}, 4), Pack<int32_t>({-32768}));
}

TEST(ChannelCopy, ThirtyTwoBitIntoBigEndianTwentyFour) {
  const Bytes out = [] {
    Bytes o(3);
    const Bytes in = Pack<int32_t>({0x12345678});
    kvdsp::CopyChannelsKernel(65, 19)(o.data(), 1, 0, in.data(), 1, 0, 1);
    return o;
  }();
  // The top three bytes are kept, high byte first, and the lowest, 0x78, is dropped.
  EXPECT_EQ(out, (Bytes{0x12, 0x34, 0x56}));
}

TEST(CopyChannels, MapsAcrossLayouts) {
  const WAVEFORMATEX f2 = Format(32, 2), s6 = Format(17, 6), s2 = Format(17, 2);
  const std::vector<float> src{0.5f, -0.5f, 0.25f, 1.0f};
  std::vector<int16_t> six(12, 7);
  // Entry i names the destination channel for source channel i, so the stereo pair goes to
  // channels 4 and 5 and the 7s elsewhere must survive.
  const LONG map[2] = {4, 5};
  EXPECT_EQ(KvAudio_CopyChannels(&s6, six.data(), &f2, src.data(), 2, map), S_OK);
  // 1.0 would scale to 32768, which is limited to 32767.
  EXPECT_EQ(six, (std::vector<int16_t>{7, 7, 7, 7, 16384, -16384, 7, 7, 7, 7, 8192, 32767}));
  std::vector<int16_t> untouched(12, 7);
  // Neither -1 nor 9 is a channel of a six-channel frame; such entries are skipped and the call
  // still succeeds.
  const LONG none[2] = {-1, 9};
  EXPECT_EQ(KvAudio_CopyChannels(&s6, untouched.data(), &f2, src.data(), 2, none), S_OK);
  EXPECT_EQ(untouched, std::vector<int16_t>(12, 7));
  // Two entries naming one channel: the later source channel wins.
  const LONG same[2] = {1, 1};
  EXPECT_EQ(KvAudio_CopyChannels(&s6, untouched.data(), &f2, src.data(), 1, same), S_OK);
  EXPECT_EQ(untouched[1], -16384);

  // Equal channel counts ignore the map.
  std::vector<int16_t> st(4);
  const LONG swap[2] = {1, 0};
  EXPECT_EQ(KvAudio_CopyChannels(&s2, st.data(), &f2, src.data(), 2, swap), S_OK);
  EXPECT_EQ(st, (std::vector<int16_t>{16384, -16384, 8192, 32767}));

  const WAVEFORMATEX be = Format(64, 6);
  EXPECT_EQ(KvAudio_CopyChannels(&be, six.data(), &f2, src.data(), 2, map), E_NOTIMPL);
  // With zero frames the call succeeds even for a pair that has just been refused.
  EXPECT_EQ(KvAudio_CopyChannels(&be, six.data(), &f2, src.data(), 0, map), S_OK);
}

}  // namespace
