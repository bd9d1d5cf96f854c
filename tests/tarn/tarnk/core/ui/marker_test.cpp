/*
 * Draws markers on a small white memory bitmap and reads single pixels back. Each test picks
 * points on the outline, in the fill or just outside the shape, so a misplaced edge shows as a
 * wrong colour. In the tabs, the left and top edges are light, the right and slanted ones dark.
 * Rectangles exclude their right and bottom edges: one from 1 to 11 has its last column at 10.
 */
#include <gtest/gtest.h>

#include "platform/gdi.h"
#include "tarnk/core/ui/marker.h"
#include "tarnk/core/ui/uicolour.h"

namespace {

// The dark shade keeps two thirds of red, 255 * 2 / 3 = 170; the light one goes a third of the way
// to white, 255 / 3 = 85.
constexpr COLORREF kRed = RGB(255, 0, 0), kDark = RGB(170, 0, 0), kLight = RGB(255, 85, 85),
                   kWhite = RGB(255, 255, 255);

// A white surface a marker is drawn on.
class MarkerSurface {
 public:
  MarkerSurface(int w, int h) : dc_(CreateCompatibleDC(nullptr)), bitmap_(CreateBitmap(w, h, 1, 32, nullptr)) {
    old_ = SelectObject(dc_, bitmap_);
    RECT all{0, 0, w, h};
    FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  ~MarkerSurface() {
    // The bitmap has to leave the device context first, because GDI does not delete a bitmap that
    // is still selected.
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }
  COLORREF at(int x, int y) const { return GetPixel(dc_, x, y); }

 private:
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
};

TEST(Marker, TabAtTheLeftEndsTheRightEdgeTenPixelsAboveTheBottom) {
  MarkerSurface s(14, 24);
  const RECT r{1, 1, 11, 21};  // 10 wide, 20 high: the slant is limited to 10
  HGDIOBJ brushBefore = GetCurrentObject(s.dc(), OBJ_BRUSH), penBefore = GetCurrentObject(s.dc(), OBJ_PEN);
  // The figures in these tests fit a slant of the height minus the last argument: here 20 - 0 =
  // 20, cut to the width of 10, and in the next test 20 - 15 = 5.
  EXPECT_EQ(KvMarker_Create(s.dc(), &r, KVMARKER_TAB_LEFT, kRed, 0), 0);
  EXPECT_EQ(GetCurrentObject(s.dc(), OBJ_BRUSH), brushBefore);
  EXPECT_EQ(GetCurrentObject(s.dc(), OBJ_PEN), penBefore);
  // Outline (1,20) (1,1) (10,1) (10,11) back to (1,20).
  EXPECT_EQ(s.at(10, 5), kDark);
  EXPECT_EQ(s.at(10, 11), kDark);
  EXPECT_EQ(s.at(10, 12), kWhite);
  EXPECT_EQ(s.at(5, 16), kDark);   // on the slant
  EXPECT_EQ(s.at(8, 18), kWhite);  // below it
  EXPECT_EQ(s.at(5, 1), kLight);   // top edge
  EXPECT_EQ(s.at(1, 10), kLight);  // left edge
  EXPECT_EQ(s.at(5, 5), kRed);
  EXPECT_EQ(s.at(11, 5), kWhite);
  EXPECT_EQ(s.at(0, 0), kWhite);
}

TEST(Marker, TabAtTheRightCutsTheLeftSide) {
  MarkerSurface s(14, 24);
  const RECT r{1, 1, 11, 21};
  KvMarker_Create(s.dc(), &r, KVMARKER_TAB_RIGHT, kRed, 15);  // slant 5
  // Outline (1,16) (1,1) (10,1) (10,20) (6,16) (1,16).
  EXPECT_EQ(s.at(10, 19), kDark);
  EXPECT_EQ(s.at(8, 18), kDark);   // on the cut
  EXPECT_EQ(s.at(2, 18), kWhite);  // left of the cut
  EXPECT_EQ(s.at(1, 10), kLight);
  EXPECT_EQ(s.at(1, 17), kWhite);
  EXPECT_EQ(s.at(4, 8), kRed);
}

TEST(Marker, WideRectanglesNarrowTheFlagToItsHeight) {
  MarkerSurface s(34, 12);
  const RECT r{1, 1, 31, 11};  // 30 wide, 10 high: the flag is 9 wide
  KvMarker_Create(s.dc(), &r, KVMARKER_FALLING, kRed, 4);
  // Slant 6: (1,10) (1,1) (9,6) (9,10).
  EXPECT_EQ(s.at(9, 8), kDark);
  EXPECT_EQ(s.at(9, 3), kWhite);
  // Inside the rectangle but right of the flag, whose last column is 9.
  EXPECT_EQ(s.at(12, 5), kWhite);
  EXPECT_EQ(s.at(3, 7), kRed);
}

TEST(Marker, LabelledKindsFillTheLabelAreaWithTheButtonFace) {
  const COLORREF face = KvGetUIColor(COLOR_BTNFACE);
  {
    MarkerSurface s(24, 24);
    const RECT r{0, 0, 20, 20};
    KvMarker_Create(s.dc(), &r, KVMARKER_LABELLED | KVMARKER_TAB_LEFT, kRed, 14);  // slant 6
    // Label from (2,2) to (18,13).
    EXPECT_EQ(s.at(2, 2), face);
    EXPECT_EQ(s.at(17, 12), face);
    // Row 13 is the first one below the label, since the label's bottom edge is exclusive.
    EXPECT_EQ(s.at(10, 13), kRed);
  }
  {
    MarkerSurface s(24, 24);
    const RECT r{0, 0, 20, 20};
    KvMarker_Create(s.dc(), &r, KVMARKER_LABELLED | KVMARKER_FALLING, kRed, 14);
    // Label from (2,7) to (18,18).
    EXPECT_EQ(s.at(10, 7), face);
    EXPECT_EQ(s.at(10, 17), face);
    EXPECT_EQ(s.at(10, 6), kRed);
  }
  {
    // Kinds beyond 7 draw the plain left tab.
    MarkerSurface s(24, 24);
    const RECT r{0, 0, 20, 20};
    KvMarker_Create(s.dc(), &r, 12, kRed, 14);
    // A labelled left tab would show the button face here, as its label covers (2,2) to (17,12).
    EXPECT_EQ(s.at(5, 5), kRed);
  }
}

}  // namespace
