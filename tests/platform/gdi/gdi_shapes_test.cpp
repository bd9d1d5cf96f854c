// Shapes: rectangle pen rules, frames, inversions, hatches, Bezier ends and
// goldens of the round shapes.
#include "gdi_support.h"

using gdi_test::MemCanvas;

namespace {

const COLORREF kRed = RGB(255, 0, 0);
const COLORREF kBlue = RGB(0, 0, 255);

// Owns a pen and a brush for one scope. Both are selected on construction; the destructor puts the
// former objects back first and only then deletes the two. Declare it after its canvas, so that it
// is destroyed while the DC still exists.
struct Tools {
  Tools(HDC dc, HPEN pen, HBRUSH brush) : dc(dc), pen(pen), brush(brush) {
    op = SelectObject(dc, pen);
    ob = SelectObject(dc, brush);
  }
  ~Tools() {
    SelectObject(dc, op);
    SelectObject(dc, ob);
    DeleteObject(pen);
    DeleteObject(brush);
  }
  HDC dc;
  HPEN pen;
  HBRUSH brush;
  // The objects that were selected before, kept so the destructor can put them back.
  HGDIOBJ op, ob;
};

TEST(GdiShapes, RectanglePenAndBrushRules) {
  {
    MemCanvas c(7, 6);
    Tools t(c.dc, CreatePen(PS_SOLID, 1, kRed), CreateSolidBrush(kBlue));
    // Right and bottom are exclusive, so the outline runs over columns 1 to 5 and rows 1 to 4, and
    // the brush gets what lies inside it: columns 2 to 4, rows 2 and 3.
    Rectangle(c.dc, 1, 1, 6, 5);
    EXPECT_EQ(c.art(kRed), ".......\n.#####.\n.#...#.\n.#...#.\n.#####.\n.......\n");
    EXPECT_EQ(c.art(kBlue), ".......\n.......\n..###..\n..###..\n.......\n.......\n");
  }
  {
    // A null pen leaves the filled area one pixel smaller each way.
    MemCanvas c(7, 6);
    Tools t(c.dc, CreatePen(PS_NULL, 1, 0), CreateSolidBrush(kBlue));
    // The same bounds now fill columns 1 to 4 and rows 1 to 3: the left and top edges stay, and
    // the loss is at the right and bottom.
    Rectangle(c.dc, 1, 1, 6, 5);
    EXPECT_EQ(c.art(kBlue), ".......\n.####..\n.####..\n.####..\n.......\n.......\n");
  }
  {
    // An inside-frame pen keeps its width within the bounds.
    MemCanvas c(8, 8);
    Tools t(c.dc, CreatePen(PS_INSIDEFRAME, 2, kRed), CreateSolidBrush(kBlue));
    // The shape spans columns 1 to 6. Two pixels of pen on each side leave columns 3 and 4 for the
    // brush.
    Rectangle(c.dc, 1, 1, 7, 7);
    EXPECT_EQ(c.art(kRed),
              "........\n"
              ".######.\n"
              ".######.\n"
              ".##..##.\n"
              ".##..##.\n"
              ".######.\n"
              ".######.\n"
              "........\n");
    EXPECT_EQ(c.at(3, 3), kBlue);
  }
}

TEST(GdiShapes, FrameInvertAndSystemColourBrushes) {
  MemCanvas c(6, 5);
  RECT r{1, 1, 5, 4};
  FrameRect(c.dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(c.art(RGB(0, 0, 0)), "......\n.####.\n.#..#.\n.####.\n......\n");
  // Inversion swaps the black frame and its white inside, so the only black left is the interior,
  // columns 2 and 3 of row 2.
  InvertRect(c.dc, &r);
  EXPECT_EQ(c.art(RGB(0, 0, 0)), "......\n......\n..##..\n......\n......\n");
  // (HBRUSH)(COLOR_x + 1) names a system colour.
  FillRect(c.dc, &r, reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_BTNSHADOW + 1)));
  EXPECT_EQ(c.at(1, 1), GetSysColor(COLOR_BTNSHADOW));
}

TEST(GdiShapes, PatInvertTwiceRestoresAndHatchFollowsBrushOrigin) {
  MemCanvas c(16, 8, RGB(10, 20, 30));
  HBRUSH hatch = CreateHatchBrush(HS_VERTICAL, RGB(0, 0, 0));
  HGDIOBJ old = SelectObject(c.dc, hatch);
  SetBkMode(c.dc, TRANSPARENT);
  PatBlt(c.dc, 0, 0, 16, 8, PATCOPY);
  // Hatch column 4 of each 8-pixel cell; transparent background untouched.
  EXPECT_EQ(c.art(RGB(0, 0, 0), 0, 0, 16, 1), "....#.......#...\n");
  EXPECT_EQ(c.at(0, 0), RGB(10, 20, 30));
  // Moving the origin by 2 shifts the hatch from columns 4 and 12 to 6 and 14. Row 1 still holds
  // the old black columns, and they vanish only because the opaque background is painted over
  // them.
  SetBrushOrgEx(c.dc, 2, 0, nullptr);
  SetBkMode(c.dc, OPAQUE);
  SetBkColor(c.dc, RGB(255, 255, 255));
  PatBlt(c.dc, 0, 1, 16, 1, PATCOPY);
  EXPECT_EQ(c.art(RGB(0, 0, 0), 0, 1, 16, 2), "......#.......#.\n");
  EXPECT_EQ(c.at(0, 1), RGB(255, 255, 255));
  SelectObject(c.dc, old);
  DeleteObject(hatch);
  MemCanvas d(6, 6, RGB(10, 20, 30));
  HBRUSH b = CreateSolidBrush(RGB(200, 100, 50));
  old = SelectObject(d.dc, b);
  // XOR with the same brush undoes itself: red 10 ^ 200 gives 194, and 194 ^ 200 gives 10 again.
  PatBlt(d.dc, 1, 0, 3, 6, PATINVERT);
  EXPECT_EQ(d.at(1, 0), RGB(10 ^ 200, 20 ^ 100, 30 ^ 50));
  PatBlt(d.dc, 1, 0, 3, 6, PATINVERT);
  EXPECT_EQ(d.at(1, 0), RGB(10, 20, 30));
  SelectObject(d.dc, old);
  DeleteObject(b);
}

TEST(GdiShapes, PatternBrushFromMonochromeBitmapUsesTextAndBackground) {
  const BYTE rows[4] = {0x40, 0, 0x80, 0};  // 2 x 2, rows of 16 bits: "01", "10"
  HBITMAP bm = CreateBitmap(2, 2, 1, 1, rows);
  HBRUSH b = CreatePatternBrush(bm);
  DeleteObject(bm);  // the brush keeps its own copy
  MemCanvas c(4, 2);
  // The colours are set after the brush was made, so they must be applied when painting. A 0 bit
  // takes the text colour and a 1 bit the background: the row "01" paints red, blue and then
  // repeats.
  SetTextColor(c.dc, kRed);
  SetBkColor(c.dc, kBlue);
  HGDIOBJ old = SelectObject(c.dc, b);
  PatBlt(c.dc, 0, 0, 4, 2, PATCOPY);
  EXPECT_EQ(c.art(kRed), "#.#.\n.#.#\n");
  EXPECT_EQ(c.art(kBlue), ".#.#\n#.#.\n");
  SelectObject(c.dc, old);
  DeleteObject(b);
}

TEST(GdiShapes, BezierDrawsBothEndPoints) {
  MemCanvas c(40, 30);
  Tools t(c.dc, CreatePen(PS_SOLID, 1, kRed), CreateSolidBrush(kBlue));
  // The middle of the curve lies at x = (2 + 3 * 10 + 3 * 30 + 37) / 8 = 19.9, which is why column
  // 20 is searched for the peak.
  POINT pts[4] = {{2, 25}, {10, 0}, {30, 0}, {37, 25}};
  EXPECT_TRUE(PolyBezier(c.dc, pts, 4));
  EXPECT_EQ(c.at(2, 25), kRed);
  EXPECT_EQ(c.at(37, 25), kRed);
  // The curve peaks at three quarters of the control height: y = 6.25.
  int top = 30;
  for (int y = 0; y < 30; ++y)
    if (c.at(20, y) == kRed) top = std::min(top, y);
  EXPECT_EQ(top, 6);
  EXPECT_FALSE(PolyBezier(c.dc, pts, 3)) << "a run needs 3n + 1 points";
}

TEST(GdiShapes, WidePenLineCoversItsWidth) {
  MemCanvas c(12, 12);
  Tools t(c.dc, CreatePen(PS_SOLID, 3, kRed), CreateSolidBrush(kBlue));
  MoveToEx(c.dc, 2, 6, nullptr);
  LineTo(c.dc, 9, 6);
  // Rows 5 to 7 are the line's own row and one on each side. The end columns 2 and 9 are not
  // checked, so the test says nothing about the shape of the caps.
  for (int x = 3; x < 9; ++x) {
    EXPECT_EQ(c.at(x, 5), kRed);
    EXPECT_EQ(c.at(x, 6), kRed);
    EXPECT_EQ(c.at(x, 7), kRed);
    EXPECT_NE(c.at(x, 4), kRed);
    EXPECT_NE(c.at(x, 8), kRed);
  }
}

TEST(GdiShapes, RoundShapesMatchTheirGoldens) {
  MemCanvas c(64, 48);
  Tools t(c.dc, CreatePen(PS_SOLID, 1, RGB(0, 0, 0)), CreateSolidBrush(RGB(90, 160, 220)));
  Ellipse(c.dc, 2, 2, 30, 22);
  RoundRect(c.dc, 34, 2, 62, 22, 10, 8);
  POINT tri[3] = {{4, 44}, {20, 26}, {30, 44}};
  Polygon(c.dc, tri, 3);
  // The wide pen temporarily replaces the one held by `t`, which must be back in place before the
  // wide one is deleted.
  HPEN wide = CreatePen(PS_SOLID, 3, RGB(200, 0, 0));
  HGDIOBJ old = SelectObject(c.dc, wide);
  Ellipse(c.dc, 36, 26, 60, 45);
  SelectObject(c.dc, old);
  DeleteObject(wide);
  // The comparison is exact, so a change to any coordinate or colour above needs a newly written
  // golden image.
  gdi_test::ExpectGolden("round_shapes", c);
}

TEST(GdiShapes, GetPixelOutsideTheBitmapIsInvalid) {
  MemCanvas c(3, 3);
  // With three columns, x = 3 is the first one outside. SetPixel reports the same value for a
  // point it cannot reach, and otherwise the colour it set.
  EXPECT_EQ(GetPixel(c.dc, 3, 0), CLR_INVALID);
  EXPECT_EQ(SetPixel(c.dc, -1, 0, 0), CLR_INVALID);
  EXPECT_EQ(SetPixel(c.dc, 1, 1, RGB(1, 2, 3)), RGB(1, 2, 3));
}

TEST(GdiShapes, AngleArcDrawsALineToItsStartThenTurnsCounterClockwise) {
  MemCanvas c(21, 21);
  SelectObject(c.dc, GetStockObject(BLACK_PEN));
  MoveToEx(c.dc, 10, 10, nullptr);
  // Radius 8 around (10, 10) puts the start of the arc at (18, 10) and its end, a quarter turn
  // later, at (10, 2).
  ASSERT_TRUE(AngleArc(c.dc, 10, 10, 8, 0, 90));
  const COLORREF ink = RGB(0, 0, 0);
  EXPECT_EQ(c.at(14, 10), ink) << "the line from the current position to the start";
  EXPECT_EQ(c.at(18, 10), ink) << "the start, 3 o'clock";
  // At 45 degrees the arc passes near (15.7, 4.3). Any of the three pixels around that point is
  // accepted, so the test does not depend on how the curve is rounded.
  const bool diagonal = c.at(16, 4) == ink || c.at(15, 4) == ink || c.at(16, 5) == ink;
  EXPECT_TRUE(diagonal) << "the arc up through the upper right";
  EXPECT_NE(c.at(2, 10), ink) << "nothing on the left";
  EXPECT_NE(c.at(10, 18), ink) << "nothing below";
  POINT at{};
  GetCurrentPositionEx(c.dc, &at);
  EXPECT_EQ(at.x, 10);
  EXPECT_EQ(at.y, 2) << "the position ends at 12 o'clock";
  EXPECT_FALSE(AngleArc(nullptr, 0, 0, 1, 0, 90));
}

}  // namespace
