/*
 * Checks the scratch block that the kernel keeps for each thread. KvKernel_GetThreadScratchBuffer
 * makes a block on a thread's first request and returns the same one afterwards, with a record
 * under the thread's id in one shared list. The record goes away through KvKernel_FreeThreadEntry
 * or when the thread ends, and RecordsOf counts what is left.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/memory.h"
#include "platform/threads/thread.h"
#include "tarnk/kernel/kernel.h"
#include "tarnk/core/startup/scratch.h"

namespace {

// Holds the list's lock while counting, because other threads may add or remove records and so
// move the items.
LONG RecordsOf(DWORD tid) {
  tKVLIST* list = KvKernel_ThreadScratchList();
  EnterCriticalSection(&list->lock);
  LONG n = 0;
  for (LONG i = 0; i < list->count; ++i)
    if (static_cast<tKVTHREADSCRATCH*>(list->items)[i].threadId == tid) ++n;
  LeaveCriticalSection(&list->lock);
  return n;
}

TEST(KvScratch, RegistryIsMadeAtAttach) {
  tKVLIST* list = KvKernel_ThreadScratchList();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->flags, KVLIST_LOCKED | KVLIST_INPLACE | KVLIST_ANYTHREAD);
  EXPECT_EQ(list->itemSize, sizeof(tKVTHREADSCRATCH));
  // A second creation reports success and leaves the existing list in place.
  EXPECT_EQ(KvKernel_CreateThreadList(), S_OK);  // once only
  EXPECT_EQ(KvKernel_ThreadScratchList(), list);
}

TEST(KvScratch, OneZeroFilledBlockPerThread) {
  // Preset to a wrong value, so the check below proves that the call wrote the size.
  DWORD size = 1;
  auto* block = static_cast<BYTE*>(KvKernel_GetThreadScratchBuffer(&size));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(size, 0x20000u);
  EXPECT_EQ(GlobalSize(GlobalHandle(block)), 0x20000u);
  EXPECT_EQ(KvKernel_GetThreadScratchBuffer(nullptr), block);
  EXPECT_EQ(RecordsOf(GetCurrentThreadId()), 1);
  KvKernel_FreeThreadEntry();
  EXPECT_EQ(RecordsOf(GetCurrentThreadId()), 0);
  KvKernel_FreeThreadEntry();  // nothing left: no effect
  // After the release a new block is made, again zeroed from the first byte to the last, 0x1FFFF.
  block = static_cast<BYTE*>(KvKernel_GetThreadScratchBuffer(&size));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block[0], 0);
  EXPECT_EQ(block[0x1FFFF], 0);
}

// Shared between the test and one thread. The thread writes tid and block; the test sets the other
// members before the thread starts.
struct Probe {
  std::atomic<BYTE*> block{nullptr};
  std::atomic<DWORD> tid{0};
  bool ask = true;
  std::atomic<int>* holding = nullptr;  // threads that hold their block
  int askers = 0;
};

// Reports through the exit code: 0 for success, or for a thread that was told not to ask, and 1 if
// the block is missing, has the wrong size or changes between two requests.
DWORD WINAPI UseScratch(LPVOID arg) {
  auto* p = static_cast<Probe*>(arg);
  p->tid = GetCurrentThreadId();
  if (!p->ask) return 0;
  DWORD size = 0;
  auto* block = static_cast<BYTE*>(KvKernel_GetThreadScratchBuffer(&size));
  if (!block || size != 0x20000u || KvKernel_GetThreadScratchBuffer(nullptr) != block) return 1;
  block[100] = 7;  // the block is the thread's own to write
  p->block = block;
  // Keep it until every asking thread has its own, so that all are alive at
  // once.
  p->holding->fetch_add(1);
  while (p->holding->load() < p->askers) SwitchToThread();
  return 0;
}

TEST(KvScratchThreads, BlockIsFreedWhenTheThreadEnds) {
  // Sized once and not grown later, since the threads keep pointers to the elements.
  std::vector<Probe> probes(6);
  probes[5].ask = false;  // a thread that never asks detaches without effect
  std::atomic<int> holding{0};
  for (Probe& p : probes) {
    p.holding = &holding;
    // Must equal the number of probes with ask set. Each asking thread waits until holding reaches
    // this number.
    p.askers = 5;
  }
  std::vector<HANDLE> threads;
  LONG before = KvKernel_ThreadScratchList()->count;
  for (Probe& p : probes) threads.push_back(CreateThread(nullptr, 0, UseScratch, &p, 0, nullptr));
  for (HANDLE h : threads) {
    // Once the wait returns the thread has ended, so its record must already be gone when
    // RecordsOf looks for it below.
    ASSERT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
    // Preset to a value that UseScratch does not return, so a failed query cannot pass for
    // success.
    DWORD code = 9;
    GetExitCodeThread(h, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(h);
  }
  std::vector<BYTE*> blocks;
  for (Probe& p : probes) {
    EXPECT_EQ(RecordsOf(p.tid), 0) << "thread " << p.tid;
    if (p.ask) blocks.push_back(p.block);
  }
  // Sorting puts equal addresses side by side for adjacent_find. The threads were alive together,
  // so a shared address would mean a shared block.
  std::sort(blocks.begin(), blocks.end());
  EXPECT_EQ(std::adjacent_find(blocks.begin(), blocks.end()), blocks.end());
  EXPECT_EQ(KvKernel_ThreadScratchList()->count, before);
}

}  // namespace
