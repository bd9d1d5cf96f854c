// Preparing pixel regions and sampling them between pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tarnk/imageproc/regions.h"
#include "tarnk/imaging/dib.h"

namespace {

// Checks how rectangles are cut to their pictures and how pixels are then sampled at fractional
// positions. The preparation tests feed small in-memory pictures to the helpers and compare the
// returned size, row pointers and result codes with values worked out by hand. The sampling test
// gives its pixels values that grow evenly with x and y, so an expected blend is a simple mean of
// its neighbours.
TEST(RegionPrepare, SetClipsTheRectangleToTheClip) {
  std::vector<BYTE> bits(10 * 10 * 4);
  const RECT clip{0, 0, 10, 10};
  const struct {
    RECT rect;
    LONG width, height;
    ptrdiff_t offset;
  } cases[] = {
      {{2, 3, 5, 7}, 3, 4, 3 * 40 + 2 * 4},
      {{-2, -1, 3, 2}, 3, 2, 0},        // cut on the left and top
      {{8, 8, 14, 12}, 2, 2, 8 * 40 + 8 * 4},
      {{20, 20, 30, 30}, 0, 0, -1},     // wholly outside: an empty region
  };
  for (const auto& c : cases) {
    // The -1 start values show that the call writes both sizes, even the 0 x 0 of an empty region.
    LONG w = -1, h = -1;
    BYTE* first = nullptr;
    ASSERT_EQ(KvDibPrepareSet(&w, &h, &first, bits.data(), &clip, 40, &c.rect, 4), S_OK);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    // An offset of -1 marks a region with no first pixel to compare. Elsewhere it is top * 40 +
    // left * 4, so the first case expects 3 * 40 + 2 * 4 = 128.
    if (c.offset >= 0) {
      EXPECT_EQ(first - bits.data(), c.offset);
    }
  }
  LONG w, h;
  BYTE* first;
  EXPECT_EQ(KvDibPrepareSet(&w, &h, &first, bits.data(), nullptr, 40, nullptr, 4), E_POINTER);
}

TEST(RegionPrepare, CopyPairsTheRectangles) {
  std::vector<BYTE> dst(20 * 20 * 4), src(20 * 20 * 4);
  const LONG stride = 80;
  const struct {
    const char* what;
    RECT dstClip, dstRect, srcClip, srcRect;
    HRESULT result;
    LONG width;
    LONG dstLeft, srcLeft;
  } cases[] = {
      {"different sizes", {0, 0, 20, 20}, {0, 0, 10, 10}, {0, 0, 20, 20}, {0, 0, 10, 12}, E_INVALIDARG, 0, 0, 0},
      {"destination cut on the left", {3, 0, 20, 20}, {0, 0, 10, 10}, {0, 0, 20, 20}, {5, 0, 15, 10}, S_OK, 7, 3, 8},
      {"source cut on the left", {0, 0, 20, 20}, {0, 0, 10, 10}, {3, 0, 20, 20}, {0, 0, 10, 10}, E_INVALIDARG, 0, 0, 0},
      {"both cut to 7", {0, 0, 7, 20}, {0, 0, 10, 10}, {3, 0, 20, 20}, {0, 0, 10, 10}, S_OK, 7, 0, 3},
      {"no overlap", {0, 0, 20, 20}, {30, 30, 40, 40}, {0, 0, 20, 20}, {0, 0, 10, 10}, S_OK, 0, 0, 0},
  };
  // A cut on the destination's left moves the source start by the same amount: 3 columns lost turn
  // source column 5 into 8. A cut on the source alone leaves 7 columns against 10 and is refused.
  // When both sides end up 7 wide the pair is accepted, starting here at destination column 0 and
  // source column 3.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LONG w = -1, h = -1;
    BYTE *s = nullptr, *d = nullptr;
    ASSERT_EQ(KvDibPrepareCopy(&w, &h, &s, &d, dst.data(), &c.dstClip, stride, &c.dstRect, src.data(), &c.srcClip,
                               stride, &c.srcRect, 4),
              c.result);
    // A refused pair must report width 0 as well, not the -1 set above.
    EXPECT_EQ(w, c.width);
    if (w > 0) {
      EXPECT_EQ(d - dst.data(), c.dstLeft * 4);
      EXPECT_EQ(s - src.data(), c.srcLeft * 4);
    }
  }
  RECT out{};
  LONG w, h;
  BYTE *s, *d;
  const RECT dc{3, 0, 20, 20}, dr{0, 0, 10, 10}, sc{0, 0, 20, 20}, sr{5, 0, 15, 10};
  ASSERT_EQ(KvDibPrepareTransform(&out, &w, &h, &s, &d, dst.data(), &dc, stride, &dr, src.data(), &sc, stride, &sr, 4),
            S_OK);
  // The rectangle handed back is the source one after the destination's cut, 5 + 3 = 8 up to the
  // unchanged 15.
  EXPECT_EQ(out.left, 8);
  EXPECT_EQ(out.right, 15);
}

TEST(RegionPrepare, PluginParamFillsTheRecord) {
  BITMAPINFOHEADER *dst = nullptr, *src = nullptr, *grey = nullptr;
  ASSERT_EQ(KvDibAlloc(&dst, KVPT_RGBA32, 8, 6, nullptr, 0, KVDIB_ZEROINIT), S_OK);
  ASSERT_EQ(KvDibAlloc(&src, KVPT_RGBA32, 8, 6, nullptr, 0, KVDIB_ZEROINIT), S_OK);
  ASSERT_EQ(KvDibAlloc(&grey, KVPT_GRAY8, 8, 6, nullptr, 0, KVDIB_ZEROINIT), S_OK);
  tKVDIBPLUGINPARAM p;
  BOOL isFloat = TRUE, isEmpty = TRUE;
  const RECT r{1, 1, 5, 4};
  ASSERT_EQ(DibPreparePluginParam(&p, dst, nullptr, &r, 0, src, nullptr, &r, 0, 99, &isFloat, &isEmpty), S_OK);
  EXPECT_FALSE(isFloat);
  EXPECT_FALSE(isEmpty);
  EXPECT_EQ(p.width, 4);
  EXPECT_EQ(p.height, 3);
  EXPECT_EQ(p.dstStride, 32);
  EXPECT_EQ(p.user, 99u);
  // The offset is 2 * 32 + 4 = 68. It fits rows stored bottom-up: picture rows 5 and 4 lie before
  // the rectangle's lowest row 3, and its left edge is one pixel in.
  EXPECT_EQ(p.dstFirst, KvDibBitsOrDefault(dst, nullptr) + (6 - 4) * 32 + 4);
  EXPECT_EQ(DibPreparePluginParam(&p, dst, nullptr, &r, 0, grey, nullptr, &r, 0, 0, &isFloat, &isEmpty), E_INVALIDARG);
  const RECT outside{20, 20, 30, 30};
  ASSERT_EQ(DibPreparePluginParam(&p, dst, nullptr, &outside, 0, src, nullptr, &outside, 0, 0, &isFloat, &isEmpty),
            S_OK);
  // A rectangle wholly outside is reported through this flag with S_OK, so a caller has to test it
  // besides the result code.
  EXPECT_TRUE(isEmpty);
  for (auto* dib : {dst, src, grey}) KvDibFree(dib, 0);
}

TEST(RegionSubPixel, SafeFetchesAtTheEdges) {
  // 3 x 2 pixels: channel 0 of pixel (x, y) is 10 x + 100 y.
  std::vector<BYTE> bits(3 * 2 * 4, 0);
  std::vector<float> fbits(3 * 2 * 4, 0.0f);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      bits[size_t((y * 3 + x) * 4)] = BYTE(10 * x + 100 * y);
      fbits[size_t((y * 3 + x) * 4)] = float(10 * x + 100 * y) / 256.0f;
    }
  }
  auto fetch = [&](LONG x, LONG y, int* got) {
    // Starting with all bits set shows that a fetch outside the picture clears the pixel as well
    // as returning 0.
    DWORD out = 0xFFFFFFFF;
    *got = KvGetSubPixel32Safe(&out, bits.data(), 3, 2, 12, x, y);
    return int(out & 0xFF);
  };
  int got = 0;
  EXPECT_EQ(fetch(0, 0, &got), 0);
  EXPECT_EQ(got, 1);
  // Positions count 16384 to the pixel, so 8192 is halfway and the four neighbours weigh the same:
  // 220 / 4 = 55.
  EXPECT_EQ(fetch(8192, 8192, &got), (0 + 10 + 100 + 110) / 4);
  EXPECT_EQ(fetch(2 * 16384 + 8192, 0 + 8192, &got), (20 + 120) / 2);  // last column: vertical only
  EXPECT_EQ(fetch(8192, 16384 + 8192, &got), (100 + 110) / 2);          // last row: horizontal only
  EXPECT_EQ(fetch(2 * 16384 + 8192, 16384 + 8192, &got), 120);          // last pixel itself
  EXPECT_EQ(fetch(-1, 0, &got), 0);
  EXPECT_EQ(got, 0);
  // 3 * 16384 is the first position past the last column, so the valid range ends just below it.
  EXPECT_EQ(fetch(3 * 16384, 0, &got), 0);
  EXPECT_EQ(got, 0);
  // The float fetch extrapolates a little to the left of column 0.
  KVRGBAFLOAT f;
  ASSERT_EQ(KvGetSubPixel128Safe(&f, reinterpret_cast<BYTE*>(fbits.data()), 3, 2, 48, -8192, 0), 1);
  // Half a step left of column 0 continues the slope of 10 per pixel: 0 - 0.5 * 10 = -5, over 256.
  EXPECT_NEAR(f.blue, -5.0f / 256.0f, 1e-6);
  KVRGBA fast;
  // The fast fetches are given no picture size, so the caller must keep the position and its
  // neighbours inside the buffer.
  KvGetSubPixel32Fast(&fast, bits.data(), 12, 0, 0);
  EXPECT_EQ(fast.blue, 0);
  // The base pointer is moved on by one 16-byte pixel, so position 0 means pixel 1 with its value
  // 10 / 256.
  KvGetSubPixel128Fast(&f, reinterpret_cast<BYTE*>(fbits.data()) + 16, 48, 0, 0);
  EXPECT_EQ(f.blue, 10.0f / 256.0f);
}

}  // namespace
