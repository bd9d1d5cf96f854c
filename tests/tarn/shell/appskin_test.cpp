// The application skin's derived colours, tint word and base-skin choice,
// and the shared drawing calls.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/files/pathmap.h"
#include "shell/appskin.h"
#include "shell/appskin_colors.h"
#include "shell/appskin_record.h"
#include "shell/uidraw.h"
#include "support/test_env.h"
#include "tarnk/skins/skindraw.h"
#include "tests/platform/gdi/gdi_support.h"

namespace {

TEST(ShellAppSkin, AccentColours) {
  struct Case {
    COLORREF shadow, highlight, accent;
  } cases[] = {
      // Far from the shadow's brightness: scaled back to it, then lifted
      // (the blue channel passes 196 and saturates).
      {RGB(128, 128, 128), RGB(10, 36, 106), RGB(128, 152, 255)},
      {RGB(100, 100, 100), RGB(120, 120, 120), RGB(143, 143, 143)},  // close: only lifted
      {RGB(160, 160, 160), RGB(160, 160, 160), RGB(255, 255, 255)},
      {RGB(0, 0, 0), RGB(0, 0, 0), RGB(0, 0, 0)},
  };
  for (const Case& c : cases) EXPECT_EQ(AppSkin_AccentColor(c.shadow, c.highlight), c.accent) << std::hex << c.shadow;
}

TEST(ShellAppSkin, TintWordsAndBaseSkins) {
  struct Tint {
    double a, b;
    DWORD word;
  } tints[] = {
      {0, 0, 0xFF00}, {1, 1, 0x00FF}, {0.5, 0.5, 0x8080}, {-1, 2, 0xFFFF}, {0, NAN, 0xFF00},
  };
  for (const Tint& t : tints) EXPECT_EQ(AppSkin_TintWord(t.a, t.b), t.word) << t.a << " " << t.b;
  struct Base {
    int requested, fileValue;
    BOOL highColor;
    int used;
  } bases[] = {
      {0, 3, TRUE, 0},   // the file never turns the plain skin into another
      {1, 2, TRUE, 2},   // a request the file replaces
      {1, 0, TRUE, 1},   // no value in the file
      {2, 7, TRUE, 2},   // the file's value out of range
      {5, 0, TRUE, 0},   // a request out of range
      {3, 1, FALSE, 0},  // without high colour always the plain skin
  };
  for (const Base& b : bases)
    EXPECT_EQ(AppSkin_ChooseBaseSkin(b.requested, b.fileValue, b.highColor), b.used) << b.requested << " " << b.fileValue;
}

TEST(ShellAppSkin, DerivedColoursFollowTheSystemColours) {
  const INT ids[] = {COLOR_BTNFACE, COLOR_HIGHLIGHT, COLOR_HIGHLIGHTTEXT, COLOR_BTNSHADOW};
  COLORREF saved[4];
  for (int i = 0; i < 4; ++i) saved[i] = GetSysColor(ids[i]);
  const COLORREF set[4] = {RGB(240, 250, 200), RGB(0, 0, 128), RGB(255, 255, 255), RGB(128, 128, 128)};
  ASSERT_TRUE(SetSysColors(4, ids, set));
  tKVAPPSKINCOLORS c{};
  AppSkin_DeriveColors(RGB(255, 255, 255), &c);
  EXPECT_EQ(c.lightFace, RGB(248, 255, 208));
  EXPECT_EQ(c.lighterFace, RGB(255, 255, 216));
  EXPECT_EQ(c.white, RGB(255, 255, 255));
  EXPECT_EQ(c.accent, AppSkin_AccentColor(RGB(128, 128, 128), RGB(0, 0, 128)));
  EXPECT_EQ(GetRValue(c.selectionText), (255 + GetRValue(c.selection)) / 2);
  // A new highlight moves the hover and selection colours.
  const COLORREF hover = c.hover, selection = c.selection;
  const COLORREF green = RGB(0, 128, 0);
  SetSysColors(1, &ids[1], &green);
  AppSkin_DeriveColors(RGB(255, 255, 255), &c);
  EXPECT_NE(c.hover, hover);
  EXPECT_NE(c.selection, selection);
  EXPECT_GT(GetGValue(c.selection), GetBValue(c.selection));
  SetSysColors(4, ids, saved);
}

TEST(ShellAppSkin, FramesAndBands) {
  gdi_test::MemCanvas c(40, 20);
  const RECT narrow{0, 0, 8, 10};
  UI_DrawFrameRect(c.dc, &narrow, 5, 1, BLACKNESS);  // sides would meet: filled whole
  EXPECT_EQ(c.at(4, 5), RGB(0, 0, 0));
  const RECT frame{10, 0, 30, 10};
  UI_DrawFrameRect(c.dc, &frame, 2, 3, BLACKNESS);
  EXPECT_EQ(c.at(11, 5), RGB(0, 0, 0));
  EXPECT_EQ(c.at(20, 2), RGB(0, 0, 0));
  EXPECT_EQ(c.at(20, 5), RGB(255, 255, 255));
  EXPECT_EQ(c.at(12, 5), RGB(255, 255, 255));

  // Bands around an inner rectangle that reaches past the outer one.
  SetBkColor(c.dc, RGB(0, 0, 255));
  const RECT outer{0, 12, 40, 20}, inner{30, 14, 60, 18};
  UI_FillBands(c.dc, &outer, &inner);
  EXPECT_EQ(c.at(5, 15), RGB(0, 0, 255));
  EXPECT_EQ(c.at(5, 12), RGB(0, 0, 255));
  EXPECT_EQ(c.at(35, 19), RGB(0, 0, 255));
  EXPECT_EQ(c.at(35, 15), RGB(255, 255, 255)) << "the inner part stays";
  EXPECT_EQ(c.at(39, 11), RGB(255, 255, 255)) << "nothing outside the outer";
}

TEST(ShellAppSkin, CentredTextLooks) {
  Plat_GdiUseTestFont(TRUE);
  gdi_test::MemCanvas c(120, 40);
  SetBkColor(c.dc, RGB(220, 220, 220));
  const RECT wide{0, 0, 120, 20}, tight{30, 20, 70, 40};
  UI_DrawCenteredText(c.dc, u"Bus A", &wide);
  UI_DrawCenteredText(c.dc, u"Reverb Send", &tight);  // too wide for the label font
  Plat_GdiUseTestFont(FALSE);
  EXPECT_EQ(c.at(1, 1), RGB(220, 220, 220)) << "opaque";
  EXPECT_EQ(c.at(29, 30), RGB(255, 255, 255)) << "clipped";
  gdi_test::ExpectGolden("appskin_centred_text", c);
}

// The base skins as the kernel's identifiers: flags turned into its tile,
// colourise and mask bits, resources and edge defaults kept.
TEST(ShellAppSkin, BaseSkinEntries) {
  struct Case {
    int base, entry;
    DWORD kernelFlags;
    UINT resource;
    int extra;
    const char16_t* key;
  } cases[] = {
      {0, KVAPPSKIN_BACKGROUND, 0x1, 0, 0, u"Background"},
      {2, KVAPPSKIN_BACKGROUND, 0x1, 0, 0, u"Background"},
      {0, KVAPPSKIN_SCRIBBLEPAD, 0x0, 0, 1, u"ScribblePad"},
      {1, KVAPPSKIN_SCRIBBLEPAD, 0x2, 143, 2, u"ScribblePad"},
      {2, KVAPPSKIN_HORZFADERSILK, 0x2, 130, 3, u"HorzFaderSilk"},
      {3, 11, 0x0, 936, 0, u"HorzFaderThumb"},
      {1, KVAPPSKIN_SCRUBSETTHUMB, 0x2, 115, 0, u"ScrubSetThumb"},
  };
  for (const Case& c : cases) {
    int extra = -1;
    const CSkinID* id = AppSkin_BaseEntry(c.base, c.entry, &extra);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->defaultFlags, c.kernelFlags) << c.base << " " << c.entry;
    EXPECT_EQ(id->resourceId, c.resource) << c.base << " " << c.entry;
    EXPECT_EQ(extra, c.extra) << c.base << " " << c.entry;
    EXPECT_EQ(std::u16string(id->key), c.key);
  }
  EXPECT_EQ(AppSkin_BaseEntry(4, 0, nullptr), nullptr);
  EXPECT_EQ(AppSkin_BaseEntry(0, KVAPPSKIN_ENTRIES, nullptr), nullptr);
}

// Track headers follow the background when missing; re-colouring derives
// the colours again and keeps the bitmaps.
TEST(ShellAppSkin, HeadersFollowTheBackgroundAndRecolouringKeepsBitmaps) {
  const std::u16string path = Plat_LinuxToWinPath(tarn_test::DataDir() + "/skins/b24.bmp");
  tKVAPPSKIN skin{};
  ASSERT_EQ(KvSkin_Bmp_GetFromFile(&skin.bitmaps[KVAPPSKIN_BACKGROUND], path.c_str()), S_OK);
  AppSkin_FollowHeaders(&skin);
  for (int e : {KVAPPSKIN_TRACKHEADER, KVAPPSKIN_SELECTEDTRACKHEADER}) {
    ASSERT_NE(skin.bitmaps[e].dib, nullptr) << e;
    EXPECT_NE(skin.bitmaps[e].dib, skin.bitmaps[KVAPPSKIN_BACKGROUND].dib) << "a copy of its own";
    EXPECT_EQ(skin.bitmaps[e].dib->biWidth, skin.bitmaps[KVAPPSKIN_BACKGROUND].dib->biWidth);
  }

  const INT highlightId = COLOR_HIGHLIGHT;
  const COLORREF saved = GetSysColor(COLOR_HIGHLIGHT);
  AppSkin_Recolour(&skin, RGB(255, 255, 255));
  const tKVAPPSKINCOLORS before = skin.colors;
  BITMAPINFOHEADER* const header = skin.bitmaps[KVAPPSKIN_TRACKHEADER].dib;
  EXPECT_NE(skin.bitmaps[KVAPPSKIN_SELECTEDTRACKHEADER].cache, nullptr);
  const COLORREF other = saved == RGB(0, 128, 0) ? RGB(128, 0, 0) : RGB(0, 128, 0);
  SetSysColors(1, &highlightId, &other);
  AppSkin_Recolour(&skin, RGB(255, 255, 255));
  SetSysColors(1, &highlightId, &saved);
  EXPECT_NE(skin.colors.hover, before.hover);
  EXPECT_NE(skin.colors.selection, before.selection);
  EXPECT_EQ(skin.bitmaps[KVAPPSKIN_TRACKHEADER].dib, header) << "not reloaded";
  AppSkin_Free(&skin);
  EXPECT_EQ(skin.bitmaps[KVAPPSKIN_BACKGROUND].dib, nullptr);
}

// Without a skinned background the program's views paint with the face
// brush; a background that is a brush is handed out as it is.
TEST(ShellAppSkin, BackgroundBrush) {
  AppSkin_FreeProgram();
  EXPECT_EQ(UI_GetBackgroundBrush(), GetSysColorBrush(COLOR_BTNFACE));
  tKVSKINBMP& background = AppSkin_Program().bitmaps[KVAPPSKIN_BACKGROUND];
  KvSkin_InitCache(&background, FALSE, RGB(10, 20, 30));  // no bitmap: a solid brush
  ASSERT_NE(background.cache, nullptr);
  EXPECT_EQ(UI_GetBackgroundBrush(), static_cast<HBRUSH>(background.cache));
  AppSkin_FreeProgram();
  EXPECT_EQ(UI_GetBackgroundBrush(), GetSysColorBrush(COLOR_BTNFACE));
}

}  // namespace
