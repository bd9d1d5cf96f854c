// Applying the video kit's plug-ins over DIBs: the invert filter found
// through the registry cache changes an ImageMagick test card exactly as
// -negate does, the cross-fade mixes two frames by its progress as numpy
// does, float destinations get float surfaces, non-fitting pictures go
// through a copy, and a refused Setup leaves the destination alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/com/com.h"
#include "platform/com/comcat.h"
#include "platform/com/comclasses.h"
#include "platform/com/guid.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_store.h"
#include "support/test_env.h"
#include "tarnk/imageproc/vfx/vfxapply.h"
#include "tarnk/imageproc/vfx/vfxregistry.h"
#include "platform/files/pathmap.h"
#include "tests/fixtures/vfxkit/vfxkit_api.h"
#include "tests/tarn/tarnk/imageproc/vfx/vfxkit_register.h"
#include "tests/tarn/tarnk/imaging/imaging_test_util.h"

namespace {

using imagingtest::DibPtr;
using imagingtest::MakeDib;
using imagingtest::Px32;

// Runs real plug-ins over small bitmaps and checks the pixels against independent tools. The
// fixture starts COM, points the registry at a temporary folder, registers two plug-in classes
// there and creates the factory that later calls share. Each test then makes a transform by CLSID
// and passes it with its DIBs to the apply functions through two short wrappers. Results leave as
// PAM files for ImageMagick or as raw bytes for a Python script, and a few pixels are checked
// directly.
constexpr const CLSID& kInvert = CLSID_VfxKitInvert;
constexpr const CLSID& kCrossFade = CLSID_VfxKitCrossFade;

// The order in SetUp matters: COM must be running before objects are created, and the registry
// folder must be set before the classes are registered, so that the entries land in the temporary
// folder.
class VfxApply : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    Plat_RegistrySetFolder(registry_.path().c_str());
    ASSERT_TRUE(vfxtest::RegisterKitClass(kInvert, u"Invert"));
    ASSERT_TRUE(vfxtest::RegisterKitClass(kCrossFade, u"Cross-fade"));
    ASSERT_EQ(KvVideoPlugin_CreateInstance(factory_.put()), S_OK);
  }
  void TearDown() override {
    // Released by hand because members are destroyed after TearDown, which would be after
    // CoUninitialize.
    factory_ = nullptr;
    Plat_RegistrySetFolder(nullptr);
    CoUninitialize();
  }
  // Creates the plug-in and asks it for IDXTransform. A failed creation is recorded by EXPECT,
  // which does not stop the test, and an empty pointer comes back.
  PlatComPtr<IDXTransform> Create(const CLSID& clsid) {
    PlatComPtr<IUnknown> made;
    EXPECT_EQ(KvVideoPlugin_CreateTransform(made.put(), factory_.get(), &clsid), S_OK);
    PlatComPtr<IDXTransform> t;
    if (made) made.As(&t);
    return t;
  }
  // Passes on the pictures, the transform and the progress, and leaves the other arguments null,
  // zero or FALSE. A null src asks for the effect to work in place on dst.
  HRESULT Filter(IDXTransform* t, BITMAPINFOHEADER* dst, BITMAPINFOHEADER* src, double progress = 0) {
    return KvVideoPlugin_ApplyFilterAutoCooked(dst, nullptr, nullptr, 0, nullptr, 0, src, nullptr, nullptr, 0,
                                               nullptr, 0, factory_.get(), t, nullptr, 0, nullptr, 0, nullptr, 0,
                                               progress, FALSE, 0);
  }
  // Picture a is the one shown at progress 0 and b the one shown at progress 1.
  HRESULT Transition(IDXTransform* t, BITMAPINFOHEADER* dst, BITMAPINFOHEADER* a, BITMAPINFOHEADER* b,
                     double progress) {
    return KvVideoPlugin_ApplyTransitionCooked(dst, nullptr, nullptr, 0, nullptr, 0, a, nullptr, nullptr, 0,
                                               nullptr, 0, b, nullptr, nullptr, 0, nullptr, 0, factory_.get(), t,
                                               nullptr, 0, nullptr, 0, nullptr, 0, progress, 0);
  }
  // One folder holds the registry, the other the pictures, so the two never mix.
  tarn_test::TempDir registry_, files_;
  PlatComPtr<IUnknown> factory_;
};

// A PAM of RGB into a 32-bit DIB, and back.
DibPtr ReadPam(const std::string& path) {
  std::string bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[65536];
    while (size_t n = std::fread(buf, 1, sizeof buf, f)) bytes.append(buf, n);
    std::fclose(f);
  }
  // The text header ends with this line; its seven characters are skipped below to reach the first
  // pixel byte.
  const size_t end = bytes.find("ENDHDR\n");
  EXPECT_NE(end, std::string::npos);
  // Skips the six characters of the keyword and its space; atoi then stops at the line end. HEIGHT
  // works the same way with seven.
  const LONG w = std::atoi(bytes.c_str() + bytes.find("WIDTH ") + 6);
  const LONG h = std::atoi(bytes.c_str() + bytes.find("HEIGHT ") + 7);
  DibPtr dib = MakeDib(KVPT_RGB32, w, h);
  const BYTE* p = reinterpret_cast<const BYTE*>(bytes.data() + end + 7);
  for (LONG y = 0; y < h; ++y) {
    // Expects three bytes per pixel with one byte per channel; DEPTH and MAXVAL are not examined.
    for (LONG x = 0; x < w; ++x, p += 3) {
      BYTE* q = Px32(dib.get(), x, y);
      // PAM stores red, green, blue, while the DIB stores blue, green, red and a fourth byte, set
      // to 0 here.
      q[0] = p[2];
      q[1] = p[1];
      q[2] = p[0];
      q[3] = 0;
    }
  }
  return dib;
}

// The reverse of ReadPam: the fourth byte is dropped and the channels are swapped back. biHeight
// must be positive, since it is both the loop bound and the number in the header.
void WritePam(const BITMAPINFOHEADER* dib, const std::string& path) {
  std::string s = "P7\nWIDTH " + std::to_string(dib->biWidth) + "\nHEIGHT " + std::to_string(dib->biHeight) +
                  "\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n";
  for (LONG y = 0; y < dib->biHeight; ++y) {
    for (LONG x = 0; x < dib->biWidth; ++x) {
      const BYTE* q = Px32(dib, x, y);
      s += char(q[2]);
      s += char(q[1]);
      s += char(q[0]);
    }
  }
  tarn_test::WriteFile(path, s);
}

// Goes the whole way from enumerating the registered plug-ins to comparing the output with
// ImageMagick, using the CLSID found in the list to create the transform.
TEST_F(VfxApply, TheInvertFilterNegatesATestCard) {
  // Found through the registry cache as a one-input filter.
  tKVLIST* list = nullptr;
  ASSERT_TRUE(KvVideoPlugin_EnumeratePlugins(&list, FALSE));
  ASSERT_NE(list, nullptr);
  const tKVVIDEOPLUGINENTRY* invert = nullptr;
  for (LONG i = 0; i < list->count; ++i) {
    const auto* e = &static_cast<const tKVVIDEOPLUGINENTRY*>(list->items)[i];
    if (e->clsid == kInvert) invert = e;
  }
  ASSERT_NE(invert, nullptr);
  EXPECT_EQ(invert->kind, DWORD(KVVFX_KIND_FILTER));
  // Copied out because the entry lives in the list's items, and the list is destroyed next.
  const CLSID clsid = invert->clsid;
  KvList_Destroy(list);

  const std::string card = files_.file("card.pam");
  // The fixed seed gives the same card on each run. Its size has to match the destination made
  // below.
  ASSERT_EQ(std::system(("/usr/bin/convert -size 640x360 -seed 7 plasma:fractal -depth 8 " + card).c_str()), 0);
  DibPtr src = ReadPam(card);
  DibPtr dst = MakeDib(KVPT_RGB32, 640, 360);
  auto t = Create(clsid);
  ASSERT_TRUE(t);
  ASSERT_EQ(Filter(t.get(), dst.get(), src.get()), S_OK);
  WritePam(dst.get(), files_.file("ours.pam"));
  ASSERT_EQ(std::system(("/usr/bin/convert " + card + " -negate " + files_.file("negated.pam")).c_str()), 0);
  // AE counts the pixels that differ, so 0 means identical pictures. compare prints the number on
  // stderr, hence the redirection.
  const std::string ae = imagingtest::RunCapture("/usr/bin/compare -metric AE " + files_.file("ours.pam") + " " +
                                                 files_.file("negated.pam") + " null: 2>&1");
  EXPECT_EQ(std::atof(ae.c_str()), 0.0) << ae;

  // Without a source the effect works in place on the destination.
  const BYTE before = Px32(dst.get(), 10, 10)[2];
  ASSERT_EQ(Filter(t.get(), dst.get(), nullptr), S_OK);
  // A red of 200 after the first pass would have to become 55.
  EXPECT_EQ(Px32(dst.get(), 10, 10)[2], 255 - before);
}

// Renders the same two pictures through three call paths at four progress values, lets the script
// check the saved bytes, then tries two other destination formats.
TEST_F(VfxApply, CrossFadeByProgressAndSurfaceTypes) {
  DibPtr a = MakeDib(KVPT_RGB32, 32, 8), b = MakeDib(KVPT_RGB32, 32, 8), dst = MakeDib(KVPT_RGB32, 32, 8);
  for (LONG y = 0; y < 8; ++y) {
    for (LONG x = 0; x < 32; ++x) {
      BYTE* p = Px32(a.get(), x, y);
      BYTE* q = Px32(b.get(), x, y);
      // The products stay within a byte: x * 8 reaches 248, y * 30 reaches 210 and x * y reaches
      // 217. The constant red of 255 is what the float check at the end relies on.
      p[0] = BYTE(x * 8);
      p[1] = BYTE(y * 30);
      p[2] = 255;
      q[0] = BYTE(255 - x * 8);
      q[1] = 3;
      q[2] = BYTE(x * y);
    }
  }
  auto fade = Create(kCrossFade);
  // Through the cooked call, the plain call (a filter record without
  // keyframes) and the cooked call handing the plug-in two states of its
  // amount, 0.5 and 1 at automation progress 0.5 (0.75).
  auto stated = Create(kCrossFade);
  // A second interface on the same object; the cooked call takes it next to the transform in order
  // to hand over the two states.
  PlatComPtr<IKvVideoEffectParams> statedParams;
  ASSERT_EQ(stated.As(&statedParams), S_OK);
  tKVVIDEOFILTERCACHE record{};
  ASSERT_EQ(KvVideoFilterCache_Init(&record, &kCrossFade, KVVFX_KIND_TRANSITION, factory_.get(), 0, 0), S_OK);
  tarn_test::TempDir numpy;
  // The raw pixel bytes in memory order, without the header, so the script sees just what the
  // apply call wrote.
  const auto bytes = [](const BITMAPINFOHEADER* dib) {
    return std::string(reinterpret_cast<const char*>(KvDibGetBits(dib)), size_t(dib->biSizeImage));
  };
  tarn_test::WriteFile(numpy.file("a.bin"), bytes(a.get()));
  tarn_test::WriteFile(numpy.file("b.bin"), bytes(b.get()));
  std::string cases;
  const float half = 0.5f, whole = 1.0f;
  for (double progress : {0.0, 0.25, 0.5, 1.0}) {
    SCOPED_TRACE(progress);
    const std::string p = std::to_string(progress);
    ASSERT_EQ(Transition(fade.get(), dst.get(), a.get(), b.get(), progress), S_OK);
    tarn_test::WriteFile(numpy.file("cooked" + p), bytes(dst.get()));
    // Each line holds a file name, the progress and the amount. At 0.25 this one reads
    // "cooked0.250000 0.250000 1", since to_string prints six decimals.
    cases += "cooked" + p + " " + p + " 1\n";
    ASSERT_EQ(KvVideoPlugin_ApplyTransition(dst.get(), nullptr, nullptr, 0, nullptr, 0, a.get(), nullptr, nullptr, 0,
                                            nullptr, 0, b.get(), nullptr, nullptr, 0, nullptr, 0, &record,
                                            factory_.get(), progress, 0, KVVFX_NO_LIMIT, 0),
              S_OK);
    tarn_test::WriteFile(numpy.file("plain" + p), bytes(dst.get()));
    cases += "plain" + p + " " + p + " 1\n";
    // The states are the raw four bytes of each float. Automation progress is fixed at 0.5 while
    // the fade's own progress varies, so the amount is 0.5 + (1 - 0.5) * 0.5 = 0.75 in each round.
    ASSERT_EQ(KvVideoPlugin_ApplyTransitionCooked(dst.get(), nullptr, nullptr, 0, nullptr, 0, a.get(), nullptr,
                                                  nullptr, 0, nullptr, 0, b.get(), nullptr, nullptr, 0, nullptr, 0,
                                                  factory_.get(), stated.get(), statedParams.get(), 4,
                                                  reinterpret_cast<const BYTE*>(&half), 4,
                                                  reinterpret_cast<const BYTE*>(&whole), 0.5, progress, 0),
              S_OK);
    tarn_test::WriteFile(numpy.file("states" + p), bytes(dst.get()));
    cases += "states" + p + " " + p + " 0.75\n";
  }
  KvVideoFilterCache_UnInit(&record);
  tarn_test::WriteFile(numpy.file("cases.txt"), cases);
  // The captured text carries no exit status, so the shell appends it as a line that can be
  // searched for.
  const std::string report = imagingtest::RunCapture(
      std::string(imagingtest::Python()) + " " + tarn_test::DataDir() +
      "/../tarn/tarnk/imageproc/vfx/crossfade_reference.py " + numpy.path() + " 2>&1; echo exit $?");
  EXPECT_NE(report.find("exit 0"), std::string::npos) << report;
  // The last case has to appear in the report, which shows that the script got through the whole
  // list.
  EXPECT_NE(report.find("states1.000000 1.000000 0.75"), std::string::npos) << report;
  // A type-27 destination goes through a private 32-bit copy and back.
  DibPtr rgb24 = MakeDib(KVPT_RGB24, 32, 8);
  ASSERT_EQ(Transition(fade.get(), rgb24.get(), a.get(), b.get(), 1.0), S_OK);
  EXPECT_EQ(imagingtest::Row(rgb24.get(), 0)[0], Px32(b.get(), 0, 7)[0]);  // bottom-up row 0 is line 7
  // A float destination makes float surfaces; the 32-bit sources are converted.
  DibPtr floats = MakeDib(KVPT_RGBAF, 32, 8);
  // At progress 0 the result is picture a alone, whose red of 255 becomes 1.0.
  ASSERT_EQ(Transition(fade.get(), floats.get(), a.get(), b.get(), 0.0), S_OK);
  float red = 0;
  // Red is the third float of a pixel, so it starts at byte 8. It is the same all over picture a,
  // so the choice of line does not matter.
  std::memcpy(&red, imagingtest::Row(floats.get(), 0) + 8, 4);
  EXPECT_NEAR(red, 1.0f, 1e-6f);
}

// Hands a one-input plug-in two inputs and expects the error to come back with the prefilled
// destination intact.
TEST_F(VfxApply, ARefusedSetupLeavesTheDestinationAlone) {
  DibPtr a = MakeDib(KVPT_RGB32, 8, 8), b = MakeDib(KVPT_RGB32, 8, 8), dst = MakeDib(KVPT_RGB32, 8, 8);
  std::memset(imagingtest::Row(dst.get(), 7), 0x5A, 8 * 8 * 4);
  auto invert = Create(kInvert);  // one input at most
  EXPECT_EQ(Transition(invert.get(), dst.get(), a.get(), b.get(), 0.5), E_INVALIDARG);
  // 0x5A is the fill byte; a render or a clear before Setup was checked would have replaced it.
  EXPECT_EQ(Px32(dst.get(), 3, 3)[1], 0x5A);
  // The doubles are compared exactly, so the function has to return these very values.
  EXPECT_EQ(KvVideoPlugin_QualityOf(0x12), 0.75);
  EXPECT_EQ(KvVideoPlugin_QualityOf(0x13), 0.9);
  EXPECT_EQ(KvVideoPlugin_QualityOf(0), 1.0);
  // The source is valid here, so the error comes from the null destination alone.
  EXPECT_EQ(Filter(invert.get(), nullptr, a.get()), E_POINTER);
}

}  // namespace
