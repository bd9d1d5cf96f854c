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

namespace {

std::vector<BYTE> Pixels(size_t count, uint32_t seed) {
  std::vector<BYTE> p(count * 4);
  for (size_t i = 0; i < p.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    p[i] = BYTE(seed >> 24);
  }
  // Alphas of 0 and 255 come often in pictures; give them a share.
  for (size_t i = 0; i < count; i += 3) p[4 * i + 3] = (i / 3) % 2 ? 255 : 0;
  return p;
}

template <int Mode>
void PixelRow(BYTE* d, const BYTE* s, LONG count, int q) {
  for (LONG x = 0; x < count; ++x) kvcomposite::CompositePixel<Mode>(d + 4 * x, s + 4 * x, q);
}

TEST(CompositeRows, VectorRowsEqualThePixelFormInEveryVersion) {
  struct Case {
    const char* name;
    int mode;
    int q;
    void (*pixel)(BYTE*, const BYTE*, LONG, int);
  } cases[] = {
      {"add, full", KVCOMPOSITE_ADD, kvcomposite::kFull, &PixelRow<KVCOMPOSITE_ADD>},
      {"add, half", KVCOMPOSITE_ADD, 8192, &PixelRow<KVCOMPOSITE_ADD>},
      {"add, odd strength", KVCOMPOSITE_ADD, 12345, &PixelRow<KVCOMPOSITE_ADD>},
      {"add, none", KVCOMPOSITE_ADD, 0, &PixelRow<KVCOMPOSITE_ADD>},
      {"over, full", KVCOMPOSITE_SRCALPHA, kvcomposite::kFull, &PixelRow<KVCOMPOSITE_SRCALPHA>},
  };
  for (const Case& c : cases) {
    for (LONG count : {1, 3, 4, 7, 8, 9, 15, 16, 17, 1921}) {
      const std::vector<BYTE> s = Pixels(size_t(count), 7u + uint32_t(count));
      const std::vector<BYTE> d0 = Pixels(size_t(count), 99u + uint32_t(count));
      std::vector<BYTE> want = d0;
      c.pixel(want.data(), s.data(), count, c.q);
      for (LONG level : {LONG{-1}, static_cast<LONG>(KVCPU_SSE2), LONG{0}}) {
        KvDsp_SetCpuFeaturesOverride(level);
        std::vector<BYTE> got = d0;
        const LONG done = kvcomposite::VectorRow(c.mode, got.data(), s.data(), count, c.q);
        ASSERT_LE(done, count);
        c.pixel(got.data() + 4 * done, s.data() + 4 * done, count - done, c.q);
        EXPECT_EQ(std::memcmp(got.data(), want.data(), want.size()), 0)
            << c.name << ", " << count << " pixels, cpu word " << level;
        if (level != 0 && count >= 16) {
          EXPECT_GT(done, 0) << c.name << ": a vector form serves";
        }
      }
      KvDsp_SetCpuFeaturesOverride(-1);
    }
  }
}

// The weighted cross-fade's pixel form, as the blend runs it.
void PixelCrossFade(BYTE* d, const BYTE* s, LONG count, int ws, int wd) {
  const bool limit = ws + wd > 16384;
  for (LONG i = 0; i < count * 4; ++i) {
    const int v = (s[i] * ws + d[i] * wd) / 16384;
    d[i] = BYTE(limit && v > 255 ? 255 : v);
  }
}

TEST(CompositeRows, CrossFadeRowsEqualThePixelFormAndLeaveNegativeWeightsToIt) {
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
