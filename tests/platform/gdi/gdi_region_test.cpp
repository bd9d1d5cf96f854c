// Regions and clipping.
#include "gdi_support.h"

using gdi_test::MemCanvas;

namespace {

// Builds regions from rectangles and polygons, then checks them by the complexity code each call
// returns, by probing points and by drawing through them as a clip. The later tests select regions
// into a canvas's DC and compare the painted pixels with a text picture.
TEST(GdiRegion, CombineModesAndComplexity) {
  HRGN a = CreateRectRgn(0, 0, 10, 10);
  HRGN b = CreateRectRgn(5, 5, 15, 15);
  HRGN d = CreateRectRgn(0, 0, 0, 0);
  struct Case {
    int mode, result;
    // One point inside the result and one outside. For RGN_AND the overlap runs from (5, 5) to
    // (10, 10), so (4, 4), which is only in the first rectangle, is out. For RGN_OR (12, 2) is
    // within the bounding box but in neither rectangle.
    POINT in, out;
  } cases[] = {
      {RGN_AND, SIMPLEREGION, {5, 5}, {4, 4}},     {RGN_OR, COMPLEXREGION, {14, 14}, {12, 2}},
      {RGN_XOR, COMPLEXREGION, {2, 2}, {7, 7}},    {RGN_DIFF, COMPLEXREGION, {9, 2}, {9, 9}},
      {RGN_COPY, SIMPLEREGION, {9, 9}, {10, 10}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CombineRgn(d, a, b, c.mode), c.result) << c.mode;
    EXPECT_TRUE(PtInRegion(d, c.in.x, c.in.y)) << c.mode;
    EXPECT_FALSE(PtInRegion(d, c.out.x, c.out.y)) << c.mode;
  }
  HRGN apart = CreateRectRgn(20, 20, 30, 30);
  // An empty result is reported as NULLREGION, which is not an error.
  EXPECT_EQ(CombineRgn(d, a, apart, RGN_AND), NULLREGION);
  // Touching rectangles merge into one.
  HRGN right = CreateRectRgn(10, 0, 20, 10);
  EXPECT_EQ(CombineRgn(d, a, right, RGN_OR), SIMPLEREGION);
  RECT box{};
  GetRgnBox(d, &box);
  EXPECT_EQ(box.right, 20);
  for (HRGN r : {a, b, d, apart, right}) DeleteObject(r);
}

TEST(GdiRegion, PolygonFillModes) {
  // A pentagram: the centre is outside with ALTERNATE, inside with WINDING.
  POINT star[5] = {{50, 0}, {79, 90}, {2, 35}, {97, 35}, {20, 90}};
  // The outline winds twice round the centre. ALTERNATE counts that as even and leaves it out,
  // while WINDING takes any non-zero count as inside. The spike at (50, 10) is enclosed once, so
  // it is inside even with ALTERNATE.
  HRGN alt = CreatePolygonRgn(star, 5, ALTERNATE);
  HRGN wind = CreatePolygonRgn(star, 5, WINDING);
  EXPECT_FALSE(PtInRegion(alt, 50, 50));
  EXPECT_TRUE(PtInRegion(wind, 50, 50));
  EXPECT_TRUE(PtInRegion(alt, 50, 10));
  DeleteObject(alt);
  DeleteObject(wind);
  // Right and bottom edges are outside.
  POINT square[4] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  HRGN sq = CreatePolygonRgn(square, 4, ALTERNATE);
  EXPECT_TRUE(PtInRegion(sq, 3, 3));
  EXPECT_FALSE(PtInRegion(sq, 4, 3));
  EXPECT_FALSE(PtInRegion(sq, 3, 4));
  DeleteObject(sq);
}

TEST(GdiRegion, DrawingStaysInsideAComplexClipRegion) {
  MemCanvas c(12, 8);
  HRGN a = CreateRectRgn(0, 0, 6, 8);
  HRGN b = CreateRectRgn(3, 2, 12, 5);
  // The destination may also be a source. The XOR drops the overlap, x 3 to 5 and y 2 to 4, which
  // shows as the gap in the picture below.
  CombineRgn(a, a, b, RGN_XOR);
  SelectClipRgn(c.dc, a);
  ExcludeClipRect(c.dc, 0, 0, 2, 2);
  RECT all{0, 0, 12, 8};
  FillRect(c.dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(c.art(RGB(0, 0, 0)),
            "..####......\n"
            "..####......\n"
            "###...######\n"
            "###...######\n"
            "###...######\n"
            "######......\n"
            "######......\n"
            "######......\n");
  // The DC keeps its own copy: changing the region later changes nothing.
  SetRectRgn(a, 0, 0, 12, 8);
  RECT box{};
  // The caller's region is now one plain rectangle, yet the DC still reports a complex clip.
  EXPECT_EQ(GetClipBox(c.dc, &box), COMPLEXREGION);
  EXPECT_FALSE(PtVisible(c.dc, 0, 0));
  EXPECT_TRUE(PtVisible(c.dc, 8, 3));
  EXPECT_TRUE(RectVisible(c.dc, &all));
  // Lies within the clip's bounding box but touches none of its parts, so a test against the box
  // alone would wrongly pass it.
  RECT hidden{6, 0, 12, 2};
  EXPECT_FALSE(RectVisible(c.dc, &hidden));
  // A null region removes the clip.
  SelectClipRgn(c.dc, nullptr);
  FillRect(c.dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  EXPECT_EQ(c.at(0, 0), RGB(255, 255, 255));
  DeleteObject(a);
  DeleteObject(b);
}

TEST(GdiRegion, IntersectClipRectUsesLogicalCoordinatesAndSaveDcKeepsTheClip) {
  MemCanvas c(10, 10);
  SetViewportOrgEx(c.dc, 3, 3, nullptr);
  int saved = SaveDC(c.dc);
  // The viewport origin puts this clip at device (3, 3) to (5, 5), the 2 x 2 block in the picture.
  EXPECT_EQ(IntersectClipRect(c.dc, 0, 0, 2, 2), SIMPLEREGION);
  RECT all{-10, -10, 20, 20};
  FillRect(c.dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(c.art(RGB(0, 0, 0), 2, 2, 6, 6), "....\n.##.\n.##.\n....\n");
  // The state was saved before the clip was set, so restoring it removes the clip and the next
  // fill reaches the corner.
  RestoreDC(c.dc, saved);
  FillRect(c.dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(c.at(9, 9), RGB(0, 0, 0));
}

TEST(GdiRegion, FillFrameAndInvertRegions) {
  MemCanvas c(8, 8);
  HRGN r = CreateRectRgn(1, 1, 7, 7);
  // The frame is drawn inside the region's edge, one pixel thick.
  FrameRgn(c.dc, r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)), 1, 1);
  EXPECT_EQ(c.art(RGB(0, 0, 0)),
            "........\n"
            ".######.\n"
            ".#....#.\n"
            ".#....#.\n"
            ".#....#.\n"
            ".#....#.\n"
            ".######.\n"
            "........\n");
  // Inverts the whole region, so the black frame turns white and the white inside turns black.
  InvertRgn(c.dc, r);
  EXPECT_EQ(c.at(1, 1), RGB(255, 255, 255));
  EXPECT_EQ(c.at(2, 2), RGB(0, 0, 0));
  DeleteObject(r);
}

}  // namespace
