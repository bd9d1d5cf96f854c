// Channel operations: channel-count changes, averages, single channels,
// stereo split and join, and format repair.
#include <gtest/gtest.h>

#include "tarnk/dsp/kernels/channelops.h"
#include "tests/tarn/tarnk/dsp/dsp_test_util.h"

using namespace dsptest;

namespace {

// Runs the operations that work on whole channels of interleaved buffers and compares small
// hand-computed results. The functions report through an HRESULT, and which failure code comes
// back for an unserved type, a bad index or a broken format is part of what is checked. Many calls
// pass one buffer as both source and destination, so the order in which frames are processed
// matters. Sums, averages and silence depend on the sample type, which is taken from the format.
TEST(ChannelChange, SumAndAverageToMono) {
  const WAVEFORMATEX s16 = Format(17, 2), f32 = Format(32, 2), u8 = Format(16, 2), be16 = Format(64, 2);
  std::vector<int16_t> in{30000, 30000, 1, 2, -1, -2}, out(3);
  EXPECT_EQ(KvAudio_ChannelChange(out.data(), 1, in.data(), &s16, 3), S_OK);
  // 30000 + 30000 = 60000 is limited to 32767.
  EXPECT_EQ(out, (std::vector<int16_t>{32767, 3, -3}));
  EXPECT_EQ(KvAudio_ChannelChangeAvg(out.data(), 1, in.data(), &s16, 3), S_OK);
  // The average of 30000 and 30000 stays 30000, so the sum is not limited before halving. 1.5 and
  // -1.5 become 1 and -1, truncated toward zero.
  EXPECT_EQ(out, (std::vector<int16_t>{30000, 1, -1}));

  std::vector<float> fl{0.75f, 0.75f}, fo(1);
  EXPECT_EQ(KvAudio_ChannelChange(fo.data(), 1, fl.data(), &f32, 1), S_OK);
  // A float sum is not limited to 1.0.
  EXPECT_EQ(fo[0], 1.5f);

  std::vector<uint8_t> b{0, 1, 255, 254}, bo(2);
  EXPECT_EQ(KvAudio_ChannelChangeAvg(bo.data(), 1, b.data(), &u8, 2), S_OK);
  // The bytes are averaged as plain unsigned numbers and rounded down: 0.5 gives 0 and 254.5 gives
  // 254. Truncating around the midpoint 0x80 would give 1 for the first pair.
  EXPECT_EQ(bo, (std::vector<uint8_t>{0, 254}));

  // Big-endian samples sum on their own scale and stay big-endian.
  Bytes be{0x40, 0x00, 0x40, 0x00}, beo(2);
  EXPECT_EQ(KvAudio_ChannelChange(beo.data(), 1, be.data(), &be16, 1), S_OK);
  // 0x4000 + 0x4000 = 0x8000 is limited to 0x7FFF, stored high byte first.
  EXPECT_EQ(beo, (Bytes{0x7F, 0xFF}));
}

TEST(ChannelChange, MonoToManyInPlace) {
  const WAVEFORMATEX m16 = Format(17, 1), m48 = Format(48, 1);
  // Sized for the result, 3 frames of 6 channels, with the mono input packed at the front. Frame 0
  // alone covers samples 0 to 5, where the inputs 22 and 33 lie, so the frames have to be written
  // from the last back to the first.
  std::vector<int16_t> buf(18, 0);
  buf[0] = 11;
  buf[1] = 22;
  buf[2] = 33;
  EXPECT_EQ(KvAudio_ChannelChange(buf.data(), 6, buf.data(), &m16, 3), S_OK);
  for (int f = 0; f < 3; ++f)
    for (int c = 0; c < 6; ++c) EXPECT_EQ(buf[f * 6 + c], 11 * (f + 1)) << f << "/" << c;
  std::vector<int32_t> w{5, 0};
  EXPECT_EQ(KvAudio_ChannelChange(w.data(), 2, w.data(), &m48, 1), S_OK);
  EXPECT_EQ(w, (std::vector<int32_t>{5, 5}));
}

TEST(ChannelChange, LayoutsAndTypesServed) {
  const WAVEFORMATEX six = Format(17, 6), st = Format(17, 2), w48 = Format(48, 2),
                     m128 = RawFormat(WAVE_FORMAT_KV_WORD32, 16, 1, 4);
  std::vector<int16_t> buf(64, 0);
  EXPECT_EQ(KvAudio_ChannelChange(buf.data(), 2, buf.data(), &six, 1), E_FAIL);
  EXPECT_EQ(KvAudio_ChannelChangeAvg(buf.data(), 6, buf.data(), &st, 1), E_FAIL);
  // Type 48 is refused when going down to mono, though the test above spreads it from mono to
  // stereo.
  EXPECT_EQ(KvAudio_ChannelChange(buf.data(), 1, buf.data(), &w48, 1), E_FAIL);
  EXPECT_EQ(KvAudio_ChannelChange(buf.data(), 2, buf.data(), &m128, 1), E_FAIL);
  // Equal counts are a plain copy; a layout that no frame fits is refused.
  EXPECT_EQ(KvAudio_ChannelChange(buf.data(), 2, buf.data() + 8, &st, 2), S_OK);
  WAVEFORMATEX broken = Format(17, 2);
  broken.nChannels = 0;
  EXPECT_EQ(KvAudio_ChannelChange(buf.data(), 1, buf.data(), &broken, 1), E_FAIL);
  broken = Format(17, 2);
  // Two bytes for two channels leave one byte per 16-bit sample, so the format contradicts itself.
  broken.nBlockAlign = 2;
  EXPECT_EQ(KvAudio_ChannelChange(buf.data(), 1, buf.data(), &broken, 1), E_FAIL);
}

TEST(MonoChannel, AverageIntoEveryChannel) {
  const WAVEFORMATEX s16 = Format(17, 2), u8 = Format(16, 2), s32 = Format(19, 2), s24 = Format(18, 2),
                     be = Format(64, 2);
  std::vector<int16_t> a{-3, 0};
  EXPECT_EQ(KvAudio_MonoChannel(a.data(), a.data(), &s16, 1), S_OK);
  // -3 / 2 = -1.5 is truncated toward zero to -1 and written to both channels.
  EXPECT_EQ(a, (std::vector<int16_t>{-1, -1}));
  std::vector<uint8_t> b{1, 2};
  EXPECT_EQ(KvAudio_MonoChannel(b.data(), b.data(), &u8, 1), S_OK);
  EXPECT_EQ(b, (std::vector<uint8_t>{1, 1}));
  // The sum of the two needs more than 32 bits; a 32-bit sum would wrap and give a wrong average.
  std::vector<int32_t> c{INT32_MAX, INT32_MAX};
  EXPECT_EQ(KvAudio_MonoChannel(c.data(), c.data(), &s32, 1), S_OK);
  EXPECT_EQ(c, (std::vector<int32_t>{INT32_MAX, INT32_MAX}));
  // As little-endian 24-bit samples these are 1 and 4; 5 / 2 is cut to 2.
  Bytes d{0x01, 0x00, 0x00, 0x04, 0x00, 0x00}, out(6);
  EXPECT_EQ(KvAudio_MonoChannel(out.data(), d.data(), &s24, 1), S_OK);
  EXPECT_EQ(out, (Bytes{0x02, 0x00, 0x00, 0x02, 0x00, 0x00}));
  EXPECT_EQ(KvAudio_MonoChannel(out.data(), d.data(), &be, 1), E_FAIL);
}

TEST(SingleChannels, CopyMuteSwapExtract) {
  const WAVEFORMATEX st = Format(17, 2), mono = Format(17, 1), u8 = Format(16, 2), f64 = Format(33, 2);
  std::vector<int16_t> a{1, 2, 3, 4};
  // The source channel comes before the destination: channel 1 is copied over channel 0.
  EXPECT_EQ(KvAudio_CopyChannelToChannel(a.data(), &st, 1, 0, 2), S_OK);
  EXPECT_EQ(a, (std::vector<int16_t>{2, 2, 4, 4}));
  a = {1, 2, 3, 4};
  EXPECT_EQ(KvAudio_SwapStereoChannels(a.data(), &st, 2), S_OK);
  EXPECT_EQ(a, (std::vector<int16_t>{2, 1, 4, 3}));
  std::vector<int16_t> sw(4);
  EXPECT_EQ(KvAudio_CopySwapStereoChannels(sw.data(), a.data(), &st, 2), S_OK);
  EXPECT_EQ(sw, (std::vector<int16_t>{1, 2, 3, 4}));
  EXPECT_EQ(KvAudio_MuteChannel(a.data(), &st, 0, 2), S_OK);
  EXPECT_EQ(a, (std::vector<int16_t>{0, 1, 0, 3}));
  std::vector<uint8_t> b{1, 2, 3, 4};
  EXPECT_EQ(KvAudio_MuteChannel(b.data(), &u8, 1, 2), S_OK);
  // Silence in unsigned 8-bit is the midpoint 0x80, not zero.
  EXPECT_EQ(b, (std::vector<uint8_t>{1, 0x80, 3, 0x80}));
  std::vector<int16_t> ex(2);
  EXPECT_EQ(KvAudio_ExtractChannel(ex.data(), 1, sw.data(), &st, 2), S_OK);
  EXPECT_EQ(ex, (std::vector<int16_t>{2, 4}));
  // Mono buffers: nothing to do; an index outside the frame is refused.
  EXPECT_EQ(KvAudio_MuteChannel(a.data(), &mono, 5, 2), S_OK);
  // Valid indices of a stereo frame are 0 and 1, so 2 is the first one refused.
  EXPECT_EQ(KvAudio_MuteChannel(a.data(), &st, 2, 2), E_INVALIDARG);
  EXPECT_EQ(KvAudio_SwapStereoChannels(a.data(), &f64, 1), E_FAIL);
}

TEST(SingleChannels, FillSilenceChannelAndSpreads) {
  std::vector<uint8_t> b(6, 1);
  const WAVEFORMATEX u8 = Format(16, 3), s8 = Format(49, 3), f = Format(32, 2);
  EXPECT_EQ(KvAudio_FillSilenceChannel(&u8, b.data(), 1, 2), S_OK);
  EXPECT_EQ(b, (std::vector<uint8_t>{1, 0x80, 1, 1, 0x80, 1}));
  EXPECT_EQ(KvAudio_FillSilenceChannel(&s8, b.data(), 2, 2), S_OK);
  // Signed 8-bit silence is 0, so the same buffer now shows both kinds side by side.
  EXPECT_EQ(b, (std::vector<uint8_t>{1, 0x80, 0, 1, 0x80, 0}));
  // A bad index gives E_FAIL here, where KvAudio_MuteChannel gives E_INVALIDARG.
  EXPECT_EQ(KvAudio_FillSilenceChannel(&u8, b.data(), 3, 2), E_FAIL);
  EXPECT_EQ(KvAudio_FillSilenceChannel(&u8, b.data(), 0, 0), S_OK);
  const WAVEFORMATEX w = RawFormat(WAVE_FORMAT_KV_WORD32, 16, 2, 8);
  EXPECT_EQ(KvAudio_FillSilenceChannel(&w, b.data(), 0, 1), E_FAIL);

  std::vector<float> st{0.5f, -0.5f, 0.25f, -0.25f}, all(4);
  EXPECT_EQ(KvAudio_CopyChannelToAll(all.data(), st.data(), &f, &f, 1, 2), S_OK);
  EXPECT_EQ(all, (std::vector<float>{-0.5f, -0.5f, -0.25f, -0.25f}));

  // Mono into four channels in place, from the last frame back.
  const WAVEFORMATEX m = Format(17, 1), q = Format(17, 4);
  std::vector<int16_t> buf{7, 8, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(KvAudio_CopyChannelToMultiMono(buf.data(), &q, buf.data(), &m, 0, 3), S_OK);
  EXPECT_EQ(buf, (std::vector<int16_t>{7, 7, 7, 7, 8, 8, 8, 8, 9, 9, 9, 9}));
  // The two formats must have the same sample type; here the destination is float and the source
  // 16-bit.
  EXPECT_EQ(KvAudio_CopyChannelToMultiMono(buf.data(), &f, buf.data(), &m, 0, 3), E_INVALIDARG);
}

TEST(Interleave, EveryTypeEveryVersion) {
  for (LONG cpu : {0x00, 0x14, 0x76}) {
    ForceCpu force(cpu);
    for (KVSAMPLETYPE t : {16, 17, 19, 32, 33, 48}) {
      const size_t w = KvAudio_BytesFromSampleType(t);
      for (LONG n : {0, 1, 3, 4, 9}) {
        Bytes st(2 * n * w), l(n * w), r(n * w), back(2 * n * w);
        // 37 is odd, so the pattern repeats only after 256 bytes. The largest buffer here has 2 *
        // 9 * 8 = 144, so its bytes are all different and a misplaced one cannot go unnoticed.
        for (size_t i = 0; i < st.size(); ++i) st[i] = static_cast<uint8_t>(i * 37 + 1);
        EXPECT_EQ(KvAudio_DeInterleave(l.data(), r.data(), st.data(), t, n), S_OK);
        // Left takes samples 0, 2, 4 and right 1, 3, 5, compared as raw bytes so that float types
        // are checked bit for bit.
        for (LONG i = 0; i < n; ++i) {
          EXPECT_EQ(0, std::memcmp(&l[i * w], &st[2 * i * w], w));
          EXPECT_EQ(0, std::memcmp(&r[i * w], &st[(2 * i + 1) * w], w));
        }
        EXPECT_EQ(KvAudio_Interleave(back.data(), l.data(), r.data(), t, n), S_OK);
        EXPECT_EQ(back, st) << t << " n " << n << " cpu " << cpu;
      }
    }
  }
  Bytes x(12);
  EXPECT_EQ(KvAudio_DeInterleave(x.data(), x.data(), x.data(), 18, 1), E_NOTIMPL);
  EXPECT_EQ(KvAudio_Interleave(x.data(), x.data(), x.data(), 64, 1), E_NOTIMPL);
}

TEST(FixBadWfx, RepairsPcmOnly) {
  WAVEFORMATEX f = RawFormat(1, 20, 2, 6);
  // The return value is 1 when something was changed and 0 when not. 20 bits become 24, which
  // agrees with 6 bytes for 2 channels.
  EXPECT_EQ(KvAudio_FixBadWfx(&f), 1);
  EXPECT_EQ(f.wBitsPerSample, 24);
  EXPECT_EQ(f.nBlockAlign, 6);
  f = Format(17, 2);
  EXPECT_EQ(KvAudio_FixBadWfx(&f), 0);
  f.nBlockAlign = 3;
  EXPECT_EQ(KvAudio_FixBadWfx(&f), 1);
  // Recomputed as 2 channels * 16 bits / 8 = 4.
  EXPECT_EQ(f.nBlockAlign, 4);
  f = Format(32, 2);
  f.nBlockAlign = 1;
  // A float format keeps even a wrong block size and reports no change.
  EXPECT_EQ(KvAudio_FixBadWfx(&f), 0);
  EXPECT_EQ(f.nBlockAlign, 1);
}

}  // namespace
