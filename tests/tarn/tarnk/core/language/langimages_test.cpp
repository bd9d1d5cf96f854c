#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/gdi/resimage.h"
#include "platform/lasterror.h"
#include "platform/module.h"
#include "platform/pathmap.h"
#include "platform/window.h"
#include "platform/window/accel.h"
#include "support/test_env.h"
#include "tarnk/core/language/langimages.h"
#include "tests/fixtures/uimodule/uimodule_ids.h"

namespace {

class LangImages : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryW(Plat_LinuxToWinPath(tarn_test::BuildDir() + "/tests/fixtures/uimodule.so").c_str());
    ASSERT_NE(module_, nullptr);
    ASSERT_EQ(KvLang_Open(&lang_, module_, 0, 0), S_OK);
  }
  void TearDown() override {
    KvLang_Close(lang_);
    FreeLibrary(module_);
  }
  HMODULE module_ = nullptr;
  HKVLANG lang_ = nullptr;
};

SIZE BitmapSize(HBITMAP bitmap) {
  BITMAP info{};
  EXPECT_EQ(GetObjectW(bitmap, sizeof info, &info), static_cast<int>(sizeof info));
  return SIZE{info.bmWidth, info.bmHeight};
}

// Pixels of a bitmap, row by row from the top, as COLORREFs.
std::vector<COLORREF> Pixels(HBITMAP bitmap) {
  SIZE size = BitmapSize(bitmap);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  std::vector<COLORREF> out;
  for (int y = 0; y < size.cy; ++y)
    for (int x = 0; x < size.cx; ++x) out.push_back(GetPixel(dc, x, y));
  SelectObject(dc, old);
  DeleteDC(dc);
  return out;
}

constexpr COLORREF kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0), kBlue = RGB(0, 0, 255), kWhite = RGB(255, 255, 255);

TEST_F(LangImages, BitmapsFromTheOwnerModule) {
  HBITMAP bitmap = KvLoadBitmap(lang_, MAKEINTRESOURCEW(IDB_PALETTE));
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(BitmapSize(bitmap).cx, 3);
  EXPECT_EQ(BitmapSize(bitmap).cy, 2);
  // An 8-bit palette picture stored bottom-up.
  EXPECT_EQ(Pixels(bitmap), (std::vector<COLORREF>{kWhite, kBlue, kGreen, kBlue, kGreen, kRed}));
  DeleteObject(bitmap);

  // Scaled on request; each load is a new bitmap unless shared.
  HBITMAP big = static_cast<HBITMAP>(KvLoadImage(lang_, MAKEINTRESOURCEW(IDB_PALETTE), IMAGE_BITMAP, 6, 4, 0));
  ASSERT_NE(big, nullptr);
  std::vector<COLORREF> px = Pixels(big);
  ASSERT_EQ(px.size(), 24u);
  EXPECT_EQ(px[0], kWhite);
  EXPECT_EQ(px[1], kWhite);
  EXPECT_EQ(px[23], kRed);
  DeleteObject(big);
  HANDLE a = KvLoadImage(lang_, MAKEINTRESOURCEW(IDB_PALETTE), IMAGE_BITMAP, 0, 0, LR_SHARED);
  EXPECT_EQ(KvLoadImage(lang_, MAKEINTRESOURCEW(IDB_PALETTE), IMAGE_BITMAP, 0, 0, LR_SHARED), a);
  EXPECT_NE(KvLoadImage(lang_, MAKEINTRESOURCEW(IDB_PALETTE), IMAGE_BITMAP, 0, 0, 0), a);
}

TEST_F(LangImages, DamagedAndMissingResourcesLoadAsNothing) {
  SetLastError(0);
  EXPECT_EQ(KvLoadBitmap(lang_, MAKEINTRESOURCEW(IDB_TRUNCATED)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
  EXPECT_EQ(KvLoadIcon(lang_, MAKEINTRESOURCEW(IDI_TRUNCATED)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
  EXPECT_EQ(KvLoadBitmap(lang_, MAKEINTRESOURCEW(999)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  // An icon asked for as a bitmap, or an unknown image type.
  EXPECT_EQ(KvLoadImage(lang_, MAKEINTRESOURCEW(IDI_SMALL), IMAGE_BITMAP, 0, 0, 0), nullptr);
  EXPECT_EQ(KvLoadImage(lang_, MAKEINTRESOURCEW(IDB_PALETTE), 7, 0, 0, 0), nullptr);
}

TEST_F(LangImages, IconsPickTheNearestImage) {
  // LoadIcon: system size, one shared handle.
  HICON icon = KvLoadIcon(lang_, MAKEINTRESOURCEW(IDI_SMALL));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(KvLoadIcon(lang_, MAKEINTRESOURCEW(IDI_SMALL)), icon);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(icon, &info));
  EXPECT_TRUE(info.fIcon);
  EXPECT_EQ(BitmapSize(info.hbmColor).cx, 32);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);

  // The 1 x 1 and 2 x 2 images: each size asked gets its own.
  struct Case {
    int cx;
    BYTE red;  // the images' first pixels differ
  } cases[] = {{1, 3}, {2, 6}};
  for (const Case& c : cases) {
    HICON one = static_cast<HICON>(KvLoadImage(lang_, MAKEINTRESOURCEW(IDI_SMALL), IMAGE_ICON, c.cx, c.cx, 0));
    ASSERT_NE(one, nullptr);
    ASSERT_TRUE(GetIconInfo(one, &info));
    EXPECT_EQ(BitmapSize(info.hbmColor).cx, c.cx);
    EXPECT_EQ(GetRValue(Pixels(info.hbmColor)[0]), c.red);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(one);
  }
  // Size 0 without the default-size flag keeps the chosen image's size.
  HICON own = static_cast<HICON>(KvLoadImage(lang_, MAKEINTRESOURCEW(IDI_SMALL), IMAGE_ICON, 0, 0, 0));
  ASSERT_TRUE(GetIconInfo(own, &info));
  EXPECT_EQ(BitmapSize(info.hbmColor).cx, 2);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  DestroyIcon(own);
}

TEST_F(LangImages, CursorsFromModulesAndTheSystem) {
  HCURSOR cursor = KvLoadCursor(lang_, MAKEINTRESOURCEW(IDR_ARROW));
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(KvLoadCursor(lang_, MAKEINTRESOURCEW(IDR_ARROW)), cursor);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(cursor, &info));
  EXPECT_FALSE(info.fIcon);
  // The 2 x 2 image's hot spot (1, 1), scaled with it to the system size.
  EXPECT_EQ(BitmapSize(info.hbmColor).cx, 32);
  EXPECT_EQ(info.xHotspot, 16u);
  EXPECT_EQ(info.yHotspot, 16u);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);

  // Without a handle: system ids are the system's cursors, others the
  // kernel's own (which has none of that id).
  EXPECT_EQ(KvLoadCursor(nullptr, IDC_ARROW), LoadCursorW(nullptr, IDC_ARROW));
  EXPECT_EQ(KvLoadCursor(nullptr, MAKEINTRESOURCEW(IDR_ARROW)), nullptr);
  // No system images are offered through a NULL handle.
  EXPECT_EQ(KvLoadIcon(nullptr, MAKEINTRESOURCEW(IDI_SMALL)), nullptr);
}

TEST_F(LangImages, AcceleratorsOfTheOwnerModule) {
  HACCEL keys = KvLoadAccelerators(lang_, MAKEINTRESOURCEW(IDA_KEYS));
  ASSERT_NE(keys, nullptr);
  ACCEL table[4] = {};
  ASSERT_EQ(CopyAcceleratorTableW(keys, table, 4), 2);
  EXPECT_EQ(table[0].cmd, IDM_FILE_OPEN);
  EXPECT_EQ(table[1].key, 'S');
  EXPECT_EQ(KvLoadAccelerators(lang_, MAKEINTRESOURCEW(999)), nullptr);
}

TEST(LoadImageFromFile, BitmapFilesAreReadWithTheirBitsOffset) {
  tarn_test::TempDir dir;
  std::string bmp = tarn_test::ReadFile(tarn_test::DataDir() + "/../fixtures/uimodule/palette.bmp");
  ASSERT_FALSE(bmp.empty());
  // Two bytes of padding between the colour table and the rows.
  std::string padded = bmp.substr(0, 14 + 40 + 16) + std::string(2, '\0') + bmp.substr(14 + 40 + 16);
  padded[10] = static_cast<char>(14 + 40 + 16 + 2);
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("padded.bmp"), padded));
  HBITMAP bitmap = static_cast<HBITMAP>(LoadImageW(nullptr, dir.winPath("padded.bmp").c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(Pixels(bitmap), (std::vector<COLORREF>{kWhite, kBlue, kGreen, kBlue, kGreen, kRed}));
  DeleteObject(bitmap);
  // An offset past the end of the file.
  padded[10] = static_cast<char>(200);
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("bad.bmp"), padded));
  EXPECT_EQ(LoadImageW(nullptr, dir.winPath("bad.bmp").c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
  EXPECT_EQ(LoadImageW(nullptr, dir.winPath("none.bmp").c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
}

}  // namespace
