// Skin drawing by table: tile origins, three-part stretches, colourising,
// the colour helpers and the GDI-to-DIB bracket.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/files/pathmap.h"
#include "platform/modules/module.h"
#include "platform/win32.h"
#include "support/test_env.h"
#include "tarnk/skins/dibbits.h"
#include "tarnk/skins/skindraw.h"

namespace {

// A packed 24-bit DIB whose pixel (x, y from the top) is RGB(x * 16, y * 16, 200).
std::vector<BYTE> DrawDib(int w, int h, int bits = 24) {
  int stride = ((bits * w + 31) & ~31) / 8;
  std::vector<BYTE> d(sizeof(BITMAPINFOHEADER) + static_cast<size_t>(stride) * h);
  auto* hd = reinterpret_cast<BITMAPINFOHEADER*>(d.data());
  hd->biSize = sizeof(BITMAPINFOHEADER);
  hd->biWidth = w;
  hd->biHeight = h;
  hd->biPlanes = 1;
  hd->biBitCount = static_cast<WORD>(bits);
  BYTE* rows = d.data() + sizeof(BITMAPINFOHEADER);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      BYTE* p = rows + static_cast<size_t>(h - 1 - y) * stride + x * (bits / 8);
      p[0] = 200;
      p[1] = static_cast<BYTE>(y * 16);
      p[2] = static_cast<BYTE>(x * 16);
      if (bits == 32) p[3] = static_cast<BYTE>(10 + x + y);
    }
  return d;
}

class SkinDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    HDC screen = GetDC(nullptr);
    dc_ = CreateCompatibleDC(screen);
    bmp_ = CreateCompatibleBitmap(screen, 64, 64);
    ReleaseDC(nullptr, screen);
    old_ = SelectObject(dc_, bmp_);
  }
  void TearDown() override {
    SelectObject(dc_, old_);
    DeleteObject(bmp_);
    DeleteDC(dc_);
  }
  static COLORREF At(int x, int y) { return RGB(x * 16, y * 16, 200); }
  HDC dc_ = nullptr;
  HBITMAP bmp_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

TEST_F(SkinDraw, TiledFillsFollowTheirOrigin) {
  std::vector<BYTE> dib = DrawDib(8, 6);
  tKVSKINBMP rec{reinterpret_cast<BITMAPINFOHEADER*>(dib.data()), nullptr, KVSKIN_TILE, nullptr};
  struct Path {
    const char* name;
    int cache;  // 0 none, 1 device bitmap, 2 brush
  } paths[] = {{"no cache", 0}, {"bitmap cache", 1}, {"brush cache", 2}};
  for (const Path& p : paths) {
    if (p.cache == 1) KvSkin_InitCache(&rec, FALSE, 0);
    if (p.cache == 2) {
      rec.flags |= KVSKIN_BRUSH;
      KvSkin_InitCache(&rec, FALSE, 0);
    }
    RECT r = {10, 10, 30, 30};
    POINT o = {-3, -5};
    KvSkin_Draw_FillRect(dc_, &r, &o, &rec);
    // The bitmap's last 3 columns and last 5 rows open the rectangle.
    EXPECT_EQ(GetPixel(dc_, 10, 10), At(5, 1)) << p.name;
    EXPECT_EQ(GetPixel(dc_, 13, 15), At(0, 0)) << p.name;
    EXPECT_EQ(GetPixel(dc_, 21, 21), At(0, 0)) << p.name;
    // Without an origin two neighbours continue one tiling.
    RECT a = {0, 40, 11, 50}, b = {11, 40, 20, 50};
    KvSkin_Draw_FillRect(dc_, &a, nullptr, &rec);
    KvSkin_Draw_FillRect(dc_, &b, nullptr, &rec);
    for (int x = 0; x < 20; ++x) EXPECT_EQ(GetPixel(dc_, x, 40), At(x % 8, 40 % 6)) << p.name << " x " << x;
  }
  if (rec.cache) DeleteObject(rec.cache);
  // No DIB: the face colour.
  tKVSKINBMP none{};
  RECT r = {0, 0, 4, 4};
  KvSkin_Draw_FillRect(dc_, &r, nullptr, &none);
  EXPECT_EQ(GetPixel(dc_, 1, 1), GetSysColor(COLOR_3DFACE));
}

TEST_F(SkinDraw, ThreePartStretches) {
  std::vector<BYTE> dib = DrawDib(10, 4);
  auto* h = reinterpret_cast<const BITMAPINFOHEADER*>(dib.data());
  RECT clear = {0, 0, 64, 64};
  struct Case {
    int width;
    int probeX;  // a destination column and the source column it shows
    int sourceX;
  } cases[] = {
      {6, 2, 2},   // narrower than 2 ends: only the ends (left end columns 0-2)
      {6, 3, 7},   // right end
      {8, 4, 4},   // a middle of 2 crops the source middle (3, 4)
      {16, 0, 0},  // a middle of 10 stretches the 4 source columns
      {16, 15, 9},
  };
  for (const Case& c : cases) {
    FillRect(dc_, &clear, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    RECT r = {0, 0, c.width, 4};
    EXPECT_TRUE(KvSkin_Draw_StretchHorz(dc_, &r, h, 3));
    EXPECT_EQ(GetPixel(dc_, c.probeX, 1), At(c.sourceX, 1)) << c.width << " @" << c.probeX;
  }
  EXPECT_FALSE(KvSkin_Draw_StretchHorz(dc_, &clear, nullptr, 3));
  // Vertically the middle always stretches the whole source middle.
  RECT v = {0, 0, 10, 20};
  KvSkin_Draw_StretchVert(dc_, &v, h, 1);
  EXPECT_EQ(GetPixel(dc_, 2, 0), At(2, 0));
  EXPECT_EQ(GetPixel(dc_, 2, 19), At(2, 3));
}

TEST_F(SkinDraw, ColourisingStartsFromTheLoadedColours) {
  // An 8-bit DIB whose table is a grey ramp with magenta at 7.
  std::vector<BYTE> d(sizeof(BITMAPINFOHEADER) + 256 * 4 + 4);
  auto* h = reinterpret_cast<BITMAPINFOHEADER*>(d.data());
  h->biSize = sizeof(BITMAPINFOHEADER);
  h->biWidth = 1;
  h->biHeight = 1;
  h->biPlanes = 1;
  h->biBitCount = 8;
  RGBQUAD* table = reinterpret_cast<RGBQUAD*>(d.data() + sizeof(BITMAPINFOHEADER));
  for (int i = 0; i < 256; ++i) table[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
  table[7] = RGBQUAD{255, 0, 255, 0};
  tKVSKINPALETTE* saved = nullptr;
  KvSkin_Colorize(h, &saved, 3, TRUE);
  std::vector<BYTE> once(d);
  KvSkin_Colorize(h, &saved, 1, TRUE);
  KvSkin_Colorize(h, &saved, 3, TRUE);
  EXPECT_EQ(d, once);
  // The ramp's fixed points: 0 stays black, 255 white, 128 the shadow for
  // the face scheme.
  KvSkin_Colorize(h, &saved, 1, TRUE);
  COLORREF sh = GetSysColor(COLOR_3DSHADOW), face = GetSysColor(COLOR_3DFACE);
  EXPECT_EQ(RGB(table[0].rgbRed, table[0].rgbGreen, table[0].rgbBlue), RGB(0, 0, 0));
  EXPECT_EQ(RGB(table[255].rgbRed, table[255].rgbGreen, table[255].rgbBlue), RGB(255, 255, 255));
  EXPECT_EQ(RGB(table[128].rgbRed, table[128].rgbGreen, table[128].rgbBlue), sh);
  EXPECT_EQ(RGB(table[192].rgbRed, table[192].rgbGreen, table[192].rgbBlue), face);
  EXPECT_EQ(table[7].rgbRed, 255);  // the key stays
  EXPECT_EQ(table[7].rgbGreen, 0);
  // Another back type restores the loaded table.
  KvSkin_Colorize(h, &saved, 0, TRUE);
  EXPECT_EQ(table[128].rgbRed, 128);
  delete saved;
  // A 24-bit DIB has no palette: nothing changes.
  std::vector<BYTE> rgb = DrawDib(2, 2), before = rgb;
  tKVSKINPALETTE* none = nullptr;
  KvSkin_Colorize(reinterpret_cast<BITMAPINFOHEADER*>(rgb.data()), &none, 1, FALSE);
  EXPECT_EQ(rgb, before);
  EXPECT_EQ(none, nullptr);
}

TEST_F(SkinDraw, ResourceImagesAreColourisedInAPrivateCopy) {
  HMODULE module = LoadLibraryW(Plat_LinuxToWinPath(tarn_test::BuildDir() + "/tests/fixtures/skinmodule.so").c_str());
  ASSERT_NE(module, nullptr);
  HKVLANG lang = nullptr;
  ASSERT_EQ(KvLang_Open(&lang, module, 0, 0), S_OK);
  tKVSKINBMP rec{};
  ASSERT_EQ(KvSkin_Bmp_GetFromResource(&rec, MAKEINTRESOURCEW(105), lang), S_OK);
  const BITMAPINFOHEADER* resource = rec.dib;
  std::vector<BYTE> loaded(reinterpret_cast<const BYTE*>(resource),
                           reinterpret_cast<const BYTE*>(resource) + KvSkin_DibBytes(resource));
  rec.flags |= KVSKIN_COLORIZE;
  KvSkin_Colorize(&rec, 1);
  EXPECT_NE(rec.dib, resource);
  EXPECT_TRUE(rec.flags & KVSKIN_GLOBAL);
  EXPECT_NE(rec.cache, nullptr);
  EXPECT_EQ(std::memcmp(resource, loaded.data(), loaded.size()), 0);
  KvSkin_Bmp_Free(&rec);
  ASSERT_EQ(KvSkin_Bmp_GetFromResource(&rec, MAKEINTRESOURCEW(105), lang), S_OK);
  EXPECT_EQ(std::memcmp(rec.dib, loaded.data(), loaded.size()), 0);
  KvSkin_Bmp_Free(&rec);
  KvLang_Close(lang);
  FreeLibrary(module);
}

TEST_F(SkinDraw, ColourHelpers) {
  EXPECT_EQ(KvSkin_BlendColor(RGB(10, 20, 30), RGB(10, 20, 30), 0, TRUE), RGB(10, 20, 30));
  EXPECT_EQ(KvSkin_BlendColor(RGB(0, 0, 0), RGB(200, 100, 50), 255, FALSE), RGB(200, 100, 50));
  EXPECT_EQ(KvSkin_BlendColor(RGB(0, 0, 0), RGB(200, 100, 50), 0, FALSE), RGB(0, 0, 0));
  EXPECT_EQ(KvBlendByte(0, 255, 128), 128);
  // Darker only: a base whose lightening runs away from the stay-away colour
  // less than darkening stays as it is.
  COLORREF away = RGB(0, 0, 0);
  EXPECT_EQ(KvSkin_CreateSimilarColor(RGB(100, 100, 100), 20, 20, 20, FALSE, 2, &away), RGB(100, 100, 100));
  EXPECT_EQ(KvSkin_CreateSimilarColor(RGB(100, 100, 100), 20, 20, 20, FALSE, 1, &away), RGB(120, 120, 120));
  COLORREF white = RGB(255, 255, 255);
  EXPECT_EQ(KvSkin_CreateSimilarColor(RGB(100, 100, 100), 20, 20, 20, FALSE, 2, &white), RGB(80, 80, 80));
  // Mode 1 without a colour to stay away from: lighter while darkening moves
  // no further than lightening (500 against 825 here).
  EXPECT_EQ(KvSkin_CreateSimilarColor(RGB(250, 10, 0), 20, 20, 20, FALSE, 1, nullptr), RGB(255, 30, 20));
}

TEST_F(SkinDraw, GdiToDibKeepsAlpha) {
  std::vector<BYTE> dib = DrawDib(6, 4, 32), before = dib;
  auto* h = reinterpret_cast<BITMAPINFOHEADER*>(dib.data());
  _kvskin_gdidrawtodib b;
  ASSERT_EQ(KvSkin_GDIDrawToDIB_Start(h, &b), S_OK);
  ASSERT_TRUE(b.active);
  RECT r = {1, 1, 3, 2};
  FillRect(b.dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  KvSkin_GDIDrawToDIB_End(&b);
  EXPECT_EQ(b.dc, nullptr);
  const BYTE* rows = KvDibGetBits(h);
  const BYTE* old = before.data() + sizeof(BITMAPINFOHEADER);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      const BYTE* p = rows + ((3 - y) * 6 + x) * 4;
      const BYTE* q = old + ((3 - y) * 6 + x) * 4;
      bool painted = x >= 1 && x < 3 && y == 1;
      EXPECT_EQ(p[3], q[3]) << x << "," << y;
      if (painted) EXPECT_EQ(p[0] + p[1] + p[2], 765) << x << "," << y;
      else EXPECT_EQ(std::memcmp(p, q, 3), 0) << x << "," << y;
    }
  std::vector<BYTE> rgb = DrawDib(2, 2, 24);
  EXPECT_EQ(KvSkin_GDIDrawToDIB_Start(reinterpret_cast<BITMAPINFOHEADER*>(rgb.data()), &b), E_INVALIDARG);
  EXPECT_EQ(KvSkin_GDIDrawToDIB_Start(nullptr, &b), E_INVALIDARG);
}

TEST_F(SkinDraw, MaskedImagesLeaveTheirKeyTransparent) {
  std::vector<BYTE> dib = DrawDib(4, 2);
  BYTE* rows = dib.data() + sizeof(BITMAPINFOHEADER);
  // Top-left pixel magenta.
  BYTE* p = rows + 1 * 12;
  p[0] = 255, p[1] = 0, p[2] = 255;
  tKVSKINBMP rec{reinterpret_cast<BITMAPINFOHEADER*>(dib.data()), nullptr, KVSKIN_MASK, nullptr};
  tKVMASKBMP m{};
  KvSkin_Mask_Init(&m, -1, -1, &rec, 0, FALSE);
  ASSERT_NE(m.image, nullptr);
  ASSERT_NE(m.mask, nullptr);
  RECT bg = {0, 0, 10, 10};
  FillRect(dc_, &bg, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
  COLORREF grey = GetPixel(dc_, 0, 0);
  RECT r = {0, 0, 4, 2};
  KvSkin_Mask_MaskBlt(dc_, &r, &m, 0, 0);
  EXPECT_EQ(GetPixel(dc_, 0, 0), grey);
  EXPECT_EQ(GetPixel(dc_, 1, 0), At(1, 0));
  EXPECT_EQ(GetPixel(dc_, 3, 1), At(3, 1));
  KvSkin_Mask_Free(&m);
  EXPECT_EQ(m.image, nullptr);
}

}  // namespace
