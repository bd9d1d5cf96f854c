// The scalers: straight copies, edges, sum widths and clamps, the integer
// rules against a numpy reference, and bicubic against ImageMagick's Catrom.
#include "tarnk/imageproc/scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/test_env.h"
#include "tests/tarn/tarnk/imaging/imaging_test_util.h"

using namespace imagingtest;

namespace {

// A top-down buffer of 4-byte or 16-byte pixels.
struct Buffer {
  // Width, then height, in the order the scalers take them as a size array.
  LONG size[2];
  int bpp;
  std::vector<BYTE> bytes;
  // The width is widened to size_t first, so the whole product is computed in that type and not in
  // LONG.
  Buffer(LONG w, LONG h, int bytesPerPixel = 4, BYTE fill = 0)
      : size{w, h}, bpp(bytesPerPixel), bytes(size_t(w) * h * bytesPerPixel, fill) {}
  // Rows are packed without padding, so a row of 4 pixels at 3 bytes has a pitch of 12, not a
  // multiple of 4 by rule.
  ptrdiff_t pitch() const { return ptrdiff_t(size[0]) * bpp; }
  // No range check is made: x and y must lie inside the buffer. In a 4 x 3 buffer of 3-byte
  // pixels, (1, 2) is byte 2 * 12 + 3 = 27.
  BYTE* at(LONG x, LONG y) { return bytes.data() + y * pitch() + x * bpp; }
};

using ScaleFn = HRESULT (*)(KVSCALE_ARGS);

// Runs one scaler and requires S_OK. A null rectangle stands for the whole buffer. The assertion
// leaves only this helper when it fails, so the calling test goes on and its later checks may fail
// too.
void Scale(ScaleFn fn, Buffer& dst, Buffer& src, const RECT* dr = nullptr, const RECT* sr = nullptr,
           BOOL area = FALSE, BOOL noEdge = FALSE) {
  ASSERT_EQ(fn(dst.bytes.data(), dst.size, dst.pitch(), dr, src.bytes.data(), src.size, src.pitch(), sr, src.bpp,
               area, noEdge),
            S_OK);
}

Buffer Pattern(LONG w, LONG h, unsigned seed) {
  Buffer b(w, h);
  for (LONG y = 0; y < h; ++y) {
    for (LONG x = 0; x < w; ++x) {
      BYTE* p = b.at(x, y);
      // The waves stay within 28 to 228, so the conversion to BYTE cannot wrap. The alpha formula
      // below stays in range up to row 85.
      p[0] = BYTE(128 + 100 * std::sin(0.4 * x + seed));
      p[1] = BYTE(128 + 100 * std::cos(0.3 * y + seed));
      p[2] = BYTE((x * 37 + y * 11 + seed) & 0xFF);  // hard steps
      p[3] = BYTE(255 - 3 * y);
    }
  }
  return b;
}

TEST(Scalers, EqualSizesCopyStraightThrough) {
  Buffer src = Pattern(9, 7, 3);
  for (ScaleFn fn : {&KvDibScale_BiCubic, &KvDibScale_Bilinear}) {
    Buffer dst(9, 7);
    Scale(fn, dst, src);
    EXPECT_EQ(dst.bytes, src.bytes);
  }
  // Any pixel size is copied; rectangles move rows.
  Buffer a(4, 3, 3), b(4, 3, 3);
  for (size_t i = 0; i < a.bytes.size(); ++i) a.bytes[i] = BYTE(i);
  // These scalers take rectangles in whole pixels. Both are 2 x 2, so this is a copy of 6 bytes
  // per row from (1, 1) to (0, 0).
  const RECT sr{1, 1, 3, 3}, dr{0, 0, 2, 2};
  Scale(&KvDibScale_Bilinear, b, a, &dr, &sr);
  EXPECT_EQ(std::memcmp(b.at(0, 0), a.at(1, 1), 6), 0);
  EXPECT_EQ(std::memcmp(b.at(0, 1), a.at(1, 2), 6), 0);
}

TEST(Scalers, OnePixelColumnRepeatsAndHalfPixelEdgeBlends) {
  Buffer col(1, 3);
  for (LONG y = 0; y < 3; ++y) std::memset(col.at(0, y), 50 * (y + 1), 4);
  Buffer wide(8, 3);
  Scale(&KvDibScale_Bilinear, wide, col);
  for (LONG y = 0; y < 3; ++y) {
    // A source one pixel wide has no neighbour to blend with, so the row's value must reach both
    // ends of the destination without fading.
    for (LONG x = 0; x < 8; ++x) EXPECT_EQ(wide.at(x, y)[0], 50 * (y + 1)) << x;
  }
  // A 0.5 x 0.5 destination writes one pixel at alpha 63.
  Buffer white(2, 2, 4, 255);
  for (ScaleFn fn : {&KvDibScale_BilinearSubPixel, &KvDibScale_BiCubicSubPixel}) {
    Buffer dst(2, 2);
    // The sub-pixel scalers take rectangles in units of 1 / 16384 pixel, so 8192 is half a pixel.
    const RECT half{0, 0, 8192, 8192};
    Scale(fn, dst, white, &half);
    // A quarter of a pixel is covered: 255 / 4 gives alpha 63 after truncation. This is a rounded
    // division by 255: t = 16193, t >> 8 = 63, and (16193 + 63) >> 8 = 63. The destination starts
    // at 0 and adds nothing.
    const int t = 255 * 63 + 128;
    EXPECT_EQ(dst.at(0, 0)[0], (t + (t >> 8)) >> 8);
    EXPECT_EQ(dst.at(1, 0)[0], 0);
    Buffer hard(2, 2);
    // With noEdge set the partly covered pixel is written at full strength, so 255 is expected in
    // place of 63.
    Scale(fn, hard, white, &half, nullptr, FALSE, TRUE);
    EXPECT_EQ(hard.at(0, 0)[0], 255);
  }
  // Too small a destination draws nothing.
  Buffer dst(2, 2, 4, 9);
  // 1000 / 16384 is about 0.06 of a pixel on each side, and the 9 the buffer was filled with must
  // survive.
  const RECT sliver{0, 0, 1000, 1000};
  Scale(&KvDibScale_BilinearSubPixel, dst, white, &sliver);
  EXPECT_EQ(dst.at(0, 0)[0], 9);
}

TEST(Scalers, LongFootprintsSumInSixtyFourBits) {
  // 1200:1 overflows 32-bit sums of up to 255 x 16384 per pixel.
  for (bool vertical : {false, true}) {
    Buffer src(vertical ? 1 : 1200, vertical ? 1200 : 1, 4, 255);
    // Even pixels become 1 and odd ones stay 255, so the mean is exactly 128. The weighted sum at
    // 16384 per pixel is 600 * 256 * 16384 = 2516582400, beyond a signed 32-bit value.
    for (LONG i = 0; i < 1200; i += 2) std::memset(vertical ? src.at(0, i) : src.at(i, 0), 1, 4);
    Buffer dst(1, 1);
    Scale(&KvDibScale_Bilinear, dst, src, nullptr, nullptr, TRUE);
    EXPECT_EQ(dst.at(0, 0)[0], 128) << vertical;
    Buffer cubic(1, 1);
    Scale(&KvDibScale_BiCubic, cubic, src, nullptr, nullptr, TRUE);
    EXPECT_EQ(cubic.at(0, 0)[0], 128) << vertical;
  }
  // With both axes shrinking, 90000 pixels fall into one. The result must still be 255, so the
  // normalised weights may not lose a level.
  Buffer block(300, 300, 4, 255);
  Buffer one(1, 1);
  Scale(&KvDibScale_Bilinear, one, block, nullptr, nullptr, TRUE);
  EXPECT_EQ(one.at(0, 0)[0], 255);
}

TEST(Scalers, CubicOvershootIsClamped) {
  Buffer step(8, 1);
  for (LONG x = 4; x < 8; ++x) std::memset(step.at(x, 0), 255, 4);
  Buffer up(29, 1);
  // Cubic weights go negative, so values near the step run below 0 and above 255. Without a clamp
  // a result of -10 would be stored as 246 and break the rising order tested below.
  Scale(&KvDibScale_BiCubic, up, step);
  bool sawZero = false, sawFull = false;
  for (LONG x = 0; x < 29; ++x) {
    sawZero |= up.at(x, 0)[0] == 0;
    sawFull |= up.at(x, 0)[0] == 255;
    if (x > 0) {
      EXPECT_GE(up.at(x, 0)[0], up.at(x - 1, 0)[0]) << "no wrap at " << x;
    }
  }
  EXPECT_TRUE(sawZero && sawFull);
  // Floats clamp to 0..1.
  Buffer fstep(8, 1, 16);
  for (LONG x = 4; x < 8; ++x) {
    const float one[4] = {1, 1, 1, 1};
    std::memcpy(fstep.at(x, 0), one, 16);
  }
  Buffer fup(29, 1, 16);
  Scale(&KvDibScale_BiCubic, fup, fstep);
  for (LONG x = 0; x < 29; ++x) {
    float v;
    // The pixels live in a byte vector, so floats are copied out rather than read through a cast
    // pointer.
    std::memcpy(&v, fup.at(x, 0), 4);
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 1.0f);
  }
}

TEST(Scalers, FloatAndByteBilinearAgree) {
  Buffer src = Pattern(6, 5, 1), fsrc(6, 5, 16);
  // A 16-byte pixel holds four floats, so byte i of the source becomes float i and both results
  // can be compared at the same index.
  for (size_t i = 0; i < src.bytes.size(); ++i) {
    const float f = src.bytes[i] / 255.0f;
    std::memcpy(fsrc.bytes.data() + 4 * i, &f, 4);
  }
  Buffer dst(11, 9), fdst(11, 9, 16);
  Scale(&KvDibScale_Bilinear, dst, src);
  Scale(&KvDibScale_Bilinear, fdst, fsrc);
  for (size_t i = 0; i < dst.bytes.size(); ++i) {
    float f;
    std::memcpy(&f, fdst.bytes.data() + 4 * i, 4);
    // Truncated weights and the final truncation lose up to a level.
    EXPECT_NEAR(f * 255.0f, dst.bytes[i], 1.1f) << i;
  }
}

// Writes the source as raw bytes, runs the Python script on it and returns the raw result. The
// script gets the kind, both sizes and the two paths but no pixel size; the callers here pass
// 4-byte pixels. A failed run is recorded without stopping, because a fatal assertion cannot be
// used in a function that returns a value.
std::vector<BYTE> Reference(const char* kind, const Buffer& src, LONG dw, LONG dh) {
  tarn_test::TempDir dir;
  const std::string in = dir.file("in.raw"), out = dir.file("out.raw");
  tarn_test::WriteFile(in, std::string(src.bytes.begin(), src.bytes.end()));
  const std::string script = tarn_test::DataDir() + "/../tarn/tarnk/imageproc/scale_reference.py";
  const std::string cmd = std::string(Python()) + " " + script + " " + kind + " " + std::to_string(src.size[0]) + " " +
                          std::to_string(src.size[1]) + " " + std::to_string(dw) + " " + std::to_string(dh) + " " +
                          in + " " + out;
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const std::string bytes = tarn_test::ReadFile(out);
  return std::vector<BYTE>(bytes.begin(), bytes.end());
}

TEST(Scalers, IntegerRulesMatchTheNumpyReference) {
  struct {
    const char* kind;
    LONG sw, sh, dw, dh;
  } cases[] = {
      {"bilinear", 7, 5, 16, 11}, {"bilinear", 16, 12, 5, 7},  {"bilinear", 1, 4, 6, 9},
      {"bicubic", 7, 5, 16, 11},  {"bicubic", 16, 12, 5, 7},   {"bicubic", 9, 9, 10, 3},
      {"area", 16, 12, 5, 3},     {"area", 40, 9, 4, 2},       {"area", 13, 11, 4, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << " " << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
    Buffer src = Pattern(c.sw, c.sh, unsigned(c.sw * 7 + c.dh));
    Buffer dst(c.dw, c.dh);
    const std::string kind = c.kind;
    if (kind == "bicubic") {
      Scale(&KvDibScale_BiCubic, dst, src);
    } else {
      // The area kind is the bilinear scaler with its area argument set, not a scaler of its own.
      Scale(&KvDibScale_Bilinear, dst, src, nullptr, nullptr, kind == "area");
    }
    const std::vector<BYTE> ref = Reference(c.kind, src, c.dw, c.dh);
    // This must stop the test on a mismatch, since the loop below indexes both buffers with one
    // counter.
    ASSERT_EQ(ref.size(), dst.bytes.size());
    int mismatches = 0;
    // Stopping after five differing bytes keeps one wrong rule from flooding the log.
    for (size_t i = 0; i < ref.size() && mismatches < 5; ++i) {
      if (ref[i] != dst.bytes[i]) {
        ++mismatches;
        ADD_FAILURE() << "byte " << i << ": " << int(dst.bytes[i]) << " vs reference " << int(ref[i]);
      }
    }
  }
}

TEST(Scalers, BicubicIsCloseToImageMagickCatrom) {
  tarn_test::TempDir dir;
  const LONG sw = 48, sh = 36, dw = 77, dh = 58;
  Buffer src(sw, sh);
  for (LONG y = 0; y < sh; ++y) {
    for (LONG x = 0; x < sw; ++x) {
      BYTE* p = src.at(x, y);
      p[0] = BYTE(128 + 90 * std::sin(0.25 * x) * std::cos(0.2 * y));
      p[1] = BYTE(128 + 90 * std::sin(0.15 * (x + y)));
      // The largest value is 47 * 5 = 235, so this ramp never wraps and stays smooth, unlike the
      // hard steps in Pattern.
      p[2] = BYTE(x * 5);
      p[3] = 255;
    }
  }
  Buffer dst(dw, dh);
  Scale(&KvDibScale_BiCubic, dst, src);
  auto savePam = [&](const Buffer& b, const std::string& path) {
    std::string s = "P7\nWIDTH " + std::to_string(b.size[0]) + "\nHEIGHT " + std::to_string(b.size[1]) +
                    "\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n";
    for (LONG y = 0; y < b.size[1]; ++y) {
      for (LONG x = 0; x < b.size[0]; ++x) {
        // The offset is worked out by hand because at() is not const and b is.
        const BYTE* p = b.bytes.data() + y * b.pitch() + x * 4;
        // The buffer keeps blue first while the file wants red first, so the channels are written
        // in reverse. Alpha is left out.
        s += char(p[2]);
        s += char(p[1]);
        s += char(p[0]);
      }
    }
    tarn_test::WriteFile(path, s);
  };
  savePam(src, dir.file("src.pam"));
  savePam(dst, dir.file("ours.pam"));
  // The exclamation mark makes ImageMagick use exactly this size instead of fitting the picture's
  // proportions.
  const std::string resize = "/usr/bin/convert " + dir.file("src.pam") + " -filter Catrom -resize " +
                             std::to_string(dw) + "x" + std::to_string(dh) + "! " + dir.file("im.png");
  ASSERT_EQ(std::system(resize.c_str()), 0);
  // Borders differ in how each side extends the picture; judge the inside.
  const std::string crop = " -crop " + std::to_string(dw - 8) + "x" + std::to_string(dh - 8) + "+4+4 +repage ";
  // The compare tool prints its figure on stderr, hence the redirect; null: discards the
  // difference picture.
  const std::string psnr = RunCapture("/usr/bin/convert " + dir.file("ours.pam") + crop + dir.file("a.png") +
                                      " && /usr/bin/convert " + dir.file("im.png") + crop + dir.file("b.png") +
                                      " && /usr/bin/compare -metric PSNR " + dir.file("a.png") + " " +
                                      dir.file("b.png") + " null: 2>&1");
  const double db = std::atof(psnr.c_str());
  // 38 dB is a root mean square error of about 3.2 levels of 255. Output that does not start with
  // a number reads as 0 and fails here.
  EXPECT_GT(db, 38.0) << psnr;
}

}  // namespace
