// Composite modes and overlay compositors against a numpy reference by
// table, and the composite's paths, refusals and sub-pixel edges.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/test_env.h"
#include "tarnk/imageproc/composite.h"
#include "tarnk/imaging/dib.h"

namespace {

// Length of the single row used as a picture. It is also sent to the reference script as the first
// line of the jobs file, so both sides agree on it.
constexpr int kCompositePixels = 64;

// Random pixels from a fixed seed. Every fifth alpha is then forced to an end value: pixel 0 gets
// 0, pixel 5 gets 255, pixel 10 gets 0, and so on.
std::vector<BYTE> CompositeInput(unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<BYTE> px(kCompositePixels * 4);
  for (auto& b : px) b = BYTE(rng());
  // Alphas at both ends, and colours above their alpha, for the special branches.
  for (int i = 0; i < kCompositePixels; i += 5) px[size_t(4 * i + 3)] = (i % 10) ? 255 : 0;
  return px;
}

// Runs all jobs in one call of the Python script. The jobs file has the pixel count and then one
// line for each job; the input file has the destination bytes followed by the source bytes. The
// result is one block of d.size() bytes for each job, in the order of the lines.
std::vector<BYTE> CompositeReference(const std::vector<std::string>& lines, const std::vector<BYTE>& d,
                                     const std::vector<BYTE>& s) {
  tarn_test::TempDir dir;
  std::string jobs = std::to_string(kCompositePixels) + "\n";
  for (const auto& l : lines) jobs += l + "\n";
  tarn_test::WriteFile(dir.file("jobs"), jobs);
  std::string in(d.begin(), d.end());
  in.append(s.begin(), s.end());
  tarn_test::WriteFile(dir.file("in"), in);
  const std::string cmd = std::string("/usr/bin/python3 ") + tarn_test::DataDir() +
                          "/../tarn/tarnk/imageproc/composite_reference.py " + dir.file("jobs") + " " +
                          dir.file("in") + " " + dir.file("out");
  // EXPECT rather than ASSERT, because ASSERT returns without a value and this function must
  // return a vector. The caller's size check stops the test if the output is short.
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const std::string out = tarn_test::ReadFile(dir.file("out"));
  return std::vector<BYTE>(out.begin(), out.end());
}

// Computes every mode and compositor first, then fetches the reference for all of them at once.
// Entries in ours and lines are paired by position, so both must be pushed together.
TEST(CompositeModes, ModesAndCompositorsMatchTheNumpyReference) {
  const std::vector<BYTE> d = CompositeInput(11), s = CompositeInput(12);
  std::vector<std::string> lines;
  std::vector<std::vector<BYTE>> ours;
  const RECT clip{0, 0, kCompositePixels, 1};
  for (int mode = 0; mode < KVCOMPOSITE_MODECOUNT; ++mode) {
    for (float opacity : {1.0f, 0.5f, 0.3f}) {
      const tKVCOMPOSITEPARAMS params{16, mode, opacity, nullptr};
      // The composite works in place, so each job starts from its own copy of the destination.
      std::vector<BYTE> out = d;
      EXPECT_EQ(KvDibCompositeUnscaled(out.data(), &clip, kCompositePixels * 4, nullptr, s.data(), &clip,
                                       kCompositePixels * 4, nullptr, 4, &params, 3),
                S_OK);
      ours.push_back(out);
      // The script receives the strength as a whole number of 16384ths, truncated: 0.3 becomes
      // 4915.
      lines.push_back("mode " + std::to_string(mode) + " " + std::to_string(int(double(opacity) * 16384.0)));
    }
  }
  for (int index = 0; index < KVOVERLAY_COUNT; ++index) {
    for (int amount : {0, 128, 255}) {
      std::vector<BYTE> out = d;
      // Calls the row function directly with an amount from 0 to 255, without the opacity
      // conversion of the composite call.
      KvOverlay_GetCompositor(index)->pfnBlendRow(reinterpret_cast<KVRGBA*>(out.data()),
                                                  reinterpret_cast<const KVRGBA*>(s.data()), DWORD(amount),
                                                  kCompositePixels);
      ours.push_back(out);
      lines.push_back("overlay " + std::to_string(index) + " " + std::to_string(amount));
    }
  }
  const std::vector<BYTE> reference = CompositeReference(lines, d, s);
  // Has to hold before the loop, which indexes the reference at j * 256 + i.
  ASSERT_EQ(reference.size(), ours.size() * d.size());
  for (size_t j = 0; j < ours.size(); ++j) {
    SCOPED_TRACE(lines[j]);
    // Reports at most three differing bytes for a job, so one broken mode does not flood the
    // output.
    int shown = 0;
    for (size_t i = 0; i < d.size() && shown < 3; ++i) {
      if (ours[j][i] != reference[j * d.size() + i]) {
        ++shown;
        ADD_FAILURE() << "pixel " << i / 4 << " channel " << i % 4 << ": " << int(ours[j][i]) << " vs reference "
                      << int(reference[j * d.size() + i]);
      }
    }
  }
}

TEST(CompositeModes, RefusalsAndClamps) {
  std::vector<BYTE> d(16, 10), s(16, 200);
  const RECT clip{0, 0, 4, 1};
  const std::vector<BYTE> before = d;
  for (int mode : {12, -2}) {
    const tKVCOMPOSITEPARAMS params{16, mode, 1.0f, nullptr};
    EXPECT_EQ(KvDibCompositeUnscaled(d.data(), &clip, 16, nullptr, s.data(), &clip, 16, nullptr, 4, &params, 3),
              E_NOTIMPL);
    EXPECT_EQ(KvDibCompositeSP(d.data(), &clip, 16, nullptr, s.data(), &clip, 16, nullptr, 4, &params, 0), E_NOTIMPL);
  }
  // The same blend is accepted below with a pixel size of 4; with 16 there is no kernel for it.
  const tKVCOMPOSITEPARAMS blend{16, KVCOMPOSITE_BLEND, 1.0f, nullptr};
  EXPECT_EQ(KvDibCompositeUnscaled(d.data(), &clip, 16, nullptr, s.data(), &clip, 16, nullptr, 16, &blend, 3),
            E_NOTIMPL);
  EXPECT_EQ(KvDibCompositeUnscaled(d.data(), &clip, 16, nullptr, s.data(), &clip, 16, nullptr, 4, nullptr, 3),
            E_INVALIDARG);
  // The clip is three pixels wide against four on the other side, and the sizes must agree.
  const RECT other{0, 0, 3, 1};
  EXPECT_EQ(KvDibCompositeUnscaled(d.data(), &clip, 16, nullptr, s.data(), &clip, 16, &other, 4, &blend, 3),
            E_INVALIDARG);
  // One comparison after all the refusals shows that none of them wrote to the destination.
  EXPECT_EQ(d, before);
  // An opacity beyond 1 is full strength; below 0 nothing.
  const tKVCOMPOSITEPARAMS hot{16, KVCOMPOSITE_ADD, 1.5f, nullptr}, cold{16, KVCOMPOSITE_ADD, -0.5f, nullptr};
  // Runs before the full-strength case because it must leave d unchanged for it.
  ASSERT_EQ(KvDibCompositeUnscaled(d.data(), &clip, 16, nullptr, s.data(), &clip, 16, nullptr, 4, &cold, 3), S_OK);
  EXPECT_EQ(d, before);
  ASSERT_EQ(KvDibCompositeUnscaled(d.data(), &clip, 16, nullptr, s.data(), &clip, 16, nullptr, 4, &hot, 3), S_OK);
  // Full strength adds 10 + 200 = 210. An opacity of 1.5 taken literally would add 300 and
  // saturate.
  EXPECT_EQ(d[0], 210);
  // Mode -1 hands the compositor opacity x 255, truncated: 127 at one half.
  std::vector<BYTE> a = before, b = before;
  const tKVCOMPOSITEPARAMS screen{16, KVCOMPOSITE_OVERLAY, 0.5f, KvOverlay_GetCompositor(KVOVERLAY_SCREEN)};
  ASSERT_EQ(KvDibCompositeUnscaled(a.data(), &clip, 16, nullptr, s.data(), &clip, 16, nullptr, 4, &screen, 3), S_OK);
  KvOverlay_GetCompositor(KVOVERLAY_SCREEN)->pfnBlendRow(reinterpret_cast<KVRGBA*>(b.data()),
                                                        reinterpret_cast<const KVRGBA*>(s.data()), 127, 4);
  EXPECT_EQ(a, b);
}

TEST(CompositeModes, CompositorsByIndexAndGuid) {
  EXPECT_EQ(KvOverlay_GetCompositorCount(), 10);
  EXPECT_EQ(KvOverlay_GetCompositor(10), nullptr);
  EXPECT_EQ(KvOverlay_GetCompositor(-1), nullptr);
  GUID guid{};
  ASSERT_TRUE(KvOverlay_GetCompositorGUID(KVOVERLAY_BURN, &guid));
  EXPECT_EQ(guid.Data1, 0xF7382D2Cu);
  EXPECT_EQ(KvOverlay_GetCompositor(&guid), KvOverlay_GetCompositor(KVOVERLAY_BURN));
  EXPECT_EQ(KvOverlay_GetCompositorIndex(&guid), KVOVERLAY_BURN);
  // Flipping one bit of the last byte makes an id that no compositor has, so a lookup that ignored
  // the tail would be caught.
  guid.Data4[7] ^= 1;
  EXPECT_EQ(KvOverlay_GetCompositorIndex(&guid), -1);
  EXPECT_FALSE(KvOverlay_GetCompositorGUID(10, &guid));
  // Room for three characters and the terminator: "Cut" just fits, and the screen compositor's
  // name is cut to "Scr" while the call still succeeds.
  WCHAR name[4];
  ASSERT_EQ(KvOverlay_GetCompositor(KVOVERLAY_CUT)->pfnGetInfo(name, 4, nullptr), S_OK);
  EXPECT_EQ(std::u16string(name), u"Cut");
  ASSERT_EQ(KvOverlay_GetCompositor(KVOVERLAY_SCREEN)->pfnGetInfo(name, 4, nullptr), S_OK);
  EXPECT_EQ(std::u16string(name), u"Scr");
  WCHAR full[32];
  KvOverlay_GetCompositor(KVOVERLAY_DIFFERENCESQUARED)->pfnGetInfo(full, 32, nullptr);
  EXPECT_EQ(std::u16string(full), u"Difference Squared");
}

// Owns one picture for the length of a test. Copying an object would free the picture twice, so
// build it in place.
struct CompositeDib {
  explicit CompositeDib(int type, LONG w, LONG h, BYTE fill) {
    EXPECT_EQ(KvDibAlloc(&dib, type, w, h, nullptr, 0, KVDIB_ZEROINIT), S_OK);
    // Sets every byte, alpha included, to the same value.
    std::memset(KvDibBitsOrDefault(dib, nullptr), fill, dib->biSizeImage);
  }
  ~CompositeDib() { KvDibFree(dib, 0); }
  // Pixel (x, y) counted from the top.
  BYTE* At(LONG x, LONG y) const {
    // Rows are stored from the bottom up: in a picture 5 high, the top row y = 0 is stored row 4.
    return KvDibBitsOrDefault(dib, nullptr) + (dib->biHeight - 1 - y) * KvDibGetStride(dib, 0) +
           x * (dib->biBitCount / 8);
  }
  BITMAPINFOHEADER* dib = nullptr;
};

TEST(CompositeDibs, SubPixelEdgesTakePartialStrength) {
  constexpr LONG one = 16384;
  // The source is 200 throughout, so every interpolated sample is 200 as well and any lower value
  // comes from the coverage of the edge.
  CompositeDib dst(KVPT_RGBA32, 8, 5, 0), src(KVPT_RGBA32, 4, 2, 200);
  const tKVCOMPOSITEPARAMS params{16, KVCOMPOSITE_BLEND, 1.0f, nullptr};
  // Shifted by half a pixel: the picture spans columns 1-5 and rows 1-3.
  const RECT to{one + one / 2, one + one / 2, 5 * one + one / 2, 3 * one + one / 2};
  ASSERT_EQ(KvDibComposite(dst.dib, nullptr, &to, 0, src.dib, nullptr, nullptr, 0, &params, KVCOMPOSITE_SUBPIXEL),
            S_OK);
  EXPECT_EQ(dst.At(0, 1)[0], 0);
  // A half-pixel shift both ways covers a quarter of the corner pixel: 200 * 63 / 256 = 49. The
  // edge beside it is half covered and gives 200 * 127 / 256 = 99.
  EXPECT_EQ(dst.At(1, 1)[0], 200 * 63 / 256);   // a corner: a quarter covered, f = 63
  EXPECT_EQ(dst.At(2, 1)[0], 200 * 127 / 256);  // an edge: half covered
  EXPECT_EQ(dst.At(2, 2)[0], 200);              // inside: the sample itself
  EXPECT_EQ(dst.At(5, 3)[0], 200 * 63 / 256);
  EXPECT_EQ(dst.At(6, 2)[0], 0);
}

TEST(CompositeDibs, WholePixelSubPixelRectanglesEqualTheUnscaledPath) {
  constexpr LONG one = 16384;
  CompositeDib a(KVPT_RGBA32, 9, 7, 0), b(KVPT_RGBA32, 9, 7, 0), src(KVPT_RGBA32, 5, 4, 0);
  std::mt19937 rng(5);
  for (DWORD i = 0; i < src.dib->biSizeImage; ++i) KvDibBitsOrDefault(src.dib, nullptr)[i] = BYTE(rng());
  for (DWORD i = 0; i < a.dib->biSizeImage; ++i) {
    // The same random byte goes into both destinations, so any later difference comes from the
    // composite.
    KvDibBitsOrDefault(a.dib, nullptr)[i] = KvDibBitsOrDefault(b.dib, nullptr)[i] = BYTE(rng());
  }
  const tKVCOMPOSITEPARAMS params{16, KVCOMPOSITE_SRCALPHA, 0.7f, nullptr};
  // Both rectangles name the same place, columns 2 to 6 and rows 1 to 4, once in pixels and once
  // in 16384ths. The size equals the 5 x 4 source, so neither path scales.
  const RECT whole{2, 1, 7, 5}, sub{2 * one, one, 7 * one, 5 * one};
  ASSERT_EQ(KvDibComposite(a.dib, nullptr, &whole, 0, src.dib, nullptr, nullptr, 0, &params, 0), S_OK);
  ASSERT_EQ(KvDibComposite(b.dib, nullptr, &sub, 0, src.dib, nullptr, nullptr, 0, &params, KVCOMPOSITE_SUBPIXEL), S_OK);
  EXPECT_EQ(0, std::memcmp(KvDibBitsOrDefault(a.dib, nullptr), KvDibBitsOrDefault(b.dib, nullptr), a.dib->biSizeImage));
}

TEST(CompositeDibs, PixelTypeRefusals) {
  CompositeDib d32(KVPT_RGBA32, 4, 4, 0), s24(KVPT_RGB24, 4, 4, 9), f1(KVPT_RGBAF, 4, 4, 0), f2(KVPT_RGBAF, 4, 4, 0);
  const tKVCOMPOSITEPARAMS params{16, KVCOMPOSITE_BLEND, 1.0f, nullptr};
  // Source and destination of different pixel types count as a bad argument, unlike the matching
  // float pair below, which is reported as not implemented.
  EXPECT_EQ(KvDibComposite(d32.dib, nullptr, nullptr, 0, s24.dib, nullptr, nullptr, 0, &params, 0), E_INVALIDARG);
  EXPECT_EQ(KvDibComposite(d32.dib, nullptr, nullptr, 0, f1.dib, nullptr, nullptr, 0, &params, 0), E_INVALIDARG);
  EXPECT_EQ(KvDibComposite(d32.dib, nullptr, nullptr, 0, s24.dib, nullptr, nullptr, 0, nullptr, 0), E_INVALIDARG);
  // Float pictures have no composite kernels on either path.
  const RECT shifted{8192, 0, 4 * 16384 + 8192, 4 * 16384};
  EXPECT_EQ(KvDibComposite(f1.dib, nullptr, &shifted, 0, f2.dib, nullptr, nullptr, 0, &params, KVCOMPOSITE_SUBPIXEL),
            E_NOTIMPL);
  EXPECT_EQ(KvDibComposite(f1.dib, nullptr, nullptr, 0, f2.dib, nullptr, nullptr, 0, &params, 0), E_NOTIMPL);
  // The overlay mode takes its operation from the compositor pointer, so leaving that null is
  // refused.
  const tKVCOMPOSITEPARAMS noCompositor{16, KVCOMPOSITE_OVERLAY, 1.0f, nullptr};
  EXPECT_EQ(KvDibComposite(d32.dib, nullptr, nullptr, 0, d32.dib, nullptr, nullptr, 0, &noCompositor, 0),
            E_INVALIDARG);
}

}  // namespace
