// Branding data: archives made with Python's zipfile beside the test
// program, values by section, the work folder kept private and removed, and
// archive names that must not lead out of it.
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/branding.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/pathmap.h"
#include "platform/unicode.h"
#include "support/test_env.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/imaging/dib.h"

namespace {

using OemEntries = std::vector<std::pair<std::string, std::string>>;

std::vector<std::u16string> g_oemLoaded[2];  // paths given to the jpeg and png stand-ins
// Both loaders return this one address, which lets a test recognise their result. It is not
// allocated, so it must not be passed to KvDibFree.
BITMAPINFOHEADER g_oemPicture{};
// Notes the path and reads nothing, so the splash archives do not need to contain a picture at
// all.
BITMAPINFOHEADER* OemJpegStandIn(LPCWSTR path) {
  g_oemLoaded[0].push_back(path);
  return &g_oemPicture;
}
BITMAPINFOHEADER* OemPngStandIn(LPCWSTR path) {
  g_oemLoaded[1].push_back(path);
  return &g_oemPicture;
}

// Used to build one archive for each name. The cases in PicturesAreFilesOfTheWorkFolderOnly have
// to use the same spellings, because UseArchive looks the archive up by name.
const char* const kOemSplashNames[] = {"Splash.JPG", "splash.png", "splash.bmp", "../splash.png", "sub\\\\splash.png"};

// Maps an archive's name to its entries, each a name and its content. Archives() walks this twice
// and numbers the files by position, so it depends on the fixed order of std::map.
std::map<std::string, OemEntries> ArchiveContents() {
  std::map<std::string, OemEntries> a;
  // "build" and "name" stand in both sections with different values, which shows where a value was
  // taken from; "company" is in [oem] alone and shows the fallback.
  a["values"] = {{"settings.ini",
                  "[partner]\nname=Partner Name\nbuild=7\n"
                  "[oem]\nbuild=0x10\nname=Oem Name\ncompany=Oem Co\nspaced=  42\nword=abc\n"
                  "homeurl=https://example.net/\nudatfile=123456789\nintroproject=12345678\nlogo=yes\n"}};
  a["nosettings"] = {{"other.ini", "[oem]\n"}};
  a["icon"] = {{"settings.ini", "[oem]\nappicon=icon.ico\n"}, {"icon.ico", "ICON"}};
  for (const char* splash : kOemSplashNames)
    a[std::string("splash:") + splash] = {{"settings.ini", std::string("[oem]\nsplash=") + splash + "\n"}};
  // One entry climbs two folders up, while the splash itself has a harmless name.
  a["climbing"] = {{"settings.ini", "[oem]\nsplash=s.png\n"}, {"../../escaped.txt", "x"}, {"s.png", "p"}};
  a["real"] = {{"settings.ini", "[oem]\nsplash=real.png\n"},
               {"real.png", tarn_test::ReadFile(tarn_test::DataDir() + "/../fuzz/corpus/pictures/rgb8.png")}};
  a["full"] = {{"settings.ini", "[oem]\nbuild=3\nname=N\nsplash=s.png\nappicon=i.ico\n"}, {"s.png", "png"},
               {"i.ico", "ico"}};
  return a;
}

// Each test gets a temporary folder of its own through TMPDIR and puts its data file beside the
// test program, where KvOem_Init finds it by name alone. Leftovers of a work folder can then be
// seen with TempEntries.
class Branding : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    hadTmp_ = tmp != nullptr;
    // Copied before setenv, which may make the pointer from getenv invalid.
    if (hadTmp_) savedTmp_ = tmp;
    setenv("TMPDIR", temp_.path().c_str(), 1);
    WCHAR module[MAX_PATH];
    ASSERT_GT(KvGetModuleFileName(nullptr, module, MAX_PATH), 0u);
    std::string exe;
    ASSERT_TRUE(Plat_WinToLinuxPath(module, &exe));
    exeFolder_ = std::filesystem::path(exe).parent_path().string();
    // The process id keeps test programs that run at the same time from overwriting each other's
    // data file.
    dataName_ = "branding_test_" + std::to_string(getpid()) + ".oemdat";
    for (auto& l : g_oemLoaded) l.clear();
    KvOem_SetPictureLoaders(OemJpegStandIn, OemPngStandIn);
  }
  void TearDown() override {
    KvOem_SetPictureLoaders(nullptr, nullptr);
    // Removing a file that does not exist is no error, so tests that wrote no archive pass here
    // too.
    std::filesystem::remove(DataPath());
    if (hadTmp_) setenv("TMPDIR", savedTmp_.c_str(), 1);
    else unsetenv("TMPDIR");
  }
  std::string DataPath() const { return exeFolder_ + "/" + dataName_; }
  std::u16string DataName() const { return Plat_FromUtf8(dataName_); }

  // Puts the archive of that name beside the test program.
  void UseArchive(const std::string& name) {
    // A failed assertion in this helper leaves the helper only, not the test that called it; at()
    // throws for a name that is not in the map.
    const std::string& bytes = Archives().at(name);
    ASSERT_FALSE(bytes.empty()) << name;
    ASSERT_TRUE(tarn_test::WriteFile(DataPath(), bytes));
  }
  // Every archive of the suite, written by Python's zipfile in one run (its
  // start-up is the slow part) with the entries' names as given.
  static const std::map<std::string, std::string>& Archives() {
    // Built on first use and kept for the whole run, so Python starts once for all tests.
    static const std::map<std::string, std::string> archives = [] {
      tarn_test::TempDir dir;
      // The arguments repeat for each archive: its path, the number of entries, then a name and a
      // content file for each entry. For example "archive0 2 settings.ini entry0 icon.ico entry1"
      // writes one archive with two entries.
      std::string cmd = "python3 -c 'import sys,zipfile\n"
                        "a=sys.argv[1:]\n"
                        "while a:\n"
                        "  z=zipfile.ZipFile(a[0],\"w\",zipfile.ZIP_DEFLATED); n=int(a[1]); a=a[2:]\n"
                        "  [z.write(a[i+1],a[i]) for i in range(0,2*n,2)]; z.close(); a=a[2*n:]\n"
                        "'";
      // Content files are numbered across all archives, because entry names such as settings.ini
      // occur in many of them.
      int file = 0, archive = 0;
      for (const auto& [name, entries] : ArchiveContents()) {
        cmd += " " + dir.file("archive" + std::to_string(archive++)) + " " + std::to_string(entries.size());
        for (const auto& [entry, content] : entries) {
          std::string path = dir.file("entry" + std::to_string(file++));
          tarn_test::WriteFile(path, content);
          // The quotes keep the shell from changing the entry name; a name that contains a single
          // quote itself would break the command.
          cmd += " '" + entry + "' " + path;
        }
      }
      std::map<std::string, std::string> out;
      // A failed run gives an empty map, and the static keeps it, so later calls of UseArchive
      // throw instead of starting Python again.
      if (std::system(cmd.c_str()) != 0) return out;
      // Counts from the start again; the second walk has the same order, so each number leads back
      // to the same archive.
      archive = 0;
      for (const auto& [name, entries] : ArchiveContents())
        out[name] = tarn_test::ReadFile(dir.file("archive" + std::to_string(archive++)));
      return out;
    }();
    return archives;
  }
  // Reports a failure but does not stop the test, so callers have to check for null. A handle
  // returned here must be given to KvOem_Done, which removes its work folder.
  HKVOEM Open(LPCWSTR section = nullptr) {
    HKVOEM oem = nullptr;
    EXPECT_EQ(KvOem_Init(&oem, section, DataName().c_str(), u"settings.ini", nullptr), S_OK);
    return oem;
  }
  // What the temporary folder holds besides nothing.
  std::vector<std::string> TempEntries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(temp_.path())) names.push_back(e.path().filename());
    return names;
  }
  // Gives an empty string when the path cannot be converted.
  static std::string Linux(LPCWSTR win) {
    std::string p;
    Plat_WinToLinuxPath(win, &p);
    return p;
  }

  tarn_test::TempDir temp_;     // the temporary folder while the test runs
  tarn_test::TempDir content_;  // a folder outside the work folder
  std::string exeFolder_, dataName_, savedTmp_;
  // Tells an unset TMPDIR from one set to an empty string, so that TearDown restores the right
  // one.
  bool hadTmp_ = false;
};

TEST_F(Branding, ValuesComeFromTheSectionThenOem) {
  UseArchive("values");
  HKVOEM oem = Open();
  ASSERT_NE(oem, nullptr);
  DWORD n = 99;
  EXPECT_EQ(KvOem_GetBuild(oem, &n, 5), S_OK);
  // The setting is "0x10", so hexadecimal numbers are read too.
  EXPECT_EQ(n, 16u);
  const struct {
    const char16_t* key;
    HRESULT hr;
    DWORD value;
  } numbers[] = {{u"spaced", S_OK, 42}, {u"word", S_OK, 0}, {u"missing", E_FAIL, 5}, {u"", E_INVALIDARG, 5}};
  for (const auto& c : numbers) {
    EXPECT_EQ(KvOem_GetDWORD(oem, c.key, &n, 5), c.hr);
    EXPECT_EQ(n, c.value);
  }
  BOOL logo = FALSE;
  EXPECT_EQ(KvOem_HasLogo(oem, &logo), S_OK);
  EXPECT_TRUE(logo);

  WCHAR text[64];
  EXPECT_EQ(KvOem_GetOemName(oem, text, 64, u"def"), S_OK);
  EXPECT_EQ(std::u16string(text), u"Oem Name");
  EXPECT_EQ(KvOem_GetUrl(oem, 0, text, 64, nullptr), S_OK);
  EXPECT_EQ(std::u16string(text), u"https://example.net/");
  // There is no address number 2, yet the default still reaches the buffer, so the caller has a
  // usable text even after an error.
  EXPECT_EQ(KvOem_GetUrl(oem, 2, text, 64, u"def"), E_INVALIDARG);
  EXPECT_EQ(std::u16string(text), u"def");
  EXPECT_EQ(KvOem_GetMarquee(oem, text, 4, u"default"), E_FAIL);
  EXPECT_EQ(std::u16string(text), u"def");  // the default, cut to the buffer

  // A file name too long for the buffer is not cut into another name, nor
  // is one that fills it without room for its terminator.
  WCHAR nine[9] = u"x";
  // The value has nine characters and needs ten places. The refused call also empties the buffer,
  // so the "x" from before is gone.
  EXPECT_EQ(KvOem_GetUDATFile(oem, nine, 9, nullptr), KVERR_BUFFERTOOSMALL);
  EXPECT_EQ(std::u16string(nine), u"");
  // Eight characters fit into eight places only without a terminator, so this is refused; with
  // nine places the same value fits exactly.
  EXPECT_EQ(KvOem_GetIntroProject(oem, nine, 8, nullptr), KVERR_BUFFERTOOSMALL);
  EXPECT_EQ(std::u16string(nine), u"");
  EXPECT_EQ(KvOem_GetIntroProject(oem, nine, 9, nullptr), S_OK);
  EXPECT_EQ(std::u16string(nine), u"12345678");
  KvOem_Done(oem);

  // With a section named, its values come first and "oem" fills the rest.
  oem = Open(u"partner");
  ASSERT_NE(oem, nullptr);
  EXPECT_EQ(KvOem_GetOemName(oem, text, 64, nullptr), S_OK);
  EXPECT_EQ(std::u16string(text), u"Partner Name");
  EXPECT_EQ(KvOem_GetCompanyName(oem, text, 64, nullptr), S_OK);
  EXPECT_EQ(std::u16string(text), u"Oem Co");
  EXPECT_EQ(KvOem_GetBuild(oem, &n, 0), S_OK);
  EXPECT_EQ(n, 7u);
  KvOem_Done(oem);
  // Both handles are closed by now, and neither may leave its work folder behind.
  EXPECT_TRUE(TempEntries().empty());
}

TEST_F(Branding, FailedOpeningsLeaveNothingBehind) {
  // Starts as a value other than null, so the check for null proves that a failed call sets it.
  HKVOEM oem = reinterpret_cast<HKVOEM>(1);
  // No data file.
  EXPECT_EQ(KvOem_Init(&oem, nullptr, DataName().c_str(), nullptr, nullptr), E_FAIL);
  EXPECT_EQ(oem, nullptr);
  // Not a zip archive.
  ASSERT_TRUE(tarn_test::WriteFile(DataPath(), "[oem]\nbuild=1\n"));
  EXPECT_TRUE(FAILED(KvOem_Init(&oem, nullptr, DataName().c_str(), nullptr, nullptr)));
  EXPECT_EQ(oem, nullptr);
  // A zip archive without the settings file.
  UseArchive("nosettings");
  EXPECT_TRUE(FAILED(KvOem_Init(&oem, nullptr, DataName().c_str(), u"settings.ini", nullptr)));
  EXPECT_EQ(oem, nullptr);
  EXPECT_TRUE(TempEntries().empty());
  EXPECT_EQ(KvOem_Init(nullptr, nullptr, nullptr, nullptr, nullptr), E_INVALIDARG);
}

TEST_F(Branding, TheWorkFolderIsPrivateAndRemovedWithoutFollowingLinks) {
  UseArchive("icon");
  HKVOEM oem = Open();
  ASSERT_NE(oem, nullptr);
  // Taken before KvOem_Done, because the handle must not be read after that call.
  std::string work = Linux(oem->workFolder);
  struct stat st {};
  ASSERT_EQ(stat(work.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(std::filesystem::path(work).parent_path().parent_path(), std::filesystem::path(temp_.path()));

  WCHAR icon[MAX_PATH];
  EXPECT_EQ(KvOem_GetAppIconFilename(oem, icon, MAX_PATH, nullptr), S_OK);
  // The file has to be read now: KvOem_Done removes it with the work folder.
  EXPECT_EQ(tarn_test::ReadFile(Linux(icon)), "ICON");

  // A link planted in the work folder goes; its target stays.
  std::string outside = content_.file("keep.txt");
  tarn_test::WriteFile(outside, "keep");
  // A recursive removal that followed this link would empty content_ and delete keep.txt with it.
  std::filesystem::create_directory_symlink(content_.path(), work + "/linked-folder");
  std::filesystem::create_symlink(outside, work + "/linked-file");
  KvOem_Done(oem);
  // symlink_status does not follow links, so anything left under this name would be noticed.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(work)));
  EXPECT_EQ(tarn_test::ReadFile(outside), "keep");
  EXPECT_TRUE(TempEntries().empty());
}

TEST_F(Branding, PicturesAreFilesOfTheWorkFolderOnly) {
  const struct {
    const char* splash;
    HRESULT hr;
    int loader;  // 0 jpeg, 1 png, -1 none
  } cases[] = {
      {"Splash.JPG", S_OK, 0},
      {"splash.png", S_OK, 1},
      {"splash.bmp", S_OK, -1},
      {"../splash.png", KVERR_BADFILENAME, -1},
      {"sub\\\\splash.png", KVERR_BADFILENAME, -1},
  };
  for (const auto& c : cases) {
    // The lists keep growing over the cases, so they are emptied to make the count below belong to
    // one case.
    for (auto& l : g_oemLoaded) l.clear();
    UseArchive(std::string("splash:") + c.splash);
    HKVOEM oem = Open();
    ASSERT_NE(oem, nullptr);
    // A marker that no loader returns. Where no loader runs, it must still be there afterwards,
    // even for splash.bmp, where the call reports S_OK.
    BITMAPINFOHEADER* dib = reinterpret_cast<BITMAPINFOHEADER*>(1);
    EXPECT_EQ(KvOem_GetSplashDib(oem, &dib), c.hr) << c.splash;
    for (int i = 0; i < 2; ++i) {
      // Checks the other loader as well, so a picture given to the wrong one is found.
      // "Splash.JPG" shows that the extension is matched without regard to case.
      if (i != c.loader) {
        EXPECT_TRUE(g_oemLoaded[i].empty()) << c.splash;
        continue;
      }
      ASSERT_EQ(g_oemLoaded[i].size(), 1u) << c.splash;
      // The work folder's path ends in its own separator, so the name is added directly, in the
      // spelling of the settings file.
      EXPECT_EQ(g_oemLoaded[i][0], std::u16string(oem->workFolder) + Plat_FromUtf8(c.splash));
      EXPECT_EQ(dib, &g_oemPicture);
    }
    if (c.loader < 0) {
      EXPECT_EQ(dib, reinterpret_cast<BITMAPINFOHEADER*>(1)) << c.splash;
    }
    KvOem_Done(oem);
  }

  // An archive entry named to climb out writes nothing outside.
  UseArchive("climbing");
  HKVOEM oem = Open();
  ASSERT_NE(oem, nullptr);
  BITMAPINFOHEADER* dib = nullptr;
  // The archive opens, but the splash cannot be had although its own entry is harmless.
  EXPECT_TRUE(FAILED(KvOem_GetSplashDib(oem, &dib)));
  KvOem_Done(oem);
  // Runs after KvOem_Done, so it looks for what was written into the temporary folder but outside
  // the removed work folder.
  for (const auto& e : std::filesystem::recursive_directory_iterator(temp_.path()))
    EXPECT_NE(e.path().filename(), "escaped.txt");
  EXPECT_FALSE(std::filesystem::exists(exeFolder_ + "/escaped.txt"));
  EXPECT_TRUE(TempEntries().empty());
}

TEST_F(Branding, TheSplashLoadsWithTheKernelsPictureLoaders) {
  // Null puts the kernel's own loaders back in place of those set by SetUp, so a real PNG is
  // decoded.
  KvOem_SetPictureLoaders(nullptr, nullptr);
  UseArchive("real");
  HKVOEM oem = Open();
  ASSERT_NE(oem, nullptr);
  BITMAPINFOHEADER* dib = nullptr;
  EXPECT_EQ(KvOem_GetSplashDib(oem, &dib), S_OK);
  ASSERT_NE(dib, nullptr);
  EXPECT_GT(dib->biWidth, 0);
  // The caller owns the picture and has to free it.
  KvDibFree(dib, 0);
  KvOem_Done(oem);
}

TEST_F(Branding, MutatedArchivesStayInBounds) {
  UseArchive("full");
  std::string original = tarn_test::ReadFile(DataPath());
  ASSERT_FALSE(original.empty());
  // The fixed seed gives the same damaged archives on each run, so a failing round can be
  // repeated.
  std::mt19937 rng(1234);
  for (int round = 0; round < 100; ++round) {
    std::string bytes = original;
    int flips = 1 + static_cast<int>(rng() % 8);
    // Overwrites one to eight places with random bytes; a place can be hit twice or get the value
    // it had.
    for (int i = 0; i < flips; ++i) bytes[rng() % bytes.size()] = static_cast<char>(rng() & 0xFF);
    // Every fifth round also cuts the file at a random length, possibly to nothing.
    if (round % 5 == 0) bytes.resize(rng() % bytes.size());
    ASSERT_TRUE(tarn_test::WriteFile(DataPath(), bytes));
    HKVOEM oem = nullptr;
    // A damaged archive may be refused, but then no handle may come back; one that still opens
    // goes through the calls below.
    if (FAILED(KvOem_Init(&oem, nullptr, DataName().c_str(), u"settings.ini", nullptr))) {
      EXPECT_EQ(oem, nullptr);
      continue;
    }
    DWORD n = 0;
    WCHAR text[MAX_PATH];
    BITMAPINFOHEADER* dib = nullptr;
    // The results are ignored, because damaged data may give any value or error. What counts is
    // that the calls return and that the work folder is gone at the end.
    KvOem_GetBuild(oem, &n, 0);
    KvOem_GetOemName(oem, text, MAX_PATH, nullptr);
    KvOem_GetSplashDib(oem, &dib);
    KvOem_GetAppIconFilename(oem, text, MAX_PATH, nullptr);
    KvOem_Done(oem);
  }
  EXPECT_TRUE(TempEntries().empty());
}

}  // namespace
