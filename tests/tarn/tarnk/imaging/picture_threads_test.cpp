// Loads and saves of pictures on several threads at once.
#include <gtest/gtest.h>

#include <thread>

#include "tarnk/imaging/jpegio.h"
#include "tarnk/imaging/pngio.h"
#include "tests/tarn/tarnk/imaging/picture_test_util.h"

namespace {

TEST(PictureFileThreads, LoadsAndSavesRunSideBySide) {
  tarn_test::TempDir dir;
  imagingtest::DibPtr png(KvLoadDiskPngDib(picturetest::WinFixture("rgba8.png").c_str()));
  ASSERT_NE(png, nullptr);
  const std::vector<BYTE> expected = picturetest::CanonicalRgba(png.get());
  constexpr int kThreads = 4, kRounds = 4;
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::u16string pngPath = Plat_LinuxToWinPath(dir.file("t" + std::to_string(t) + ".png"));
      const std::u16string jpgPath = Plat_LinuxToWinPath(dir.file("t" + std::to_string(t) + ".jpg"));
      for (int r = 0; r < kRounds; ++r) {
        BITMAPINFOHEADER* a = nullptr;
        BITMAPINFOHEADER* b = nullptr;
        const KVPNGFILEOPTIONS options{KVPT_RGBA32, r % 2};
        if (KvLoadDiskPngDibEx(picturetest::WinFixture("rgba8.png").c_str(), &a) != S_OK ||
            KvSaveDiskPngDib(pngPath.c_str(), a, nullptr, &options) != S_OK ||
            KvLoadDiskPngDibEx(pngPath.c_str(), &b) != S_OK || picturetest::CanonicalRgba(b) != expected) {
          ++failures[t];
        }
        KvDibFree(b, 0);
        b = nullptr;
        if (KvSaveDiskJpegDib(jpgPath.c_str(), a, nullptr, nullptr) != S_OK ||
            KvLoadJpegDib(nullptr, jpgPath.c_str(), KVJPEG_LOAD_FILE, &b) != S_OK || b->biWidth != a->biWidth) {
          ++failures[t];
        }
        KvDibFree(a, 0);
        KvDibFree(b, 0);
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
