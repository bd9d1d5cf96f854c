// A DIB of each type a .bmp file can hold, saved as .bmp, is the same picture
// for ImageMagick as the reference the test draws.
#include <gtest/gtest.h>

#include <string>

#include "tarnk/imaging/dibutil.h"
#include "tests/support/test_env.h"
#include "tests/tarn/tarnk/imaging/imaging_test_util.h"

using namespace imagingtest;

namespace {

constexpr LONG kWidth = 7, kHeight = 5;

// Eight colours whose channels are 0 or full, exact in every depth.
BYTE Channel(LONG x, LONG y, int c, bool mono) {
  const int colour = mono ? ((x + y) % 2) * 7 : (x * 3 + y) % 8;
  return (colour >> c) & 1 ? 255 : 0;
}

std::string SaveBmp(const BITMAPINFOHEADER* dib, const std::string& path) {
  const DWORD offset = DWORD(KvDibGetBits(dib) - reinterpret_cast<const BYTE*>(dib));
  const DWORD total = offset + dib->biSizeImage;
  BITMAPFILEHEADER fh{};
  fh.bfType = 0x4D42;
  fh.bfSize = 14 + total;
  fh.bfOffBits = 14 + offset;
  std::string bytes(reinterpret_cast<const char*>(&fh), 14);
  bytes.append(reinterpret_cast<const char*>(dib), total);
  EXPECT_TRUE(tarn_test::WriteFile(path, bytes));
  return path;
}

TEST(DibBmp, EachStorableTypeIsTheSamePictureForImageMagick) {
  tarn_test::TempDir dir;
  const std::vector<RGBQUAD> eight = {{0, 0, 0, 0},     {255, 0, 0, 0},     {0, 255, 0, 0},   {255, 255, 0, 0},
                                      {0, 0, 255, 0},   {255, 0, 255, 0},   {0, 255, 255, 0}, {255, 255, 255, 0}};
  for (int type : {16, 23, 24, 25, 26, 27, 28, 30}) {
    SCOPED_TRACE(type);
    const bool mono = type == 16;
    DibPtr dib = MakeDib(type, kWidth, kHeight,
                         mono ? std::vector<RGBQUAD>{{0, 0, 0, 0}, {255, 255, 255, 0}}
                              : (type == 23 || type == 24 ? eight : std::vector<RGBQUAD>{}));
    std::string raw;
    for (LONG y = 0; y < kHeight; ++y) {
      for (LONG x = 0; x < kWidth; ++x) {
        const KVDIBPIXEL16 px{WORD(Channel(x, y, 0, mono) * 257), WORD(Channel(x, y, 1, mono) * 257),
                              WORD(Channel(x, y, 2, mono) * 257), 0xFFFF};
        ASSERT_EQ(KvDibSetPixel(dib.get(), nullptr, 0, x, y, &px), S_OK);
        raw += char(Channel(x, y, 2, mono));
        raw += char(Channel(x, y, 1, mono));
        raw += char(Channel(x, y, 0, mono));
      }
    }
    const std::string name = "t" + std::to_string(type);
    const std::string bmp = SaveBmp(dib.get(), dir.file(name + ".bmp"));
    ASSERT_TRUE(tarn_test::WriteFile(dir.file(name + ".rgb"), raw));
    const std::string png = dir.file(name + ".png");
    const std::string make = std::string(Python()) + " -c \"import sys; from PIL import Image; Image.frombytes('RGB', (" +
                             std::to_string(kWidth) + "," + std::to_string(kHeight) +
                             "), open(sys.argv[1], 'rb').read()).save(sys.argv[2])\" " + dir.file(name + ".rgb") +
                             " " + png;
    ASSERT_EQ(std::system(make.c_str()), 0);
    // ImageMagick widens 10-bit fields by shifting (1023 reads as 0.999 of
    // full), so type 30 is compared within a hair; a wrong mask is far off.
    const std::string fuzz = type == 30 ? "-fuzz 0.5% " : "";
    const std::string ae = RunCapture("/usr/bin/compare " + fuzz + "-metric AE " + bmp + " " + png + " null: 2>&1");
    EXPECT_EQ(ae, "0") << RunCapture("/usr/bin/identify -verbose " + bmp + " 2>&1 | head -20");
  }
}

}  // namespace
