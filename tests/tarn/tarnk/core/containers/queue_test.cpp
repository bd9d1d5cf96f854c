/*
 * Tests a doubly linked queue whose links live inside the queued elements and whose event tells
 * waiters that something is there. Order, search, moves and lifetime are checked on one thread,
 * then blocking calls and mixed traffic on several. The timed tests install a manual clock, so a
 * worker's timeout passes only as Ends advances it, while Ends itself polls in real time. Workers
 * report through Waiter or Traffic records owned by the test, which reads the results once the
 * threads have ended.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <vector>

#include "platform/threads/clock.h"
#include "platform/threads/handle.h"
#include "platform/threads/sync.h"
#include "platform/threads/thread.h"
#include "tarnk/core/containers/queue.h"

namespace {

struct Job {
  tKVQELM link;  // first, so an element pointer is a job pointer
  int id;
};

Job* AsJob(tKVQELM* e) { return reinterpret_cast<Job*>(e); }

// The zero timeout only polls. Tests poll and then expect later waits to succeed, so a wait must
// not use up the signal.
bool Signalled(tKVQHEAD* q) { return WaitForSingleObject(q->event, 0) == WAIT_OBJECT_0; }

class KvQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(KvQueueInitialize(&q_));
    for (int i = 0; i < 5; ++i) jobs_[i] = Job{{nullptr, nullptr}, i};
  }
  void TearDown() override { KvQueueDelete(&q_); }
  // Walks the ring from the head until it comes back to it; in an empty queue q_.next already
  // points at the head. It takes no lock, so call it only while no other thread uses q_.
  std::vector<int> Ids() {
    std::vector<int> ids;
    for (tKVQELM* e = q_.next; e != reinterpret_cast<tKVQELM*>(&q_); e = e->next) ids.push_back(AsJob(e)->id);
    return ids;
  }
  tKVQHEAD q_{};
  Job jobs_[5];
};

TEST_F(KvQueue, OrderAtBothEnds) {
  EXPECT_EQ(q_.next, reinterpret_cast<tKVQELM*>(&q_));
  KvQueueInsert(&q_, &jobs_[1].link);
  KvQueueInsert(&q_, &jobs_[2].link);
  KvQueueInsertHead(&q_, &jobs_[0].link);
  KvQueueInsert(&q_, &jobs_[3].link);
  EXPECT_EQ(Ids(), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(AsJob(KvQueueRemove(&q_, 0))->id, 0);
  EXPECT_EQ(AsJob(KvQueueRemoveTail(&q_, 0))->id, 3);
  // Removal clears both links, which lets the tests tell a removed element from a linked one.
  EXPECT_EQ(jobs_[0].link.next, nullptr);
  EXPECT_EQ(jobs_[0].link.prev, nullptr);
  EXPECT_EQ(jobs_[3].link.next, nullptr);
  EXPECT_FALSE(IsInKvQueue(&q_, &jobs_[0].link));
  EXPECT_TRUE(IsInKvQueue(&q_, &jobs_[2].link));
  EXPECT_EQ(Ids(), (std::vector<int>{1, 2}));
}

TEST_F(KvQueue, EventFollowsEmptiness) {
  EXPECT_FALSE(Signalled(&q_));
  KvQueueInsert(&q_, &jobs_[0].link);
  EXPECT_TRUE(Signalled(&q_));
  KvQueueInsert(&q_, &jobs_[1].link);
  KvQueueRemove(&q_, 0);
  EXPECT_TRUE(Signalled(&q_));  // one left
  KvQueueRemove(&q_, 0);
  EXPECT_FALSE(Signalled(&q_));
  EXPECT_EQ(KvQueueRemove(&q_, 0), nullptr);
  EXPECT_FALSE(KvQueueWait(&q_, 0));
  KvQueueInsertHead(&q_, &jobs_[2].link);
  EXPECT_TRUE(Signalled(&q_));
  EXPECT_TRUE(KvQueueWait(&q_, 0));
  // The predicate accepts any element, so the last one leaves through the search; that path has to
  // reset the event as well.
  EXPECT_NE(KvQueueFindAndRemove(&q_, [](tKVQELM*, LPVOID) -> BOOL { return TRUE; }, nullptr), nullptr);
  EXPECT_FALSE(Signalled(&q_));
}

TEST_F(KvQueue, FindAndRemoveFromEitherEnd) {
  for (int i = 0; i < 5; ++i) KvQueueInsert(&q_, &jobs_[i].link);
  auto odd = [](tKVQELM* e, LPVOID) -> BOOL { return AsJob(e)->id % 2; };
  // Ids 1 and 3 match. The forward search takes 1, the reverse one takes 3, and the third finds
  // nothing.
  EXPECT_EQ(AsJob(KvQueueFindAndRemove(&q_, odd, nullptr))->id, 1);
  EXPECT_EQ(AsJob(KvQueueFindAndRemoveRev(&q_, odd, nullptr))->id, 3);
  EXPECT_EQ(KvQueueFindAndRemove(&q_, odd, nullptr), nullptr);
  int wanted = 4;
  // The lambda captures nothing, so that it converts to a plain function pointer; the wanted id
  // travels through the context argument.
  auto byId = [](tKVQELM* e, LPVOID ctx) -> BOOL { return AsJob(e)->id == *static_cast<int*>(ctx); };
  EXPECT_EQ(AsJob(KvQueueFindAndRemoveRev(&q_, byId, &wanted))->id, 4);
  EXPECT_EQ(jobs_[4].link.next, nullptr);
  EXPECT_EQ(Ids(), (std::vector<int>{0, 2}));
}

TEST_F(KvQueue, MoveToEitherEnd) {
  // FALSE means that nothing moved, whatever the reason: empty queue, element already in place, or
  // element not queued.
  EXPECT_FALSE(KvQueueMoveToTail(&q_, &jobs_[0].link));  // empty
  for (int i = 0; i < 4; ++i) KvQueueInsert(&q_, &jobs_[i].link);
  EXPECT_FALSE(KvQueueMoveToTail(&q_, &jobs_[3].link));  // already last
  EXPECT_FALSE(KvQueueMoveToHead(&q_, &jobs_[0].link));  // already first
  EXPECT_FALSE(KvQueueMoveToTail(&q_, &jobs_[4].link));  // not in the queue
  EXPECT_EQ(Ids(), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_TRUE(KvQueueMoveToTail(&q_, &jobs_[1].link));
  EXPECT_EQ(Ids(), (std::vector<int>{0, 2, 3, 1}));
  EXPECT_TRUE(KvQueueMoveToHead(&q_, &jobs_[3].link));
  EXPECT_EQ(Ids(), (std::vector<int>{3, 0, 2, 1}));
  // Ids follows only the next links, so the backward link is checked separately.
  EXPECT_EQ(q_.prev, &jobs_[1].link);
}

TEST_F(KvQueue, FlushEmptiesAndKeepsTheEventSet) {
  KvQueueInsert(&q_, &jobs_[0].link);
  KvQueueInsert(&q_, &jobs_[1].link);
  KvQueueFlush(&q_);
  EXPECT_EQ(Ids(), std::vector<int>{});
  EXPECT_TRUE(Signalled(&q_));
  // After a flush a non-null link therefore does not prove that an element is queued.
  EXPECT_NE(jobs_[0].link.next, nullptr);  // elements are left as they were
  // A long wait returns at once while the event stays set.
  EXPECT_EQ(KvQueueRemove(&q_, 60000), nullptr);
  // The Remove that found nothing left the event set, so this wait ends at once too, with FALSE
  // because the ring is empty.
  EXPECT_FALSE(KvQueueWait(&q_, 60000));
}

TEST(KvQueueLifetime, DeleteIsIdempotentAndReinitialiseWorks) {
  tKVQHEAD q{};
  KvQueueDelete(&q);  // never initialised: left alone
  ASSERT_TRUE(KvQueueInitialize(&q));
  HANDLE event = q.event;
  ASSERT_TRUE(KvQueueInitialize(&q));  // keeps its event, empties the ring
  EXPECT_EQ(q.event, event);
  KvQueueDelete(&q);
  EXPECT_EQ(q.event, nullptr);
  KvQueueDelete(&q);
  // A deleted queue holds nothing and takes nothing.
  Job job{{nullptr, nullptr}, 1};
  KvQueueInsert(&q, &job.link);
  // The link is still null, so the insert did not touch the job.
  EXPECT_EQ(job.link.next, nullptr);
  // With INFINITE the test would hang here if a deleted queue were waited on instead of turned
  // down at once.
  EXPECT_EQ(KvQueueRemove(&q, INFINITE), nullptr);
  EXPECT_FALSE(KvQueueWait(&q, INFINITE));
  EXPECT_FALSE(KvQueueMoveToHead(&q, &job.link));
  KvQueueFlush(&q);
}

// Waits under a manual clock: a timeout ends only when the test moves time.
class KvQueueWaits : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = Plat_SetClock(&clock_);
    ASSERT_TRUE(KvQueueInitialize(&q_));
  }
  // The old clock must be back before clock_ is destroyed with the fixture, and the queue is
  // deleted while the manual clock is still in place.
  void TearDown() override {
    KvQueueDelete(&q_);
    Plat_SetClock(old_);
  }
  PlatManualClock clock_;
  PlatClock* old_ = nullptr;
  tKVQHEAD q_{};
};

TEST_F(KvQueueWaits, EmptyQueueWithZeroTimeoutDoesNotWait) {
  // Nothing advances clock_ in this test, so a call that really waited for time to pass would not
  // return.
  EXPECT_EQ(KvQueueRemove(&q_, 0), nullptr);
  EXPECT_EQ(KvQueueRemoveTail(&q_, 0), nullptr);
  EXPECT_FALSE(KvQueueWait(&q_, 0));
}

// Shared by a test and one worker thread. got starts as 1, which is neither null nor a job, so a
// call that has not returned differs from one that returned null.
struct Waiter {
  tKVQHEAD* q;
  DWORD timeout;
  std::atomic<tKVQELM*> got{reinterpret_cast<tKVQELM*>(1)};
  std::atomic<bool> started{false};
  std::atomic<int64_t> startMs{0}, endMs{0};
};

DWORD WINAPI RemoveThread(LPVOID arg) {
  auto* w = static_cast<Waiter*>(arg);
  // The time is taken before started is set; otherwise the test could advance the clock first and
  // the measured wait would come out too short.
  w->startMs = Plat_NowMs();
  w->started = true;
  w->got = KvQueueRemove(w->q, w->timeout);
  w->endMs = Plat_NowMs();
  return 0;
}

DWORD WINAPI WaitThread(LPVOID arg) {
  auto* w = static_cast<Waiter*>(arg);
  w->startMs = Plat_NowMs();
  w->started = true;
  // Wait yields only true or false, so 2 stands for true and null for false.
  w->got = KvQueueWait(w->q, w->timeout) ? reinterpret_cast<tKVQELM*>(2) : nullptr;
  w->endMs = Plat_NowMs();
  return 0;
}

// Returns once the routine has set started, which happens just before its queue call. The thread
// may not be blocked yet, so tests must hold whether it waits before or after their next step. A
// routine that never sets started would keep this loop spinning.
HANDLE Start(LPTHREAD_START_ROUTINE routine, Waiter* w) {
  HANDLE h = CreateThread(nullptr, 0, routine, w, 0, nullptr);
  while (!w->started) SwitchToThread();
  return h;
}

// Waits in real time for the thread to end; with a manual clock, moves it
// on meanwhile so that timeouts can pass.
bool Ends(HANDLE h, PlatManualClock* clock = nullptr) {
  // Gives up after 5000 rounds of at least 1 ms, roughly five seconds or more. With a clock each
  // round adds 10 ms, so a 500 ms timeout needs about 50 rounds.
  for (int i = 0; i < 5000; ++i) {
    if (WaitForSingleObject(h, 0) == WAIT_OBJECT_0) return true;
    if (clock) clock->AdvanceMs(10);
    usleep(1000);
  }
  return false;
}

class KvQueueThreads : public KvQueueWaits {};

TEST_F(KvQueueThreads, BlockedRemoveTakesTheInsertedElement) {
  Waiter w{&q_, INFINITE};
  HANDLE h = Start(RemoveThread, &w);
  Job job{{nullptr, nullptr}, 7};
  KvQueueInsert(&q_, &job.link);
  ASSERT_TRUE(Ends(h));
  EXPECT_EQ(w.got.load(), &job.link);
  EXPECT_EQ(job.link.next, nullptr);
  CloseHandle(h);
}

TEST_F(KvQueueThreads, TimeoutEndsTheWaitWhenTimePasses) {
  Waiter w{&q_, 500};
  HANDLE h = Start(RemoveThread, &w);
  ASSERT_TRUE(Ends(h, &clock_));
  EXPECT_EQ(w.got.load(), nullptr);
  // Only a lower bound is checked, because the clock may move on further before the worker runs
  // again and notes its end time.
  EXPECT_GE(w.endMs - w.startMs, 500);
  CloseHandle(h);

  Waiter w2{&q_, 200};
  h = Start(WaitThread, &w2);
  ASSERT_TRUE(Ends(h, &clock_));
  EXPECT_EQ(w2.got.load(), nullptr);
  EXPECT_GE(w2.endMs - w2.startMs, 200);
  CloseHandle(h);
}

TEST_F(KvQueueThreads, WaitSeesAnInsert) {
  Waiter w{&q_, INFINITE};
  HANDLE h = Start(WaitThread, &w);
  Job job{{nullptr, nullptr}, 1};
  KvQueueInsertHead(&q_, &job.link);
  ASSERT_TRUE(Ends(h));
  EXPECT_EQ(w.got.load(), reinterpret_cast<tKVQELM*>(2));
  EXPECT_TRUE(IsInKvQueue(&q_, &job.link));  // Wait does not take it
  CloseHandle(h);
}

TEST_F(KvQueueThreads, FlushAndDeleteReleaseWaiters) {
  Waiter a{&q_, INFINITE}, b{&q_, INFINITE};
  HANDLE ha = Start(RemoveThread, &a);
  HANDLE hb = Start(WaitThread, &b);
  // The event stays set after the flush, so a worker that reaches its wait late is released as
  // well.
  KvQueueFlush(&q_);
  ASSERT_TRUE(Ends(ha));
  ASSERT_TRUE(Ends(hb));
  EXPECT_EQ(a.got.load(), nullptr);
  EXPECT_EQ(b.got.load(), nullptr);
  CloseHandle(ha);
  CloseHandle(hb);

  // Take the flush's signal away again, then delete under a blocked remover.
  Job job{{nullptr, nullptr}, 1};
  // Taking out the last element resets the event. Were it still set, the next remover would return
  // null at once and the delete would have no one to release.
  KvQueueInsert(&q_, &job.link);
  KvQueueRemove(&q_, 0);
  Waiter c{&q_, INFINITE};
  HANDLE hc = Start(RemoveThread, &c);
  // The remover must get null whether it is already blocked or arrives after the delete. TearDown
  // then deletes the queue a second time.
  KvQueueDelete(&q_);
  ASSERT_TRUE(Ends(hc));
  EXPECT_EQ(c.got.load(), nullptr);
  CloseHandle(hc);
}

constexpr int kProducers = 3, kItems = 400;

// One record per thread; the queue, jobs and counters behind the pointers are common to all. For a
// producer first is the index of its first job, for a consumer only its parity counts and picks
// the end to remove from.
struct Traffic {
  tKVQHEAD* q;
  Job* jobs;
  int first;
  std::atomic<int>* taken;
  std::atomic<long>* sum;
};

// Links the 400 jobs from first onwards, alternating between head and tail. The ranges of the
// producers do not overlap, so no job is inserted twice.
DWORD WINAPI Produce(LPVOID arg) {
  auto* t = static_cast<Traffic*>(arg);
  for (int i = 0; i < kItems; ++i) {
    Job* j = &t->jobs[t->first + i];
    if (i % 2)
      KvQueueInsert(t->q, &j->link);
    else
      KvQueueInsertHead(t->q, &j->link);
  }
  return 0;
}

DWORD WINAPI Consume(LPVOID arg) {
  auto* t = static_cast<Traffic*>(arg);
  // Runs until all 1200 jobs are counted, not until the queue is empty, since an empty queue may
  // only mean that the producers are behind.
  while (t->taken->load() < kProducers * kItems) {
    // The zero timeout keeps a consumer from blocking forever once the other one has taken the
    // last job.
    tKVQELM* e = (t->first & 1) ? KvQueueRemoveTail(t->q, 0) : KvQueueRemove(t->q, 0);
    if (!e) {
      SwitchToThread();
      continue;
    }
    // A job that comes out with a link still set ends the thread with code 1, which the test reads
    // as a failure.
    if (e->next || e->prev) return 1;
    t->sum->fetch_add(AsJob(e)->id);
    t->taken->fetch_add(1);
  }
  return 0;
}

TEST_F(KvQueueThreads, ProducersAndConsumersLoseNothing) {
  std::vector<Job> jobs(kProducers * kItems);
  long want = 0;
  // Ids 0 to 1199 add up to 719400. If one job were lost and another taken twice, the count would
  // still be right but the sum would not.
  for (int i = 0; i < static_cast<int>(jobs.size()); ++i) {
    jobs[i] = Job{{nullptr, nullptr}, i};
    want += i;
  }
  std::atomic<int> taken{0};
  std::atomic<long> sum{0};
  // The records are all added before a thread starts, because threads hold pointers into this
  // vector and push_back may move its elements.
  std::vector<Traffic> traffic;
  for (int p = 0; p < kProducers; ++p) traffic.push_back({&q_, jobs.data(), p * kItems, &taken, &sum});
  traffic.push_back({&q_, jobs.data(), 0, &taken, &sum});
  traffic.push_back({&q_, jobs.data(), 1, &taken, &sum});
  std::vector<HANDLE> threads;
  // Entries 3 and 4 are the consumers, one for each end. They start first and so may meet an empty
  // queue.
  for (int i = 0; i < 2; ++i)
    threads.push_back(CreateThread(nullptr, 0, Consume, &traffic[kProducers + i], 0, nullptr));
  for (int p = 0; p < kProducers; ++p) threads.push_back(CreateThread(nullptr, 0, Produce, &traffic[p], 0, nullptr));
  for (HANDLE h : threads) {
    ASSERT_TRUE(Ends(h));
    // The 9 makes the check below fail if no exit code is written.
    DWORD code = 9;
    GetExitCodeThread(h, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(h);
  }
  EXPECT_EQ(sum.load(), want);
  // With all jobs taken the event must be reset, however the last inserts and removals
  // interleaved.
  EXPECT_EQ(WaitForSingleObject(q_.event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

}  // namespace
