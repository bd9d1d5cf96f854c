// The colour quantizer and palettes derived from pictures.
#include "tarnk/imaging/quantizer.h"

#include <gtest/gtest.h>

#include "tests/tarn/tarnk/imaging/imaging_test_util.h"

using namespace imagingtest;

namespace {

// Owns a quantizer map and frees it when the test ends, also when a failed ASSERT returns early.
// The destructor passes on a map that stayed null as well.
struct QuantizerPtr {
  BYTE* map = nullptr;
  ~QuantizerPtr() { KvDibFreeColorQuantizer(map); }
};

// Packs three 5-bit levels, each 0 to 31, with red on top: (31, 16, 0) gives 31744 + 512 = 32256.
int Cell(int r, int g, int b) { return (r << 10) | (g << 5) | b; }

TEST(ColourQuantizer, TwoEntriesSplitTheCubeByCityBlockDistance) {
  DibPtr dib = MakeDib(24, 1, 1, {{0, 0, 0, 0}, {255, 255, 255, 0}});
  QuantizerPtr q;
  ASSERT_EQ(KvDibCreateColorQuantizer(&q.map, dib.get()), S_OK);
  EXPECT_EQ(q.map[Cell(0, 0, 0)], 0);
  EXPECT_EQ(q.map[Cell(31, 31, 31)], 1);
  EXPECT_EQ(q.map[Cell(10, 10, 10)], 0);
  EXPECT_EQ(q.map[Cell(20, 20, 20)], 1);
  // The border: 46 cells from black and 47 from white, then the other way round.
  EXPECT_EQ(q.map[Cell(31, 15, 0)], 0);
  EXPECT_EQ(q.map[Cell(31, 16, 0)], 1);
  int counts[2] = {};
  for (int c = 0; c < KV_QUANTIZER_CELLS; ++c) {
    // Must stop the test on failure, because the value indexes the two-element array on the next
    // line.
    ASSERT_LT(q.map[c], 2);
    ++counts[q.map[c]];
  }
  EXPECT_EQ(counts[0] + counts[1], KV_QUANTIZER_CELLS);
}

TEST(ColourQuantizer, GreyPaletteAndSharedCells) {
  std::vector<RGBQUAD> grey(256);
  for (int i = 0; i < 256; ++i) grey[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
  DibPtr dib = MakeDib(24, 1, 1, grey);
  QuantizerPtr q;
  ASSERT_EQ(KvDibCreateColorQuantizer(&q.map, dib.get()), S_OK);
  // Eight greys share each diagonal cell and the lowest index wins: for k = 3, entries 24 to 31
  // all fall into the cell, which holds 24.
  for (int k = 0; k < 32; ++k) EXPECT_EQ(q.map[Cell(k, k, k)], 8 * k) << k;

  // Entry 255 keeps its own cell and region.
  std::vector<RGBQUAD> full(256, RGBQUAD{0, 0, 0, 0});
  full[255] = RGBQUAD{255, 0, 0, 0};  // pure blue
  DibPtr last = MakeDib(24, 1, 1, full);
  QuantizerPtr q2;
  ASSERT_EQ(KvDibCreateColorQuantizer(&q2.map, last.get()), S_OK);
  EXPECT_EQ(q2.map[Cell(0, 0, 31)], 255);
  // One step from blue and 30 from black, so it belongs to entry 255. The 255 black entries all
  // share cell 0, where index 0 wins.
  EXPECT_EQ(q2.map[Cell(0, 0, 30)], 255);
  EXPECT_EQ(q2.map[Cell(0, 0, 0)], 0);

  DibPtr none = MakeDib(28, 1, 1);
  QuantizerPtr q3;
  // Type 28 has no colour table to build from.
  EXPECT_EQ(KvDibCreateColorQuantizer(&q3.map, none.get()), E_INVALIDARG);
  EXPECT_EQ(q3.map, nullptr);
}

TEST(ColourQuantizer, PaletteFromASingleColourRectangle) {
  DibPtr src = MakeDib(28, 4, 3);
  for (LONG y = 0; y < 3; ++y) {
    for (LONG x = 0; x < 4; ++x) {
      BYTE* p = Px32(src.get(), x, y);
      p[0] = 77;  // blue
      p[1] = 130;
      p[2] = 250;
    }
  }
  std::vector<RGBQUAD> palette(16, RGBQUAD{1, 2, 3, 4});
  DibPtr dst = MakeDib(23, 4, 3, palette);
  ASSERT_EQ(KvDibQuantizePalette(dst.get(), src.get(), nullptr, nullptr, 0, 3), S_OK);
  const BYTE* table = reinterpret_cast<BYTE*>(dst.get()) + 40;
  // The low three bits of each channel are dropped: 77 (4D) becomes 48, 130 (82) becomes 80 and
  // 250 (FA) becomes F8. One colour fills one entry, so the second keeps its old bytes.
  EXPECT_EQ(Hex(table, 8), "48 80 F8 00 01 02 03 04 ");
  EXPECT_EQ(dst->biClrUsed, 16u);

  DibPtr rgb = MakeDib(27, 4, 3);
  EXPECT_EQ(KvDibQuantizePalette(rgb.get(), src.get(), nullptr, nullptr, 0, 3), E_NOTIMPL);
  const RECT outside{10, 10, 20, 20};
  // A rectangle wholly outside the 4 by 3 source is not an error.
  EXPECT_EQ(KvDibQuantizePalette(dst.get(), src.get(), nullptr, &outside, 0, 3), S_OK);
}

TEST(ColourQuantizer, PaletteOfManyColoursStaysWithinItsCount) {
  DibPtr src = MakeDib(28, 32, 32);
  for (LONG y = 0; y < 32; ++y) {
    for (LONG x = 0; x < 32; ++x) {
      BYTE* p = Px32(src.get(), x, y);
      p[0] = BYTE(x * 8);
      p[1] = BYTE(y * 8);
      p[2] = BYTE((x + y) * 4);
    }
  }
  // A reserved byte of 1 marks an entry as untouched; written entries carry 0 there, which is how
  // they are counted below.
  std::vector<RGBQUAD> palette(16, RGBQUAD{1, 1, 1, 1});
  DibPtr dst = MakeDib(23, 2, 2, palette);
  ASSERT_EQ(KvDibQuantizePalette(dst.get(), src.get(), nullptr, nullptr, 0, 3), S_OK);
  const RGBQUAD* table = reinterpret_cast<RGBQUAD*>(reinterpret_cast<BYTE*>(dst.get()) + 40);
  int written = 0;
  for (int i = 0; i < 16; ++i) written += table[i].rgbReserved == 0;
  EXPECT_GE(written, 2);
  EXPECT_LE(written, 16);
  // An untouched entry has blue 1 and would fail here, so the written ones must stand together at
  // the front of the table.
  for (int i = 0; i < written; ++i) EXPECT_EQ(table[i].rgbBlue % 8, 0);
}

}  // namespace
