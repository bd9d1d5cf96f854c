// Device contexts: saved states, origins, surfaces and object lifetimes.
#include "gdi_support.h"

using gdi_test::MemCanvas;
using gdi_test::TestSurface;

namespace {

// Exercises device contexts over memory canvases and test surfaces. A DC carries state that SaveDC
// stacks and RestoreDC unwinds, origins that shift coordinates, and the objects selected into it.
// Selection decides when an object really goes away, so the tests put the old object back before
// they expect a deleted handle to be dead or a bitmap to be free for another DC.
TEST(GdiDc, RestoreDcBringsBackColoursOriginsAndObjects) {
  MemCanvas c(8, 8);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  HGDIOBJ firstBrush = GetCurrentObject(c.dc, OBJ_BRUSH);
  SetTextColor(c.dc, RGB(1, 2, 3));
  int one = SaveDC(c.dc);
  SelectObject(c.dc, red);
  SetTextColor(c.dc, RGB(9, 9, 9));
  SetViewportOrgEx(c.dc, 2, 3, nullptr);
  int two = SaveDC(c.dc);
  SetBkMode(c.dc, TRANSPARENT);
  EXPECT_EQ(one, 1);
  EXPECT_EQ(two, 2);
  // -1 means the most recently saved state. That one was taken after the origin moved, so the
  // background mode goes back while the origin stays at 2.
  EXPECT_TRUE(RestoreDC(c.dc, -1));
  EXPECT_EQ(GetBkMode(c.dc), OPAQUE);
  POINT org{};
  GetViewportOrgEx(c.dc, &org);
  EXPECT_EQ(org.x, 2);
  // Restoring state 1 also deselects the red brush, so the deletion at the end works on an
  // unselected object.
  EXPECT_TRUE(RestoreDC(c.dc, 1));
  EXPECT_EQ(GetTextColor(c.dc), RGB(1, 2, 3));
  EXPECT_EQ(GetCurrentObject(c.dc, OBJ_BRUSH), firstBrush);
  GetViewportOrgEx(c.dc, &org);
  EXPECT_EQ(org.x, 0);
  EXPECT_FALSE(RestoreDC(c.dc, 1)) << "the saved state was used up";
  EXPECT_TRUE(DeleteObject(red));
}

TEST(GdiDc, OriginsMoveLogicalCoordinates) {
  MemCanvas c(10, 10);
  SetViewportOrgEx(c.dc, 5, 5, nullptr);
  SetWindowOrgEx(c.dc, 2, 1, nullptr);
  RECT r{2, 1, 4, 3};  // device (5, 5) to (7, 7)
  FillRect(c.dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(c.at(5, 5), RGB(0, 0, 0));
  EXPECT_EQ(c.at(6, 6), RGB(0, 0, 0));
  // The right and bottom edges of a filled rectangle are exclusive.
  EXPECT_EQ(c.at(7, 7), RGB(255, 255, 255));
  EXPECT_EQ(c.at(4, 5), RGB(255, 255, 255));
  POINT p{0, 0};
  LPtoDP(c.dc, &p, 1);
  // Device is logical minus window origin plus viewport origin: 0 - 2 + 5 = 3 and 0 - 1 + 5 = 4.
  EXPECT_EQ(p.x, 3);
  EXPECT_EQ(p.y, 4);
}

TEST(GdiDc, SurfaceDcDrawsFromTheOriginInsideTheUpdateRegion) {
  TestSurface s(20, 20, 0xFFFFFF, POINT{5, 6}, SIZE{10, 10});
  // The region counts from the DC's origin, not the surface's. With the origin at (5, 6) it covers
  // x 5 to 8 and y 6 to 8, which is 4 x 3 = 12 pixels.
  HRGN update = CreateRectRgn(0, 0, 4, 3);
  HDC dc = Plat_CreateSurfaceDC(&s, update);
  ASSERT_NE(dc, nullptr);
  // Reaches past the surface on every side, so clipping alone limits what is painted.
  RECT all{-50, -50, 50, 50};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  int black = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x)
      if (s.at(x, y) == 0) {
        ++black;
        EXPECT_TRUE(x >= 5 && x < 9 && y >= 6 && y < 9) << x << "," << y;
      }
  EXPECT_EQ(black, 12);
  RECT box{};
  EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
  // The clip box comes back in the DC's own coordinates, without the (5, 6) offset.
  EXPECT_EQ(box.right, 4);
  EXPECT_EQ(box.bottom, 3);
  DeleteDC(dc);
  DeleteObject(update);
}

TEST(GdiDc, SelectedObjectsOutliveDeleteUntilDeselected) {
  MemCanvas c(4, 4);
  HBRUSH b = CreateSolidBrush(RGB(0, 255, 0));
  HGDIOBJ old = SelectObject(c.dc, b);
  EXPECT_TRUE(DeleteObject(b));
  EXPECT_EQ(GetObjectType(b), static_cast<DWORD>(OBJ_BRUSH)) << "still selected";
  PatBlt(c.dc, 0, 0, 1, 1, PATCOPY);
  EXPECT_EQ(c.at(0, 0), RGB(0, 255, 0));
  // Taking the brush out of its last DC completes the deletion asked for earlier, so the handle
  // has no type from here on.
  SelectObject(c.dc, old);
  EXPECT_EQ(GetObjectType(b), 0u);
  EXPECT_FALSE(DeleteObject(b)) << "a stale handle is refused";
  EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_PEN))) << "stock objects ignore deletion";
  EXPECT_EQ(GetObjectType(GetStockObject(BLACK_PEN)), static_cast<DWORD>(OBJ_PEN));
}

TEST(GdiDc, GetObjectDescribesEachKind) {
  HPEN pen = CreatePen(PS_DASH, 1, RGB(1, 2, 3));
  LOGPEN lp{};
  EXPECT_EQ(GetObjectW(pen, sizeof lp, &lp), static_cast<int>(sizeof lp));
  EXPECT_EQ(lp.lopnStyle, static_cast<UINT>(PS_DASH));
  EXPECT_EQ(lp.lopnColor, RGB(1, 2, 3));
  HBITMAP bm = CreateBitmap(13, 7, 1, 1, nullptr);
  BITMAP info{};
  EXPECT_EQ(GetObjectW(bm, sizeof info, &info), static_cast<int>(sizeof info));
  EXPECT_EQ(info.bmWidth, 13);
  EXPECT_EQ(info.bmBitsPixel, 1);
  // Rows of a plain bitmap are padded to 16 bits: 13 pixels of one bit each take 2 bytes.
  EXPECT_EQ(info.bmWidthBytes, 2);
  HFONT f = CreateFontW(-12, 0, 0, 0, FW_BOLD, 1, 0, 0, 0, 0, 0, 0, 0, u"Arial");
  LOGFONTW lf{};
  GetObjectW(f, sizeof lf, &lf);
  EXPECT_EQ(lf.lfHeight, -12);
  EXPECT_EQ(lf.lfWeight, FW_BOLD);
  EXPECT_EQ(lf.lfItalic, 1);
  EXPECT_EQ(std::u16string(lf.lfFaceName), u"Arial");
  DeleteObject(pen);
  DeleteObject(bm);
  DeleteObject(f);
}

TEST(GdiDc, BitmapIsSelectedIntoOneDcAtATime) {
  HBITMAP bm = CreateBitmap(4, 4, 1, 32, nullptr);
  HDC a = CreateCompatibleDC(nullptr);
  HDC b = CreateCompatibleDC(nullptr);
  HGDIOBJ oa = SelectObject(a, bm);
  EXPECT_NE(oa, nullptr);
  // The second DC refuses the bitmap with null while the first one holds it. Once the first takes
  // its old bitmap back, the same call succeeds.
  EXPECT_EQ(SelectObject(b, bm), nullptr);
  SelectObject(a, oa);
  HGDIOBJ ob = SelectObject(b, bm);
  EXPECT_NE(ob, nullptr);
  SelectObject(b, ob);
  DeleteDC(a);
  DeleteDC(b);
  DeleteObject(bm);
}

TEST(GdiDc, CompatibleBitmapFollowsTheDcsDepth) {
  HDC mem = CreateCompatibleDC(nullptr);
  HBITMAP mono = CreateCompatibleBitmap(mem, 8, 8);  // a fresh memory DC is monochrome
  BITMAP info{};
  GetObjectW(mono, sizeof info, &info);
  EXPECT_EQ(info.bmBitsPixel, 1);
  TestSurface s(4, 4);
  HDC screen = Plat_CreateSurfaceDC(&s, nullptr);
  // The depth comes from the DC passed in, and a surface DC gives 32 bits.
  HBITMAP colour = CreateCompatibleBitmap(screen, 8, 8);
  GetObjectW(colour, sizeof info, &info);
  EXPECT_EQ(info.bmBitsPixel, 32);
  DeleteDC(screen);
  DeleteDC(mem);
  DeleteObject(mono);
  DeleteObject(colour);
}

}  // namespace
