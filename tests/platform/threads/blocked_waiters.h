// Lets a test act once the threads it started are asleep in their waits.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/threads/wait.h"

inline void WaitUntilBlocked(HANDLE h, size_t count) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (Plat_BlockedWaiters(h) < count) {
    ASSERT_LT(std::chrono::steady_clock::now(), end) << "waiters never blocked";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Threads that each wait once on an object, counting those let through; the
// constructor returns once they are all asleep.
class CountingWaiters {
 public:
  CountingWaiters(HANDLE h, int count, DWORD timeoutMs = 5000) {
    for (int i = 0; i < count; ++i)
      threads_.emplace_back([this, h, timeoutMs] {
        if (WaitForSingleObject(h, timeoutMs) == WAIT_OBJECT_0) ++through_;
      });
    WaitUntilBlocked(h, static_cast<size_t>(count));
  }
  ~CountingWaiters() { Join(); }
  CountingWaiters(const CountingWaiters&) = delete;
  CountingWaiters& operator=(const CountingWaiters&) = delete;
  void Join() {
    for (auto& t : threads_)
      if (t.joinable()) t.join();
  }
  int through() const { return through_; }

 private:
  std::atomic<int> through_{0};
  std::vector<std::thread> threads_;
};
