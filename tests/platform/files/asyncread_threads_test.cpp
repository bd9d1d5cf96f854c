// Uncached overlapped reads: pending at once, completed by the I/O thread
// with the event set, the end of the file, and CancelIo leaving nothing in
// flight.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files/file.h"
#include "platform/lasterror.h"
#include "platform/threads/sync.h"
#include "platform/threads/wait.h"
#include "support/test_env.h"

namespace {

class AsyncReadThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    // 251 is prime and divides no sector size, so data from a wrong sector does not match: offset
    // 0 starts with 0, offset 2048 with 40 and offset 8192 with 160.
    for (int i = 0; i < 10000; ++i) bytes.push_back(static_cast<char>(i % 251));
    ASSERT_TRUE(tarn_test::WriteFile(dir.file("a.bin"), bytes));
    h = CreateFileW(dir.winPath("a.bin").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OVERLAPPED | FILE_FLAG_NO_BUFFERING, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
  }
  void TearDown() override {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  tarn_test::TempDir dir;
  std::string bytes;
  HANDLE h = INVALID_HANDLE_VALUE;
};

TEST_F(AsyncReadThreads, ReadsGoPendingAndCompleteWithTheEvent) {
  // Manual reset and signalled from the start: the read has to reset the event itself, or the wait
  // below would return before the data is there.
  HANDLE ev = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  OVERLAPPED ov = {};
  ov.hEvent = ev;
  ov.u.s.Offset = 8192;
  std::vector<char> buf(4096, 'x');
  DWORD n = 77;
  EXPECT_FALSE(ReadFile(h, buf.data(), 4096, &n, &ov));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(WaitForSingleObject(ev, INFINITE), WAIT_OBJECT_0);
  DWORD got = 0;
  ASSERT_TRUE(GetOverlappedResult(h, &ov, &got, FALSE));
  EXPECT_EQ(got, 10000u - 8192u);  // the last partial sector
  EXPECT_EQ(std::string(buf.data(), got), bytes.substr(8192));
  // Past the end, waited for inside GetOverlappedResult.
  OVERLAPPED past = {};
  past.u.s.Offset = 12288;
  EXPECT_FALSE(ReadFile(h, buf.data(), 2048, nullptr, &past));
  EXPECT_FALSE(GetOverlappedResult(h, &past, &got, TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HANDLE_EOF));
  CloseHandle(ev);
}

TEST_F(AsyncReadThreads, APendingResultIsIncompleteWithoutWaiting) {
  OVERLAPPED ov = {};
  // The pending status is set by hand and no read is queued. With FALSE for the wait, the call has
  // to answer from that status alone.
  ov.Internal = STATUS_PENDING;
  DWORD got = 5;
  EXPECT_FALSE(GetOverlappedResult(h, &ov, &got, FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_INCOMPLETE));
}

TEST_F(AsyncReadThreads, CancelIoLeavesNoReadInFlight) {
  // The OVERLAPPEDs and buffers must stay where they are while reads are in flight, so both
  // vectors get their full size first. The offsets run through 0, 2048, 4096 and 6144, where a
  // full 2048 bytes can be read.
  constexpr int kReads = 32;
  std::vector<OVERLAPPED> ovs(kReads);
  std::vector<std::vector<char>> bufs(kReads, std::vector<char>(2048));
  for (int i = 0; i < kReads; ++i) {
    ovs[i] = OVERLAPPED{};
    ovs[i].u.s.Offset = static_cast<DWORD>((i % 4) * 2048);
    EXPECT_FALSE(ReadFile(h, bufs[i].data(), 2048, nullptr, &ovs[i]));
  }
  EXPECT_TRUE(CancelIo(h));
  for (int i = 0; i < kReads; ++i) {
    DWORD got = 0;
    ASSERT_NE(ovs[i].Internal, static_cast<ULONG_PTR>(STATUS_PENDING)) << i;
    // How many reads finish before the cancel depends on timing, so both ends are accepted:
    // aborted, or complete with the right bytes. Only a read still pending is wrong.
    if (!GetOverlappedResult(h, &ovs[i], &got, FALSE)) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    } else {
      EXPECT_EQ(std::string(bufs[i].data(), got), bytes.substr(static_cast<size_t>(ovs[i].u.s.Offset), 2048));
    }
  }
}

}  // namespace
