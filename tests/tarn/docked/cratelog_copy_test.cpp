// Copying a media file with its times: the bytes and the access and write
// times arrive, an empty file copies, a cancel or a failure leaves the old
// target as it was and no partial file, failIfExists leaves a present target
// alone, a source that ends early fails, and a file is never copied onto
// itself.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <string>
#include <vector>

#include "docked/cratelog_copy.h"
#include "host/job.h"
#include "platform/files/faultinject.h"
#include "platform/files/pathmap.h"
#include "support/test_env.h"
#include "tarnk/core/errors/kvresult.h"

namespace {

std::string CopyTest_Bytes(size_t n) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return bytes;
}

// Sets a file's access and write times (seconds and nanoseconds).
void CopyTest_SetTimes(const std::string& path, time_t access, time_t write) {
  timespec ts[2] = {{access, 123456700}, {write, 987654300}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, 0), 0);
}

struct stat CopyTest_Stat(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st;
}

// The names in a folder (partial copies show up here).
std::vector<std::string> CopyTest_Names(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

TEST(CratelogCopy, BytesAndTimesArriveForEmptyAndMultiBlockFiles) {
  for (size_t size : {size_t{0}, size_t{KVCOPY_BLOCK_BYTES} * 2 + 17}) {
    SCOPED_TRACE(size);
    tarn_test::TempDir dir;
    const std::string bytes = CopyTest_Bytes(size);
    ASSERT_TRUE(tarn_test::WriteFile(dir.file("in.wav"), bytes));
    CopyTest_SetTimes(dir.file("in.wav"), 1000000000, 1200000000);
    ASSERT_TRUE(tarn_test::WriteFile(dir.file("out.wav"), "old target"));
    EXPECT_EQ(Cratelog_CopyFile(dir.winPath("in.wav").c_str(), dir.winPath("out.wav").c_str(), FALSE, nullptr), S_OK);
    // The times before the check reads the copy (reading moves its access time).
    const struct stat st = CopyTest_Stat(dir.file("out.wav"));
    EXPECT_EQ(tarn_test::ReadFile(dir.file("out.wav")), bytes);
    EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
    EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
    EXPECT_EQ(CopyTest_Names(dir.path()).size(), 2u) << "no partial copy is left beside the target";
  }
}

TEST(CratelogCopy, ProgressMovesAcrossItsRangeAndACancelKeepsTheOldTarget) {
  tarn_test::TempDir dir;
  const std::string bytes = CopyTest_Bytes(KVCOPY_BLOCK_BYTES * 3);
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("in.wav"), bytes));
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("out.wav"), "old target"));

  tKVJOB* job = Job_Alloc(sizeof(tKVJOB));
  ASSERT_NE(job, nullptr);
  tKVCOPYPROGRESS progress{20, 60, job};
  EXPECT_EQ(Cratelog_CopyFile(dir.winPath("in.wav").c_str(), dir.winPath("copy.wav").c_str(), FALSE, &progress), S_OK);
  LONG shown = -1;
  Job_GetStatus(Job_Manager(), nullptr, &shown, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(shown, 60) << "the whole copy reaches the range's end";

  // The cancel is seen after the first block.
  job->flags |= KVJOB_CANCELLED;
  EXPECT_EQ(Cratelog_CopyFile(dir.winPath("in.wav").c_str(), dir.winPath("out.wav").c_str(), FALSE, &progress),
            KVERR_CANCELLED);
  Job_GetStatus(Job_Manager(), nullptr, &shown, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(shown, 33) << "one block of three: 20 + 40 / 3";
  EXPECT_EQ(tarn_test::ReadFile(dir.file("out.wav")), "old target");
  EXPECT_EQ(CopyTest_Names(dir.path()).size(), 3u);
  Job_Free(job);
}

TEST(CratelogCopy, FailuresLeaveThePresentTargetAlone) {
  tarn_test::TempDir dir;
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("in.wav"), CopyTest_Bytes(1000)));
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("out.wav"), "old target"));
  const std::u16string in = dir.winPath("in.wav"), out = dir.winPath("out.wav");

  EXPECT_TRUE(FAILED(Cratelog_CopyFile(in.c_str(), out.c_str(), TRUE, nullptr))) << "failIfExists";
  EXPECT_EQ(tarn_test::ReadFile(dir.file("out.wav")), "old target");

  Plat_FailNthFileOp(PlatFileFault::Write, 1);
  EXPECT_EQ(Cratelog_CopyFile(in.c_str(), out.c_str(), FALSE, nullptr), KVERR_FILEWRITE);
  Plat_ResetFileFaults();
  EXPECT_EQ(tarn_test::ReadFile(dir.file("out.wav")), "old target");

  EXPECT_TRUE(FAILED(Cratelog_CopyFile(dir.winPath("missing.wav").c_str(), out.c_str(), FALSE, nullptr)));
  EXPECT_EQ(tarn_test::ReadFile(dir.file("out.wav")), "old target");
  EXPECT_EQ(CopyTest_Names(dir.path()).size(), 2u);
}

TEST(CratelogCopy, TheSourceItselfIsRefusedUnderAnyName) {
  tarn_test::TempDir dir;
  const std::string bytes = CopyTest_Bytes(5000);
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("in.wav"), bytes));
  ASSERT_EQ(link(dir.file("in.wav").c_str(), dir.file("same.wav").c_str()), 0);
  for (const char* name : {"in.wav", "same.wav"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(FAILED(Cratelog_CopyFile(dir.winPath("in.wav").c_str(), dir.winPath(name).c_str(), FALSE, nullptr)));
    EXPECT_EQ(tarn_test::ReadFile(dir.file("in.wav")), bytes);
  }
}

TEST(CratelogCopy, ASourceThatEndsBeforeItsSizeFailsAsARead) {
  // A kernel attribute file reports a page of size and holds a few bytes.
  const std::string source = "/sys/devices/system/cpu/online";
  struct stat st {};
  if (stat(source.c_str(), &st) != 0 || st.st_size <= 64) GTEST_SKIP() << "no attribute file to read";
  tarn_test::TempDir dir;
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("out.txt"), "old target"));
  EXPECT_EQ(Cratelog_CopyFile(Plat_LinuxToWinPath(source).c_str(), dir.winPath("out.txt").c_str(), FALSE, nullptr),
            KVERR_FILEREAD);
  EXPECT_EQ(tarn_test::ReadFile(dir.file("out.txt")), "old target");
  EXPECT_EQ(CopyTest_Names(dir.path()).size(), 1u);
}

}  // namespace
