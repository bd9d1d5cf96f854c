// Gaussian blur against scipy's Gaussian of the same sigma, its channel forms
// and its refusals; the drop shadow's cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "tarnk/imageproc/gaussian.h"
#include "tests/tarn/tarnk/imageproc/picture_ops_reference.h"
#include "tests/tarn/tarnk/imaging/imaging_test_util.h"

namespace {

// Blurs one small synthetic picture through several entry points and compares the bytes with SciPy
// output, with a second implementation path or with the full four-channel blur. GaussSource
// supplies the picture, GaussAll runs the blur over the whole of it, and GaussSigmaOf turns a
// radius into the sigma handed to the reference script. The shadow tests share no data with these:
// ShadowFixture builds a fresh pair of 6 x 6 pictures per object, so a test that needs a second
// run on clean pixels makes a second fixture.
constexpr LONG kGaussW = 24, kGaussH = 18;

// The bright block shrinks by one column and one row per channel: channel 0 covers x 6-16 and y
// 5-12, channel 3 covers x 9-16 and y 5-9. A blur that mixes channels up therefore gives different
// bytes. Values run from 30 to 239, so the cast to BYTE cuts nothing.
std::vector<BYTE> GaussSource(unsigned seed) {
  // Smooth shapes plus noise, so both edges and flat areas are exercised.
  std::mt19937 rng(seed);
  std::vector<BYTE> px(kGaussW * kGaussH * 4);
  for (LONG y = 0; y < kGaussH; ++y) {
    for (LONG x = 0; x < kGaussW; ++x) {
      for (int c = 0; c < 4; ++c) {
        const bool inside = x > 5 + c && x < 17 && y > 4 && y < 13 - c;
        px[(y * kGaussW + x) * 4 + c] = BYTE((inside ? 200 : 30) + int(rng() % 40));
      }
    }
  }
  return px;
}

// Picks sigma so that the bell falls to 1/255 at a distance of |radius| + 1.5, with 0.6 as the
// floor. Radius 0 gives 1.5 / 3.329 = 0.45 and is raised to 0.6; radius 10 gives 11.5 / 3.329 =
// 3.45. The sign of the radius drops out.
double GaussSigmaOf(double radius) {
  return std::max((std::fabs(radius) + 1.5) / std::sqrt(-2.0 * std::log(1.0 / 255.0)), 0.6);
}

HRESULT GaussAll(std::vector<BYTE>& dst, const std::vector<BYTE>& src, double rx, double ry) {
  const RECT clip{0, 0, kGaussW, kGaussH};
  return KvDibGaussianBlur(dst.data(), &clip, kGaussW * 4, nullptr, src.data(), &clip, kGaussW * 4, nullptr, rx, ry,
                           4);
}

TEST(GaussianBlur, AgreesWithScipyWithinTwoLevels) {
  const std::vector<BYTE> src = GaussSource(3);
  struct Case {
    double rx, ry;
  };
  // The pair (-4, -2) asks the reference for the same sigmas as (4, 2), so a blur that treated
  // negative radii differently would fail here.
  const Case cases[] = {{0, 0}, {1, 1}, {4, 2}, {-4, -2}, {10, 10}};
  std::string jobs;
  std::vector<std::vector<BYTE>> got;
  for (const Case c : cases) {
    got.emplace_back(src.size());
    EXPECT_EQ(GaussAll(got.back(), src, c.rx, c.ry), S_OK);
    // Pairs of sigmas are joined by a lone slash with spaces around it, which reaches the script
    // as separate arguments. The script's pictures must come back in this order, because the loop
    // below finds case n at n * src.size().
    jobs += (jobs.empty() ? "" : " / ") + std::to_string(GaussSigmaOf(c.rx)) + " " + std::to_string(GaussSigmaOf(c.ry));
  }
  const std::vector<BYTE> want = picref::Run("gauss", kGaussW, kGaussH, src, jobs);
  // Has to stop the test on a mismatch, since the loops index want without a further check.
  ASSERT_EQ(want.size(), got.size() * src.size());
  for (size_t n = 0; n < got.size(); ++n) {
    int worst = 0;
    for (size_t i = 0; i < src.size(); ++i) worst = std::max(worst, std::abs(int(got[n][i]) - int(want[n * src.size() + i])));
    EXPECT_LE(worst, 2) << "radii " << cases[n].rx << ", " << cases[n].ry;
  }
}

TEST(GaussianBlur, PackedPassesMatchThePlainOnesAndUniformPicturesStay) {
  const std::vector<BYTE> src = GaussSource(11);
  const RECT clip{0, 0, kGaussW, kGaussH};
  std::vector<BYTE> plain(src.size()), packed(src.size());
  ASSERT_EQ(KvGaussianBlurWithPath(KvGaussianPath::kPlain, plain.data(), &clip, kGaussW * 4, nullptr, src.data(),
                                   &clip, kGaussW * 4, nullptr, 6, 3, 4),
            S_OK);
  ASSERT_EQ(KvGaussianBlurWithPath(KvGaussianPath::kPacked, packed.data(), &clip, kGaussW * 4, nullptr, src.data(),
                                   &clip, kGaussW * 4, nullptr, 6, 3, 4),
            S_OK);
  // The two paths must agree to the byte; the tolerance of two levels applies just to the
  // comparison with SciPy.
  EXPECT_EQ(plain, packed);
  // Levels next to both ends show up a kernel whose weights do not add up to exactly one: 255
  // would sink to 254, or 1 to 0.
  for (BYTE level : {BYTE(0), BYTE(1), BYTE(128), BYTE(254), BYTE(255)}) {
    const std::vector<BYTE> flat(src.size(), level);
    std::vector<BYTE> out(src.size());
    ASSERT_EQ(GaussAll(out, flat, 0, 0), S_OK);  // sigma floor 0.6, the largest gain
    EXPECT_EQ(out, flat) << int(level);
  }
}

TEST(GaussianBlur, ChannelFormsTouchOnlyTheirChannel) {
  const std::vector<BYTE> src = GaussSource(5);
  const RECT clip{0, 0, kGaussW, kGaussH};
  std::vector<BYTE> all(src.size());
  ASSERT_EQ(GaussAll(all, src, 3, 3), S_OK);
  // The filler 7 lies below the source's smallest value, 30, so a blurred value cannot pass for an
  // untouched byte.
  std::vector<BYTE> one(src.size(), 7);
  ASSERT_EQ(KvDibGaussianChannelBlur(one.data(), &clip, kGaussW * 4, nullptr, src.data(), &clip, kGaussW * 4,
                                     nullptr, 3, 3, 3, 4),
            S_OK);
  std::vector<BYTE> moved(src.size(), 7);
  // Reads source channel 2 and writes destination channel 1, hence the comparison of moved[i + 1]
  // with all[i + 2].
  ASSERT_EQ(KvDibGaussianChannelToChannelBlur(moved.data(), &clip, kGaussW * 4, nullptr, 1, src.data(), &clip,
                                              kGaussW * 4, nullptr, 2, 3, 3, 4),
            S_OK);
  for (size_t i = 0; i < src.size(); i += 4) {
    EXPECT_EQ(one[i], 7);
    EXPECT_EQ(one[i + 2], 7);
    EXPECT_EQ(one[i + 3], all[i + 3]);
    EXPECT_EQ(moved[i + 1], all[i + 2]);
    EXPECT_EQ(moved[i + 0], 7);
    EXPECT_EQ(moved[i + 3], 7);
  }
}

TEST(GaussianBlur, RefusesOtherPixelSizesAndMismatchedRectangles) {
  // Sized for 16 bytes a pixel, so the strides of the float-sized call stay inside the buffers.
  std::vector<BYTE> src(kGaussW * kGaussH * 16, 9), dst(src.size(), 1);
  const RECT clip{0, 0, kGaussW, kGaussH}, small{0, 0, 2, 2}, other{0, 0, 3, 2};
  EXPECT_EQ(KvDibGaussianBlur(dst.data(), &clip, kGaussW * 16, nullptr, src.data(), &clip, kGaussW * 16, nullptr, 2,
                              2, 16),
            E_NOTIMPL);
  EXPECT_EQ(dst, std::vector<BYTE>(src.size(), 1));
  EXPECT_EQ(KvDibGaussianBlur(dst.data(), &clip, kGaussW * 4, &small, src.data(), &clip, kGaussW * 4, &other, 2, 2,
                              4),
            E_INVALIDARG);
  EXPECT_EQ(KvDibGaussianBlur(dst.data(), nullptr, kGaussW * 4, nullptr, src.data(), &clip, kGaussW * 4, nullptr, 2,
                              2, 4),
            E_POINTER);
}

// Drop shadow on a 6 x 6 picture from a source whose alpha is 255 in a 2 x 2
// square at (2, 2).
struct ShadowFixture {
  imagingtest::DibPtr dst = imagingtest::MakeDib(KVPT_RGBA32, 6, 6);
  imagingtest::DibPtr src = imagingtest::MakeDib(KVPT_RGBA32, 6, 6);
  // Sets nothing but the alpha of four source pixels; the tests' expected zeros rest on MakeDib
  // handing out zeroed pixels.
  ShadowFixture() {
    for (LONG y = 2; y < 4; ++y) {
      for (LONG x = 2; x < 4; ++x) imagingtest::Px32(src.get(), x, y)[3] = 255;
    }
  }
  HRESULT Run(double ox, double oy, double radius) {
    tKVDROPSHADOW p{ox, oy, KVRGBAFLOAT{1.0f, 0.5f, 0.0f, 0.0f}, 0.0, radius};
    return KvDropShadow(dst.get(), KvDibGetBits(dst.get()), 0, nullptr, src.get(), KvDibGetBits(src.get()), 0, 0, 0,
                        0, 0, 0, &p);
  }
  const BYTE* At(LONG x, LONG y) { return imagingtest::Px32(dst.get(), x, y); }
};

TEST(DropShadow, HardShadowTakesTheColourAndSaturatesAlpha) {
  ShadowFixture f;
  imagingtest::Px32(f.dst.get(), 3, 3)[3] = 200;
  imagingtest::Px32(f.dst.get(), 1, 1)[0] = 90;  // inside the area, above its alpha 0: lowered
  imagingtest::Px32(f.dst.get(), 0, 0)[0] = 90;  // outside the area: kept
  // The square moves to (3, 3)..(4, 4). Alpha at (3, 3) is 200 + 255, held at 255; colour 0.5
  // becomes 127.5, cut to 7F.
  ASSERT_EQ(f.Run(1, 1, 0), S_OK);
  EXPECT_EQ(imagingtest::Hex(f.At(3, 3), 4), "FF 7F 00 FF ");
  EXPECT_EQ(imagingtest::Hex(f.At(4, 4), 4), "FF 7F 00 FF ");
  EXPECT_EQ(imagingtest::Hex(f.At(2, 2), 4), "00 00 00 00 ");  // outside the moved square
  EXPECT_EQ(f.At(1, 1)[0], 0);
  EXPECT_EQ(f.At(0, 0)[0], 90);
}

TEST(DropShadow, OffsetsCutAtTheEdgesAndNegativeRadiusSkipsTheBlur) {
  ShadowFixture f;
  ASSERT_EQ(f.Run(-3, -3, -2), S_OK);  // the square moved to (-1, -1)..(1, 1)
  EXPECT_EQ(f.At(0, 0)[3], 255);
  EXPECT_EQ(f.At(1, 1)[3], 0);
  EXPECT_EQ(f.At(1, 0)[3], 0);
  ShadowFixture g;
  ASSERT_EQ(g.Run(-2, -2, -2), S_OK);
  EXPECT_EQ(g.At(0, 0)[3], 255);
  EXPECT_EQ(g.At(1, 1)[3], 255);
  EXPECT_EQ(g.At(2, 2)[3], 0);
  ShadowFixture far;
  // An offset wider than the picture is no error: the call succeeds and paints nothing.
  ASSERT_EQ(far.Run(40, 0, 0), S_OK);
  for (LONG y = 0; y < 6; ++y) EXPECT_EQ(far.At(5, y)[3], 0);
}

TEST(DropShadow, BlurSoftensTheAlphaAndFloatsRefuseTheBlur) {
  ShadowFixture f;
  ASSERT_EQ(f.Run(0, 0, 1), S_OK);
  // The pixel left of the square gains alpha while the square's corner loses some.
  EXPECT_GT(f.At(1, 2)[3], 0);
  EXPECT_LT(f.At(2, 2)[3], 255);
  imagingtest::DibPtr fd = imagingtest::MakeDib(KVPT_RGBAF, 4, 4), fs = imagingtest::MakeDib(KVPT_RGBAF, 4, 4);
  tKVDROPSHADOW p{0, 0, KVRGBAFLOAT{1, 1, 1, 0}, 0, 2};
  EXPECT_EQ(KvDropShadow_Pixel(fd.get(), KvDibGetBits(fd.get()), 0, nullptr, fs.get(), KvDibGetBits(fs.get()), 0, 0,
                               0, 16, &p),
            E_NOTIMPL);
  // The radius is still 2, so this result also shows that the null check comes before the refusal
  // to blur floats.
  EXPECT_EQ(KvDropShadow_Pixel(fd.get(), nullptr, 0, nullptr, fs.get(), KvDibGetBits(fs.get()), 0, 0, 0, 16, &p),
            E_POINTER);
}

}  // namespace
