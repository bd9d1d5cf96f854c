// The accessor record: its selection, and every pixel type's readers and
// writers on both paths.
#include "tarnk/imaging/xchg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "tests/tarn/tarnk/imaging/imaging_test_util.h"

using namespace imagingtest;

namespace {

// Builds a record without blending. A refusal is recorded as a test failure but does not stop the
// caller, which still gets the record.
tKVDIBXCHGPARAMS Select(LONG dst, LONG src, LONG flags) {
  tKVDIBXCHGPARAMS r;
  EXPECT_EQ(KvXCHGGetFunctionPointers(dst, src, flags, &r, nullptr), S_OK);
  return r;
}

std::vector<WORD> Pixel(const KVXCHGPIXEL& p) { return {p.w[0], p.w[1], p.w[2], p.w[3]}; }

TEST(XchgSelection, PresetsAndTheForcedGenericPath) {
  // A low value of 1, 2 or 3 selects a preset: 0x180, 0x1C0 or 0x1E0. Bit 0x10 is the generic
  // path; it survives a preset (19 is 3 with 0x10, giving 0x1F0) and is added unasked when the
  // source is type 20 or 31.
  struct {
    LONG dst, src, flags;
    DWORD final;
  } cases[] = {
      {27, 28, 0, 0x0},          {27, 20, 0, 0x10},
      {27, 28, LONG(0xF0000003u), 0x1E0},  // bits 28-31 cleared, preset 3
      {27, 20, LONG(0xF0000003u), 0x1F0},  {28, 28, 0x25, 0x25}, {28, 31, 0x25, 0x35},
      {28, 28, 1, 0x180},        {28, 28, 2, 0x1C0},         {28, 28, 4, 0x1F0},
      {28, 28, 0x00AB0E03, 0x00AB01E0},  // 9-11 cleared, mode byte kept
      {28, 28, 19, 0x1F0},       {28, 28, 35, 0x1E0},
  };
  for (const auto& c : cases) {
    const tKVDIBXCHGPARAMS r = Select(c.dst, c.src, c.flags);
    EXPECT_EQ(r.flags, c.final) << std::hex << c.flags;
    // The mode byte is bits 16 to 23 of the flags: 0x00AB01E0 gives 0xAB.
    EXPECT_EQ(r.modeByte, (c.final >> 16) & 0xFF);
    EXPECT_EQ(r.pfnCombine, nullptr);
  }
  tKVDIBXCHGPARAMS r;
  // 15 and 33 lie just outside the accepted types 16 to 32, and are tried as both destination and
  // source.
  for (auto pair : {std::pair{15, 28}, std::pair{28, 33}, std::pair{33, 15}}) {
    // Filled with a pattern first, so the comparison with zeros shows that a refusal clears the
    // whole record.
    std::memset(&r, 0x5A, sizeof(r));
    EXPECT_EQ(KvXCHGGetFunctionPointers(pair.first, pair.second, 3, &r, nullptr), E_INVALIDARG);
    tKVDIBXCHGPARAMS zero;
    // Cleared by memset so that padding bytes are zero too, since memcmp looks at them.
    std::memset(&zero, 0, sizeof(zero));
    EXPECT_EQ(std::memcmp(&r, &zero, sizeof(r)), 0);
  }
  tKVDIBBLENDPARAMS blend{};
  for (LONG mode = 0; mode < KVBLEND_COUNT; ++mode) {
    blend.mode = mode;
    ASSERT_EQ(KvXCHGGetFunctionPointers(28, 28, 3, &r, &blend), S_OK);
    EXPECT_NE(r.pfnCombine, nullptr);
    EXPECT_NE(r.pfnCombine4, nullptr);
    // Modes 4 and 5 alone get the key functions; for the others these slots must be null.
    EXPECT_EQ(r.pfnKeyMask != nullptr, mode == 4 || mode == 5);
    EXPECT_EQ(r.pfnKeyBilinear != nullptr, mode == 4 || mode == 5);
  }
}

TEST(XchgSelection, WithoutInterpolationTheNeighbourSlotsReadOnePixelAndMoveOn) {
  BYTE row[12] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
  for (LONG flags : {0x10, 0}) {
    tKVDIBXCHGPARAMS r = Select(28, 28, flags);
    for (KVXCHGFN slot : {r.pfnReadBilinear, r.pfnReadVertical, r.pfnReadArea}) {
      // Each slot moves the cursor on, so it is set back before the next one.
      r.readPtr = row;
      // Half weights would blend in the neighbours if a slot did interpolate, and the value 10
      // would change.
      r.hWeight = r.vWeight = 8192;
      slot(&r);
      EXPECT_EQ(r.readPtr, row + 4);
      // The generic path holds 16-bit channels, with 10 widened to 2560, while the fast path keeps
      // plain bytes.
      EXPECT_EQ(flags ? r.pixel[0].w[0] : r.pixel[0].b[0], flags ? 10 * 256 : 10);
    }
  }
}

// Writes a 16-bit pixel as `type` and reads it back through a record whose
// flags select the set.
std::vector<WORD> RoundTrip(int type, std::vector<WORD> in, LONG flags = 0x10) {
  // Zeroed so that a sub-byte write leaves no stray bits for the read. The bit positions are not
  // set here: the sub-byte types rely on the selection leaving them at zero. `in` must hold four
  // values, as eight bytes are copied.
  BYTE buf[32] = {};
  tKVDIBXCHGPARAMS r = Select(type, type, flags);
  std::memcpy(r.pixel[0].w, in.data(), 8);
  r.writePtr = buf;
  r.pfnWrite(&r);
  r.readPtr = buf;
  r.pfnRead(&r);
  return Pixel(r.pixel[0]);
}

TEST(XchgReaders, EveryTypeConvertsThroughTheWorkPixel) {
  using V = std::vector<WORD>;
  // The sets differ in how 8-bit channels widen: set 0 leaves the low byte zero, set 1 repeats the
  // high byte, so 0x1234 returns as 0x1200 or 0x1212.
  struct {
    int type;
    V in, set0, set1;
  } cases[] = {
      {16, {40000, 30000, 28303, 0}, {65535, 65535, 65535, 65535}, {65535, 65535, 65535, 65535}},  // sum 98,303
      {17, {40000, 30000, 28302, 0}, {0, 0, 0, 65535}, {0, 0, 0, 65535}},
      {18, {30000, 30000, 30000, 0}, {21845, 21845, 21845, 65535}, {21845, 21845, 21845, 65535}},
      {19, {65535, 65535, 65535, 0}, {65535, 65535, 65535, 65535}, {65535, 65535, 65535, 65535}},
      {20, {65535, 65535, 65535, 0}, {65280, 65280, 65280, 65535}, {65535, 65535, 65535, 65535}},
      {21, {3, 3, 4, 0}, {3, 3, 3, 65535}, {3, 3, 3, 65535}},
      {22, {65535, 65535, 65535, 0}, {65535, 65535, 65535, 65535}, {65535, 65535, 65535, 65535}},
      {25, {0xFFFF, 0x8000, 0x07FF, 1}, {0xF800, 0x8000, 0, 65535}, {0xF800, 0x8000, 0, 65535}},
      {26, {0xFFFF, 0xFFFF, 0x0800, 1}, {0xF800, 0xFC00, 0x0800, 65535}, {0xF800, 0xFC00, 0x0800, 65535}},
      {27, {0x1234, 0xFF00, 0x00FF, 7}, {0x1200, 0xFF00, 0, 65535}, {0x1212, 0xFFFF, 0, 65535}},
      {28, {0x1234, 0xFF00, 0x00FF, 0xABCD}, {0x1200, 0xFF00, 0, 0xAB00}, {0x1212, 0xFFFF, 0, 0xABAB}},
      {29, {1, 2, 3, 0xFFFF}, {0, 0, 0, 0xFF00}, {0, 0, 0, 0xFFFF}},
      {30, {0xFFFF, 0x1234, 0x0040, 49151}, {0xFFC0, 0x1200, 0x0040, 43690}, {0xFFC0, 0x1200, 0x0040, 43690}},
      {31, {1, 2, 65535, 4}, {1, 2, 65535, 4}, {1, 2, 65535, 4}},
      // v x (1/65535) x 65535 may fall just short of v and truncates.
      {32, {0, 1, 65535, 32768}, {0, 0, 65535, 32767}, {0, 0, 65535, 32767}},
  };
  // For type 30, a 10-bit channel keeps its top bits, 0x1234 becoming 0x1200, and alpha keeps two:
  // 49151 >> 14 is 2, which reads back as 2 x 21845 = 43690. For type 16, a sum of 98,303 is
  // already white; for type 17, 98,302 is still black.
  for (const auto& c : cases) {
    EXPECT_EQ(RoundTrip(c.type, c.in, 0x10), c.set0) << "type " << c.type << " set 0";
    EXPECT_EQ(RoundTrip(c.type, c.in, 0x30), c.set1) << "type " << c.type << " set 1";
  }
}

TEST(XchgReaders, FloatsClampAndNaNReadsAsZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float values[4] = {1.5f, -0.25f, nan, 0.5f};
  tKVDIBXCHGPARAMS r = Select(32, 32, 0x10);
  r.readPtr = reinterpret_cast<BYTE*>(const_cast<float*>(values));
  r.pfnRead(&r);
  // 1.5 and -0.25 clamp to the ends of the range, and 0.5 gives 32767.5, which is truncated.
  EXPECT_EQ(Pixel(r.pixel[0]), (std::vector<WORD>{65535, 0, 0, 32767}));
  float grey[1] = {nan};
  tKVDIBXCHGPARAMS g = Select(22, 22, 0x10);
  g.readPtr = reinterpret_cast<BYTE*>(grey);
  g.pfnRead(&g);
  EXPECT_EQ(g.pixel[0].w[0], 0);
  float out[4];
  r.pixel[0].w[0] = 65535;
  r.writePtr = reinterpret_cast<BYTE*>(out);
  r.pfnWrite(&r);
  // Compared with a tolerance, because scaling 65535 back by a float factor need not give exactly
  // 1.
  EXPECT_NEAR(out[0], 1.0f, 1e-7f);
}

TEST(XchgReaders, StoredBitsThatCarryNoChannelStayOut) {
  // Type 25: bit 15 never reaches the work pixel and a write clears it.
  BYTE word[2] = {0xFF, 0xFF};
  tKVDIBXCHGPARAMS r = Select(25, 25, 0x10);
  r.readPtr = word;
  r.pfnRead(&r);
  // Five set bits land at the top of the 16-bit channel: 31 << 11 is 0xF800.
  EXPECT_EQ(Pixel(r.pixel[0]), (std::vector<WORD>{0xF800, 0xF800, 0xF800, 65535}));
  r.writePtr = word;
  r.pfnWrite(&r);
  // The high byte of the little-endian word, with bit 15 now clear.
  EXPECT_EQ(word[1], 0x7F);
  // Type 30: alpha bits 01 read as 21845.
  DWORD w30 = 0x40000000u;
  tKVDIBXCHGPARAMS t = Select(30, 30, 0x10);
  t.readPtr = reinterpret_cast<BYTE*>(&w30);
  t.pfnRead(&t);
  // The two alpha bits scale by 65535 / 3, so 01 gives 21845 and 11 would give 65535.
  EXPECT_EQ(t.pixel[0].w[3], 21845);
}

TEST(XchgReaders, SubBytePixelsKeepTheirNeighboursAndBitPositions) {
  // Writing type 19 at bit 0 replaces the high nibble, at bit 4 the low one.
  BYTE b = 0x5A;
  tKVDIBXCHGPARAMS r = Select(19, 19, 0x10);
  r.pixel[0].w[0] = r.pixel[0].w[1] = r.pixel[0].w[2] = 65535;
  r.writePtr = &b;
  r.writeBit = 0;
  r.pfnWrite(&r);
  EXPECT_EQ(b, 0xFA);
  // The writer advanced the bit position itself, so the second write goes to the low nibble
  // without any setup.
  EXPECT_EQ(r.writeBit, 4);
  r.pixel[0].w[0] = r.pixel[0].w[1] = r.pixel[0].w[2] = 0;
  r.pfnWrite(&r);
  EXPECT_EQ(b, 0xF0);
  // Finishing a byte moves the pointer on and returns the bit position to 0.
  EXPECT_EQ(r.writePtr, &b + 1);
  EXPECT_EQ(r.writeBit, 0);
}

TEST(XchgReaders, FourPixelReadsAndWritesWorkFromEveryBitOffset) {
  const BYTE pattern[3] = {0xB4, 0x6C, 0xE1};  // 10110100 01101100 11100001
  // The one-pixel functions serve as the reference for the four-pixel ones. Type 17 is left out
  // because its two writers use different thresholds, as the next test shows.
  for (int type : {16, 18, 19, 23}) {
    const int bits = type == 16 ? 1 : type == 18 ? 2 : 4;
    std::vector<RGBQUAD> palette(16);
    // All 16 entries differ, so a wrongly extracted index shows up as a wrong colour.
    for (int i = 0; i < 16; ++i) palette[i] = RGBQUAD{BYTE(i * 16), BYTE(i), BYTE(255 - i), 0};
    // Tries each pixel boundary within a byte. The longest case, four 4-bit pixels from bit 4,
    // ends at bit 20 and stays within the three pattern bytes.
    for (int bit = 0; bit < 8; bit += bits) {
      SCOPED_TRACE(testing::Message() << "type " << type << " bit " << bit);
      tKVDIBXCHGPARAMS one = Select(type, type, 0x10), four = Select(type, type, 0x10);
      for (auto* r : {&one, &four}) {
        r->srcColorTable = palette.data();
        r->srcColorCount = 16;
      }
      one.readPtr = four.readPtr = const_cast<BYTE*>(pattern);
      one.readBit = four.readBit = bit;
      four.pfnRead4(&four);
      for (int i = 0; i < 4; ++i) {
        one.pfnRead(&one);
        EXPECT_EQ(Pixel(one.pixel[0]), Pixel(four.pixel[i])) << "pixel " << i;
      }
      EXPECT_EQ(four.readPtr, one.readPtr);
      EXPECT_EQ(four.readBit, one.readBit);
      if (type == 23) continue;  // writing palettes needs a quantizer
      // Both buffers start with the same non-zero bits, so a writer that disturbs pixels next to
      // its own four is noticed.
      BYTE a[3] = {0x11, 0x22, 0x33}, b[3] = {0x11, 0x22, 0x33};
      one.writePtr = a;
      four.writePtr = b;
      one.writeBit = four.writeBit = bit;
      four.pfnWrite4(&four);
      for (int i = 0; i < 4; ++i) {
        // The one-pixel writer takes its input from slot 0, so each of the four pixels is moved
        // there in turn.
        one.pixel[0] = four.pixel[i];
        one.pfnWrite(&one);
      }
      EXPECT_EQ(Hex(a, 3), Hex(b, 3));
      EXPECT_EQ(four.writeBit, one.writeBit);
    }
  }
}

TEST(XchgReaders, FourPixelMonoWriterUsesTheHigherThreshold) {
  tKVDIBXCHGPARAMS r = Select(17, 17, 0x10);
  for (auto& p : r.pixel) {
    p.w[0] = 32768;
    p.w[1] = 32768;
    p.w[2] = 32767;  // sum 98,303
  }
  BYTE b = 0;
  r.writePtr = &b;
  r.pfnWrite(&r);
  // A sum of 98,303 is white for the single writer, and the first pixel is the top bit. The
  // four-pixel writer below turns the same sum into black.
  EXPECT_EQ(b, 0x80);
  b = 0;
  r.writePtr = &b;
  // The single write moved the bit position on, so it has to go back to the start of the byte.
  r.writeBit = 0;
  r.pfnWrite4(&r);
  EXPECT_EQ(b, 0x00);
}

TEST(XchgReaders, PaletteIndexBeyondTheTableReadsBlack) {
  const RGBQUAD two[2] = {{255, 255, 255, 0}, {10, 20, 30, 0}};
  // With two entries in the table, 200 and 255 are out of range and must read as opaque black.
  BYTE indices[4] = {1, 200, 0, 255};
  for (LONG flags : {0x10, 0x0}) {
    tKVDIBXCHGPARAMS r = Select(24, 24, flags);
    r.srcColorTable = two;
    r.srcColorCount = 2;
    r.readPtr = indices;
    r.pfnRead4(&r);
    if (flags) {
      // Blue comes first: 10, 20 and 30 times 256, with alpha full because palette entries carry
      // none.
      EXPECT_EQ(Pixel(r.pixel[0]), (std::vector<WORD>{2560, 5120, 7680, 65535}));
      EXPECT_EQ(Pixel(r.pixel[1]), (std::vector<WORD>{0, 0, 0, 65535}));
      EXPECT_EQ(Pixel(r.pixel[3]), (std::vector<WORD>{0, 0, 0, 65535}));
    } else {
      EXPECT_EQ(Hex(r.pixel[0].b, 4), "0A 14 1E FF ");
      EXPECT_EQ(Hex(r.pixel[1].b, 4), "00 00 00 FF ");
    }
  }
}

TEST(XchgNeighbours, BilinearVerticalTwoByTwoAndArea) {
  // A 2 x 2 block of type 27: left column 0, right column 255; lower row all 255.
  BYTE px[2][8] = {{0, 0, 0, 255, 255, 255, 0, 0}, {255, 255, 255, 255, 255, 255, 0, 0}};
  // 0x30 combines the generic path with set 1, whose neighbour readers interpolate.
  tKVDIBXCHGPARAMS r = Select(27, 27, 0x30);
  r.rowOffset = 8;
  struct {
    int h, v;
    WORD blue;
  } cases[] = {{0, 0, 0}, {16384, 0, 65535}, {0, 16384, 65535}, {8192, 0, 32767}, {8192, 8192, 49151}};
  // A weight of 16384 takes the right or lower neighbour entirely. At 8192 both ways, the upper
  // row mixes to about 32767 and the lower is 65535, which averages to 49151.
  for (const auto& c : cases) {
    r.readPtr = px[0];
    r.hWeight = c.h;
    r.vWeight = c.v;
    r.pfnReadBilinear(&r);
    EXPECT_EQ(r.pixel[0].w[0], c.blue) << c.h << "," << c.v;
    EXPECT_EQ(r.pixel[0].w[3], 65535);
    // Unlike the readers without interpolation, these leave the cursor where it was, so the caller
    // has to advance it.
    EXPECT_EQ(r.readPtr, px[0]);
  }
  // All-white neighbourhoods lose a little to truncated weights.
  BYTE white[2][8];
  std::memset(white, 255, sizeof(white));
  r.readPtr = white[0];
  r.hWeight = r.vWeight = 1;
  r.pfnReadBilinear(&r);
  EXPECT_EQ(r.pixel[0].w[0], 65527);
  r.vWeight = 5000;
  r.pfnReadVertical(&r);
  EXPECT_EQ(r.pixel[0].w[0], 65535);
  // The 2 x 2 reader of type 27 leaves the cursor on the lower row; type 20 does not move.
  r.readPtr = px[0];
  r.pfnRead2x2(&r);
  EXPECT_EQ(r.readPtr, px[1]);
  EXPECT_EQ(Pixel(r.pixel[1]), (std::vector<WORD>{65535, 65535, 65535, 65535}));
  tKVDIBXCHGPARAMS g = Select(20, 20, 0x30);
  g.rowOffset = 8;
  g.readPtr = px[0];
  g.pfnRead2x2(&g);
  EXPECT_EQ(g.readPtr, px[0]);
  // Type 31 mixes horizontally only.
  WORD deep[2][8] = {{0, 0, 0, 0, 1000, 1000, 1000, 1000}, {60000, 60000, 60000, 60000, 0, 0, 0, 0}};
  tKVDIBXCHGPARAMS d = Select(31, 31, 0x30);
  // In bytes: two pixels of four 16-bit channels make a row.
  d.rowOffset = 16;
  d.readPtr = reinterpret_cast<BYTE*>(deep[0]);
  d.hWeight = 8192;
  d.vWeight = 16384;
  d.pfnReadBilinear(&d);
  // Halfway between 0 and 1000. The full vertical weight would have pulled in the 60000 of the
  // lower row if it counted.
  EXPECT_EQ(d.pixel[0].w[0], 500);
  d.pfnReadVertical(&d);
  // The vertical reader returns the upper left pixel unchanged for this type.
  EXPECT_EQ(d.pixel[0].w[0], 0);
  // A 1-bit read at bit 7 takes its right neighbour from the next byte.
  BYTE mono[2] = {0x00, 0x80};
  tKVDIBXCHGPARAMS m = Select(17, 17, 0x30);
  m.readPtr = mono;
  m.readBit = 7;
  m.hWeight = 16384;
  m.vWeight = 0;
  // Makes both rows the same, so only the horizontal neighbour matters.
  m.rowOffset = 0;
  m.pfnReadBilinear(&m);
  EXPECT_EQ(m.pixel[0].w[0], 65535);
}

TEST(XchgNeighbours, FastAreaReaderAveragesWholePixelsOnly) {
  // 3 x 2 pixels of type 27, row length 3 pixels.
  BYTE img[18];
  for (int i = 0; i < 6; ++i) img[3 * i] = img[3 * i + 1] = img[3 * i + 2] = BYTE(i * 10);
  tKVDIBXCHGPARAMS r = Select(27, 27, 0x20);
  // Checks that the fast path was chosen, since the expectations below hold for its byte pixels.
  ASSERT_EQ(r.flags & KVXCHG_GENERIC, 0u);
  r.readPtr = img;
  // The fast area reader counts this in pixels, unlike the bilinear reads of type 27 above, which
  // are given bytes.
  r.rowOffset = 3;
  r.hWeight = 8192;  // 0.5 .. 3.0 covers columns 1 and 2
  r.vWeight = 0;
  // A width of 2.5 from 0.5 ends at 3.0. Column 0 is only half covered and is left out, so the
  // average is (10 + 20 + 40 + 50) / 4 = 30.
  r.areaWidth = 2 * 16384 + 8192;
  r.areaHeight = 2 * 16384;
  r.pfnReadArea(&r);
  EXPECT_EQ(r.pixel[0].b[0], (10 + 20 + 40 + 50) / 4);
  EXPECT_EQ(r.pixel[0].b[3], 0);
  // From 8192 this ends at 16192, short of 16384, so no whole pixel is covered and the result is
  // all zero.
  r.areaWidth = 8000;
  r.pfnReadArea(&r);
  EXPECT_EQ(Hex(r.pixel[0].b, 4), "00 00 00 00 ");
}

}  // namespace
