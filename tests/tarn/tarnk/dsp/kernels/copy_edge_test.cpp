// Edge cases of the conversions: the integer path at a gain of exactly 1.0,
// full-scale and over-range values, unsigned 8-bit, big-endian and 24-in-32.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tarnk/dsp/kernels/copy.h"
#include "tests/tarn/tarnk/dsp/dsp_test_util.h"

using namespace dsptest;

namespace {

// Checks conversions at values where rounding, limiting or byte order decides the result. Convert
// derives the sample count from the source size, fills the output with 0xEE so that unwritten
// bytes show, and fetches the kernel while the forced processor word is in scope. Most tests call
// it with packed bytes; the others use KvAudio_Copy or the kernel directly, for shared or
// misaligned buffers. A gain of exactly 1.0 can take a separate integer path, so several values
// are tried at 1.0 and at a gain beside it.
Bytes Convert(KVSAMPLETYPE d, KVSAMPLETYPE s, const Bytes& src, float gain, LONG cpu = 0) {
  ForceCpu force(cpu);
  const size_t n = src.size() / KvAudio_BytesFromSampleType(s);
  Bytes out(n * KvAudio_BytesFromSampleType(d), 0xEE);
  KvAudio_GetCopyFunction2(d, s)(out.data(), src.data(), static_cast<LONG>(n), gain);
  return out;
}

TEST(CopyEdges, DispatchAndCopyResults) {
  const WAVEFORMATEX be16 = Format(64, 1), w48 = Format(48, 1), w128 = RawFormat(WAVE_FORMAT_KV_WORD32, 16, 1, 4);
  Bytes buf(8, 0x11);
  // Zero frames succeed even though this pair has no kernel; one frame of the same pair is
  // refused.
  EXPECT_EQ(KvAudio_Copy(&be16, buf.data(), &w48, buf.data(), 0, 1.0f), S_OK);
  EXPECT_EQ(KvAudio_Copy(&be16, buf.data(), &w48, buf.data(), 1, 1.0f), E_NOTIMPL);
  EXPECT_EQ(KvAudio_Copy(&be16, buf.data(), &w128, buf.data(), 1, 1.0f), E_NOTIMPL);
  // The refused calls must leave the buffer as it was.
  EXPECT_EQ(buf, Bytes(8, 0x11));
  for (auto [d, s] : {std::pair{64, 48}, {64, 66}, {65, 48}, {65, 66}, {17, 128}, {0, 17}, {17, 67}})
    EXPECT_EQ(KvAudio_GetCopyFunction2(d, s), nullptr) << d << " <- " << s;
  // A format with no channels cannot describe the block.
  WAVEFORMATEX none = Format(17, 1);
  none.nChannels = 0;
  EXPECT_EQ(KvAudio_Copy(&be16, buf.data(), &none, buf.data(), 4, 1.0f), E_INVALIDARG);
}

TEST(CopyEdges, SixteenBitToUnsignedEight) {
  const Bytes src = Pack<int16_t>({-1, -256, -257, 32767});
  // The unity path shifts right by 8, which rounds down, and then adds 128: -1 gives -1 + 128 =
  // 0x7F, and -257 gives -2 + 128 = 0x7E.
  EXPECT_EQ(Convert(16, 17, src, 1.0f), (Bytes{0x7F, 0x7F, 0x7E, 0xFF}));
  // With a gain the tiny negative value is truncated toward zero, so it lands on the midpoint 0x80
  // instead.
  EXPECT_EQ(Convert(16, 17, Pack<int16_t>({-1}), 0.5f), (Bytes{0x80}));
  // The big-endian pair takes the formula and truncates toward zero.
  EXPECT_EQ(Convert(16, 64, Bytes{0xFF, 0xFF}, 1.0f), (Bytes{0x80}));
}

TEST(CopyEdges, ThirtyTwoToSixteenAtUnityAndNear) {
  EXPECT_EQ(Unpack<int16_t>(Convert(17, 19, Pack<int32_t>({-1}), 1.0f)), std::vector<int16_t>{-1});
  // 1.0000001f is the next float above 1.0, so the shift no longer applies. -1 / 65536 truncates
  // to 0, where the shift above keeps -1.
  EXPECT_EQ(Unpack<int16_t>(Convert(17, 19, Pack<int32_t>({-1}), 1.0000001f)), std::vector<int16_t>{0});
  EXPECT_EQ(Unpack<int16_t>(Convert(17, 66, Bytes{0xFF, 0xFF, 0xFF, 0xFF}, 1.0f)), std::vector<int16_t>{0});
  // Shift examples of the integer path.
  EXPECT_EQ(Convert(18, 19, Pack<int32_t>({0x12345678}), 1.0f), (Bytes{0x56, 0x34, 0x12}));
  // -128 shifted up by 24 bits is the 32-bit minimum.
  EXPECT_EQ(Unpack<int32_t>(Convert(19, 49, Bytes{0x80}, 1.0f)), std::vector<int32_t>{INT32_MIN});
  // Between the two 8-bit kinds the top bit flips.
  EXPECT_EQ(Convert(49, 16, Bytes{0x00, 0x80, 0xFF}, 1.0f), (Bytes{0x80, 0x00, 0x7F}));
}

TEST(CopyEdges, TwentyFourInThirtyTwoBeyondRange) {
  // 9000000 is above the 24-bit maximum of 8388607 but fits in the 32-bit word that carries it.
  const Bytes w = Pack<int32_t>({9000000});
  // The value is limited to 0x7FFFFF first and then shifted up by 8.
  EXPECT_EQ(Unpack<int32_t>(Convert(19, 48, w, 1.0f)), std::vector<int32_t>{0x7FFFFF00});
  // Limiting comes after the gain: 9000000 * 0.5 = 4500000 is in range, and times 256 it is
  // 1152000000.
  EXPECT_EQ(Unpack<int32_t>(Convert(19, 48, w, 0.5f)), std::vector<int32_t>{1152000000});
  // A float destination is not limited: 9000000 / 8388608 is about 1.0729.
  EXPECT_EQ(Unpack<float>(Convert(32, 48, w, 1.0f)), std::vector<float>{1.07288360595703125f});
  // Word to word at unity passes the over-range value through; the slightest gain limits it.
  EXPECT_EQ(Unpack<int32_t>(Convert(48, 48, w, 1.0f)), std::vector<int32_t>{9000000});
  EXPECT_EQ(Unpack<int32_t>(Convert(48, 48, w, 1.0000001f)), std::vector<int32_t>{8388607});
  // Packed 24-bit into the word sign-extends; the word into packed limits.
  EXPECT_EQ(Unpack<int32_t>(Convert(48, 18, Bytes{0x00, 0x00, 0x80}, 1.0f)), std::vector<int32_t>{-8388608});
  EXPECT_EQ(Convert(18, 48, w, 1.0f), (Bytes{0xFF, 0xFF, 0x7F}));
}

TEST(CopyEdges, FloatToIntegerTruncatesAndSaturatesInEveryVersion) {
  const float inf = std::numeric_limits<float>::infinity();
  for (const auto& cpu : kCpuCases) {
    SCOPED_TRACE(cpu.name);
    // 0.99999 * 32768 is about 32767.67 and -0.00001 * 32768 about -0.33; both are cut toward
    // zero, to 32767 and 0.
    EXPECT_EQ(Unpack<int16_t>(Convert(17, 32, Pack<float>({1.0f, -1.0f, 0.99999f, -0.00001f, 70000.0f, -inf}), 1.0f,
                                      cpu.word)),
              (std::vector<int16_t>{32767, -32768, 32767, 0, 32767, -32768}));
    // The gain is applied before limiting, so 0.75 * 2 = 1.5 reaches full scale.
    EXPECT_EQ(Convert(18, 32, Pack<float>({0.75f, -0.75f}), 2.0f, cpu.word), (Bytes{0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80}));
    // NaN has to come out as the midpoint 0x80, that is silence, in each processor version.
    EXPECT_EQ(Convert(16, 33, Pack<double>({1e300, -1e300, std::nan("")}), 1.0f, cpu.word), (Bytes{0xFF, 0x00, 0x80}));
  }
  EXPECT_EQ(Unpack<int32_t>(Convert(19, 32, Pack<float>({1.0f, -1.0f}), 1.0f)),
            (std::vector<int32_t>{INT32_MAX, INT32_MIN}));
  EXPECT_EQ(Unpack<int32_t>(Convert(19, 33, Pack<double>({1e300}), 1.0f)), std::vector<int32_t>{INT32_MAX});
}

TEST(CopyEdges, UnsignedEightToSixteenAndFloat) {
  EXPECT_EQ(Unpack<int16_t>(Convert(17, 16, Bytes{0x00, 0x80}, 1.0f)), (std::vector<int16_t>{-32768, 0}));
  EXPECT_EQ(Unpack<float>(Convert(32, 16, Bytes{0x00, 0x80}, 1.0f)), (std::vector<float>{-1.0f, 0.0f}));
}

// Half of 0x12345678 is 0x091A2B3C, whose top half is 0x091A. The negative one is 0xF6E5D4C4, and
// taking its top half rounds down to 0xF6E5.
TEST(CopyEdges, BigEndianThirtyTwoToBigEndianSixteenWithGain) {
  // (64, 19) scales at 32 bits and keeps the top 16.
  EXPECT_EQ(Convert(64, 19, Pack<int32_t>({0x12345678, -0x12345678}), 0.5f), (Bytes{0x09, 0x1A, 0xF6, 0xE5}));
}

TEST(CopyEdges, InPlaceWideningAndNarrowing) {
  // 16 bytes hold the four widened samples; the 16-bit input fills only the first 8.
  Bytes buf(16, 0);
  std::memcpy(buf.data(), Pack<int16_t>({1, -2, 3, -4}).data(), 8);
  ASSERT_EQ(KvAudio_GetCopyFunction2(19, 17), KvAudio_GetCopyFunction2(19, 17));
  KvAudio_GetCopyFunction2(19, 17)(buf.data(), buf.data(), 4, 1.0f);
  EXPECT_EQ(Unpack<int32_t>(buf), (std::vector<int32_t>{65536, -131072, 196608, -262144}));
  KvAudio_GetCopyFunction2(17, 19)(buf.data(), buf.data(), 4, 1.0f);
  // Narrowing leaves old 32-bit data in the upper half, which is cut off before the comparison.
  buf.resize(8);
  EXPECT_EQ(Unpack<int16_t>(buf), (std::vector<int16_t>{1, -2, 3, -4}));
}

TEST(CopyEdges, MisalignedFloatSourceInEveryVersion) {
  // The 2-byte lead puts the floats off a 4-byte boundary, and nine samples leave a remainder
  // after groups of four.
  Bytes src(2 + 4 * 9);
  const float v[9] = {0.1f, -0.2f, 0.3f, 0.999f, -0.999f, 0.5f, -0.5f, 0.25f, 0.7f};
  std::memcpy(src.data() + 2, v, sizeof v);
  Bytes want;
  for (const auto& cpu : kCpuCases) {
    ForceCpu force(cpu.word);
    Bytes out(18);
    KvAudio_GetCopyFunction2(17, 32)(out.data(), src.data() + 2, 9, 0.9f);
    // The first processor case supplies the reference, and the later ones must match it byte for
    // byte.
    if (want.empty()) want = out;
    EXPECT_EQ(out, want) << cpu.name;
  }
}

}  // namespace

namespace {

TEST(CopyEdges, PrivateTagsConvertInPlaceToLittleEndianPcm) {
  // Readers turn signed 8-bit and big-endian PCM into ordinary PCM in place.
  const WAVEFORMATEX s8 = RawFormat(WAVE_FORMAT_KV_PCM8S, 8, 2, 2), u8 = RawFormat(WAVE_FORMAT_PCM, 8, 2, 2);
  Bytes b{0x80, 0x00, 0x7F, 0xFF};
  EXPECT_EQ(KvAudio_Copy(&u8, b.data(), &s8, b.data(), 2, 1.0f), S_OK);
  // Going from signed to unsigned flips the top bit, so 0x80 becomes 0x00 and 0x00 becomes 0x80.
  EXPECT_EQ(b, (Bytes{0x00, 0x80, 0xFF, 0x7F}));
  const WAVEFORMATEX be24 = RawFormat(WAVE_FORMAT_KV_PCMBE, 24, 1, 3), le24 = RawFormat(WAVE_FORMAT_PCM, 24, 1, 3);
  Bytes w{0x12, 0x34, 0x56, 0x80, 0x00, 0x01};
  EXPECT_EQ(KvAudio_Copy(&le24, w.data(), &be24, w.data(), 2, 1.0f), S_OK);
  // Each group of three bytes is reversed on its own, so the whole sample must be read before the
  // first byte is written.
  EXPECT_EQ(w, (Bytes{0x56, 0x34, 0x12, 0x01, 0x00, 0x80}));
  const WAVEFORMATEX w24 = RawFormat(WAVE_FORMAT_KV_PCM24IN32, 32, 1, 4), f32 = Format(32, 1);
  std::vector<float> f(1);
  // Half of 2^23: the format says 32 bits, but full scale is that of a 24-bit sample.
  const int32_t half = 4194304;
  EXPECT_EQ(KvAudio_Copy(&f32, f.data(), &w24, &half, 1, 1.0f), S_OK);
  EXPECT_EQ(f[0], 0.5f);
}

}  // namespace
