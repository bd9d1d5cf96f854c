/*
 * Checks the thread calls: creation, exit codes, suspension, priorities, names, module
 * notifications and the handle for the current thread. The short routines at the top are the
 * thread bodies, each with a result or side effect that the tests can recognise. A test waits on
 * the thread's handle before it reads the final exit code. Where a live thread is needed, an event
 * holds it in its routine until the test sets it.
 */
#include "platform/threads/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/lasterror.h"
#include "platform/modules/module.h"
#include "platform/files/pathmap.h"
#include "platform/threads/sync.h"
#include "support/test_env.h"

namespace {

// The pointer carries a plain number. It goes through uintptr_t because a pointer cannot be cast
// straight to a narrower integer.
DWORD WINAPI ReturnParameter(LPVOID p) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(p)); }

// Records the id as seen from inside the thread, for comparison with the one CreateThread handed
// out.
DWORD WINAPI RecordId(LPVOID p) {
  static_cast<std::atomic<DWORD>*>(p)->store(GetCurrentThreadId());
  return 0;
}

// Stays alive until the event is set. The 7 can be confused neither with STILL_ACTIVE nor with a
// default of 0.
DWORD WINAPI WaitForEvent(LPVOID p) {
  WaitForSingleObject(static_cast<HANDLE>(p), INFINITE);
  return 7;
}

// ExitThread does not come back, so there is no return statement.
DWORD WINAPI CallExitThread(LPVOID) {
  ExitThread(42);
}

// Reads the name the kernel holds, which ends in a newline there. The id must be the kernel's
// thread id, and the entry exists only while the thread does, so call this before letting it end.
std::string ThreadComm(DWORD tid) {
  std::string s = tarn_test::ReadFile("/proc/self/task/" + std::to_string(tid) + "/comm");
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

TEST(ThreadThreads, RoutineResultBecomesExitCodeAndHandleIsSignalled) {
  DWORD id = 0;
  HANDLE t = CreateThread(nullptr, 0, ReturnParameter, reinterpret_cast<LPVOID>(uintptr_t{1234}), 0, &id);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 1234u);
  // The handle still answers for the thread's id after the thread has ended.
  EXPECT_EQ(GetThreadId(t), id);
  // An ended thread stays signalled.
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(t));
}

TEST(ThreadThreads, StillActiveUntilTheRoutineReturns) {
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE t = CreateThread(nullptr, 64 * 1024, WaitForEvent, go, 0, nullptr);
  ASSERT_NE(t, nullptr);
  DWORD code = 0;
  // No race here: the routine cannot return before the event is set.
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_TIMEOUT);
  SetEvent(go);
  EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 7u);
  CloseHandle(t);
  CloseHandle(go);
}

TEST(ThreadThreads, SuspendedThreadRunsOnlyAfterResume) {
  std::atomic<DWORD> ranAs{0};
  DWORD id = 0;
  HANDLE t = CreateThread(nullptr, 0, RecordId, &ranAs, CREATE_SUSPENDED, &id);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(WaitForSingleObject(t, 50), WAIT_TIMEOUT);
  // Thread ids are not zero, so 0 means the routine has not stored anything yet.
  EXPECT_EQ(ranAs.load(), 0u);
  // The result is the suspend count before the call: 1 for a thread created suspended, and 0 in
  // the later call, when nothing was suspended.
  EXPECT_EQ(ResumeThread(t), 1u);
  EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(ranAs.load(), id);
  EXPECT_EQ(ResumeThread(t), 0u);
  CloseHandle(t);
}

TEST(ThreadThreads, ExitThreadEndsTheThreadWithItsCode) {
  HANDLE t = CreateThread(nullptr, 0, CallExitThread, nullptr, 0, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  // The code passed to ExitThread takes the place of a routine result.
  EXPECT_EQ(code, 42u);
  CloseHandle(t);
}

TEST(ThreadThreads, EveryModuleSeesAttachAndDetachOnTheThreadItself) {
  std::string path = tarn_test::BuildDir() + "/tests/fixtures/threadmodule.so";
  HMODULE m = LoadLibraryW(Plat_LinuxToWinPath(path).c_str());
  ASSERT_NE(m, nullptr) << path;
  using CountsFn = void (*)(long*, long*, DWORD*, DWORD*);
  auto counts = reinterpret_cast<CountsFn>(GetProcAddress(m, "ThreadModule_Counts"));
  ASSERT_NE(counts, nullptr);
  long attach0, detach0, attach1, detach1;
  DWORD lastAttach, lastDetach;
  // Taken as a baseline, since the module may have counted threads before. Only differences from
  // it are compared.
  counts(&attach0, &detach0, &lastAttach, &lastDetach);

  // Threads the layer did not start are not announced.
  std::thread([] {}).join();
  std::atomic<DWORD> ranAs{0};
  DWORD id = 0;
  HANDLE t = CreateThread(nullptr, 0, RecordId, &ranAs, 0, &id);
  ASSERT_NE(t, nullptr);
  // The thread has to end first, or its detach might not be counted yet.
  WaitForSingleObject(t, INFINITE);
  counts(&attach1, &detach1, &lastAttach, &lastDetach);
  EXPECT_EQ(attach1 - attach0, 1);
  EXPECT_EQ(detach1 - detach0, 1);
  EXPECT_EQ(lastAttach, id);
  EXPECT_EQ(lastDetach, id);

  // ExitThread detaches too.
  HANDLE e = CreateThread(nullptr, 0, CallExitThread, nullptr, 0, &id);
  WaitForSingleObject(e, INFINITE);
  counts(&attach1, &detach1, &lastAttach, &lastDetach);
  // Still measured from the first baseline: one attach for t and one for e make 2.
  EXPECT_EQ(attach1 - attach0, 2);
  EXPECT_EQ(detach1 - detach0, 2);
  EXPECT_EQ(lastDetach, id);
  CloseHandle(t);
  CloseHandle(e);
  // The module is unloaded after both threads have ended, because they call into it on their way
  // out.
  FreeLibrary(m);
}

TEST(ThreadThreads, PriorityIsRememberedEvenWhenTheSystemRefuses) {
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE t = CreateThread(nullptr, 0, WaitForEvent, go, 0, nullptr);
  EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_NORMAL);
  // The order matters at the end: BELOW_NORMAL comes last and is the value expected to survive the
  // refused call below.
  for (int p : {THREAD_PRIORITY_TIME_CRITICAL, THREAD_PRIORITY_HIGHEST, THREAD_PRIORITY_IDLE,
                THREAD_PRIORITY_BELOW_NORMAL}) {
    EXPECT_TRUE(SetThreadPriority(t, p));
    EXPECT_EQ(GetThreadPriority(t), p);
  }
  // 5 is not a valid priority. The call must fail and leave the remembered value as it was.
  EXPECT_FALSE(SetThreadPriority(t, 5));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_BELOW_NORMAL);
  SetEvent(go);
  WaitForSingleObject(t, INFINITE);
  CloseHandle(t);
  CloseHandle(go);
  // An unknown handle yields the error value, which lies outside the range of priorities.
  EXPECT_EQ(GetThreadPriority(reinterpret_cast<HANDLE>(0x7777)), THREAD_PRIORITY_ERROR_RETURN);
}

TEST(ThreadThreads, NamesAreCutToFifteenBytesOnACharacterBoundary) {
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD id = 0;
  HANDLE t = CreateThread(nullptr, 0, WaitForEvent, go, 0, &id);
  EXPECT_TRUE(Plat_SetThreadName(t, u"Audio mixer thread"));
  // The full name has 18 bytes; Linux keeps 15 plus a terminator.
  EXPECT_EQ(ThreadComm(id), "Audio mixer thr");
  // "é" takes two bytes: the fifteenth byte would split it.
  EXPECT_TRUE(Plat_SetThreadName(t, u"Disk streamer \u00e9"));
  // The ASCII part is 14 bytes, so the two-byte letter would occupy bytes 15 and 16. It is dropped
  // whole, leaving 14.
  EXPECT_EQ(ThreadComm(id), "Disk streamer ");
  SetEvent(go);
  WaitForSingleObject(t, INFINITE);
  // The thread has ended by now, so there is nothing left to name, although the handle is still
  // open.
  EXPECT_FALSE(Plat_SetThreadName(t, u"late"));
  CloseHandle(t);
  CloseHandle(go);
}

TEST(Thread, CurrentThreadPseudoHandle) {
  // A pseudo handle stands for whichever thread uses it and does not need closing.
  HANDLE self = GetCurrentThread();
  EXPECT_EQ(GetThreadId(self), GetCurrentThreadId());
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(self, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  // A thread is signalled when it ends, so waiting for itself can only time out. With INFINITE
  // this would hang.
  EXPECT_EQ(WaitForSingleObject(self, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(SwitchToThread());
}

TEST(Thread, BadArguments) {
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  HANDLE e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  DWORD code;
  // The handle is valid but belongs to an event, so the thread calls must check the kind of object
  // too.
  EXPECT_FALSE(GetExitCodeThread(e, &code));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // Failure is -1 because 0 is a legitimate previous suspend count.
  EXPECT_EQ(ResumeThread(e), static_cast<DWORD>(-1));
  CloseHandle(e);
}

}  // namespace
