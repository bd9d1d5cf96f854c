// The PNG loader against PIL over an ImageMagick-made matrix of files, its
// refusals, and the saver judged by pngcheck.
#include <gtest/gtest.h>

#include <zlib.h>

#include <filesystem>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/imaging/dibcopy.h"
#include "tarnk/imaging/pngio.h"
#include "tests/tarn/tarnk/imaging/picture_test_util.h"

namespace {

using imagingtest::DibPtr;
using picturetest::Bytes;
using picturetest::CanonicalRgba;
using picturetest::Fixture;
using picturetest::HexOf;
using picturetest::WinFixture;

// Loads a fixture by its Windows path and takes ownership of the picture. The raw pointer starts
// null, so a refused load comes back as an empty DibPtr, and `hr`, when given, carries the
// loader's own result.
DibPtr LoadPngFile(const std::string& name, HRESULT* hr = nullptr) {
  BITMAPINFOHEADER* dib = nullptr;
  const HRESULT r = KvLoadDiskPngDibEx(WinFixture(name).c_str(), &dib);
  if (hr) *hr = r;
  return DibPtr(dib);
}

// PIL's pixels of each file, one line a file.
std::vector<std::string> PilPixels(const std::vector<std::string>& paths) {
  // One Python process decodes the whole list. Its error output is merged in, so a failing script
  // shows up as text in the comparison that then fails.
  std::string command = std::string(imagingtest::Python()) + " " + tarn_test::DataDir() +
                        "/../tarn/tarnk/imaging/picture_reference.py";
  // Paths go into the command unquoted and separated by spaces, so a path must not contain a space
  // itself.
  for (const auto& p : paths) command += " " + p;
  const std::string out = imagingtest::RunCapture(command + " 2>&1");
  std::vector<std::string> lines;
  size_t start = 0;
  // Only text ended by a newline counts as a line; an unfinished tail is dropped.
  for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(out.substr(start, end - start));
  }
  // Gives one entry for each path whatever the script printed: missing lines become empty strings,
  // which fail the comparison instead of being read out of range.
  lines.resize(paths.size());
  return lines;
}
// Naming the vector type picks the overload above rather than this one again. Index 0 exists even
// if the script printed nothing, because that overload resizes its result.
std::string PilPixels(const std::string& path) { return PilPixels(std::vector<std::string>{path})[0]; }

// The table fixes how a file's format maps to a pixel type: a tRNS chunk turns grey, RGB or
// palette into a type with alpha, 16-bit RGB goes to RGBA64 even without one, and a 1-bit palette
// widens to 8 bits while a 2-bit one widens to 4.
TEST(PngLoad, MatrixLoadsToItsPixelTypeWithPilsPixels) {
  const struct {
    const char* file;
    int type;
  } cases[] = {
      {"grey1.png", KVPT_GRAY1},         {"grey2.png", KVPT_GRAY2},       {"grey4.png", KVPT_GRAY4},
      {"grey8.png", KVPT_GRAY8},         {"grey16.png", KVPT_GRAY16},     {"grey2-trns.png", KVPT_RGBA32},
      {"grey8-trns.png", KVPT_RGBA32},   {"grey16-trns.png", KVPT_RGBA64}, {"greya8.png", KVPT_RGBA32},
      {"greya16.png", KVPT_RGBA64},      {"rgb8.png", KVPT_RGB24},        {"rgb8-trns.png", KVPT_RGBA32},
      {"rgb16.png", KVPT_RGBA64},        {"rgb16-trns.png", KVPT_RGBA64}, {"rgba8.png", KVPT_RGBA32},
      {"rgba16.png", KVPT_RGBA64},       {"pal1.png", KVPT_PAL8},         {"pal2.png", KVPT_PAL4},
      {"pal4.png", KVPT_PAL4},           {"pal8.png", KVPT_PAL8},         {"pal8-trns.png", KVPT_RGBA32},
      {"rgba8-adam7.png", KVPT_RGBA32},  {"pal2-adam7.png", KVPT_PAL4},
  };
  std::vector<std::string> paths;
  for (const auto& c : cases) paths.push_back(Fixture(c.file));
  // Reference line i belongs to case i, so the paths must be collected in table order.
  const std::vector<std::string> reference = PilPixels(paths);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.file);
    HRESULT hr = E_FAIL;
    DibPtr dib = LoadPngFile(c.file, &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(KvGetPixelType(dib.get()), c.type);
    const std::vector<BYTE> rgba = CanonicalRgba(dib.get());
    // A reference line begins with width and height, so a fixture added to this table must also be
    // 13 by 7 pixels.
    EXPECT_EQ("13 7 " + HexOf(rgba), reference[i]);
    // The same bytes from memory give the same picture.
    const std::vector<BYTE> bytes = Bytes(Fixture(c.file));
    BITMAPINFOHEADER* fromMemory = nullptr;
    ASSERT_EQ(KvDibFromPng(&fromMemory, bytes.data(), bytes.size()), S_OK);
    // Takes ownership once the load has succeeded, so each pass of the loop frees its second
    // picture.
    DibPtr owned(fromMemory);
    EXPECT_EQ(CanonicalRgba(fromMemory), rgba);
  }
}

TEST(PngLoad, PalettesKeepTheirIndicesAndTableSize) {
  // pal1 is a 1-bit palette: an 8-bit DIB of two entries; pal2's 2-bit
  // indices widen to 4-bit ones, padding and all.
  DibPtr one = LoadPngFile("pal1.png");
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->biClrUsed, 2u);
  DibPtr two = LoadPngFile("pal2.png");
  DibPtr twoAdam7 = LoadPngFile("pal2-adam7.png");
  ASSERT_NE(two, nullptr);
  ASSERT_NE(twoAdam7, nullptr);
  // A 4-bit index could address 16 entries, but the table keeps the four that 2-bit indices can
  // reach.
  EXPECT_EQ(two->biClrUsed, 4u);
  for (LONG y = 0; y < 7; ++y) {
    const BYTE* row = imagingtest::Row(two.get(), y);
    // Even columns sit in the high nibble and odd ones in the low: x = 4 reads row[2] >> 4, x = 5
    // reads row[2] & 15. With four entries in the table, an index of 4 or more would point past
    // it.
    for (LONG x = 0; x < 13; ++x) EXPECT_LT((row[x / 2] >> ((x % 2) ? 0 : 4)) & 15, 4) << x << "," << y;
  }
}

// Adam7 stores the picture in seven passes. Comparing with the plain file shows that each pass
// lands on its proper pixels.
TEST(PngLoad, InterlacedLoadsLikeItsTwin) {
  DibPtr plain = LoadPngFile("rgba8.png"), adam7 = LoadPngFile("rgba8-adam7.png");
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(adam7, nullptr);
  EXPECT_EQ(CanonicalRgba(plain.get()), CanonicalRgba(adam7.get()));
}

TEST(PngLoad, PaletteAndTruecolourTwinsAreGammaCorrectedAlike) {
  // Both files say gamma 1.0: against a 2.2 screen both brighten by the
  // same curve, the palette's entries as the truecolour samples.
  DibPtr pal = LoadPngFile("gamma1-pal.png"), rgb = LoadPngFile("gamma1-rgb.png");
  ASSERT_NE(pal, nullptr);
  ASSERT_NE(rgb, nullptr);
  // The types show that correction changes the palette's entries and does not expand the picture
  // to truecolour.
  EXPECT_EQ(KvGetPixelType(pal.get()), KVPT_PAL8);
  EXPECT_EQ(KvGetPixelType(rgb.get()), KVPT_RGB24);
  EXPECT_EQ(CanonicalRgba(pal.get()), CanonicalRgba(rgb.get()));
  // The uncorrected pixels must differ from ours. Without this check the twins would also agree if
  // neither of them had been corrected.
  EXPECT_NE("13 7 " + HexOf(CanonicalRgba(rgb.get())), PilPixels(Fixture("gamma1-rgb.png")));
}

// A PNG of the given header, then the start of an empty IDAT chunk.
std::vector<BYTE> PngWithHeader(uint32_t width, uint32_t height, BYTE depth, BYTE colourType) {
  // The eight signature bytes, then the IHDR length, 13, as a big-endian 32-bit number.
  std::vector<BYTE> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13};
  // Four bytes of chunk type and 13 of data are kept together because the checksum covers both but
  // not the length. Sizes go high byte first: 60000 is 00 00 EA 60. The three closing zeros are
  // compression, filter and no interlace.
  const BYTE ihdr[17] = {'I', 'H', 'D', 'R', BYTE(width >> 24), BYTE(width >> 16), BYTE(width >> 8), BYTE(width),
                         BYTE(height >> 24), BYTE(height >> 16), BYTE(height >> 8), BYTE(height), depth,
                         colourType, 0, 0, 0};
  png.insert(png.end(), ihdr, ihdr + 17);
  const uLong crc = crc32(0, ihdr, 17);
  for (int shift = 24; shift >= 0; shift -= 8) png.push_back(BYTE(crc >> shift));
  // The file stops right after the chunk type, without data or checksum, so a reader gets past the
  // header and finds no pixels.
  const BYTE idat[8] = {0, 0, 0, 0, 'I', 'D', 'A', 'T'};
  png.insert(png.end(), idat, idat + 8);
  return png;
}

TEST(PngLoad, RefusesBadDataWithoutHandingOutAPicture) {
  const std::vector<BYTE> good = Bytes(Fixture("rgba8.png"));
  std::vector<BYTE> badSignature = good;
  badSignature[1] = 'Q';
  // Four of the eight signature bytes are right but the rest are missing, which gives E_FAIL,
  // while a complete but wrong signature counts as corrupt.
  const std::vector<BYTE> insideSignature(good.begin(), good.begin() + 4);
  const std::vector<BYTE> justSignature(good.begin(), good.begin() + 8);
  const std::vector<BYTE> cutInData(good.begin(), good.begin() + good.size() / 2);
  // At four bytes a pixel this would need 14.4 billion bytes, more than a 32-bit size can hold.
  const std::vector<BYTE> huge = PngWithHeader(60000, 60000, 8, 6);
  // One row of 70000 pixels is only 280,000 bytes, so the width itself must cause the refusal, not
  // the memory needed.
  const std::vector<BYTE> tooWide = PngWithHeader(70000, 1, 8, 6);
  // Colour type 3 is a palette, for which PNG allows at most 8 bits.
  const std::vector<BYTE> palette16 = PngWithHeader(4, 4, 16, 3);
  const struct {
    const char* what;
    const std::vector<BYTE>* data;
    HRESULT result;
  } cases[] = {
      {"wrong signature", &badSignature, KVERR_FILECORRUPT},
      {"ends inside the signature", &insideSignature, E_FAIL},
      {"ends after the signature", &justSignature, E_FAIL},
      {"cut inside the pixels", &cutInData, E_FAIL},
      {"claims 3.6 G pixels", &huge, KVERR_FILECORRUPT},
      {"wider than the limit", &tooWide, KVERR_FILECORRUPT},
      {"16-bit palette", &palette16, E_FAIL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts from a non-null dummy, so the null check below proves that the call itself clears the
    // output on failure.
    BITMAPINFOHEADER* dib = reinterpret_cast<BITMAPINFOHEADER*>(1);
    EXPECT_EQ(KvDibFromPng(&dib, c.data->data(), c.data->size()), c.result);
    EXPECT_EQ(dib, nullptr);
  }
  BITMAPINFOHEADER* dib = nullptr;
  EXPECT_EQ(KvLoadDiskPngDibEx(nullptr, &dib), E_INVALIDARG);
  EXPECT_EQ(KvLoadDiskPngDibEx(WinFixture("no-such.png").c_str(), &dib), KVERR_FILEOPEN);
  // This file exists and opens, so the refusal comes from its contents rather than from the path.
  EXPECT_EQ(KvLoadDiskPngDibEx(WinFixture("colour.jpg").c_str(), &dib), KVERR_FILECORRUPT);
  // The variant without an HRESULT can report failure only by returning null.
  EXPECT_EQ(KvLoadDiskPngDib(WinFixture("no-such.png").c_str()), nullptr);
  EXPECT_EQ(dib, nullptr);
}

// Gives each test its own temporary folder, since gtest builds a new fixture object per test; the
// file count in the last test relies on that. Check returns pngcheck's verdict with its error
// output merged in.
class PngSave : public ::testing::Test {
 protected:
  std::string Check(const std::string& path) {
    return imagingtest::RunCapture("/usr/bin/pngcheck " + path + " 2>&1");
  }
  tarn_test::TempDir dir_;
};

TEST_F(PngSave, WritesEightBitRgbaInterlacedOnlyWhenAskedAndReadsBackEqual) {
  DibPtr source = LoadPngFile("rgba8.png");
  ASSERT_NE(source, nullptr);
  for (BOOL interlace : {FALSE, TRUE}) {
    SCOPED_TRACE(interlace);
    const std::string path = dir_.file(interlace ? "i.png" : "p.png");
    const KVPNGFILEOPTIONS options{KVPT_RGBA32, interlace};
    ASSERT_EQ(KvSaveDiskPngDib(Plat_LinuxToWinPath(path).c_str(), source.get(), nullptr, &options), S_OK);
    const std::string check = Check(path);
    EXPECT_NE(check.find("OK:"), std::string::npos) << check;
    EXPECT_NE(check.find("32-bit RGB+alpha"), std::string::npos) << check;
    // The search is for "non-interlaced" because plain "interlaced" is part of both answers. The
    // word must be missing exactly when interlacing was asked for.
    EXPECT_EQ(check.find("non-interlaced") == std::string::npos, bool(interlace)) << check;
    BITMAPINFOHEADER* back = nullptr;
    ASSERT_EQ(KvLoadDiskPngDibEx(Plat_LinuxToWinPath(path).c_str(), &back), S_OK);
    DibPtr owned(back);
    EXPECT_EQ(KvGetPixelType(back), KVPT_RGBA32);
    EXPECT_EQ(CanonicalRgba(back), CanonicalRgba(source.get()));
  }
}

TEST_F(PngSave, AnyPixelTypeBecomesRgba) {
  DibPtr grey = LoadPngFile("grey4.png");
  ASSERT_NE(grey, nullptr);
  const std::string path = dir_.file("grey.png");
  // RGB32 is accepted as an option too, yet the file still gets an alpha channel.
  const KVPNGFILEOPTIONS options{KVPT_RGB32, FALSE};
  ASSERT_EQ(KvSaveDiskPngDib(Plat_LinuxToWinPath(path).c_str(), grey.get(), nullptr, &options), S_OK);
  EXPECT_NE(Check(path).find("32-bit RGB+alpha"), std::string::npos);
  DibPtr back(KvLoadDiskPngDib(Plat_LinuxToWinPath(path).c_str()));
  ASSERT_NE(back, nullptr);
  const std::vector<BYTE> a = CanonicalRgba(grey.get()), b = CanonicalRgba(back.get());
  // The loop below indexes both buffers by the first one's size, so they must be equally long.
  ASSERT_EQ(a.size(), b.size());
  // Steps over whole pixels but compares three bytes of each four, leaving alpha out.
  for (size_t i = 0; i < a.size(); i += 4) EXPECT_EQ(std::vector<BYTE>(a.begin() + i, a.begin() + i + 3),
                                                     std::vector<BYTE>(b.begin() + i, b.begin() + i + 3));
}

TEST_F(PngSave, RefusesBadOptionsAndKeepsTheOldFileWhenASaveFails) {
  DibPtr source = LoadPngFile("rgb8.png");
  ASSERT_NE(source, nullptr);
  const std::u16string path = Plat_LinuxToWinPath(dir_.file("keep.png"));
  EXPECT_EQ(KvSaveDiskPngDib(path.c_str(), source.get(), nullptr, nullptr), E_POINTER);
  const KVPNGFILEOPTIONS wrongType{KVPT_RGB24, FALSE};
  // A missing option record and an unsupported type in it give different errors.
  EXPECT_EQ(KvSaveDiskPngDib(path.c_str(), source.get(), nullptr, &wrongType), E_INVALIDARG);
  const KVPNGFILEOPTIONS options{KVPT_RGBA32, FALSE};
  // Put in place after the option checks, so the final comparison is about the failing save of the
  // wide picture.
  ASSERT_TRUE(tarn_test::WriteFile(dir_.file("keep.png"), "old contents"));
  // A folder that does not exist: nothing can be created there.
  EXPECT_EQ(KvSaveDiskPngDib(Plat_LinuxToWinPath(dir_.file("none/x.png")).c_str(), source.get(), nullptr, &options),
            KVERR_FILECREATE);
  // A picture wider than PNG allows fails inside libpng, after the file began.
  DibPtr wide = imagingtest::MakeDib(KVPT_RGB24, 1000001, 1);
  // One column more than libpng's default limit of 1,000,000. A single row keeps the picture to
  // about 3 MB.
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(KvSaveDiskPngDib(path.c_str(), wide.get(), nullptr, &options), E_FAIL);
  EXPECT_EQ(tarn_test::ReadFile(dir_.file("keep.png")), "old contents");
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_.path())) files += e.is_regular_file() ? 1 : 0;
  // Only keep.png may remain; a partly written temporary file left behind would make the count
  // two.
  EXPECT_EQ(files, 1u);
}

}  // namespace
