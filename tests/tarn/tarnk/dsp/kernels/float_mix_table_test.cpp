// The float-destination mix kernels as the selector hands them out, on the
// values whose scaling is exact, and the rounding multiply-divide.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "tarnk/dsp/kernels/mix.h"
#include "tarnk/dsp/kernels/muldiv.h"

namespace {

// Only the tag, width, channel count and block size are filled in; the rate fields stay zero.
WAVEFORMATEX FloatMixTable_Format(KVSAMPLETYPE t, WORD channels) {
  WAVEFORMATEX f{};
  f.wFormatTag = KvAudio_FormatTagFromSampleType(t);
  f.wBitsPerSample = KvAudio_BitsFromSampleType(t);
  f.nChannels = channels;
  f.nBlockAlign = static_cast<WORD>(channels * f.wBitsPerSample / 8);
  return f;
}

// One source sample mixed at a gain into destination value `start`, in both
// destination widths; returns {float result, double result}.
template <class S>
std::pair<double, double> FloatMixTable_MixOne(KVSAMPLETYPE t, S sample, double gain, double start = 0.0) {
  WAVEFORMATEX sf = FloatMixTable_Format(t, 1);
  WAVEFORMATEX f32 = FloatMixTable_Format(static_cast<KVSAMPLETYPE>(32), 1);
  WAVEFORMATEX f64 = FloatMixTable_Format(static_cast<KVSAMPLETYPE>(33), 1);
  // The selector takes the destination format first, then the source.
  KVMIXFUNC k32 = KvAudio_GetMixFunction(&f32, &sf);
  KVMIXFUNC k64 = KvAudio_GetMixFunction(&f64, &sf);
  // An ASSERT cannot be used in a function that returns a value, so a null kernel is recorded here
  // and skipped below.
  EXPECT_NE(k32, nullptr);
  EXPECT_NE(k64, nullptr);
  float d32 = static_cast<float>(start);
  double d64 = start;
  const double gains[1] = {gain};
  // The arguments after the buffers are the number of samples, the number of channels and one gain
  // per channel.
  if (k32) k32(&d32, &sample, 1, 1, gains);
  if (k64) k64(&d64, &sample, 1, 1, gains);
  return {d32, d64};
}

TEST(FloatMixTable, EachSourceTypeReachesFullScaleExactly) {
  // The kernels run while the table is being built; the loop below only compares. Unsigned 8-bit
  // is centred on 128, so 0 at gain 0.5 gives (0 - 128) / 128 * 0.5 = -0.5, and 255 gives 127 /
  // 128 = 0.9921875. A 24-in-32 value is divided by 8388608 without masking or clipping, so
  // 16777216 comes out as 2.0.
  struct Case {
    const char* what;
    std::pair<double, double> got;
    double want;
  } cases[] = {
      {"u8 128", FloatMixTable_MixOne<uint8_t>(static_cast<KVSAMPLETYPE>(16), 128, 0.5), 0.0},
      {"u8 0", FloatMixTable_MixOne<uint8_t>(static_cast<KVSAMPLETYPE>(16), 0, 0.5), -0.5},
      {"u8 255", FloatMixTable_MixOne<uint8_t>(static_cast<KVSAMPLETYPE>(16), 255, 1.0), 0.9921875},
      {"s8 -128", FloatMixTable_MixOne<int8_t>(static_cast<KVSAMPLETYPE>(49), -128, 1.0), -1.0},
      {"s8 127", FloatMixTable_MixOne<int8_t>(static_cast<KVSAMPLETYPE>(49), 127, 1.0), 0.9921875},
      {"s16 -32768", FloatMixTable_MixOne<int16_t>(static_cast<KVSAMPLETYPE>(17), -32768, 1.0), -1.0},
      {"s16 32767", FloatMixTable_MixOne<int16_t>(static_cast<KVSAMPLETYPE>(17), 32767, 1.0), 0.999969482421875},
      {"24in32 8388607", FloatMixTable_MixOne<int32_t>(static_cast<KVSAMPLETYPE>(48), 8388607, 1.0),
       0.99999988079071044921875},
      {"24in32 beyond 24 bits", FloatMixTable_MixOne<int32_t>(static_cast<KVSAMPLETYPE>(48), 16777216, 1.0), 2.0},
      {"s32 min", FloatMixTable_MixOne<int32_t>(static_cast<KVSAMPLETYPE>(19), INT32_MIN, 1.0), -1.0},
      {"f32 half gain", FloatMixTable_MixOne<float>(static_cast<KVSAMPLETYPE>(32), 0.75f, 0.5), 0.375},
      {"no clipping", FloatMixTable_MixOne<float>(static_cast<KVSAMPLETYPE>(32), 0.5f, 1.0, 0.75), 1.25},
      {"f64 into both", FloatMixTable_MixOne<double>(static_cast<KVSAMPLETYPE>(33), -0.25, 2.0), -0.5},
  };
  for (const Case& c : cases) {
    // No tolerance is needed: the wanted values are binary fractions short enough for a 32-bit
    // float, so the cast loses nothing.
    EXPECT_EQ(c.got.first, static_cast<float>(c.want)) << c.what << " into 32-bit float";
    EXPECT_EQ(c.got.second, c.want) << c.what << " into 64-bit float";
  }
}

TEST(FloatMixTable, StereoSixteenBitFollowsItsGainsAsFloatDoes) {
  // The same signal in both types: 16384 / 32768 = 0.5 and -8192 / 32768 = -0.25.
  const int16_t s16[4] = {16384, 16384, -8192, -8192};
  const float f32[4] = {0.5f, 0.5f, -0.25f, -0.25f};
  const double gains[2] = {0.5, 1.0};
  WAVEFORMATEX bus = FloatMixTable_Format(static_cast<KVSAMPLETYPE>(32), 2);
  WAVEFORMATEX a = FloatMixTable_Format(static_cast<KVSAMPLETYPE>(17), 2);
  WAVEFORMATEX b = FloatMixTable_Format(static_cast<KVSAMPLETYPE>(32), 2);
  float fromShort[4] = {}, fromFloat[4] = {};
  // The count of 4 is in samples, so this mixes two stereo frames. Gain 0.5 belongs to the even
  // samples and 1.0 to the odd ones: 0.5 becomes 0.25 on the left and stays 0.5 on the right.
  KvAudio_GetMixFunction(&bus, &a)(fromShort, s16, 4, 2, gains);
  KvAudio_GetMixFunction(&bus, &b)(fromFloat, f32, 4, 2, gains);
  const float want[4] = {0.25f, 0.5f, -0.125f, -0.25f};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(fromShort[i], want[i]) << i;
    EXPECT_EQ(fromFloat[i], want[i]) << i;
  }
}

TEST(FloatMixTable, ACountOfZeroAndTheSameBufferTouchNothing) {
  for (int dst : {32, 33}) {
    for (int src : {16, 17, 19, 32, 33, 48, 49}) {
      WAVEFORMATEX df = FloatMixTable_Format(static_cast<KVSAMPLETYPE>(dst), 1);
      WAVEFORMATEX sf = FloatMixTable_Format(static_cast<KVSAMPLETYPE>(src), 1);
      KVMIXFUNC k = KvAudio_GetMixFunction(&df, &sf);
      // A null kernel must end the test here, because it would be called a few lines further on.
      ASSERT_NE(k, nullptr) << dst << "/" << src;
      double before[2] = {0.125, -0.5};
      double buffer[2] = {0.125, -0.5};
      // 16 bytes hold two samples of the widest source type, though a count of zero should read
      // none of them.
      const uint8_t source[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
      const double gains[1] = {1.0};
      k(buffer, source, 0, 1, gains);
      // Comparing bytes also catches changes that a floating-point comparison would accept, such
      // as a flipped sign on zero.
      EXPECT_EQ(std::memcmp(buffer, before, sizeof buffer), 0) << dst << "/" << src;
    }
    WAVEFORMATEX same = FloatMixTable_Format(static_cast<KVSAMPLETYPE>(dst), 1);
    double buffer[2] = {0.125, -0.5};
    const double gains[1] = {1.0};
    // The count covers the same 16 bytes either way, as four floats or two doubles. A float kernel
    // handed its own destination as source must leave it alone; adding at gain 1.0 would double
    // the samples.
    KvAudio_GetMixFunction(&same, &same)(buffer, buffer, dst == 32 ? 4 : 2, 1, gains);
    EXPECT_EQ(buffer[0], 0.125) << "not doubled";
    EXPECT_EQ(buffer[1], -0.5) << "not doubled";
  }
}

TEST(MulDivRound, RoundsHalvesAwayFromZeroForEverySign) {
  // Halves move away from zero: 5 / 2 = 2.5 gives 3 and -3 / 2 = -1.5 gives -2. Other quotients go
  // to the nearest integer, so 300 / 7 = 42.86 gives 43. The INT32_MIN row matters because its
  // magnitude, 2147483648, does not fit in a LONG, so the sign can only be dropped in a wider
  // type.
  struct Case {
    LONG a, b, c, want;
  } cases[] = {
      {5, 1, 2, 3},   {-5, 1, 2, -3}, {5, 1, -2, -3}, {-5, 1, -2, 3},  {-3, 1, 2, -2},
      {7, 1, 3, 2},   {4, 1, 3, 1},   {100, 3, 7, 43}, {0, 7, 5, 0},
      // A product beyond 32 bits still divides exactly.
      {2000000000, 3, 4, 1500000000}, {INT32_MIN, 1, INT32_MIN, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(KvMulDivRound(c.a, c.b, c.c), c.want) << c.a << "*" << c.b << "/" << c.c;
}

}  // namespace
