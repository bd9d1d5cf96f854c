// Image lists: growth, masked and alpha drawing, the draw record, copies and
// bad indices.
#include <string>
#include <thread>
#include <vector>

#include "gdi_support.h"
#include "platform/gdi/imagelist.h"
#include "platform/lasterror.h"

using gdi_test::MemCanvas;

namespace {

// kGreen is a darker green of 160; where full green is expected the test spells out RGB(0, 255,
// 0).
constexpr COLORREF kMagenta = RGB(255, 0, 255), kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255),
                   kGreen = RGB(0, 160, 0), kYellow = RGB(255, 255, 0), kWhite = RGB(255, 255, 255),
                   kBlack = RGB(0, 0, 0);

// The right and bottom edges are exclusive, as FillRect has it: Fill(dc, 1, 1, 7, 7, ...) colours
// pixels 1 to 6 both ways.
void Fill(HDC dc, int l, int t, int r, int b, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  RECT rc{l, t, r, b};
  FillRect(dc, &rc, brush);
  DeleteObject(brush);
}

// A strip of 4 x 4 images, image k filled with colours[k].
struct Strip {
  // The canvas is as wide as the list of colours needs: three colours give 12 x 4 pixels, with
  // image 2 in columns 8 to 11.
  explicit Strip(std::initializer_list<COLORREF> colours) : canvas(4 * static_cast<int>(colours.size()), 4) {
    int k = 0;
    for (COLORREF c : colours) Fill(canvas.dc, 4 * k, 0, 4 * k + 4, 4, c), ++k;
  }
  // The handle still belongs to the canvas, so the Strip must outlive its use and the caller must
  // not delete it.
  HBITMAP bitmap() const { return canvas.bitmap; }
  MemCanvas canvas;
};

// Colour of pixel (x, y) of image `index` as the list keeps it.
COLORREF Stored(HIMAGELIST list, int index, int x, int y) {
  // Finds the image through the rectangle the list reports, so callers need not know how images
  // are laid out. A bad index gives CLR_INVALID, which equals none of the test colours.
  IMAGEINFO info{};
  if (!ImageList_GetImageInfo(list, index, &info)) return CLR_INVALID;
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, info.hbmImage);
  COLORREF c = GetPixel(dc, info.rcImage.left + x, info.rcImage.top + y);
  // The list's bitmap is taken out again at once, since a bitmap can be selected into just one DC
  // at a time.
  SelectObject(dc, old);
  DeleteDC(dc);
  return c;
}

// Height of the whole stored bitmap. Images lie one below another, so this divided by the image
// height is the room the list has, not its count. An empty list gives -1, as it has no image 0 to
// ask about.
int StoredHeight(HIMAGELIST list) {
  IMAGEINFO info{};
  BITMAP bm{};
  if (!ImageList_GetImageInfo(list, 0, &info) || !GetObjectW(info.hbmImage, sizeof bm, &bm)) return -1;
  return bm.bmHeight;
}

// Checks of two greys, two pixels square: what lies under transparent parts.
COLORREF CheckAt(int x, int y) { return ((x / 2 + y / 2) & 1) ? RGB(200, 200, 200) : RGB(90, 90, 90); }

// Paints the background that CheckAt describes, so a test can later ask CheckAt whether a pixel
// was left untouched.
void Checker(MemCanvas& c) {
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) SetPixel(c.dc, x, y, CheckAt(x, y));
}

TEST(ImageLists, CountsGrowAndShrink) {
  HIMAGELIST list = ImageList_Create(4, 4, ILC_COLOR24 | ILC_MASK, 2, 3);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(ImageList_GetImageCount(list), 0);
  int cx = 0, cy = 0;
  ASSERT_TRUE(ImageList_GetIconSize(list, &cx, &cy));
  EXPECT_EQ(cx, 4);
  EXPECT_EQ(cy, 4);

  Strip three({kRed, kGreen, kBlue}), one({kYellow});
  // Add returns the index of the first new image. Three images do not fit in the room for 2, so it
  // becomes 2 + 3 = 5, or 20 rows.
  EXPECT_EQ(ImageList_Add(list, three.bitmap(), nullptr), 0);
  EXPECT_EQ(StoredHeight(list), 5 * 4) << "room for 2, grown by 3";
  EXPECT_EQ(ImageList_Add(list, one.bitmap(), nullptr), 3);
  // The fourth image still fitted; these three bring the count to 7, over the room of 5, so one
  // more step of 3 gives 8 images or 32 rows.
  EXPECT_EQ(ImageList_Add(list, three.bitmap(), nullptr), 4);
  EXPECT_EQ(ImageList_GetImageCount(list), 7);
  EXPECT_EQ(StoredHeight(list), 8 * 4);
  IMAGEINFO info{};
  // Image 6 starts at row 6 * 4 = 24 and ends before row 28, in a bitmap one image wide.
  ASSERT_TRUE(ImageList_GetImageInfo(list, 6, &info));
  EXPECT_EQ(info.rcImage.top, 24);
  EXPECT_EQ(info.rcImage.right, 4);
  EXPECT_EQ(info.rcImage.bottom, 28);
  EXPECT_NE(info.hbmMask, nullptr);
  // Growing kept what was there.
  EXPECT_EQ(Stored(list, 1, 2, 2), kGreen);
  EXPECT_EQ(Stored(list, 3, 0, 0), kYellow);

  // Removing closes the gap; -1 empties the list.
  ASSERT_TRUE(ImageList_Remove(list, 1));
  EXPECT_EQ(ImageList_GetImageCount(list), 6);
  // Blue moves from index 2 to 1 and yellow from 3 to 2, so indices held by a caller go stale
  // after a removal.
  EXPECT_EQ(Stored(list, 1, 0, 0), kBlue);
  EXPECT_EQ(Stored(list, 2, 3, 3), kYellow);
  ASSERT_TRUE(ImageList_Remove(list, -1));
  EXPECT_EQ(ImageList_GetImageCount(list), 0);

  // A new size empties the list too.
  EXPECT_EQ(ImageList_Add(list, three.bitmap(), nullptr), 0);
  ASSERT_TRUE(ImageList_SetIconSize(list, 2, 4));
  EXPECT_EQ(ImageList_GetImageCount(list), 0);
  EXPECT_EQ(ImageList_Add(list, one.bitmap(), nullptr), 0);
  EXPECT_EQ(ImageList_GetImageCount(list), 2) << "a 4-pixel strip holds two 2-pixel images";
  ASSERT_TRUE(ImageList_Destroy(list));

  // Without a growth count the list still grows, one image at a time.
  list = ImageList_Create(4, 4, ILC_COLOR32, 0, 0);
  ASSERT_NE(list, nullptr);
  // Each strip adds three images, so the first new indices are 0, 3 and 6, and the last blue one
  // lands at 8.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ImageList_Add(list, three.bitmap(), nullptr), 3 * i);
  EXPECT_EQ(ImageList_GetImageCount(list), 9);
  EXPECT_EQ(Stored(list, 8, 1, 1), kBlue);
  IMAGEINFO plain{};
  ASSERT_TRUE(ImageList_GetImageInfo(list, 0, &plain));
  EXPECT_EQ(plain.hbmMask, nullptr) << "an unmasked list has no mask";
  ImageList_Destroy(list);
}

TEST(ImageLists, BadCreationAndSources) {
  struct Case {
    int cx, cy, initial, grow;
  } bad[] = {{0, 4, 1, 1}, {4, -1, 1, 1}, {4, 4, -1, 1}, {4, 4, 1, -2}, {1 << 14, 1 << 14, 1, 1}};
  // Zero or negative sizes and negative counts are refused. The last case has valid signs but asks
  // for 2^28 pixels in a single image, which must fail as well.
  for (const Case& c : bad) {
    SCOPED_TRACE(testing::Message() << c.cx << " x " << c.cy << ", " << c.initial << ", " << c.grow);
    EXPECT_EQ(ImageList_Create(c.cx, c.cy, ILC_COLOR24, c.initial, c.grow), nullptr);
  }
  HIMAGELIST list = ImageList_Create(8, 4, ILC_COLOR24 | ILC_MASK, 1, 1);
  Strip narrow({kRed});  // 4 pixels: less than one image
  EXPECT_EQ(ImageList_Add(list, narrow.bitmap(), nullptr), -1);
  EXPECT_EQ(ImageList_Add(list, nullptr, nullptr), -1);
  // A live handle of the wrong kind: the list itself passed off as a bitmap.
  EXPECT_EQ(ImageList_AddMasked(list, reinterpret_cast<HBITMAP>(list), kMagenta), -1);
  // The list's own bitmap cannot be added to it (growing would free it).
  Strip wide({kRed, kBlue});
  // The strip is 8 x 4, exactly one image here, though it holds two colours. The list needs an
  // image so that its own bitmap can be asked for.
  ASSERT_EQ(ImageList_Add(list, wide.bitmap(), nullptr), 0);
  IMAGEINFO info{};
  ASSERT_TRUE(ImageList_GetImageInfo(list, 0, &info));
  EXPECT_EQ(ImageList_Add(list, info.hbmImage, nullptr), -1);
  EXPECT_EQ(ImageList_GetImageCount(list), 1);
  ImageList_Destroy(list);
}

TEST(ImageLists, MaskedImagesDrawOverTheBackground) {
  // Two 8 x 8 images on magenta: a red block with a hole, a blue cross.
  MemCanvas src(16, 8, kMagenta);
  // Image 0 is red in pixels 1 to 6 with a hole at 3 and 4, which leaves a one-pixel magenta edge.
  // Image 1 starts at column 8, so its upright bar at 11 and 12 is columns 3 and 4 of the image.
  Fill(src.dc, 1, 1, 7, 7, kRed);
  Fill(src.dc, 3, 3, 5, 5, kMagenta);
  Fill(src.dc, 11, 0, 13, 8, kBlue);
  Fill(src.dc, 8, 3, 16, 5, kBlue);
  HIMAGELIST list = ImageList_Create(8, 8, ILC_COLOR24 | ILC_MASK, 2, 0);
  ASSERT_EQ(ImageList_AddMasked(list, src.bitmap, kMagenta), 0);
  // AddMasked writes to the bitmap it is given, so a caller cannot add the same bitmap again with
  // the same key colour and get the same mask.
  EXPECT_EQ(src.at(0, 0), kBlack) << "the key colour turns black in the caller's bitmap";
  EXPECT_EQ(src.at(2, 2), kRed);
  EXPECT_EQ(ImageList_GetBkColor(list), CLR_NONE);

  // Room for four 8-pixel images at x = 2, 12, 22 and 32, with a strip of background between them
  // to show any spill, and a second row for the partial draw.
  MemCanvas c(42, 20);
  Checker(c);
  ASSERT_TRUE(ImageList_Draw(list, 0, c.dc, 2, 2, ILD_TRANSPARENT));
  ASSERT_TRUE(ImageList_Draw(list, 1, c.dc, 12, 2, ILD_NORMAL));  // no background colour: transparent
  // The setter returns the colour it replaces. From here on ILD_NORMAL fills the see-through
  // pixels with yellow, while ILD_TRANSPARENT still leaves them alone.
  EXPECT_EQ(ImageList_SetBkColor(list, kYellow), CLR_NONE);
  ASSERT_TRUE(ImageList_Draw(list, 1, c.dc, 22, 2, ILD_NORMAL));
  ASSERT_TRUE(ImageList_Draw(list, 1, c.dc, 32, 2, ILD_TRANSPARENT));
  // Part of an image, over a colour of its own.
  ASSERT_TRUE(ImageList_DrawEx(list, 0, c.dc, 2, 12, 4, 6, kGreen, CLR_DEFAULT, ILD_NORMAL));

  EXPECT_EQ(c.at(2, 2), CheckAt(2, 2)) << "the edge of the red block is see-through";
  EXPECT_EQ(c.at(3, 3), kRed);
  // Canvas (5, 5) is image pixel (3, 3), since the image was drawn at (2, 2).
  EXPECT_EQ(c.at(5, 5), CheckAt(5, 5)) << "so is its hole";
  EXPECT_EQ(c.at(12, 2), CheckAt(12, 2));
  EXPECT_EQ(c.at(15, 2), kBlue);
  EXPECT_EQ(c.at(22, 2), kYellow);
  EXPECT_EQ(c.at(32, 2), CheckAt(32, 2)) << "transparent despite the background colour";
  EXPECT_EQ(c.at(2, 12), kGreen);
  EXPECT_EQ(c.at(3, 13), kRed);
  EXPECT_EQ(c.at(6, 13), CheckAt(6, 13)) << "nothing drawn right of the part asked for";
  EXPECT_EQ(c.at(3, 18), CheckAt(3, 18)) << "nor below it";
  gdi_test::ExpectGolden("imagelist_masked", c);
  ImageList_Destroy(list);
}

TEST(ImageLists, MaskDrawnWithARasterOperation) {
  // The embossed look of a disabled item: the image's shape in the
  // selected brush, the rest left alone.
  MemCanvas src(4, 4, kMagenta);
  Fill(src.dc, 1, 0, 3, 4, kRed);
  HIMAGELIST list = ImageList_Create(4, 4, ILC_COLORDDB | ILC_MASK, 1, 0);
  ASSERT_EQ(ImageList_AddMasked(list, src.bitmap, kMagenta), 0);
  MemCanvas c(6, 4, kWhite);
  HBRUSH brush = CreateSolidBrush(kBlue);
  HGDIOBJ old = SelectObject(c.dc, brush);
  // The zeroed fields select image 0 at its full size, with no offset into it.
  IMAGELISTDRAWPARAMS p{};
  p.cbSize = sizeof p;
  p.himl = list;
  p.hdcDst = c.dc;
  p.x = 1;
  p.rgbBk = kWhite;
  p.rgbFg = kBlack;
  p.fStyle = ILD_MASK | ILD_ROP;
  // With this code the brush shows where the mask is black and the destination stays where it is
  // white, so the blue brush must be selected before the draw.
  p.dwRop = 0x00B8074A;
  ASSERT_TRUE(ImageList_DrawIndirect(&p));
  // The red columns 1 and 2 of the image, drawn at x = 1, land in columns 2 and 3.
  EXPECT_EQ(c.art(kBlue), "..##..\n..##..\n..##..\n..##..\n");
  EXPECT_EQ(c.at(0, 0), kWhite);
  // The plain mask: black image, white elsewhere.
  p.fStyle = ILD_MASK;
  // One pixel further right, so the black shape falls on columns 3 and 4 and cannot be mistaken
  // for the first draw.
  p.x = 2;
  ASSERT_TRUE(ImageList_DrawIndirect(&p));
  EXPECT_EQ(c.art(kBlack), "...##.\n...##.\n...##.\n...##.\n");
  SelectObject(c.dc, old);
  DeleteObject(brush);
  ImageList_Destroy(list);
}

// A 32-bit DIB section of straight-alpha pixels (0xAARRGGBB), one row.
HBITMAP AlphaRow(std::initializer_list<uint32_t> pixels, int height = 1) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = static_cast<LONG>(pixels.size());
  // A negative height makes the rows run from the top down, so the first pixel written is the top
  // left one.
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  auto* px = static_cast<uint32_t*>(bits);
  // Rows of 32-bit pixels need no padding, so one pointer can run through all of them. The caller
  // owns the bitmap and deletes it; the pixels go with it.
  for (int y = 0; y < height; ++y)
    for (uint32_t v : pixels) *px++ = v;
  return bitmap;
}

TEST(ImageLists, AlphaImagesAreBlended) {
  // One image of three pixels: opaque red, half blue, transparent green.
  HBITMAP row = AlphaRow({0xFFFF0000u, 0x800000FFu, 0x0000FF00u});
  HIMAGELIST list = ImageList_Create(3, 1, ILC_COLOR32, 1, 1);
  ASSERT_EQ(ImageList_Add(list, row, nullptr), 0);
  MemCanvas c(3, 3, kWhite);
  ASSERT_TRUE(ImageList_Draw(list, 0, c.dc, 0, 0, ILD_TRANSPARENT));
  EXPECT_EQ(c.at(0, 0), kRed);
  // Alpha 0x80 is 128 of 255: white keeps 255 * 127 / 255 = 127 in red and green, and blue gets
  // 128 + 127 = 255.
  EXPECT_EQ(c.at(1, 0), RGB(127, 127, 255));
  EXPECT_EQ(c.at(2, 0), kWhite);
  // Over the list's background colour.
  ImageList_SetBkColor(list, kBlack);
  ASSERT_TRUE(ImageList_Draw(list, 0, c.dc, 0, 1, ILD_NORMAL));
  // The same pixel over black keeps 128 of its blue. The list colour is painted first and the
  // image blended on top, so the white canvas no longer shows.
  EXPECT_EQ(c.at(1, 1), RGB(0, 0, 128));
  EXPECT_EQ(c.at(2, 1), kBlack);
  // Without a mask of its own the list's mask follows the alpha.
  ASSERT_TRUE(ImageList_Draw(list, 0, c.dc, 0, 2, ILD_MASK));
  // The opaque and the half-transparent pixel both count as image and come out black; alpha 0
  // leaves the mask white.
  EXPECT_EQ(c.art(kBlack, 0, 2), "##.\n");

  // An image whose alpha is all 0 is opaque, in a 32-bit list as in others.
  HBITMAP flat = AlphaRow({0x00123456u, 0x00123456u, 0x00123456u});
  ASSERT_EQ(ImageList_Add(list, flat, nullptr), 1);
  MemCanvas d(3, 1, kWhite);
  ASSERT_TRUE(ImageList_Draw(list, 1, d.dc, 0, 0, ILD_TRANSPARENT));
  EXPECT_EQ(d.at(2, 0), RGB(0x12, 0x34, 0x56));
  // A 24-bit list drops the alpha: the row is drawn as it is.
  HIMAGELIST plain = ImageList_Create(3, 1, ILC_COLOR24, 1, 1);
  ASSERT_EQ(ImageList_Add(plain, row, nullptr), 0);
  ASSERT_TRUE(ImageList_Draw(plain, 0, d.dc, 0, 0, ILD_TRANSPARENT));
  // The half blue comes out as full blue and the transparent green as solid green, since their
  // colour bytes are used unblended.
  EXPECT_EQ(d.at(1, 0), kBlue);
  EXPECT_EQ(d.at(2, 0), RGB(0, 255, 0));
  ImageList_Destroy(plain);
  ImageList_Destroy(list);
  // Adding copies the pixels into the list, so the rows remain the test's to delete; one row even
  // served two lists.
  DeleteObject(flat);
  DeleteObject(row);
}

TEST(ImageLists, IconsAreScaledIntoTheList) {
  // A 2 x 2 icon: red, transparent on the right column.
  MemCanvas colour(2, 2, kRed);
  gdi_test::MonoCanvas mask(2, 2);
  // A white mask pixel is see-through and a black one shows the colour bitmap.
  SetPixel(mask.dc, 1, 0, kWhite);
  SetPixel(mask.dc, 1, 1, kWhite);
  ICONINFO ii{TRUE, 0, 0, mask.bitmap, colour.bitmap};
  HICON icon = CreateIconIndirect(&ii);
  ASSERT_NE(icon, nullptr);

  HIMAGELIST list = ImageList_Create(4, 4, ILC_COLOR24 | ILC_MASK, 1, 1);
  Strip blue({kBlue});
  ASSERT_EQ(ImageList_Add(list, blue.bitmap(), nullptr), 0);
  // Index -1 appends and returns the new index, an existing index is replaced in place, and 2, one
  // past the end, is refused instead of appended.
  EXPECT_EQ(ImageList_ReplaceIcon(list, -1, icon), 1);
  EXPECT_EQ(ImageList_ReplaceIcon(list, 0, icon), 0);
  EXPECT_EQ(ImageList_ReplaceIcon(list, 2, icon), -1);
  EXPECT_EQ(ImageList_GetImageCount(list), 2);
  MemCanvas c(4, 4, kGreen);
  ASSERT_TRUE(ImageList_Draw(list, 0, c.dc, 0, 0, ILD_TRANSPARENT));
  // Going from 2 x 2 to 4 x 4 turns each icon pixel into a 2 x 2 block, so the red left column
  // becomes two columns and the right two stay clear. Red throughout also shows that image 0 is no
  // longer blue.
  EXPECT_EQ(c.art(kRed), "##..\n##..\n##..\n##..\n");
  EXPECT_EQ(c.at(3, 3), kGreen);
  ImageList_Destroy(list);
  DestroyIcon(icon);
}

TEST(ImageLists, DrawRecordSizeIsChecked) {
  Strip red({kRed});
  HIMAGELIST list = ImageList_Create(4, 4, ILC_COLOR24, 1, 1);
  ASSERT_EQ(ImageList_Add(list, red.bitmap(), nullptr), 0);
  MemCanvas c(4, 4, kWhite);
  IMAGELISTDRAWPARAMS p{};
  p.himl = list;
  p.hdcDst = c.dc;
  p.rgbBk = CLR_DEFAULT;
  // An empty size, one 8 bytes short and one 4 bytes too long: the size must match a known record,
  // not merely be large enough.
  for (DWORD size : {DWORD{0}, DWORD{sizeof p - 8}, DWORD{sizeof p + 4}}) {
    SCOPED_TRACE(size);
    p.cbSize = size;
    // Cleared on each round, so the error found below comes from this call and not from the round
    // before.
    SetLastError(0);
    EXPECT_FALSE(ImageList_DrawIndirect(&p));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(c.at(0, 0), kWhite) << "nothing drawn";
  }
  EXPECT_FALSE(ImageList_DrawIndirect(nullptr));
  // The older, shorter record is taken too.
  p.cbSize = IMAGELISTDRAWPARAMS_V3_SIZE;
  EXPECT_TRUE(ImageList_DrawIndirect(&p));
  EXPECT_EQ(c.at(3, 3), kRed);
  ImageList_Destroy(list);
}

TEST(ImageLists, DuplicateIsIndependentOfItsSource) {
  Strip strip({kRed, kBlue});
  HIMAGELIST list = ImageList_Create(4, 4, ILC_COLOR24 | ILC_MASK, 2, 2);
  ASSERT_EQ(ImageList_Add(list, strip.bitmap(), nullptr), 0);
  ImageList_SetBkColor(list, kYellow);
  HIMAGELIST copy = ImageList_Duplicate(list);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy, list);
  EXPECT_EQ(ImageList_GetImageCount(copy), 2);
  EXPECT_EQ(ImageList_GetBkColor(copy), kYellow);
  IMAGEINFO a{}, b{};
  ASSERT_TRUE(ImageList_GetImageInfo(list, 0, &a));
  ASSERT_TRUE(ImageList_GetImageInfo(copy, 0, &b));
  // Both the image and the mask bitmap must be separate, or a change to one list would show in the
  // other.
  EXPECT_NE(a.hbmImage, b.hbmImage);
  EXPECT_NE(a.hbmMask, b.hbmMask);

  // Changing or destroying the source leaves the copy as it was.
  ASSERT_TRUE(ImageList_Remove(list, 0));
  Strip green({kGreen});
  // The source now holds blue and green. Had the copy shared its pixels, the checks below would
  // find blue at index 0 instead of red.
  ASSERT_EQ(ImageList_Add(list, green.bitmap(), nullptr), 1);
  ImageList_SetBkColor(list, CLR_NONE);
  ASSERT_TRUE(ImageList_Destroy(list));
  EXPECT_EQ(ImageList_GetImageCount(copy), 2);
  EXPECT_EQ(Stored(copy, 0, 0, 0), kRed);
  EXPECT_EQ(Stored(copy, 1, 0, 0), kBlue);
  // The copy has to grow by itself here, after its source is gone.
  EXPECT_EQ(ImageList_Add(copy, green.bitmap(), nullptr), 2);
  MemCanvas c(4, 4, kWhite);
  EXPECT_TRUE(ImageList_Draw(copy, 2, c.dc, 0, 0, ILD_NORMAL));
  EXPECT_EQ(c.at(1, 1), kGreen);

  // A destroyed handle is refused everywhere.
  EXPECT_FALSE(ImageList_Destroy(list));
  EXPECT_EQ(ImageList_GetImageCount(list), 0);
  EXPECT_EQ(ImageList_Duplicate(list), nullptr);
  EXPECT_FALSE(ImageList_Draw(list, 0, c.dc, 0, 0, ILD_NORMAL));
  EXPECT_EQ(ImageList_Duplicate(nullptr), nullptr);
  ImageList_Destroy(copy);
}

TEST(ImageLists, IndicesOutOfRangeFailWithoutDrawing) {
  Strip strip({kRed, kBlue});
  HIMAGELIST list = ImageList_Create(4, 4, ILC_COLOR24 | ILC_MASK, 2, 1);
  ASSERT_EQ(ImageList_Add(list, strip.bitmap(), nullptr), 0);
  MemCanvas c(4, 4, kWhite);
  IMAGEINFO info{};
  // With two images, 2 is the first index past the end, and -1 and -2 cover both sides of the
  // special value.
  for (int index : {-2, -1, 2, 100}) {
    SCOPED_TRACE(index);
    EXPECT_FALSE(ImageList_Draw(list, index, c.dc, 0, 0, ILD_NORMAL));
    EXPECT_FALSE(ImageList_DrawEx(list, index, c.dc, 0, 0, 0, 0, kGreen, CLR_DEFAULT, ILD_NORMAL));
    EXPECT_FALSE(ImageList_GetImageInfo(list, index, &info));
    // For these two calls -1 is a valid request: Remove would empty the list and ReplaceIcon would
    // append.
    if (index != -1) {
      EXPECT_FALSE(ImageList_Remove(list, index));
      EXPECT_EQ(ImageList_ReplaceIcon(list, index, nullptr), -1);
    }
  }
  EXPECT_EQ(c.art(kWhite), "####\n####\n####\n####\n") << "nothing drawn";
  EXPECT_EQ(ImageList_GetImageCount(list), 2);
  // Negative offsets into the image are refused as well.
  EXPECT_FALSE(ImageList_DrawEx(list, 0, nullptr, 0, 0, 0, 0, CLR_NONE, CLR_NONE, ILD_NORMAL));
  IMAGELISTDRAWPARAMS p{};
  p.cbSize = sizeof p;
  p.himl = list;
  p.hdcDst = c.dc;
  p.xBitmap = -1;
  EXPECT_FALSE(ImageList_DrawIndirect(&p));
  EXPECT_EQ(c.at(0, 0), kWhite);
  ImageList_Destroy(list);
}

// One list shared by threads that add to it, draw from it and copy it
// while another thread destroys copies.
TEST(ImageListThreads, SharedListStaysWhole) {
  HIMAGELIST list = ImageList_Create(4, 4, ILC_COLOR24 | ILC_MASK, 1, 1);
  Strip seed({kRed});
  ASSERT_EQ(ImageList_Add(list, seed.bitmap(), nullptr), 0);
  constexpr int kThreads = 4, kRounds = 25;
  std::vector<int> drawn(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // AddMasked may change its source bitmap, so every thread needs its own strip, as it needs
      // its own canvas.
      Strip two({kBlue, kGreen});
      MemCanvas c(4, 4, kWhite);
      for (int i = 0; i < kRounds; ++i) {
        ImageList_AddMasked(list, two.bitmap(), kMagenta);
        // Nothing removes images, so index 0 stays the red seed however often other threads make
        // the list grow.
        if (ImageList_Draw(list, 0, c.dc, 0, 0, ILD_TRANSPARENT) && c.at(1, 1) == kRed) ++drawn[t];
        HIMAGELIST copy = ImageList_Duplicate(list);
        // The copy is destroyed on a different thread from the one that made it. Joining at once
        // keeps the number of threads bounded, while the other workers go on using the list.
        std::thread([copy] { ImageList_Destroy(copy); }).join();
      }
    });
  for (auto& th : threads) th.join();
  // The seed plus 4 threads * 25 rounds * 2 images makes 201; a smaller count would mean an add
  // was lost.
  EXPECT_EQ(ImageList_GetImageCount(list), 1 + kThreads * kRounds * 2);
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(drawn[t], kRounds);
  // Each thread's pairs went in whole: blue before green.
  for (int i = 1; i < ImageList_GetImageCount(list); i += 2) {
    ASSERT_EQ(Stored(list, i, 0, 0), kBlue);
    ASSERT_EQ(Stored(list, i + 1, 0, 0), kGreen);
  }
  ImageList_Destroy(list);
}

}  // namespace
