/*
 * Checks which ids give interface brushes and pens, and what those look like when read back
 * through GDI. Ids outside the known ranges give the stock black object, so tests compare handles
 * with it to tell failure from success. Asking twice must return the same handle: the objects are
 * shared, and the tests never delete them.
 */
#include <gtest/gtest.h>

#include "platform/gdi.h"
#include "tarnk/core/ui/uibrush.h"
#include "tarnk/core/ui/uicolour.h"

namespace {

HBRUSH BlackBrush() { return static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)); }
HPEN BlackPen() { return static_cast<HPEN>(GetStockObject(BLACK_PEN)); }

LOGPEN PenOf(HPEN pen) {
  LOGPEN lp{};
  EXPECT_EQ(GetObjectW(pen, sizeof lp, &lp), static_cast<int>(sizeof lp));
  return lp;
}

TEST(UIBrush, ColourIdsGiveKeptSolidBrushes) {
  // These include the edges of the accepted ranges: 24 is the last id before a gap, 100 the first
  // after it and 161 the last. The next test takes the neighbours 25, 99 and 162.
  for (int id : {0, 15, 24, 100, 130, 161}) {
    HBRUSH brush = KvGetUIBrush(id);
    // Compares handles, not colours, so a solid brush that happens to be black still passes.
    ASSERT_NE(brush, BlackBrush()) << id;
    LOGBRUSH lb{};
    ASSERT_EQ(GetObjectW(brush, sizeof lb, &lb), static_cast<int>(sizeof lb)) << id;
    EXPECT_EQ(lb.lbStyle, static_cast<UINT>(BS_SOLID)) << id;
    EXPECT_EQ(lb.lbColor, KvGetUIColor(id)) << id;
    EXPECT_EQ(KvGetUIBrush(id), brush) << id;
  }
}

TEST(UIBrush, OtherIdsGiveTheStockBlackBrush) {
  for (int id : {-1, 25, 99, 162, 9999, 10017, 20000}) EXPECT_EQ(KvGetUIBrush(id), BlackBrush()) << id;
}

TEST(UIBrush, PatternBrushesRepeatTheirEightByEightPattern) {
  constexpr BYTE kRows[16][8] = {
      {0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55}, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
      {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0xff, 0x00, 0xff, 0x00, 0xff, 0x00, 0xff, 0x00},
      {0xff, 0xff, 0x00, 0x00, 0xff, 0xff, 0x00, 0x00}, {0xff, 0xff, 0xff, 0x00, 0xff, 0xff, 0xff, 0x00},
      {0xff, 0x00, 0x00, 0x00, 0xff, 0x00, 0x00, 0x00}, {0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00},
      {0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa}, {0xcc, 0xcc, 0xcc, 0xcc, 0xcc, 0xcc, 0xcc, 0xcc},
      {0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee}, {0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88},
      {0xf0, 0xf0, 0xf0, 0xf0, 0xf0, 0xf0, 0xf0, 0xf0}, {0xcc, 0xcc, 0x33, 0x33, 0xcc, 0xcc, 0x33, 0x33},
      {0xf0, 0xf0, 0xf0, 0xf0, 0x0f, 0x0f, 0x0f, 0x0f}, {0xf8, 0x7c, 0x3e, 0x1f, 0x8f, 0xc7, 0xe3, 0xf1},
  };
  HDC dc = CreateCompatibleDC(nullptr);
  // Three patterns wide and two high, so the repeat is tested in both directions.
  HBITMAP target = CreateBitmap(24, 16, 1, 32, nullptr);
  HGDIOBJ old = SelectObject(dc, target);
  // A monochrome pattern paints set bits in the background colour.
  SetTextColor(dc, RGB(0, 0, 0));
  SetBkColor(dc, RGB(255, 255, 255));
  RECT all{0, 0, 24, 16};
  for (int i = 0; i < 16; ++i) {
    HBRUSH brush = KvGetUIBrush(10001 + i);
    ASSERT_NE(brush, BlackBrush()) << i;
    EXPECT_EQ(KvGetUIBrush(10001 + i), brush);
    // Covers the whole target, so nothing of the previous brush remains.
    FillRect(dc, &all, brush);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 24; ++x) {
        // The highest bit is the leftmost pixel. For brush 10016 at (9,9), row 1 is 0x7c and bit 6
        // is set, so the pixel is white; at (8,9) bit 7 is clear, so it is black.
        bool set = (kRows[i][y % 8] >> (7 - x % 8)) & 1;
        ASSERT_EQ(GetPixel(dc, x, y), set ? RGB(255, 255, 255) : RGB(0, 0, 0))
            << "brush " << 10001 + i << " at " << x << "," << y;
      }
  }
  SelectObject(dc, old);
  DeleteObject(target);
  DeleteDC(dc);
}

TEST(UIBrush, TheBitmapBrushIsAlwaysABrush) {
  HBRUSH brush = KvGetUIBrush(10000);
  ASSERT_NE(brush, nullptr);
  // Only the object type is checked, so the stock black brush would pass here too.
  EXPECT_EQ(GetObjectType(brush), static_cast<DWORD>(OBJ_BRUSH));
}

TEST(UIPen, StylesSolidDottedAndPale) {
  LOGPEN solid = PenOf(KvGetUIPenWithStyle(136, KVUIPEN_SOLID));
  EXPECT_EQ(solid.lopnStyle, static_cast<UINT>(PS_SOLID));
  EXPECT_EQ(solid.lopnWidth.x, 1);
  EXPECT_EQ(solid.lopnColor, RGB(255, 0, 0));
  LOGPEN dotted = PenOf(KvGetUIPenWithStyle(136, KVUIPEN_DOT));
  EXPECT_EQ(dotted.lopnStyle, static_cast<UINT>(PS_DOT));
  EXPECT_EQ(dotted.lopnColor, RGB(255, 0, 0));
  LOGPEN pale = PenOf(KvGetUIPenWithStyle(136, KVUIPEN_PALE));
  EXPECT_EQ(pale.lopnStyle, static_cast<UINT>(PS_SOLID));
  // Pale moves both ends towards the middle: the red channel drops from 255 to 177, the other two
  // rise from 0 to 92.
  EXPECT_EQ(pale.lopnColor, RGB(177, 92, 92));
  EXPECT_EQ(PenOf(KvGetUIPenWithStyle(107, KVUIPEN_PALE)).lopnColor, RGB(192, 192, 192));
  EXPECT_EQ(PenOf(KvGetUIPenWithStyle(105, KVUIPEN_PALE)).lopnColor, RGB(64, 64, 64));
  EXPECT_EQ(KvGetUIPenWithStyle(136, KVUIPEN_PALE), KvGetUIPenWithStyle(136, KVUIPEN_PALE));
  // Both pens are solid and share the colour id, so the style must count when a kept pen is looked
  // up.
  EXPECT_NE(KvGetUIPenWithStyle(136, KVUIPEN_PALE), KvGetUIPenWithStyle(136, KVUIPEN_SOLID));
  // Low ids are system colours, so the expected value is asked for at run time.
  EXPECT_EQ(PenOf(KvGetUIPenWithStyle(COLOR_WINDOW, KVUIPEN_SOLID)).lopnColor, GetSysColor(COLOR_WINDOW));
}

TEST(UIPen, BadColourIdsOrStylesGiveTheStockBlackPen) {
  // Each call has one bad argument: first a style of 3 or -1 with the good id 136, then ids
  // outside the ranges with style 0.
  EXPECT_EQ(KvGetUIPenWithStyle(136, 3), BlackPen());
  EXPECT_EQ(KvGetUIPenWithStyle(136, -1), BlackPen());
  EXPECT_EQ(KvGetUIPenWithStyle(25, 0), BlackPen());
  EXPECT_EQ(KvGetUIPenWithStyle(162, 0), BlackPen());
  EXPECT_EQ(KvGetUIPenWithStyle(-100, 0), BlackPen());
}

}  // namespace
