// The application skin's integer keys, glyph sets, tab transition pieces and
// glyph buttons.
#include <gtest/gtest.h>

#include <string>

#include "platform/files/pathmap.h"
#include "platform/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/modules/module.h"
#include "platform/unicode.h"
#include "shell/appskin.h"
#include "shell/appskin_record.h"
#include "shell/timedisplay.h"
#include "shell/uidraw.h"
#include "support/test_env.h"
#include "tests/platform/gdi/gdi_support.h"

namespace {

// A skin context whose skins file is `ini` (written into a temporary folder).
class SkinFileFixture {
 public:
  explicit SkinFileFixture(const std::string& ini) : context_(nullptr, GetModuleHandleW(nullptr), 0) {
    tarn_test::WriteFile(dir_.file("skins.ini"), ini);
    lstrcpynW(context_.m_path, dir_.winPath("skins.ini").c_str(), MAX_PATH);
    lstrcpynW(context_.m_section, u"skins", 64);
  }
  const CKvSkinContext* context() const { return &context_; }

 private:
  tarn_test::TempDir dir_;
  CKvSkinContext context_;
};

std::string SkinPicture(const char* name) {
  std::u16string w = Plat_LinuxToWinPath(tarn_test::DataDir() + "/skins/" + name);
  return std::string(w.begin(), w.end());
}

TEST(ShellAppSkinFile, IntegerKeysOrTheirDefaults) {
  SkinFileFixture none("");
  tKVAPPSKINSIZES d{};
  AppSkin_ReadSizes(&d, 1, none.context());
  EXPECT_TRUE(d.frameHotButtons);
  EXPECT_EQ(d.horzFaderSilkEdge, 3);  // base 1's extras
  EXPECT_EQ(d.vertFaderSilkEdge, 3);
  EXPECT_EQ(d.scribblePadEdge, 2);
  EXPECT_EQ(d.glyphSize[KVAPPGLYPH_TRACKICONS], 34);
  EXPECT_EQ(d.glyphSize[KVAPPGLYPH_PANSPEAKERS2], 9);
  EXPECT_EQ(d.thumbVertX, 13);
  EXPECT_EQ(d.thumbHorzX, 19);
  EXPECT_FALSE(d.hasTimeText);
  EXPECT_FALSE(d.hasTimeBack);
  AppSkin_ReadSizes(&d, 0, none.context());
  EXPECT_EQ(d.scribblePadEdge, 1);

  SkinFileFixture file(
      "[skins]\nFrameHotButtons=0\nHorzFaderSilkEdge=5\nScribblePadEdge=99999\nTrackButtonGlyphSize=12\n"
      "BusBlockWidth=-4\nThumbVertSizeY=21\nTimeTextColor=255\nTimeBackColor=0\nTimeFontFaceName=Mono Digits\n");
  tKVAPPSKINSIZES s{};
  AppSkin_ReadSizes(&s, 1, file.context());
  EXPECT_FALSE(s.frameHotButtons);
  EXPECT_EQ(s.horzFaderSilkEdge, 5);
  EXPECT_EQ(s.scribblePadEdge, 64) << "an edge stays within what drawing can cut";
  EXPECT_EQ(s.glyphSize[KVAPPGLYPH_TRACKBUTTONS], 12);
  EXPECT_EQ(s.glyphSize[KVAPPGLYPH_BUSBLOCKS], 22) << "no size: the default";
  EXPECT_EQ(s.thumbVertY, 21);
  ASSERT_TRUE(s.hasTimeText);
  ASSERT_TRUE(s.hasTimeBack);
  EXPECT_EQ(s.timeText, RGB(255, 0, 0));
  EXPECT_EQ(s.timeBack, RGB(0, 0, 0));

  // The skin's time colours and face replace the display's.
  tKVTIMEPREFS prefs;
  const DWORD keptBack = prefs.backColour;
  s.hasTimeBack = FALSE;
  AppSkin_ApplyTimeDisplay(s, &prefs);
  EXPECT_EQ(prefs.textColour, RGB(255, 0, 0));
  EXPECT_EQ(prefs.backColour, keptBack);
  EXPECT_EQ(std::u16string(prefs.face), u"Mono Digits");
}

TEST(ShellAppSkinFile, GlyphSetsCutWithTheirSizesAndTrackIconsPerColour) {
  SkinFileFixture file("[skins]\nTrackButtonGlyphs=" + SkinPicture("b32.bmp") +
                       "\nTrackButtonGlyphSize=2\nBusBlocks=" + SkinPicture("b32.bmp") +
                       "\nBusBlockWidth=3\nTrackIcons=" + SkinPicture("b32.bmp") + "\n");
  tKVAPPSKIN skin{};
  AppSkin_ReadSizes(&skin.sizes, 1, file.context());
  const COLORREF colours[8] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(9, 9, 9),
                               RGB(1, 2, 3),   RGB(4, 5, 6),   RGB(7, 8, 9),   RGB(10, 11, 12)};
  AppSkin_LoadGlyphSets(&skin, file.context(), 0xFF00, colours, 8);
  const tKVAPPGLYPHS& buttons = skin.glyphs[KVAPPGLYPH_TRACKBUTTONS];
  EXPECT_EQ(buttons.count, 3);  // a 7-pixel strip in 2-pixel glyphs
  EXPECT_NE(buttons.lists[0], nullptr);
  EXPECT_NE(buttons.lists[1], nullptr);  // the strip's second row
  const tKVAPPGLYPHS& blocks = skin.glyphs[KVAPPGLYPH_BUSBLOCKS];
  EXPECT_EQ(blocks.count, 2);
  EXPECT_NE(blocks.lists[0], nullptr);
  EXPECT_EQ(blocks.size.cx, 3);
  // "TrackIcons" names the picture; read as a size it is no number, and the
  // icons keep their width (the 7-pixel fixture holds none of 34).
  const tKVAPPGLYPHS& icons = skin.glyphs[KVAPPGLYPH_TRACKICONS];
  EXPECT_EQ(skin.sizes.glyphSize[KVAPPGLYPH_TRACKICONS], 34);
  EXPECT_NE(icons.bitmap.dib, nullptr);
  EXPECT_EQ(icons.count, 0);
  // Sets the file does not name and the program has no picture for stay empty.
  EXPECT_EQ(skin.glyphs[KVAPPGLYPH_DOCKWINBUTTONS].lists[0], nullptr);
  EXPECT_EQ(skin.glyphs[KVAPPGLYPH_DOCKWINBUTTONS].count, 0);
  AppSkin_RebuildTransitions(&skin);
  EXPECT_NE(skin.tabTransitions[0], nullptr);
  EXPECT_NE(skin.tabTransitions[1], nullptr);
  AppSkin_Free(&skin);
  EXPECT_EQ(skin.glyphs[KVAPPGLYPH_TRACKBUTTONS].lists[0], nullptr);
  EXPECT_EQ(skin.tabTransitions[0], nullptr);
}

TEST(ShellAppSkinFile, ButtonThemeStates) {
  struct Case {
    BOOL enabled, hot, pressed, checked;
    int state;
  } cases[] = {
      {TRUE, FALSE, FALSE, FALSE, 1}, {TRUE, TRUE, FALSE, FALSE, 2},  {TRUE, FALSE, TRUE, FALSE, 3},
      {FALSE, FALSE, FALSE, TRUE, 3}, {FALSE, TRUE, FALSE, FALSE, 4}, {TRUE, FALSE, FALSE, TRUE, 5},
      {TRUE, TRUE, FALSE, TRUE, 6},   {TRUE, TRUE, TRUE, TRUE, 3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(UI_ButtonThemeState(c.enabled, c.hot, c.pressed, c.checked), c.state)
        << c.enabled << c.hot << c.pressed << c.checked;
}

// A 6 x 6 glyph: a black square on the transparent key colour.
HIMAGELIST ButtonTestList(COLORREF ink) {
  HIMAGELIST list = ImageList_Create(6, 6, ILC_COLOR32 | ILC_MASK, 1, 1);
  gdi_test::MemCanvas picture(6, 6, RGB(255, 0, 255));
  HBRUSH brush = CreateSolidBrush(ink);
  RECT square{1, 1, 5, 5};
  FillRect(picture.dc, &square, brush);
  DeleteObject(brush);
  HBITMAP bitmap = CreateCompatibleBitmap(picture.dc, 6, 6);
  HDC dc = CreateCompatibleDC(picture.dc);
  HGDIOBJ old = SelectObject(dc, bitmap);
  BitBlt(dc, 0, 0, 6, 6, picture.dc, 0, 0, SRCCOPY);
  SelectObject(dc, old);
  DeleteDC(dc);
  ImageList_AddMasked(list, bitmap, RGB(255, 0, 255));
  DeleteObject(bitmap);
  return list;
}

TEST(ShellAppSkinFile, GlyphButtonsByState) {
  HIMAGELIST normal = ButtonTestList(RGB(0, 0, 0));
  HIMAGELIST hot = ButtonTestList(RGB(0, 0, 200));
  const COLORREF face = GetSysColor(COLOR_BTNFACE), shadow = GetSysColor(COLOR_BTNSHADOW),
                 light = GetSysColor(COLOR_BTNHIGHLIGHT);
  const RECT r{0, 0, 12, 12};
  {
    // Normal: no edge, the normal image where it is asked for.
    gdi_test::MemCanvas c(12, 12, face);
    UI_DrawButtonFace(c.dc, &r, 3, 3, 0, normal, hot, nullptr, TRUE, FALSE, FALSE, FALSE);
    EXPECT_EQ(c.at(0, 0), face);
    EXPECT_EQ(c.at(4, 4), RGB(0, 0, 0));
    EXPECT_EQ(c.at(3, 3), face) << "the key colour stays transparent";
  }
  {
    // Hot: a raised edge and the hot image.
    gdi_test::MemCanvas c(12, 12, face);
    UI_DrawButtonFace(c.dc, &r, 3, 3, 0, normal, hot, nullptr, TRUE, TRUE, FALSE, FALSE);
    EXPECT_EQ(c.at(0, 0), light);
    EXPECT_EQ(c.at(11, 11), shadow);
    EXPECT_EQ(c.at(4, 4), RGB(0, 0, 200));
  }
  {
    // Pressed: sunken, the hot image one pixel down and right.
    gdi_test::MemCanvas c(12, 12, face);
    UI_DrawButtonFace(c.dc, &r, 3, 3, 0, normal, hot, nullptr, TRUE, FALSE, TRUE, FALSE);
    EXPECT_EQ(c.at(0, 0), shadow);
    EXPECT_EQ(c.at(4, 4), face);
    EXPECT_EQ(c.at(5, 5), RGB(0, 0, 200));
    EXPECT_EQ(c.at(8, 8), RGB(0, 0, 200));
  }
  {
    // Checked: the checkerboard shows between the frame and the image.
    gdi_test::MemCanvas c(12, 12, RGB(1, 2, 3));
    UI_DrawButtonFace(c.dc, &r, 3, 3, 0, normal, hot, nullptr, TRUE, FALSE, FALSE, TRUE);
    EXPECT_EQ(c.at(1, 1), face) << "the frame one pixel inside";
    const COLORREF a = c.at(2, 2), b = c.at(3, 2);
    EXPECT_NE(a, b);
    EXPECT_TRUE((a == face && b == light) || (a == light && b == face));
  }
  {
    // Disabled without a disabled list: embossed, highlight below-right of
    // the shadow, no ink of its own.
    gdi_test::MemCanvas c(12, 12, face);
    UI_DrawButtonFace(c.dc, &r, 3, 3, 0, normal, hot, nullptr, FALSE, FALSE, FALSE, FALSE);
    EXPECT_EQ(c.at(4, 4), shadow);
    EXPECT_EQ(c.at(8, 8), light);
    EXPECT_EQ(c.at(3, 3), face);
    // With a disabled list its image is used as it is.
    gdi_test::MemCanvas d(12, 12, face);
    UI_DrawButtonFace(d.dc, &r, 3, 3, 0, normal, hot, hot, FALSE, FALSE, FALSE, FALSE);
    EXPECT_EQ(d.at(4, 4), RGB(0, 0, 200));
  }
  ImageList_Destroy(normal);
  ImageList_Destroy(hot);
}

}  // namespace
