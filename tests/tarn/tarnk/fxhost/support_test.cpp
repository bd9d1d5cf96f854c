// Media types, the kernel's string helpers and the low-pass design guard.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tarnk/dsp/filters/shelf.h"
#include "tarnk/fxhost/kvutil.h"
#include "tarnk/fxhost/mediatype.h"

namespace {

// Checks three sets of helpers that need no graph: audio media types, in-place string functions
// and the low-pass coefficient design. The media type tests build a type around a caller's format,
// then make deep copies that own their format block. The string and filter tests call plain
// functions on local arrays and look at edge cases such as an empty string or a zero frequency.
TEST(FxMediaType, AudioTypesCarryTheCallersFormat) {
  WAVEFORMATEXTENSIBLE ext{};
  ext.Format.wFormatTag = 0xFFFE;
  ext.Format.nChannels = 2;
  ext.Format.cbSize = 22;
  WAVEFORMATEX plain{};
  plain.wFormatTag = 3;
  struct Case {
    const WAVEFORMATEX* format;
    // The expected size is the 18-byte WAVEFORMATEX plus its cbSize: 18 + 22 = 40 for the
    // extensible format and 18 + 0 for the plain one.
    ULONG size;
  } cases[] = {{&ext.Format, 40}, {&plain, 18}};
  for (const Case& c : cases) {
    AM_MEDIA_TYPE* t = KvMediaType_BuildAudio(c.format);
    EXPECT_EQ(t->cbFormat, c.size);
    // The built type points at the caller's own format, so it is good only while that format
    // lives. KvMediaType_Create below makes a separate block, which KvMediaType_Delete then frees.
    EXPECT_EQ(t->pbFormat, reinterpret_cast<const BYTE*>(c.format));
    EXPECT_EQ(t->majortype, MEDIATYPE_Audio);
    EXPECT_EQ(t->formattype, FORMAT_WaveFormatEx);
    EXPECT_EQ(t->subtype, GUID_NULL);
    EXPECT_TRUE(t->bFixedSizeSamples);

    AM_MEDIA_TYPE* copy = KvMediaType_Create(t);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->pbFormat, t->pbFormat);
    EXPECT_EQ(std::memcmp(copy->pbFormat, c.format, c.size), 0);
    KvMediaType_Delete(copy);
  }
}

TEST(FxMediaType, CopyReusesALargeEnoughBlockAndKeepsItsOwnUnknown) {
  WAVEFORMATEXTENSIBLE ext{};
  ext.Format.wFormatTag = 0xFFFE;
  ext.Format.cbSize = 22;
  WAVEFORMATEX plain{};
  plain.wFormatTag = 1;
  plain.nChannels = 2;
  AM_MEDIA_TYPE* big = KvMediaType_Create(KvMediaType_BuildAudio(&ext.Format));
  AM_MEDIA_TYPE* small = KvMediaType_Create(KvMediaType_BuildAudio(&plain));
  BYTE* block = big->pbFormat;
  ASSERT_TRUE(KvMediaType_Copy(big, small));
  // The 18-byte format fits in the 40-byte block, so the copy keeps the block and only lowers
  // cbFormat.
  EXPECT_EQ(big->pbFormat, block);
  EXPECT_EQ(big->cbFormat, 18u);
  EXPECT_EQ(reinterpret_cast<WAVEFORMATEX*>(big->pbFormat)->nChannels, 2);
  KvMediaType_Delete(big);
  KvMediaType_Delete(small);
}

TEST(FxKernelText, AppendAndUpperCase) {
  WCHAR text[32] = u"abc";
  EXPECT_EQ(KvStrCatW(text, u"dé"), text);
  EXPECT_EQ(std::u16string(text), u"abcdé");
  EXPECT_EQ(KvStrUpperW(text), text);
  EXPECT_EQ(std::u16string(text), u"ABCDÉ");
  WCHAR empty[2] = {0, 0x55};
  EXPECT_EQ(KvStrUpperW(empty), empty);
  // The value after the terminator must survive, which shows that an empty string is not stepped
  // past.
  EXPECT_EQ(empty[1], 0x55);
}

TEST(FxLowPass, DesignIsClampedAndGuardedAgainstZero) {
  double at049[5], at06[5], at0[5], atMin[5];
  KvIIR_FindLowPassCoeffs(at049, 0.49, 0.7);
  KvIIR_FindLowPassCoeffs(at06, 0.6, 0.7);
  KvIIR_FindLowPassCoeffs(at0, 0.0, 0.7);
  KvIIR_FindLowPassCoeffs(atMin, 0.0003, 0.7);
  // 0.6 gives bit for bit the design of 0.49, and 0.0 that of 0.0003, so inputs outside the range
  // are clamped, not refused.
  EXPECT_EQ(std::memcmp(at049, at06, sizeof(at049)), 0);
  EXPECT_EQ(std::memcmp(at0, atMin, sizeof(at0)), 0);
  EXPECT_DOUBLE_EQ(at049[4], 1.0 - at049[2] + at049[3]);
  // A zero, negative or NaN third argument still yields finite coefficients.
  for (double p : {0.0, -1.0, std::nan("")}) {
    double c[5];
    KvIIR_FindLowPassCoeffs(c, 0.1, p);
    for (double v : c) EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(c[4], 1.0);  // the filter passes its input
  }
}

}  // namespace
