// The direct raster-operation loops and the blending row against the
// pixel-by-pixel rules they stand in for, at every length around the
// four-pixel steps and with values in all 32 bits.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/gdi/alpha_rows.h"
#include "platform/gdi/colour.h"
#include "platform/gdi/rop_rows.h"

namespace {

std::vector<uint32_t> RandomRow(std::mt19937& rng, int n) {
  std::vector<uint32_t> v(static_cast<size_t>(n));
  for (auto& x : v) x = rng();
  return v;
}

TEST(GdiRows, DirectOperationsGiveTheEvaluatorsBits) {
  // Full codes and bare code bytes alike: the evaluator reads only the byte.
  const DWORD direct[] = {SRCCOPY, SRCINVERT, SRCAND, SRCPAINT, MERGECOPY, PATCOPY,
                          PATINVERT, DSTINVERT, BLACKNESS, WHITENESS, 0x00660000, 0x005A0000};
  std::mt19937 rng(7);
  for (DWORD rop : direct) {
    for (uint32_t mask : {0xFFFFFFFFu, 0x00FFFFFFu}) {
      for (bool withSource : {true, false}) {
        for (int n : {0, 1, 3, 4, 5, 8, 11, 64}) {
          const auto s = RandomRow(rng, n), d = RandomRow(rng, n);
          const uint32_t p = rng();
          std::vector<uint32_t> want = d, got = d;
          for (int i = 0; i < n; ++i) want[i] = GdiRop3(rop, p, withSource ? s[i] : 0, d[i]) & mask;
          ASSERT_TRUE(GdiRopRow(rop, got.data(), withSource ? s.data() : nullptr, p, n, mask));
          EXPECT_EQ(got, want) << std::hex << rop << " mask " << mask << " n " << std::dec << n
                               << (withSource ? "" : " without source");
        }
      }
    }
  }
}

TEST(GdiRows, OtherOperationsAreLeftToTheEvaluator) {
  uint32_t d[4] = {1, 2, 3, 4};
  const uint32_t s[4] = {5, 6, 7, 8};
  for (DWORD rop : {NOTSRCCOPY, MERGEPAINT, PATPAINT, SRCERASE, static_cast<DWORD>(0x00B8074A)}) {
    EXPECT_FALSE(GdiRopRow(rop, d, s, 9, 4, 0xFFFFFFFFu)) << std::hex << rop;
    EXPECT_EQ(d[0], 1u);
    EXPECT_EQ(d[3], 4u);
  }
}

TEST(GdiRows, BlendRowMatchesThePixelRule) {
  std::mt19937 rng(11);
  for (bool perPixel : {true, false}) {
    for (uint32_t sca : {0u, 1u, 127u, 128u, 254u, 255u}) {
      for (int n : {0, 1, 3, 4, 7, 8, 12, 15, 33}) {
        // Random pixels, premultiplied or not (channels above alpha sum past
        // 255 and must limit), with the extremes mixed in.
        auto s = RandomRow(rng, n), d = RandomRow(rng, n);
        if (n > 2) s[0] = 0xFFFFFFFFu, s[1] = 0, d[1] = 0xFFFFFFFFu, s[2] = 0x00FFFFFFu;
        std::vector<uint32_t> want = d, got = d;
        for (int i = 0; i < n; ++i) want[i] = GdiBlendPixel(s[i], d[i], sca, perPixel);
        GdiBlendRow(got.data(), s.data(), n, sca, perPixel);
        EXPECT_EQ(got, want) << (perPixel ? "per pixel" : "constant") << " sca " << sca << " n " << n;
      }
    }
  }
}

}  // namespace
