// DrawEdge with its flags, frame controls, focus rectangles and icons.
#include "gdi_support.h"

using gdi_test::MemCanvas;

namespace {

// Turns a system colour index into its colour, so the expectations follow the current system
// colours instead of fixed values. The tests draw edges, frame controls, focus rectangles and
// icons on small canvases, then probe single pixels, compare with a stored golden image, or check
// how the caller's rectangle was adjusted.
COLORREF Sys(int i) { return GetSysColor(i); }

TEST(GdiEdge, BorderColoursOfEachEdgeKind) {
  struct Case {
    UINT edge, flags;
    // An edge is two nested one-pixel lines. LT is the colour index of the left and top sides and
    // RB that of the right and bottom. BF_SOFT swaps the two light colours of a raised edge, as
    // the first and fifth rows show.
    int outerLT, outerRB, innerLT, innerRB;
  } cases[] = {
      {EDGE_RAISED, BF_RECT, COLOR_3DLIGHT, COLOR_3DDKSHADOW, COLOR_3DHILIGHT, COLOR_3DSHADOW},
      {EDGE_SUNKEN, BF_RECT, COLOR_3DSHADOW, COLOR_3DHILIGHT, COLOR_3DDKSHADOW, COLOR_3DLIGHT},
      {EDGE_ETCHED, BF_RECT, COLOR_3DSHADOW, COLOR_3DHILIGHT, COLOR_3DHILIGHT, COLOR_3DSHADOW},
      {EDGE_BUMP, BF_RECT, COLOR_3DLIGHT, COLOR_3DDKSHADOW, COLOR_3DDKSHADOW, COLOR_3DLIGHT},
      {EDGE_RAISED, BF_RECT | BF_SOFT, COLOR_3DHILIGHT, COLOR_3DDKSHADOW, COLOR_3DLIGHT, COLOR_3DSHADOW},
      {EDGE_SUNKEN, BF_RECT | BF_FLAT, COLOR_3DSHADOW, COLOR_3DSHADOW, COLOR_3DFACE, COLOR_3DFACE},
      {EDGE_SUNKEN, BF_RECT | BF_MONO, COLOR_WINDOWFRAME, COLOR_WINDOWFRAME, COLOR_WINDOW, COLOR_WINDOW},
  };
  for (const Case& k : cases) {
    MemCanvas c(8, 8, RGB(1, 2, 3));
    RECT r{0, 0, 8, 8};
    ASSERT_TRUE(DrawEdge(c.dc, &r, k.edge, k.flags));
    EXPECT_EQ(c.at(0, 0), Sys(k.outerLT)) << k.edge << " " << k.flags;
    // Row 6 is the last one the left line owns; row 7 belongs to the bottom line.
    EXPECT_EQ(c.at(0, 6), Sys(k.outerLT)) << k.edge << " " << k.flags;
    // Bottom and right lines take the far corners.
    EXPECT_EQ(c.at(7, 0), Sys(k.outerRB)) << k.edge << " " << k.flags;
    EXPECT_EQ(c.at(0, 7), Sys(k.outerRB)) << k.edge << " " << k.flags;
    EXPECT_EQ(c.at(1, 1), Sys(k.innerLT)) << k.edge << " " << k.flags;
    EXPECT_EQ(c.at(6, 1), Sys(k.innerRB)) << k.edge << " " << k.flags;
    EXPECT_EQ(c.at(1, 6), Sys(k.innerRB)) << k.edge << " " << k.flags;
    EXPECT_EQ(c.at(2, 2), RGB(1, 2, 3)) << "no BF_MIDDLE: inside untouched";
  }
}

TEST(GdiEdge, SidesMiddleAndAdjust) {
  MemCanvas c(8, 8, RGB(1, 2, 3));
  RECT r{0, 0, 8, 8};
  // BF_ADJUST moves only the sides that were drawn. Left and top go in by 2, one for each line,
  // while right and bottom stay at 8.
  DrawEdge(c.dc, &r, EDGE_SUNKEN, BF_TOPLEFT | BF_MIDDLE | BF_ADJUST);
  EXPECT_EQ(r.left, 2);
  EXPECT_EQ(r.top, 2);
  EXPECT_EQ(r.right, 8);
  EXPECT_EQ(r.bottom, 8);
  EXPECT_EQ(c.at(7, 7), Sys(COLOR_3DFACE));
  EXPECT_EQ(c.at(0, 7), Sys(COLOR_3DSHADOW)) << "the left line runs the full height without a bottom line";
  RECT outer{0, 0, 8, 8};
  RECT only{0, 0, 8, 8};
  // One outer line on one side moves the bottom by a single pixel, from 8 to 7.
  DrawEdge(c.dc, &only, BDR_RAISEDOUTER, BF_BOTTOM | BF_ADJUST);
  EXPECT_EQ(only.bottom, 7);
  EXPECT_EQ(only.top, outer.top);
  EXPECT_EQ(c.at(3, 7), Sys(COLOR_3DDKSHADOW));
}

TEST(GdiEdge, FocusRectangleTwiceLeavesNoTrace) {
  MemCanvas c(10, 8, RGB(100, 150, 200));
  RECT r{1, 1, 9, 7};
  DrawFocusRect(c.dc, &r);
  EXPECT_EQ(c.at(2, 2), RGB(100, 150, 200));
  // A dot is the inverted background: 255 - 100 = 155, 255 - 150 = 105, 255 - 200 = 55. Every
  // other pixel is left alone, so (2, 1) keeps its colour.
  EXPECT_EQ(c.at(1, 1), RGB(155, 105, 55));
  EXPECT_EQ(c.at(2, 1), RGB(100, 150, 200));
  // Inverting the same dots again restores them, which holds only if both calls get the same
  // rectangle.
  DrawFocusRect(c.dc, &r);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 10; ++x) ASSERT_EQ(c.at(x, y), RGB(100, 150, 200));
}

TEST(GdiEdge, FrameControlsMatchTheirGolden) {
  MemCanvas c(100, 20, GetSysColor(COLOR_3DFACE));
  // These positions and sizes are part of the golden image, so changing one means making the
  // golden anew.
  RECT rects[6] = {{2, 2, 18, 18}, {20, 2, 36, 18}, {38, 2, 51, 15}, {54, 2, 67, 15}, {70, 2, 86, 18}, {88, 2, 98, 12}};
  DrawFrameControl(c.dc, &rects[0], DFC_BUTTON, DFCS_BUTTONPUSH);
  DrawFrameControl(c.dc, &rects[1], DFC_BUTTON, DFCS_BUTTONPUSH | DFCS_PUSHED);
  DrawFrameControl(c.dc, &rects[2], DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_CHECKED);
  DrawFrameControl(c.dc, &rects[3], DFC_BUTTON, DFCS_BUTTONRADIO | DFCS_CHECKED);
  DrawFrameControl(c.dc, &rects[4], DFC_SCROLL, DFCS_SCROLLDOWN);
  DrawFrameControl(c.dc, &rects[5], DFC_CAPTION, DFCS_CAPTIONCLOSE);
  gdi_test::ExpectGolden("frame_controls", c);
  RECT adj{0, 0, 16, 16};
  // Drawn after the comparison, since it paints over the first control. The push button's border
  // takes 2 pixels on each side, turning 0 to 16 into 2 to 14.
  DrawFrameControl(c.dc, &adj, DFC_BUTTON, DFCS_BUTTONPUSH | DFCS_ADJUSTRECT);
  EXPECT_EQ(adj.left, 2);
  EXPECT_EQ(adj.right, 14);
}

TEST(GdiEdge, IconDrawsThroughItsMask) {
  // 2 x 1 icon: left pixel opaque red, right pixel transparent.
  MemCanvas colour(2, 1, RGB(0, 0, 0));
  SetPixel(colour.dc, 0, 0, RGB(255, 0, 0));
  HBITMAP mask = CreateBitmap(2, 1, 1, 1, nullptr);
  HDC mdc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(mdc, mask);
  // White sets the mask bit, and a set bit keeps what is already on the destination.
  SetPixel(mdc, 1, 0, RGB(255, 255, 255));
  // The mask must leave this DC before the icon is made from it, as a bitmap can be selected into
  // only one DC at a time.
  SelectObject(mdc, old);
  DeleteDC(mdc);
  ICONINFO ii{TRUE, 0, 0, mask, colour.bitmap};
  HICON icon = CreateIconIndirect(&ii);
  // The icon holds its own copies, so the mask can go before the icon is drawn.
  DeleteObject(mask);
  ASSERT_NE(icon, nullptr);
  MemCanvas dst(2, 1, RGB(0, 0, 255));
  // Drawing a monochrome mask uses the DC's text and background colours, so a distinctive text
  // colour shows whether the call restores it.
  SetTextColor(dst.dc, RGB(0, 255, 0));
  ASSERT_TRUE(DrawIcon(dst.dc, 0, 0, icon));
  EXPECT_EQ(dst.at(0, 0), RGB(255, 0, 0));
  EXPECT_EQ(dst.at(1, 0), RGB(0, 0, 255));
  EXPECT_EQ(GetTextColor(dst.dc), RGB(0, 255, 0)) << "colours are put back";
  EXPECT_TRUE(DestroyIcon(icon));
  // Destroying the icon a second time is refused.
  EXPECT_FALSE(DestroyIcon(icon));
}

}  // namespace
