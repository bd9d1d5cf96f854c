// KvDibBlend's modes on both accessor paths, its scaling and edge feathering,
// and keying of a green-screen card made by ImageMagick, each against a numpy
// model of the rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <vector>

#include "support/test_env.h"
#include "tarnk/imageproc/dibblend.h"
#include "tarnk/imaging/xchg.h"
#include "tests/tarn/tarnk/imageproc/picture_ops_reference.h"
#include "tests/tarn/tarnk/imaging/imaging_test_util.h"

namespace {

using imagingtest::DibPtr;
using imagingtest::MakeDib;
using imagingtest::Px32;

// Runs KvDibBlend over small 32-bit pictures and checks the bytes against a numpy model or values
// worked out by hand. Test pixels travel as packed top-down vectors: BlendFromTopDown builds a
// fresh DIB from one, the call blends into the destination in place, and BlendTopDown reads the
// result back. The model takes the destination's bytes followed by the source's, with a job string
// whose order must match the order in which results were collected. The keying tests go through
// KeyRun, with one drawn card and one computed background.
std::vector<BYTE> BlendTopDown(const BITMAPINFOHEADER* dib) {
  std::vector<BYTE> out;
  for (LONG y = 0; y < dib->biHeight; ++y) out.insert(out.end(), Px32(dib, 0, y), Px32(dib, 0, y) + 4 * dib->biWidth);
  return out;
}

// Copies each row through Px32, so callers need not know how the DIB orders its rows in memory.
// The vector must hold at least w * h * 4 bytes.
DibPtr BlendFromTopDown(const std::vector<BYTE>& px, LONG w, LONG h) {
  DibPtr dib = MakeDib(KVPT_RGBA32, w, h);
  for (LONG y = 0; y < h; ++y) std::copy(px.begin() + y * w * 4, px.begin() + (y + 1) * w * 4, Px32(dib.get(), 0, y));
  return dib;
}

// A fixed seed gives the same bytes on each run, since the standard defines the mt19937 sequence.
// Alpha is random as well, so the blends also meet pixels that are not opaque.
std::vector<BYTE> BlendRandom(LONG w, LONG h, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<BYTE> px(size_t(w * h * 4));
  for (auto& b : px) b = BYTE(rng());
  return px;
}

std::vector<BYTE> BlendJoin(std::vector<BYTE> a, const std::vector<BYTE>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The stream's default six digits matter: 0.9f widened to double is about 0.89999998, but the
// model is given 0.9.
std::string BlendArgs(std::initializer_list<double> values) {
  std::ostringstream s;
  for (double v : values) s << v << " ";
  return s.str();
}

TEST(DibBlend, ModesOnBothAccessorPathsMatchNumpy) {
  constexpr LONG w = 5, h = 3;  // one group of four and one single pixel per row
  const std::vector<BYTE> src = BlendRandom(w, h, 1), dst = BlendRandom(w, h, 2);
  const int modes[] = {0, 1, 3, 4, 8, 12, 19};
  tKVDIBBLEND req{};
  req.blue = 0.5f;
  req.green = 0.25f;
  req.red = 0.75f;
  req.tolerance = 0.9f;
  req.amount = 0.6f;
  std::string jobs;
  std::vector<std::vector<BYTE>> got;
  // The outer loop switches flag 0x10, which selects the second accessor path, labelled 16-bit in
  // the failure message. The same flag value goes into the job, so the model follows the same
  // path.
  for (int wide = 0; wide < 2; ++wide) {
    for (int mode : modes) {
      req.mode = DWORD(mode);
      // Both pictures are rebuilt for each case because the blend overwrites its destination; a
      // reused one would carry the previous mode's result into the next.
      DibPtr d = BlendFromTopDown(dst, w, h), s = BlendFromTopDown(src, w, h);
      EXPECT_EQ(KvDibBlend(d.get(), nullptr, nullptr, 0, s.get(), nullptr, nullptr, 0, &req, wide ? 0x10 : 0), S_OK);
      got.push_back(BlendTopDown(d.get()));
      // BlendArgs already ends in a space, so adding "/ " leaves the slash as a separate word
      // between jobs.
      jobs += (jobs.empty() ? "" : "/ ") +
              BlendArgs({double(mode), double(wide), req.blue, req.green, req.red, req.tolerance, req.amount});
    }
  }
  const std::vector<BYTE> want = picref::Run("blend", w, h, BlendJoin(dst, src), jobs);
  // Must stop the test on a mismatch, because the loop below slices want by got's count.
  ASSERT_EQ(want.size(), got.size() * w * h * 4);
  for (size_t n = 0; n < got.size(); ++n) {
    // Results lie in the order they were pushed, seven modes for each path. Result 9 is therefore
    // modes[2], mode 3, on the 16-bit path.
    EXPECT_EQ(got[n], std::vector<BYTE>(want.begin() + n * w * h * 4, want.begin() + (n + 1) * w * h * 4))
        << "mode " << modes[n % 7] << (n >= 7 ? " 16-bit" : " 8-bit");
  }
}

TEST(DibBlend, TwoByTwoIntoEightByEightStepsBy2340) {
  DibPtr src = MakeDib(KVPT_RGBA32, 2, 2), dst = MakeDib(KVPT_RGBA32, 8, 8);
  for (LONG y = 0; y < 2; ++y) {
    // Column 0 is all zero and column 1 all 255 in both rows, so the expected value depends on the
    // column alone.
    std::fill(Px32(src.get(), 0, y), Px32(src.get(), 0, y) + 4, BYTE(0));
    std::fill(Px32(src.get(), 1, y), Px32(src.get(), 1, y) + 4, BYTE(255));
  }
  tKVDIBBLEND req{};  // mode 0: the sample itself
  ASSERT_EQ(KvDibBlend(dst.get(), nullptr, nullptr, 0, src.get(), nullptr, nullptr, 0, &req, 0x30), S_OK);
  for (LONG i = 0; i < 8; ++i) {
    // The step is one source pixel, 16384, spread over seven gaps and truncated to 2340. Column 3
    // lies at 7020, which gives 65535 * 7020 >> 14 = 28079, and >> 8 makes that 109.
    const int want = i == 7 ? 255 : int((int64_t(65535) * ((i * 2340) & 16383) >> 14) >> 8);
    EXPECT_NEAR(Px32(dst.get(), i, 3)[1], want, 1) << "column " << i;
  }
}

TEST(DibBlend, LeftFeatherMixesTowardThePriorPixelByMultiplesOfS) {
  constexpr LONG w = 8;
  // Width 0 is the control: k stays 0 in each column, so the source's 255 must arrive unmixed
  // although the feather flag is set.
  for (LONG width : {4L, 0L}) {
    DibPtr src = MakeDib(KVPT_RGBA32, w, 1), dst = MakeDib(KVPT_RGBA32, w, 1);
    std::fill(Px32(src.get(), 0, 0), Px32(src.get(), 0, 0) + 4 * w, BYTE(255));
    tKVDIBBLEND req{};
    ASSERT_EQ(KvDibBlend(dst.get(), nullptr, nullptr, 0, src.get(), nullptr, nullptr, 0, &req,
                         KVDIBBLEND_FEATHER_LEFT | DWORD(width << KVDIBBLEND_FEATHER_SHIFT)),
              S_OK);
    for (LONG i = 0; i < w; ++i) {
      const LONG k = i < width ? width - i : 0;
      const int amount8 = int((k * 13107) >> 8);  // s = 65535 / 5
      // With width 4, column 0 has k = 4 and amount8 = 52428 >> 8 = 204, so 203 is taken off and
      // 52 remains. Column 3 has k = 1 and amount8 = 51, which leaves 205.
      EXPECT_EQ(Px32(dst.get(), i, 0)[0], 255 - (255 * amount8) / 256) << "width " << width << " column " << i;
    }
  }
}

TEST(DibBlend, ScaledFeatherCountsSourcePixelsAndScalesTheWidth) {
  // 4 into 8 pixels: step 7021, so a width of 8 becomes 3 source pixels and
  // s = 65535 / 4; source columns 0, 0, 0, 1, 1, 2, 2, 3.
  DibPtr src = MakeDib(KVPT_RGBA32, 4, 1), dst = MakeDib(KVPT_RGBA32, 8, 1);
  std::fill(Px32(src.get(), 0, 0), Px32(src.get(), 0, 0) + 16, BYTE(255));
  tKVDIBBLEND req{};
  ASSERT_EQ(KvDibBlend(dst.get(), nullptr, nullptr, 0, src.get(), nullptr, nullptr, 0, &req,
                       KVDIBBLEND_FEATHER_LEFT | (8u << KVDIBBLEND_FEATHER_SHIFT)),
            S_OK);
  // Here s is 16383. Source column 0 has k = 3, so the amount is 49149 >> 8 = 191 and 255 - 190 =
  // 65 remains. Columns 1 and 2 give 129 and 193 in the same way, and column 3 lies beyond the
  // feather.
  const int want[8] = {65, 65, 65, 129, 129, 193, 193, 255};
  for (LONG i = 0; i < 8; ++i) EXPECT_EQ(Px32(dst.get(), i, 0)[0], want[i]) << "column " << i;
}

TEST(DibBlend, NothingToDoAndBadRequests) {
  DibPtr src = MakeDib(KVPT_RGBA32, 2, 2), dst = MakeDib(KVPT_RGBA32, 2, 2);
  // The top row of the source is not black, so a stray write by a call that should do nothing
  // shows up in the destination, which is expected to stay 0.
  std::fill(Px32(src.get(), 0, 0), Px32(src.get(), 0, 0) + 8, BYTE(200));
  tKVDIBBLEND req{};
  // This rectangle lies wholly outside the 2 x 2 destination. Having nothing to draw counts as
  // success, not as a bad request.
  const RECT outside{5, 5, 7, 7};
  EXPECT_EQ(KvDibBlend(dst.get(), nullptr, &outside, 0, src.get(), nullptr, nullptr, 0, &req, 0), S_OK);
  EXPECT_EQ(Px32(dst.get(), 0, 0)[0], 0);
  req.keying = 1;
  req.keyKind = 4;
  EXPECT_EQ(KvDibBlend(dst.get(), nullptr, nullptr, 0, src.get(), nullptr, nullptr, 0, &req, 0), E_INVALIDARG);
  // Keying is switched off again so that the mode is the only thing left for the next call to
  // refuse.
  req.keying = 0;
  req.mode = 20;
  EXPECT_EQ(KvDibBlend(dst.get(), nullptr, nullptr, 0, src.get(), nullptr, nullptr, 0, &req, 0), E_INVALIDARG);
  EXPECT_EQ(Px32(dst.get(), 0, 0)[0], 0);
  req.mode = KVBLEND_KEY;
  req.tolerance = 1e30f;  // held to the block's range, not undefined
  req.amount = -1e30f;
  EXPECT_EQ(KvDibBlend(dst.get(), nullptr, nullptr, 0, src.get(), nullptr, nullptr, 0, &req, 0), S_OK);
}

// A 40 x 30 green-screen card with a red-brown subject, drawn by ImageMagick,
// keyed over a gradient background.
constexpr LONG kCardW = 40, kCardH = 30;
// Right and bottom are exclusive here, while ImageMagick's corner 29,21 is drawn too. Both
// describe the same 20 x 14 pixels, so the two must change together.
constexpr RECT kCardSubject{10, 8, 30, 22};

// Has ImageMagick write headerless RGBA bytes to a temporary file, then swaps red and blue,
// because the DIB pixels hold blue first. The subject's C0 30 20 FF becomes 20 30 C0 FF.
std::vector<BYTE> KeyCard() {
  tarn_test::TempDir dir;
  const std::string raw = dir.file("card.rgba");
  const std::string cmd = "convert -size 40x30 xc:'#00FF00' -fill '#C03020' -draw 'rectangle 10,8 29,21' -depth 8 rgba:" +
                          raw;
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::string rgba = tarn_test::ReadFile(raw);
  EXPECT_EQ(rgba.size(), size_t(kCardW * kCardH * 4));
  std::vector<BYTE> bgra(rgba.size());
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    bgra[i] = BYTE(rgba[i + 2]);
    bgra[i + 1] = BYTE(rgba[i + 1]);
    bgra[i + 2] = BYTE(rgba[i]);
    bgra[i + 3] = BYTE(rgba[i + 3]);
  }
  return bgra;
}

// Blue grows with the column and green with the row, up to 234 and 232, so neither wraps past 255.
// Each pixel has its own colour, and a background pixel taken from the wrong place cannot pass for
// the right one.
std::vector<BYTE> KeyBackground() {
  std::vector<BYTE> px(kCardW * kCardH * 4);
  for (LONG y = 0; y < kCardH; ++y) {
    for (LONG x = 0; x < kCardW; ++x) {
      BYTE* p = &px[(y * kCardW + x) * 4];
      p[0] = BYTE(6 * x);
      p[1] = BYTE(8 * y);
      p[2] = 90;
      p[3] = 255;
    }
  }
  return px;
}

// The options that vary between keying runs. KeyRun turns them into a request, and the model's job
// string repeats them.
struct KeyCase {
  DWORD kind;
  double softness;
  DWORD show;
  int threshold;  // step curve, 0 for none
};

// Builds a lookup table with an entry for each 16-bit value. At a threshold of 8000, 7999 maps to
// 0 and 8000 to 65535. A threshold of 0 would turn every entry into 65535, so KeyRun passes a null
// curve in that case.
std::vector<WORD> KeyStepCurve(int threshold) {
  std::vector<WORD> curve(65536);
  for (int v = 0; v < 65536; ++v) curve[size_t(v)] = v < threshold ? 0 : 65535;
  return curve;
}

std::vector<BYTE> KeyRun(const std::vector<BYTE>& card, const std::vector<BYTE>& bg, const KeyCase& c) {
  DibPtr dst = BlendFromTopDown(bg, kCardW, kCardH), src = BlendFromTopDown(card, kCardW, kCardH);
  // The request only points at this data, so the vector has to live until KvDibBlend returns.
  const std::vector<WORD> curve = KeyStepCurve(c.threshold);
  tKVDIBBLEND req{};
  req.keying = 1;
  req.keyGreen = 1.0;
  req.softness = c.softness;
  req.keyKind = c.kind;
  req.compositeChoice = 1;
  req.showMatte = c.show;
  req.curve16 = c.threshold ? curve.data() : nullptr;
  EXPECT_EQ(KvDibBlend(dst.get(), nullptr, nullptr, 0, src.get(), nullptr, nullptr, 0, &req, 0), S_OK);
  return BlendTopDown(dst.get());
}

TEST(DibBlendKeying, GreenScreenCardKeysOverTheBackground) {
  const std::vector<BYTE> card = KeyCard(), bg = KeyBackground();
  const std::vector<BYTE> got = KeyRun(card, bg, KeyCase{0, 1.5, 0, 8000});
  // Outside the subject: background; 3 pixels inside it (one 5 x 5 and one
  // 3 x 3 pass): the card, within one level.
  int background = 0, subject = 0, band = 0;
  for (LONG y = 0; y < kCardH; ++y) {
    for (LONG x = 0; x < kCardW; ++x) {
      const size_t at = size_t(y * kCardW + x) * 4;
      const bool inSubject = x >= kCardSubject.left && x < kCardSubject.right && y >= kCardSubject.top &&
                             y < kCardSubject.bottom;
      const bool core = x >= kCardSubject.left + 3 && x < kCardSubject.right - 3 && y >= kCardSubject.top + 3 &&
                        y < kCardSubject.bottom - 3;
      if (!inSubject) {
        // Background pixels have to match in all four bytes with no tolerance, whereas the
        // subject's core may differ by one level in each.
        background += std::equal(&got[at], &got[at] + 4, &bg[at]) ? 1 : 0;
      } else if (core) {
        bool same = true;
        for (int c = 0; c < 4; ++c) same = same && std::abs(int(got[at + c]) - int(card[at + c])) <= 1;
        subject += same ? 1 : 0;
      } else {
        ++band;
      }
    }
  }
  EXPECT_EQ(background, kCardW * kCardH - 20 * 14);
  EXPECT_EQ(subject, 14 * 8);
  // The three-pixel rim of the subject is only counted, which confirms that the regions are split
  // as intended: 280 - 112 = 168. Its colours are not checked here.
  EXPECT_EQ(band, 20 * 14 - 14 * 8);
}

TEST(DibBlendKeying, MattesAndCompositesMatchTheNumpyModel) {
  const std::vector<BYTE> card = KeyCard(), bg = KeyBackground();
  const KeyCase cases[] = {
      {0, 1.5, 0, 8000}, {0, 1.5, 1, 8000}, {0, 0.4, 1, 8000}, {0, 2.0, 1, 0},
      {1, 0.4, 0, 0},    {1, 1.5, 1, 0},    {0, 0.4, 0, 0},
  };
  std::string jobs;
  std::vector<BYTE> got;
  for (const KeyCase& c : cases) {
    const std::vector<BYTE> one = KeyRun(card, bg, c);
    got.insert(got.end(), one.begin(), one.end());
    // The fixed 0, 1, 0 is the key colour, pure green as KeyRun sets it. The remaining values
    // follow the order the model reads, not the order of KeyCase's fields.
    jobs += (jobs.empty() ? "" : "/ ") +
            BlendArgs({double(c.kind), 0, 1, 0, double(c.threshold), c.softness, double(c.show)});
  }
  const std::vector<BYTE> want = picref::Run("key", kCardW, kCardH, BlendJoin(bg, card), jobs);
  ASSERT_EQ(want.size(), got.size());
  const size_t one = kCardW * kCardH * 4;
  for (size_t n = 0; n < std::size(cases); ++n) {
    const KeyCase& c = cases[n];
    EXPECT_TRUE(std::equal(got.begin() + n * one, got.begin() + (n + 1) * one, want.begin() + n * one))
        << "kind " << c.kind << " softness " << c.softness << " show " << c.show << " curve " << c.threshold;
  }
}

TEST(DibBlendKeying, BlurredMatteKeepsTheUnblurredBorderRows) {
  // Kind 1 on the card: the border rows and columns (2 pixels for the 5 x 5
  // pass) are never written by the blur and show the unblurred matte.
  const std::vector<BYTE> card = KeyCard(), bg = KeyBackground();
  const std::vector<BYTE> blurred = KeyRun(card, bg, KeyCase{1, 1.0, 1, 0});
  // A softness of 0 gives the unblurred matte. Both runs set showMatte, so the bytes compared are
  // the matte itself and not a composite.
  const std::vector<BYTE> plain = KeyRun(card, bg, KeyCase{1, 0.0, 1, 0});
  for (LONG y = 0; y < kCardH; ++y) {
    for (LONG x = 0; x < kCardW; ++x) {
      if (y >= 2 && y < kCardH - 2 && x >= 2 && x < kCardW - 2) continue;
      const size_t at = size_t(y * kCardW + x) * 4;
      EXPECT_EQ(blurred[at], plain[at]) << x << "," << y;
    }
  }
}

TEST(DibBlendKeying, FeatheredKeyModeShowsItsEasedMask) {
  const std::vector<BYTE> card = KeyCard(), bg = KeyBackground();
  for (LONG width : {255L}) {
    DibPtr dst = BlendFromTopDown(bg, kCardW, kCardH), src = BlendFromTopDown(card, kCardW, kCardH);
    tKVDIBBLEND req{};
    req.mode = KVBLEND_KEY;
    req.green = 1.0f;
    req.tolerance = 0.1f;
    ASSERT_EQ(KvDibBlend(dst.get(), nullptr, nullptr, 0, src.get(), nullptr, nullptr, 0, &req,
                         KVDIBBLEND_FEATHER_LEFT | DWORD(width << KVDIBBLEND_FEATHER_SHIFT)),
              S_OK);
    // At width 255 the whole output is compared with the model's featherkey result, which gets the
    // same key colour, tolerance and width as the request.
    const std::vector<BYTE> want = picref::Run("featherkey", kCardW, kCardH, BlendJoin(bg, card),
                                               BlendArgs({0, 1, 0, double(req.tolerance), double(width)}));
    EXPECT_EQ(BlendTopDown(dst.get()), want);
  }
  // Below 255 the blend is limited by the mask: the key colour keeps the
  // background, the subject's core is the card.
  DibPtr dst = BlendFromTopDown(bg, kCardW, kCardH), src = BlendFromTopDown(card, kCardW, kCardH);
  tKVDIBBLEND req{};
  req.mode = KVBLEND_KEY;
  req.green = 1.0f;
  req.tolerance = 0.1f;
  ASSERT_EQ(KvDibBlend(dst.get(), nullptr, nullptr, 0, src.get(), nullptr, nullptr, 0, &req,
                       KVDIBBLEND_FEATHER_LEFT | (4u << KVDIBBLEND_FEATHER_SHIFT)),
            S_OK);
  EXPECT_EQ(imagingtest::Hex(Px32(dst.get(), 0, 0), 4), imagingtest::Hex(&bg[0], 4));
  // Pixel 20,15 lies inside the subject and well to the right of the four feathered columns, so
  // neither the key nor the feather should alter it.
  const size_t core = size_t(15 * kCardW + 20) * 4;
  EXPECT_EQ(imagingtest::Hex(Px32(dst.get(), 20, 15), 4), imagingtest::Hex(&card[core], 4));
}

}  // namespace
