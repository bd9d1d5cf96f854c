/*
 * Checks the loading of 16-colour bitmaps with replaced palette entries, the recolouring of a
 * bitmap in place, and the splitting of a picture into mask and image. Small pictures are built
 * pixel by pixel and read back as a flat list of colours, so whole bitmaps are compared at once. A
 * bitmap can be selected into only one device context at a time, so tests must deselect it before
 * reading it back.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/gdi.h"
#include "tarnk/core/language/langimages.h"
#include "tarnk/core/ui/uibitmap.h"
#include "tests/tarn/tarnk/core/ui/uibitmaps_module.h"

namespace {

constexpr COLORREF kBmpBlack = RGB(0, 0, 0), kBmpWhite = RGB(255, 255, 255), kBmpRed = RGB(255, 0, 0),
                   kBlue = RGB(0, 0, 255), kMagenta = RGB(255, 0, 255);

// Pixels of a bitmap, row by row from the top.
std::vector<COLORREF> Pixels(HBITMAP bitmap) {
  // The size comes from the bitmap itself, so the length of the result also checks its dimensions.
  // In a monochrome bitmap, set bits read as white and clear bits as black.
  BITMAP bm{};
  EXPECT_EQ(GetObjectW(bitmap, sizeof bm, &bm), static_cast<int>(sizeof bm));
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  std::vector<COLORREF> out;
  for (int y = 0; y < bm.bmHeight; ++y)
    for (int x = 0; x < bm.bmWidth; ++x) out.push_back(GetPixel(dc, x, y));
  SelectObject(dc, old);
  DeleteDC(dc);
  return out;
}

// A 32-bit bitmap of the given pixels, row by row from the top.
HBITMAP Picture(int w, int h, const std::vector<COLORREF>& pixels) {
  // A memory device context, despite the name. The list must hold at least w * h colours, and the
  // caller deletes the returned bitmap.
  HDC screen = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateBitmap(w, h, 1, 32, nullptr);
  HGDIOBJ old = SelectObject(screen, bitmap);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) SetPixel(screen, x, y, pixels[static_cast<size_t>(y * w + x)]);
  SelectObject(screen, old);
  DeleteDC(screen);
  return bitmap;
}

class UIBitmap : public UIBitmapsModule {
 protected:
  HBITMAP Load(UINT id, COLORREF a, COLORREF b, COLORREF c, COLORREF d, COLORREF e, COLORREF f) {
    return KvLoadUIBitmapEx(lang_, id, a, b, c, d, e, f);
  }
};

TEST_F(UIBitmap, PaletteEntriesAreReplacedInOrder) {
  // Entries 0, 7, 8, 15 on the top row and 11, 10, 1, 2 below.
  const COLORREF a = RGB(10, 20, 30), b = RGB(40, 50, 60), c = RGB(70, 80, 90), d = RGB(100, 110, 120),
                 e = RGB(130, 140, 150), f = RGB(160, 170, 180);
  HBITMAP bitmap = Load(IDB_SIXTEEN, a, b, c, d, e, f);
  ASSERT_NE(bitmap, nullptr);
  // The six colours go to entries 0, 7, 8, 15, 11 and 10 in that order; entries 1 and 2 keep their
  // own dark red and dark green. All six differ, so two swapped arguments would show.
  const std::vector<COLORREF> expected = {a, b, c, d, e, f, RGB(128, 0, 0), RGB(0, 128, 0)};
  EXPECT_EQ(Pixels(bitmap), expected);
  DeleteObject(bitmap);

  // The resource itself is untouched: its own colours give the plain bitmap.
  HBITMAP own = Load(IDB_SIXTEEN, kBmpBlack, RGB(192, 192, 192), RGB(128, 128, 128), kBmpWhite, RGB(255, 255, 0),
                     RGB(0, 255, 0));
  HBITMAP plain = KvLoadBitmap(lang_, MAKEINTRESOURCEW(IDB_SIXTEEN));
  ASSERT_NE(own, nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(Pixels(own), Pixels(plain));
  DeleteObject(own);
  DeleteObject(plain);
}

TEST_F(UIBitmap, UnfitResourcesGiveNoBitmap) {
  const UINT ids[] = {IDB_CORE_HEADER, IDB_TRUNCATED, IDB_256_COLOURS, 999};
  for (UINT id : ids) EXPECT_EQ(Load(id, kBmpRed, kBmpRed, kBmpRed, kBmpRed, kBmpRed, kBmpRed), nullptr) << id;
}

TEST(UIBitmapColour, KeyColourPixelsTakeTheNewColour) {
  HBITMAP bitmap = Picture(3, 2, {kBmpRed, kBlue, kBmpRed, kBmpWhite, kBmpRed, kBlue});
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  BITMAP bm{};
  GetObjectW(bitmap, sizeof bm, &bm);
  // Unusual colours, so that a call which changes the text or background colour without restoring
  // it is noticed.
  SetTextColor(dc, RGB(1, 2, 3));
  SetBkColor(dc, RGB(4, 5, 6));
  // No key is passed in. The pixels that change are the red ones, the colour of the top left
  // pixel.
  EXPECT_TRUE(KvBitmapColorTranslate(dc, &bm, RGB(0, 255, 0)));
  EXPECT_EQ(GetTextColor(dc), RGB(1, 2, 3));
  EXPECT_EQ(GetBkColor(dc), RGB(4, 5, 6));
  // Deselected here so that the helper can select the bitmap into its own device context.
  SelectObject(dc, old);
  const std::vector<COLORREF> expected = {RGB(0, 255, 0), kBlue, RGB(0, 255, 0), kBmpWhite, RGB(0, 255, 0), kBlue};
  EXPECT_EQ(Pixels(bitmap), expected);

  // The key is the new colour already: nothing changes.
  SelectObject(dc, bitmap);
  EXPECT_TRUE(KvBitmapColorTranslate(dc, &bm, RGB(0, 255, 0)));
  SelectObject(dc, old);
  EXPECT_EQ(Pixels(bitmap), expected);
  DeleteObject(bitmap);

  // Monochrome bitmaps are left as they are.
  const BYTE rows[4] = {0x80, 0, 0x40, 0};
  HBITMAP mono = CreateBitmap(2, 2, 1, 1, rows);
  // The description is read again because the call is given the bitmap's format through it, and it
  // still holds the 32-bit picture's.
  GetObjectW(mono, sizeof bm, &bm);
  const std::vector<COLORREF> before = Pixels(mono);
  SelectObject(dc, mono);
  EXPECT_TRUE(KvBitmapColorTranslate(dc, &bm, kBmpRed));
  SelectObject(dc, old);
  EXPECT_EQ(Pixels(mono), before);
  DeleteObject(mono);
  DeleteDC(dc);
}

TEST(UIBitmapMask, TransparentPixelsAreSetInTheMaskAndBlackenedInTheBitmap) {
  HBITMAP bitmap = Picture(3, 2, {kMagenta, kBmpRed, kBmpWhite, kBlue, kMagenta, kMagenta});
  HBITMAP mask = KvCreateBitmapMask(nullptr, bitmap, kMagenta);
  ASSERT_NE(mask, nullptr);
  BITMAP bm{};
  GetObjectW(mask, sizeof bm, &bm);
  EXPECT_EQ(bm.bmBitsPixel, 1);
  EXPECT_EQ(bm.bmWidth, 3);
  EXPECT_EQ(bm.bmHeight, 2);
  // Magenta sits at positions 0, 4 and 5. White there keeps the background when the mask is
  // combined by AND, and black in the picture then adds nothing when it is combined by OR.
  EXPECT_EQ(Pixels(mask), (std::vector<COLORREF>{kBmpWhite, kBmpBlack, kBmpBlack, kBmpBlack, kBmpWhite, kBmpWhite}));
  EXPECT_EQ(Pixels(bitmap), (std::vector<COLORREF>{kBmpBlack, kBmpRed, kBmpWhite, kBlue, kBmpBlack, kBmpBlack}));
  DeleteObject(mask);
  DeleteObject(bitmap);
  EXPECT_EQ(KvCreateBitmapMask(nullptr, nullptr, kMagenta), nullptr);
}

}  // namespace
