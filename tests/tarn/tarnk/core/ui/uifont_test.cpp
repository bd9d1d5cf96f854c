/*
 * Checks how font ids turn into GDI fonts, and how those fonts and their text are measured.
 * Requested fonts are read back as LOGFONTW records and compared with values worked out from the
 * stock fonts on the same screen, so expected heights follow the platform's metrics instead of
 * being fixed numbers. Fonts and cell sizes are kept between calls, which the tests see as equal
 * handles and equal pointers. The tests do not delete the fonts they receive, since later requests
 * return the same handles.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/gdi.h"
#include "platform/window/paint.h"
#include "tarnk/core/ui/uifont.h"

namespace {

HFONT GuiFont() { return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

LOGFONTW Logfont(HGDIOBJ font) {
  LOGFONTW lf{};
  EXPECT_EQ(GetObjectW(font, sizeof lf, &lf), static_cast<int>(sizeof lf));
  return lf;
}

std::u16string Face(const LOGFONTW& lf) { return std::u16string(lf.lfFaceName); }

// Character height (cell less internal leading) of a font on the screen.
int CharHeight(HGDIOBJ font) {
  // The screen DC is borrowed: the old font goes back in before the release, so the measured font
  // is not left selected and can still be deleted by its owner.
  HDC screen = GetDC(nullptr);
  HGDIOBJ old = SelectObject(screen, font);
  TEXTMETRICW tm{};
  GetTextMetricsW(screen, &tm);
  SelectObject(screen, old);
  ReleaseDC(nullptr, screen);
  return tm.tmHeight - tm.tmInternalLeading;
}

// Logical height of a point size on the 96 dpi screen, rounded.
int PointHeight(int points) { return -((points * 96 + 36) / 72); }

TEST(UIFont, UnknownIdsGiveTheStockGuiFont) {
  for (int id : {15, 99, 0, 9, 101, 147, -1, 100000}) {
    // The stock font is a fixed handle, so equality proves the fallback itself was returned and
    // not a copy with the same look.
    EXPECT_EQ(KvGetUIFont(id), GuiFont()) << id;
    EXPECT_EQ(KvGetUIFont(id), KvGetUIFont(id)) << id;
  }
}

TEST(UIFont, EveryTableFontIsMadeOnceAndKept) {
  for (int id : {10, 11, 12, 13, 14, 16, 17, 100, 102, 104, 106, 108, 110, 112, 120, 129, 130, 134, 140, 141, 142,
                 143, 144, 145, 146}) {
    HFONT font = KvGetUIFont(id);
    ASSERT_NE(font, nullptr) << id;
    EXPECT_EQ(GetObjectType(font), static_cast<DWORD>(OBJ_FONT)) << id;
    // Differing from the stock font shows that the id was found in the table and did not take the
    // fallback for unknown ids.
    EXPECT_NE(font, GuiFont()) << id;
    EXPECT_EQ(KvGetUIFont(id), font) << id;
  }
}

TEST(UIFont, DialogFontsFollowTheStockGuiFont) {
  // Negated because a negative lfHeight asks GDI for a character height, while a positive one
  // would mean the cell height including internal leading.
  const int guiHeight = -CharHeight(GuiFont());
  const BYTE charset = static_cast<BYTE>(KvGetUIFontCharset());
  struct Case {
    int id;
    int height, weight;
    bool italic;
    const char16_t* face;
    BYTE pitch, precision, quality;
  };
  // The system reports version 5.1 and grey-scale smoothing: the newer
  // dialog face, TrueType only, proof quality.
  const Case cases[] = {
      {100, guiHeight, 0, false, u"MS Shell Dlg 2", 0x22, OUT_TT_ONLY_PRECIS, PROOF_QUALITY},
      {104, guiHeight, 700, false, u"MS Shell Dlg 2", 0x22, OUT_TT_ONLY_PRECIS, PROOF_QUALITY},
      {106, guiHeight, 0, true, u"MS Shell Dlg", 0x22, OUT_DEFAULT_PRECIS, PROOF_QUALITY},
      {108, guiHeight, 700, true, u"MS Shell Dlg", 0x22, OUT_DEFAULT_PRECIS, PROOF_QUALITY},
      {129, PointHeight(16), 500, false, u"MS Shell Dlg 2", 2, OUT_TT_ONLY_PRECIS, PROOF_QUALITY},
      {130, PointHeight(12), 500, false, u"MS Shell Dlg 2", 0x22, OUT_TT_ONLY_PRECIS, PROOF_QUALITY},
      {134, PointHeight(12), 700, false, u"MS Shell Dlg 2", 2, OUT_TT_ONLY_PRECIS, PROOF_QUALITY},
  };
  // Heights given in points go through PointHeight: 16 points is (1536 + 36) / 72 = 21, stored as
  // -21, and 12 points is (1152 + 36) / 72 = 16, stored as -16.
  for (const Case& c : cases) {
    LOGFONTW lf = Logfont(KvGetUIFont(c.id));
    EXPECT_EQ(lf.lfHeight, c.height) << c.id;
    EXPECT_EQ(lf.lfWeight, c.weight) << c.id;
    EXPECT_EQ(lf.lfItalic != 0, c.italic) << c.id;
    EXPECT_EQ(Face(lf), c.face) << c.id;
    EXPECT_EQ(lf.lfPitchAndFamily, c.pitch) << c.id;
    EXPECT_EQ(lf.lfOutPrecision, c.precision) << c.id;
    EXPECT_EQ(lf.lfQuality, c.quality) << c.id;
    EXPECT_EQ(lf.lfCharSet, charset) << c.id;
  }
}

TEST(UIFont, SmallerFontsArePointsBelowTheirStockFont) {
  // Pixels become whole points with the fraction dropped before the point is taken off. A
  // character height of 11 pixels, for example, is 8 points; one less is 7, which PointHeight
  // turns into -9.
  const int guiPoints = CharHeight(GuiFont()) * 72 / 96;
  const int fixedPoints = CharHeight(GetStockObject(ANSI_FIXED_FONT)) * 72 / 96;
  EXPECT_EQ(Logfont(KvGetUIFont(110)).lfHeight, PointHeight(guiPoints - 1));
  EXPECT_EQ(Logfont(KvGetUIFont(112)).lfWeight, 700);
  LOGFONTW fixed = Logfont(KvGetUIFont(102));
  EXPECT_EQ(fixed.lfHeight, PointHeight(fixedPoints - 1));
  EXPECT_EQ(Face(fixed), u"Courier New");
  EXPECT_EQ(fixed.lfPitchAndFamily, 0x31);
  // Font 120 is two points below the fixed stock font, where 102 is one below.
  EXPECT_EQ(Logfont(KvGetUIFont(120)).lfHeight, PointHeight(fixedPoints - 2));
}

TEST(UIFont, StockAndSystemFontsAreCopiedWithTheInterfaceRendering) {
  // Height and face must come from the stock font, while precision and quality are replaced by the
  // interface's own settings.
  LOGFONTW stock = Logfont(GetStockObject(OEM_FIXED_FONT)), copy = Logfont(KvGetUIFont(OEM_FIXED_FONT));
  EXPECT_EQ(copy.lfHeight, stock.lfHeight);
  EXPECT_EQ(Face(copy), Face(stock));
  EXPECT_EQ(copy.lfOutPrecision, OUT_TT_ONLY_PRECIS);
  EXPECT_EQ(copy.lfQuality, PROOF_QUALITY);

  EXPECT_EQ(Logfont(KvGetUIFont(140)).lfWeight, 700);  // caption
  EXPECT_EQ(Logfont(KvGetUIFont(142)).lfWeight, 400);  // menu
  LOGFONTW title = Logfont(KvGetUIFont(145)), bold = Logfont(KvGetUIFont(146));
  EXPECT_EQ(bold.lfHeight, title.lfHeight);
  EXPECT_EQ(bold.lfWidth, 0);
  // The bold variant is one step heavier than its source: a title that is already bold at 700 or
  // more becomes 800, anything lighter becomes 700.
  EXPECT_EQ(bold.lfWeight, title.lfWeight >= 700 ? 800 : 700);
}

TEST(UIFont, CellSizesAreMeasuredOnceForKnownIds) {
  const SIZE* bold = KvGetUIFontSize(104);
  ASSERT_NE(bold, nullptr);
  EXPECT_GT(bold->cx, 0);
  EXPECT_GT(bold->cy, 0);
  // The same pointer comes back, so the size lives in storage the module keeps; callers must not
  // free it.
  EXPECT_EQ(KvGetUIFontSize(104), bold);
  SIZE zero{};
  // Measuring the font directly must agree with the kept size, which ties the two functions to one
  // way of measuring.
  ASSERT_TRUE(KvGetFontSize(KvGetUIFont(104), &zero));
  EXPECT_EQ(zero.cx, bold->cx);
  EXPECT_EQ(zero.cy, bold->cy);

  EXPECT_NE(KvGetUIFontSize(0), nullptr);  // ids 0-17 measure whatever font they give
  EXPECT_NE(KvGetUIFontSize(17), nullptr);
  EXPECT_EQ(KvGetUIFontSize(18), nullptr);
  EXPECT_EQ(KvGetUIFontSize(99), nullptr);
  EXPECT_EQ(KvGetUIFontSize(-1), nullptr);
}

TEST(UIFont, TextExtentMeasuresTheWholeTextWithoutALength) {
  HFONT font = KvGetUIFont(100);
  SIZE whole{}, counted{}, part{};
  // Length 0 stands for the whole string, so it must match the explicit count of 15 characters; 6
  // covers just the first word and must be narrower at the same height.
  ASSERT_TRUE(KvGetTextExtent(font, u"Render template", 0, &whole));
  ASSERT_TRUE(KvGetTextExtent(font, u"Render template", 15, &counted));
  ASSERT_TRUE(KvGetTextExtent(font, u"Render template", 6, &part));
  EXPECT_EQ(whole.cx, counted.cx);
  EXPECT_GT(whole.cx, part.cx);
  EXPECT_EQ(whole.cy, part.cy);
  EXPECT_FALSE(KvGetTextExtent(font, nullptr, 0, &whole));
  EXPECT_FALSE(KvGetTextExtent(font, u"x", 1, nullptr));
}

}  // namespace
