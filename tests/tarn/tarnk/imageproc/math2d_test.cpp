// 2-D math, the anti-aliased line, gamma tables and correction, and the
// project link's text accessors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tarnk/imageproc/gamma.h"
#include "tarnk/imageproc/math2d.h"
#include "tarnk/media/meta/projectlink.h"
#include "tests/tarn/tarnk/imaging/imaging_test_util.h"

namespace {

// Checks small numeric helpers against values worked out by hand: vectors and matrices, an
// anti-aliased line drawn into a byte buffer, gamma tables and their use on a picture, and the
// text getters of a project link. The tests are independent of one another, but the steps inside
// one build on each other: matrix calls add to the same matrix, line calls draw over the same
// buffer, and the gamma correction uses the tables built last.
TEST(Math2D, VectorsAndMatrices) {
  KVVECTOR2D a{3, 4}, b{1, -2}, out{};
  KvVector2DAdd(&a, &b, &out);
  EXPECT_EQ(out.x, 4);
  EXPECT_EQ(out.y, 2);
  KvVector2DSubtract(&a, &b, &out);
  EXPECT_EQ(out.y, 6);
  EXPECT_EQ(KvVector2DDot(&a, &b), -5);
  // The cross product is a single number, 3 * -2 - 4 * 1 = -10, and is delivered in x.
  KvVector2DCross(&a, &b, &out);
  EXPECT_EQ(out.x, -10);
  EXPECT_EQ(KvVector2DMagnitude(&a), 5);
  KVVECTOR2D n = a;
  KvVector2DNormal(&n);
  EXPECT_EQ(KvVector2DDot(&n, &a), 0);  // a true perpendicular
  EXPECT_EQ(n.x, -4);
  KvVector2DUnitNormal(&n);
  EXPECT_NEAR(KvVector2DMagnitude(&n), 1.0, 1e-12);
  KVMATRIX2D m;
  KvMatrix2DMakeIdentity(&m);
  KvMatrix2DScale(2, 3, &m);
  KvMatrix2DRotate(M_PI / 2, &m);
  KvMatrix2DTranslate(10, 20, &m);
  KVVECTOR2D p{1, 1};
  KvTransformInPlace(&p, &m);  // scale (2, 3), turn to (-3, 2), move
  EXPECT_NEAR(p.x, 7, 1e-12);
  EXPECT_NEAR(p.y, 22, 1e-12);
  // The product must be worked out before m is overwritten. Applying the transform twice takes (1,
  // 1) to (7, 22) and then to (-56, 34).
  KvMatrix2DConcatenate(&m, &m);  // the same matrix on both sides
  KVVECTOR2D q{1, 1};
  KvTransform(&q, &out, &m);
  EXPECT_NEAR(out.x, 10 - 3 * 22, 1e-9);
  EXPECT_NEAR(out.y, 20 + 2 * 7, 1e-9);
}

TEST(AntiAliasedLine, FullOnTheLineAndHalfBesideIt) {
  constexpr LONG w = 12, h = 3;
  std::vector<BYTE> px(w * h * 4, 0);
  const LONG size[2] = {w, h};
  const BYTE colour[4] = {255, 255, 255, 255};
  ASSERT_EQ(KvAntiAliasedLine_Float(px.data(), size, w * 4, 10, 0, 0, 0, 1.0f, colour), S_OK);
  for (LONG x = 0; x < w; ++x) {
    EXPECT_EQ(px[x * 4], x <= 10 ? 255 : 0) << x;
    // A line of width 1 covers half of the next row, 127 of 255, and both end columns are
    // included.
    EXPECT_EQ(px[(w + x) * 4 + 3], x <= 10 ? 127 : 0) << x;
    EXPECT_EQ(px[(2 * w + x) * 4], 0) << x;
  }
  EXPECT_EQ(KvAntiAliasedLine_Float(nullptr, size, w * 4, 0, 0, 1, 1, 1.0f, colour), E_INVALIDARG);
  // Steep and leaving the buffer: only pixels inside are touched.
  ASSERT_EQ(KvAntiAliasedLine_Float(px.data(), size, w * 4, 5, -4, 6, 8, 3.0f, colour), S_OK);
  // At row 1 the line is near x = 5.4, so with width 3 pixel 5 is fully covered.
  EXPECT_EQ(px[(1 * w + 5) * 4], 255);
  // Absurd widths and ends: the side walks stop at the buffer's edges.
  ASSERT_EQ(KvAntiAliasedLine_Float(px.data(), size, w * 4, 0, 1, 3, 1, 1e9f, colour), S_OK);
  EXPECT_EQ(px[(2 * w + 0) * 4], 255);
  // The ends lie 4294967294 apart, more than a signed 32-bit value holds, and the width is not a
  // number; the call must still return.
  EXPECT_EQ(KvAntiAliasedLine_Float(px.data(), size, w * 4, -2147483647, 0, 2147483647, 1, std::nanf(""), colour),
            S_OK);
}

TEST(Gamma, TablesAndCorrection) {
  std::vector<BYTE> t8(256, 7);
  std::vector<WORD> t16(65536, 7);
  EXPECT_EQ(KvBuildGammaTables(t8.data(), t16.data(), 0.0), 0);
  EXPECT_EQ(KvBuildGammaTables(t8.data(), t16.data(), -1.0), 0);
  EXPECT_EQ(t8[0], 7);  // left alone
  // The exponent is 0.45 times the gamma, so this gamma gives exponent 1 and a near-identity
  // table; entries may be off by one from rounding.
  ASSERT_EQ(KvBuildGammaTables(t8.data(), t16.data(), 1.0 / 0.45), 1);
  for (int i = 0; i < 256; ++i) EXPECT_NEAR(t8[i], i, 1) << i;
  EXPECT_EQ(t8[255], 255);
  EXPECT_EQ(t16[65535], 65535);
  ASSERT_EQ(KvBuildGammaTables(t8.data(), t16.data(), 1.0), 1);
  EXPECT_EQ(t8[0], 0);
  // Entries are cut, not rounded: 136.89 is stored as 136.
  EXPECT_EQ(t8[64], BYTE(std::pow(64 / 255.0, 0.45) * 255.0));
  imagingtest::DibPtr dib = imagingtest::MakeDib(KVPT_RGBA32, 2, 1);
  const BYTE before[8] = {64, 128, 0, 33, 255, 1, 2, 99};
  std::memcpy(imagingtest::Px32(dib.get(), 0, 0), before, 8);
  ASSERT_EQ(KvDibGammaCorrect(dib.get(), nullptr, nullptr, 0, t8.data(), t16.data(), 0), S_OK);
  const BYTE* after = imagingtest::Px32(dib.get(), 0, 0);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(after[i], i % 4 == 3 ? before[i] : t8[before[i]]) << i;
  const RECT outside{4, 4, 5, 5};
  // Nothing to correct is reported as S_FALSE, unlike the channel tables' S_OK.
  EXPECT_EQ(KvDibGammaCorrect(dib.get(), nullptr, &outside, 0, t8.data(), t16.data(), 0), S_FALSE);
  EXPECT_EQ(KvDibGammaCorrect(dib.get(), nullptr, nullptr, 0, nullptr, t16.data(), 0), E_INVALIDARG);
}

TEST(ProjectLinkTexts, CutToTheBufferAndToTheItem) {
  std::u16string path(300, u'p');
  path.push_back(0);
  char16_t odd[3] = {u'a', u'b', u'c'};  // 5 bytes given: no terminator, half a character
  char16_t name[] = u"Template";
  _tagKVFIO_linkprojinfo link{};
  // A getter needs both the flag and a text. The template name lacks its flag and the window class
  // lacks its text, so both give an empty string.
  link.flags = KVLINK_PROJECTPATH | KVLINK_CREATEDBY | KVLINK_WINDOWCLASS;
  link.projectPath = tKVFIO_LINKITEM{path.data(), DWORD(path.size() * 2)};
  link.templateName = tKVFIO_LINKITEM{name, sizeof(name)};  // flag 0x8 not set
  link.createdBy = tKVFIO_LINKITEM{odd, 5};
  link.windowClass = tKVFIO_LINKITEM{nullptr, 0};  // flag without text
  WCHAR out[260];
  // 260 characters of room hold 259 and the terminator, which is not counted in the result.
  EXPECT_EQ(link.GetProjectPath(out, 260), 259);
  EXPECT_EQ(std::u16string(out), std::u16string(259, u'p'));
  out[0] = u'x';
  EXPECT_EQ(link.GetTemplateName(out, 260), 0);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(link.GetCreator(out, 260), 2);
  EXPECT_EQ(std::u16string(out), u"ab");
  out[0] = u'x';
  EXPECT_EQ(link.GetWindowClass(out, 260), 0);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(link.GetProjectPath(out, 1), 0);
}

}  // namespace
