/*
 * Checks the kernel state that start-up leaves behind, and that the thread count follows a
 * thread's life. The first test sets a splash handle in the state and clears it again. The second
 * holds a worker at a gate while the counts are compared, then joins it before counting once more.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "platform/threads/thread.h"
#include "tarnk/core/startup/cpu.h"
#include "tarnk/kernel/kernel.h"
#include "tarnk/core/startup/monitor.h"
#include "tarnk/core/startup/timebase.h"

namespace {

TEST(KernelStartup, ServicesAreUpAfterAttach) {
  tKVKERNELSTATE* st = KvKernel_State();
  EXPECT_FALSE(st->isWin9x);
  EXPECT_EQ(st->cpuSupport & KVCPU_CLASS_MASK, KvGetCPUSupport(KVCPU_CLASS_MASK));
  EXPECT_EQ(st->firstCursorId, 100u);
  EXPECT_EQ(KvTimer_GetTimeBase()->source, static_cast<DWORD>(KVTIMER_SOURCE_COUNTER));
  // The monitor functions are bound to the window layer's own.
  EXPECT_EQ(KvMonitor_MonitorFromPoint(POINT{-1, -1}, MONITOR_DEFAULTTOPRIMARY),
            MonitorFromPoint(POINT{-1, -1}, MONITOR_DEFAULTTOPRIMARY));
  EXPECT_EQ(KvKernel_SetSplash(reinterpret_cast<HWND>(5)), reinterpret_cast<HWND>(5));
  EXPECT_EQ(st->splash, reinterpret_cast<HWND>(5));
  KvKernel_SetSplash(nullptr);
  EXPECT_EQ(st->splash, nullptr);
}

// Zero in seen means the worker has not reported yet, which is what the test spins on.
struct Gate {
  std::atomic<LONG> seen{0};
  std::atomic<bool> release{false};
};

DWORD WINAPI CountWhileRunning(LPVOID arg) {
  auto* g = static_cast<Gate*>(arg);
  g->seen = KvKernelGetThreadCount();
  while (!g->release) SwitchToThread();
  return 0;
}

TEST(KernelStartupThreads, ThreadsAreCountedWhileTheyRun) {
  LONG before = KvKernelGetThreadCount();
  Gate gate;
  HANDLE h = CreateThread(nullptr, 0, CountWhileRunning, &gate, 0, nullptr);
  ASSERT_NE(h, nullptr);
  while (gate.seen == 0) SwitchToThread();
  EXPECT_GE(gate.seen.load(), before + 1);
  // The release must precede the wait: the worker spins until it is set, so an infinite wait would
  // never return.
  gate.release = true;
  ASSERT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
  CloseHandle(h);
  EXPECT_EQ(KvKernelGetThreadCount(), before);
}

}  // namespace
