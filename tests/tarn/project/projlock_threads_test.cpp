// The project lock under real contention: writers exclude each other,
// readers exclude writers, the owner never waits to read, and a seventeenth
// reader waits for a slot instead of taking one that is in use.
#include <atomic>
#include <thread>
#include <vector>

#include "project/project.h"
#include "tests/tarn/project/project_fixture.h"

namespace {

// Each test runs worker threads that take the lock, records what they see in atomics, and checks
// the totals or the slot table after joining those threads. The project belongs to the test's own
// thread, which bypasses the read lock, so ordinary readers have to be separate threads. Two tests
// park a writer inside the lock with a held/release pair of flags, so that the other side acts
// while the lock is certainly taken.
class ProjectLockThreads : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    project->wait = 1;
  }
};

TEST_F(ProjectLockThreads, TwoWritersNeverOverlap) {
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  long long shared = 0;  // plain data the lock guards
  auto writer = [&] {
    for (int i = 0; i < 200; ++i) {
      Project_LockEx(project, 1);
      // fetch_add returns the value before the add, so anything but 0 means the other writer was
      // inside at that moment.
      if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
      ++shared;
      inside.fetch_sub(1);
      Project_Unlock(project, 1);
    }
  };
  std::thread a(writer), b(writer);
  a.join();
  b.join();
  EXPECT_EQ(overlaps.load(), 0);
  // Two writers of 200 rounds each. The increment is not atomic, so an overlap could lose an
  // update and leave less than 400.
  EXPECT_EQ(shared, 400);
  EXPECT_EQ(project->writerCount.load(), 0);
}

TEST_F(ProjectLockThreads, SeventeenReadersAndAWriterKeepTheSlotsSound) {
  std::atomic<int> writing{0};
  std::atomic<int> readersInside{0};
  std::atomic<int> maxReaders{0};
  std::atomic<int> badReads{0};
  long long data = 0;
  std::vector<std::thread> readers;
  for (int r = 0; r < 17; ++r) {
    readers.emplace_back([&] {
      for (int i = 0; i < 30; ++i) {
        Project_LockFast(project, 0);
        const int n = readersInside.fetch_add(1) + 1;
        int seen = maxReaders.load();
        // A failed exchange reloads seen. With n = 5 and seen = 3, if another reader stores 6
        // first, seen becomes 6 and the loop ends without lowering the maximum.
        while (n > seen && !maxReaders.compare_exchange_weak(seen, n)) {
        }
        if (writing.load()) badReads.fetch_add(1);
        const long long copy = data;
        (void)copy;
        // Counted out before the unlock: afterwards another reader could take the freed slot while
        // this one still counted, and maxReaders could pass the slot limit.
        readersInside.fetch_sub(1);
        Project_Unlock(project, 0);
      }
    });
  }
  std::thread writer([&] {
    for (int i = 0; i < 30; ++i) {
      Project_LockEx(project, 1);
      writing.store(1);
      ++data;
      writing.store(0);
      Project_Unlock(project, 1);
    }
  });
  for (auto& t : readers) t.join();
  writer.join();
  EXPECT_EQ(badReads.load(), 0);
  EXPECT_LE(maxReaders.load(), KVPROJECT_READERSLOTS);
  EXPECT_EQ(project->readerCount.load(), 0);
  for (const tKVREADERSLOT& s : project->readers) EXPECT_EQ(s.thread, 0u);
}

TEST_F(ProjectLockThreads, OwnerReadsWhileAnotherThreadWrites) {
  std::atomic<int> held{0};
  std::atomic<int> release{0};
  std::thread writer([&] {
    Project_LockEx(project, 1);
    held.store(1);
    while (!release.load()) std::this_thread::yield();
    Project_Unlock(project, 1);
  });
  while (!held.load()) std::this_thread::yield();
  // release is still 0 here, so this read cannot owe its entry to the writer leaving.
  Project_LockEx(project, 0);  // the owner: returns at once
  Project_Unlock(project, 0);
  release.store(1);
  writer.join();
  EXPECT_EQ(project->readerCount.load(), 0);
}

TEST_F(ProjectLockThreads, BackedOffReaderLeavesNoSlotBehind) {
  project->tries = 5;
  std::atomic<int> held{0};
  std::atomic<int> release{0};
  std::thread writer([&] {
    Project_LockEx(project, 1);
    held.store(1);
    while (!release.load()) std::this_thread::yield();
    Project_Unlock(project, 1);
  });
  while (!held.load()) std::this_thread::yield();
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r)
    readers.emplace_back([&] {
      Project_LockFast(project, 0);  // gives up after its tries
      Project_Unlock(project, 0);
    });
  // The readers are joined while the writer still holds the lock, so they end by using up their
  // five tries, and the slots are checked before release is set.
  for (auto& t : readers) t.join();
  for (const tKVREADERSLOT& s : project->readers) EXPECT_EQ(s.thread, 0u);
  EXPECT_EQ(project->readerCount.load(), 0);
  release.store(1);
  writer.join();
}

}  // namespace
