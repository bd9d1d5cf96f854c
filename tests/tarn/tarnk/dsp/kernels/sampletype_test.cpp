/*
 * Checks how a wave format is reduced to one sample type number and what is then derived from that
 * number. The first tests go from format to type, for plain tags and for extensible formats, and
 * then back from type to tag, bits and bytes. The later ones cover helpers that depend on the
 * sample layout: scale factors, format comparison, silence filling, conversion from double and
 * sound detection. Type 0 stands for a format without a sample type. The tests share no state, and
 * their formats come from Extensible here or from the test utilities.
 */
#include <gtest/gtest.h>

#include "tarnk/dsp/kernels/sampletype.h"
#include "tests/tarn/tarnk/dsp/dsp_test_util.h"

using namespace dsptest;

namespace {

WAVEFORMATEXTENSIBLE Extensible(const GUID& sub, WORD bits, WORD valid, WORD channels = 2) {
  WAVEFORMATEXTENSIBLE x{};
  x.Format = RawFormat(WAVE_FORMAT_EXTENSIBLE, bits, channels, static_cast<WORD>(bits / 8 * channels));
  // The extensible part adds 22 bytes after the basic WAVEFORMATEX.
  x.Format.cbSize = 22;
  x.Samples.wValidBitsPerSample = valid;
  x.SubFormat = sub;
  return x;
}

TEST(SampleType, EveryTagAndBitCount) {
  struct Case {
    WORD tag;
    // The tag and the bit count decide together. Type 16 also serves the 8-bit big-endian case,
    // since one byte has no byte order, and the signed 8-bit tag yields the ordinary PCM types at
    // 16 bits and up.
    KVSAMPLETYPE byBits[5];  // 8, 16, 24, 32, 64 bits
  } cases[] = {
      {WAVE_FORMAT_PCM, {16, 17, 18, 19, 0}},
      {WAVE_FORMAT_IEEE_FLOAT, {0, 0, 0, 32, 33}},
      {WAVE_FORMAT_KV_PCM24IN32, {0, 0, 48, 48, 0}},
      {WAVE_FORMAT_KV_PCM8S, {49, 17, 18, 19, 0}},
      {WAVE_FORMAT_KV_PCMBE, {16, 64, 65, 66, 0}},
      {WAVE_FORMAT_KV_WORD32, {0, 128, 129, 0, 0}},
      {WAVE_FORMAT_ADPCM, {0, 0, 0, 0, 0}},
  };
  const WORD bits[5] = {8, 16, 24, 32, 64};
  for (const auto& c : cases)
    for (int i = 0; i < 5; ++i) {
      // The block size is 4 whatever the width, so the type cannot come from it.
      const WAVEFORMATEX f = RawFormat(c.tag, bits[i], 2, 4);
      EXPECT_EQ(KvAudio_GetSampleType(&f), c.byBits[i]) << std::hex << c.tag << std::dec << " " << bits[i];
    }
  const WAVEFORMATEX odd = RawFormat(WAVE_FORMAT_PCM, 12, 1, 2);
  EXPECT_EQ(KvAudio_GetSampleType(&odd), 0);
}

TEST(SampleType, ExtensibleFormats) {
  struct Case {
    GUID sub;
    // In a 32-bit PCM container the valid bits choose the type: 24 gives 48, 32 gives 19, and 20
    // gives none. A 24-bit container with 20 valid bits is still type 18.
    WORD bits, valid;
    KVSAMPLETYPE type;
  } cases[] = {
      {KSDATAFORMAT_SUBTYPE_PCM, 8, 8, 16},        {KSDATAFORMAT_SUBTYPE_PCM, 16, 16, 17},
      {KSDATAFORMAT_SUBTYPE_PCM, 24, 20, 18},      {KSDATAFORMAT_SUBTYPE_PCM, 32, 24, 48},
      {KSDATAFORMAT_SUBTYPE_PCM, 32, 32, 19},      {KSDATAFORMAT_SUBTYPE_PCM, 32, 20, 0},
      {KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, 32, 32, 32}, {KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, 64, 64, 33},
      {KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, 16, 16, 0}, {GUID_NULL, 16, 16, 0},
  };
  for (const auto& c : cases) {
    const auto x = Extensible(c.sub, c.bits, c.valid);
    EXPECT_EQ(KvAudio_GetSampleType(&x.Format), c.type) << c.bits << "/" << c.valid;
  }
}

TEST(SampleType, TagsBitsAndBytesOfTypes) {
  struct Case {
    // Types 128 and 129 do come out of KvAudio_GetSampleType, but there is no way back: like
    // unknown numbers, they give zeros.
    KVSAMPLETYPE type;
    WORD tag, bits, bytes;
  } cases[] = {{16, 1, 8, 1},
               {17, 1, 16, 2},
               {18, 1, 24, 3},
               {19, 1, 32, 4},
               {32, 3, 32, 4},
               {33, 3, 64, 8},
               {48, WAVE_FORMAT_KV_PCM24IN32, 32, 4},
               {49, WAVE_FORMAT_KV_PCM8S, 8, 1},
               {64, WAVE_FORMAT_KV_PCMBE, 16, 2},
               {65, WAVE_FORMAT_KV_PCMBE, 24, 3},
               {66, WAVE_FORMAT_KV_PCMBE, 32, 4},
               {128, 0, 0, 0},
               {129, 0, 0, 0},
               {0, 0, 0, 0},
               {7, 0, 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(KvAudio_FormatTagFromSampleType(c.type), c.tag) << c.type;
    EXPECT_EQ(KvAudio_BitsFromSampleType(c.type), c.bits) << c.type;
    EXPECT_EQ(KvAudio_BytesFromSampleType(c.type), c.bytes) << c.type;
  }
  // An 8-bit big-endian format is unsigned 8-bit PCM, so its tag comes back as 1.
  const WAVEFORMATEX be8 = RawFormat(WAVE_FORMAT_KV_PCMBE, 8, 1, 1);
  EXPECT_EQ(KvAudio_FormatTagFromSampleType(KvAudio_GetSampleType(&be8)), 1);
}

TEST(SampleType, NormalizeFactorsAndFormatEquality) {
  // The factor is 2^(bits - 1), the magnitude of the most negative sample. Other widths give 1.0,
  // which leaves values unscaled.
  EXPECT_EQ(KvAudio_GetNormalizeFactor(8), 128.0);
  EXPECT_EQ(KvAudio_GetNormalizeFactor(16), 32768.0);
  EXPECT_EQ(KvAudio_GetNormalizeFactor(24), 8388608.0);
  EXPECT_EQ(KvAudio_GetNormalizeFactor(32), 2147483648.0);
  EXPECT_EQ(KvAudio_GetNormalizeFactor(12), 1.0);

  WAVEFORMATEX a = Format(17, 2), b = a;
  // Block size and byte rate do not take part in the comparison, but the sample rate does.
  b.nBlockAlign = 7;
  b.nAvgBytesPerSec = 1;
  EXPECT_TRUE(KvAudio_IsEqualFormat(&a, &b));
  b.nSamplesPerSec = 48000;
  EXPECT_FALSE(KvAudio_IsEqualFormat(&a, &b));
  const auto x = Extensible(KSDATAFORMAT_SUBTYPE_PCM, 16, 16);
  EXPECT_FALSE(KvAudio_IsEqualFormat(&a, &x.Format));
  const auto y = Extensible(KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, 16, 16);
  // The subformat is not compared either, so equality does not tell PCM from float inside two
  // extensible formats.
  EXPECT_TRUE(KvAudio_IsEqualFormat(&x.Format, &y.Format));
}

TEST(SampleType, FillSilence) {
  struct Case {
    WAVEFORMATEX f;
    DWORD frames;
    HRESULT hr;
    // Bytes written are frames times the block size, for example 5 * 3 = 15 for 24-bit mono. When
    // that product is zero the call succeeds even for a type it cannot fill; otherwise such a type
    // gives E_FAIL and the buffer stays untouched.
    size_t bytes;
    uint8_t fill;
  } cases[] = {
      {RawFormat(1, 8, 2, 2), 3, S_OK, 6, 0x80},
      {RawFormat(WAVE_FORMAT_KV_PCMBE, 8, 1, 1), 5, S_OK, 5, 0x80},
      {RawFormat(WAVE_FORMAT_KV_PCM8S, 8, 1, 1), 5, S_OK, 5, 0x00},
      {RawFormat(1, 24, 1, 3), 5, S_OK, 15, 0x00},
      {RawFormat(3, 32, 2, 8), 3, S_OK, 24, 0x00},
      {RawFormat(WAVE_FORMAT_KV_PCM24IN32, 32, 1, 4), 3, S_OK, 12, 0x00},
      {RawFormat(WAVE_FORMAT_KV_WORD32, 16, 1, 4), 3, E_FAIL, 0, 0},
      {RawFormat(WAVE_FORMAT_KV_WORD32, 16, 1, 4), 0, S_OK, 0, 0},
      {RawFormat(WAVE_FORMAT_KV_WORD32, 16, 1, 0), 5, S_OK, 0, 0},
  };
  for (const auto& c : cases) {
    // The buffer is longer than the largest fill of 24 bytes, so a write past the end shows up as
    // a changed 0x55.
    Bytes buf(32, 0x55);
    EXPECT_EQ(KvAudio_FillSilence(&c.f, buf.data(), c.frames), c.hr) << std::hex << c.f.wFormatTag;
    for (size_t i = 0; i < buf.size(); ++i)
      EXPECT_EQ(buf[i], i < c.bytes ? c.fill : 0x55) << std::hex << c.f.wFormatTag << std::dec << " byte " << i;
  }
  auto x8 = Extensible(KSDATAFORMAT_SUBTYPE_PCM, 8, 8, 1);
  Bytes buf(4, 0);
  EXPECT_EQ(KvAudio_FillSilence(&x8.Format, buf.data(), 4), S_OK);
  EXPECT_EQ(buf, Bytes(4, 0x80));
  auto other = Extensible(GUID_NULL, 16, 16, 1);
  EXPECT_EQ(KvAudio_FillSilence(&other.Format, buf.data(), 2), E_FAIL);
}

TEST(SampleType, DoubleToPcmSaturates) {
  EXPECT_EQ(KvAudio_DoubleToPcm16(0.5), 16384);
  // Conversion truncates toward zero: -0.00001 * 32768 is about -0.33 and becomes 0.
  EXPECT_EQ(KvAudio_DoubleToPcm16(-0.00001), 0);
  // 1.0 scales to 32768, one above the largest sample, and is clamped.
  EXPECT_EQ(KvAudio_DoubleToPcm16(1.0), 32767);
  EXPECT_EQ(KvAudio_DoubleToPcm16(-1.0), -32768);
  // Far beyond full scale: never wraps to the other polarity.
  EXPECT_EQ(KvAudio_DoubleToPcm16(70000.0), 32767);
  EXPECT_EQ(KvAudio_DoubleToPcm16(-1e300), -32768);
  EXPECT_EQ(KvAudio_DoubleToPcm8(0.999), 127);
  // -0.0079 * 128 is about -1.01, just enough to reach -1.
  EXPECT_EQ(KvAudio_DoubleToPcm8(-0.0079), -1);
  EXPECT_EQ(KvAudio_DoubleToPcm8(5.0), 127);
}

TEST(SampleType, HasSound) {
  const WAVEFORMATEX f32 = Format(32, 2), f32m = Format(32, 1), p16 = Format(17, 2), p8 = Format(16, 1),
                     p24 = Format(18, 1);
  // The limit for float silence lies between 0.00002 and 0.00004; one 16-bit step, about
  // 0.0000305, falls between them.
  float fl[2] = {0.00002f, 0.0f};
  EXPECT_EQ(KvAudio_HasSound(&f32m, fl, 1), 0);
  fl[0] = 0.00004f;
  EXPECT_EQ(KvAudio_HasSound(&f32m, fl, 1), 1);
  fl[0] = 0.0f;
  fl[1] = 0.5f;
  EXPECT_EQ(KvAudio_HasSound(&f32, fl, 1), 1);  // the second channel counts with two channels
  int16_t s[2] = {0, 100};
  EXPECT_EQ(KvAudio_HasSound(&p16, s, 1), 0);  // only the first channel otherwise
  uint8_t b = 0x80;
  // Silence in unsigned 8-bit is 0x80, so a zero byte counts as sound.
  EXPECT_EQ(KvAudio_HasSound(&p8, &b, 1), 0);
  b = 0;
  EXPECT_EQ(KvAudio_HasSound(&p8, &b, 1), 1);
  // Only the top byte is set, so the whole 24-bit sample has to be examined.
  uint8_t b24[3] = {0, 0, 1};
  EXPECT_EQ(KvAudio_HasSound(&p24, b24, 1), 1);
  EXPECT_EQ(KvAudio_HasSound(&p24, b24, 0), 0);
  const WAVEFORMATEX w = RawFormat(WAVE_FORMAT_KV_WORD32, 16, 1, 4);
  // The error shares the return value with 0 and 1 and is not zero, so a caller must compare with
  // 1 rather than test for nonzero.
  EXPECT_EQ(KvAudio_HasSound(&w, b24, 1), E_FAIL);
}

}  // namespace
