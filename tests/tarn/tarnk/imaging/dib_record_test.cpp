// The DIB record: headers, recognition and attributes of the seventeen pixel
// types, refusal of bad sizes, and the describing texts.
#include "tarnk/imaging/dib.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/tarn/tarnk/imaging/imaging_test_util.h"

using namespace imagingtest;

namespace {

// Pins the DIB record's layout and the helpers that describe it. The kTypes table drives the main
// test, which allocates one picture per type and compares header, table, stride, recognition and
// attributes with its row. The other tests build small records by hand to fix the edges: refused
// types and sizes, palettes, mask recognition, short buffers and channel blending. Output
// variables often start with a marker value, so that a cleared result can be told from an
// untouched one.
struct TypeRow {
  int type;
  WORD bits;
  DWORD compression;
  DWORD colours;  // default table entries
  // Types 16 to 22 put their whole depth in the fourth entry. Types 23 and 24 give the 8-bit
  // channels of their table colours, so there the sum is not the pixel's bit count.
  BYTE depths[4];
  const char16_t* format;
};

// One row for each type from 16 to 32. A colour count of 0 means no table, though the BI_BITFIELDS
// rows still carry three masks after the header.
const TypeRow kTypes[] = {
    {16, 1, BI_RGB, 2, {0, 0, 0, 1}, u"RGB"},
    {17, 1, KVBI_GRAY, 2, {0, 0, 0, 1}, u"Grayscale"},
    {18, 2, KVBI_GRAY, 4, {0, 0, 0, 2}, u"Grayscale"},
    {19, 4, KVBI_GRAY, 16, {0, 0, 0, 4}, u"Grayscale"},
    {20, 8, KVBI_GRAY, 256, {0, 0, 0, 8}, u"Grayscale"},
    {21, 16, KVBI_GRAY, 0, {0, 0, 0, 16}, u"Grayscale"},
    {22, 32, KVBI_GRAY, 0, {0, 0, 0, 32}, u"Grayscale"},
    {23, 4, BI_RGB, 16, {8, 8, 8, 0}, u"RGB"},
    {24, 8, BI_RGB, 256, {8, 8, 8, 0}, u"RGB"},
    {25, 16, BI_RGB, 0, {5, 5, 5, 1}, u"RGB"},
    {26, 16, BI_BITFIELDS, 0, {5, 6, 5, 0}, u"RGB (bitfields)"},
    {27, 24, BI_RGB, 0, {8, 8, 8, 0}, u"RGB"},
    {28, 32, BI_RGB, 0, {8, 8, 8, 8}, u"RGB"},
    {29, 32, KVBI_ALPHA, 0, {8, 8, 8, 8}, u"RGBA"},
    {30, 32, BI_BITFIELDS, 0, {10, 10, 10, 2}, u"RGB (bitfields)"},
    {31, 64, KVBI_ALPHA, 0, {16, 16, 16, 16}, u"RGBA"},
    {32, 128, KVBI_ALPHA, 0, {32, 32, 32, 32}, u"RGBA"},
};

TEST(DibRecord, EveryPixelTypeHasItsHeaderTableStrideAndRecognition) {
  // A width of 33 forces padding in the narrow types: 33 one-bit pixels need 8 bytes, and 33
  // pixels of 24 bits fill 99 bytes and are padded to 100.
  constexpr LONG kWidth = 33, kHeight = 3;
  for (const TypeRow& row : kTypes) {
    SCOPED_TRACE(row.type);
    DibPtr dib = MakeDib(row.type, kWidth, kHeight);
    ASSERT_TRUE(dib);
    const BITMAPINFOHEADER& h = *dib;
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, kWidth);
    EXPECT_EQ(h.biHeight, kHeight);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, row.bits);
    EXPECT_EQ(h.biCompression, row.compression);
    // Rounds the row's bits up to a multiple of 32, then converts to bytes: 33 x 4 = 132 bits
    // becomes 160, or 20 bytes.
    const ptrdiff_t stride = ((row.bits * kWidth + 31) & ~31) / 8;
    EXPECT_EQ(Stride(dib.get()), stride);
    EXPECT_EQ(h.biSizeImage, DWORD(stride * kHeight));
    EXPECT_EQ(h.biClrUsed, row.colours);
    EXPECT_EQ(h.biClrImportant, 0u);
    // Either 12 bytes of masks or 4 bytes per table colour lie between the 40-byte header and the
    // pixels.
    const ptrdiff_t table = row.compression == BI_BITFIELDS ? 12 : 4 * ptrdiff_t(row.colours);
    EXPECT_EQ(KvDibGetBits(dib.get()) - reinterpret_cast<BYTE*>(dib.get()), 40 + table);
    EXPECT_EQ(KvGetPixelType(dib.get()), row.type);
    EXPECT_FALSE(KvVideo_IsCompressed(dib.get()));
    BYTE depths[4];
    EXPECT_EQ(KvGetPixelBitsPerChannel(row.type, depths), row.bits);
    EXPECT_EQ(std::memcmp(depths, row.depths, 4), 0);
    WCHAR text[32];
    KvVideo_GetFormatText(row.compression, text, 32);
    EXPECT_EQ(std::u16string(text), row.format);
    tKVBITATTRIBS attribs;
    // The compression and mask outputs are optional; null skips them.
    EXPECT_EQ(KvPixelTypeToBitAttribs(row.type, nullptr, &attribs, sizeof(attribs), nullptr), row.bits);
    EXPECT_EQ(attribs.cbSize, 64u);
    // Type 16 is not marked as grey, although its depths look like those of type 17.
    EXPECT_EQ(attribs.grayMarker, row.type >= 17 && row.type <= 22 ? 4096 : -1);
    EXPECT_EQ(attribs.scale, 1.0);
  }
  // The pixels of type 24 follow its 256-entry table.
  DibPtr pal = MakeDib(KVPT_PAL8, 4, 4);
  EXPECT_EQ(KvDibGetBits(pal.get()) - reinterpret_cast<BYTE*>(pal.get()), 1064);

  DWORD masks[3];
  KvPixelTypeToBitAttribs(26, nullptr, nullptr, 0, masks);
  EXPECT_EQ(masks[0], 0xF800u);
  EXPECT_EQ(masks[1], 0x07E0u);
  EXPECT_EQ(masks[2], 0x001Fu);
  DibPtr ten = MakeDib(30, 1, 1);
  // For type 30 the masks are read from the allocated record itself, directly after the header,
  // which shows that KvDibAlloc stores them.
  std::memcpy(masks, reinterpret_cast<BYTE*>(ten.get()) + 40, 12);
  EXPECT_EQ(masks[0], 0x3FF00000u);
  EXPECT_EQ(masks[1], 0x000FFC00u);
  EXPECT_EQ(masks[2], 0x000003FFu);
}

TEST(DibRecord, TypesOutsideTheRangeAreRefused) {
  // 15 and 33 are the nearest values on either side of the valid range.
  for (int type : {0, 15, 33, -1}) {
    BITMAPINFOHEADER* dib = reinterpret_cast<BITMAPINFOHEADER*>(1);
    EXPECT_EQ(KvDibAlloc(&dib, type, 4, 4, nullptr, 0, 0), E_INVALIDARG);
    EXPECT_EQ(dib, nullptr);
    // The nines show that a refused type clears the depths instead of leaving them alone.
    BYTE depths[4] = {9, 9, 9, 9};
    EXPECT_EQ(KvGetPixelBitsPerChannel(type, depths), 0);
    EXPECT_EQ(depths[0] | depths[1] | depths[2] | depths[3], 0);
    DWORD compression = 99, masks[3] = {1, 1, 1};
    EXPECT_EQ(KvPixelTypeToBitAttribs(type, &compression, nullptr, 0, masks), 0);
    // A refused type still writes its outputs: BI_RGB and zero masks, with 0 returned.
    EXPECT_EQ(compression, DWORD(BI_RGB));
    EXPECT_EQ(masks[0] | masks[1] | masks[2], 0u);
  }
}

TEST(DibRecord, StridesPadRowsToWholeWords) {
  // The first case is 24 bits in a 4-byte row; nine 4-bit pixels are 36 bits and seventeen 2-bit
  // pixels are 34, so both need a second word.
  struct {
    int type;
    LONG width;
    ptrdiff_t stride;
  } cases[] = {{27, 1, 4}, {16, 1, 4}, {16, 33, 8}, {27, 3, 12}, {23, 9, 8}, {18, 17, 8}};
  for (const auto& c : cases) {
    DibPtr dib = MakeDib(c.type, c.width, 2);
    EXPECT_EQ(Stride(dib.get()), c.stride) << c.type << " x " << c.width;
  }
}

TEST(DibRecord, BadSizesAreRefusedBeforeAnythingIsAllocated) {
  BITMAPINFOHEADER* dib = nullptr;
  EXPECT_EQ(KvDibAlloc(&dib, 28, -1, 4, nullptr, 0, 0), E_INVALIDARG);
  EXPECT_EQ(KvDibAlloc(&dib, 28, 4, -1, nullptr, 0, 0), E_INVALIDARG);
  EXPECT_EQ(dib, nullptr);
  // 65536 x 65536 x 4 bytes does not fit the header's image size.
  EXPECT_EQ(KvDibAlloc(&dib, 28, 65536, 65536, nullptr, 0, 0), E_OUTOFMEMORY);
  // One row alone is just under 32 GiB, so the size has to be worked out in more than 32 bits.
  EXPECT_EQ(KvDibAlloc(&dib, 32, 0x7FFFFFFF, 2, nullptr, 0, 0), E_OUTOFMEMORY);
  EXPECT_EQ(dib, nullptr);
  BYTE header[52];
  DWORD size = 7;
  EXPECT_EQ(KvVideo_InitBitmapInfo(reinterpret_cast<BITMAPINFOHEADER*>(header), 32, 0x10000, 0x10000, nullptr, 0,
                                   &size),
            E_OUTOFMEMORY);
  // On failure the size output keeps the caller's value.
  EXPECT_EQ(size, 7u);
  EXPECT_EQ(KvVideo_InitBitmapInfo(nullptr, 28, 1, 1, nullptr, 0, nullptr), E_INVALIDARG);
  // A count of -1 is no count.
  DibPtr pal = MakeDib(24, 2, 2);
  BITMAPINFOHEADER* minus = nullptr;
  ASSERT_EQ(KvDibAlloc(&minus, 24, 2, 2, nullptr, -1, 0), S_OK);
  // The default table of 256 entries is used, as with a count of 0.
  EXPECT_EQ(minus->biClrUsed, 256u);
  KvDibFree(minus, 0);
  // Freeing null succeeds, so callers need no check of their own.
  EXPECT_EQ(KvDibFree(nullptr, 0), S_OK);
}

TEST(DibRecord, PaletteIsCopiedAndCanBeTurnedIntoQuads) {
  const std::vector<RGBQUAD> palette = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}};
  DibPtr dib = MakeDib(24, 2, 2, palette);
  EXPECT_EQ(dib->biClrUsed, 3u);
  const BYTE* table = reinterpret_cast<BYTE*>(dib.get()) + 40;
  // RGBQUAD holds blue, green, red, reserved, and the table keeps that byte order. Three colours
  // also set biClrUsed to 3, not 256.
  EXPECT_EQ(Hex(table, 12), "01 02 03 00 04 05 06 00 07 08 09 00 ");
  BYTE quads[12];
  KvVideo_PaletteRGBAFromEntry(quads, palette.data(), 3);
  // The conversion swaps the first and third bytes of each entry; the call below must undo it
  // exactly.
  EXPECT_EQ(Hex(quads, 12), "03 02 01 00 06 05 04 00 09 08 07 00 ");
  RGBQUAD back[3];
  KvVideo_PaletteEntryFromRGBA(back, quads, 3);
  EXPECT_EQ(std::memcmp(back, palette.data(), 12), 0);
}

TEST(DibRecord, RecognitionCountsMaskBitsAndIgnoresOtherCompressions) {
  // Recognition and compression are separate answers. A type of 0 goes with TRUE here, but the RLE
  // rows are TRUE while still naming the palette type they unpack to. Bit counts matter per mask:
  // 5, 6, 5 is type 26 in any position, whereas 6, 5, 5 is not recognised.
  struct {
    WORD bits;
    DWORD compression;
    DWORD masks[3];
    int type;
    BOOL compressed;
  } cases[] = {
      {16, BI_BITFIELDS, {0x7C00, 0x03E0, 0x001F}, 25, FALSE},
      {16, BI_BITFIELDS, {0x001F, 0xFC00, 0x03E0}, 26, FALSE},  // 5, 6, 5 anywhere
      {16, BI_BITFIELDS, {0x3F, 0x7C0, 0xF800}, 0, TRUE},
      {32, BI_BITFIELDS, {0xFF0000, 0xFF00, 0xFF}, 28, FALSE},
      {32, BI_BITFIELDS, {0x3FF00000, 0xFFC00, 0x3FF}, 30, FALSE},
      {24, BI_BITFIELDS, {0xFF0000, 0xFF00, 0xFF}, 0, TRUE},
      {8, BI_RLE8, {}, 24, TRUE},
      {4, BI_RLE4, {}, 23, TRUE},
      {64, KVBI_ALPHA, {}, 31, FALSE},
      {24, KVBI_ALPHA, {}, 0, TRUE},
      {2, KVBI_GRAY, {}, 18, FALSE},
      {24, KVBI_GRAY, {}, 0, TRUE},
      {2, BI_RGB, {}, 0, TRUE},
  };
  for (const auto& c : cases) {
    // Room for the header and three masks, zeroed so that fields not set below are 0.
    BYTE buf[52] = {};
    auto* h = reinterpret_cast<BITMAPINFOHEADER*>(buf);
    h->biSize = 40;
    h->biBitCount = c.bits;
    h->biCompression = c.compression;
    std::memcpy(buf + 40, c.masks, 12);
    EXPECT_EQ(KvGetPixelType(h), c.type) << c.bits << "/" << c.compression;
    EXPECT_EQ(KvVideo_IsCompressed(h), c.compressed) << c.bits << "/" << c.compression;
  }
}

TEST(DibRecord, AttributeRecordNeedsItsWholeSize) {
  tKVBITATTRIBS record;
  std::memset(&record, 0xAB, sizeof(record));
  DWORD compression = 0;
  // One byte short of the record: the call returns 0 and leaves the record alone, yet still
  // reports the compression.
  EXPECT_EQ(KvPixelTypeToBitAttribs(29, &compression, &record, 63, nullptr), 0);
  EXPECT_EQ(compression, KVBI_ALPHA);
  EXPECT_EQ(record.cbSize, 0xABABABABu);
  EXPECT_EQ(KvPixelTypeToBitAttribs(29, nullptr, &record, 64, nullptr), 32);
  EXPECT_EQ(record.reserved2, -1);
  EXPECT_EQ(KvCountBits(0xF0F0F0F0u), 16);
  // Four bits from bit 30 would reach bit 33; those past bit 31 are dropped, which leaves the top
  // two.
  EXPECT_EQ(KvCreateBitMask(30, 4), 0xC0000000u);
  EXPECT_EQ(KvCreateBitMask(3, 0), 0u);
  EXPECT_EQ(KvCreateBitMask(4, -2), 0u);
}

TEST(DibRecord, TextsKeepToTheirLength) {
  WCHAR text[16];
  std::fill(std::begin(text), std::end(text), u'#');
  // The length counts the terminator, so 4 leaves room for three characters of the longer text.
  KvVideo_GetFormatText(BI_BITFIELDS, text, 4);
  EXPECT_EQ(std::u16string(text), u"RGB");
  EXPECT_EQ(text[4], u'#');
  // The unprintable byte 1 is shown as a dot.
  KvVideo_GetFormatText(KV_MAKEFOURCC('a', 'b', 1, 'd'), text, 16);
  EXPECT_EQ(std::u16string(text), u"ab.d");
  // A foreign code in a short buffer is cut, not written past it.
  std::fill(std::begin(text), std::end(text), u'#');
  KvVideo_GetFormatText(KV_MAKEFOURCC('w', 'x', 'y', 'z'), text, 3);
  EXPECT_EQ(std::u16string(text), u"wx");
  EXPECT_EQ(text[3], u'#');

  DibPtr dib = MakeDib(28, 640, 480);
  std::fill(std::begin(text), std::end(text), u'#');
  // Five characters and the terminator fill text[0] to text[5], so the marker in text[6] must
  // survive.
  KvVideo_GetAttribsText(dib.get(), text, 6);
  EXPECT_EQ(std::u16string(text), u"640x4");
  EXPECT_EQ(text[6], u'#');
  // With zeros for its other arguments this form writes the text uncut: ten characters and a
  // terminator, within the 16 of the buffer.
  KvVideo_GetAttribsTextEx(dib.get(), 0, text, 0, 0);
  EXPECT_EQ(std::u16string(text), u"640x480x32");
  EXPECT_EQ(KvVideo_GetAttribsText(dib.get(), nullptr, 10), S_OK);
  EXPECT_EQ(KvVideoDSP_ForceExternRef(), S_OK);
}

TEST(DibRecord, NeighbourChannelBlendReachesItsTarget) {
  // An a of 255 must give exactly c and 0 exactly d, with no rounding loss at either end. At 128
  // the two opposite blends give 128 and 127, which add up to 255.
  struct {
    BYTE d, c, a, result;
  } cases[] = {{10, 200, 255, 200}, {10, 200, 0, 10}, {0, 255, 128, 128}, {255, 0, 128, 127}, {100, 100, 77, 100}};
  for (const auto& c : cases) EXPECT_EQ(KvSkin_BlendChannel(c.d, c.c, c.a), c.result) << int(c.d) << "," << int(c.c);
}

}  // namespace
