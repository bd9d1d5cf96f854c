// The JPEG loader against djpeg decoding the same files, its refusals, and
// the saver judged by ImageMagick's identify.
#include <gtest/gtest.h>

#include <filesystem>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/imaging/jpegio.h"
#include "tests/tarn/tarnk/imaging/picture_test_util.h"

namespace {

using imagingtest::DibPtr;
using imagingtest::RunCapture;
using picturetest::Bytes;
using picturetest::Fixture;
using picturetest::WinFixture;

DibPtr LoadJpegFile(const std::string& path, HRESULT* hr = nullptr) {
  BITMAPINFOHEADER* dib = reinterpret_cast<BITMAPINFOHEADER*>(1);
  const HRESULT r = KvLoadJpegDib(nullptr, Plat_LinuxToWinPath(path).c_str(), KVJPEG_LOAD_FILE, &dib);
  if (hr) *hr = r;
  if (FAILED(r)) {
    EXPECT_EQ(dib, nullptr);
  }
  return DibPtr(FAILED(r) ? nullptr : dib);
}

// djpeg's pixels of a file, top-down, as it writes them (RGB or grey).
std::string DjpegPixels(const std::string& path, int* width, int* height) {
  const std::string pnm = RunCapture("/usr/bin/djpeg -pnm " + path + " 2>/dev/null");
  int w = 0, h = 0, max = 0, used = 0;
  char magic[3] = {};
  if (std::sscanf(pnm.c_str(), "%2s %d %d %d%n", magic, &w, &h, &max, &used) != 4) return {};
  *width = w;
  *height = h;
  return pnm.substr(size_t(used) + 1);
}

// The DIB's pixels top-down in djpeg's order, padding left out.
std::string DibPixels(const BITMAPINFOHEADER* dib, int components) {
  std::string out;
  for (LONG y = 0; y < dib->biHeight; ++y) {
    const BYTE* row = imagingtest::Row(dib, y);
    for (LONG x = 0; x < dib->biWidth; ++x) {
      if (components == 1) {
        out += char(row[x]);
      } else {
        out += char(row[3 * x + 2]);
        out += char(row[3 * x + 1]);
        out += char(row[3 * x]);
      }
    }
  }
  return out;
}

TEST(JpegLoad, FilesLoadToTheirTypeWithDjpegsPixels) {
  const struct {
    const char* file;
    int type;
  } cases[] = {
      {"colour.jpg", KVPT_RGB24},
      {"grey.jpg", KVPT_GRAY8},
      {"progressive.jpg", KVPT_RGB24},
      // Cut short: the missing end reads as an end marker and the load succeeds.
      {"truncated.jpg", KVPT_RGB24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    HRESULT hr = E_FAIL;
    DibPtr dib = LoadJpegFile(Fixture(c.file), &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(KvGetPixelType(dib.get()), c.type);
    int w = 0, h = 0;
    const std::string reference = DjpegPixels(Fixture(c.file), &w, &h);
    ASSERT_FALSE(reference.empty());
    EXPECT_EQ(dib->biWidth, w);
    EXPECT_EQ(dib->biHeight, h);
    const int components = c.type == KVPT_GRAY8 ? 1 : 3;
    EXPECT_TRUE(DibPixels(dib.get(), components) == reference);
    // Row padding is zero.
    const ptrdiff_t used = dib->biWidth * components, stride = imagingtest::Stride(dib.get());
    for (LONG y = 0; y < dib->biHeight; ++y) {
      for (ptrdiff_t i = used; i < stride; ++i) EXPECT_EQ(imagingtest::Row(dib.get(), y)[i], 0);
    }
  }
}

TEST(JpegLoad, RefusesWhatItCannotHandOutFilled) {
  tarn_test::TempDir dir;
  std::string huge = tarn_test::ReadFile(Fixture("colour.jpg"));
  // Claim 60000 x 60000 in the frame header (height then width after the precision).
  const size_t sof = huge.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  huge[sof + 5] = char(0xEA), huge[sof + 6] = char(0x60), huge[sof + 7] = char(0xEA), huge[sof + 8] = char(0x60);
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("huge.jpg"), huge));
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("empty.jpg"), ""));
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("text.jpg"), "not a picture at all"));
  const struct {
    std::string path;
    HRESULT result;
  } cases[] = {
      {Fixture("cmyk.jpg"), KVERR_FILECORRUPT},
      {dir.file("huge.jpg"), KVERR_FILECORRUPT},
      {dir.file("empty.jpg"), KVERR_FILECORRUPT},
      {dir.file("text.jpg"), KVERR_FILECORRUPT},
      {Fixture("rgba8.png"), KVERR_FILECORRUPT},
      {dir.file("missing.jpg"), KVERR_FILEOPEN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    HRESULT hr = S_OK;
    LoadJpegFile(c.path, &hr);
    EXPECT_EQ(hr, c.result);
  }
  BITMAPINFOHEADER* dib = nullptr;
  EXPECT_EQ(KvLoadJpegDib(nullptr, nullptr, KVJPEG_LOAD_FILE, &dib), E_INVALIDARG);
  EXPECT_EQ(KvLoadJpegDib(nullptr, u"x", KVJPEG_LOAD_FILE, nullptr), E_POINTER);
}

class JpegSave : public ::testing::Test {
 protected:
  std::string Identify(const std::string& path) {
    return RunCapture("/usr/bin/identify -verbose " + path + " 2>&1");
  }
  tarn_test::TempDir dir_;
};

TEST_F(JpegSave, DefaultsToQuality75BaselineAndOptionsGiveProgressive90) {
  DibPtr source = LoadJpegFile(Fixture("colour.jpg"));
  ASSERT_NE(source, nullptr);
  const std::string plain = dir_.file("plain.jpg"), progressive = dir_.file("progressive.jpg");
  ASSERT_EQ(KvSaveDiskJpegDib(Plat_LinuxToWinPath(plain).c_str(), source.get(), nullptr, nullptr), S_OK);
  const KVJPEGFILEOPTIONS options{90, TRUE};
  ASSERT_EQ(KvSaveDiskJpegDib(Plat_LinuxToWinPath(progressive).c_str(), source.get(), nullptr, &options), S_OK);
  const std::string a = Identify(plain), b = Identify(progressive);
  EXPECT_NE(a.find("Quality: 75"), std::string::npos) << a;
  EXPECT_NE(a.find("Interlace: None"), std::string::npos) << a;
  EXPECT_NE(b.find("Quality: 90"), std::string::npos) << b;
  EXPECT_NE(b.find("Interlace: JPEG"), std::string::npos) << b;
  // The saved picture reads back close to its source.
  DibPtr back = LoadJpegFile(progressive);
  ASSERT_NE(back, nullptr);
  const std::string x = DibPixels(source.get(), 3), y = DibPixels(back.get(), 3);
  ASSERT_EQ(x.size(), y.size());
  int worst = 0;
  for (size_t i = 0; i < x.size(); ++i) worst = std::max(worst, std::abs(int(BYTE(x[i])) - int(BYTE(y[i]))));
  EXPECT_LT(worst, 40);
}

TEST_F(JpegSave, OtherPixelTypesSaveAsTheir24BitCopy) {
  DibPtr rgb = LoadJpegFile(Fixture("colour.jpg"));
  ASSERT_NE(rgb, nullptr);
  for (int type : {KVPT_RGB32, KVPT_RGBAF}) {
    SCOPED_TRACE(type);
    DibPtr other = imagingtest::MakeDib(type, rgb->biWidth, rgb->biHeight);
    ASSERT_EQ(KvDibCopy(other.get(), nullptr, nullptr, 0, rgb.get(), nullptr, nullptr, 0, 3), S_OK);
    ASSERT_EQ(KvSaveDiskJpegDib(Plat_LinuxToWinPath(dir_.file("a.jpg")).c_str(), rgb.get(), nullptr, nullptr), S_OK);
    ASSERT_EQ(KvSaveDiskJpegDib(Plat_LinuxToWinPath(dir_.file("b.jpg")).c_str(), other.get(), nullptr, nullptr), S_OK);
    EXPECT_TRUE(Bytes(dir_.file("a.jpg")) == Bytes(dir_.file("b.jpg")));
  }
}

TEST_F(JpegSave, AFailedSaveKeepsTheOldFile) {
  const std::string target = dir_.file("keep.jpg");
  ASSERT_TRUE(tarn_test::WriteFile(target, "old contents"));
  // Wider than JPEG allows: libjpeg refuses once the file has begun.
  DibPtr wide = imagingtest::MakeDib(KVPT_RGB24, 65501, 1);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(KvSaveDiskJpegDib(Plat_LinuxToWinPath(target).c_str(), wide.get(), nullptr, nullptr), E_FAIL);
  EXPECT_EQ(tarn_test::ReadFile(target), "old contents");
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_.path())) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u);
  EXPECT_EQ(KvSaveDiskJpegDib(Plat_LinuxToWinPath(dir_.file("none/x.jpg")).c_str(), wide.get(), nullptr, nullptr),
            KVERR_FILEOPEN);
  EXPECT_EQ(KvSaveDiskJpegDib(Plat_LinuxToWinPath(target).c_str(), nullptr, nullptr, nullptr), E_POINTER);
}

}  // namespace
