// The project lock on one thread and its edge cases with a second thread.
#include <atomic>
#include <thread>

#include "platform/threads/thread.h"
#include "project/project.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tests/tarn/project/project_fixture.h"

namespace {

class ProjectLockTest : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    project->tries = 20;
    project->wait = 2;
  }
  // Runs f on a thread that is not the project's owner.
  template <class F>
  void OnOtherThread(F f) {
    std::thread t(f);
    t.join();
  }
};

TEST_F(ProjectLockTest, WriterIsReentrantOnItsThread) {
  Project_LockEx(project, 1);
  Project_LockEx(project, 1);
  EXPECT_EQ(project->writerCount.load(), 2);
  EXPECT_EQ(Project_Unlock(project, 1), 1);
  EXPECT_EQ(project->writerThread.load(), GetCurrentThreadId());
  EXPECT_EQ(Project_Unlock(project, 1), 0);
  EXPECT_EQ(project->writerThread.load(), 0u);
  EXPECT_EQ(Project_Unlock(project, 1), 0);  // unbalanced: stays at 0
  EXPECT_EQ(project->writerCount.load(), 0);
}

// The guard releases what it took on every way out of its scope, once,
// and an early Unlock leaves nothing for the destructor.
TEST_F(ProjectLockTest, GuardReleasesOnceWhateverTheWayOut) {
  auto edit = [&](bool leaveEarly) -> int {
    ProjectLock hold(project, ProjectLock::kWrite);
    EXPECT_EQ(Project_HoldsWriteLock(project), 1);
    if (leaveEarly) return 1;
    hold.Unlock();
    EXPECT_EQ(Project_HoldsWriteLock(project), 0);
    hold.Unlock();  // a second release does nothing
    return 0;
  };
  EXPECT_EQ(edit(true), 1);
  EXPECT_EQ(project->writerCount.load(), 0);
  EXPECT_EQ(edit(false), 0);
  EXPECT_EQ(project->writerCount.load(), 0);
  {
    ProjectLock outer(project, ProjectLock::kWrite);
    { ProjectLock inner(project, ProjectLock::kWrite); }
    EXPECT_EQ(Project_HoldsWriteLock(project), 1);  // the outer hold stays
  }
  EXPECT_EQ(project->writerThread.load(), 0u);
  ProjectLock none(nullptr, ProjectLock::kWrite);  // no project: nothing to take
  EXPECT_EQ(Project_HoldsWriteLock(nullptr), 0);
}

TEST_F(ProjectLockTest, GuardReadsOnAnotherThreadAndHoldsNoWrite) {
  OnOtherThread([&] {
    {
      ProjectLock hold(project, ProjectLock::kReadFast);
      EXPECT_EQ(project->readerCount.load(), 1);
      EXPECT_EQ(Project_HoldsWriteLock(project), 0);
    }
    EXPECT_EQ(project->readerCount.load(), 0);
  });
  Project_LockEx(project, 1);  // held by this thread: another one does not hold it
  OnOtherThread([&] { EXPECT_EQ(Project_HoldsWriteLock(project), 0); });
  Project_Unlock(project, 1);
}

TEST_F(ProjectLockTest, OwnerNeverCountsAsReader) {
  Project_LockEx(project, 1);
  Project_LockEx(project, 0);  // the owner reads while it writes
  EXPECT_EQ(project->readerCount.load(), 0);
  Project_Unlock(project, 0);
  Project_Unlock(project, 1);
  EXPECT_EQ(Project_IsLocked(project, 0), 0);
  EXPECT_EQ(Project_IsLocked(project, 2), 0);
}

TEST_F(ProjectLockTest, SecondReadOnAThreadEntersWhileAWriterWaits) {
  OnOtherThread([&] {
    Project_LockEx(project, 0);
    project->writerCount = 1;  // a writer arrived after this reader
    Project_LockEx(project, 0);
    int slot = -1;
    for (int i = 0; i < KVPROJECT_READERSLOTS; ++i)
      if (project->readers[i].thread == GetCurrentThreadId()) slot = i;
    ASSERT_GE(slot, 0);
    EXPECT_EQ(project->readers[slot].count, 2);
    Project_Unlock(project, 0);
    Project_Unlock(project, 0);
    EXPECT_EQ(project->readers[slot].thread, 0u);
    project->writerCount = 0;
  });
  EXPECT_EQ(project->readerCount.load(), 0);
}

TEST_F(ProjectLockTest, ReaderThatGivesUpFreesItsSlotAndIsRecorded) {
  KvErrorHandler_DetailsInit();
  Project_LockEx(project, 1);
  OnOtherThread([&] {
    Project_LockFast(project, 0);  // blocked for all its tries
    for (const tKVREADERSLOT& s : project->readers) EXPECT_EQ(s.thread, 0u);
    EXPECT_EQ(project->readerCount.load(), 0);
    Project_Unlock(project, 0);  // an unlock without a lock changes nothing
  });
  EXPECT_EQ(project->readerCount.load(), 0);
  Project_Unlock(project, 1);
  EXPECT_NE(KvErrorHandler_GetLastError(), S_OK);
  KvErrorHandler_DetailsInit();
}

TEST_F(ProjectLockTest, WriterThreadReadsItsOwnData) {
  OnOtherThread([&] {
    Project_LockEx(project, 1);
    Project_LockEx(project, 0);  // no wait on its own write lock
    Project_LockEx(project, 1);  // nor on its own read lock
    EXPECT_EQ(project->writerCount.load(), 2);
    Project_Unlock(project, 1);
    Project_Unlock(project, 0);
    Project_Unlock(project, 1);
  });
  EXPECT_EQ(project->readerCount.load(), 0);
  EXPECT_EQ(project->writerCount.load(), 0);
}

TEST_F(ProjectLockTest, SetOwnerThreadHandsTheBypassOver) {
  const DWORD me = GetCurrentThreadId();
  EXPECT_EQ(Project_IsOwnerThread(project), 1);
  EXPECT_EQ(Project_SetOwnerThread(project, me + 1), me);
  EXPECT_EQ(Project_IsOwnerThread(project), 0);
  Project_LockEx(project, 0);
  EXPECT_EQ(project->readerCount.load(), 1);
  Project_Unlock(project, 0);
  EXPECT_EQ(Project_SetOwnerThread(project, me), me + 1);
}

TEST(ProjectLockNull, NullProjectIsIgnored) {
  Project_LockEx(nullptr, 1);
  EXPECT_EQ(Project_Unlock(nullptr, 1), 0);
  EXPECT_EQ(Project_IsLocked(nullptr, 1), 0);
}

}  // namespace
