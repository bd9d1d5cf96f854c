/*
 * Drives file mappings from creation through views to teardown, for mappings backed by a file and
 * by page-file memory. A mapping handle comes first, views are made from it, and the tests check
 * which errors come back when access, size, offset or name do not fit. Two tests fork, so that a
 * child reaches the same memory by name and reports through its exit code and the bytes it leaves
 * behind. Teardown order matters: a file stays open and a name stays known until the views and
 * handles using them are gone.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/files/file.h"
#include "platform/files/fileinfo.h"
#include "platform/files/filemapping.h"
#include "support/test_env.h"

namespace {

using tarn_test::TempDir;

// Appends the process id to the base name so that test runs going on side by side do not meet in
// the same named mapping. The tests call it before fork, so the child looks up the parent's name
// and not one built from its own id.
std::u16string UniqueName(const char16_t* base) {
  std::u16string n = base;
  for (char c : std::to_string(getpid())) n.push_back(static_cast<char16_t>(c));
  return n;
}

TEST(FileMapping, ViewsOfAFileReadAndWriteItsBytes) {
  TempDir dir;
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("m.bin"), "hello mapping"));
  std::u16string path = dir.winPath("m.bin");
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  HANDLE m = CreateFileMappingW(f, nullptr, PAGE_READWRITE, 0, 0, nullptr);
  ASSERT_NE(m, nullptr);
  CloseHandle(f);  // the mapping keeps the file open
  // A length of zero maps from the offset to the end of the mapping, here all 13 bytes.
  auto* p = static_cast<char*>(MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(p, 13), "hello mapping");
  std::memcpy(p, "HELLO", 5);
  // The flushed range begins inside the view, so an address other than the view's base has to be
  // accepted.
  ASSERT_TRUE(FlushViewOfFile(p + 2, 3));
  EXPECT_EQ(tarn_test::ReadFile(dir.file("m.bin")), "HELLO mapping");

  // Views start on 64 KiB boundaries and stay inside the mapping.
  EXPECT_EQ(MapViewOfFile(m, FILE_MAP_READ, 0, 4096, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MAPPED_ALIGNMENT);
  // The mapping took its size from the 13-byte file, so 14 bytes would run one past its end.
  EXPECT_EQ(MapViewOfFile(m, FILE_MAP_READ, 0, 0, 14), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  // A mapped file cannot shrink under its view.
  HANDLE g = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(g, INVALID_HANDLE_VALUE);  // the mapping's file denies sharing writes
  ASSERT_TRUE(UnmapViewOfFile(p));
  EXPECT_FALSE(UnmapViewOfFile(p));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
  CloseHandle(m);
  // With the mapping gone, so is the file's open.
  g = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  // A share mode of zero succeeds only when nobody else has the file open, which makes this open a
  // probe for a leaked handle.
  EXPECT_NE(g, INVALID_HANDLE_VALUE);
  CloseHandle(g);
}

TEST(FileMapping, GrowsTheFileAndRefusesToShrinkIt) {
  TempDir dir;
  std::u16string path = dir.winPath("g.bin");
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  EXPECT_EQ(CreateFileMappingW(f, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_INVALID);  // empty file, no size given
  // An explicit size larger than the file extends it: the empty file becomes 100000 bytes long as
  // soon as the mapping exists.
  HANDLE m = CreateFileMappingW(f, nullptr, PAGE_READWRITE, 0, 100000, nullptr);
  ASSERT_NE(m, nullptr);
  LARGE_INTEGER size;
  ASSERT_TRUE(GetFileSizeEx(f, &size));
  EXPECT_EQ(size.QuadPart, 100000);
  // The offset is exactly one 64 KiB unit, so the view covers the remaining 100000 - 65536 = 34464
  // bytes.
  auto* p = static_cast<unsigned char*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 65536, 0));
  ASSERT_NE(p, nullptr);
  // Index 34463 is the last byte of both the view and the file.
  p[100000 - 65536 - 1] = 0xAB;
  EXPECT_FALSE(SetEndOfFile(f));  // the position is 0: shrinking
  EXPECT_EQ(GetLastError(), ERROR_USER_MAPPED_FILE);
  UnmapViewOfFile(p);
  CloseHandle(m);
  // The same call that failed above now cuts the file to zero, because the view and the mapping
  // have both been released.
  EXPECT_TRUE(SetEndOfFile(f));
  CloseHandle(f);
}

TEST(FileMapping, ReadOnlyMappingsRefuseWritableViews) {
  TempDir dir;
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("r.bin"), "abc"));
  HANDLE f = CreateFileW(dir.winPath("r.bin").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  // The file handle was opened with GENERIC_READ alone, and a mapping cannot grant more access
  // than its file handle has.
  EXPECT_EQ(CreateFileMappingW(f, nullptr, PAGE_READWRITE, 0, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  HANDLE m = CreateFileMappingW(f, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // A copy-on-write view may change its own pages but not the file.
  auto* p = static_cast<char*>(MapViewOfFile(m, FILE_MAP_COPY, 0, 0, 0));
  ASSERT_NE(p, nullptr);
  p[0] = 'X';
  UnmapViewOfFile(p);
  EXPECT_EQ(tarn_test::ReadFile(dir.file("r.bin")), "abc");
  CloseHandle(m);
  CloseHandle(f);
}

TEST(FileMapping, NamedPageFileMemoryIsSharedWithAnotherProcess) {
  std::u16string name = UniqueName(u"Local\\TarnTestShared");
  HANDLE m = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8192, name.c_str());
  ASSERT_NE(m, nullptr);
  // The last error is what tells a new mapping from an existing one, since both cases return a
  // usable handle.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  auto* p = static_cast<unsigned char*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 0);  // fresh page-file memory reads as zero
  // The pattern wraps at 256, so index 1 holds 13 and index 20 holds 260 - 256 = 4.
  for (int i = 0; i < 8192; ++i) p[i] = static_cast<unsigned char>(i * 13);

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child knows the mapping only by name, through the same kind of
    // lookup another program would make.
    std::string shared = Plat_MappingSharedName(name.substr(6));
    int ok = 1;
    int fd = shm_open(shared.c_str(), O_RDWR, 0);
    // Each exit code names the step that failed: 2 for the open, 3 for the map, 4 for wrong
    // contents. The child leaves through _exit so that it does not run the parent's exit handlers
    // or carry on with the remaining tests.
    if (fd < 0) _exit(2);
    auto* q = static_cast<unsigned char*>(mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    if (q == MAP_FAILED) _exit(3);
    for (int i = 0; i < 8192; ++i)
      if (q[i] != static_cast<unsigned char>(i * 13)) ok = 0;
    q[0] = 0xEE;  // answer
    _exit(ok ? 0 : 4);
  }
  int status = 0;
  // Waiting for the child to end guarantees that its answer is in place before p[0] is read.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(p[0], 0xEE);

  // Opening the name again gives the same memory.
  HANDLE again = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name.c_str());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  auto* q = static_cast<unsigned char*>(MapViewOfFile(again, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(q, nullptr);
  // Index 1 still holds the parent's pattern, whereas index 0 was overwritten by the child.
  EXPECT_EQ(q[1], 13);
  UnmapViewOfFile(q);
  CloseHandle(again);
  // Both views and both handles must go before the lookup below, as any one of them could keep the
  // name alive.
  UnmapViewOfFile(p);
  CloseHandle(m);
  // The last user removed the name.
  EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(FileMapping, AnotherProcessOpensTheNameAndWrites) {
  std::u16string name = UniqueName(u"TarnTestOpen");
  HANDLE m = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name.c_str());
  ASSERT_NE(m, nullptr);
  auto* p = static_cast<char*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_NE(p, nullptr);
  std::strcpy(p, "ping");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Through the public calls, as a second instance of the program would.
    HANDLE h = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
    if (!h) _exit(2);
    // The child makes its own view from the handle it opened, so the inherited pointer p plays no
    // part in the exchange.
    auto* q = static_cast<char*>(MapViewOfFile(h, FILE_MAP_WRITE, 0, 0, 0));
    if (!q || std::strcmp(q, "ping") != 0) _exit(3);
    std::strcpy(q, "pong");
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_STREQ(p, "pong");
  UnmapViewOfFile(p);
  CloseHandle(m);
}

TEST(FileMapping, UnnamedPageFileMemoryAndBadArguments) {
  // With no file behind it, a mapping has nowhere to take a size from, so zero is refused.
  EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  HANDLE m = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 1 << 20, nullptr);
  ASSERT_NE(m, nullptr);
  auto* a = static_cast<int*>(MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0));
  // This view covers just the first 4096 bytes of the 1 MiB mapping; a[10] lies at byte 40, inside
  // both views.
  auto* b = static_cast<int*>(MapViewOfFile(m, FILE_MAP_READ, 0, 0, 4096));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  a[10] = 42;
  EXPECT_EQ(b[10], 42);  // two views of one mapping see the same memory
  UnmapViewOfFile(a);
  UnmapViewOfFile(b);
  CloseHandle(m);
  EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, u"TarnNoSuchMapping"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

}  // namespace
