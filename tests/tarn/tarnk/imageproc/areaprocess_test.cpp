// Area processing: the 3 x 3 operations against a numpy model, the scaled
// mappings, the offset and the refusals, by table.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "tarnk/imageproc/areaprocess.h"
#include "tests/tarn/tarnk/imageproc/picture_ops_reference.h"
#include "tests/tarn/tarnk/imaging/imaging_test_util.h"

namespace {

using imagingtest::DibPtr;
using imagingtest::MakeDib;
using imagingtest::Px32;

// Packs the rows from y = 0 on with no padding between them, the layout exchanged with the
// reference. It expects a positive biHeight; a negative one would give an empty result.
std::vector<BYTE> AreaTopDown(const BITMAPINFOHEADER* dib) {
  std::vector<BYTE> out;
  for (LONG y = 0; y < dib->biHeight; ++y) out.insert(out.end(), Px32(dib, 0, y), Px32(dib, 0, y) + 4 * dib->biWidth);
  return out;
}

TEST(AreaProcess, ThreeByThreeOperationsMatchNumpy) {
  constexpr LONG w = 6, h = 5;
  DibPtr src = MakeDib(KVPT_RGBA32, w, h);
  // The fixed seed gives the same picture on every run, so a mismatch can be repeated.
  std::mt19937 rng(12);
  for (LONG y = 0; y < h; ++y) {
    for (LONG x = 0; x < w; ++x) {
      BYTE* p = Px32(src.get(), x, y);
      // One pixel in six on average is black, one white and one the fixed levels 90 to 93, so that
      // equal neighbours occur; the other half are random in each channel.
      const int kind = int(rng() % 6);  // black, white and repeated levels among the rest
      for (int c = 0; c < 4; ++c) p[c] = kind == 0 ? 0 : kind == 1 ? 255 : kind == 2 ? BYTE(90 + c) : BYTE(rng());
    }
  }
  const float ones[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  std::vector<BYTE> got;
  // Operation 0 divides the nine unit weights by 9, which makes it a mean; the others run with
  // divisor 1. Results are appended in the order of the reference's job string.
  for (int op = 0; op < 4; ++op) {
    DibPtr dst = MakeDib(KVPT_RGBA32, w, h);
    ASSERT_EQ(KvDibAreaProcess(dst.get(), nullptr, nullptr, 0, src.get(), nullptr, nullptr, 0, 3, 3, ones, 0.0f,
                               op == 0 ? 9.0f : 1.0f, op, 0),
              S_OK);
    const std::vector<BYTE> one = AreaTopDown(dst.get());
    got.insert(got.end(), one.begin(), one.end());
  }
  const std::vector<BYTE> want = picref::Run("area", w, h, AreaTopDown(src.get()), "0 / 1 / 2 / 3");
  // Must stop the test on a mismatch, because the slices below index want by the size of got.
  ASSERT_EQ(want.size(), got.size());
  // 6 x 5 pixels of 4 bytes make 120, so operation 2 is compared over bytes 240 to 359.
  const size_t one = size_t(w * h * 4);
  for (int op = 0; op < 4; ++op) {
    EXPECT_TRUE(std::equal(got.begin() + op * one, got.begin() + (op + 1) * one, want.begin() + op * one))
        << "operation " << op;
  }
}

// One case on a picture a single row high. The kernel's length is its width, and its height is 1.
struct AreaRow {
  const char* name;
  std::vector<BYTE> src;  // one row of grey levels
  LONG dstWidth;
  int operation;
  std::vector<float> kernel;  // one row
  float offset, divisor;
  DWORD flags;
  std::vector<int> want;  // blue of each output pixel
};

TEST(AreaProcess, RowsByTable) {
  // Going from 10 pixels to 4 reads source pixels 0, 3, 6 and 9, both ends included. An offset of
  // 1.0 counts as 256 levels, so 0.5 turns 10 into 138, and 200 is held at 255. The "newest"
  // sample is the rightmost under the kernel: for 10, 200, 30 that gives 200, 30, and 30 again
  // where the edge repeats.
  const AreaRow rows[] = {
      {"1 x 1 copy", {10, 20, 30}, 3, 0, {1}, 0, 1, 0, {10, 20, 30}},
      {"10 to 4 steps 49152", {0, 20, 40, 60, 80, 100, 120, 140, 160, 180}, 4, 0, {1}, 0, 1, 0, {0, 60, 120, 180}},
      {"offset 0.5", {10, 200}, 2, 0, {1}, 0.5f, 1, 0, {138, 255}},
      {"offset 1.0 lifts to full", {10, 0}, 2, 0, {1}, 1.0f, 1, 0, {255, 255}},
      {"offset -1/65536 takes a level", {10, 0}, 2, 0, {1}, -1.0f / 65536, 1, 0, {9, 0}},
      {"divisor -1 clamps to 0", {10, 200}, 2, 0, {1}, 0, -1, 0, {0, 0}},
      {"all weights 0: the offset", {10, 200}, 2, 0, {0, 0, 0}, 0.25f, 1, 0, {64, 64}},
      {"minimum, zero weights: newest", {10, 200, 30}, 3, 1, {0, 0, 0}, 0, 1, 0, {200, 30, 30}},
      {"other operation: newest", {10, 200, 30}, 3, 7, {1, 1, 1}, 0, 1, 0, {200, 30, 30}},
      {"maximum of black: newest", {0, 0, 0}, 3, 3, {1, 1, 1}, 0, 1, 0, {0, 0, 0}},
  };
  for (const AreaRow& r : rows) {
    SCOPED_TRACE(r.name);
    const LONG sw = LONG(r.src.size());
    DibPtr src = MakeDib(KVPT_RGBA32, sw, 1), dst = MakeDib(KVPT_RGBA32, r.dstWidth, 1);
    // All four channels get the same level, so checking blue alone is enough.
    for (LONG x = 0; x < sw; ++x) std::fill(Px32(src.get(), x, 0), Px32(src.get(), x, 0) + 4, r.src[size_t(x)]);
    ASSERT_EQ(KvDibAreaProcess(dst.get(), nullptr, nullptr, 0, src.get(), nullptr, nullptr, 0, int(r.kernel.size()),
                               1, r.kernel.data(), r.offset, r.divisor, r.operation, r.flags),
              S_OK);
    for (LONG x = 0; x < r.dstWidth; ++x) EXPECT_EQ(Px32(dst.get(), x, 0)[0], r.want[size_t(x)]) << "pixel " << x;
  }
}

TEST(AreaProcess, HalvingSamplesTheCentresOfTwoByTwoBlocks) {
  DibPtr src = MakeDib(KVPT_RGBA32, 4, 4), dst = MakeDib(KVPT_RGBA32, 2, 2);
  for (LONG y = 0; y < 4; ++y) {
    // The highest level is 40 * 3 + 8 * 3 = 144, so nothing wraps in a byte.
    for (LONG x = 0; x < 4; ++x) std::fill(Px32(src.get(), x, y), Px32(src.get(), x, y) + 4, BYTE(40 * x + 8 * y));
  }
  const float one = 1;
  ASSERT_EQ(KvDibAreaProcess(dst.get(), nullptr, nullptr, 0, src.get(), nullptr, nullptr, 0, 1, 1, &one, 0, 1, 0,
                             0x30),
            S_OK);
  for (LONG y = 0; y < 2; ++y) {
    for (LONG x = 0; x < 2; ++x) {
      // The kernel is a single weight of 1, so any averaging comes from where the sample falls.
      // Output pixel (1, 0) covers columns 2 and 3 of rows 0 and 1: (80 + 120) / 2 + (0 + 8) / 2 =
      // 104.
      const int mean = (40 * (2 * x) + 40 * (2 * x + 1)) / 2 + (8 * (2 * y) + 8 * (2 * y + 1)) / 2;
      EXPECT_NEAR(Px32(dst.get(), x, y)[0], mean, 1) << x << "," << y;
    }
  }
}

TEST(AreaProcess, Refusals) {
  DibPtr a = MakeDib(KVPT_RGBA32, 2, 2);
  const float k = 1;
  EXPECT_EQ(KvDibAreaProcess(a.get(), nullptr, nullptr, 0, a.get(), nullptr, nullptr, 0, 0, 1, &k, 0, 1, 0, 0),
            E_INVALIDARG);
  EXPECT_EQ(KvDibAreaProcess(a.get(), nullptr, nullptr, 0, a.get(), nullptr, nullptr, 0, 1, 1, nullptr, 0, 1, 0, 0),
            E_POINTER);
  EXPECT_EQ(KvDibAreaProcess(a.get(), nullptr, nullptr, 0, a.get(), nullptr, nullptr, 0, 1, 1, &k, 0, 0, 0, 0),
            E_INVALIDARG);
  // A destination rectangle wholly off the 2 x 2 picture is no error: there is nothing to draw,
  // and the call succeeds.
  const RECT outside{5, 5, 6, 6};
  EXPECT_EQ(KvDibAreaProcess(a.get(), nullptr, &outside, 0, a.get(), nullptr, nullptr, 0, 1, 1, &k, 0, 1, 0, 0),
            S_OK);
}

}  // namespace
