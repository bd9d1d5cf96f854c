/*
 * Checks that a critical section lets its owner enter again, shuts out other threads and leaves
 * neighbouring memory alone. One test has four threads update a shared record through nested
 * entries; the other follows ownership step by step from short-lived threads. Each section is
 * initialised before use and deleted after its last leave.
 */
#include "platform/threads/critical_section.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Critical sections live inside records.
struct Counter {
  // This field and the one after the lock stay 0 unless the lock writes outside its own storage.
  int before = 0;
  CRITICAL_SECTION lock;
  long value = 0;
  int after = 0;
};

void AddNested(Counter& c, int depth) {
  EnterCriticalSection(&c.lock);
  // Depth 3 means four entries, one addition at the innermost level and four leaves. The addition
  // is not atomic, so a lock that let two threads in could lose counts.
  if (depth > 0) AddNested(c, depth - 1);
  else c.value = c.value + 1;
  LeaveCriticalSection(&c.lock);
}

TEST(CriticalSectionThreads, ReentrantAndExclusiveAcrossThreads) {
  Counter c;
  ASSERT_TRUE(InitializeCriticalSectionAndSpinCount(&c.lock, 4000));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) AddNested(c, 3);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(c.value, 8000);
  EXPECT_EQ(c.before, 0);
  EXPECT_EQ(c.after, 0);
  DeleteCriticalSection(&c.lock);
}

TEST(CriticalSectionThreads, TryEnterFailsOnlyForOtherThreads) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EXPECT_TRUE(TryEnterCriticalSection(&cs));  // the owner enters again
  std::thread([&] { EXPECT_FALSE(TryEnterCriticalSection(&cs)); }).join();
  // The owner entered twice, so this first leave still keeps others out.
  LeaveCriticalSection(&cs);
  std::thread([&] { EXPECT_FALSE(TryEnterCriticalSection(&cs)); }).join();
  LeaveCriticalSection(&cs);
  std::thread([&] {
    EXPECT_TRUE(TryEnterCriticalSection(&cs));
    LeaveCriticalSection(&cs);
  }).join();
  DeleteCriticalSection(&cs);
}

}  // namespace
