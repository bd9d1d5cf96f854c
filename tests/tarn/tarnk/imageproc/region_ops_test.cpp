// Region blends, alpha preparation, look-up tables and channel operations
// against a numpy reference by table, and the cases that pin their rounding.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/test_env.h"
#include "tarnk/imageproc/region_ops.h"

namespace {

// Runs the region operations on tiny pictures in 8-bit and float form. The large test lists its
// operations as jobs that pair a line of text for a Python script with a lambda making the
// matching library call; the script handles the whole list in one run and its results are compared
// job by job, in list order. The remaining tests work on a few pixels with expected values that
// can be followed by hand, and cover rounding, clamping, refusals and callbacks. Regions are given
// as a clip rectangle, a stride in bytes and an optional work rectangle.
constexpr LONG kRegionW = 7, kRegionH = 5;

// One operation in two forms. The text and the lambda must name the same operation with the same
// numbers, since nothing but the final comparison links them. Lambdas for operations on a single
// picture ignore the source arguments.
struct RegionJob {
  const char* line;  // "op kind args" for the reference
  std::function<HRESULT(BYTE* dst, const RECT* clip, LONG dstStride, const BYTE* src, LONG srcStride, int size)> run;
};

// Returns 7 x 5 pixels of four channels as raw bytes: 140 bytes in 8-bit form, 560 as floats. A
// fixed seed gives the same picture on each run.
std::vector<BYTE> RegionBytes(unsigned seed, bool asFloat) {
  std::mt19937 rng(seed);
  std::vector<BYTE> out;
  for (int i = 0; i < kRegionW * kRegionH * 4; ++i) {
    if (!asFloat) {
      out.push_back(BYTE(rng()));
    } else {
      // Mostly 0-1, with a few values outside for the table clamps.
      float v = float(rng() % 1001) / 1000.0f;
      // These two values sit in pixel 1, channel 1 and pixel 5, channel 2, so both the lower and
      // the upper clamp of a table index are met.
      if (i == 5) v = -0.25f;
      if (i == 22) v = 1.5f;
      const BYTE* b = reinterpret_cast<const BYTE*>(&v);
      out.insert(out.end(), b, b + 4);
    }
  }
  return out;
}

// Writes a job file, with the picture size on its first line and one job per line after it, and
// one input file with the pictures back to back. The script returns the results joined in job
// order without separators, so the caller has to know how long each one is.
std::vector<BYTE> RegionReference(const std::vector<std::string>& lines, const std::vector<BYTE>& input) {
  tarn_test::TempDir dir;
  std::string jobs = std::to_string(kRegionW) + " " + std::to_string(kRegionH) + "\n";
  for (const auto& l : lines) jobs += l + "\n";
  tarn_test::WriteFile(dir.file("jobs"), jobs);
  tarn_test::WriteFile(dir.file("in"), std::string(input.begin(), input.end()));
  const std::string cmd = std::string("/usr/bin/python3 ") + tarn_test::DataDir() +
                          "/../tarn/tarnk/imageproc/region_reference.py " + dir.file("jobs") + " " + dir.file("in") +
                          " " + dir.file("out");
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const std::string out = tarn_test::ReadFile(dir.file("out"));
  return std::vector<BYTE>(out.begin(), out.end());
}

TEST(RegionOps, MatchTheNumpyReferenceOn8BitAndFloatRegions) {
  static const BYTE kTable8[256] = {};
  std::vector<BYTE> table8(256), table16(65536 * 2);
  // The job lines carry no tables, so the script has to use the same formulas as these loops;
  // change both together. Entries wrap around: 36 gives 255 and 37 gives 262 & 255 = 6.
  for (int i = 0; i < 256; ++i) table8[i] = BYTE((i * 7 + 3) & 255);
  for (int i = 0; i < 65536; ++i) {
    const WORD v = WORD((i * 3 + 11) & 0xFFFF);
    // Copied as bytes because the table is a BYTE vector holding 16-bit entries, 131072 bytes for
    // 65536 of them.
    std::memcpy(&table16[2 * i], &v, 2);
  }
  (void)kTable8;
  const double matteWhite[3] = {1.0, 1.0, 1.0}, matte[3] = {0.2, 0.4, 0.6};
  const float matteF[3] = {0.2f, 0.4f, 0.6f};
  const double colour[4] = {0.1, 0.5, 0.9, 0.4};
  // The white matte and the cross-fade weights 0.75 and 0.75 are here for their limits: the
  // weights add up to 1.5 and need clamping, while 0.5 and 0.3 do not. Several lambdas capture the
  // tables and mattes above by reference, so the list must not outlive them.
  const RegionJob jobs[] = {
      {"premultiply 8", [](BYTE* d, const RECT* c, LONG ds, const BYTE*, LONG, int n) { return KvDibPremultiply(d, c, ds, nullptr, n); }},
      {"patch 8", [](BYTE* d, const RECT* c, LONG ds, const BYTE*, LONG, int n) { return KvDibPatchPreMultiplied(d, c, ds, nullptr, n); }},
      {"prepalpha 8 0.2 0.4 0.6", [&](BYTE* d, const RECT* c, LONG ds, const BYTE*, LONG, int n) { return KvDibPrepAlphaImage(d, c, ds, nullptr, 0, matteF, n); }},
      {"over 8", [](BYTE* d, const RECT* c, LONG ds, const BYTE* s, LONG ss, int n) { return KvDibOver(d, c, ds, nullptr, s, c, ss, nullptr, n, nullptr); }},
      {"overmatte 8 0.2 0.4 0.6", [&](BYTE* d, const RECT* c, LONG ds, const BYTE* s, LONG ss, int n) { return KvDibOver(d, c, ds, nullptr, s, c, ss, nullptr, n, matte); }},
      {"overmatte 8 1 1 1", [&](BYTE* d, const RECT* c, LONG ds, const BYTE* s, LONG ss, int n) { return KvDibOver(d, c, ds, nullptr, s, c, ss, nullptr, n, matteWhite); }},
      {"under 8", [](BYTE* d, const RECT* c, LONG ds, const BYTE* s, LONG ss, int n) { return KvDibUnder(d, c, ds, nullptr, s, c, ss, nullptr, n); }},
      {"absolute 8 0.5", [](BYTE* d, const RECT* c, LONG ds, const BYTE* s, LONG ss, int n) { return KvDibAbsoluteAlphaValueBlend(d, c, ds, nullptr, s, c, ss, nullptr, n, 0.5); }},
      {"relative 8 0.5", [](BYTE* d, const RECT* c, LONG ds, const BYTE* s, LONG ss, int n) { return KvDibRelativeAlphaValueBlend(d, c, ds, nullptr, s, c, ss, nullptr, n, 0.5); }},
      {"crossfade 8 0.75 0.75", [](BYTE* d, const RECT* c, LONG ds, const BYTE* s, LONG ss, int n) { return KvDibWeightedCrossFade(d, c, ds, nullptr, 0.75, s, c, ss, nullptr, 0.75, n); }},
      {"crossfade 8 0.5 0.3", [](BYTE* d, const RECT* c, LONG ds, const BYTE* s, LONG ss, int n) { return KvDibWeightedCrossFade(d, c, ds, nullptr, 0.5, s, c, ss, nullptr, 0.3, n); }},
      {"blendcolor 8 0.1 0.5 0.9 0.4", [&](BYTE* d, const RECT* c, LONG ds, const BYTE*, LONG, int n) { return KvDibBlendWithColor(d, c, ds, nullptr, n, colour); }},
      {"singlelut 8", [&](BYTE* d, const RECT* c, LONG ds, const BYTE*, LONG, int n) { return KvDibSingleLUT(d, c, ds, nullptr, n, table8.data(), TRUE, TRUE, TRUE); }},
      {"channelset 8 1 0.5", [](BYTE* d, const RECT* c, LONG ds, const BYTE*, LONG, int n) { return KvDibChannelSet(d, c, ds, nullptr, n, 1, 0.5); }},
      {"channelset 8 2 2.0", [](BYTE* d, const RECT* c, LONG ds, const BYTE*, LONG, int n) { return KvDibChannelSet(d, c, ds, nullptr, n, 2, 2.0); }},
      {"channelblur 8 3 2 0.5", [](BYTE* d, const RECT* c, LONG ds, const BYTE* s, LONG ss, int n) { return KvDibChannelBlur(d, c, ds, nullptr, 3, s, c, ss, nullptr, 2, n, 0.5); }},
      {"channelblur 8 1 0 0.25", [](BYTE* d, const RECT* c, LONG ds, const BYTE* s, LONG ss, int n) { return KvDibChannelBlur(d, c, ds, nullptr, 1, s, c, ss, nullptr, 0, n, 0.25); }},
      {"premultiply f", [](BYTE* d, const RECT* c, LONG ds, const BYTE*, LONG, int n) { return KvDibPremultiply(d, c, ds, nullptr, n); }},
      {"patch f", [](BYTE* d, const RECT* c, LONG ds, const BYTE*, LONG, int n) { return KvDibPatchPreMultiplied(d, c, ds, nullptr, n); }},
      {"over f", [](BYTE* d, const RECT* c, LONG ds, const BYTE* s, LONG ss, int n) { return KvDibOver(d, c, ds, nullptr, s, c, ss, nullptr, n, nullptr); }},
      {"overmatte f 0.2 0.4 0.6", [&](BYTE* d, const RECT* c, LONG ds, const BYTE* s, LONG ss, int n) { return KvDibOver(d, c, ds, nullptr, s, c, ss, nullptr, n, matte); }},
      {"under f", [](BYTE* d, const RECT* c, LONG ds, const BYTE* s, LONG ss, int n) { return KvDibUnder(d, c, ds, nullptr, s, c, ss, nullptr, n); }},
      {"absolute f 0.5", [](BYTE* d, const RECT* c, LONG ds, const BYTE* s, LONG ss, int n) { return KvDibAbsoluteAlphaValueBlend(d, c, ds, nullptr, s, c, ss, nullptr, n, 0.5); }},
      {"crossfade f 0.75 0.75", [](BYTE* d, const RECT* c, LONG ds, const BYTE* s, LONG ss, int n) { return KvDibWeightedCrossFade(d, c, ds, nullptr, 0.75, s, c, ss, nullptr, 0.75, n); }},
      {"lut16 f", [&](BYTE* d, const RECT* c, LONG ds, const BYTE*, LONG, int n) { return KvDibPerChannelLUT(d, c, ds, nullptr, n, table16.data(), table16.data(), table16.data(), table16.data(), FALSE); }},
  };
  const std::vector<BYTE> d8 = RegionBytes(1, false), s8 = RegionBytes(2, false);
  const std::vector<BYTE> df = RegionBytes(3, true), sf = RegionBytes(4, true);
  std::vector<BYTE> input = d8;
  // Fixes the order of the input file: 8-bit destination, 8-bit source, float destination, float
  // source. The script has no other way to tell the four apart.
  for (const auto* part : {&s8, &df, &sf}) input.insert(input.end(), part->begin(), part->end());
  std::vector<std::string> lines;
  for (const auto& j : jobs) lines.push_back(j.line);
  const std::vector<BYTE> reference = RegionReference(lines, input);
  const RECT clip{0, 0, kRegionW, kRegionH};
  size_t at = 0;
  for (const auto& j : jobs) {
    SCOPED_TRACE(j.line);
    // The picture form is read from the text: a space followed by f means floats. An operation's
    // name stands at the start of its line and so cannot match, but an argument beginning with f
    // would.
    const bool asFloat = std::string(j.line).find(" f") != std::string::npos;
    const int size = asFloat ? 16 : 4;
    // A fresh copy for each job, so an operation works on the original picture and not on the
    // result of the one before.
    std::vector<BYTE> dst = asFloat ? df : d8;
    const std::vector<BYTE>& src = asFloat ? sf : s8;
    ASSERT_EQ(j.run(dst.data(), &clip, kRegionW * size, src.data(), kRegionW * size, size), S_OK);
    // Stops before reading past the reference if the script returned too little.
    ASSERT_LE(at + dst.size(), reference.size());
    int shown = 0;
    // Reports at most four differing bytes per job, enough to see the pattern without flooding the
    // log.
    for (size_t i = 0; i < dst.size() && shown < 4; ++i) {
      if (dst[i] != reference[at + i]) {
        ++shown;
        ADD_FAILURE() << "byte " << i << ": " << int(dst[i]) << " vs reference " << int(reference[at + i]);
      }
    }
    at += dst.size();
  }
  // Bytes left over would mean that the script and this list disagree about the jobs or their
  // sizes.
  EXPECT_EQ(at, reference.size());
}

// One pixel through an 8-bit operation.
std::vector<BYTE> OnePixel(std::vector<BYTE> d, const std::vector<BYTE>& s,
                           const std::function<HRESULT(BYTE*, const RECT*, const BYTE*)>& op) {
  // Clip of a single pixel, so the operations passed in use a stride of 4 bytes. An operation
  // without a source is given an empty vector and must not touch its third argument.
  const RECT clip{0, 0, 1, 1};
  EXPECT_EQ(op(d.data(), &clip, s.data()), S_OK);
  return d;
}

TEST(RegionOps, RoundingCasesOfTheBlends) {
  // Premultiplying white gives 254; (200, 200, 200, 128) with a white matte gives 72.
  EXPECT_EQ(OnePixel({255, 255, 255, 255}, {}, [](BYTE* d, const RECT* c, const BYTE*) {
              return KvDibPremultiply(d, c, 4, nullptr, 4);
            }),
            (std::vector<BYTE>{254, 254, 254, 255}));
  const float white[3] = {1.0f, 1.0f, 1.0f};
  // At alpha 128 about half of the white matte, 128, is taken off: 200 - 128 = 72.
  EXPECT_EQ(OnePixel({200, 200, 200, 128}, {}, [&](BYTE* d, const RECT* c, const BYTE*) {
              return KvDibPrepAlphaImage(d, c, 4, nullptr, 0, white, 4);
            }),
            (std::vector<BYTE>{72, 72, 72, 128}));
  // An opaque source over a different destination stops one step short.
  EXPECT_EQ(OnePixel({0, 0, 0, 0}, {255, 255, 255, 255}, [](BYTE* d, const RECT* c, const BYTE* s) {
              return KvDibOver(d, c, 4, nullptr, s, c, 4, nullptr, 4, nullptr);
            }),
            (std::vector<BYTE>{254, 254, 254, 254}));
  // Cross-fade weights above one in sum are limited at 255; below one they are not needed.
  EXPECT_EQ(OnePixel({200, 0, 100, 255}, {200, 0, 100, 255}, [](BYTE* d, const RECT* c, const BYTE* s) {
              return KvDibWeightedCrossFade(d, c, 4, nullptr, 0.75, s, c, 4, nullptr, 0.75, 4);
            }),
            (std::vector<BYTE>{255, 0, 150, 255}));
  // Channel set clamps instead of wrapping: 2.0 is 255, -1 is 0, 0.5 is 127.
  EXPECT_EQ(OnePixel({1, 2, 3, 4}, {}, [](BYTE* d, const RECT* c, const BYTE*) {
              // The calls work on the same pixel one after another; channel 2 is left out and
              // keeps its 3.
              KvDibChannelSet(d, c, 4, nullptr, 4, 0, 2.0);
              KvDibChannelSet(d, c, 4, nullptr, 4, 1, -1.0);
              return KvDibChannelSet(d, c, 4, nullptr, 4, 3, 0.5);
            }),
            (std::vector<BYTE>{255, 0, 3, 127}));
}

TEST(RegionOps, AccumulateModesAndWeight) {
  std::vector<BYTE> d(4 * 4, 10), s(4 * 4, 0);
  // One bright pixel among transparent black ones makes it visible where a sample was taken from.
  for (int i = 0; i < 4; ++i) s[4 * 1 + i] = 100;  // pixel 1 of 4
  const RECT clip{0, 0, 4, 1};
  std::vector<BYTE> before = d;
  // Modes 2 and 7 are refused; the comparison that follows shows that mode 2 has written nothing
  // by then.
  EXPECT_EQ(KvDibAccumulate(d.data(), &clip, 16, nullptr, s.data(), &clip, 16, nullptr, 2, 1.0, 0, 0, 4), E_NOTIMPL);
  EXPECT_EQ(d, before);
  EXPECT_EQ(KvDibAccumulate(d.data(), &clip, 16, nullptr, s.data(), &clip, 16, nullptr, 7, 1.0, 0, 0, 4), E_NOTIMPL);
  EXPECT_EQ(KvDibAccumulate(d.data(), &clip, 16, nullptr, nullptr, &clip, 16, nullptr, 3, 1.0, 0, 0, 4), E_POINTER);
  // Weight 2.0 counts as 1.0; transparent black samples leave the pixel alone.
  ASSERT_EQ(KvDibAccumulate(d.data(), &clip, 16, nullptr, s.data(), &clip, 16, nullptr, 3, 2.0, 0, 0, 4), S_OK);
  // Pixel 1 gets 10 + 100 = 110. Had the weight of 2.0 been used as given, it would be 210.
  EXPECT_EQ(std::vector<BYTE>(d.begin(), d.begin() + 8), (std::vector<BYTE>{10, 10, 10, 10, 110, 110, 110, 110}));
  // Half a pixel to the right: pixel 0 samples halfway into pixel 1.
  std::vector<BYTE> e(4 * 4, 0);
  // The offset is added to the position sampled in the source, so the picture appears to move
  // left. Pixel 0 takes half of 0 and half of 100, and pixel 1 half of 100 and half of 0, giving
  // 50 in both.
  ASSERT_EQ(KvDibAccumulate(e.data(), &clip, 16, nullptr, s.data(), &clip, 16, nullptr, 3, 1.0, 0.5, 0, 4), S_OK);
  EXPECT_EQ(e[0], 50);
  EXPECT_EQ(e[4], 50);
}

TEST(RegionOps, PrepAlphaByType) {
  std::vector<float> px = {0.8f, 0.6f, 0.4f, 0.5f};
  // A picture without alpha is made opaque: alpha becomes 1.0 and the colours keep their values.
  EXPECT_EQ(KvDibPrepAlpha(reinterpret_cast<BYTE*>(px.data()), 1, 1, 16, nullptr, KVALPHA_NONE, nullptr, 16), S_OK);
  EXPECT_EQ(px, (std::vector<float>{0.8f, 0.6f, 0.4f, 1.0f}));
  std::vector<BYTE> b = {200, 100, 50, 128};
  EXPECT_EQ(KvDibPrepAlpha(b.data(), 1, 1, 4, nullptr, KVALPHA_STRAIGHT, nullptr, 4), S_OK);
  // Straight alpha leads to premultiplied colours, here 200 * 128 / 256 = 100, while alpha stays
  // at 128.
  EXPECT_EQ(b, (std::vector<BYTE>{100, 50, 25, 128}));
  EXPECT_EQ(KvDibPrepAlpha(b.data(), 1, 1, 4, nullptr, 4, nullptr, 4), E_NOTIMPL);
}

TEST(RegionOps, ChannelOffsetsCopyAndCustomBlend) {
  // Float channels are 4 bytes apart, hence 3 * 4 = 12; in a 4-byte pixel the offset is the
  // channel number.
  EXPECT_EQ(GetByteOffsetFromChannelEnum(3, 16), 12);
  // A channel number outside 0-3 gives offset 0 instead of an error, so the result alone does not
  // tell a bad number from channel 0.
  EXPECT_EQ(GetByteOffsetFromChannelEnum(4, 4), 0);
  EXPECT_EQ(GetByteOffsetFromChannelEnum(2, 4), 2);
  EXPECT_EQ(GetByteOffsetFromChannelEnum(-1, 16), 0);
  std::vector<BYTE> d = {1, 2, 3, 4, 5, 6, 7, 8}, s = {10, 20, 30, 40, 50, 60, 70, 80};
  const RECT clip{0, 0, 2, 1};
  // Source channel 0 goes to destination channel 3, so 10 and 50 arrive in bytes 3 and 7 and the
  // other bytes stay.
  ASSERT_EQ(KvDibChannelCopyUnscaled(d.data(), &clip, 8, nullptr, 3, s.data(), &clip, 8, nullptr, 0, 4), S_OK);
  EXPECT_EQ(d, (std::vector<BYTE>{1, 2, 3, 10, 5, 6, 7, 50}));
  EXPECT_EQ(KvDibCustomBlend(d.data(), &clip, 8, nullptr, s.data(), &clip, 8, nullptr, 4, nullptr, 0), E_POINTER);
  // A lambda without captures is needed to convert to a plain function pointer, so the counter is
  // static. It is reset by hand because a static keeps its value when the test is repeated in one
  // process.
  static int calls;
  calls = 0;
  ASSERT_EQ(KvDibCustomBlend(d.data(), &clip, 8, nullptr, s.data(), &clip, 8, nullptr, 4,
                             [](BYTE* dp, const BYTE* sp, DWORD context) -> DWORD {
                               dp[0] = BYTE(sp[0] + context);
                               ++calls;
                               return 0;
                             },
                             1),
            S_OK);
  // The callback runs once per pixel, not per byte. The value 1 passed last arrives as context: 10
  // + 1 = 11 and 50 + 1 = 51.
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(d[0], 11);
  EXPECT_EQ(d[4], 51);
}

TEST(RegionOps, ChannelBlurSizesAndAmounts) {
  // A vertical edge in the source's red channel, blurred into the alpha of an
  // opaque black mask; every amount (negative, 1.0 and beyond) is taken.
  const LONG w = 20, h = 10;
  std::vector<BYTE> src(size_t(w * h * 4), 0);
  for (LONG y = 0; y < h; ++y) {
    // Columns 0-9 stay at 0 and columns 10-19 get 255 in byte 2, the red channel.
    for (LONG x = w / 2; x < w; ++x) src[size_t((y * w + x) * 4 + 2)] = 255;
  }
  const RECT clip{0, 0, w, h};
  for (double amount : {-1.0, 0.0, 0.5, 0.75, 0.99, 1.0, 3.0}) {
    SCOPED_TRACE(amount);
    // The filler 77 must be gone afterwards: the destination's old colours are replaced by black,
    // not blended.
    std::vector<BYTE> dst(src.size(), 77);
    ASSERT_EQ(KvDibChannelBlur(dst.data(), &clip, w * 4, nullptr, 3, src.data(), &clip, w * 4, nullptr, 2, 4, amount),
              S_OK);
    EXPECT_EQ(dst[0], 0);
    EXPECT_EQ(dst[2], 0);
    if (amount <= 0.0) {
      EXPECT_EQ(dst[3], 255);  // no blur: the mask stays opaque
    } else {
      // The + 1 turns the test into less than or equal. Bytes are widened to int first, so 255 + 1
      // does not wrap.
      EXPECT_LT(dst[3], dst[size_t((w - 1) * 4 + 3)] + 1);  // dark on the left, light on the right
    }
  }
  // In float form the result is the opaque black mask itself, colour 0 and alpha exactly 1.0,
  // although the source is 0.9 throughout.
  std::vector<float> fdst(size_t(w * h * 4), 0.3f), fsrc(size_t(w * h * 4), 0.9f);
  ASSERT_EQ(KvDibChannelBlur(reinterpret_cast<BYTE*>(fdst.data()), &clip, w * 16, nullptr, 3,
                             reinterpret_cast<BYTE*>(fsrc.data()), &clip, w * 16, nullptr, 0, 16, 0.5),
            S_OK);
  EXPECT_EQ(fdst[0], 0.0f);
  EXPECT_EQ(fdst[3], 1.0f);
  // A one-pixel-wide region.
  std::vector<BYTE> one(4 * h, 9), oneSrc(4 * h, 200);
  const RECT narrow{0, 0, 1, h};
  // With a single column there are no neighbours to the left or right; the check is that the call
  // still succeeds.
  EXPECT_EQ(KvDibChannelBlur(one.data(), &narrow, 4, nullptr, 3, oneSrc.data(), &narrow, 4, nullptr, 0, 4, 0.5), S_OK);
}

TEST(RegionOps, TransferCurves) {
  // The false argument decodes to linear light. Below 0.081 the curve is a straight line, a
  // division by 4.5.
  EXPECT_NEAR(KvTransferCurve(KVCURVE_BT709, false, 0.08, 1.0), 0.08 / 4.5, 1e-12);
  // The limit itself already belongs to the power part: ((0.081 + 0.099) / 1.099) ^ (1 / 0.45) =
  // 0.017945, where the straight line would give 0.018.
  EXPECT_NEAR(KvTransferCurve(KVCURVE_BT709, false, 0.081, 1.0), 0.0179450, 1e-6);
  EXPECT_DOUBLE_EQ(KvTransferCurve(KVCURVE_BT709, false, 1.0, 1.0), 1.0);
  // Encoding, 0.018 still counts as part of the straight line: 4.5 * 0.018 = 0.081. The power part
  // would give about 0.08125.
  EXPECT_NEAR(KvTransferCurve(KVCURVE_BT709, true, 0.018, 1.0), 0.081, 1e-12);
  // The last argument is the exponent of the plain power curve when encoding: 0.25 ^ 0.5 = 0.5.
  EXPECT_DOUBLE_EQ(KvTransferCurve(KVCURVE_POWER, true, 0.25, 0.5), 0.5);
}

}  // namespace

namespace {

TEST(RegionOps, FillCopyAndChannelCallbacksStayInTheirRectangle) {
  // 4 x 3 region; the work rectangle is columns 1-2 of rows 1-2.
  std::vector<BYTE> d(4 * 3 * 4, 0), s(4 * 3 * 4);
  // Each byte holds its own index, so a copied value tells which byte it came from.
  for (size_t i = 0; i < s.size(); ++i) s[i] = BYTE(i);
  const RECT clip{0, 0, 4, 3}, rect{1, 1, 3, 3};
  ASSERT_EQ(KvDibSetUnscaled(d.data(), &clip, 16, &rect, 4, 1.0, 0.5, 2.0, -1.0), S_OK);
  // Byte 20 is pixel (1, 1), the first inside the rectangle: 1 * 16 + 1 * 4. The value 2.0 is held
  // at 255 and -1.0 at 0. Byte 16 belongs to column 0, outside the rectangle, and stays 0.
  EXPECT_EQ(std::vector<BYTE>(d.begin() + 20, d.begin() + 24), (std::vector<BYTE>{255, 127, 255, 0}));
  EXPECT_EQ(d[16], 0);
  ASSERT_EQ(KvDibCopyUnscaled(d.data(), &clip, 16, &rect, s.data(), &clip, 16, &rect, 4), S_OK);
  EXPECT_EQ(d[20], 20);
  EXPECT_EQ(d[16], 0);
  static int seen;
  seen = 0;
  ASSERT_EQ(KvDibChannelInPlaceOp(d.data(), &clip, 16, &rect, 4, 2,
                                  [](BYTE* channel, DWORD add) -> DWORD {
                                    *channel = BYTE(*channel + add);
                                    ++seen;
                                    return 0;
                                  },
                                  1),
            S_OK);
  // Two columns by two rows give four calls. Byte 22 held 22 from the copy and has 1 added.
  EXPECT_EQ(seen, 4);
  EXPECT_EQ(d[22], 23);
  EXPECT_EQ(KvDibChannelOp(d.data(), &clip, 16, &rect, 0, s.data(), &clip, 16, &rect, 3, 4, nullptr, 0), E_POINTER);
  // Channel 3 of the source feeds channel 0 of the destination, so the callback gets pointers
  // straight to the two channels and not to the pixels.
  ASSERT_EQ(KvDibChannelOp(d.data(), &clip, 16, &rect, 0, s.data(), &clip, 16, &rect, 3, 4,
                           [](BYTE* dc, const BYTE* sc, DWORD) -> DWORD {
                             *dc = *sc;
                             return 0;
                           },
                           0),
            S_OK);
  EXPECT_EQ(d[20], 23);  // the source pixel's alpha
}

}  // namespace
