/*
 * Exercises memory at several levels: handles from the global and local calls, private heaps,
 * reserved and committed pages, and the size of malloc blocks. Most tests follow one block through
 * its life, from allocation through resizing to release, and then use the stale handle or address
 * to see it refused. Contents are marked before a resize and checked after it, with AllZero
 * covering the bytes that must be new and clear. The order of the calls matters, since lock
 * counts, last errors and page states carry over from one step to the next.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/heap.h"
#include "platform/lasterror.h"
#include "platform/memory.h"
#include "platform/memprobe.h"
#include "platform/virtualmem.h"

namespace {

// Compares bytes, so it needs no alignment, and it is true for a length of 0. The range must be
// readable.
bool AllZero(const void* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (static_cast<const unsigned char*>(p)[i]) return false;
  return true;
}

TEST(GlobalMemory, FixedBlocksAreTheirOwnPointer) {
  HGLOBAL h = GlobalAlloc(GPTR, 1000);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(AllZero(h, 1000));
  EXPECT_EQ(GlobalLock(h), h);
  EXPECT_EQ(GlobalHandle(h), h);
  EXPECT_EQ(GlobalSize(h), 1000u);
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0u);  // fixed blocks count no locks
  std::memset(h, 0x5A, 1000);
  // Growing a fixed block needs permission to move it.
  EXPECT_EQ(GlobalReAlloc(h, 5000, 0), nullptr);
  HGLOBAL moved = GlobalReAlloc(h, 5000, GMEM_MOVEABLE | GMEM_ZEROINIT);
  ASSERT_NE(moved, nullptr);
  // Byte 999 is the last of the old block; the zeroing starts right after it and covers 5000 -
  // 1000 = 4000 bytes.
  EXPECT_EQ(static_cast<unsigned char*>(moved)[999], 0x5A);
  EXPECT_TRUE(AllZero(static_cast<char*>(moved) + 1000, 4000));
  EXPECT_EQ(GlobalFree(moved), nullptr);
}

TEST(GlobalMemory, MovableBlocksLockAndFindTheirHandle) {
  HGLOBAL h = GlobalAlloc(GHND, 64);
  ASSERT_NE(h, nullptr);
  auto* p = static_cast<char*>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  EXPECT_NE(static_cast<void*>(p), h);  // the handle is not the pointer
  EXPECT_TRUE(AllZero(p, 64));
  EXPECT_EQ(GlobalHandle(p), h);
  // A second lock gives the same address and raises the count to 2, so two unlocks are needed.
  EXPECT_EQ(GlobalLock(h), p);
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 2u);
  std::strcpy(p, "contents survive");
  EXPECT_TRUE(GlobalUnlock(h));   // still locked once
  // FALSE stands for both reaching zero and failing. The last error tells them apart:
  // ERROR_SUCCESS here, ERROR_NOT_LOCKED on the next call.
  EXPECT_FALSE(GlobalUnlock(h));  // now unlocked
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);

  // Growing keeps the contents and the handle.
  EXPECT_EQ(GlobalReAlloc(h, 1 << 20, GMEM_ZEROINIT), h);
  EXPECT_EQ(GlobalSize(h), size_t{1} << 20);
  p = static_cast<char*>(GlobalLock(h));
  EXPECT_STREQ(p, "contents survive");
  EXPECT_TRUE(AllZero(p + 64, (1 << 20) - 64));
  EXPECT_EQ(GlobalHandle(p), h);
  GlobalUnlock(h);
  // Shrinking keeps the start.
  EXPECT_EQ(GlobalReAlloc(h, 8, 0), h);
  EXPECT_EQ(GlobalSize(h), 8u);
  // Eight bytes hold "contents" without a terminator, so the check compares memory and not
  // strings.
  EXPECT_EQ(std::memcmp(GlobalLock(h), "contents", 8), 0);
  GlobalUnlock(h);

  // Size 0 discards the block but keeps the handle.
  EXPECT_EQ(GlobalReAlloc(h, 0, GMEM_MOVEABLE), h);
  EXPECT_TRUE(GlobalFlags(h) & GMEM_DISCARDED);
  EXPECT_EQ(GlobalLock(h), nullptr);
  // A discarded block can be given memory again through the same handle; with no old contents
  // left, all 16 bytes must be zero.
  EXPECT_EQ(GlobalReAlloc(h, 16, GMEM_MOVEABLE | GMEM_ZEROINIT), h);
  EXPECT_TRUE(AllZero(GlobalLock(h), 16));
  GlobalUnlock(h);

  EXPECT_EQ(GlobalFree(h), nullptr);
  // GlobalFree returns NULL on success and the handle itself on failure.
  EXPECT_EQ(GlobalFree(h), h);  // no longer a block
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GlobalFlags(h), GMEM_INVALID_HANDLE);
  EXPECT_EQ(GlobalSize(h), 0u);
}

TEST(GlobalMemory, ModifyTurnsAFixedBlockMovable) {
  HGLOBAL fixed = GlobalAlloc(GMEM_FIXED, 32);
  ASSERT_NE(fixed, nullptr);
  std::strcpy(static_cast<char*>(fixed), "kept");
  // With GMEM_MODIFY the size is ignored and the attributes change, so 0 does not discard the
  // block here. The new handle is what must be freed afterwards.
  HGLOBAL h = GlobalReAlloc(fixed, 0, GMEM_MODIFY | GMEM_MOVEABLE);
  ASSERT_NE(h, nullptr);
  EXPECT_NE(h, fixed);
  EXPECT_EQ(GlobalLock(h), fixed);  // same memory, now behind a handle
  EXPECT_EQ(GlobalHandle(fixed), h);
  EXPECT_STREQ(static_cast<char*>(fixed), "kept");
  GlobalUnlock(h);
  EXPECT_EQ(GlobalFree(h), nullptr);
}

// Thousands of blocks alive at once, fixed and movable, some grown and some
// freed in between: every live one still answers its handle, pointer and
// size, and every freed one is no block.
TEST(GlobalMemory, ManyBlocksKeepTheirHandlesWhileOthersComeAndGo) {
  constexpr int kBlocks = 5000;
  std::vector<HGLOBAL> handles(kBlocks);
  for (int i = 0; i < kBlocks; ++i) {
    // Every third block is fixed and the others are movable, with sizes from 8 to 47 bytes.
    handles[i] = GlobalAlloc(i % 3 ? GHND : GPTR, 8 + i % 40);
    ASSERT_NE(handles[i], nullptr);
  }
  for (int i = 0; i < kBlocks; i += 4) {
    EXPECT_EQ(GlobalFree(handles[i]), nullptr);
    handles[i] = nullptr;
  }
  // A fixed block may come back under another handle, so the result is stored. Some indices, such
  // as 16, were freed in the loop above and are skipped.
  for (int i = 1; i < kBlocks; i += 5)
    if (handles[i]) handles[i] = GlobalReAlloc(handles[i], 200, GMEM_MOVEABLE);
  for (int i = 0; i < kBlocks; ++i) {
    if (!handles[i]) continue;
    void* p = GlobalLock(handles[i]);
    ASSERT_NE(p, nullptr) << i;
    EXPECT_EQ(GlobalHandle(p), handles[i]) << i;
    // Block 6 was grown, as 6 % 5 is 1, and has 200 bytes; block 7 still has its 8 + 7 = 15.
    EXPECT_EQ(GlobalSize(handles[i]), i % 5 == 1 ? 200u : static_cast<SIZE_T>(8 + i % 40)) << i;
    GlobalUnlock(handles[i]);
  }
  for (HGLOBAL& h : handles) {
    if (!h) continue;
    EXPECT_EQ(GlobalFree(h), nullptr);
    EXPECT_EQ(GlobalFlags(h), GMEM_INVALID_HANDLE);
  }
}

TEST(LocalMemory, SameRulesAsGlobal) {
  HLOCAL h = LocalAlloc(LHND, 10);
  ASSERT_NE(h, nullptr);
  void* p = LocalLock(h);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(AllZero(p, 10));
  EXPECT_EQ(LocalHandle(p), h);
  EXPECT_EQ(LocalFlags(h) & LMEM_LOCKCOUNT, 1u);
  LocalUnlock(h);
  EXPECT_EQ(LocalSize(h), 10u);
  EXPECT_EQ(LocalFree(h), nullptr);
  EXPECT_EQ(LocalFlags(h), LMEM_INVALID_HANDLE);
  HLOCAL fixed = LocalAlloc(LPTR, 4);
  EXPECT_EQ(LocalHandle(fixed), fixed);
  EXPECT_EQ(LocalFree(fixed), nullptr);
}

TEST(Heap, AllocateZeroResizeAndDestroy) {
  HANDLE heap = HeapCreate(0, 0, 0);
  ASSERT_NE(heap, nullptr);
  auto* p = static_cast<char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 100));
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(AllZero(p, 100));
  EXPECT_EQ(HeapSize(heap, 0, p), 100u);
  std::strcpy(p, "abc");
  p = static_cast<char*>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, p, 10000));
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p, "abc");
  // Zeroing starts at the old size of 100, so the bytes between the string and there are not
  // covered by this check.
  EXPECT_TRUE(AllZero(p + 100, 9900));
  // Refusing to grow in place leaves the block as it was.
  EXPECT_EQ(HeapReAlloc(heap, HEAP_REALLOC_IN_PLACE_ONLY, p, 20000), nullptr);
  // A block of another heap is refused, not freed.
  void* q = HeapAlloc(GetProcessHeap(), 0, 8);
  EXPECT_FALSE(HeapFree(heap, 0, q));
  EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, q));
  HeapAlloc(heap, 0, 50);  // freed with the heap
  EXPECT_TRUE(HeapDestroy(heap));
  EXPECT_FALSE(HeapDestroy(heap));
  // The process heap is shared by the whole program and must survive an attempt to destroy it.
  EXPECT_FALSE(HeapDestroy(GetProcessHeap()));

  HANDLE small = HeapCreate(0, 0, 1000);
  EXPECT_NE(HeapAlloc(small, 0, 600), nullptr);
  // A second 600 would bring the total to 1200, over the maximum of 1000, though it would fit in
  // an empty heap.
  EXPECT_EQ(HeapAlloc(small, 0, 600), nullptr);  // over the heap's maximum
  HeapDestroy(small);
}

TEST(VirtualMemory, ReserveCommitDecommitRelease) {
  const SIZE_T size = 1 << 20;
  auto* base = static_cast<char*>(VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS));
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(base) % 4096, 0u);
  // Commits work on whole pages, so asking for 100 bytes makes all 4096 usable, as the next check
  // relies on.
  char* page = static_cast<char*>(VirtualAlloc(base + 8192, 100, MEM_COMMIT, PAGE_READWRITE));
  ASSERT_EQ(page, base + 8192);
  EXPECT_TRUE(AllZero(page, 4096));
  page[0] = 1;
  EXPECT_TRUE(VirtualFree(page, 4096, MEM_DECOMMIT));
  ASSERT_EQ(VirtualAlloc(page, 4096, MEM_COMMIT, PAGE_READWRITE), page);
  // Decommitting throws the contents away: the 1 written before must read as 0 once the page is
  // committed again.
  EXPECT_EQ(page[0], 0);
  EXPECT_FALSE(VirtualFree(base, size, MEM_RELEASE));  // release takes size 0
  EXPECT_TRUE(VirtualFree(base, 0, MEM_RELEASE));
  EXPECT_FALSE(VirtualFree(base, 0, MEM_RELEASE));
  // Once released, the range is no longer reserved, and a commit inside it has nothing to build
  // on.
  EXPECT_EQ(VirtualAlloc(base + 8192, 100, MEM_COMMIT, PAGE_READWRITE), nullptr);

  auto* direct = static_cast<int*>(VirtualAlloc(nullptr, 100, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  ASSERT_NE(direct, nullptr);
  direct[10] = 7;
  EXPECT_TRUE(VirtualFree(direct, 0, MEM_RELEASE));
}

}  // namespace

namespace {

TEST(VirtualMemory, BadReadPointersAreFoundWithoutFaulting) {
  const SIZE_T page = 4096;
  BYTE* region = static_cast<BYTE*>(VirtualAlloc(nullptr, 2 * page, MEM_RESERVE, PAGE_READWRITE));
  ASSERT_NE(region, nullptr);
  ASSERT_EQ(VirtualAlloc(region, page, MEM_COMMIT, PAGE_READWRITE), region);  // only the first page
  std::vector<BYTE> big(200 * 1024, 7);  // more than a pipe holds at once

  // Size 0 is fine even for NULL, as nothing would be read. The last range has 8 readable bytes
  // and 8 reserved ones, so testing its first byte alone would miss it.
  const struct {
    const char* what;
    const void* p;
    UINT_PTR size;
    BOOL bad;
  } cases[] = {
      {"a committed page", region, page, FALSE},
      {"a large readable block", big.data(), big.size(), FALSE},
      {"nothing at all", nullptr, 0, FALSE},
      {"NULL", nullptr, 1, TRUE},
      {"a reserved page", region + page, 16, TRUE},
      {"a range running into a reserved page", region + page - 8, 16, TRUE},
  };
  for (const auto& c : cases) EXPECT_EQ(IsBadReadPtr(c.p, c.size), c.bad) << c.what;
  EXPECT_TRUE(VirtualFree(region, 0, MEM_RELEASE));
}

TEST(Heap, MallocBlockSizeCoversWhatWasAsked) {
  void* block = std::malloc(100);
  ASSERT_NE(block, nullptr);
  // The allocator may round up, so the size is a lower bound and not an exact match.
  EXPECT_GE(Plat_MallocBlockSize(block), 100u);
  std::free(block);
  EXPECT_EQ(Plat_MallocBlockSize(nullptr), 0u);
}

}  // namespace
