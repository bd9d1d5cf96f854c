// Skin bitmap records: skins.ini keys against resources and files (made by
// ImageMagick), the .bmp checks, PNG, copies and frees, and a seeded
// mutation run over a small .bmp.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/files/pathmap.h"
#include "platform/modules/module.h"
#include "platform/win32.h"
#include "support/test_env.h"
#include "tarnk/skins/dibbits.h"
#include "tarnk/skins/skinbmp.h"

namespace {

// Colour of a pixel (x, y from the top) of a record's DIB, drawn by GDI.
COLORREF SkinPixel(const BITMAPINFOHEADER* dib, int x, int y) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, 64, 64);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, bmp);
  SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(dib->biWidth), static_cast<DWORD>(std::abs(dib->biHeight)), 0, 0, 0,
                    static_cast<UINT>(std::abs(dib->biHeight)), KvDibGetBits(dib),
                    reinterpret_cast<const BITMAPINFO*>(dib), DIB_RGB_COLORS);
  COLORREF c = GetPixel(dc, x, y);
  SelectObject(dc, old);
  DeleteObject(bmp);
  DeleteDC(dc);
  return c;
}

class SkinBmp : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryW(Plat_LinuxToWinPath(tarn_test::BuildDir() + "/tests/fixtures/skinmodule.so").c_str());
    ASSERT_NE(module_, nullptr);
    ASSERT_EQ(KvLang_Open(&lang_, module_, 0, 0), S_OK);
  }
  void TearDown() override {
    KvSkin_Bmp_Free(&rec_);
    KvLang_Close(lang_);
    FreeLibrary(module_);
  }
  // A picture made by ImageMagick (tests/data/skins/make-fixtures.sh): 7 x 3
  // blue with a red pixel at (2, 1).
  static std::string Fixture(const std::string& name) { return tarn_test::DataDir() + "/skins/" + name; }
  static std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }
  std::u16string Win(const std::string& path) { return Plat_LinuxToWinPath(path); }
  void Ini(const std::string& text) { tarn_test::WriteFile(dir_.file("skins.ini"), text); }

  tarn_test::TempDir dir_;
  HMODULE module_ = nullptr;
  HKVLANG lang_ = nullptr;
  tKVSKINBMP rec_{};
};

TEST_F(SkinBmp, BmpFilesOfEveryDepthLoadAndBadOnesFail) {
  struct Case {
    const char* name;
    bool colours;  // blue and red as made (bilevel turns them black and white)
    int bits;
  } cases[] = {
      {"b1.bmp", false, 1}, {"b4.bmp", true, 4},   {"b8.bmp", true, 8},
      {"b24.bmp", true, 24}, {"bf16.bmp", true, 16}, {"b32.bmp", true, 32},
  };
  for (const Case& c : cases) {
    std::string path = Fixture(c.name);
    ASSERT_EQ(KvSkin_Bmp_GetFromFile(&rec_, Win(path).c_str()), S_OK) << c.name;
    ASSERT_NE(rec_.dib, nullptr);
    EXPECT_EQ(rec_.dib->biWidth, 7);
    EXPECT_EQ(rec_.dib->biBitCount, c.bits) << c.name;
    EXPECT_EQ(rec_.flags & (KVSKIN_RESOURCE | KVSKIN_PNG), 0u);
    if (c.colours) {
      EXPECT_EQ(SkinPixel(rec_.dib, 2, 1), RGB(255, 0, 0)) << c.name;
      EXPECT_EQ(SkinPixel(rec_.dib, 0, 0), RGB(0, 0, 255)) << c.name;
    }
  }
  // A truncated file and one whose file header claims more than it holds
  // are neither .bmp nor PNG.
  std::string good = tarn_test::ReadFile(Fixture("b24.bmp"));
  tarn_test::WriteFile(dir_.file("cut.bmp"), good.substr(0, good.size() - 10));
  std::string big = good;
  big[2] = static_cast<char>(0xFF);
  big[3] = static_cast<char>(0x7F);
  tarn_test::WriteFile(dir_.file("big.bmp"), big);
  tarn_test::WriteFile(dir_.file("tiny.bmp"), good.substr(0, 54));
  for (const char* bad : {"cut.bmp", "big.bmp", "tiny.bmp", "none.bmp"}) {
    EXPECT_EQ(KvSkin_Bmp_GetFromFile(&rec_, Win(dir_.file(bad)).c_str()), E_FAIL) << bad;
    EXPECT_EQ(rec_.dib, nullptr);
  }
  // PNG through the same road.
  std::string png = Fixture("p.png");
  ASSERT_EQ(KvSkin_Bmp_GetFromFile(&rec_, Win(png).c_str()), S_OK);
  EXPECT_TRUE(rec_.flags & KVSKIN_PNG);
}

TEST_F(SkinBmp, KeysChooseResourcesFilesOrTheDefault) {
  std::string good = tarn_test::ReadFile(Fixture("b24.bmp"));
  tarn_test::WriteFile(dir_.file("cut.bmp"), good.substr(0, good.size() - 10));
  Ini("[skins]\r\nUseSection=look\r\n[look]\r\nK105=105\r\nTileK105=1\r\nMaskK105=0\r\nK99=99\r\nTileK99=1\r\n"
      "K1000=1000\r\nK5ab=5ab\r\nKfile=" + Narrow(Win(Fixture("b24.bmp"))) +
      "\r\nKvSkin_ColorizeKfile=1\r\nKcut=" + Narrow(Win(dir_.file("cut.bmp"))) + "\r\n");
  CKvSkinContext ctx(lang_, module_, 0);
  ASSERT_NE(ctx.m_path, nullptr);
  std::u16string path(ctx.m_path);
  EXPECT_EQ(path.substr(path.size() - 10), u"\\skins.ini");
  // The context reads the skins file beside its module; this one is ours.
  std::u16string ini = Win(dir_.file("skins.ini"));
  lstrcpynW(ctx.m_path, ini.c_str(), MAX_PATH);
  GetPrivateProfileStringW(u"skins", u"UseSection", u"skins", ctx.m_section, 64, ctx.m_path);
  EXPECT_EQ(std::u16string(ctx.m_section), u"look");

  struct Case {
    const char16_t* key;
    UINT resource;
    DWORD defaults;
    DWORD origin;  // the flag that says where the DIB came from, 0 a file view
    DWORD on, off;
    LONG width;
  } cases[] = {
      {u"K105", 200, 4, KVSKIN_RESOURCE, KVSKIN_TILE, KVSKIN_MASK, 8},
      {u"K99", 200, 0, KVSKIN_PNG, 0, KVSKIN_TILE, 6},       // two characters: a file, missing
      {u"K1000", 300, 0, KVSKIN_PNG, 0, KVSKIN_TILE, 5},     // four characters
      {u"K5ab", 300, 2, KVSKIN_PNG, KVSKIN_COLORIZE, 0, 5},  // integer 5: a file name
      {u"Kfile", 200, 0, 0, KVSKIN_COLORIZE, KVSKIN_TILE, 7},
      {u"Kcut", 105, 0, KVSKIN_RESOURCE, 0, 0, 8},
      {u"Kmissing", 105, 1, KVSKIN_RESOURCE, KVSKIN_TILE, 0, 8},
      {nullptr, 300, 0, KVSKIN_PNG, 0, 0, 5},
  };
  for (const Case& c : cases) {
    CSkinID id{c.defaults, c.key, c.resource, 0, 0, 0, 0, nullptr};
    ASSERT_EQ(KvSkin_Bmp_Load(&rec_, &id, &ctx), S_OK) << (c.key ? "key" : "none");
    EXPECT_EQ(rec_.flags & (KVSKIN_RESOURCE | KVSKIN_PNG | KVSKIN_GLOBAL), c.origin);
    EXPECT_EQ(rec_.flags & c.on, c.on);
    EXPECT_EQ(rec_.flags & c.off, 0u);
    EXPECT_EQ(rec_.dib->biWidth, c.width);
  }
  CSkinID missing{0, u"Knothing", 999, 0, 0, 0, 0, nullptr};
  EXPECT_EQ(KvSkin_Bmp_Load(&rec_, &missing, &ctx), E_FAIL);
  EXPECT_EQ(rec_.dib, nullptr);
}

TEST_F(SkinBmp, CopiesNeverFreeWhatTheirSourceFrees) {
  std::string bmp = Fixture("b24.bmp");
  struct Source {
    int kind;  // 0 file view, 1 resource, 2 PNG
  } sources[] = {{0}, {1}, {2}};
  for (const Source& s : sources) {
    tKVSKINBMP src{};
    if (s.kind == 0) {
      ASSERT_EQ(KvSkin_Bmp_GetFromFile(&src, Win(bmp).c_str()), S_OK);
    }
    if (s.kind == 1) {
      ASSERT_EQ(KvSkin_Bmp_GetFromResource(&src, MAKEINTRESOURCEW(105), lang_), S_OK);
    }
    if (s.kind == 2) {
      ASSERT_EQ(KvSkin_Bmp_GetFromResource(&src, MAKEINTRESOURCEW(300), lang_), S_OK);
    }
    src.cache = CreateSolidBrush(RGB(1, 2, 3));
    tKVSKINBMP dst{};
    ASSERT_EQ(KvSkin_Bmp_Copy(&dst, &src), S_OK);
    EXPECT_EQ(dst.cache, nullptr);
    EXPECT_EQ(dst.savedPalette, nullptr);
    if (s.kind == 1) EXPECT_EQ(dst.dib, src.dib);  // resource memory nobody frees
    else EXPECT_NE(dst.dib, src.dib);
    COLORREF before = SkinPixel(src.dib, 0, 0);
    KvSkin_Bmp_Free(&src);
    EXPECT_EQ(SkinPixel(dst.dib, 0, 0), before);
    KvSkin_Bmp_Free(&dst);
    EXPECT_EQ(dst.dib, nullptr);
  }
  tKVSKINBMP empty{};
  tKVSKINBMP dst{};
  EXPECT_EQ(KvSkin_Bmp_Copy(&dst, &empty), S_OK);
  EXPECT_EQ(dst.dib, nullptr);
  KvSkin_Bmp_Free(nullptr);
}

// Random byte changes to a small valid .bmp either load a picture whose
// every row lies in the file, or fail.
TEST_F(SkinBmp, MutatedBmpFilesStayInBounds) {
  std::string seed = tarn_test::ReadFile(Fixture("b4.bmp"));
  ASSERT_GT(seed.size(), 60u);
  std::mt19937 rng(45);
  std::string path = dir_.file("mut.bmp");
  std::u16string win = Win(path);
  for (int round = 0; round < 150; ++round) {
    std::string bytes = seed;
    int changes = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < changes; ++i) {
      // Mostly the headers, where the sizes are.
      size_t at = rng() % 4 ? rng() % 70 : rng() % bytes.size();
      if (at < bytes.size()) bytes[at] = static_cast<char>(rng());
    }
    if (rng() % 5 == 0) bytes.resize(rng() % bytes.size());
    tarn_test::WriteFile(path, bytes);
    if (KvSkin_Bmp_GetFromFile(&rec_, win.c_str()) == S_OK && !(rec_.flags & KVSKIN_PNG)) {
      volatile BYTE sum = 0;
      const BYTE* p = reinterpret_cast<const BYTE*>(rec_.dib);
      size_t n = KvSkin_DibBytes(rec_.dib);
      for (size_t i = 0; i < n; ++i) sum = static_cast<BYTE>(sum + p[i]);
    }
    KvSkin_Bmp_Free(&rec_);
  }
}

}  // namespace
