// Headers of real .bmp files, mutated with a fixed seed, through recognition,
// attributes, the pixel address, the texts and allocation: everything stays
// inside its buffers and hostile sizes are refused before any allocation.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tarnk/imaging/dibcopy.h"
#include "tests/support/test_env.h"
#include "tests/tarn/tarnk/imaging/imaging_test_util.h"

using namespace imagingtest;

namespace {

// Turns ImageMagick's output into damaged DIB records and runs each through the library. MakeBmps
// yields whole files; the test strips the file header from a fresh copy, makes one to four edits
// near its front and hands it to Exercise. Exercise first makes the calls that need only the
// header, and reads pixels only after its own arithmetic shows that table and rows lie within the
// vector.
constexpr size_t kFileHeader = 14;
// Despite the name this bounds bytes: pixel copies stop at 1 MiB, trial allocations at four times
// that.
constexpr size_t kMaxPixelsToCopy = size_t(1) << 20;

std::vector<std::string> MakeBmps(const tarn_test::TempDir& dir) {
  const char* variants[][2] = {
      {"-type Bilevel", "BMP3"},       {"-colors 12 -type Palette", "BMP3"}, {"-colors 200 -type Palette", "BMP3"},
      {"-define bmp:subtype=RGB565", "BMP"}, {"-define bmp:subtype=RGB555", "BMP"}, {"-type TrueColor", "BMP3"},
      {"-alpha on -channel A -evaluate set 50% +channel", "BMP"}, {"-colors 40 -type Palette -compress RLE", "BMP3"},
  };
  std::vector<std::string> files;
  int n = 0;
  for (const auto& v : variants) {
    const std::string path = dir.file("m" + std::to_string(n++) + ".bmp");
    const std::string cmd = std::string("/usr/bin/convert -size 13x6 plasma:fractal -seed 7 ") + v[0] + " " + v[1] +
                            ":" + path + " 2>/dev/null";
    // A variant that convert cannot produce is dropped; the caller checks how many are left.
    if (std::system(cmd.c_str()) == 0) files.push_back(tarn_test::ReadFile(path));
  }
  return files;
}

void Exercise(std::vector<BYTE>& dibBytes) {
  auto* h = reinterpret_cast<BITMAPINFOHEADER*>(dibBytes.data());
  const int type = KvGetPixelType(h);
  EXPECT_TRUE(type == 0 || KvIsPixelType(type));
  const BOOL compressed = KvVideo_IsCompressed(h);
  DWORD compression, masks[3];
  tKVBITATTRIBS attribs;
  KvPixelTypeToBitAttribs(type, &compression, &attribs, int(sizeof(attribs)), masks);
  WCHAR text[24];
  for (int length : {0, 1, 3, 5, 24}) {
    text[length > 0 ? length - 1 : 0] = u'#';
    KvVideo_GetFormatText(h->biCompression, text, length);
    KvVideo_GetAttribsText(h, text, length);
  }
  // Allocation: refused or within the header's 32-bit size.
  BYTE header[52];
  DWORD size = 0;
  const HRESULT init = KvVideo_InitBitmapInfo(reinterpret_cast<BITMAPINFOHEADER*>(header), type, h->biWidth,
                                              h->biHeight, nullptr, 0, &size);
  // A size that is accepted but above 4 MiB enters neither branch, so no large block is requested.
  if (SUCCEEDED(init) && size <= kMaxPixelsToCopy * 4) {
    BITMAPINFOHEADER* dib = nullptr;
    EXPECT_EQ(KvDibAlloc(&dib, type, h->biWidth, h->biHeight, nullptr, 0, 0), S_OK);
    KvDibFree(dib, 0);
  } else if (FAILED(init)) {
    // A non-null start value shows that a refused allocation really writes null.
    BITMAPINFOHEADER* dib = reinterpret_cast<BITMAPINFOHEADER*>(1);
    EXPECT_EQ(KvDibAlloc(&dib, type, h->biWidth, h->biHeight, nullptr, 0, 0), init);
    EXPECT_EQ(dib, nullptr);
  }
  // Reading the pixels, where the header's claims fit the bytes there are.
  if (type == 0 || compressed || h->biWidth <= 0 || h->biHeight <= 0 || h->biWidth > 4096 || h->biHeight > 4096) {
    return;
  }
  const ptrdiff_t offset = KvDibGetBits(h) - dibBytes.data();
  // Widened to 64 bits so that mutated dimensions cannot wrap the sum to a small number.
  const uint64_t need = uint64_t(offset) + uint64_t(KvDibStrideFor(h->biBitCount, h->biWidth)) * h->biHeight;
  if (offset < 0 || need > dibBytes.size() || need > kMaxPixelsToCopy) return;
  // biSize and biClrUsed may be mutated too, so the colour table must also end inside the vector
  // before KvDibCopy looks up colours.
  if (h->biSize + 4ull * h->biClrUsed > dibBytes.size()) return;
  DibPtr out = MakeDib(28, 16, 16);
  EXPECT_EQ(KvDibCopy(out.get(), nullptr, nullptr, 0, h, nullptr, nullptr, 0, 3), S_OK);
  EXPECT_EQ(KvDibCopy(out.get(), nullptr, nullptr, 0, h, nullptr, nullptr, 0, 2), S_OK);
}

TEST(DibHeaderMutation, MutatedFileHeadersStayInBounds) {
  tarn_test::TempDir dir;
  const std::vector<std::string> files = MakeBmps(dir);
  ASSERT_GE(files.size(), 6u);
  std::mt19937 rng(20261213);
  const LONG hostile[] = {-1, 0, 1, 0x7FFFFFFF, INT32_MIN, 65536, 0x10000001, 3};
  for (const std::string& file : files) {
    ASSERT_GT(file.size(), kFileHeader + 40);
    for (int round = 0; round < 400; ++round) {
      std::vector<BYTE> dib(file.begin() + kFileHeader, file.end());
      // 52 bytes are the 40-byte header plus three DWORD masks, which recognition may read for any
      // mutated bit count.
      dib.resize(std::max<size_t>(dib.size(), 52));
      const size_t span = std::min<size_t>(dib.size(), 140);
      const int edits = 1 + int(rng() % 4);
      for (int e = 0; e < edits; ++e) {
        switch (rng() % 4) {
          case 0: dib[rng() % span] ^= BYTE(1u << (rng() % 8)); break;
          case 1: dib[rng() % span] = BYTE(rng()); break;
          case 2: {
            // 0x10000001 pixels of 32 bits is 0x200000020 bits, which wraps to 32 in 32-bit
            // arithmetic and would pass for a one-pixel row.
            const LONG v = hostile[rng() % 8];
            std::memcpy(dib.data() + 4 + 4 * (rng() % 2), &v, 4);  // width or height
            break;
          }
          default: {
            const WORD bits[] = {0, 1, 2, 4, 8, 16, 24, 32, 64, 128, 7};
            // Offset 14 is biBitCount; the list mixes real depths with 0 and 7.
            std::memcpy(dib.data() + 14, &bits[rng() % 11], 2);
            break;
          }
        }
      }
      Exercise(dib);
    }
  }
}

}  // namespace
