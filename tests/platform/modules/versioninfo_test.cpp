// Version information read from module files.
#include "platform/modules/versioninfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/lasterror.h"
#include "platform/files/pathmap.h"
#include "support/test_env.h"

namespace {

std::u16string ModuleFile() { return Plat_LinuxToWinPath(tarn_test::BuildDir() + "/tests/fixtures/resmodule.so"); }

// Asks for the size first, then fetches a block of exactly that size. The handle starts at 1 so
// that the check for 0 proves the call wrote it. A size of 0 skips the second call and gives an
// empty vector.
std::vector<BYTE> ReadBlock(const std::u16string& file) {
  DWORD handle = 1;
  DWORD size = GetFileVersionInfoSizeW(file.c_str(), &handle);
  EXPECT_EQ(handle, 0u);
  std::vector<BYTE> block(size);
  if (size) {
    EXPECT_TRUE(GetFileVersionInfoW(file.c_str(), 0, size, block.data()));
  }
  return block;
}

std::u16string QueryText(const void* block, const char16_t* path) {
  LPVOID p = nullptr;
  UINT len = 0;
  if (!VerQueryValueW(block, path, &p, &len) || !len) return u"<none>";
  return std::u16string(static_cast<const WCHAR*>(p), len - 1);
}

TEST(VersionInfo, FixedInfoAndStringsOfAModuleFile) {
  std::vector<BYTE> block = ReadBlock(ModuleFile());
  ASSERT_GT(block.size(), sizeof(VS_FIXEDFILEINFO));

  LPVOID p = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", &p, &len));
  ASSERT_EQ(len, sizeof(VS_FIXEDFILEINFO));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(p);
  EXPECT_EQ(fixed->dwSignature, VS_FFI_SIGNATURE);
  EXPECT_EQ(fixed->dwStrucVersion, VS_FFI_STRUCVERSION);
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00050000u);
  // The low half packs two 16-bit parts: 265 is 0x00000109, so 0 and 265. With 0x00050000 above it
  // the version is 5.0.0.265.
  EXPECT_EQ(fixed->dwFileVersionLS, 265u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00050000u);
  EXPECT_EQ(fixed->dwFileFlagsMask, VS_FFI_FILEFLAGSMASK);
  EXPECT_EQ(fixed->dwFileFlags, VS_FF_PRERELEASE);
  EXPECT_EQ(fixed->dwFileOS, VOS_NT_WINDOWS32);
  EXPECT_EQ(fixed->dwFileType, VFT_DLL);

  EXPECT_EQ(QueryText(block.data(), u"\\StringFileInfo\\040904B0\\FileVersion"), u"5.0.265");
  // Path parts match without regard to case: both the table name and the value name are spelled
  // differently here.
  EXPECT_EQ(QueryText(block.data(), u"\\StringFileInfo\\040904b0\\companyname"), u"Tarn Test");
  EXPECT_EQ(QueryText(block.data(), u"\\StringFileInfo\\040904B0\\ProductName"), u"<none>");
  EXPECT_EQ(QueryText(block.data(), u"\\StringFileInfo\\040704B0\\FileVersion"), u"<none>");

  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &p, &len));
  ASSERT_EQ(len, 4u);
  // The translation is two little-endian words, language and code page. 0x0409 and 1200, which is
  // 0x04B0, together spell the table name 040904B0 used in the paths above.
  const auto* t = static_cast<const BYTE*>(p);
  EXPECT_EQ(t[0] | t[1] << 8, 0x0409);
  EXPECT_EQ(t[2] | t[3] << 8, 1200);
}

TEST(VersionInfo, TruncatedCopyIsNeverReadPastItsEnd) {
  std::u16string file = ModuleFile();
  DWORD size = GetFileVersionInfoSizeW(file.c_str(), nullptr);
  ASSERT_GT(size, 100u);
  // Only the fixed info and part of the string block fit.
  std::vector<BYTE> block(120, 0xCC);
  // A buffer smaller than the full size is accepted and filled as far as it goes. The queries
  // below must then respect the cut, finding the fixed info but neither the string nor the
  // translation.
  ASSERT_TRUE(GetFileVersionInfoW(file.c_str(), 0, static_cast<DWORD>(block.size()), block.data()));
  LPVOID p = nullptr;
  UINT len = 0;
  EXPECT_TRUE(VerQueryValueW(block.data(), u"\\", &p, &len));
  EXPECT_EQ(QueryText(block.data(), u"\\StringFileInfo\\040904B0\\FileVersion"), u"<none>");
  EXPECT_FALSE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &p, &len));
}

TEST(VersionInfo, FilesWithoutVersionInformation) {
  tarn_test::TempDir dir;
  // A language file with no version resource, and a file that is not a module at all.
  std::string lng = tarn_test::ReadFile(tarn_test::BuildDir() + "/tests/fixtures/resmodule.LNG");
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("a.LNG"), lng));
  // The language file is a readable module, so the failure names the absent resource type. For the
  // two files below just the zero size is checked.
  EXPECT_EQ(GetFileVersionInfoSizeW(dir.winPath("a.LNG").c_str(), nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("b.txt"), "not a module"));
  EXPECT_EQ(GetFileVersionInfoSizeW(dir.winPath("b.txt").c_str(), nullptr), 0u);
  EXPECT_EQ(GetFileVersionInfoSizeW(dir.winPath("missing.dll").c_str(), nullptr), 0u);
}

}  // namespace
