#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/gdi/resimage.h"
#include "platform/lasterror.h"
#include "platform/modules/module.h"
#include "platform/files/pathmap.h"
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

// What an icon or cursor is made of, its bitmaps released again.
struct IconFacts {
  bool ok = false;
  BOOL isIcon = FALSE;
  int width = 0;
  DWORD hotX = 0, hotY = 0;
  COLORREF first = 0;
};

IconFacts Inspect(HICON icon) {
  IconFacts f;
  ICONINFO info{};
  if (!icon || !GetIconInfo(icon, &info)) return f;
  f.ok = true;
  f.isIcon = info.fIcon;
  f.width = BitmapSize(info.hbmColor).cx;
  f.hotX = info.xHotspot;
  f.hotY = info.yHotspot;
  f.first = Pixels(info.hbmColor)[0];
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return f;
}

TEST_F(LangImages, IconsPickTheNearestImage) {
  // LoadIcon: system size, one shared handle.
  HICON icon = KvLoadIcon(lang_, MAKEINTRESOURCEW(IDI_SMALL));
  EXPECT_EQ(KvLoadIcon(lang_, MAKEINTRESOURCEW(IDI_SMALL)), icon);
  IconFacts f = Inspect(icon);
  ASSERT_TRUE(f.ok);
  EXPECT_TRUE(f.isIcon);
  EXPECT_EQ(f.width, 32);

  // The 1 x 1 and 2 x 2 images: each size asked gets its own; 0 without the
  // default-size flag keeps the size of the image nearest the system's.
  struct Case {
    int cx;
    int width;
    BYTE red;  // the images' first pixels differ
  } cases[] = {{1, 1, 3}, {2, 2, 6}, {0, 2, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cx);
    HICON one = static_cast<HICON>(KvLoadImage(lang_, MAKEINTRESOURCEW(IDI_SMALL), IMAGE_ICON, c.cx, c.cx, 0));
    f = Inspect(one);
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.width, c.width);
    EXPECT_EQ(GetRValue(f.first), c.red);
    DestroyIcon(one);
  }
}

TEST_F(LangImages, CursorsFromModulesAndTheSystem) {
  HCURSOR cursor = KvLoadCursor(lang_, MAKEINTRESOURCEW(IDR_ARROW));
  EXPECT_EQ(KvLoadCursor(lang_, MAKEINTRESOURCEW(IDR_ARROW)), cursor);
  IconFacts f = Inspect(cursor);
  ASSERT_TRUE(f.ok);
  EXPECT_FALSE(f.isIcon);
  // The 2 x 2 image's hot spot (1, 1), scaled with it to the system size.
  EXPECT_EQ(f.width, 32);
  EXPECT_EQ(f.hotX, 16u);
  EXPECT_EQ(f.hotY, 16u);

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

constexpr COLORREF kGrey = RGB(128, 128, 128), kMagenta = RGB(255, 0, 255);

HIMAGELIST LoadStrip(HKVLANG lang, int cx, COLORREF mask, UINT flags = 0) {
  return KvImageList_LoadImage(lang, MAKEINTRESOURCEW(IDB_STRIP), cx, 1, mask, IMAGE_BITMAP, flags);
}

// Row by row: 'm' magenta, 'g' the grey background, 'r', 'G', 'b', 'w' the
// strip's colours.
std::string Draw(HIMAGELIST list, int index) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateBitmap(4, 4, 1, 32, nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  HBRUSH grey = CreateSolidBrush(kGrey);
  RECT all{0, 0, 4, 4};
  FillRect(dc, &all, grey);
  DeleteObject(grey);
  std::string out;
  if (ImageList_Draw(list, index, dc, 0, 0, ILD_TRANSPARENT)) {
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) {
        COLORREF c = GetPixel(dc, x, y);
        out += c == kMagenta                ? 'm'
               : c == kGrey                 ? 'g'
               : c == RGB(255, 0, 0)        ? 'r'
               : c == RGB(0, 255, 0)        ? 'G'
               : c == RGB(0, 0, 255)        ? 'b'
               : c == RGB(255, 255, 255)    ? 'w'
                                            : '?';
      }
      out += '\n';
    }
  }
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return out;
}

TEST_F(LangImages, ImageListStripIsCutIntoMaskedImages) {
  // The strip: four 4 x 4 images (red, green, blue, white), each with a
  // magenta diagonal.
  for (COLORREF mask : {kMagenta, CLR_DEFAULT}) {
    SCOPED_TRACE(mask);
    HIMAGELIST list = LoadStrip(lang_, 4, mask);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(ImageList_GetImageCount(list), 4);
    int cx = 0, cy = 0;
    ASSERT_TRUE(ImageList_GetIconSize(list, &cx, &cy));
    EXPECT_EQ(cx, 4);
    EXPECT_EQ(cy, 4);
    EXPECT_EQ(Draw(list, 1), "gGGG\nGgGG\nGGgG\nGGGg\n");
    EXPECT_EQ(Draw(list, 3), "gwww\nwgww\nwwgw\nwwwg\n");
    EXPECT_EQ(Draw(list, 4), "") << "no fifth image";
    ImageList_Destroy(list);
  }
  // Unmasked: the diagonal stays magenta.
  HIMAGELIST plain = LoadStrip(lang_, 4, CLR_NONE);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(Draw(plain, 0), "mrrr\nrmrr\nrrmr\nrrrm\n");
  IMAGEINFO info{};
  ASSERT_TRUE(ImageList_GetImageInfo(plain, 0, &info));
  EXPECT_EQ(info.hbmMask, nullptr);
  ImageList_Destroy(plain);
  // Images 5 wide: three fit; the rest of the strip is left out.
  HIMAGELIST five = LoadStrip(lang_, 5, kMagenta);
  ASSERT_NE(five, nullptr);
  EXPECT_EQ(ImageList_GetImageCount(five), 3);
  ImageList_Destroy(five);
}

TEST_F(LangImages, ImageListSharedBitmapsStayWithTheLoader) {
  HIMAGELIST a = LoadStrip(lang_, 4, kMagenta, LR_SHARED), b = LoadStrip(lang_, 4, kMagenta, LR_SHARED);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Draw(b, 0), "grrr\nrgrr\nrrgr\nrrrg\n");
  HBITMAP shared = static_cast<HBITMAP>(KvLoadImage(lang_, MAKEINTRESOURCEW(IDB_STRIP), IMAGE_BITMAP, 0, 0, LR_SHARED));
  BITMAP bm{};
  EXPECT_EQ(GetObjectW(shared, sizeof bm, &bm), static_cast<int>(sizeof bm)) << "still alive";
  EXPECT_EQ(bm.bmWidth, 16);
  ImageList_Destroy(a);
  ImageList_Destroy(b);
}

TEST_F(LangImages, ImageListDamagedMissingAndBadRequestsGiveNoList) {
  SetLastError(0);
  EXPECT_EQ(KvImageList_LoadImage(lang_, MAKEINTRESOURCEW(IDB_TRUNCATED), 4, 1, kMagenta, IMAGE_BITMAP, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
  EXPECT_EQ(KvImageList_LoadImage(lang_, MAKEINTRESOURCEW(999), 4, 1, kMagenta, IMAGE_BITMAP, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  // No system images through a NULL handle.
  EXPECT_EQ(KvImageList_LoadImage(nullptr, MAKEINTRESOURCEW(IDB_STRIP), 4, 1, kMagenta, IMAGE_BITMAP, 0), nullptr);
  EXPECT_EQ(LoadStrip(lang_, 0, kMagenta), nullptr);
  EXPECT_EQ(LoadStrip(lang_, 17, kMagenta), nullptr) << "wider than the strip";
  EXPECT_EQ(KvImageList_LoadImage(lang_, MAKEINTRESOURCEW(IDI_SMALL), 4, 1, kMagenta, IMAGE_ICON, 0), nullptr);
}

}  // namespace
