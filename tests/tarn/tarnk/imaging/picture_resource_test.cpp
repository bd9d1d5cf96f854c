// Pictures among a module's resources: JPEGs under type 31, PNGs under 32,
// either under "BINARY".
#include <gtest/gtest.h>

#include "platform/modules/module.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/imaging/jpegio.h"
#include "tarnk/imaging/pngio.h"
#include "tests/tarn/tarnk/imaging/picture_test_util.h"

namespace {

using imagingtest::DibPtr;

class PictureResources : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryW(Plat_LinuxToWinPath(tarn_test::BuildDir() + "/tests/fixtures/picturemodule.so").c_str());
    ASSERT_NE(module_, nullptr);
    ASSERT_EQ(KvLang_Open(&lang_, module_, 0, 0), S_OK);
  }
  void TearDown() override {
    KvLang_Close(lang_);
    FreeLibrary(module_);
  }
  HMODULE module_ = nullptr;
  HKVLANG lang_ = nullptr;
};

TEST_F(PictureResources, FoundUnderTheirTypeThenBinary) {
  const struct {
    const char16_t* name;
    bool png;
    HRESULT result;
    int type;
  } cases[] = {
      {u"SPLASH", false, S_OK, KVPT_RGB24},
      {u"GREYSPLASH", false, S_OK, KVPT_GRAY8},
      {u"BADJPEG", false, KVERR_FILECORRUPT, 0},
      {u"KNOB", false, KVERR_RESOURCEMISSING, 0},  // type 32 is not looked in for JPEGs
      {u"PANEL", false, KVERR_FILECORRUPT, 0},     // a PNG is no JPEG
      {u"NOSUCH", false, KVERR_RESOURCEMISSING, 0},
      {u"KNOB", true, S_OK, KVPT_RGBA32},
      {u"PANEL", true, S_OK, KVPT_PAL4},
      {u"SPLASH", true, KVERR_RESOURCEMISSING, 0},  // type 31 is not looked in for PNGs
      {u"EMPTYPIC", true, KVERR_RESOURCEMISSING, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)) + (c.png ? " png" : " jpeg"));
    BITMAPINFOHEADER* dib = nullptr;
    const HRESULT hr =
        c.png ? KvLoadResourcePngDibEx(lang_, c.name, &dib) : KvLoadResourceJpegDibEx(lang_, c.name, &dib);
    DibPtr owned(dib);
    EXPECT_EQ(hr, c.result);
    EXPECT_EQ(dib != nullptr, c.result == S_OK);
    if (dib) {
      EXPECT_EQ(KvGetPixelType(dib), c.type);
    }
  }
  DibPtr knob(KvLoadResourcePngDib(lang_, u"KNOB"));
  ASSERT_NE(knob, nullptr);
  DibPtr file(KvLoadDiskPngDib(picturetest::WinFixture("rgba8.png").c_str()));
  EXPECT_EQ(picturetest::CanonicalRgba(knob.get()), picturetest::CanonicalRgba(file.get()));
  // The JPEG short forms answer as the loader does.
  DibPtr splash(KvLoadResourceJpegDib(lang_, u"SPLASH"));
  ASSERT_NE(splash, nullptr);
  EXPECT_EQ(KvGetPixelType(splash.get()), KVPT_RGB24);
  EXPECT_EQ(KvLoadResourceJpegDib(lang_, u"BADJPEG"), nullptr);
  DibPtr grey(KvLoadDiskJpegDib(picturetest::WinFixture("grey.jpg").c_str()));
  ASSERT_NE(grey, nullptr);
  EXPECT_EQ(KvGetPixelType(grey.get()), KVPT_GRAY8);
  BITMAPINFOHEADER* missing = reinterpret_cast<BITMAPINFOHEADER*>(1);
  EXPECT_TRUE(FAILED(KvLoadDiskJpegDibEx(picturetest::WinFixture("no-such.jpg").c_str(), &missing)));
  EXPECT_EQ(missing, nullptr);
}

}  // namespace
