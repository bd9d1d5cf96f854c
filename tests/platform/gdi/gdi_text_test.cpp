// Text: the fixed test face at known positions, DrawText layout and
// measuring, and FreeType faces standing in for Windows fonts.
#include "gdi_support.h"

using gdi_test::MemCanvas;

namespace {

const COLORREF kInk = RGB(0, 0, 0);

// "Tarn Test" at cell height 16: ascent 12, descent 4, every character 8
// wide, glyph boxes 7 x 11 from one pixel below the cell top.
HFONT TestFont(int height = 16, int escapement = 0, BOOL underline = FALSE) {
  // A positive height asks for the height of the whole cell, a negative one for the character
  // height without internal leading. The escapement is in tenths of a degree.
  return CreateFontW(height, 0, escapement, 0, FW_NORMAL, 0, underline, 0, 0, 0, 0, 0, 0, u"Tarn Test");
}

// Selects a font for one scope and owns it: the destructor restores the previous font and then
// deletes this one. It must be declared after the canvas whose DC it uses.
struct WithFont {
  WithFont(HDC dc, HFONT f) : dc(dc), font(f) { old = SelectObject(dc, f); }
  ~WithFont() {
    SelectObject(dc, old);
    DeleteObject(font);
  }
  HDC dc;
  HFONT font;
  HGDIOBJ old;
};

// Bounding box of the ink.
RECT InkBox(const MemCanvas& c, COLORREF ink) {
  // Starts inside out, so the first ink pixel sets all four sides. Right and bottom are exclusive.
  // With no ink the box stays inverted, with right and bottom at -1.
  RECT r{c.w, c.h, -1, -1};
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x)
      if (c.at(x, y) == ink) {
        r.left = std::min<LONG>(r.left, x);
        r.top = std::min<LONG>(r.top, y);
        r.right = std::max<LONG>(r.right, x + 1);
        r.bottom = std::max<LONG>(r.bottom, y + 1);
      }
  return r;
}

TEST(GdiText, TestFaceMetricsAndExtents) {
  MemCanvas c(8, 8);
  WithFont f(c.dc, TestFont());
  TEXTMETRICW tm{};
  ASSERT_TRUE(GetTextMetricsW(c.dc, &tm));
  EXPECT_EQ(tm.tmHeight, 16);
  EXPECT_EQ(tm.tmAscent, 12);
  EXPECT_EQ(tm.tmDescent, 4);
  EXPECT_EQ(tm.tmAveCharWidth, 8);
  SIZE sz{};
  ASSERT_TRUE(GetTextExtentPoint32W(c.dc, u"Hello", 5, &sz));
  EXPECT_EQ(sz.cx, 40);
  EXPECT_EQ(sz.cy, 16);
  // The extra space is added after every character, the last one included: 5 * (8 + 2) = 50.
  SetTextCharacterExtra(c.dc, 2);
  GetTextExtentPoint32W(c.dc, u"Hello", 5, &sz);
  EXPECT_EQ(sz.cx, 50);
  INT widths[3] = {};
  // Fills one entry per character from 'a' to 'c', so the last entry is 'c'. It stays at 8,
  // without the extra spacing that is still set on the DC.
  GetCharWidth32W(c.dc, 'a', 'c', widths);
  EXPECT_EQ(widths[2], 8);
  WCHAR name[32] = {};
  GetTextFaceW(c.dc, 32, name);
  EXPECT_EQ(std::u16string(name), u"Tarn Test");
}

TEST(GdiText, TextOutPlacesGlyphsByAlignment) {
  // "AB" is 16 wide with 15 columns of ink, as the last column of a cell is blank. Right alignment
  // starts at 30 - 16 = 14, centring at 30 - 8 = 22. For the baseline the cell top is 20 - 12 = 8,
  // so ink covers rows 9 to 19; for the bottom it is 20 - 16 = 4.
  struct Case {
    UINT align;
    RECT box;  // ink of "AB" drawn at (30, 20)
  } cases[] = {
      {TA_LEFT | TA_TOP, {30, 21, 45, 32}},
      {TA_RIGHT | TA_TOP, {14, 21, 29, 32}},
      {TA_CENTER | TA_TOP, {22, 21, 37, 32}},
      {TA_LEFT | TA_BASELINE, {30, 9, 45, 20}},
      {TA_LEFT | TA_BOTTOM, {30, 5, 45, 16}},
  };
  for (const Case& k : cases) {
    // A new canvas for each case, since the ink box would otherwise take in the earlier text as
    // well.
    MemCanvas c(80, 40);
    WithFont f(c.dc, TestFont());
    SetBkMode(c.dc, TRANSPARENT);
    SetTextAlign(c.dc, k.align);
    TextOutW(c.dc, 30, 20, u"AB", 2);
    RECT got = InkBox(c, kInk);
    EXPECT_EQ(got.left, k.box.left) << k.align;
    EXPECT_EQ(got.top, k.box.top) << k.align;
    EXPECT_EQ(got.right, k.box.right) << k.align;
    EXPECT_EQ(got.bottom, k.box.bottom) << k.align;
    // One blank column between the two glyphs.
    EXPECT_NE(c.at(k.box.left + 7, k.box.top), kInk);
  }
}

TEST(GdiText, OpaqueBackgroundClippingAndCurrentPosition) {
  MemCanvas c(60, 30, RGB(0, 255, 0));
  WithFont f(c.dc, TestFont());
  SetBkColor(c.dc, RGB(255, 255, 255));
  TextOutW(c.dc, 2, 2, u"A", 1);
  EXPECT_EQ(c.at(2 + 7, 2), RGB(255, 255, 255)) << "the cell takes the background colour";
  EXPECT_EQ(c.at(2 + 8, 2), RGB(0, 255, 0));
  // Opaque rectangle, text clipped to it.
  RECT r{20, 2, 26, 20};
  // Unclipped, the two letters would have ink up to column 34. The rectangle also reaches below
  // the text cell, which ends at row 17, so white at row 19 shows that the whole rectangle was
  // filled.
  ExtTextOutW(c.dc, 20, 2, ETO_OPAQUE | ETO_CLIPPED, &r, u"WW", 2, nullptr);
  RECT ink = InkBox(c, kInk);
  EXPECT_EQ(ink.right, 26);
  EXPECT_EQ(c.at(25, 19), RGB(255, 255, 255));
  // TA_UPDATECP starts at and moves the current position.
  SetBkMode(c.dc, TRANSPARENT);
  SetTextAlign(c.dc, TA_UPDATECP);
  MoveToEx(c.dc, 30, 10, nullptr);
  // The coordinates passed here are ignored in this mode. Drawing starts at x = 30 and two
  // characters of 8 move the position to 46.
  TextOutW(c.dc, 0, 0, u"ab", 2);
  POINT cp{};
  GetCurrentPositionEx(c.dc, &cp);
  EXPECT_EQ(cp.x, 46);
  EXPECT_EQ(c.at(30, 11), kInk);
}

TEST(GdiText, UnderlineAndEscapement) {
  MemCanvas c(40, 40);
  {
    WithFont f(c.dc, TestFont(16, 0, TRUE));
    SetBkMode(c.dc, TRANSPARENT);
    TextOutW(c.dc, 0, 0, u"  ", 2);  // blanks: only the underline shows
    // The baseline is at row 12, so the underline falls on row 13, and it spans both full cells,
    // columns 0 to 15.
    EXPECT_EQ(c.art(kInk, 0, 12, 17, 14), ".................\n################.\n");
  }
  MemCanvas r(40, 40);
  WithFont f(r.dc, TestFont(16, 900));
  SetBkMode(r.dc, TRANSPARENT);
  SetTextAlign(r.dc, TA_BASELINE);
  // The 15 columns of ink now run upwards and cover rows 15 to 29. The 11 rows of glyph height lie
  // to the left of the baseline, in columns 9 to 19.
  TextOutW(r.dc, 20, 30, u"AB", 2);
  // Turned a quarter left: the run climbs from the baseline point.
  RECT ink = InkBox(r, kInk);
  EXPECT_EQ(ink.bottom, 30);
  EXPECT_EQ(ink.top, 15);
  EXPECT_EQ(ink.left, 9);
  EXPECT_EQ(ink.right, 20);
}

TEST(GdiText, DrawTextCalcRect) {
  MemCanvas c(8, 8);
  WithFont f(c.dc, TestFont());
  // A single '&' marks a prefix and takes no width, while "&&" counts as one character. In the
  // first word-break case "aa bb" and "cc dd" take 40 each, as the blank at the break is not
  // counted. A word wider than the rectangle is not split, so eight letters widen it to 64. Empty
  // text still has the height of one line.
  struct Case {
    const char16_t* text;
    UINT format;
    LONG width;  // of the rectangle passed
    LONG right, bottom;
  } cases[] = {
      {u"Hello", DT_SINGLELINE, 200, 40, 16},
      {u"&File", DT_SINGLELINE, 200, 32, 16},
      {u"&File", DT_SINGLELINE | DT_NOPREFIX, 200, 40, 16},
      {u"a&&b", DT_SINGLELINE, 200, 24, 16},
      {u"one\ntwo three", 0, 200, 72, 32},
      {u"aa bb cc dd", DT_WORDBREAK, 48, 40, 32},
      {u"aaaaaaaa b", DT_WORDBREAK, 24, 64, 32},
      {u"", DT_SINGLELINE, 100, 0, 16},
  };
  for (const Case& k : cases) {
    RECT r{0, 0, k.width, 0};
    // A length of -1 means the text ends at its zero. With DT_CALCRECT nothing is drawn; the
    // rectangle is changed instead, which is why each case starts with a fresh one. As its top is
    // 0, the returned height equals its bottom.
    int h = DrawTextW(c.dc, k.text, -1, &r, k.format | DT_CALCRECT);
    EXPECT_EQ(r.right, k.right) << std::string(k.text, k.text + std::char_traits<char16_t>::length(k.text));
    EXPECT_EQ(r.bottom, k.bottom) << std::string(k.text, k.text + std::char_traits<char16_t>::length(k.text));
    EXPECT_EQ(h, k.bottom);
  }
}

TEST(GdiText, DrawTextAlignsEllipsizesAndUnderlinesThePrefix) {
  MemCanvas c(100, 40);
  WithFont f(c.dc, TestFont());
  SetBkMode(c.dc, TRANSPARENT);
  RECT r{0, 0, 100, 40};
  DrawTextW(c.dc, u"ab", 2, &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  RECT ink = InkBox(c, kInk);
  // Centring "ab" leaves (100 - 16) / 2 = 42 on the left and (40 - 16) / 2 = 12 above, plus the
  // blank row at the top of the cell.
  EXPECT_EQ(ink.left, 42);
  EXPECT_EQ(ink.top, 12 + 1);
  MemCanvas e(100, 20);
  WithFont f2(e.dc, TestFont());
  SetBkMode(e.dc, TRANSPARENT);
  RECT er{0, 0, 52, 16};
  DrawTextW(e.dc, u"abcdefghij", -1, &er, DT_SINGLELINE | DT_END_ELLIPSIS);
  // Three letters and "..." (48 pixels) fit in 52.
  EXPECT_EQ(InkBox(e, kInk).right, 47);
  MemCanvas p(60, 20);
  WithFont f3(p.dc, TestFont());
  SetBkMode(p.dc, TRANSPARENT);
  RECT pr{0, 0, 60, 20};
  DrawTextW(p.dc, u"a&bc", -1, &pr, DT_SINGLELINE);
  // 'b' (x 8..15) is underlined one pixel below the baseline.
  EXPECT_EQ(p.art(kInk, 0, 13, 24, 14), "........########........\n");
}

TEST(GdiText, GrayStringDrawsEveryOtherPixel) {
  MemCanvas c(20, 20);
  WithFont f(c.dc, TestFont());
  GrayStringW(c.dc, nullptr, nullptr, reinterpret_cast<LPARAM>(u"A"), 1, 0, 0, 0, 0);
  // Ink remains where x + y is even: (0, 2) and (1, 3) keep it, (1, 2) loses it. All three points
  // lie inside the glyph box.
  EXPECT_EQ(c.at(0, 2), kInk);
  EXPECT_NE(c.at(1, 2), kInk);
  EXPECT_EQ(c.at(1, 3), kInk);
}

TEST(GdiText, TestFontSwitchOverridesEveryFace) {
  MemCanvas c(8, 8);
  WithFont f(c.dc, CreateFontW(-20, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial"));
  // The switch affects the whole program and applies even to a font created and selected earlier.
  // It is turned off again right after measuring, because the tests below need the real faces.
  Plat_GdiUseTestFont(TRUE);
  SIZE sz{};
  GetTextExtentPoint32W(c.dc, u"abc", 3, &sz);
  Plat_GdiUseTestFont(FALSE);
  // The test face scales with its height: at 20 a character is 8 * 20 / 16 = 10 wide, so three
  // take 30.
  EXPECT_EQ(sz.cx, 30);
  EXPECT_EQ(sz.cy, 20);
}

// Windows faces map to metric-compatible free fonts: at 16 pixels per em,
// Arial's ascent 1854 and descent 434 (of 2048) give 14 and 3, and "Hello"
// is H 12 + e 9 + l 4 + l 4 + o 9 pixels.
TEST(GdiFreeType, ArialMapsToAMetricCompatibleFace) {
  MemCanvas c(8, 8);
  WithFont f(c.dc, CreateFontW(-16, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial"));
  TEXTMETRICW tm{};
  GetTextMetricsW(c.dc, &tm);
  EXPECT_EQ(tm.tmAscent, 14);
  EXPECT_EQ(tm.tmDescent, 3);
  EXPECT_EQ(tm.tmHeight, 17);
  // The cell height of 17 less the 16 pixels of the em.
  EXPECT_EQ(tm.tmInternalLeading, 1);
  SIZE sz{};
  GetTextExtentPoint32W(c.dc, u"Hello", 5, &sz);
  EXPECT_EQ(sz.cx, 38);
  HFONT bold = CreateFontW(-16, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
  SelectObject(c.dc, bold);
  SIZE bsz{};
  GetTextExtentPoint32W(c.dc, u"Hello", 5, &bsz);
  EXPECT_GT(bsz.cx, sz.cx);
  // The bold font must leave the DC before it is deleted, and `f` still restores the original font
  // afterwards.
  SelectObject(c.dc, f.font);
  DeleteObject(bold);
}

TEST(GdiFreeType, RenderedTextMatchesItsGolden) {
  MemCanvas c(160, 48);
  SetBkMode(c.dc, TRANSPARENT);
  HFONT sans = CreateFontW(-16, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
  HFONT serif = CreateFontW(-14, 0, 0, 0, FW_BOLD, 1, 0, 0, 0, 0, 0, 0, 0, u"Times New Roman");
  // `old` keeps the DC's first font. The serif font later replaces the sans one directly, so a
  // single restore at the end releases both for deletion.
  HGDIOBJ old = SelectObject(c.dc, sans);
  SetTextColor(c.dc, RGB(20, 20, 160));
  TextOutW(c.dc, 4, 4, u"Tempo 120 BPM", 13);
  SelectObject(c.dc, serif);
  SetTextColor(c.dc, RGB(160, 20, 20));
  TextOutW(c.dc, 4, 26, u"Loop: Drums (4/4)", 17);
  SelectObject(c.dc, old);
  DeleteObject(sans);
  DeleteObject(serif);
  // The glyph edges are smoothed, so up to 40 pixels may be off by more than 25 percent before the
  // test fails.
  gdi_test::ExpectGoldenFuzzy("freetype_text", c, 25, 40);
}

}  // namespace
