/*
 * Checks unnamed events, semaphores and mutexes within one process. Waits with a zero timeout
 * serve as probes, but a successful one also changes the object: it takes an auto-reset signal, a
 * semaphore count or ownership of a mutex, so their order matters. The thread tests block several
 * waiters first, signal, and then compare how many got through, with a pause where the point is
 * that no further one does.
 */
#include "platform/threads/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/lasterror.h"
#include "platform/threads/thread.h"
#include "tests/platform/threads/blocked_waiters.h"

namespace {

// Time for a released waiter to finish; a check that nothing more happens.
void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

TEST(Event, ManualResetStaysSignalledAutoResetLetsOneThrough) {
  HANDLE manual = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  HANDLE autoReset = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  ASSERT_NE(manual, nullptr);
  ASSERT_NE(autoReset, nullptr);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_OBJECT_0);
  // The wait before this took the signal, which is how auto reset differs from the manual event
  // above.
  EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(ResetEvent(manual));
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(SetEvent(autoReset));
  EXPECT_TRUE(SetEvent(autoReset));  // setting twice still lets one through
  EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_TIMEOUT);
  CloseHandle(manual);
  CloseHandle(autoReset);
}

TEST(Event, OperationsOnWrongHandlesFail) {
  // A live handle of the wrong kind. Null, a made-up value and a closed handle follow, and each
  // must be refused with an error.
  HANDLE sem = CreateSemaphoreW(nullptr, 0, 1, nullptr);
  EXPECT_FALSE(SetEvent(sem));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(ReleaseMutex(sem));
  EXPECT_FALSE(SetEvent(nullptr));
  EXPECT_FALSE(ReleaseSemaphore(reinterpret_cast<HANDLE>(0x123456), 1, nullptr));
  CloseHandle(sem);
  EXPECT_EQ(WaitForSingleObject(sem, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(EventThreads, SetWakesAllWaitersOfAManualEventAndOneOfAnAutoEvent) {
  for (BOOL manual : {TRUE, FALSE}) {
    HANDLE e = CreateEventW(nullptr, manual, FALSE, nullptr);
    CountingWaiters waiters(e, 3);
    SetEvent(e);
    // The manual event stays set and frees all three waiters at once, whereas the auto-reset one
    // needs a set per waiter.
    if (!manual) {
      Settle();
      EXPECT_EQ(waiters.through(), 1);
      EXPECT_EQ(Plat_BlockedWaiters(e), 2u);
      // Two sets with no wait between them count as one. The loop below therefore waits until the
      // second waiter is through before setting a third time; otherwise a waiter could be left
      // over and Join() would not return.
      SetEvent(e);
      while (waiters.through() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      SetEvent(e);
    }
    waiters.Join();
    EXPECT_EQ(waiters.through(), 3) << "manual " << manual;
    CloseHandle(e);
  }
}

TEST(EventThreads, PulseReleasesOnlyCurrentWaiters) {
  // Manual reset: every current waiter goes, the event ends non-signalled.
  HANDLE manual = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  {
    CountingWaiters waiters(manual, 3);
    EXPECT_TRUE(PulseEvent(manual));
    waiters.Join();
    EXPECT_EQ(waiters.through(), 3);
  }
  // The pulse must not leave the event set, even though it freed three threads.
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);

  // Auto reset: one current waiter goes.
  HANDLE autoReset = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  {
    CountingWaiters waiters(autoReset, 2);
    EXPECT_TRUE(PulseEvent(autoReset));
    Settle();
    EXPECT_EQ(waiters.through(), 1);
    EXPECT_EQ(Plat_BlockedWaiters(autoReset), 1u);
    // Frees the waiter the pulse passed over, so that Join() can return.
    SetEvent(autoReset);
    waiters.Join();
    EXPECT_EQ(waiters.through(), 2);
  }

  // Without waiters a pulse leaves nothing behind.
  EXPECT_TRUE(PulseEvent(autoReset));
  EXPECT_TRUE(PulseEvent(manual));
  // With nobody waiting, a pulse that was remembered would show up here as WAIT_OBJECT_0.
  EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
  CloseHandle(manual);
  CloseHandle(autoReset);
}

TEST(Semaphore, CountsAndLimits) {
  // The rule is 0 <= initial <= maximum with a maximum of at least 1. So 3/3 may start full, while
  // 2/1 and 0/0 are refused.
  struct Case {
    LONG initial, maximum;
    bool ok;
  } cases[] = {{0, 1, true}, {3, 3, true}, {-1, 1, false}, {2, 1, false}, {0, 0, false}, {0, -5, false}};
  for (const Case& c : cases) {
    HANDLE s = CreateSemaphoreW(nullptr, c.initial, c.maximum, nullptr);
    EXPECT_EQ(s != nullptr, c.ok) << c.initial << "/" << c.maximum;
    if (s) CloseHandle(s);
    else EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }

  HANDLE s = CreateSemaphoreW(nullptr, 1, 3, nullptr);
  LONG previous = -1;
  // 1 + 2 fills the semaphore to its maximum of 3, and the previous count comes back as 1.
  EXPECT_TRUE(ReleaseSemaphore(s, 2, &previous));
  EXPECT_EQ(previous, 1);
  // Past the maximum: refused, count unchanged.
  EXPECT_FALSE(ReleaseSemaphore(s, 1, &previous));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
  EXPECT_FALSE(ReleaseSemaphore(s, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Exactly three waits succeed, which shows that neither refused release changed the count.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseSemaphore(s, 1, &previous));
  EXPECT_EQ(previous, 0);
  CloseHandle(s);
}

TEST(SemaphoreThreads, EachCountReleasesOneWaiter) {
  HANDLE s = CreateSemaphoreW(nullptr, 0, 10, nullptr);
  CountingWaiters waiters(s, 4);
  // Three counts for four waiters leave one blocked until the second release.
  ReleaseSemaphore(s, 3, nullptr);
  Settle();
  EXPECT_EQ(waiters.through(), 3);
  ReleaseSemaphore(s, 1, nullptr);
  waiters.Join();
  EXPECT_EQ(waiters.through(), 4);
  // Four counts met four waiters, so nothing may be left over.
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
  CloseHandle(s);
}

TEST(MutexThreads, OwnedByOneThreadRecursively) {
  HANDLE m = CreateMutexW(nullptr, TRUE, nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // recursion: count 2
  std::thread([&] {
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT);
    EXPECT_FALSE(ReleaseMutex(m));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
  }).join();
  // The count drops from 2 to 1, so another thread still cannot take the mutex. The next release
  // brings it to 0, and a further one fails because there is no owner any more.
  EXPECT_TRUE(ReleaseMutex(m));
  // The probe runs in a thread of its own because the owner would simply succeed by recursion.
  std::thread([&] { EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT); }).join();
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_FALSE(ReleaseMutex(m));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
  std::thread([&] {
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(m));
  }).join();
  CloseHandle(m);
}

TEST(MutexThreads, EndingOwnerAbandonsItOnce) {
  HANDLE m = CreateMutexW(nullptr, FALSE, nullptr);
  std::thread([&] { EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0); }).join();
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(m));
  // The abandonment was reported by the wait before, so it must not appear a second time.
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(m));

  // A waiter blocked at the time is woken with the abandonment, at its
  // index.
  HANDLE other = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread owner([&] {
    WaitForSingleObject(m, INFINITE);
    WaitForSingleObject(done, INFINITE);
  });
  // The owner takes the mutex before it waits on this event, so a blocked waiter here proves that
  // it already holds m.
  WaitUntilBlocked(done, 1);
  HANDLE both[] = {other, m};
  std::thread ender([&] {
    // The owner may end only once the main thread is blocked on m, or the wait would find the
    // mutex already abandoned.
    WaitUntilBlocked(m, 1);
    SetEvent(done);
  });
  // The mutex is at index 1, giving WAIT_ABANDONED_0 + 1. The event at index 0 is never set, so it
  // cannot satisfy the wait.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 5000), WAIT_ABANDONED_0 + 1);
  EXPECT_TRUE(ReleaseMutex(m));
  owner.join();
  ender.join();
  CloseHandle(m);
  CloseHandle(other);
  CloseHandle(done);
}

// Returns without releasing, so the mutex passed in is abandoned when the thread ends.
DWORD WINAPI TakeAndEnd(LPVOID p) {
  WaitForSingleObject(static_cast<HANDLE>(p), INFINITE);
  return 0;
}

TEST(MutexThreads, AbandonedBeforeTheOwnerThreadCountsAsEnded) {
  HANDLE m = CreateMutexW(nullptr, FALSE, nullptr);
  HANDLE t = CreateThread(nullptr, 0, TakeAndEnd, m, 0, nullptr);
  HANDLE both[] = {t, m};
  // The mutex may still be free when this starts, but waiting for all takes nothing until the
  // thread has ended too. By then TakeAndEnd has held and abandoned it, so the result points at
  // index 1.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 5000), WAIT_ABANDONED_0 + 1);
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(t);
  CloseHandle(m);
}

}  // namespace
