/*
 * Checks the calls that resolve paths, read and set file attributes, form temporary names and
 * describe drives. Much of it pins down the Win32 size convention: a buffer that is too small
 * yields the size needed with the terminator, while success yields the length without it. Several
 * tests change environment variables such as TMPDIR and TARN_DRIVE_X, which the whole process
 * shares, so they put them back or unset them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>

#include "platform/files/file.h"
#include "platform/files/fileattr.h"
#include "platform/files/fullpath.h"
#include "platform/files/pathmap.h"
#include "platform/files/tempfile.h"
#include "platform/unicode.h"
#include "platform/files/volume.h"
#include "support/test_env.h"

namespace {

using tarn_test::TempDir;

// Gives the full path, or "<fail>" when the call returns 0 or needs more than MAX_PATH characters.
// In the second case n is a size and not a length, so buf must not be read with it.
std::u16string Full(const std::u16string& in) {
  WCHAR buf[MAX_PATH];
  DWORD n = GetFullPathNameW(in.c_str(), MAX_PATH, buf, nullptr);
  return n && n < MAX_PATH ? std::u16string(buf, n) : std::u16string(u"<fail>");
}

TEST(FullPath, ResolvesDotsByTextAgainstTheCurrentFolder) {
  std::u16string cwd = Plat_CurrentDirectory();
  ASSERT_EQ(cwd.substr(0, 3), u"Z:\\");
  // At the root the current folder is "Z:\", which already ends in a separator; elsewhere one must
  // be added before a name.
  std::u16string sep = cwd.size() > 3 ? u"\\" : u"";
  struct Case {
    std::u16string in, out;
  };
  const Case cases[] = {
      {u"Z:\\a\\b\\..\\c\\.\\d.wav", u"Z:\\a\\c\\d.wav"},
      {u"Z:/a//b/", u"Z:\\a\\b\\"},
      {u"Z:\\..\\..\\x", u"Z:\\x"},
      {u"z:\\a", u"Z:\\a"},
      {u"Z:", u"Z:\\"},
      {u"\\tmp\\x", u"Z:\\tmp\\x"},
      {u"loop.wav", cwd + sep + u"loop.wav"},
      {u".\\sub\\..\\loop.wav", cwd + sep + u"loop.wav"},
      {u"\\\\?\\Z:\\a\\..\\b", u"\\\\?\\Z:\\a\\..\\b"},
  };
  for (const Case& c : cases) EXPECT_EQ(Full(c.in), c.out) << Plat_ToUtf8(c.in);
}

TEST(FullPath, BufferSizesFollowTheWin32Convention) {
  std::u16string longName = u"Z:\\" + std::u16string(300, u'x');
  WCHAR small[MAX_PATH];
  // Too long for the buffer: the size needed, terminator included.
  EXPECT_EQ(GetFullPathNameW(longName.c_str(), MAX_PATH, small, nullptr), 304u);
  std::u16string big(400, u'\0');
  LPWSTR part = nullptr;
  // The name has 3 + 300 = 303 characters. With enough room that length is returned, where the
  // short buffer above gave 304.
  EXPECT_EQ(GetFullPathNameW(longName.c_str(), 400, big.data(), &part), 303u);
  // The file part points into the caller's buffer, just past "Z:\".
  EXPECT_EQ(part, big.data() + 3);
  EXPECT_EQ(GetFullPathNameW(u"", MAX_PATH, small, nullptr), 0u);

  DWORD need = GetCurrentDirectoryW(0, nullptr);
  EXPECT_EQ(need, Plat_CurrentDirectory().size() + 1);
  std::u16string cur(need, u'\0');
  EXPECT_EQ(GetCurrentDirectoryW(need, cur.data()), need - 1);
}

TEST(FullPath, LongAndShortNamesAreTheNameOfAnExistingFile) {
  TempDir dir;
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("Some Long Name.wav"), "x"));
  std::u16string p = dir.winPath("Some Long Name.wav");
  WCHAR buf[MAX_PATH];
  EXPECT_EQ(GetShortPathNameW(p.c_str(), buf, MAX_PATH), p.size());
  EXPECT_EQ(std::u16string(buf), p);
  // Three characters are too few, so the size needed comes back, terminator included.
  EXPECT_EQ(GetLongPathNameW(p.c_str(), buf, 3), p.size() + 1);
  EXPECT_EQ(GetLongPathNameW(dir.winPath("missing").c_str(), buf, MAX_PATH), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(FileAttributes, ReadOnlyHiddenFolderAndLink) {
  TempDir dir;
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("plain.txt"), "x"));
  ASSERT_TRUE(tarn_test::WriteFile(dir.file(".hidden"), "x"));
  ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0777), 0);
  ASSERT_EQ(symlink(dir.file("sub").c_str(), dir.file("link").c_str()), 0);

  EXPECT_EQ(GetFileAttributesW(dir.winPath("plain.txt").c_str()), FILE_ATTRIBUTE_NORMAL);
  EXPECT_TRUE(GetFileAttributesW(dir.winPath(".hidden").c_str()) & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(GetFileAttributesW(dir.winPath("sub").c_str()), FILE_ATTRIBUTE_DIRECTORY);
  // The link is described as itself, yet it also carries the folder bit of its target.
  EXPECT_EQ(GetFileAttributesW(dir.winPath("link").c_str()), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(GetFileAttributesW(dir.winPath("none").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetFileAttributesW(dir.winPath("none/deeper").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  std::u16string p = dir.winPath("plain.txt");
  ASSERT_TRUE(SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_READONLY));
  struct stat st;
  ASSERT_EQ(stat(dir.file("plain.txt").c_str(), &st), 0);
  // 0222 covers the write bits of owner, group and others; read-only means that none of them is
  // left.
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_EQ(GetFileAttributesW(p.c_str()), FILE_ATTRIBUTE_READONLY);
  // This also makes the file writable again for the WriteFile below.
  ASSERT_TRUE(SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesW(p.c_str()), FILE_ATTRIBUTE_NORMAL);

  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("plain.txt"), "12345"));
  ASSERT_TRUE(GetFileAttributesExW(p.c_str(), GetFileExInfoStandard, &data));
  EXPECT_EQ(data.nFileSizeLow, 5u);
  EXPECT_EQ(data.nFileSizeHigh, 0u);
  EXPECT_NE(data.ftLastWriteTime.dwHighDateTime, 0u);
}

TEST(TempFile, PathEndsWithASeparatorAndNamesAreNeverReused) {
  TempDir dir;
  const char* old = std::getenv("TMPDIR");
  // Copied because the pointer from getenv may not outlive the setenv that follows.
  std::string saved = old ? old : "";
  setenv("TMPDIR", dir.path().c_str(), 1);
  WCHAR buf[MAX_PATH];
  DWORD n = GetTempPathW(MAX_PATH, buf);
  // Restored before the first ASSERT, which could leave the test early with TMPDIR still changed.
  if (old) setenv("TMPDIR", saved.c_str(), 1);
  else unsetenv("TMPDIR");
  ASSERT_GT(n, 0u);
  EXPECT_EQ(std::u16string(buf, n), dir.winPath());

  // Fill a stretch of the number space: every name handed out must be new.
  std::set<std::u16string> seen;
  std::u16string folder = dir.winPath();
  for (int i = 0; i < 200; ++i) {
    WCHAR name[MAX_PATH];
    UINT u = GetTempFileNameW(folder.c_str(), u"tarnX", 0, name);
    ASSERT_NE(u, 0u);
    std::u16string s(name);
    EXPECT_TRUE(seen.insert(s).second);
    // Just the first three characters of the prefix are used, so "tarnX" gives "tar".
    EXPECT_EQ(s.substr(folder.size(), 3), u"tar");
    EXPECT_TRUE(s.ends_with(u".TMP"));
    EXPECT_EQ(tarn_test::ReadFile(Plat_LinuxPathOf(name)), "");  // created empty
  }
  // An existing file with the name a fixed number would form is not
  // touched (the name is only formed).
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("abcBEEF.TMP"), "mine"));
  WCHAR name[MAX_PATH];
  // A nonzero number is used as given: prefix, hexadecimal digits and ".TMP" form the name, and
  // the number is returned.
  EXPECT_EQ(GetTempFileNameW(folder.c_str(), u"abc", 0xBEEF, name), 0xBEEFu);
  EXPECT_EQ(std::u16string(name), dir.winPath("abcBEEF.TMP"));
  EXPECT_EQ(tarn_test::ReadFile(dir.file("abcBEEF.TMP")), "mine");
  EXPECT_EQ(GetTempFileNameW(dir.winPath("missing").c_str(), u"x", 0, name), 0u);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(Volume, RootDriveFacts) {
  ULARGE_INTEGER freeToCaller, total, totalFree;
  ASSERT_TRUE(GetDiskFreeSpaceExW(u"Z:\\", &freeToCaller, &total, &totalFree));
  EXPECT_GT(total.QuadPart, 0u);
  EXPECT_LE(freeToCaller.QuadPart, total.QuadPart);
  DWORD spc, bps, fc, tc;
  ASSERT_TRUE(GetDiskFreeSpaceW(nullptr, &spc, &bps, &fc, &tc));
  EXPECT_EQ(bps, 512u);
  EXPECT_GE(spc, 1u);

  WCHAR label[32], fs[32];
  // The serials start out different, so their equality below shows that the calls filled them in.
  DWORD serial1 = 0, serial2 = 1, maxLen = 0, flags = 0;
  ASSERT_TRUE(GetVolumeInformationW(u"Z:\\", label, 32, &serial1, &maxLen, &flags, fs, 32));
  ASSERT_TRUE(GetVolumeInformationW(u"Z:\\", nullptr, 0, &serial2, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(serial1, serial2);
  EXPECT_EQ(std::u16string(label), u"ROOT");
  EXPECT_GE(maxLen, 255u);
  EXPECT_TRUE(flags & FILE_CASE_SENSITIVE_SEARCH);

  EXPECT_EQ(GetDriveTypeW(u"Z:\\"), static_cast<UINT>(DRIVE_FIXED));
  unsetenv("TARN_DRIVE_Q");
  EXPECT_EQ(GetDriveTypeW(u"Q:\\"), static_cast<UINT>(DRIVE_NO_ROOT_DIR));
  // Bit 0 stands for A, so bit 25 is Z.
  EXPECT_TRUE(GetLogicalDrives() & (1u << 25));
  EXPECT_FALSE(GetLogicalDrives() & (1u << ('Q' - 'A')));
}

TEST(Volume, DriveStringsListEachRootInLetterOrderAndAskForRoomFirst) {
  tarn_test::TempDir dir;
  // X is set before C so that the order of the list cannot come from the order of setting. The
  // counts below hold only if the environment maps no further drive letters.
  setenv("TARN_DRIVE_X", dir.path().c_str(), 1);
  setenv("TARN_DRIVE_C", dir.path().c_str(), 1);
  const DWORD needed = GetLogicalDriveStringsW(0, nullptr);
  EXPECT_EQ(needed, 13u);  // three roots of four characters and the list's end
  WCHAR small[8] = {u'?'};
  EXPECT_EQ(GetLogicalDriveStringsW(8, small), needed);
  EXPECT_EQ(small[0], u'?');  // nothing written without room
  WCHAR roots[16];
  ASSERT_EQ(GetLogicalDriveStringsW(16, roots), 12u);
  // The length is given because the text holds zeros, at which a plain construction would stop. It
  // is 13, one more than the call returned, to take in the zero that ends the list.
  EXPECT_EQ(std::u16string(roots, 13), std::u16string(u"C:\\\0X:\\\0Z:\\\0\0", 13));
  unsetenv("TARN_DRIVE_X");
  unsetenv("TARN_DRIVE_C");
  EXPECT_EQ(GetLogicalDriveStringsW(16, roots), 4u);
}

}  // namespace
