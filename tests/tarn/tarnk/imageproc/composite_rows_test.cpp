// The vector composite rows equal the per-pixel form byte for byte, in every
// vector version, on rows of every remainder and on alphas at both ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "tarnk/dsp/kernels/cpufeatures.h"
#include "tarnk/imageproc/composite.h"
#include "tarnk/imageproc/composite_modes.h"
#include "tarnk/imageproc/composite_rows.h"
#include "tarnk/imaging/dib.h"

namespace {

// Repeatable pixel data: the same count and seed give the same bytes, which lets two buffers start
// out equal. Every third pixel gets an extreme alpha in turn: pixel 0 gets 0, pixel 3 gets 255,
// pixel 6 gets 0.
std::vector<BYTE> Pixels(size_t count, uint32_t seed) {
  std::vector<BYTE> p(count * 4);
  for (size_t i = 0; i < p.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    // The top byte is used because the low bits of a generator modulo 2^32 repeat after short
    // periods.
    p[i] = BYTE(seed >> 24);
  }
  // Alphas of 0 and 255 come often in pictures; give them a share.
  for (size_t i = 0; i < count; i += 3) p[4 * i + 3] = (i / 3) % 2 ? 255 : 0;
  return p;
}

// Gives the per-pixel form of each mode one common signature, so the table can hold it as a plain
// function pointer.
template <int Mode>
void PixelRow(BYTE* d, const BYTE* s, LONG count, int q) {
  for (LONG x = 0; x < count; ++x) kvcomposite::CompositePixel<Mode>(d + 4 * x, s + 4 * x, q);
}

TEST(CompositeRows, VectorRowsEqualThePixelFormInEveryVersion) {
  struct Case {
    const char* name;
    int mode;
    // Strength on a scale where 8192 is one half.
    int q;
    // Must be instantiated for the same mode as the field above, or the two sides would compare
    // different operations.
    void (*pixel)(BYTE*, const BYTE*, LONG, int);
  } cases[] = {
      {"add, full", KVCOMPOSITE_ADD, kvcomposite::kFull, &PixelRow<KVCOMPOSITE_ADD>},
      {"add, half", KVCOMPOSITE_ADD, 8192, &PixelRow<KVCOMPOSITE_ADD>},
      {"add, odd strength", KVCOMPOSITE_ADD, 12345, &PixelRow<KVCOMPOSITE_ADD>},
      {"add, none", KVCOMPOSITE_ADD, 0, &PixelRow<KVCOMPOSITE_ADD>},
      {"over, full", KVCOMPOSITE_SRCALPHA, kvcomposite::kFull, &PixelRow<KVCOMPOSITE_SRCALPHA>},
      {"over, half", KVCOMPOSITE_SRCALPHA, 8192, &PixelRow<KVCOMPOSITE_SRCALPHA>},
      {"over, odd strength", KVCOMPOSITE_SRCALPHA, 16383, &PixelRow<KVCOMPOSITE_SRCALPHA>},
      {"over, faint", KVCOMPOSITE_SRCALPHA, 65, &PixelRow<KVCOMPOSITE_SRCALPHA>},
      {"blend, half", KVCOMPOSITE_BLEND, 8192, &PixelRow<KVCOMPOSITE_BLEND>},
      {"blend, odd strength", KVCOMPOSITE_BLEND, 12345, &PixelRow<KVCOMPOSITE_BLEND>},
      {"blend, none", KVCOMPOSITE_BLEND, 0, &PixelRow<KVCOMPOSITE_BLEND>},
  };
  for (const Case& c : cases) {
    // The lengths fall on and beside multiples of 4, 8 and 16, so both empty and short remainders
    // occur; 1921 adds a long row with one pixel over.
    for (LONG count : {1, 3, 4, 7, 8, 9, 15, 16, 17, 1921}) {
      const std::vector<BYTE> s = Pixels(size_t(count), 7u + uint32_t(count));
      const std::vector<BYTE> d0 = Pixels(size_t(count), 99u + uint32_t(count));
      std::vector<BYTE> want = d0;
      c.pixel(want.data(), s.data(), count, c.q);
      // Level 0 leaves no vector features to use and -1 is the setting restored afterwards, so the
      // same row passes through different code.
      for (LONG level : {LONG{-1}, static_cast<LONG>(KVCPU_SSE2), LONG{0}}) {
        KvDsp_SetCpuFeaturesOverride(level);
        std::vector<BYTE> got = d0;
        // The vector form returns how many pixels it finished from the left, possibly none. The
        // pixel form takes over at that point, so the joined row must equal one done by the pixel
        // form alone.
        const LONG done = kvcomposite::VectorRow(c.mode, got.data(), s.data(), count, c.q);
        ASSERT_LE(done, count);
        c.pixel(got.data() + 4 * done, s.data() + 4 * done, count - done, c.q);
        EXPECT_EQ(std::memcmp(got.data(), want.data(), want.size()), 0)
            << c.name << ", " << count << " pixels, cpu word " << level;
        // Without this check a vector form that did nothing would pass, since the pixel form would
        // finish the whole row.
        if (level != 0 && count >= 16) {
          EXPECT_GT(done, 0) << c.name << ": a vector form serves";
        }
      }
      // The override outlasts the loop, so it is put back for the code that runs next.
      KvDsp_SetCpuFeaturesOverride(-1);
    }
  }
}

// The weighted cross-fade's pixel form, as the blend runs it.
void PixelCrossFade(BYTE* d, const BYTE* s, LONG count, int ws, int wd) {
  // With weights of at most 16384 together the result cannot pass 255, so the clamp matters only
  // above that: 200 and 200 at full weight each give 400, held at 255.
  const bool limit = ws + wd > 16384;
  for (LONG i = 0; i < count * 4; ++i) {
    const int v = (s[i] * ws + d[i] * wd) / 16384;
    d[i] = BYTE(limit && v > 255 ? 255 : v);
  }
}

TEST(CompositeRows, CrossFadeRowsEqualThePixelFormAndLeaveNegativeWeightsToIt) {
  // The pairs cover sums equal to, above and below 16384, each picture alone, and one negative
  // weight.
  const struct {
    int ws, wd;
  } weights[] = {{8192, 8192}, {16384, 16384}, {12000, 9000}, {0, 16384}, {16384, 0}, {5000, 3000}, {-100, 16384}};
  for (const auto& w : weights) {
    for (LONG count : {1, 5, 8, 13, 1920}) {
      const std::vector<BYTE> s = Pixels(size_t(count), 3u + uint32_t(count));
      const std::vector<BYTE> d0 = Pixels(size_t(count), 41u + uint32_t(count));
      std::vector<BYTE> want = d0;
      PixelCrossFade(want.data(), s.data(), count, w.ws, w.wd);
      for (LONG level : {LONG{-1}, static_cast<LONG>(KVCPU_SSE2), LONG{0}}) {
        KvDsp_SetCpuFeaturesOverride(level);
        std::vector<BYTE> got = d0;
        const LONG done = kvcomposite::CrossFadeRow(got.data(), s.data(), count, w.ws, w.wd);
        // A negative weight must be declined outright, leaving the whole row to the pixel form.
        if (w.ws < 0) {
          EXPECT_EQ(done, 0);
        }
        PixelCrossFade(got.data() + 4 * done, s.data() + 4 * done, count - done, w.ws, w.wd);
        EXPECT_EQ(std::memcmp(got.data(), want.data(), want.size()), 0)
            << "weights " << w.ws << "/" << w.wd << ", " << count << " pixels, cpu word " << level;
      }
      KvDsp_SetCpuFeaturesOverride(-1);
    }
  }
}

}  // namespace

namespace {

// The bilinear sample of one destination pixel, as the sub-pixel composite's
// pixel form takes it.
void SampleRowsReference(BYTE* out, const BYTE* r0, const BYTE* r1, LONG u, LONG stepX, int fy, LONG count) {
  for (LONG k = 0; k < count; ++k) {
    // Positions count in 1/16384 of a pixel. From u = 8192 with step 16384, the pixel k = 1 is at
    // 24576: source pixel 1 with a fraction of 8192.
    const LONG at = u + k * stepX, i = at / 16384;
    const int fx = int(at % 16384);
    // Each weight is truncated on its own, so the four can add up to as little as 16381. The
    // vector form has to truncate at the same places to match byte for byte.
    const int w00 = ((16384 - fy) * (16384 - fx)) >> 14, w10 = ((16384 - fy) * fx) >> 14;
    const int w01 = (fy * (16384 - fx)) >> 14, w11 = (fy * fx) >> 14;
    for (int c = 0; c < 4; ++c)
      out[4 * k + c] = BYTE((r0[4 * i + c] * w00 + r0[4 * i + 4 + c] * w10 + r1[4 * i + c] * w01 +
                             r1[4 * i + 4 + c] * w11) >> 14);
  }
}

TEST(CompositeRows, SampledRowsEqualThePixelForm) {
  const std::vector<BYTE> r0 = Pixels(700, 3), r1 = Pixels(700, 4);
  struct Case {
    LONG u, stepX;
    int fy;
  } cases[] = {{0, 16384, 0}, {8192, 16384, 8192}, {5, 16392, 16383}, {12345, 9000, 777}, {100, 30000, 1}};
  for (const Case& c : cases) {
    // Keeps the last position below 698 whole pixels. The sample also reads the right-hand
    // neighbour, at most pixel 698, which is inside the 700 available.
    const LONG count = LONG((int64_t(698) * 16384 - c.u) / c.stepX);
    std::vector<BYTE> want(size_t(count) * 4), got(size_t(count) * 4, 0);
    SampleRowsReference(want.data(), r0.data(), r1.data(), c.u, c.stepX, c.fy, count);
    const LONG done = kvcomposite::SampleRow(got.data(), r0.data(), r1.data(), c.u, c.stepX, c.fy, count);
    ASSERT_LE(done, count);
    // Only the finished pixels are compared; nothing fills in the rest here.
    EXPECT_EQ(std::memcmp(got.data(), want.data(), size_t(done) * 4), 0) << c.u << " step " << c.stepX;
    if (kvdsp::ChooseVectorLevel() == kvdsp::VectorLevel::kAvx2) {
      // With AVX2 fewer than eight pixels may be left over.
      EXPECT_GT(done, count - 8);
    }
  }
}

// Sub-pixel composites with the vector runs equal the pixel form, for every
// mode, full and part strength, on shifted, enlarged and reduced rectangles.
TEST(CompositeRows, SubPixelCompositesEqualThePixelForm) {
  constexpr LONG one = 16384;
  // Allocates a picture and fills all its bytes from the seed. The caller frees it with KvDibFree.
  auto picture = [](LONG w, LONG h, uint32_t seed) {
    BITMAPINFOHEADER* dib = nullptr;
    EXPECT_EQ(KvDibAlloc(&dib, KVPT_RGBA32, w, h, nullptr, 0, KVDIB_ZEROINIT), S_OK);
    const std::vector<BYTE> p = Pixels(size_t(dib->biSizeImage / 4), seed);
    std::memcpy(KvDibBitsOrDefault(dib, nullptr), p.data(), dib->biSizeImage);
    return dib;
  };
  BITMAPINFOHEADER* src = picture(301, 57, 11);
  // Edges are in 1/16384 of a pixel. The first rectangle is exactly 301 x 57, the source's own
  // size, so it shifts without scaling; all three fit the 420 x 80 destination.
  const RECT rects[] = {
      {3 * one + 8192, 5000, 304 * one + 8192, 57 * one + 5000},  // shifted
      {one / 3, one / 5, 410 * one + 77, 70 * one + 9},           // enlarged
      {2 * one + 1, 3 * one + 2, 180 * one + 3, 40 * one + 4},    // reduced
  };
  for (int mode = 0; mode < KVCOMPOSITE_MODECOUNT; ++mode) {
    if (mode == KVCOMPOSITE_OVERLAY) continue;
    for (float opacity : {1.0f, 0.6f}) {
      for (const RECT& r : rects) {
        const tKVCOMPOSITEPARAMS params{16, mode, opacity, nullptr};
        // Compositing writes into the destination, so each case needs two fresh pictures with
        // equal contents.
        BITMAPINFOHEADER* want = picture(420, 80, 21);
        BITMAPINFOHEADER* got = picture(420, 80, 21);
        // The expected picture is made with the vector code switched off, and the override is
        // lifted before the second composite. Swapping or dropping these calls would compare a
        // path with itself.
        KvDsp_SetCpuFeaturesOverride(0);
        ASSERT_EQ(KvDibComposite(want, nullptr, &r, 0, src, nullptr, nullptr, 0, &params, KVCOMPOSITE_SUBPIXEL), S_OK);
        KvDsp_SetCpuFeaturesOverride(-1);
        ASSERT_EQ(KvDibComposite(got, nullptr, &r, 0, src, nullptr, nullptr, 0, &params, KVCOMPOSITE_SUBPIXEL), S_OK);
        EXPECT_EQ(std::memcmp(KvDibBitsOrDefault(want, nullptr), KvDibBitsOrDefault(got, nullptr), want->biSizeImage),
                  0)
            << "mode " << mode << ", opacity " << opacity << ", rectangle from " << r.left;
        KvDibFree(want, 0);
        KvDibFree(got, 0);
      }
    }
  }
  KvDibFree(src, 0);
}

}  // namespace
