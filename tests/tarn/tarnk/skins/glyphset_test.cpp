// Glyph strips cut into image lists: one row and its variants, three rows,
// untinted colours, masked lists and removing images.
#include <gtest/gtest.h>

#include <vector>

#include "platform/win32.h"
#include "tarnk/skins/glyphset.h"

namespace {

// A 32-bit strip w x h: opaque pixels RGB(x, 60, 120 + row band), top-left
// pixel of each image transparent.
std::vector<BYTE> GlyphStrip(int w, int h) {
  // The buffer is a packed DIB: the header, then the pixels straight after it. At 32 bits a pixel
  // there is no colour table and no row padding, so w * h * 4 bytes are enough.
  std::vector<BYTE> d(sizeof(BITMAPINFOHEADER) + static_cast<size_t>(w) * h * 4);
  auto* hd = reinterpret_cast<BITMAPINFOHEADER*>(d.data());
  hd->biSize = sizeof(BITMAPINFOHEADER);
  hd->biWidth = w;
  hd->biHeight = -h;  // top-down
  hd->biPlanes = 1;
  hd->biBitCount = 32;
  BYTE* px = d.data() + sizeof(BITMAPINFOHEADER);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      BYTE* p = px + (static_cast<size_t>(y) * w + x) * 4;
      // Bytes run blue, green, red, alpha. Blue tells the rows apart: y = 5 gives 120, y = 21
      // gives 160 and y = 37 gives 200.
      p[0] = static_cast<BYTE>(120 + (y / 16) * 40);
      p[1] = 60;
      // Red is the column in the whole strip, so it also tells which image was cut: pixel 5 of
      // image 3 has 3 * 16 + 5 = 53. Strips wider than 256 would wrap.
      p[2] = static_cast<BYTE>(x);
      p[3] = (x % 16 == 0 && y % 16 == 0) ? 0 : 255;
    }
  return d;
}

// Draws one image on a black 16 x 16 bitmap and reads a pixel back, so a transparent pixel comes
// out as RGB(0, 0, 0).
COLORREF GlyphPixel(HIMAGELIST list, int index, int x, int y) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, 16, 16);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, bmp);
  RECT r = {0, 0, 16, 16};
  FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  ImageList_Draw(list, index, dc, 0, 0, ILD_TRANSPARENT);
  COLORREF c = GetPixel(dc, x, y);
  // The bitmap has to leave the DC before it can be deleted.
  SelectObject(dc, old);
  DeleteObject(bmp);
  DeleteDC(dc);
  return c;
}

TEST(GlyphSet, OneRowMakesItsVariantsThreeRowsDoNot) {
  struct Case {
    int height;
    bool variants;
  } cases[] = {{16, true}, {48, false}};
  for (const Case& c : cases) {
    std::vector<BYTE> strip = GlyphStrip(160, c.height);
    HIMAGELIST lists[3] = {};
    // Only the width is given. The height comes back as 16 in both cases: the whole strip for one
    // row, 48 / 3 for three.
    SIZE size{16, 0};
    EXPECT_EQ(KvSkin_GetImageLists(reinterpret_cast<BITMAPINFOHEADER*>(strip.data()), &size, lists, 3, 0), 10);
    EXPECT_EQ(size.cy, 16);
    for (HIMAGELIST l : lists) {
      ASSERT_NE(l, nullptr);
      EXPECT_EQ(ImageList_GetImageCount(l), 10);
    }
    // Untinted, the normal list keeps the strip's colours; the alpha-0
    // pixel stays transparent.
    EXPECT_EQ(GlyphPixel(lists[0], 3, 5, 5), RGB(48 + 5, 60, 120));
    EXPECT_EQ(GlyphPixel(lists[0], 3, 0, 0), RGB(0, 0, 0));
    COLORREF hot = GlyphPixel(lists[1], 3, 5, 5), disabled = GlyphPixel(lists[2], 3, 5, 5);
    if (c.variants) {
      EXPECT_NE(hot, RGB(53, 60, 120));
      // Disabled: grey, faded toward white.
      EXPECT_EQ(GetRValue(disabled), GetGValue(disabled));
      EXPECT_EQ(GetGValue(disabled), GetBValue(disabled));
    } else {
      // With three rows the hot and disabled lists are rows 1 and 2 as drawn, so only blue
      // differs: 120 + 40 and 120 + 80.
      EXPECT_EQ(hot, RGB(53, 60, 160));
      EXPECT_EQ(disabled, RGB(53, 60, 200));
    }
    KvSkin_RemoveImageListsItems(lists, 3, 2, 3);
    EXPECT_EQ(ImageList_GetImageCount(lists[0]), 7);
    KvSkin_RemoveImageListsItems(lists, 3, 8, 5);  // past the end: images 7.. only
    EXPECT_EQ(ImageList_GetImageCount(lists[0]), 7);
    // A count of -1 empties the lists from the start index on. Checking the second list shows that
    // the call reaches beyond the first.
    KvSkin_RemoveImageListsItems(lists, 3, 0, -1);
    EXPECT_EQ(ImageList_GetImageCount(lists[1]), 0);
    for (HIMAGELIST l : lists) ImageList_Destroy(l);
  }
}

TEST(GlyphSet, MaskedListsFlattenOntoTheFace) {
  std::vector<BYTE> strip = GlyphStrip(32, 16);
  // The record points into strip, which must outlive each LoadBmp that uses it.
  tKVSKINBMP rec{reinterpret_cast<BITMAPINFOHEADER*>(strip.data()), nullptr, 0, nullptr};
  CKvGlyphSet set(1);
  set.m_width = 16;
  // 32 pixels at a width of 16 make two images.
  EXPECT_EQ(set.LoadBmp(&rec, KVGLYPH_MASKED24), 2);
  EXPECT_EQ(GlyphPixel(set.m_lists[0], 1, 0, 0), RGB(0, 0, 0));  // key: transparent
  EXPECT_EQ(GlyphPixel(set.m_lists[0], 1, 4, 4), RGB(16 + 4, 60, 120));
  CKvGlyphSet copy(1);
  copy.Copy(set);
  // The copy has a list handle of its own, which is why both sets are freed below.
  EXPECT_NE(copy.m_lists[0], set.m_lists[0]);
  EXPECT_EQ(ImageList_GetImageCount(copy.m_lists[0]), 2);
  // Appending keeps what is there.
  set.LoadBmp(&rec, KVGLYPH_MASKED24 | KVGLYPH_APPEND);
  EXPECT_EQ(ImageList_GetImageCount(set.m_lists[0]), 4);
  set.Free();
  copy.Free();
  EXPECT_EQ(set.m_lists[0], nullptr);
}

}  // namespace
