/*
 * Checks thread-local slots addressed by index: a value set in one thread stays unseen in another,
 * a freed index is refused until it is allocated again, and allocation ends with
 * TLS_OUT_OF_INDEXES. Indexes are shared by the whole process, so the tests give back the ones
 * they took.
 */
#include "platform/threads/tls.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/lasterror.h"

namespace {

TEST(TlsThreads, EachThreadHasItsOwnValue) {
  DWORD index = TlsAlloc();
  ASSERT_NE(index, TLS_OUT_OF_INDEXES);
  int mine = 1, theirs = 2;
  EXPECT_TRUE(TlsSetValue(index, &mine));
  std::thread([&] {
    EXPECT_EQ(TlsGetValue(index), nullptr);
    EXPECT_TRUE(TlsSetValue(index, &theirs));
    EXPECT_EQ(TlsGetValue(index), &theirs);
  }).join();
  // A stale error is planted because a stored null and a failure both come back as null; a
  // successful read must replace it with ERROR_SUCCESS.
  SetLastError(ERROR_INVALID_DATA);
  EXPECT_EQ(TlsGetValue(index), &mine);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_TRUE(TlsFree(index));
}

TEST(Tls, ReallocatedIndexStartsEmptyAndFreedIndexFails) {
  DWORD index = TlsAlloc();
  int value = 3;
  TlsSetValue(index, &value);
  ASSERT_TRUE(TlsFree(index));
  EXPECT_FALSE(TlsFree(index));
  EXPECT_EQ(TlsGetValue(index), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(TlsSetValue(index, &value));
  DWORD again = TlsAlloc();
  EXPECT_EQ(again, index);  // the lowest free index is reused
  EXPECT_EQ(TlsGetValue(again), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  TlsFree(again);
  EXPECT_FALSE(TlsSetValue(TLS_OUT_OF_INDEXES, &value));
}

TEST(Tls, RunsOutOfIndexesCleanly) {
  std::vector<DWORD> taken;
  for (;;) {
    DWORD i = TlsAlloc();
    if (i == TLS_OUT_OF_INDEXES) break;
    taken.push_back(i);
    // Bounds the loop in case TlsAlloc never reports exhaustion.
    ASSERT_LT(taken.size(), 100000u);
  }
  EXPECT_GE(taken.size(), 64u);
  for (DWORD i : taken) EXPECT_TRUE(TlsFree(i));
}

}  // namespace
