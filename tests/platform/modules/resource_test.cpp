// Resources of a module built by the resource compiler, and of its language
// file, read back through the Win32 resource functions.
#include "platform/modules/resource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/resmodule/resmodule_ids.h"
#include "platform/lasterror.h"
#include "platform/modules/module.h"
#include "platform/files/pathmap.h"
#include "support/test_env.h"
#include "tests/platform/modules/resource_bytes.h"

namespace {

std::string ResModulePath() { return tarn_test::BuildDir() + "/tests/fixtures/resmodule.so"; }
std::string LanguagePath() { return tarn_test::BuildDir() + "/tests/fixtures/resmodule.LNG"; }

using tarn_test::LeBytes;

std::vector<BYTE> Bytes(HMODULE m, LPCWSTR name, LPCWSTR type) {
  return tarn_test::ResourceBytes(m, FindResourceW(m, name, type));
}

class ResourceModule : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryW(Plat_LinuxToWinPath(ResModulePath()).c_str());
    ASSERT_NE(module_, nullptr) << ResModulePath();
    lang_ = LoadLibraryExW(Plat_LinuxToWinPath(LanguagePath()).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(lang_, nullptr) << LanguagePath();
  }
  void TearDown() override {
    if (lang_) FreeLibrary(lang_);
    if (module_) FreeLibrary(module_);
  }
  HMODULE module_ = nullptr;
  HMODULE lang_ = nullptr;
};

TEST_F(ResourceModule, StringsLoadByIdFromModuleAndLanguageFile) {
  WCHAR buf[64];
  EXPECT_EQ(LoadStringW(module_, IDS_GREETING, buf, 64), 12);
  EXPECT_EQ(std::u16string(buf), u"Hello, world");
  EXPECT_EQ(LoadStringW(module_, IDS_TEMPO, buf, 64), 22);
  EXPECT_EQ(std::u16string(buf), u"Tempo: \"120\" BPM\n\tfast");
  // Second block (id / 16 + 1 = 2); UTF-8 in the script becomes UTF-16.
  EXPECT_EQ(LoadStringW(module_, IDS_SIZE, buf, 64), 7);
  EXPECT_EQ(std::u16string(buf), u"Größe ♪");

  EXPECT_EQ(LoadStringW(lang_, IDS_GREETING, buf, 64), 11);
  EXPECT_EQ(std::u16string(buf), u"Hallo, Welt");
  // The language file translates only some strings.
  buf[0] = u'x';
  EXPECT_EQ(LoadStringW(lang_, IDS_TEMPO, buf, 64), 0);
  EXPECT_EQ(buf[0], 0);
}

TEST_F(ResourceModule, LoadStringTruncatesAndOffersReadOnlyPointer) {
  WCHAR buf[6] = {u'?', u'?', u'?', u'?', u'?', u'?'};
  EXPECT_EQ(LoadStringW(module_, IDS_GREETING, buf, 6), 5);
  EXPECT_EQ(std::u16string(buf), u"Hello");
  WCHAR one[1] = {u'?'};
  EXPECT_EQ(LoadStringW(module_, IDS_GREETING, one, 1), 0);
  EXPECT_EQ(one[0], 0);

  // Size 0: the buffer receives a pointer to the text inside the resource.
  const WCHAR* text = nullptr;
  EXPECT_EQ(LoadStringW(module_, IDS_GREETING, reinterpret_cast<LPWSTR>(&text), 0), 12);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text, 12), u"Hello, world");

  // Missing: an empty slot of an existing block, a block that does not exist.
  WCHAR buf2[8] = {u'?'};
  EXPECT_EQ(LoadStringW(module_, IDS_EMPTY_SLOT, buf2, 8), 0);
  EXPECT_EQ(buf2[0], 0);
  EXPECT_EQ(LoadStringW(module_, 4000, buf2, 8), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
}

TEST_F(ResourceModule, LanguageFileDialogHasDlgTemplateExLayout) {
  LeBytes e;
  e.W(1).W(0xFFFF).D(0).D(0).D(0x80C00040)  // dlgVer, signature, helpID, exStyle, DS_SETFONT|WS_POPUP|WS_CAPTION
      .W(1).W(0).W(0).W(120).W(40)           // cDlgItems, x, y, cx, cy
      .W(0).W(0).S(u"Einstellungen")         // no menu, default class, title
      .W(9).W(0).B(0).B(1).S(u"Tahoma")      // point size, weight, italic, charset, typeface
      .Align4()
      .D(0).D(0).D(0x50010000)               // helpID, exStyle, WS_CHILD|WS_VISIBLE|WS_TABSTOP|BS_PUSHBUTTON
      .W(5).W(6).W(50).W(14).D(2)            // x, y, cx, cy, IDCANCEL
      .W(0xFFFF).W(0x80).S(u"Abbrechen")     // Button class, text
      .W(0);                                 // no creation data
  HRSRC r = FindResourceExW(lang_, RT_DIALOG, MAKEINTRESOURCEW(IDD_SETTINGS), MAKELANGID(0x07, 0x01));
  ASSERT_NE(r, nullptr);
  auto* p = static_cast<const BYTE*>(LockResource(LoadResource(lang_, r)));
  ASSERT_EQ(SizeofResource(lang_, r), e.b.size());
  EXPECT_EQ(std::vector<BYTE>(p, p + e.b.size()), e.b);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 4, 0u);
}

TEST_F(ResourceModule, ModuleDialogItemsAreDwordAlignedWithDefaultStyles) {
  std::vector<BYTE> d = Bytes(module_, MAKEINTRESOURCEW(IDD_SETTINGS), RT_DIALOG);
  LeBytes e;
  e.W(1).W(0xFFFF).D(0).D(0x00000080)  // WS_EX_TOOLWINDOW
      .D(0x80C800C0)                   // DS_SETFONT|DS_MODALFRAME|WS_POPUP|WS_CAPTION|WS_SYSMENU
      .W(5).W(10).W(20).W(200).W(100)
      .W(0).W(0).S(u"Settings")
      .W(8).W(400).B(0).B(1).S(u"MS Shell Dlg")
      .Align4()
      .D(0).D(0).D(0x50020000)  // LTEXT: SS_LEFT|WS_GROUP
      .W(7).W(9).W(30).W(8).D(0xFFFFFFFF)
      .W(0xFFFF).W(0x82).S(u"Name:").W(0)
      .Align4()
      .D(0).D(0x00000200).D(0x50010080)  // EDITTEXT: default minus WS_BORDER, plus ES_AUTOHSCROLL
      .W(40).W(7).W(100).W(14).D(IDC_NAME)
      .W(0xFFFF).W(0x81).W(0).W(0)
      .Align4()
      .D(0).D(0).D(0x50010003)  // AUTOCHECKBOX
      .W(7).W(30).W(80).W(10).D(IDC_ENABLE)
      .W(0xFFFF).W(0x80).S(u"&Enable").W(0)
      .Align4()
      .D(0).D(0).D(0x50010001)  // DEFPUSHBUTTON
      .W(90).W(80).W(50).W(14).D(1)
      .W(0xFFFF).W(0x80).S(u"OK").W(0)
      .Align4()
      .D(0).D(0).D(0x50010001)  // CONTROL: WS_CHILD|WS_VISIBLE plus the given style
      .W(7).W(50).W(100).W(12).D(1003)
      .S(u"msctls_trackbar32").S(u"").W(0);
  EXPECT_EQ(d, e.b);
}

TEST_F(ResourceModule, MenuTemplate) {
  LeBytes e;
  e.W(0).W(0)                                     // MENUITEMTEMPLATEHEADER
      .W(0x0090).S(u"&File")                      // MF_POPUP | MF_END
      .W(0).W(IDM_OPEN).S(u"&Open...")            //
      .W(0).W(0).S(u"")                           // separator
      .W(0x0081).W(IDM_EXIT).S(u"E&xit");         // MF_GRAYED | MF_END
  EXPECT_EQ(Bytes(module_, MAKEINTRESOURCEW(IDM_MAIN), RT_MENU), e.b);
}

TEST_F(ResourceModule, BitmapIsTheFileWithoutItsFileHeader) {
  std::vector<BYTE> bmp = Bytes(module_, MAKEINTRESOURCEW(IDB_SWATCH), RT_BITMAP);
  ASSERT_EQ(bmp.size(), 70u - 14u);
  auto rd32 = [&](size_t o) { return uint32_t(bmp[o] | bmp[o + 1] << 8 | bmp[o + 2] << 16 | uint32_t(bmp[o + 3]) << 24); };
  EXPECT_EQ(rd32(0), 40u);  // biSize
  EXPECT_EQ(rd32(4), 2u);   // biWidth
  EXPECT_EQ(rd32(8), 2u);   // biHeight
  EXPECT_EQ(bmp[12] | bmp[13] << 8, 1);   // biPlanes
  EXPECT_EQ(bmp[14] | bmp[15] << 8, 24);  // biBitCount
  // First pixel of the bottom row: blue.
  EXPECT_EQ(bmp[40], 255);
  EXPECT_EQ(bmp[41], 0);
}

TEST_F(ResourceModule, IconsAndCursorsAreSplitIntoImagesAndGroups) {
  std::vector<BYTE> group = Bytes(module_, MAKEINTRESOURCEW(IDI_TARN), RT_GROUP_ICON);
  ASSERT_EQ(group.size(), 6u + 2 * 14u);
  EXPECT_EQ(group[2], 1);  // type: icon
  EXPECT_EQ(group[4], 2);  // two images
  for (int k = 0; k < 2; ++k) {
    const BYTE* g = group.data() + 6 + 14 * k;
    EXPECT_EQ(g[0], k + 1);  // width
    WORD id = static_cast<WORD>(g[12] | g[13] << 8);
    std::vector<BYTE> image = Bytes(module_, MAKEINTRESOURCEW(id), RT_ICON);
    EXPECT_EQ(image.size(), static_cast<size_t>(g[8] | g[9] << 8));
    ASSERT_GE(image.size(), 40u);
    EXPECT_EQ(image[0], 40);  // a BITMAPINFOHEADER
  }

  std::vector<BYTE> cgroup = Bytes(module_, MAKEINTRESOURCEW(IDR_POINTER), RT_GROUP_CURSOR);
  ASSERT_EQ(cgroup.size(), 6u + 14u);
  EXPECT_EQ(cgroup[2], 2);
  const BYTE* g = cgroup.data() + 6;
  EXPECT_EQ(g[0] | g[1] << 8, 2);      // width
  EXPECT_EQ(g[2] | g[3] << 8, 4);      // height of image and mask
  EXPECT_EQ(g[6] | g[7] << 8, 32);     // bit count
  WORD id = static_cast<WORD>(g[12] | g[13] << 8);
  std::vector<BYTE> cursor = Bytes(module_, MAKEINTRESOURCEW(id), RT_CURSOR);
  ASSERT_EQ(cursor.size(), static_cast<size_t>(g[8] | g[9] << 8));
  EXPECT_EQ(cursor[0] | cursor[1] << 8, 1);  // hot spot x
  EXPECT_EQ(cursor[2] | cursor[3] << 8, 1);  // hot spot y
  EXPECT_EQ(cursor[4], 40);
}

TEST_F(ResourceModule, RawDataAndNamedTypes) {
  LeBytes e;
  e.W(1).D(2).B('a').B('b').W(u'c');
  EXPECT_EQ(Bytes(module_, MAKEINTRESOURCEW(IDR_BLOB), RT_RCDATA), e.b);
  // Names and types as strings, matched without regard to case.
  std::vector<BYTE> wave = Bytes(module_, u"jingle", u"Wave");
  EXPECT_EQ(std::string(wave.begin(), wave.end()), "RIFF");
  EXPECT_EQ(Bytes(module_, u"#500", RT_RCDATA), e.b);
}

TEST_F(ResourceModule, LookupFailuresAndLanguageFallback) {
  EXPECT_EQ(FindResourceW(module_, MAKEINTRESOURCEW(999), RT_DIALOG), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(FindResourceW(module_, MAKEINTRESOURCEW(1), RT_ACCELERATOR), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
  // German (Austria) finds German (Germany); any language finds what there is.
  EXPECT_NE(FindResourceExW(lang_, RT_DIALOG, MAKEINTRESOURCEW(IDD_SETTINGS), MAKELANGID(0x07, 0x03)), nullptr);
  EXPECT_NE(FindResourceExW(lang_, RT_DIALOG, MAKEINTRESOURCEW(IDD_SETTINGS), MAKELANGID(0x0C, 0x01)), nullptr);
  // A handle from one module is not a resource of another.
  HRSRC r = FindResourceW(lang_, MAKEINTRESOURCEW(IDD_SETTINGS), RT_DIALOG);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(LoadResource(module_, r), nullptr);
  EXPECT_EQ(SizeofResource(module_, r), 0u);
  EXPECT_FALSE(FreeResource(LoadResource(lang_, r)));
}

TEST_F(ResourceModule, EnumeratesTypesNamesAndLanguages) {
  std::vector<std::u16string> types;
  ASSERT_TRUE(EnumResourceTypesW(
      module_,
      [](HMODULE, LPWSTR type, LONG_PTR p) -> BOOL {
        auto* v = reinterpret_cast<std::vector<std::u16string>*>(p);
        v->push_back(IS_INTRESOURCE(type) ? u"#" : type);
        return TRUE;
      },
      reinterpret_cast<LONG_PTR>(&types)));
  // Numbered types first (cursor 1 ... version 16), then WAVE.
  ASSERT_FALSE(types.empty());
  EXPECT_EQ(types.back(), u"WAVE");
  EXPECT_EQ(types.size(), 11u);  // 1 2 3 4 5 6 10 12 14 16 WAVE

  std::vector<WORD> names;
  ASSERT_TRUE(EnumResourceNamesW(
      module_, RT_STRING,
      [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR p) -> BOOL {
        reinterpret_cast<std::vector<WORD>*>(p)->push_back(static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name)));
        return TRUE;
      },
      reinterpret_cast<LONG_PTR>(&names)));
  EXPECT_EQ(names, (std::vector<WORD>{1, 2}));

  std::vector<WORD> langs;
  ASSERT_TRUE(EnumResourceLanguagesW(
      lang_, RT_DIALOG, MAKEINTRESOURCEW(IDD_SETTINGS),
      [](HMODULE, LPCWSTR, LPCWSTR, WORD lang, LONG_PTR p) -> BOOL {
        reinterpret_cast<std::vector<WORD>*>(p)->push_back(lang);
        return TRUE;
      },
      reinterpret_cast<LONG_PTR>(&langs)));
  EXPECT_EQ(langs, (std::vector<WORD>{0x0407}));
}

// A damaged language file is refused whole, never read past its end.
TEST(ResourceSection, DamagedLanguageFilesAreRefused) {
  std::string good = tarn_test::ReadFile(LanguagePath());
  ASSERT_GT(good.size(), 40u);
  tarn_test::TempDir dir;
  auto load = [&](const std::string& bytes) {
    tarn_test::WriteFile(dir.file("x.LNG"), bytes);
    HMODULE m = LoadLibraryW(dir.winPath("x.LNG").c_str());
    if (m) FreeLibrary(m);
    return m != nullptr;
  };
  ASSERT_TRUE(load(good));
  auto patched = [&](size_t at, uint32_t v) {
    std::string s = good;
    for (int k = 0; k < 4; ++k) s[at + k] = static_cast<char>(v >> (8 * k));
    return s;
  };
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"truncated in the data", good.substr(0, good.size() - 1)},
      {"truncated in the directory", good.substr(0, 20)},
      {"empty", std::string()},
      {"bad magic", "XRSC" + good.substr(4)},
      {"unknown version", patched(4, 2)},
      {"count beyond the file", patched(8, 1000)},
      {"data offset beyond the file", patched(12 + 12, 0x10000)},
      {"data size beyond the file", patched(12 + 16, static_cast<uint32_t>(good.size()))},
      {"name string beyond the file", patched(12 + 4, 0x80000000u | 0x7000)},
      {"number id out of range", patched(12, 0x12345)},
      {"entries out of order", patched(12, 50)},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(load(c.bytes)) << c.what;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT)) << c.what;
  }
}

// Slack after the section is allowed, but a file far larger than any
// language file is refused before it is read into memory.
TEST(ResourceSection, AnOversizedLanguageFileIsRefused) {
  tarn_test::TempDir dir;
  tarn_test::WriteFile(dir.file("x.LNG"), tarn_test::ReadFile(LanguagePath()));
  auto loads = [&](std::uintmax_t size) {
    std::filesystem::resize_file(dir.file("x.LNG"), size);  // sparse: nothing is written
    HMODULE m = LoadLibraryW(dir.winPath("x.LNG").c_str());
    if (m) FreeLibrary(m);
    return m != nullptr;
  };
  EXPECT_TRUE(loads(std::uintmax_t{1} << 20));
  EXPECT_FALSE(loads((std::uintmax_t{64} << 20) + 1));
}

TEST(ResourceSection, CodeModuleLoadedAsDataFileOffersItsResources) {
  HMODULE m = LoadLibraryExW(Plat_LinuxToWinPath(ResModulePath()).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(m, nullptr);
  WCHAR buf[32];
  EXPECT_EQ(LoadStringW(m, IDS_GREETING, buf, 32), 12);
  EXPECT_EQ(std::u16string(buf), u"Hello, world");
  FreeLibrary(m);
}

}  // namespace
