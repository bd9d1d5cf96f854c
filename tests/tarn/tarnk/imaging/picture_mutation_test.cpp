// Damaged pictures: seeded byte changes and cuts over small PNG and JPEG
// files, loaded from memory and from files. Every load either fails with a
// null picture or hands out a whole one; sanitizer builds watch the rest.
#include <gtest/gtest.h>

#include <random>

#include "tarnk/imaging/jpegio.h"
#include "tarnk/imaging/pngio.h"
#include "tests/tarn/tarnk/imaging/picture_test_util.h"

namespace {

std::vector<BYTE> MutatedPicture(const std::vector<BYTE>& seed, std::mt19937& rng) {
  std::vector<BYTE> out = seed;
  const int edits = 1 + int(rng() % 4);
  for (int i = 0; i < edits; ++i) {
    const size_t at = rng() % out.size();
    switch (rng() % 4) {
      case 0: out[at] = BYTE(rng()); break;
      case 1: out[at] ^= BYTE(1u << (rng() % 8)); break;
      case 2: out[at] = (rng() % 2) ? 0xFF : 0x00; break;
      default: out.resize(at > 8 ? at : 8); break;
    }
    if (out.empty()) break;
  }
  return out;
}

void ExpectWholeOrNothing(HRESULT hr, BITMAPINFOHEADER* dib) {
  if (SUCCEEDED(hr)) {
    ASSERT_NE(dib, nullptr);
    EXPECT_TRUE(KvIsPixelType(KvGetPixelType(dib)));
    // Touch every byte so a sanitizer sees a picture smaller than its header.
    const BYTE* bits = KvDibBitsOrDefault(dib, nullptr);
    unsigned sum = 0;
    for (DWORD i = 0; i < dib->biSizeImage; ++i) sum += bits[i];
    (void)sum;
  } else {
    EXPECT_EQ(dib, nullptr);
  }
  KvDibFree(dib, 0);
}

TEST(PictureMutation, DamagedFilesFailCleanlyOrLoadWhole) {
  tarn_test::TempDir dir;
  const std::u16string path = Plat_LinuxToWinPath(dir.file("m.pic"));
  std::mt19937 rng(43);
  for (const char* name : {"rgba8.png", "pal2-adam7.png", "grey16-trns.png", "colour.jpg", "progressive.jpg"}) {
    SCOPED_TRACE(name);
    const std::vector<BYTE> seed = picturetest::Bytes(picturetest::Fixture(name));
    ASSERT_FALSE(seed.empty());
    for (int round = 0; round < 60; ++round) {
      const std::vector<BYTE> bytes = MutatedPicture(seed, rng);
      BITMAPINFOHEADER* dib = nullptr;
      HRESULT hr = KvDibFromPng(&dib, bytes.data(), bytes.size());
      ExpectWholeOrNothing(hr, dib);
      ASSERT_TRUE(tarn_test::WriteFile(dir.file("m.pic"), std::string(bytes.begin(), bytes.end())));
      hr = KvLoadDiskPngDibEx(path.c_str(), &dib);
      ExpectWholeOrNothing(hr, dib);
      hr = KvLoadJpegDib(nullptr, path.c_str(), KVJPEG_LOAD_FILE, &dib);
      ExpectWholeOrNothing(hr, dib);
    }
  }
}

}  // namespace
