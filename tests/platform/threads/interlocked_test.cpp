/*
 * Checks the results of the interlocked calls on one thread, then their atomicity across four.
 * Increment and decrement return the new value, while the exchange, add and compare calls return
 * the old one. Each result is compared along with its effect on the variable, because callers rely
 * on both.
 */
#include "platform/threads/interlocked.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(Interlocked, ReturnValuesFollowWin32) {
  LONG v = 5;
  EXPECT_EQ(InterlockedIncrement(&v), 6);
  EXPECT_EQ(InterlockedDecrement(&v), 5);
  EXPECT_EQ(InterlockedExchange(&v, 9), 5);
  EXPECT_EQ(InterlockedExchangeAdd(&v, 3), 9);
  EXPECT_EQ(v, 12);
  // The new value comes before the comparand: 7 is compared with 12, and 1 would be stored on a
  // match.
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 7), 12);  // no match: unchanged
  EXPECT_EQ(v, 12);
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 12), 12);
  EXPECT_EQ(v, 1);
  LONG top = 0x7FFFFFFF;
  EXPECT_EQ(InterlockedIncrement(&top), static_cast<LONG>(0x80000000u));  // wraps as the system's does

  // Starts above 32 bits, so an operation that cut the value short would show.
  LONGLONG w = 1LL << 40;
  EXPECT_EQ(InterlockedIncrement64(&w), (1LL << 40) + 1);
  EXPECT_EQ(InterlockedDecrement64(&w), 1LL << 40);
  EXPECT_EQ(InterlockedExchangeAdd64(&w, 1LL << 33), 1LL << 40);
  EXPECT_EQ(InterlockedExchange64(&w, -1), (1LL << 40) + (1LL << 33));
  EXPECT_EQ(InterlockedCompareExchange64(&w, 2, -1), -1);
  EXPECT_EQ(w, 2);

  int a = 0, b = 0;
  PVOID p = &a;
  EXPECT_EQ(InterlockedExchangePointer(&p, &b), &a);
  EXPECT_EQ(InterlockedCompareExchangePointer(&p, &a, &a), &b);
  EXPECT_EQ(p, &b);
  EXPECT_EQ(InterlockedCompareExchangePointer(&p, &a, &b), &b);
  EXPECT_EQ(p, &a);
}

TEST(InterlockedThreads, NoUpdateIsLost) {
  // Both are plain variables, read only after the joins. Four threads times 10000 rounds give
  // 40000, and three times that is 120000.
  LONG count = 0;
  LONGLONG sum = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        InterlockedIncrement(&count);
        InterlockedExchangeAdd64(&sum, 3);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(count, 40000);
  EXPECT_EQ(sum, 120000);
}

}  // namespace
