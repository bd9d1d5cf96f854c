// Image lists loaded from a language handle's owner module.
#include <gtest/gtest.h>

#include "platform/gdi.h"
#include "platform/gdi/imagelist.h"
#include "platform/gdi/resimage.h"
#include "platform/lasterror.h"
#include "platform/module.h"
#include "platform/pathmap.h"
#include "support/test_env.h"
#include "tarnk/core/language/langimages.h"
#include "tests/fixtures/uimodule/uimodule_ids.h"

namespace {

// Opens a language handle on the module that holds the test images. The handle is closed before
// the module is freed, because it loads from that module.
class LangImageList : public ::testing::Test {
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
  // Loads the strip with images cx wide. The mask is the colour to make transparent, or
  // CLR_DEFAULT or CLR_NONE, and flags are passed on for the shared case.
  HIMAGELIST Load(int cx, COLORREF mask, UINT flags = 0) {
    return KvImageList_LoadImage(lang_, MAKEINTRESOURCEW(IDB_STRIP), cx, 1, mask, IMAGE_BITMAP, flags);
  }
  HMODULE module_ = nullptr;
  HKVLANG lang_ = nullptr;
};

constexpr COLORREF kGrey = RGB(128, 128, 128), kMagenta = RGB(255, 0, 255);

// Row by row: 'm' magenta, 'g' the grey background, 'r', 'G', 'b', 'w' the
// strip's colours.
std::string Draw(HIMAGELIST list, int index) {
  // Draws one image onto a grey 4 x 4 bitmap and turns each pixel into a letter, so a transparent
  // pixel shows as 'g'. A failed draw, as with an index past the last image, gives an empty
  // string.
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
  // The bitmap must be out of the device context before it is deleted, since GDI does not delete a
  // selected bitmap.
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return out;
}

TEST_F(LangImageList, StripIsCutIntoMaskedImages) {
  // The strip: four 4 x 4 images (red, green, blue, white), each with a
  // magenta diagonal.
  for (COLORREF mask : {kMagenta, CLR_DEFAULT}) {
    // CLR_DEFAULT takes the strip's top left pixel as the mask colour. That pixel lies on the
    // magenta diagonal, so both masks must give the same images.
    SCOPED_TRACE(mask);
    HIMAGELIST list = Load(4, mask);
    ASSERT_NE(list, nullptr);
    // The strip is 16 pixels wide, and 16 / 4 gives four images.
    EXPECT_EQ(ImageList_GetImageCount(list), 4);
    int cx = 0, cy = 0;
    ASSERT_TRUE(ImageList_GetIconSize(list, &cx, &cy));
    EXPECT_EQ(cx, 4);
    EXPECT_EQ(cy, 4);
    // Image 1 is the green one; its diagonal lets the grey background through.
    EXPECT_EQ(Draw(list, 1), "gGGG\nGgGG\nGGgG\nGGGg\n");
    EXPECT_EQ(Draw(list, 3), "gwww\nwgww\nwwgw\nwwwg\n");
    EXPECT_EQ(Draw(list, 4), "") << "no fifth image";
    ImageList_Destroy(list);
  }
  // Unmasked: the diagonal stays magenta.
  HIMAGELIST plain = Load(4, CLR_NONE);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(Draw(plain, 0), "mrrr\nrmrr\nrrmr\nrrrm\n");
  IMAGEINFO info{};
  ASSERT_TRUE(ImageList_GetImageInfo(plain, 0, &info));
  // CLR_NONE builds the list without a mask bitmap at all.
  EXPECT_EQ(info.hbmMask, nullptr);
  ImageList_Destroy(plain);
  // Images 5 wide: three fit; the rest of the strip is left out.
  HIMAGELIST five = Load(5, kMagenta);
  ASSERT_NE(five, nullptr);
  // 16 / 5 gives 3, with one column left over.
  EXPECT_EQ(ImageList_GetImageCount(five), 3);
  ImageList_Destroy(five);
}

TEST_F(LangImageList, SharedBitmapsStayWithTheLoader) {
  // Both lists come from one shared bitmap. Drawing from the second shows that building the first
  // did not spoil it.
  HIMAGELIST a = Load(4, kMagenta, LR_SHARED), b = Load(4, kMagenta, LR_SHARED);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Draw(b, 0), "grrr\nrgrr\nrrgr\nrrrg\n");
  // Sizes of 0 keep the bitmap's own size, hence the width of 16 below. The bitmap belongs to the
  // loader, so the test does not delete it.
  HBITMAP shared = static_cast<HBITMAP>(KvLoadImage(lang_, MAKEINTRESOURCEW(IDB_STRIP), IMAGE_BITMAP, 0, 0, LR_SHARED));
  BITMAP bm{};
  EXPECT_EQ(GetObjectW(shared, sizeof bm, &bm), static_cast<int>(sizeof bm)) << "still alive";
  EXPECT_EQ(bm.bmWidth, 16);
  ImageList_Destroy(a);
  ImageList_Destroy(b);
}

TEST_F(LangImageList, DamagedMissingAndBadRequestsGiveNoList) {
  // Clears any older error, so the code read next must come from the failed load. A resource that
  // is there but cut short and one that does not exist report different errors.
  SetLastError(0);
  EXPECT_EQ(KvImageList_LoadImage(lang_, MAKEINTRESOURCEW(IDB_TRUNCATED), 4, 1, kMagenta, IMAGE_BITMAP, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
  EXPECT_EQ(KvImageList_LoadImage(lang_, MAKEINTRESOURCEW(999), 4, 1, kMagenta, IMAGE_BITMAP, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  // No system images through a NULL handle.
  EXPECT_EQ(KvImageList_LoadImage(nullptr, MAKEINTRESOURCEW(IDB_STRIP), 4, 1, kMagenta, IMAGE_BITMAP, 0), nullptr);
  EXPECT_EQ(Load(0, kMagenta), nullptr);
  // 17 is one more than the strip's 16 pixels, so not even one image fits.
  EXPECT_EQ(Load(17, kMagenta), nullptr) << "wider than the strip";
  // The icon resource exists, but a list is not built from icons.
  EXPECT_EQ(KvImageList_LoadImage(lang_, MAKEINTRESOURCEW(IDI_SMALL), 4, 1, kMagenta, IMAGE_ICON, 0), nullptr);
}

}  // namespace
