// Lets a test act once the threads it started are asleep in their waits.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/wait.h"

inline void WaitUntilBlocked(HANDLE h, size_t count) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (Plat_BlockedWaiters(h) < count) {
    ASSERT_LT(std::chrono::steady_clock::now(), end) << "waiters never blocked";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}
