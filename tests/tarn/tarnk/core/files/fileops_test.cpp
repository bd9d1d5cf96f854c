/*
 * Checks the file helpers against real temporary folders: size texts, numbered temp files,
 * existence and size queries, folder creation and deletion, and disk space. Each test that touches
 * the disk builds its own TempDir, then calls the helpers with Windows paths and looks at the
 * result through Linux paths, so both views of one file have to agree. The delete test runs in
 * steps on one folder tree, where later steps use what earlier ones made.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/fileops.h"
#include "support/test_env.h"

namespace {

using S = std::u16string;
using tarn_test::TempDir;

// Uses lstat so that a symbolic link counts as itself, even when its target is gone.
bool Exists(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

TEST(FileOpsTest, SizeTexts) {
  // The unit changes at 1000 of the smaller one, not at 1024: 1024000 bytes are 1000 KB and
  // already print as 1024000 / 1048576 = 0.98 MB. Negative counts stay plain bytes.
  struct Case {
    LONGLONG bytes;
    const WCHAR* compact;
    const WCHAR* spaced;
  } cases[] = {
      {1023, u"1023", u"1023 bytes"},          {-5, u"-5", u"-5 bytes"},
      {1024, u"1.00KB", u"1.00 KB"},           {1024000, u"0.98MB", u"0.98 MB"},
      {1023999999, u"976.56MB", u"976.56 MB"}, {1024000000, u"0.95GB", u"0.95 GB"},
      {4294967296LL, u"4.00GB", u"4.00 GB"},   {5000LL * 1073741824LL, u"5,000.00GB", u"5,000.00 GB"},
  };
  for (const Case& c : cases) {
    WCHAR out[32];
    KvGetByteSizeText(c.bytes, out);
    EXPECT_EQ(S(out), c.compact);
    KvGetByteSizeText2(c.bytes, out);
    EXPECT_EQ(S(out), c.spaced);
  }
}

TEST(FileOpsTest, TempFilesTakeTheNextFreeNumber) {
  TempDir dir;
  tarn_test::WriteFile(dir.file("1.tmp"), "x");
  tarn_test::WriteFile(dir.file("2.tmp"), "x");
  // The folder is passed with its trailing backslash, and the expected names are this text with
  // the number and extension appended.
  S folder = dir.winPath() + u"\\";
  WCHAR out[260];
  ASSERT_EQ(KvCreateTempFileAndName(folder.c_str(), u".tmp", out, 260), S_OK);
  EXPECT_EQ(S(out), folder + u"3.tmp");
  EXPECT_TRUE(Exists(dir.file("3.tmp")));
  ASSERT_EQ(KvCreateTempFileAndNameEx(folder.c_str(), u"take", u".wav", u"%03d", out, 260), S_OK);
  EXPECT_EQ(S(out), folder + u"take001.wav");
  // Too small an out buffer is refused before anything is made.
  EXPECT_EQ(KvCreateTempFileAndName(folder.c_str(), u".tmp", out, static_cast<int>(folder.size()) + 3),
            E_INVALIDARG);
  // The next name, 4.tmp, needs five characters and a terminator after the folder, but only three
  // places were offered; the out text is emptied as well.
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(KvCreateTempFileAndNameEx(nullptr, nullptr, nullptr, nullptr, out, 260), E_INVALIDARG);
  EXPECT_TRUE(KvIsDirectoryWritable(dir.winPath().c_str()));
  EXPECT_FALSE(KvIsDirectoryWritable((dir.winPath() + u"\\missing").c_str()));
}

TEST(FileOpsTest, ExistenceSizeAndStamps) {
  TempDir dir;
  tarn_test::WriteFile(dir.file("a.wav"), "12345");
  S a = dir.winPath("a.wav");
  EXPECT_TRUE(KvDoesFileExist(a.c_str()));
  EXPECT_FALSE(KvDoesFileExist(dir.winPath().c_str()));
  EXPECT_FALSE(KvDoesFileExist(dir.winPath("b.wav").c_str()));
  ULONGLONG size = 7;
  EXPECT_EQ(KvGetFileSizeByName(a.c_str(), &size), S_OK);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(KvGetFileSizeByName(dir.winPath("b.wav").c_str(), &size), KVERR_FILEOPEN);
  // The variable still held 5 from the call before, so zero shows that a failed open writes the
  // out value too.
  EXPECT_EQ(size, 0u);
  DWORD stamp = KvDosGetDateTimeUTC(a.c_str());
  EXPECT_NE(stamp, 0u);
  // The shift leaves the seven year bits, which count from 1980, so 2026 gives 46. The machine's
  // clock must not be set earlier than that.
  EXPECT_GE((stamp & 0xFFFF) >> 9, 2026u - 1980u);  // year in the date word (low half)
  EXPECT_EQ(KvDosGetDateTime(dir.winPath("b.wav").c_str()), 0u);
}

TEST(FileOpsTest, CreateAndDeleteFolders) {
  TempDir dir;
  S deep = dir.winPath("x/y/z/");
  // One call makes all three missing levels, and the trailing slash does no harm.
  EXPECT_TRUE(KvCreateDirectory(deep.c_str(), nullptr));
  EXPECT_TRUE(Exists(dir.file("x/y/z")));
  EXPECT_FALSE(KvIsDirectoryEmpty(dir.winPath("x").c_str()));
  EXPECT_TRUE(KvIsDirectoryEmpty(dir.winPath("x/y/z").c_str()));
  // A missing folder counts as empty, whereas a path over the limit, tested at the end, does not.
  EXPECT_TRUE(KvIsDirectoryEmpty(dir.winPath("missing").c_str()));
  EXPECT_FALSE(KvCreateDirectory(u"rel", nullptr));
  tarn_test::WriteFile(dir.file("x/y/file.txt"), "x");
  EXPECT_FALSE(KvCreateDirectory(dir.winPath("x/y/file.txt/sub").c_str(), nullptr));

  // Nothing outside the folder is touched, whatever its links point at.
  TempDir outside;
  tarn_test::WriteFile(outside.file("keep.txt"), "keep");
  // One link leads to a folder and one to a file, so that both kinds are met during the recursive
  // delete.
  ASSERT_EQ(symlink(outside.path().c_str(), dir.file("x/y/link").c_str()), 0);
  ASSERT_EQ(symlink(outside.file("keep.txt").c_str(), dir.file("x/filelink").c_str()), 0);
  tarn_test::WriteFile(dir.file("x/y/z/w.wav"), "x");
  // A read-only file must not stop the delete.
  chmod(dir.file("x/y/z/w.wav").c_str(), 0444);
  EXPECT_EQ(KvDeleteDirectory(dir.winPath("x").c_str(), nullptr, TRUE), S_OK);
  EXPECT_FALSE(Exists(dir.file("x")));
  EXPECT_TRUE(Exists(outside.file("keep.txt")));

  // A link named as the folder is not walked.
  ASSERT_EQ(symlink(outside.path().c_str(), dir.file("top").c_str()), 0);
  EXPECT_EQ(KvDeleteDirectory(dir.winPath("top").c_str(), nullptr, TRUE), KVERR_BADFILENAME);
  EXPECT_TRUE(Exists(outside.file("keep.txt")));
  EXPECT_EQ(KvDeleteDirectory(dir.winPath("nothing").c_str(), nullptr, TRUE), KVERR_BADFILENAME);

  // A narrower pattern leaves files behind and so cannot remove the folder.
  KvCreateDirectory(dir.winPath("p").c_str(), nullptr);
  tarn_test::WriteFile(dir.file("p/a.wav"), "x");
  tarn_test::WriteFile(dir.file("p/b.txt"), "x");
  EXPECT_EQ(KvDeleteDirectory(dir.winPath("p").c_str(), u"*.wav", TRUE), E_FAIL);
  // The matching file is gone although the call failed: a partial delete is not undone.
  EXPECT_FALSE(Exists(dir.file("p/a.wav")));
  EXPECT_TRUE(Exists(dir.file("p/b.txt")));

  // Paths over the limit are refused, not cut.
  S tooLong = dir.winPath() + u"\\" + S(300, u'n');
  EXPECT_FALSE(KvCreateDirectory(tooLong.c_str(), nullptr));
  EXPECT_EQ(KvDeleteDirectory(tooLong.c_str(), nullptr, TRUE), KVERR_BADFILENAME);
  EXPECT_FALSE(KvIsDirectoryEmpty(tooLong.c_str()));
}

TEST(FileOpsTest, DiskSpace) {
  TempDir dir;
  S path = dir.winPath("a.wav");
  EXPECT_GT(KvGetDiskTotalSpace(path.c_str(), 1024 * 1024), 0u);
  EXPECT_LE(KvGetDiskFreeSpace(path.c_str(), 1024 * 1024), KvGetDiskTotalSpace(path.c_str(), 1024 * 1024));
  // A path without a root gives zero, and the zero divisor must not cause a division.
  EXPECT_EQ(KvGetDiskFreeSpace(u"noroot", 0), 0u);
  WCHAR out[64];
  KvFormatDiskFreeSpace(nullptr, out);
  EXPECT_EQ(S(out), u"-- Megabytes");
  KvFormatDiskFreeSpace(path.c_str(), out);
  EXPECT_NE(S(out).find(u" Megabytes"), S::npos);
}

}  // namespace
