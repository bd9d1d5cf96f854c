// Histograms, statistics, channel isolation, stock, point and channel look-up
// tables and equalization, against numpy where the picture is random and by
// table where the values are fixed.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/memory.h"
#include "tarnk/imageproc/histogram.h"
#include "tarnk/imageproc/luts.h"
#include "tests/tarn/tarnk/imageproc/picture_ops_reference.h"
#include "tests/tarn/tarnk/imaging/imaging_test_util.h"

namespace {

using imagingtest::DibPtr;
using imagingtest::MakeDib;
using imagingtest::Px32;
using imagingtest::Row;

// Feeds small pictures to the histogram, statistics, look-up table and equalization calls and
// checks the tables or pixels that come back. Random pictures are copied out row by row and sent
// through picref::Run, so the expected bytes come from numpy; hand-made pictures are checked
// against values that can be worked out on paper. Stock tables are counted references, so a test
// that gets one also releases it. Output buffers are often filled with a marker first, which tells
// a cleared entry from one left alone.
TEST(Histogram, RandomPictureMatchesNumpy) {
  constexpr LONG w = 7, h = 5;
  DibPtr dib = MakeDib(KVPT_RGBA32, w, h);
  std::mt19937 rng(4);
  std::vector<BYTE> top;
  for (LONG y = 0; y < h; ++y) {
    // Channel i % 4 starts 40 higher than the one before, giving ranges 0-96, 40-136, 80-176 and
    // 120-216. Swapped channels would change the counts, and the largest value still fits a byte.
    for (LONG i = 0; i < 4 * w; ++i) Px32(dib.get(), 0, y)[i] = BYTE(rng() % 97 + (i % 4) * 40);
    // The script wants tightly packed rows from the top down, so rows are gathered one at a time
    // instead of copying the picture's memory in one piece.
    top.insert(top.end(), Px32(dib.get(), 0, y), Px32(dib.get(), 0, y) + 4 * w);
  }
  // Six tables of 256 entries share one block, in the order red, green, blue, alpha, sum, average,
  // to match the script's output. The marker makes an entry that was not cleared stand out.
  std::vector<DWORD> hist(6 * 256, 0xDEAD);
  tKVDIBSTATS stats{};
  ASSERT_EQ(KvDibHistogram(dib.get(), nullptr, nullptr, 0, &hist[0], &hist[256], &hist[512], &hist[768], &hist[1024],
                           &hist[1280]),
            S_OK);
  ASSERT_EQ(KvDibStats(dib.get(), nullptr, nullptr, 0, &stats), S_OK);
  const std::vector<BYTE> want = picref::Run("hist", w, h, top, "");
  ASSERT_EQ(want.size(), hist.size() * 4 + sizeof(stats));
  EXPECT_EQ(std::memcmp(want.data(), hist.data(), hist.size() * 4), 0);
  float wantStats[12];
  std::memcpy(wantStats, want.data() + hist.size() * 4, sizeof(wantStats));
  // Reads twelve floats in a row starting at red, which relies on the other channels' statistics
  // following it directly in tKVDIBSTATS.
  const float* got = stats.red;
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(got[i], wantStats[i], 1e-6) << "statistic " << i;
}

TEST(Histogram, TwoByTwoRedAndTheFixedCases) {
  DibPtr dib = MakeDib(KVPT_RGBA32, 2, 2);
  Px32(dib.get(), 1, 0)[2] = 255;
  Px32(dib.get(), 1, 1)[2] = 255;
  std::vector<DWORD> red(256);
  ASSERT_EQ(KvDibHistogram(dib.get(), nullptr, nullptr, 0, red.data(), nullptr, nullptr, nullptr, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(red[0], 2u);
  EXPECT_EQ(red[255], 2u);
  tKVDIBSTATS s{};
  ASSERT_EQ(KvDibStats(dib.get(), nullptr, nullptr, 0, &s), S_OK);
  // Two pixels at 0 and two at 255, scaled to 0-1, give a smallest value of 0, a largest of 1 and
  // a mean of 0.5.
  EXPECT_FLOAT_EQ(s.red[0], 0.0f);
  EXPECT_FLOAT_EQ(s.red[1], 1.0f);
  EXPECT_FLOAT_EQ(s.red[2], 0.5f);

  // 24-bit: one alpha entry cleared, nothing counted; no average.
  DibPtr rgb = MakeDib(KVPT_RGB24, 2, 2);
  // Two entries are enough because a picture without alpha has just entry 0 cleared; the second
  // keeps its 7 to prove it. Clearing a full table here would run past the array.
  DWORD alpha[2] = {7, 7};
  std::vector<DWORD> avg(256, 9);
  ASSERT_EQ(KvDibHistogram(rgb.get(), nullptr, nullptr, 0, nullptr, nullptr, nullptr, alpha, nullptr, avg.data()),
            S_OK);
  EXPECT_EQ(alpha[0], 0u);
  EXPECT_EQ(alpha[1], 7u);
  EXPECT_EQ(avg, std::vector<DWORD>(256, 0));
  ASSERT_EQ(KvDibStats(rgb.get(), nullptr, nullptr, 0, &s), S_OK);
  EXPECT_EQ(s.alpha[1], 0.0f);

  // A rectangle outside: cleared, S_OK; palette pictures are refused.
  const RECT outside{5, 5, 9, 9};
  red.assign(256, 3);
  EXPECT_EQ(KvDibHistogram(dib.get(), nullptr, &outside, 0, red.data(), nullptr, nullptr, nullptr, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(red, std::vector<DWORD>(256, 0));
  DibPtr pal = MakeDib(KVPT_PAL8, 2, 2, std::vector<RGBQUAD>(256));
  EXPECT_EQ(KvDibHistogram(pal.get(), nullptr, nullptr, 0, red.data(), nullptr, nullptr, nullptr, nullptr, nullptr),
            E_NOTIMPL);
  EXPECT_EQ(KvDibStats(pal.get(), nullptr, nullptr, 0, &s), E_NOTIMPL);
}

TEST(Histogram, SumOfFiveSixFiveFoldsGreenInPairs) {
  DibPtr dib = MakeDib(KVPT_RGB565, 3, 1);
  // Red sits in bits 11-15, green in 5-10 and blue in 0-4. The last pixel has green alone, at its
  // top value 63.
  const WORD px[3] = {WORD((2 << 11) | (6 << 5) | 1), WORD((2 << 11) | (7 << 5) | 3), WORD(63 << 5)};
  std::memcpy(Row(dib.get(), 0), px, sizeof(px));
  // The sum table has 32 entries while green has 64 levels, so green is halved to find its entry:
  // 6 and 7 both land in 3, and 63 lands in 31. The filler 99 shows that the table is cleared
  // before counting.
  std::vector<DWORD> r(32), g(64), b(32), sum(32, 99);
  ASSERT_EQ(KvDibHistogram(dib.get(), nullptr, nullptr, 0, r.data(), g.data(), b.data(), nullptr, sum.data(), nullptr),
            S_OK);
  EXPECT_EQ(sum[3], 3u);   // green 6 and 7, blue 3
  EXPECT_EQ(sum[2], 2u);   // red twice
  EXPECT_EQ(sum[1], 1u);   // blue 1
  EXPECT_EQ(sum[31], 1u);  // green 63
  EXPECT_EQ(sum[0], 2u);   // red and blue of the last pixel
  // Three pixels with three channels make nine counts, so no count has gone to another entry.
  EXPECT_EQ(sum[1] + sum[3] + sum[2] + sum[31] + sum[0], 9u);
}

TEST(Histogram, IsolateChannelByTableAndRefusals) {
  struct Case {
    int channel, mode;
    const char* want;
  };
  // Mode 0 keeps a colour channel in its place and zeroes the rest, whereas mode 1 copies it into
  // all four bytes. Channel 3 is the exception: it is spread over the four bytes in mode 0 too.
  const Case cases[] = {{2, 0, "00 00 30 00 "}, {2, 1, "30 30 30 30 "}, {3, 0, "40 40 40 40 "},
                        {0, 1, "10 10 10 10 "}, {1, 0, "00 20 00 00 "}};
  for (const Case& c : cases) {
    // The call works in place, so a case needs its own picture.
    DibPtr dib = MakeDib(KVPT_RGBA32, 1, 1);
    const BYTE px[4] = {0x10, 0x20, 0x30, 0x40};
    std::memcpy(Px32(dib.get(), 0, 0), px, 4);
    ASSERT_EQ(KvDibIsolateChannel(dib.get(), nullptr, nullptr, 0, c.channel, c.mode, 0), S_OK);
    EXPECT_EQ(imagingtest::Hex(Px32(dib.get(), 0, 0), 4), c.want) << c.channel << "/" << c.mode;
  }
  DibPtr dib = MakeDib(KVPT_RGBA32, 1, 1);
  EXPECT_EQ(KvDibIsolateChannel(dib.get(), nullptr, nullptr, 0, 4, 0, 0), E_INVALIDARG);
  EXPECT_EQ(KvDibIsolateChannel(dib.get(), nullptr, nullptr, 0, 0, 2, 0), E_INVALIDARG);
}

TEST(LookUpTables, StockShapesByTableAndCounting) {
  const BYTE* id = static_cast<const BYTE*>(KvDibGetStockLUT(KVLUT_IDENTITY, 8));
  ASSERT_NE(id, nullptr);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(id[i], i);
  // Asking again returns the same table and takes a second reference; that is why two releases
  // succeed and the third is refused.
  EXPECT_EQ(KvDibGetStockLUT(KVLUT_IDENTITY, 8), id);
  EXPECT_EQ(KvDibReleaseStockLUT(KVLUT_IDENTITY, 8), S_OK);
  EXPECT_EQ(KvDibReleaseStockLUT(KVLUT_IDENTITY, 8), S_OK);
  EXPECT_EQ(KvDibReleaseStockLUT(KVLUT_IDENTITY, 8), E_INVALIDARG);
  EXPECT_EQ(KvDibGetStockLUT(9, 8), nullptr);
  EXPECT_EQ(KvDibGetStockLUT(2, 17), nullptr);

  struct Entry {
    int kind, bits, index, value;
  };
  // Pairs of entries pin the places where a shape turns. Kind 6 with 4 bits drops from 15 to 0
  // between entries 7 and 8, and kind 8 reaches 255 at 234, not yet at 233. For kind 7, 64 and 252
  // agree with i * i / 256 cut down, which would give 254 at the top, so the last entry checks
  // that full level is kept.
  const Entry entries[] = {{5, 1, 0, 0},       {5, 1, 1, 1},        {4, 16, 0, 65535}, {4, 16, 65535, 0},
                           {7, 8, 128, 64},    {7, 8, 254, 252},    {7, 8, 255, 255},  {8, 8, 128, 192},
                           {8, 8, 233, 254},   {8, 8, 234, 255},    {8, 8, 255, 255},  {6, 4, 7, 15},
                           {6, 4, 8, 0},       {3, 10, 3, 1023},    {1, 12, 100, 0}};
  for (const Entry& e : entries) {
    const void* t = KvDibGetStockLUT(e.kind, e.bits);
    ASSERT_NE(t, nullptr);
    // Tables of up to 8 bits hold bytes and wider ones hold WORDs; the wrong cast would read
    // another entry.
    const int v = e.bits <= 8 ? static_cast<const BYTE*>(t)[e.index] : static_cast<const WORD*>(t)[e.index];
    EXPECT_EQ(v, e.value) << "kind " << e.kind << " bits " << e.bits << " entry " << e.index;
    EXPECT_EQ(KvDibReleaseStockLUT(e.kind, e.bits), S_OK);
  }
}

// Owns one point table for the length of a scope. The library hands back a bare pointer into
// global memory, so the destructor looks up the handle from the pointer, unlocks it and then frees
// it. A refused table is null and is skipped.
struct PointLut {
  BYTE* table;
  explicit PointLut(std::vector<KVLUTPOINT> points)
      : table(static_cast<BYTE*>(KvDibCreatePointLUT(8, int(points.size()), points.data()))) {}
  ~PointLut() {
    if (table) {
      HGLOBAL h = GlobalHandle(table);
      GlobalUnlock(h);
      GlobalFree(h);
    }
  }
};

TEST(LookUpTables, PointTablesFollowTheirSegments) {
  // A line from (0, 0) to (0.5, 1) climbs two levels per entry, so entry 127 is 254; from entry
  // 128 on the table stays at the top.
  PointLut half({{0.5f, 1.0f}});
  ASSERT_NE(half.table, nullptr);
  for (int k = 0; k < 128; ++k) EXPECT_EQ(half.table[k], 2 * k);
  for (int k = 128; k < 256; ++k) EXPECT_EQ(half.table[k], 255);
  // A point at x = 0 replaces the implied start at zero: entry 0 is already 0.25 * 255 = 63.75,
  // rounded to 64.
  PointLut lifted({{0.0f, 0.25f}, {0.5f, 0.25f}});
  EXPECT_EQ(lifted.table[0], 64);
  EXPECT_EQ(lifted.table[127], 64);
  PointLut clamped({{2.0f, 0.5f}});  // x clamped to 1: one segment, no implicit end
  EXPECT_EQ(clamped.table[0], 0);
  EXPECT_EQ(clamped.table[255], 128);  // 0.5 per entry from 0.5
  PointLut identity({{1.0f, 1.0f}});
  for (int k = 0; k < 256; ++k) EXPECT_EQ(identity.table[k], k);
  KVLUTPOINT one{0.5f, 0.5f};
  EXPECT_EQ(KvDibCreatePointLUT(0, 1, &one), nullptr);
  EXPECT_EQ(KvDibCreatePointLUT(8, 0, &one), nullptr);
}

TEST(LookUpTables, ChannelTablesChangeOnlyTheirChannel) {
  DibPtr dib = MakeDib(KVPT_RGB24, 2, 1);
  const BYTE px[6] = {10, 20, 30, 40, 50, 60};
  std::memcpy(Row(dib.get(), 0), px, 6);
  const BYTE* invert = static_cast<const BYTE*>(KvDibGetStockLUT(KVLUT_INVERT, 8));
  ASSERT_EQ(KvDibChannelLUT(dib.get(), nullptr, nullptr, invert, nullptr, nullptr, nullptr), S_OK);
  // The first table is red's, and red is the third byte of a pixel: 30 becomes 225 (E1) and 60
  // becomes 195 (C3). Null tables leave blue and green as they were.
  EXPECT_EQ(imagingtest::Hex(Row(dib.get(), 0), 6), "0A 14 E1 28 32 C3 ");
  const RECT outside{4, 4, 6, 6};
  EXPECT_EQ(KvDibChannelLUT(dib.get(), nullptr, &outside, invert, nullptr, nullptr, nullptr), S_OK);
  KvDibReleaseStockLUT(KVLUT_INVERT, 8);
  // 5:6:5 with a 6-bit green table: entries cut to the field.
  DibPtr f565 = MakeDib(KVPT_RGB565, 1, 1);
  const WORD v = WORD((3 << 11) | (40 << 5) | 7);
  std::memcpy(Row(f565.get(), 0), &v, 2);
  const BYTE* inv6 = static_cast<const BYTE*>(KvDibGetStockLUT(KVLUT_INVERT, 6));
  ASSERT_EQ(KvDibChannelLUT(f565.get(), nullptr, nullptr, nullptr, inv6, nullptr, nullptr), S_OK);
  WORD out;
  std::memcpy(&out, Row(f565.get(), 0), 2);
  // Green 40 becomes 63 - 40 = 23, with red 3 and blue 7 unchanged.
  EXPECT_EQ(out, WORD((3 << 11) | (23 << 5) | 7));
  KvDibReleaseStockLUT(KVLUT_INVERT, 6);
  DibPtr pal = MakeDib(KVPT_PAL8, 2, 2, std::vector<RGBQUAD>(256));
  EXPECT_EQ(KvDibChannelLUT(pal.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), E_NOTIMPL);
}

TEST(Equalize, SixteenBitPictureMatchesNumpy) {
  constexpr LONG w = 6, h = 5;
  DibPtr dib = MakeDib(KVPT_RGBA64, w, h);
  std::mt19937 rng(8);
  std::vector<BYTE> top;
  for (LONG y = 0; y < h; ++y) {
    BYTE* row = Row(dib.get(), y);
    for (LONG i = 0; i < 4 * w; ++i) {
      // Dark colours with a bright channel now and then, so overflow spreads.
      const WORD v = WORD(i % 4 == 3 ? 5000 : (rng() % 5 == 0 ? 60000 + rng() % 5000 : rng() % 9000));
      std::memcpy(row + 2 * i, &v, 2);
    }
    // Must be taken before the call below, which equalizes the picture in place.
    top.insert(top.end(), row, row + 8 * w);
  }
  const RECT all{0, 0, w, h};
  ASSERT_EQ(KvDibEqualize(dib.get(), nullptr, &all, 0), S_OK);
  std::vector<BYTE> got;
  for (LONG y = 0; y < h; ++y) got.insert(got.end(), Row(dib.get(), y), Row(dib.get(), y) + 8 * w);
  // The script knows 4-byte pixels, so a row of six 8-byte pixels is passed as twelve of them.
  EXPECT_EQ(got, picref::Run("equalize", 2 * w, h, top, ""));
}

TEST(Equalize, OneLevelTopLevelAndRefusals) {
  struct Case {
    WORD level;
    WORD want;
  };
  // Area 4: table[L + 1] = 4 x 65536 / 5 = 52428; the top level takes the
  // last entry.
  for (const Case c : {Case{1000, WORD(uint64_t(1000) * 52428 / 1001)}, Case{65535, WORD(uint64_t(65535) * 52428 / 65536)}}) {
    DibPtr dib = MakeDib(KVPT_RGBA64, 2, 2);
    for (LONG y = 0; y < 2; ++y) {
      for (int i = 0; i < 8; ++i) {
        const WORD v = i % 4 == 3 ? WORD(77) : c.level;
        std::memcpy(Row(dib.get(), y) + 2 * i, &v, 2);
      }
    }
    const RECT all{0, 0, 2, 2};
    ASSERT_EQ(KvDibEqualize(dib.get(), nullptr, &all, 0), S_OK);
    WORD px[4];
    // Offset 8 is the second pixel of the row; its alpha of 77 must come through unchanged.
    std::memcpy(px, Row(dib.get(), 1) + 8, 8);
    EXPECT_EQ(px[0], c.want) << c.level;
    EXPECT_EQ(px[2], c.want);
    EXPECT_EQ(px[3], 77);
  }
  DibPtr rgba = MakeDib(KVPT_RGBA32, 2, 2);
  const RECT all{0, 0, 2, 2};
  EXPECT_EQ(KvDibEqualize(rgba.get(), nullptr, &all, 0), E_NOTIMPL);
  DibPtr grey = MakeDib(KVPT_GRAY8, 2, 2);
  EXPECT_EQ(KvDibEqualize(grey.get(), nullptr, &all, 0), E_NOTIMPL);
  // This format is refused as well, so E_POINTER shows that the rectangle is checked before the
  // format.
  EXPECT_EQ(KvDibEqualize(rgba.get(), nullptr, nullptr, 0), E_POINTER);
}

}  // namespace
