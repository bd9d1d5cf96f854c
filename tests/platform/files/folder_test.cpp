/*
 * Exercises folder creation and removal, wildcard listing, and the moving, copying and replacing
 * of files through Win32-style calls, comparing return values and GetLastError codes with what is
 * on disk. The tests work in a TempDir of their own: they set the scene from the Linux side
 * through dir.file() paths, pass the same names to the calls under test as dir.winPath(), and
 * often read the outcome back from the Linux side. Steps within a test build on each other, so a
 * refused call must leave its files intact for the next one.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/files/file.h"
#include "platform/files/fileattr.h"
#include "platform/files/filemove.h"
#include "platform/files/findfile.h"
#include "platform/files/folder.h"
#include "platform/files/pathmap.h"
#include "platform/unicode.h"
#include "support/test_env.h"

namespace {

using tarn_test::TempDir;

// Collects the matches for a pattern as UTF-8 names, in the order the search yields them. Callers
// compare whole vectors, so that order is checked too. Entry i of attrs belongs to name i,
// provided attrs came in empty. A search that finds nothing gives an empty list.
std::vector<std::string> List(const std::u16string& pattern, std::vector<DWORD>* attrs = nullptr) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW d;
  HANDLE h = FindFirstFileW(pattern.c_str(), &d);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    names.push_back(Plat_ToUtf8(d.cFileName));
    if (attrs) attrs->push_back(d.dwFileAttributes);
    EXPECT_EQ(d.cAlternateFileName[0], 0);
  } while (FindNextFileW(h, &d));
  // The loop ends on a false return whatever its cause; this code tells the normal end from a
  // failed read. It is read before FindClose, which could change it.
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_TRUE(FindClose(h));
  return names;
}

TEST(Folder, CreateAndRemove) {
  TempDir dir;
  std::u16string sub = dir.winPath("sub");
  ASSERT_TRUE(CreateDirectoryW(sub.c_str(), nullptr));
  EXPECT_FALSE(CreateDirectoryW(sub.c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // The parent "a" does not exist and is not made on the way. A missing parent gives
  // ERROR_PATH_NOT_FOUND, while a missing last name, as at the end of this test, gives
  // ERROR_FILE_NOT_FOUND.
  EXPECT_FALSE(CreateDirectoryW(dir.winPath("a/b").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // This one file serves three checks: it makes the folder non-empty, it is a non-folder to try
  // removing, and it shows that the link's target survives.
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("sub/f"), "x"));
  EXPECT_FALSE(RemoveDirectoryW(sub.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  EXPECT_FALSE(RemoveDirectoryW(dir.winPath("sub/f").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  // A link to a folder goes as the link; its target stays.
  ASSERT_EQ(symlink(dir.file("sub").c_str(), dir.file("link").c_str()), 0);
  EXPECT_TRUE(RemoveDirectoryW(dir.winPath("link").c_str()));
  EXPECT_EQ(tarn_test::ReadFile(dir.file("sub/f")), "x");
  ASSERT_TRUE(DeleteFileW(dir.winPath("sub/f").c_str()));
  EXPECT_TRUE(RemoveDirectoryW(sub.c_str()));
  EXPECT_FALSE(RemoveDirectoryW(sub.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(FindFile, WildcardsMatchWithoutRegardToCase) {
  TempDir dir;
  for (const char* n : {"Kick.wav", "snare.WAV", "hat.aif", "readme", "a.b.wav"})
    ASSERT_TRUE(tarn_test::WriteFile(dir.file(n), "1234"));
  ASSERT_EQ(mkdir(dir.file("Loops").c_str(), 0777), 0);
  ASSERT_EQ(symlink("/", dir.file("escape").c_str()), 0);

  // The order ignores case as well: by plain character codes "Kick.wav" would come before
  // "a.b.wav".
  EXPECT_EQ(List(dir.winPath() + u"*.wav"), (std::vector<std::string>{"a.b.wav", "Kick.wav", "snare.WAV"}));
  EXPECT_EQ(List(dir.winPath() + u"?ick.*"), (std::vector<std::string>{"Kick.wav"}));
  // Without a wildcard the search still ignores case, and it reports the name as stored on disk,
  // not as asked for.
  EXPECT_EQ(List(dir.winPath("KICK.WAV")), (std::vector<std::string>{"Kick.wav"}));
  // The pattern ".*" also matches a name that has no dot, which is why "*.*" below must list the
  // same entries as "*".
  EXPECT_EQ(List(dir.winPath() + u"readme.*"), (std::vector<std::string>{"readme"}));
  std::vector<DWORD> attrs;
  std::vector<std::string> all = List(dir.winPath() + u"*", &attrs);
  ASSERT_EQ(all, (std::vector<std::string>{".", "..", "a.b.wav", "escape", "hat.aif", "Kick.wav", "Loops",
                                            "readme", "snare.WAV"}));
  EXPECT_EQ(List(dir.winPath() + u"*.*"), all);
  // The indexes follow the list above: 0 is ".", 1 is "..", 3 is "escape" and 6 is "Loops".
  EXPECT_TRUE(attrs[0] & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_TRUE(attrs[1] & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_TRUE(attrs[3] & FILE_ATTRIBUTE_REPARSE_POINT);  // the link, so it need not be followed
  EXPECT_EQ(attrs[6], FILE_ATTRIBUTE_DIRECTORY);

  WIN32_FIND_DATAW d;
  HANDLE h = FindFirstFileW(dir.winPath("hat.aif").c_str(), &d);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(d.nFileSizeLow, 4u);
  EXPECT_EQ(d.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
  // A FILETIME counts 100 ns steps from 1601, so a present-day time has a nonzero high half; zero
  // would mean the field was not filled in.
  EXPECT_NE(d.ftLastWriteTime.dwHighDateTime, 0u);
  FindClose(h);

  // No match in an existing folder and a folder that does not exist are told apart by the error
  // code.
  EXPECT_EQ(FindFirstFileW((dir.winPath() + u"*.mp3").c_str(), &d), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FindFirstFileW((dir.winPath() + u"nope/*").c_str(), &d), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // The root lists neither "." nor "..".
  for (const std::string& n : List(u"Z:\\*")) EXPECT_TRUE(n != "." && n != "..");
}

TEST(MoveFile, ReplaceOnlyWhenAsked) {
  TempDir dir;
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("new"), "new"));
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("old"), "old"));
  std::u16string from = dir.winPath("new"), to = dir.winPath("old");
  EXPECT_FALSE(MoveFileW(from.c_str(), to.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(tarn_test::ReadFile(dir.file("old")), "old");
  ASSERT_TRUE(MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  EXPECT_EQ(tarn_test::ReadFile(dir.file("old")), "new");
  EXPECT_NE(access(dir.file("new").c_str(), F_OK), 0);
  EXPECT_FALSE(MoveFileW(from.c_str(), to.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  // A folder is never replaced; folders move by rename.
  ASSERT_EQ(mkdir(dir.file("d1").c_str(), 0777), 0);
  ASSERT_EQ(mkdir(dir.file("d2").c_str(), 0777), 0);
  // The target is refused even though it is empty and replacing was asked for. A plain POSIX
  // rename would replace an empty folder, so this case needs its own check.
  EXPECT_FALSE(MoveFileExW(dir.winPath("d1").c_str(), dir.winPath("d2").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(MoveFileW(dir.winPath("d1").c_str(), dir.winPath("d3").c_str()));
}

TEST(MoveFile, OpenFilesFollowTheirShareModes) {
  TempDir dir;
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("busy"), "busy"));
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("other"), "other"));
  std::u16string busy = dir.winPath("busy");
  // The handle shares reading but neither writing nor deleting, so until it is closed the file can
  // be neither deleted, renamed nor replaced.
  HANDLE h = CreateFileW(busy.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(DeleteFileW(busy.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(MoveFileW(busy.c_str(), dir.winPath("moved").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  // Here the open file is the target, not the source, and the code differs: ERROR_ACCESS_DENIED
  // instead of ERROR_SHARING_VIOLATION.
  EXPECT_FALSE(MoveFileExW(dir.winPath("other").c_str(), busy.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // Copying from it is fine: it shares reading.
  EXPECT_TRUE(CopyFileW(busy.c_str(), dir.winPath("copy").c_str(), TRUE));
  CloseHandle(h);
  EXPECT_TRUE(DeleteFileW(busy.c_str()));
}

TEST(CopyFile, FailIfExistsAndKeepsContentsAndAttributes) {
  TempDir dir;
  std::string bytes(200000, '\0');
  // The bytes run 0, 7, 14 and so on, wrapping at i = 37, where 259 becomes 3. As 7 is odd, every
  // byte value occurs, zero included, so a copy that stopped at a zero byte would show.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("src"), bytes));
  ASSERT_EQ(chmod(dir.file("src").c_str(), 0444), 0);
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("dst"), "old"));
  std::u16string src = dir.winPath("src"), dst = dir.winPath("dst");
  EXPECT_FALSE(CopyFileW(src.c_str(), dst.c_str(), TRUE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_EQ(tarn_test::ReadFile(dir.file("dst")), "old");
  // The target is still writable, so it is overwritten. It takes on the source's read-only state,
  // which the refusals below depend on.
  ASSERT_TRUE(CopyFileW(src.c_str(), dst.c_str(), FALSE));
  EXPECT_EQ(tarn_test::ReadFile(dir.file("dst")), bytes);
  EXPECT_EQ(GetFileAttributesW(dst.c_str()), FILE_ATTRIBUTE_READONLY);
  // A read-only target is neither replaced nor deleted.
  EXPECT_FALSE(CopyFileW(src.c_str(), dst.c_str(), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(DeleteFileW(dst.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(CopyFileW(src.c_str(), src.c_str(), FALSE));
  EXPECT_FALSE(CopyFileW(dir.winPath("none").c_str(), dir.winPath("x").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // No temporary files are left beside the target.
  EXPECT_EQ(List(dir.winPath() + u"*"), (std::vector<std::string>{".", "..", "dst", "src"}));
}

TEST(ReplaceFile, KeepsABackup) {
  TempDir dir;
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("song"), "v1"));
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("song.new"), "v2"));
  // The arguments are the target, its replacement and the backup. The old contents end up under
  // the backup name, and the replacement's own name is gone afterwards.
  ASSERT_TRUE(ReplaceFileW(dir.winPath("song").c_str(), dir.winPath("song.new").c_str(), dir.winPath("song.bak").c_str(),
                           0, nullptr, nullptr));
  EXPECT_EQ(tarn_test::ReadFile(dir.file("song")), "v2");
  EXPECT_EQ(tarn_test::ReadFile(dir.file("song.bak")), "v1");
  EXPECT_NE(access(dir.file("song.new").c_str(), F_OK), 0);
}

}  // namespace

namespace {

TEST(MoveFile, CopiesAcrossFileSystemsOnlyWhenAllowed) {
  TempDir dir;
  // mkdtemp writes the chosen name over the X's, so this must be a writable array.
  char other[] = "/dev/shm/tarn-move-XXXXXX";
  struct stat a, b;
  if (!mkdtemp(other)) GTEST_SKIP() << "no second file system";
  std::string otherDir = other;
  // On one device a plain rename would work and ERROR_NOT_SAME_DEVICE could not arise. The folder
  // is removed first because GTEST_SKIP returns from the test.
  if (stat(dir.path().c_str(), &a) != 0 || stat(other, &b) != 0 || a.st_dev == b.st_dev) {
    rmdir(other);
    GTEST_SKIP() << "temporary folders share a file system";
  }
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("take"), "payload"));
  std::u16string from = dir.winPath("take");
  std::u16string to = Plat_LinuxToWinPath(otherDir + "/taken");
  EXPECT_FALSE(MoveFileExW(from.c_str(), to.c_str(), 0));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SAME_DEVICE);
  EXPECT_TRUE(MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_COPY_ALLOWED));
  EXPECT_EQ(tarn_test::ReadFile(otherDir + "/taken"), "payload");
  EXPECT_NE(access(dir.file("take").c_str(), F_OK), 0);
  // No TempDir owns this folder, so it is cleared by hand; rmdir needs it empty.
  unlink((otherDir + "/taken").c_str());
  rmdir(other);
}

}  // namespace
