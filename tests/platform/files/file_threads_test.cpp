/*
 * Four threads at a time hammer one shared file handle, then the movable global heap. Workers only
 * add to atomic counters, and the main thread checks those after joining every worker.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/file.h"
#include "platform/memory.h"
#include "support/test_env.h"

namespace {

// Reads through one handle from several threads: the shared position hands
// every byte to exactly one reader.
TEST(FileThreads, ReadersOfOneHandleTakeDistinctBytes) {
  tarn_test::TempDir dir;
  std::string bytes;
  // The values repeat every 251 bytes, and 4000 bytes split evenly into 1000 reads of four.
  for (int i = 0; i < 4000; ++i) bytes.push_back(static_cast<char>(i % 251));
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("t.bin"), bytes));
  std::u16string path = dir.winPath("t.bin");
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::atomic<size_t> total{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      char c[4];
      DWORD n;
      while (ReadFile(h, c, 4, &n, nullptr) && n > 0) total += n;
    });
  }
  for (auto& r : readers) r.join();
  // If two reads took the same position, their bytes would be counted twice and the total would
  // pass 4000.
  EXPECT_EQ(total.load(), bytes.size());
  CloseHandle(h);
}

TEST(GlobalMemoryThreads, BlocksFromManyThreadsStayApart) {
  std::vector<std::thread> workers;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value because the loop changes t while workers run.
    workers.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        HGLOBAL h = GlobalAlloc(GHND, 16 + i);
        auto* p = static_cast<unsigned char*>(GlobalLock(h));
        if (!p || GlobalHandle(p) != h) ++failures;
        if (p) p[0] = static_cast<unsigned char>(t);
        GlobalUnlock(h);
        // Each block grows by 48 bytes, for example 16 to 64, and its first byte must survive.
        h = GlobalReAlloc(h, 64 + i, GMEM_MOVEABLE);
        p = static_cast<unsigned char*>(GlobalLock(h));
        if (!p || p[0] != t) ++failures;
        GlobalUnlock(h);
        if (GlobalFree(h) != nullptr) ++failures;
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
