// Raster operations: every ROP3 and ROP2 the program uses, colour
// conversion between monochrome and colour bitmaps, and styled pens.
#include "gdi_support.h"

using gdi_test::MemCanvas;
using gdi_test::MonoCanvas;

namespace {

// With pattern 0xF0, source 0xCC and destination 0xAA in every channel,
// bit i of each channel meets the inputs of truth-table entry i, so the
// result channel is the operation's code byte itself.
TEST(GdiRop, EveryTernaryOperationFollowsItsTruthTable) {
  // The table mixes the named operations with two bare codes. Only bits 16 to 23 of each value
  // matter to the check below, so a further operation can be added here with no expected result:
  // SRCAND carries 0x88, which is 0xCC & 0xAA, and MERGECOPY carries 0xC0, which is 0xF0 & 0xCC.
  const DWORD rops[] = {SRCCOPY,  SRCPAINT,   SRCAND,    SRCINVERT, SRCERASE,  NOTSRCCOPY, NOTSRCERASE, MERGECOPY,
                        MERGEPAINT, PATCOPY, PATPAINT, PATINVERT, DSTINVERT, BLACKNESS, WHITENESS, 0x00B8074A,
                        0x00E20746};
  MemCanvas src(4, 4, RGB(0xCC, 0xCC, 0xCC));
  for (DWORD rop : rops) {
    // A new destination for each operation, because the expected byte holds only while every
    // destination channel still starts at 0xAA.
    MemCanvas dst(4, 4, RGB(0xAA, 0xAA, 0xAA));
    HBRUSH b = CreateSolidBrush(RGB(0xF0, 0xF0, 0xF0));
    HGDIOBJ old = SelectObject(dst.dc, b);
    // The 2 x 2 block at (1, 1) covers columns and rows 1 and 2, so (0, 0) and (3, 3) act as
    // untouched neighbours on either side.
    ASSERT_TRUE(BitBlt(dst.dc, 1, 1, 2, 2, src.dc, 0, 0, rop));
    BYTE code = static_cast<BYTE>(rop >> 16);
    EXPECT_EQ(dst.at(1, 1), RGB(code, code, code)) << std::hex << rop;
    EXPECT_EQ(dst.at(2, 2), RGB(code, code, code)) << std::hex << rop;
    EXPECT_EQ(dst.at(3, 3), RGB(0xAA, 0xAA, 0xAA)) << "right and bottom edges are exclusive";
    EXPECT_EQ(dst.at(0, 0), RGB(0xAA, 0xAA, 0xAA));
    // The brush has to leave the DC before it is deleted, since a selected object must not be
    // destroyed.
    SelectObject(dst.dc, old);
    DeleteObject(b);
  }
}

TEST(GdiRop, PatBltRefusesOperationsNeedingASource) {
  MemCanvas dst(4, 4);
  // PatBlt has only a brush and the destination to work with, so an operation that reads a source
  // must return FALSE.
  EXPECT_FALSE(PatBlt(dst.dc, 0, 0, 4, 4, SRCCOPY));
  EXPECT_TRUE(PatBlt(dst.dc, 0, 0, 4, 4, BLACKNESS));
  EXPECT_EQ(dst.at(3, 3), RGB(0, 0, 0));
  // Negative extents cover the same pixels from the other corner.
  EXPECT_TRUE(PatBlt(dst.dc, 4, 4, -2, -2, WHITENESS));
  // Starting at 4 with extent -2 covers pixels 2 and 3, so (2, 2) turns white while (1, 1) keeps
  // the black of the earlier call.
  EXPECT_EQ(dst.at(2, 2), RGB(255, 255, 255));
  EXPECT_EQ(dst.at(1, 1), RGB(0, 0, 0));
}

// Pen 0xCC and destination 0xAA: result = (code - 1) nibble repeated.
TEST(GdiRop, EveryBinaryOperationFollowsItsTruthTable) {
  // The modes run from 1 to 16, hence the minus one. R2_XORPEN is 7, giving nibble 6 and byte
  // 0x66, which is 0xCC ^ 0xAA. One nibble is enough because pen and destination both repeat
  // theirs.
  for (int r2 = R2_BLACK; r2 <= R2_WHITE; ++r2) {
    MemCanvas c(6, 3, RGB(0xAA, 0xAA, 0xAA));
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0xCC, 0xCC, 0xCC));
    HGDIOBJ old = SelectObject(c.dc, pen);
    SetROP2(c.dc, r2);
    MoveToEx(c.dc, 1, 1, nullptr);
    LineTo(c.dc, 5, 1);
    BYTE v = static_cast<BYTE>(((r2 - 1) & 15) * 0x11);
    EXPECT_EQ(c.at(1, 1), RGB(v, v, v)) << r2;
    EXPECT_EQ(c.at(4, 1), RGB(v, v, v)) << r2;
    EXPECT_EQ(c.at(5, 1), RGB(0xAA, 0xAA, 0xAA)) << "LineTo leaves out its last pixel";
    SelectObject(c.dc, old);
    DeleteObject(pen);
  }
}

TEST(GdiRop, XorOutlinesDrawnTwiceLeaveNoTrace) {
  for (int mode : {R2_XORPEN, R2_NOTXORPEN}) {
    MemCanvas c(24, 16, RGB(30, 60, 90));
    RECT blob{3, 3, 12, 9};
    HBRUSH b = CreateSolidBrush(RGB(200, 10, 120));
    FillRect(c.dc, &blob, b);
    // A copy of the picture with the blob in it, so the outline is tested over two different
    // colours and not just a flat background.
    std::vector<uint32_t> before(c.bits, c.bits + 24 * 16);
    HPEN pen = CreatePen(PS_DOT, 1, RGB(0, 0, 0));
    HGDIOBJ op = SelectObject(c.dc, pen);
    // Without the null brush, Rectangle would also paint the interior, and the test would no
    // longer be about the outline alone.
    HGDIOBJ ob = SelectObject(c.dc, GetStockObject(NULL_BRUSH));
    SetROP2(c.dc, mode);
    // With an opaque background the gaps of the dotted pen are drawn in white through the same
    // mode. Under R2_XORPEN the black dots change nothing and the white gaps invert; under
    // R2_NOTXORPEN it is the other way round. Either way some pixels change, which the next check
    // requires.
    SetBkColor(c.dc, RGB(255, 255, 255));
    Rectangle(c.dc, 1, 2, 20, 14);
    EXPECT_NE(std::vector<uint32_t>(c.bits, c.bits + 24 * 16), before);
    Rectangle(c.dc, 1, 2, 20, 14);
    // Only the 24 colour bits have to come back; the top byte of each pixel is left out of the
    // comparison.
    for (int i = 0; i < 24 * 16; ++i) ASSERT_EQ(c.bits[i] & 0xFFFFFF, before[i] & 0xFFFFFF) << "pixel " << i;
    SelectObject(c.dc, op);
    SelectObject(c.dc, ob);
    DeleteObject(pen);
    DeleteObject(b);
  }
}

TEST(GdiRop, DottedPenRunsThreeOnThreeOffAndFillsGapsWhenOpaque) {
  MemCanvas c(22, 4, RGB(0, 0, 255));
  HPEN pen = CreatePen(PS_DOT, 1, RGB(0, 0, 0));
  HGDIOBJ old = SelectObject(c.dc, pen);
  SetBkMode(c.dc, TRANSPARENT);
  MoveToEx(c.dc, 0, 1, nullptr);
  LineTo(c.dc, 20, 1);
  EXPECT_EQ(c.art(RGB(0, 0, 0), 0, 1, 22, 2), "###...###...###...##..\n");
  SetBkMode(c.dc, OPAQUE);
  SetBkColor(c.dc, RGB(255, 255, 255));
  // Moving the position restarts the pattern, so this line also begins with three dots and its
  // first white gap covers columns 3 to 5.
  MoveToEx(c.dc, 0, 2, nullptr);
  LineTo(c.dc, 20, 2);
  EXPECT_EQ(c.art(RGB(255, 255, 255), 0, 2, 22, 3), "...###...###...###....\n");
  // The pattern continues round a rectangle's corners.
  MemCanvas r(8, 8, RGB(255, 255, 255));
  HGDIOBJ o2 = SelectObject(r.dc, pen);
  SelectObject(r.dc, GetStockObject(NULL_BRUSH));
  SetBkMode(r.dc, TRANSPARENT);
  // The outline has 16 pixels, walked clockwise from the top left. Three are on along the top, the
  // next three are off through the top right corner to (4, 1), then (4, 2) to (4, 4) are on, three
  // along the bottom are off, and (0, 4) up to (0, 2) are on.
  Rectangle(r.dc, 0, 0, 5, 5);
  EXPECT_EQ(r.art(RGB(0, 0, 0), 0, 0, 5, 5),
            "###..\n"
            ".....\n"
            "#...#\n"
            "#...#\n"
            "#...#\n");
  // The pen is selected into two DCs, so both must let go of it before it is deleted.
  SelectObject(r.dc, o2);
  SelectObject(c.dc, old);
  DeleteObject(pen);
}

TEST(GdiRop, MonochromeSourceTakesTextColourForZeroAndBackgroundForOne) {
  MonoCanvas m(4, 1);
  SetPixel(m.dc, 0, 0, RGB(255, 255, 255));
  SetPixel(m.dc, 2, 0, RGB(255, 255, 255));
  MemCanvas c(4, 1);
  // The two colours are read from the destination DC, not from the monochrome one. White pixels 0
  // and 2 hold 1 and come out blue.
  SetTextColor(c.dc, RGB(255, 0, 0));
  SetBkColor(c.dc, RGB(0, 0, 255));
  BitBlt(c.dc, 0, 0, 4, 1, m.dc, 0, 0, SRCCOPY);
  EXPECT_EQ(c.at(0, 0), RGB(0, 0, 255));
  EXPECT_EQ(c.at(1, 0), RGB(255, 0, 0));
  EXPECT_EQ(c.at(2, 0), RGB(0, 0, 255));
  EXPECT_EQ(c.at(3, 0), RGB(255, 0, 0));
}

TEST(GdiRop, ColourSourceMatchingItsBackgroundBecomesOneOnMonochrome) {
  MemCanvas c(4, 1, RGB(10, 200, 10));
  SetPixel(c.dc, 1, 0, RGB(255, 255, 255));
  SetPixel(c.dc, 3, 0, RGB(0, 0, 0));
  // In this direction the source DC's background colour decides, so it is set on the colour
  // canvas.
  SetBkColor(c.dc, RGB(10, 200, 10));
  MonoCanvas m(4, 1);
  BitBlt(m.dc, 0, 0, 4, 1, c.dc, 0, 0, SRCCOPY);
  EXPECT_TRUE(m.bit(0, 0));
  EXPECT_FALSE(m.bit(1, 0)) << "white that is not the background colour still becomes 0";
  EXPECT_TRUE(m.bit(2, 0));
  EXPECT_FALSE(m.bit(3, 0));
}

// The mask technique: AND the mask (black where opaque), then XOR the image
// (black where transparent).
TEST(GdiRop, MaskThenImageDrawsOnlyTheOpaquePart) {
  MemCanvas image(3, 1, RGB(0, 0, 0));
  SetPixel(image.dc, 1, 0, RGB(250, 100, 0));
  MonoCanvas mask(3, 1);
  PatBlt(mask.dc, 0, 0, 3, 1, WHITENESS);
  SetPixel(mask.dc, 1, 0, RGB(0, 0, 0));
  MemCanvas dst(3, 1, RGB(20, 40, 60));
  // These colours turn the mask's zeros into black and its ones into white. At pixel 1 the AND
  // clears the destination and the XOR puts in (250, 100, 0); at pixels 0 and 2 the AND with white
  // and the XOR with black both change nothing. In the opposite order the AND would wipe out the
  // image.
  SetTextColor(dst.dc, RGB(0, 0, 0));
  SetBkColor(dst.dc, RGB(255, 255, 255));
  BitBlt(dst.dc, 0, 0, 3, 1, mask.dc, 0, 0, SRCAND);
  BitBlt(dst.dc, 0, 0, 3, 1, image.dc, 0, 0, SRCINVERT);
  EXPECT_EQ(dst.at(0, 0), RGB(20, 40, 60));
  EXPECT_EQ(dst.at(1, 0), RGB(250, 100, 0));
  EXPECT_EQ(dst.at(2, 0), RGB(20, 40, 60));
}

TEST(GdiRop, StretchBltScalesAndMirrors) {
  MemCanvas src(2, 1);
  SetPixel(src.dc, 0, 0, RGB(255, 0, 0));
  SetPixel(src.dc, 1, 0, RGB(0, 0, 255));
  MemCanvas dst(4, 2);
  StretchBlt(dst.dc, 0, 0, 4, 2, src.dc, 0, 0, 2, 1, SRCCOPY);
  EXPECT_EQ(dst.at(1, 1), RGB(255, 0, 0));
  EXPECT_EQ(dst.at(2, 0), RGB(0, 0, 255));
  // The start column belongs to a mirrored copy: x = 3 with width -4 covers 3 down to 0. The
  // earlier copy left column 3 blue and column 0 red, so both checks fail if this call does
  // nothing.
  StretchBlt(dst.dc, 3, 0, -4, 1, src.dc, 0, 0, 2, 1, SRCCOPY);
  EXPECT_EQ(dst.at(0, 0), RGB(0, 0, 255));
  EXPECT_EQ(dst.at(3, 0), RGB(255, 0, 0));
}

TEST(GdiRop, OverlappingCopyOnOneSurfaceReadsTheOldPixels) {
  MemCanvas c(6, 1);
  for (int x = 0; x < 6; ++x) SetPixel(c.dc, x, 0, RGB(x * 10, 0, 0));
  // The row moves one pixel right over itself. A plain left-to-right loop would read pixels it had
  // just written and spread pixel 0 along the whole row.
  BitBlt(c.dc, 1, 0, 5, 1, c.dc, 0, 0, SRCCOPY);
  for (int x = 1; x < 6; ++x) EXPECT_EQ(c.at(x, 0), RGB((x - 1) * 10, 0, 0));
}

}  // namespace
