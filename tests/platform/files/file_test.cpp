/*
 * Checks the Windows-style file calls against real files in a temporary folder. Most tests prepare
 * a file on the Linux side, open it through CreateFileW, and compare results, the last error and
 * the file's contents. Handles in one process are set against each other for sharing, locks,
 * shared positions and deletion, and a forked child repeats the sharing check across processes.
 * Several tests read one file in many patterns, since bytes kept from an earlier read must not
 * show as stale or foreign data. The last error is read right after the call it belongs to, before
 * another call can replace it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "platform/files/file.h"
#include "platform/files/fileattr.h"
#include "platform/files/fileinfo.h"
#include "platform/files/pathmap.h"
#include "platform/threads/sync.h"
#include "platform/threads/wait.h"
#include "support/test_env.h"

namespace {

using tarn_test::TempDir;

// Shortens CreateFileW to what the tests vary; security attributes and the template handle are
// null.
HANDLE Open(const std::u16string& path, DWORD access, DWORD share, DWORD disposition, DWORD flags = 0) {
  return CreateFileW(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
}

TEST(File, CreateDispositionsReportWhatHappened) {
  TempDir dir;
  std::u16string path = dir.winPath("a.bin");

  // A stale error is planted first, because OPEN_ALWAYS has to clear it when it creates the file.
  // That is how a caller tells a new file from an old one.
  SetLastError(1234);
  HANDLE h = Open(path, GENERIC_WRITE, 0, OPEN_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);  // created
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "hello", 5, &n, nullptr));
  EXPECT_EQ(n, 5u);
  CloseHandle(h);

  h = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(GetFileSize(h, nullptr), 5u);
  CloseHandle(h);

  EXPECT_EQ(Open(path, GENERIC_WRITE, 0, CREATE_NEW), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);

  h = Open(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(GetFileSize(h, nullptr), 0u);  // truncated
  // Gives the file three bytes again, so that the size of 0 after TRUNCATE_EXISTING is the work of
  // that open.
  ASSERT_TRUE(WriteFile(h, "abc", 3, &n, nullptr));
  CloseHandle(h);

  h = Open(path, GENERIC_WRITE, 0, TRUNCATE_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileSize(h, nullptr), 0u);
  CloseHandle(h);
  // Truncating needs write access.
  EXPECT_EQ(Open(path, GENERIC_READ, 0, TRUNCATE_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// The two errors differ by what is missing: the last part of the path, or a folder on the way to
// it. CREATE_ALWAYS does not make missing folders, so it reports the path too.
TEST(File, MissingFilesAndFoldersAreTold) {
  TempDir dir;
  EXPECT_EQ(Open(dir.winPath("none.txt"), GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Open(dir.winPath("no/where.txt"), GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(Open(dir.winPath("no/where.txt"), GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // A folder opens only with backup semantics.
  EXPECT_EQ(Open(dir.winPath(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  HANDLE h = Open(dir.winPath(), 0, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  BY_HANDLE_FILE_INFORMATION info;
  ASSERT_TRUE(GetFileInformationByHandle(h, &info));
  EXPECT_TRUE(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  CloseHandle(h);
}

TEST(File, ShareModesAreEnforcedWithinTheProcess) {
  TempDir dir;
  std::u16string path = dir.winPath("s.bin");
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("s.bin"), "data"));

  struct Case {
    DWORD access1, share1, access2, share2;
    bool secondOpens;
  };
  // A second open succeeds only if each side's share mode covers the other's access. In the fourth
  // row the first handle writes, and the second shares only reading, so the writer already there
  // is not covered and the open fails. The fifth row adds FILE_SHARE_WRITE and opens.
  const Case cases[] = {
      {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true},
      {GENERIC_READ, 0, GENERIC_READ, FILE_SHARE_READ, false},
      {GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, FILE_SHARE_READ, false},
      {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, false},  // second must share write
      {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
      {GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_WRITE,
       FILE_SHARE_READ | FILE_SHARE_WRITE, true},
      {GENERIC_READ, FILE_SHARE_READ, DELETE, FILE_SHARE_READ, false},
      {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, DELETE, FILE_SHARE_READ, true},
      {0, 0, GENERIC_READ | GENERIC_WRITE, 0, true},  // attribute-only opens never conflict
  };
  for (const Case& c : cases) {
    HANDLE a = Open(path, c.access1, c.share1, OPEN_EXISTING);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    HANDLE b = Open(path, c.access2, c.share2, OPEN_EXISTING);
    if (c.secondOpens) {
      EXPECT_NE(b, INVALID_HANDLE_VALUE) << c.access1 << "/" << c.share1 << " then " << c.access2 << "/" << c.share2;
      CloseHandle(b);
    } else {
      EXPECT_EQ(b, INVALID_HANDLE_VALUE) << c.access1 << "/" << c.share1 << " then " << c.access2 << "/" << c.share2;
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    }
    CloseHandle(a);
  }
  // A violation on CREATE_ALWAYS must not truncate the file first.
  HANDLE a = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  EXPECT_EQ(Open(path, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(GetFileSize(a, nullptr), 4u);
  CloseHandle(a);
}

TEST(File, ReadsAtTheEndOfTheFile) {
  TempDir dir;
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("r.bin"), "0123456789"));
  HANDLE h = Open(dir.winPath("r.bin"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  char buf[16] = {};
  DWORD n = 99;
  ASSERT_TRUE(ReadFile(h, buf, 4, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "0123");
  ASSERT_TRUE(ReadFile(h, buf, 16, &n, nullptr));  // short read up to the end
  EXPECT_EQ(std::string(buf, n), "456789");
  // A synchronous read at the end succeeds with nothing read.
  n = 99;
  // Success with a count of 0 is how a synchronous reader learns of the end, so the 99 must be
  // overwritten even though nothing was read.
  EXPECT_TRUE(ReadFile(h, buf, 16, &n, nullptr));
  EXPECT_EQ(n, 0u);
  // A write through a read-only handle is refused.
  EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(h);

  // An overlapped handle reports the end as ERROR_HANDLE_EOF.
  h = Open(dir.winPath("r.bin"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_OVERLAPPED);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  OVERLAPPED ov = {};
  // Offset 8 of 10 bytes leaves two, which is a short success. Offset 10, tried next, leaves none,
  // and on an overlapped handle that is a failure, not a count of 0.
  ov.u.s.Offset = 8;
  ASSERT_TRUE(ReadFile(h, buf, 16, &n, &ov));
  EXPECT_EQ(std::string(buf, n), "89");
  DWORD got = 0;
  EXPECT_TRUE(GetOverlappedResult(h, &ov, &got, TRUE));
  EXPECT_EQ(got, 2u);
  ov = OVERLAPPED{};
  ov.u.s.Offset = 10;
  EXPECT_FALSE(ReadFile(h, buf, 16, &n, &ov));
  EXPECT_EQ(GetLastError(), ERROR_HANDLE_EOF);
  EXPECT_FALSE(GetOverlappedResult(h, &ov, &got, TRUE));
  EXPECT_EQ(GetLastError(), ERROR_HANDLE_EOF);
  EXPECT_EQ(got, 0u);
  CloseHandle(h);
}

// A handle that denies writers serves small reads from a block read ahead;
// whatever the mix of seeks and sizes, it reads what the file holds.
TEST(File, ReadsOfAHandleThatDeniesWritersMatchTheFile) {
  TempDir dir;
  std::string bytes(20000, '\0');
  // A fixed seed gives the same bytes on each run, so a failing step can be repeated.
  uint32_t x = 0x9E3779B9u;
  for (char& c : bytes) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("a.bin"), bytes));
  HANDLE h = Open(dir.winPath("a.bin"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  struct Step {
    LONG seek;  // -1: read on from where the last read ended
    DWORD count;
  };
  // The steps gather round 8192, where a read from one block goes over into the next: 8180 with 24
  // ends at 8204, and 8191 with 2 takes one byte from each side. Others ask for nothing, for more
  // than the file holds, or start at or past its end.
  const Step steps[] = {
      {0, 8},      {-1, 4},     {-1, 24},    {8180, 24},   {-1, 8191},  {4, 8192},   {-1, 30000}, {100, 0},
      {16380, 8},  {12, 16},    {19990, 64}, {-1, 8},      {20000, 1},  {25000, 4},  {8192, 1},   {8191, 2},
      {0, 20000},  {19999, 1},  {3, 8000},   {-1, 8000},   {-1, 8000},  {-1, 8000},
      // A block filled at the end of the file ends short; reads on within it
      // and past it still see the file.
      {19996, 2},  {-1, 2},     {-1, 8},     {19994, 4},   {-1, 4},
  };
  int64_t pos = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << "seek " << step.seek << " count " << step.count);
    if (step.seek >= 0) {
      ASSERT_EQ(SetFilePointer(h, step.seek, nullptr, FILE_BEGIN), static_cast<DWORD>(step.seek));
      pos = step.seek;
    }
    std::string got(step.count, '?');
    DWORD n = 99;
    ASSERT_TRUE(ReadFile(h, got.data(), step.count, &n, nullptr));
    // What the file can still give from pos: at 19990 a request for 64 gets 10, and at 25000 the
    // difference is -5000, which the clamp turns into 0.
    const int64_t want = std::clamp<int64_t>(static_cast<int64_t>(bytes.size()) - pos, 0, step.count);
    ASSERT_EQ(n, static_cast<DWORD>(want));
    if (want > 0) {
      EXPECT_EQ(got.substr(0, n), bytes.substr(static_cast<size_t>(pos), n));
    }
    // The position moves by the bytes read, not by those asked for. After a read past the end it
    // stays where the seek put it, at 25000.
    pos += n;
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), static_cast<DWORD>(pos));
  }
  // A read at an offset on the same handle takes the same road.
  OVERLAPPED ov = {};
  // Four bytes from 8190 lie on both sides of 8192. The handle was opened without the overlapped
  // flag, so the call finishes before it returns.
  ov.u.s.Offset = 8190;
  char four[4];
  DWORD n = 0;
  ASSERT_TRUE(ReadFile(h, four, 4, &n, &ov));
  EXPECT_EQ(std::string(four, n), bytes.substr(8190, 4));
  CloseHandle(h);
}

// Small reads of several such handles taken in turn on one thread, as a
// project's open reads its chunks between its media files' headers, each
// see their own file; a file written again after its reader closed is read
// anew by the next one, and another thread reading the same handle sees the
// same bytes.
TEST(File, SmallReadsOfManyHandlesInTurnSeeTheirOwnFiles) {
  TempDir dir;
  constexpr int kFiles = 4;
  std::string bytes[kFiles];
  HANDLE h[kFiles];
  for (int i = 0; i < kFiles; ++i) {
    // The sizes run from 12000 to 15000, so the 16 bytes at 11990 run past the end of file 0 only:
    // 10 come back, and substr on the expected side is cut short in the same way.
    bytes[i].resize(12000 + 1000 * i);
    // Neighbouring files are 13 letters apart at each offset: file 0 starts with a, file 1 with n.
    // Bytes served from a neighbour would therefore not match.
    for (size_t k = 0; k < bytes[i].size(); ++k) bytes[i][k] = static_cast<char>('a' + (k * 7 + i * 13) % 26);
    const std::string name = "f" + std::to_string(i);
    ASSERT_TRUE(tarn_test::WriteFile(dir.file(name), bytes[i]));
    h[i] = Open(dir.winPath(name), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(h[i], INVALID_HANDLE_VALUE);
  }
  // Reads at a given offset without a seek. The string is cut to the count that arrived, so that a
  // short read compares as a shorter string and not as one ending in question marks.
  auto readAt = [](HANDLE file, DWORD at, DWORD count) {
    OVERLAPPED ov = {};
    ov.u.s.Offset = at;
    std::string got(count, '?');
    DWORD n = 0;
    EXPECT_TRUE(ReadFile(file, got.data(), count, &n, &ov));
    got.resize(n);
    return got;
  };
  // The offsets jump forwards and back, and file 0 is read again after each file. A block kept for
  // one handle must neither answer for another nor be lost track of when the reader returns to it.
  for (DWORD at : {0u, 40u, 9000u, 11990u, 100u, 8190u}) {
    for (int i = 0; i < kFiles; ++i) {
      EXPECT_EQ(readAt(h[i], at, 16), bytes[i].substr(at, 16)) << "file " << i << " at " << at;
      EXPECT_EQ(readAt(h[0], at + 3, 5), bytes[0].substr(at + 3, 5)) << "the walk between at " << at;
    }
  }
  std::string other;
  // Joined at once: this checks a read from a second thread, not two at the same time.
  std::thread reader([&] { other = readAt(h[2], 50, 20); });
  reader.join();
  EXPECT_EQ(other, bytes[2].substr(50, 20));
  CloseHandle(h[1]);
  std::string again = bytes[1];
  // File 1 began with "nu". Reading those letters through the new handle, instead of two # signs,
  // would mean that bytes read before the close were used again.
  again[0] = again[1] = '#';
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("f1"), again));
  HANDLE reopened = Open(dir.winPath("f1"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(reopened, INVALID_HANDLE_VALUE);
  EXPECT_EQ(readAt(reopened, 0, 4), again.substr(0, 4)) << "no bytes kept from the closed reader";
  CloseHandle(reopened);
  for (int i : {0, 2, 3}) CloseHandle(h[i]);
}

// A reader that lets others write must see their writes at once: nothing of
// the file may be kept from an earlier read.
TEST(File, AReaderThatSharesWritingSeesEachWriteAtOnce) {
  TempDir dir;
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("w.bin"), std::string(64, 'a')));
  const DWORD all = FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE r = Open(dir.winPath("w.bin"), GENERIC_READ, all, OPEN_EXISTING);
  HANDLE w = Open(dir.winPath("w.bin"), GENERIC_WRITE, all, OPEN_EXISTING);
  ASSERT_NE(r, INVALID_HANDLE_VALUE);
  ASSERT_NE(w, INVALID_HANDLE_VALUE);
  char buf[4];
  DWORD n = 0;
  // The read at 0 comes first on purpose: reading ahead there could take in the whole 64-byte
  // file. The write at 32 would then be hidden, and the last read would give aaaa in the first
  // round or bbbb in the second.
  for (const char* text : {"bbbb", "cccc"}) {
    ASSERT_TRUE(SetFilePointer(r, 0, nullptr, FILE_BEGIN) == 0);
    ASSERT_TRUE(ReadFile(r, buf, 4, &n, nullptr));
    ASSERT_TRUE(SetFilePointer(w, 32, nullptr, FILE_BEGIN) == 32);
    ASSERT_TRUE(WriteFile(w, text, 4, &n, nullptr));
    ASSERT_TRUE(SetFilePointer(r, 32, nullptr, FILE_BEGIN) == 32);
    ASSERT_TRUE(ReadFile(r, buf, 4, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), text);
  }
  CloseHandle(w);
  CloseHandle(r);
}

TEST(File, SeeksPastFourGigabytesOnASparseFile) {
  TempDir dir;
  HANDLE h = Open(dir.winPath("big.bin"), GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // In two halves this is 1 for the high part and 1073741947, 2^30 + 123, for the low part. Both
  // must arrive, or the byte lands 4 GiB too early.
  const int64_t far = (int64_t{5} << 30) + 123;  // 5 GiB + 123
  LONG high = static_cast<LONG>(far >> 32);
  DWORD low = SetFilePointer(h, static_cast<LONG>(static_cast<uint32_t>(far)), &high, FILE_BEGIN);
  ASSERT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(low, static_cast<DWORD>(far));
  EXPECT_EQ(high, 1);
  DWORD n;
  // One byte written at far makes the size far + 1 and leaves the position there too, which the
  // check after the refused seek relies on.
  ASSERT_TRUE(WriteFile(h, "Z", 1, &n, nullptr));
  DWORD sizeHigh = 0;
  EXPECT_EQ(GetFileSize(h, &sizeHigh), static_cast<DWORD>(far + 1));
  EXPECT_EQ(sizeHigh, 1u);
  LARGE_INTEGER size;
  ASSERT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(size.QuadPart, far + 1);

  // Without the high part, a position past 4 GiB cannot be told: refused.
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
  EXPECT_NE(GetLastError(), ERROR_SUCCESS);
  // Before the start is ERROR_NEGATIVE_SEEK, and the position stays.
  LARGE_INTEGER d, pos;
  // The end is at far + 1, so going back far + 10 would lead to -9. The refused seek must not have
  // moved anything, which the move by 0 from the current position reads back.
  d.QuadPart = -(far + 10);
  EXPECT_FALSE(SetFilePointerEx(h, d, &pos, FILE_END));
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  d.QuadPart = 0;
  ASSERT_TRUE(SetFilePointerEx(h, d, &pos, FILE_CURRENT));
  EXPECT_EQ(pos.QuadPart, far + 1);

  d.QuadPart = far;
  ASSERT_TRUE(SetFilePointerEx(h, d, nullptr, FILE_BEGIN));
  char c = 0;
  ASSERT_TRUE(ReadFile(h, &c, 1, &n, nullptr));
  EXPECT_EQ(c, 'Z');
  // Truncation at the position.
  d.QuadPart = 4096;
  // SetEndOfFile takes its length from the position, so the seek has to come before it.
  ASSERT_TRUE(SetFilePointerEx(h, d, nullptr, FILE_BEGIN));
  ASSERT_TRUE(SetEndOfFile(h));
  ASSERT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(size.QuadPart, 4096);
  CloseHandle(h);
}

TEST(File, LowPartOfAllOnesIsAValidPosition) {
  TempDir dir;
  HANDLE h = Open(dir.winPath("p.bin"), GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  LONG high = 0;
  // Position 4294967295 has a low part equal to INVALID_SET_FILE_POINTER, so the return value
  // alone cannot tell success from failure. Only the last error can, and so a successful call must
  // clear the 77 left here.
  SetLastError(77);
  EXPECT_EQ(SetFilePointer(h, -1, &high, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(high, 0);
  CloseHandle(h);
}

TEST(File, DeleteOnCloseAndTimes) {
  TempDir dir;
  std::u16string path = dir.winPath("tmp.bin");
  HANDLE h = Open(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, CREATE_NEW,
                  FILE_FLAG_DELETE_ON_CLOSE);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FILETIME when;
  when.dwHighDateTime = 0x01D00000;  // some day in 2014
  // The value is not a whole number of seconds, so a file time stored only to the second would not
  // come back equal in its low part.
  when.dwLowDateTime = 0x12345670;
  ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &when));
  FILETIME back;
  ASSERT_TRUE(GetFileTime(h, nullptr, nullptr, &back));
  EXPECT_EQ(back.dwHighDateTime, when.dwHighDateTime);
  EXPECT_EQ(back.dwLowDateTime, when.dwLowDateTime);
  EXPECT_EQ(GetFileType(h), static_cast<DWORD>(FILE_TYPE_DISK));
  // While deletion is pending, the file cannot be opened again.
  EXPECT_EQ(Open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // The deletion waits for the close: until then the name is still in the folder, although new
  // opens are refused even when they share deletion.
  EXPECT_EQ(access(dir.file("tmp.bin").c_str(), F_OK), 0);
  CloseHandle(h);
  EXPECT_NE(access(dir.file("tmp.bin").c_str(), F_OK), 0);
}

TEST(File, ReadOnlyFilesRefuseWriters) {
  TempDir dir;
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("ro.txt"), "keep"));
  ASSERT_EQ(chmod(dir.file("ro.txt").c_str(), 0444), 0);
  EXPECT_EQ(Open(dir.winPath("ro.txt"), GENERIC_WRITE, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Open(dir.winPath("ro.txt"), GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  // The open with CREATE_ALWAYS has to be refused before it empties the file, so the old text is
  // the proof.
  EXPECT_EQ(tarn_test::ReadFile(dir.file("ro.txt")), "keep");
}

// A FIFO (no writer: a blocking open would never return), a link to one and
// a device are not files: every way of opening them is refused at once.
TEST(File, PipesAndDevicesAreNotFiles) {
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0666), 0);
  ASSERT_EQ(symlink(dir.file("fifo").c_str(), dir.file("link.wav").c_str()), 0);
  struct Case {
    std::u16string path;
    DWORD access, disposition;
  };
  const Case cases[] = {
      {dir.winPath("fifo"), GENERIC_READ, OPEN_EXISTING},
      {dir.winPath("link.wav"), GENERIC_READ, OPEN_EXISTING},
      {dir.winPath("fifo"), GENERIC_WRITE, OPEN_EXISTING},
      {dir.winPath("fifo"), GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS},
      {dir.winPath("link.wav"), GENERIC_WRITE, CREATE_ALWAYS},
      {dir.winPath("fifo"), 0, OPEN_EXISTING},
      {Plat_LinuxToWinPath("/dev/null"), GENERIC_READ, OPEN_EXISTING},
  };
  for (const Case& c : cases) {
    // Clears the error so that a code left by the case before cannot pass for this one's.
    SetLastError(0);
    EXPECT_EQ(Open(c.path, c.access, FILE_SHARE_READ | FILE_SHARE_WRITE, c.disposition), INVALID_HANDLE_VALUE)
        << std::string(c.path.begin(), c.path.end()) << " " << c.access << " " << c.disposition;
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << std::string(c.path.begin(), c.path.end());
  }
  struct stat st;
  // lstat looks at the entry itself. An open that replaced the pipe with a new file, as
  // CREATE_ALWAYS through the link might, would show here.
  ASSERT_EQ(lstat(dir.file("fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "left as it was";

  // A regular file still reads and writes as before (blocking).
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("plain.txt"), "abc"));
  HANDLE h = Open(dir.winPath("plain.txt"), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  char buf[8] = {};
  DWORD got = 0;
  EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &got, nullptr));
  EXPECT_EQ(std::string(buf, got), "abc");
  CloseHandle(h);
}

// The probe answers what an open would: for each file, whether a shared
// read open and an exclusive read-write open succeed, asked of CreateFileW
// itself right after the probe.
TEST(File, ProbeAnswersWhatAnOpenWouldFind) {
  TempDir dir;
  for (const char* name : {"plain.wav", "readonly.wav", "closed.wav", "held.wav", "attrs.wav"})
    ASSERT_TRUE(tarn_test::WriteFile(dir.file(name), "RIFF"));
  ASSERT_EQ(chmod(dir.file("readonly.wav").c_str(), 0444), 0);
  ASSERT_EQ(chmod(dir.file("closed.wav").c_str(), 0), 0);
  ASSERT_EQ(mkfifo(dir.file("fifo.wav").c_str(), 0666), 0);
  ASSERT_EQ(symlink(dir.file("plain.wav").c_str(), dir.file("link.wav").c_str()), 0);
  // It reads and shares both reading and writing. A shared reader still gets in, but an exclusive
  // open does not, as its share mode of 0 fails to cover this handle's reading.
  HANDLE held = Open(dir.winPath("held.wav"), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  HANDLE attrs = Open(dir.winPath("attrs.wav"), 0, 0, OPEN_EXISTING);  // no data rights: shuts nobody out
  ASSERT_NE(attrs, INVALID_HANDLE_VALUE);
  const char* const names[] = {"plain.wav", "readonly.wav", "closed.wav", "held.wav", "attrs.wav",
                               "fifo.wav",  "link.wav",     "missing.wav", ""};
  for (const char* name : names) {
    // The empty name stands for the folder itself, which an ordinary open refuses.
    const std::u16string path = name[0] ? dir.winPath(name) : dir.winPath();
    PlatFileProbe probe{};
    const bool found = Plat_ProbeFile(path.c_str(), &probe);
    HANDLE reader = Open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    const bool reads = reader != INVALID_HANDLE_VALUE;
    // Closed before the next open, or this reader would itself be the reason why the exclusive
    // open fails.
    if (reads) CloseHandle(reader);
    HANDLE sole = Open(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
    const bool exclusive = sole != INVALID_HANDLE_VALUE;
    if (exclusive) CloseHandle(sole);
    EXPECT_EQ(found && probe.readable, reads) << name;
    EXPECT_EQ(Plat_ProbeFileReadable(path.c_str()) != FALSE, reads) << name;
    // An exclusive read-write open needs all three: reading allowed, writing allowed, and no
    // handle here with data rights. held.wav fails on usedHere, while attrs.wav passes because its
    // handle was opened with access 0.
    EXPECT_EQ(found && probe.readable && probe.writable && !probe.usedHere, exclusive) << name;
  }
  PlatFileProbe probe{};
  ASSERT_TRUE(Plat_ProbeFile(dir.winPath("held.wav").c_str(), &probe));
  FILETIME written{};
  ASSERT_TRUE(GetFileTime(held, nullptr, nullptr, &written));
  EXPECT_EQ(probe.lastWrite.dwLowDateTime, written.dwLowDateTime) << "the time an open handle reads";
  EXPECT_EQ(probe.lastWrite.dwHighDateTime, written.dwHighDateTime);
  EXPECT_TRUE(probe.usedHere);
  CloseHandle(held);
  CloseHandle(attrs);
  ASSERT_TRUE(Plat_ProbeFile(dir.winPath("held.wav").c_str(), &probe));
  EXPECT_FALSE(probe.usedHere) << "closed again";
  EXPECT_FALSE(Plat_ProbeFile(dir.winPath("missing.wav").c_str(), &probe));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(File, LocksKeepOtherHandlesOut) {
  TempDir dir;
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("l.bin"), std::string(100, 'x')));
  DWORD all = FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE a = Open(dir.winPath("l.bin"), GENERIC_READ | GENERIC_WRITE, all, OPEN_EXISTING);
  HANDLE b = Open(dir.winPath("l.bin"), GENERIC_READ | GENERIC_WRITE, all, OPEN_EXISTING);
  ASSERT_NE(a, INVALID_HANDLE_VALUE);
  ASSERT_NE(b, INVALID_HANDLE_VALUE);
  // Locks bytes 10 to 29 for this handle. The range 25 to 34 asked for through b meets it at 25 to
  // 29, and the range 0 to 10 asked for through a meets it at byte 10. The lock also governs plain
  // reads: at 12 b is refused, while a, the owner, gets through.
  ASSERT_TRUE(LockFile(a, 10, 0, 20, 0));
  EXPECT_FALSE(LockFile(b, 25, 0, 10, 0));
  EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
  EXPECT_FALSE(LockFile(a, 0, 0, 11, 0));  // overlapping, even by the same handle
  char buf[8];
  DWORD n;
  ASSERT_TRUE(SetFilePointer(b, 12, nullptr, FILE_BEGIN) == 12);
  EXPECT_FALSE(ReadFile(b, buf, 4, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
  ASSERT_TRUE(SetFilePointer(a, 12, nullptr, FILE_BEGIN) == 12);
  EXPECT_TRUE(ReadFile(a, buf, 4, &n, nullptr));
  EXPECT_FALSE(UnlockFile(a, 10, 0, 5, 0));  // must match the locked range
  EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
  ASSERT_TRUE(UnlockFile(a, 10, 0, 20, 0));
  // The range refused above is granted once the first lock is gone.
  EXPECT_TRUE(LockFile(b, 25, 0, 10, 0));
  CloseHandle(a);
  CloseHandle(b);
}

TEST(File, DuplicatedHandlesShareThePosition) {
  TempDir dir;
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("d.txt"), "abcdef"));
  HANDLE a = Open(dir.winPath("d.txt"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  HANDLE b = nullptr;
  // Both handles stand for one open file. a reads the letter a, b goes on with the letter b, and
  // closing a leaves the file open with its position kept, so the next letter is c. Only after b
  // is closed too does a read fail on the handle.
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), a, GetCurrentProcess(), &b, 0, FALSE, DUPLICATE_SAME_ACCESS));
  char c;
  DWORD n;
  ASSERT_TRUE(ReadFile(a, &c, 1, &n, nullptr));
  ASSERT_TRUE(ReadFile(b, &c, 1, &n, nullptr));
  EXPECT_EQ(c, 'b');
  CloseHandle(a);
  ASSERT_TRUE(ReadFile(b, &c, 1, &n, nullptr));
  EXPECT_EQ(c, 'c');
  CloseHandle(b);
  EXPECT_FALSE(ReadFile(b, &c, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace

namespace {

TEST(File, OverlappedCompletionSignalsTheEvent) {
  TempDir dir;
  HANDLE h = Open(dir.winPath("o.bin"), GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW, FILE_FLAG_OVERLAPPED);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Starts unsignalled, so a wait of zero milliseconds succeeds only if the finished write has set
  // it.
  HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(ev, nullptr);
  OVERLAPPED ov = {};
  ov.hEvent = ev;
  ov.u.s.Offset = 100;
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "late", 4, &n, &ov));
  EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_OBJECT_0);
  DWORD got = 0;
  ASSERT_TRUE(GetOverlappedResult(h, &ov, &got, FALSE));
  EXPECT_EQ(got, 4u);
  // Four bytes at offset 100 end at 104; the offset came from the OVERLAPPED and not from a file
  // position.
  EXPECT_EQ(GetFileSize(h, nullptr), 104u);
  // Without an OVERLAPPED an overlapped handle has no position to use.
  EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  CloseHandle(ev);
  CloseHandle(h);
}

TEST(File, ShareModesReachOtherProcesses) {
  TempDir dir;
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("x.bin"), "shared"));
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("y.bin"), "written"));
  std::u16string path = dir.winPath("x.bin");
  std::u16string written = dir.winPath("y.bin");
  const DWORD all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  // One pipe tells the child to start, the other brings back its five answers, one letter for each
  // open.
  int toChild[2], toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  // The child starts before the file is opened, so it knows nothing of the
  // open but what the file system tells it.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char go;
    // Holds the child until the parent has both files open. _exit leaves without running the test
    // program's exit handlers or writing out its buffered output a second time.
    if (read(toChild[0], &go, 1) != 1) _exit(9);
    char result[5];
    HANDLE w = Open(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    // v needs exactly a sharing violation; a failure for another reason counts as o and so fails
    // the check in the parent. For the opens expected to succeed it is the other way round: o
    // needs a valid handle.
    result[0] = w == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION ? 'v' : 'o';
    HANDLE r = Open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    result[1] = r != INVALID_HANDLE_VALUE ? 'o' : 'v';
    HANDLE x = Open(path, GENERIC_READ, 0, OPEN_EXISTING);
    result[2] = x == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION ? 'v' : 'o';
    // y.bin: the parent writes it and shares everything. A reader that
    // shares writing is let in; one that does not is kept out.
    HANDLE y = Open(written, GENERIC_READ, FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
    result[3] = y != INVALID_HANDLE_VALUE ? 'o' : 'v';
    HANDLE z = Open(written, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    result[4] = z == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION ? 'v' : 'o';
    if (write(toParent[1], result, 5) != 5) _exit(8);
    _exit(0);
  }
  HANDLE h = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  HANDLE w = Open(written, GENERIC_WRITE, all, OPEN_EXISTING);
  ASSERT_NE(w, INVALID_HANDLE_VALUE);
  // Sent only after both opens have succeeded, since a child starting earlier would find no
  // conflict.
  ASSERT_EQ(write(toChild[1], "g", 1), 1);
  char result[5] = {};
  ASSERT_EQ(read(toParent[0], result, 5), 5);
  int status = 0;
  waitpid(child, &status, 0);
  // The handles stay open until the child has answered and ended, so the sharing it met held
  // during its whole run.
  CloseHandle(h);
  CloseHandle(w);
  EXPECT_EQ(result[0], 'v');  // the parent does not share writing
  EXPECT_EQ(result[1], 'o');  // but shares reading
  EXPECT_EQ(result[2], 'v');  // and cannot be shut out of its reading
  EXPECT_EQ(result[3], 'o');
  EXPECT_EQ(result[4], 'v');
  for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) close(fd);
}

}  // namespace
