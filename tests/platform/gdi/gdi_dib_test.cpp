// DIB sections, GetDIBits/SetDIBits, DIBs drawn to devices, DrawDib and the
// recording DC.
#include "gdi_support.h"

#include <cstring>

using gdi_test::MemCanvas;

namespace {

// A bottom-up 24-bit 2 x 2 DIB: bottom row blue, green; top row red, white.
struct Dib24 {
  // Rows of a DIB are padded to 4 bytes: two pixels of 3 bytes make 6, so each row takes 8 and the
  // whole image 16. The positive height marks it as bottom-up, and the zeroed remainder of the
  // header means uncompressed.
  Dib24() {
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 2;
    info.bmiHeader.biHeight = 2;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    const uint8_t rows[16] = {255, 0, 0, 0, 255, 0, 0, 0,  // bottom: blue, green (B, G, R)
                              0, 0, 255, 255, 255, 255, 0, 0};
    std::memcpy(bits, rows, sizeof rows);
  }
  BITMAPINFO info{};
  uint8_t bits[16];
};

TEST(GdiDib, StretchDibitsCountsSourceRowsFromTheBottom) {
  Dib24 dib;
  MemCanvas c(2, 2);
  // The result is the number of scan lines, not a plain success flag.
  ASSERT_EQ(StretchDIBits(c.dc, 0, 0, 2, 2, 0, 0, 2, 2, dib.bits, &dib.info, DIB_RGB_COLORS, SRCCOPY), 2);
  EXPECT_EQ(c.at(0, 0), RGB(255, 0, 0));
  EXPECT_EQ(c.at(1, 0), RGB(255, 255, 255));
  EXPECT_EQ(c.at(0, 1), RGB(0, 0, 255));
  // Source y 0 with one row is the bottom row.
  MemCanvas one(2, 1);
  StretchDIBits(one.dc, 0, 0, 2, 1, 0, 0, 2, 1, dib.bits, &dib.info, DIB_RGB_COLORS, SRCCOPY);
  EXPECT_EQ(one.at(1, 0), RGB(0, 255, 0));
  MemCanvas dev(2, 2);
  // The 0 and 2 just before the bits are the first scan line and the number of lines supplied,
  // here the whole image.
  ASSERT_EQ(SetDIBitsToDevice(dev.dc, 0, 0, 2, 2, 0, 0, 0, 2, dib.bits, &dib.info, DIB_RGB_COLORS), 2);
  EXPECT_EQ(dev.at(0, 0), RGB(255, 0, 0));
  EXPECT_EQ(dev.at(1, 1), RGB(0, 255, 0));
}

TEST(GdiDib, DrawDibDrawsAtTheAskedSize) {
  Dib24 dib;
  HDRAWDIB dd = DrawDibOpen();
  MemCanvas c(4, 4);
  ASSERT_TRUE(DrawDibDraw(dd, c.dc, 0, 0, 4, 4, &dib.info.bmiHeader, dib.bits, 0, 0, 2, 2, 0));
  // Doubling the size gives each source pixel a 2 x 2 block, so (1, 1) still lies in the top left
  // one.
  EXPECT_EQ(c.at(1, 1), RGB(255, 0, 0));
  EXPECT_EQ(c.at(3, 3), RGB(0, 255, 0));
  EXPECT_TRUE(DrawDibClose(dd));
  // A closed handle is refused.
  EXPECT_FALSE(DrawDibDraw(dd, c.dc, 0, 0, 4, 4, &dib.info.bmiHeader, dib.bits, 0, 0, 2, 2, 0));
}

TEST(GdiDib, GetAndSetDibitsRoundTrip) {
  HBITMAP bm = CreateBitmap(3, 2, 1, 32, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  // With null bits and a zero bit count the call copies no pixels but fills in the header from the
  // bitmap. Only biSize has to be set beforehand.
  ASSERT_EQ(GetDIBits(dc, bm, 0, 0, nullptr, &bi, DIB_RGB_COLORS), 2);
  EXPECT_EQ(bi.bmiHeader.biWidth, 3);
  EXPECT_EQ(bi.bmiHeader.biBitCount, 32);
  Dib24 dib;
  EXPECT_EQ(SetDIBits(dc, bm, 0, 2, dib.bits, &dib.info, DIB_RGB_COLORS), 2);
  bi.bmiHeader.biBitCount = 24;
  bi.bmiHeader.biHeight = 2;
  bi.bmiHeader.biCompression = BI_RGB;
  // Three 24-bit pixels take 9 bytes, padded to 12, and two rows make 24.
  uint8_t out[24] = {};
  ASSERT_EQ(GetDIBits(dc, bm, 0, 2, out, &bi, DIB_RGB_COLORS), 2);
  // Stored bottom-up: first row is the bitmap's bottom row (blue, green, -).
  EXPECT_EQ(out[0], 255);
  // Byte 4 is the green of the second pixel: 3 bytes for the first pixel, then one for blue.
  EXPECT_EQ(out[4], 255);
  EXPECT_EQ(out[12 + 2], 255);  // top row starts red
  DeleteDC(dc);
  DeleteObject(bm);
}

TEST(GdiDib, BottomUpDibSectionRowsLieAsTheCallerExpects) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = 2;
  bi.bmiHeader.biHeight = 3;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* p = nullptr;
  HBITMAP bm = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
  ASSERT_NE(bm, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bm);
  SetPixel(dc, 1, 0, RGB(0x11, 0x22, 0x33));  // top row is the last in memory
  // Row 2 of two pixels each, then column 1. The stored word has blue in its low byte, while a
  // COLORREF has red there.
  EXPECT_EQ(static_cast<uint32_t*>(p)[2 * 2 + 1], 0x112233u);
  DIBSECTION ds{};
  EXPECT_EQ(GetObjectW(bm, sizeof ds, &ds), static_cast<int>(sizeof ds));
  // Passing the size of a DIBSECTION gets the full description, with the same pixel pointer that
  // creation returned.
  EXPECT_EQ(ds.dsBm.bmBits, p);
  EXPECT_EQ(ds.dsBmih.biHeight, 3);
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(bm);
  bi.bmiHeader.biBitCount = 8;
  // This depth is refused, and the failure overwrites the pointer from the first section with
  // null.
  EXPECT_EQ(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0), nullptr);
  EXPECT_EQ(p, nullptr);
}

TEST(GdiRecord, RecordingDcLogsCallsWithTheirArguments) {
  HDC dc = Plat_CreateRecordingDC(50, 30);
  ASSERT_NE(dc, nullptr);
  SetViewportOrgEx(dc, 5, 0, nullptr);
  RECT r{1, 2, 10, 12};
  FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  PatBlt(dc, 3, 4, 5, 6, DSTINVERT);
  TextOutW(dc, 7, 8, u"Hi", 2);
  // Setting the origin is not logged; the three drawing calls are.
  ASSERT_EQ(Plat_GdiRecordCount(dc), 3);
  PLATGDIRECORD rec{};
  ASSERT_TRUE(Plat_GdiRecordGet(dc, 0, &rec));
  EXPECT_STREQ(rec.call, "FillRect");
  ASSERT_EQ(rec.argCount, 4);
  // Arguments are logged as the caller gave them: left is still 1, not 6 as the viewport origin
  // would make it.
  EXPECT_EQ(rec.args[0], 1);
  EXPECT_EQ(rec.args[3], 12);
  ASSERT_TRUE(Plat_GdiRecordGet(dc, 1, &rec));
  EXPECT_STREQ(rec.call, "PatBlt");
  // The raster operation follows x, y, width and height. The cast makes the comparison unsigned.
  EXPECT_EQ(static_cast<DWORD>(rec.args[4]), DSTINVERT);
  ASSERT_TRUE(Plat_GdiRecordGet(dc, 2, &rec));
  // TextOutW is logged under the name of the more general call.
  EXPECT_STREQ(rec.call, "ExtTextOut");
  // Built from the recorded length, so it does not depend on a terminator.
  EXPECT_EQ(std::u16string(rec.text, static_cast<size_t>(rec.textLength)), u"Hi");
  EXPECT_FALSE(Plat_GdiRecordGet(dc, 3, &rec));
  // It still draws, with its origins.
  EXPECT_EQ(GetPixel(dc, 1, 2), RGB(0, 0, 0));
  // Logical x 0 is just left of the rectangle, which starts at 1.
  EXPECT_EQ(GetPixel(dc, 0, 2), RGB(255, 255, 255));
  Plat_GdiRecordClear(dc);
  EXPECT_EQ(Plat_GdiRecordCount(dc), 0);
  DeleteDC(dc);
}

}  // namespace
