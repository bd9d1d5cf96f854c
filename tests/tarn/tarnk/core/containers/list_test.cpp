/*
 * Exercises the tKVLIST container through its public functions and by reading its header and item
 * block directly. Most tests build a list through a small owning wrapper, fill it, make one kind
 * of change and compare the contents with an expected vector. The same container is run as a list
 * of pointer values, of records stored in place and of blocks that it owns, since the rules differ
 * for each. In many calls an index or count of -1 has a special meaning: append, to the end, or
 * the pending item. The last tests share a locked list between threads and then check that no item
 * was lost or doubled.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/threads/thread.h"
#include "tarnk/core/containers/list.h"

namespace {

// A list destroyed at the end of the test.
struct List {
  // The result is kept, not checked, so that a test can assert on it. Capacity and step of -1 ask
  // for the defaults.
  explicit List(DWORD flags, DWORD itemSize = 0, LONG capacity = -1, LONG step = -1) {
    hr = KvList_CreateExZ(&p, itemSize, capacity, step, flags, 0, 0, 0);
  }
  ~List() { KvList_Destroy(p); }
  tKVLIST* operator->() const { return p; }
  operator tKVLIST*() const { return p; }
  tKVLIST* p = nullptr;
  HRESULT hr;
};

// Reads every slot as a pointer-sized integer, so it suits lists of pointers but not lists of
// records.
std::vector<intptr_t> Values(tKVLIST* list) {
  std::vector<intptr_t> v;
  for (LONG i = 0; i < list->count; ++i) v.push_back(static_cast<intptr_t*>(list->items)[i]);
  return v;
}

// ASSERT_EQ needs a function returning void, and a failure leaves only this helper, not the test
// that called it.
void Append(tKVLIST* list, std::initializer_list<intptr_t> values) {
  for (intptr_t v : values) ASSERT_EQ(KvList_InsertPtr(list, -1, reinterpret_cast<void*>(v)), S_OK);
}

// The pointers are themselves the values and are never followed. Comparing instead of subtracting
// avoids overflow, and criteria 1 turns the order round.
int CompareValues(DWORD_PTR criteria, const void* a, const void* b) {
  intptr_t x = reinterpret_cast<intptr_t>(a), y = reinterpret_cast<intptr_t>(b);
  int r = x < y ? -1 : x > y ? 1 : 0;
  return criteria == 1 ? -r : r;  // criteria 1: descending
}

// The tag plays no part in the comparison; it tells records with equal keys apart.
struct Rec {
  int key;
  int tag;
};

int CompareRecs(DWORD_PTR, const void* a, const void* b) {
  return static_cast<const Rec*>(a)->key - static_cast<const Rec*>(b)->key;
}

TEST(KvListCreate, CapacityAndStepAreNormalised) {
  // A step below 4 becomes 4, one too large is cut to 66560, and 0 or -1 gives 16. The capacity is
  // then rounded up to whole steps: 20 with a step of 16 gives 32, and 100 with 30 gives 120.
  struct {
    LONG capacity, step, wantCapacity, wantStep;
  } cases[] = {
      {-1, -1, 16, 16}, {0, 0, 16, 16},       {20, 16, 32, 16},      {-1, 2, 16, 4},
      {1, 4, 4, 4},     {5, 100000, 66560, 66560}, {100, 30, 120, 30}, {3, 1, 4, 4},
  };
  for (auto& c : cases) {
    List l(0, 0, c.capacity, c.step);
    ASSERT_EQ(l.hr, S_OK);
    EXPECT_EQ(l->capacity, c.wantCapacity) << c.capacity << "/" << c.step;
    EXPECT_EQ(l->growStep, c.wantStep) << c.capacity << "/" << c.step;
  }
}

TEST(KvListCreate, HeaderFields) {
  // The item size of 77 is ignored here: without KVLIST_INPLACE the slots hold pointers.
  List pointers(0, 77);
  EXPECT_EQ(pointers->itemSize, sizeof(void*));
  EXPECT_EQ(pointers->flags, KVLIST_ANYTHREAD);
  EXPECT_EQ(memcmp(&pointers->tag, "CURT", 4), 0);
  EXPECT_EQ(pointers->ownerThread, GetCurrentThreadId());
  EXPECT_EQ(pointers->count, 0);
  EXPECT_EQ(pointers->heap, nullptr);

  // A record size of 5 is rounded up to 8, so code that walks the records must use itemSize and
  // not the size it asked for.
  List records(KVLIST_INPLACE | KVLIST_LOCKED, 5);
  EXPECT_EQ(records->itemSize, 8u);
  EXPECT_EQ(KvList_GetCreateOptions(records), KVLIST_INPLACE | KVLIST_LOCKED | KVLIST_ANYTHREAD);

  List owning(KVLIST_OWNSITEMS);
  EXPECT_EQ(owning->heapFlags, 1u);
  EXPECT_EQ(owning->heapAllocFlags, 9u);
  EXPECT_EQ(owning->heap, nullptr);
  List privateHeap(KVLIST_OWNSITEMS | KVLIST_PRIVATEHEAP);
  EXPECT_NE(privateHeap->heap, nullptr);
}

TEST(KvListCreate, BadOptionsFail) {
  // Starts as a non-null junk value, so the null checked below must have been written by the
  // failing call.
  tKVLIST* l = reinterpret_cast<tKVLIST*>(1);
  EXPECT_EQ(KvList_CreateExZ(&l, 4, -1, -1, KVLIST_OWNSITEMS | KVLIST_INPLACE, 0, 0, 0), E_FAIL);
  EXPECT_EQ(l, nullptr);
  l = nullptr;
  // A caller's header needs an address to build in, and the null pointer passed here offers none.
  EXPECT_EQ(KvList_CreateExZ(&l, 4, -1, -1, KVLIST_CALLERHEADER, 0, 0, 0), E_FAIL);
  EXPECT_EQ(KvList_Destroy(nullptr), S_OK);
}

TEST(KvListCreate, CallerHeaderIsNotFreed) {
  tKVLIST storage;
  // Junk bytes prove that creating the list sets the fields itself and does not count on zeroed
  // storage.
  memset(&storage, 0xAB, sizeof storage);
  tKVLIST* l = &storage;
  ASSERT_EQ(KvList_CreateExZ(&l, 0, -1, -1, KVLIST_CALLERHEADER | KVLIST_LOCKED, 0, 0, 0), S_OK);
  EXPECT_EQ(l, &storage);
  EXPECT_EQ(storage.count, 0);
  EXPECT_EQ(storage.pending, nullptr);
  Append(l, {1, 2, 3});
  EXPECT_EQ(KvList_Destroy(l), S_OK);
  EXPECT_EQ(storage.tag, 0u);  // still readable: it was not freed
  EXPECT_FALSE(KvList_IsList(&storage, sizeof storage));
}

TEST(KvListItems, InsertPositionsAndDeletes) {
  List l(0);
  Append(l, {1, 2, 3});
  EXPECT_EQ(KvList_InsertPtr(l, 5, reinterpret_cast<void*>(4)), S_OK);  // past the end appends
  EXPECT_EQ(KvList_InsertPtr(l, 0, reinterpret_cast<void*>(0)), S_OK);
  intptr_t two[] = {10, 11};
  // The list is 0, 1, 2, 3, 4 at this point; inserting at 2 puts 10 and 11 before the old item 2.
  EXPECT_EQ(KvList_InsertList(l, 2, two, 2), S_OK);
  EXPECT_EQ(Values(l), (std::vector<intptr_t>{0, 1, 10, 11, 2, 3, 4}));
  EXPECT_EQ(KvList_InsertList(l, 0, two, 0), S_OK);
  EXPECT_EQ(KvList_InsertList(l, 0, nullptr, 2), E_FAIL);
  EXPECT_EQ(KvList_InsertList(l, 0, nullptr, -1), E_FAIL);  // no pending item

  // Takes out indexes 1 and 2, the values 1 and 10.
  EXPECT_EQ(KvList_DeleteList(l, 1, 2, FALSE), S_OK);
  EXPECT_EQ(Values(l), (std::vector<intptr_t>{0, 11, 2, 3, 4}));
  EXPECT_EQ(KvList_DeleteList(l, 3, 99, FALSE), S_OK);  // cut at the end
  EXPECT_EQ(Values(l), (std::vector<intptr_t>{0, 11, 2}));
  // Three items are left, so index 3 is out of range for a counted delete. With a count of -1,
  // meaning to the end, even index 7 succeeds further down and removes nothing.
  EXPECT_EQ(KvList_DeleteList(l, 3, 1, FALSE), E_FAIL);
  EXPECT_EQ(KvList_DeleteList(l, -2, 1, FALSE), E_FAIL);
  EXPECT_EQ(KvList_DeleteList(l, 1, 0, FALSE), S_OK);
  EXPECT_EQ(KvList_DeleteList(l, 7, -1, FALSE), S_OK);  // nothing from past the end
  EXPECT_EQ(KvList_DeleteList(l, -1, -1, FALSE), E_FAIL);  // no pending item
  EXPECT_EQ(l->count, 3);
}

TEST(KvListItems, DeleteToTheEndZeroesVacatedSlots) {
  List l(0);
  Append(l, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  EXPECT_EQ(KvList_DeleteList(l, 2, -1, FALSE), S_OK);
  EXPECT_EQ(Values(l), (std::vector<intptr_t>{1, 2}));
  // Slots 2 to 9 lie beyond the count but inside the capacity of 16, so reading them is valid.
  for (LONG i = 2; i < 10; ++i) EXPECT_EQ(static_cast<intptr_t*>(l->items)[i], 0) << i;
}

TEST(KvListItems, InsertOneCopiesARecordAndInsertPtrTheValue) {
  List records(KVLIST_INPLACE, sizeof(Rec));
  Rec r{7, 8};
  EXPECT_EQ(KvList_InsertOne(records, -1, &r), S_OK);
  r.key = 1;
  EXPECT_EQ(KvList_InsertOne(records, 0, &r), S_OK);
  // The pointer is fetched after both inserts, because a growing list may move its block. The
  // stored key 7 has outlived the later change to `r`, so the record was copied.
  auto* recs = static_cast<Rec*>(records->items);
  EXPECT_EQ(recs[0].key, 1);
  EXPECT_EQ(recs[1].key, 7);
  EXPECT_EQ(recs[1].tag, 8);

  List pointers(0);
  int target = 42;
  EXPECT_EQ(KvList_InsertPtr(pointers, -1, &target), S_OK);
  EXPECT_EQ(static_cast<int**>(pointers->items)[0], &target);
}

TEST(KvListCapacity, GrowsInWholeStepsAndShrinks) {
  List l(0, 0, 16, 16);
  // Exactly fills the capacity: growth comes with the 17th item, not with the 16th.
  for (int i = 0; i < 16; ++i) Append(l, {i});
  EXPECT_EQ(l->capacity, 16);
  Append(l, {16});
  EXPECT_EQ(l->capacity, 32);
  std::vector<intptr_t> many(40, 9);
  EXPECT_EQ(KvList_InsertList(l, -1, many.data(), 40), S_OK);
  EXPECT_EQ(l->count, 57);
  // 17 + 40 = 57 items would fit in 64 slots, but 40 is rounded up to 48 and added to the 32 in
  // place.
  EXPECT_EQ(l->capacity, 80);  // grown by the 40 new items rounded to steps
  EXPECT_EQ(static_cast<intptr_t*>(l->items)[16], 16);

  // Growing by 0 still adds one step, 80 to 96; growing by 5 rounds up to another 16.
  EXPECT_EQ(KvList_GrowAllocated(l, 0), S_OK);
  EXPECT_EQ(l->capacity, 96);
  EXPECT_EQ(KvList_GrowAllocated(l, 5), S_OK);
  EXPECT_EQ(l->capacity, 112);
  for (LONG i = l->count; i < l->capacity; ++i) EXPECT_EQ(static_cast<intptr_t*>(l->items)[i], 0);

  // Spare 55: releasing 20 rounds to 32.
  EXPECT_EQ(KvList_ShrinkAllocated(l, 20), S_OK);
  EXPECT_EQ(l->capacity, 80);
  // Spare 23 rounds to 32, one step more than there is: 16.
  EXPECT_EQ(KvList_ShrinkAllocated(l, -1), S_OK);
  EXPECT_EQ(l->capacity, 64);
  EXPECT_EQ(KvList_DeleteList(l, 10, -1, TRUE), S_OK);
  EXPECT_EQ(l->count, 10);
  EXPECT_EQ(l->capacity, 16);  // spare 54 rounds to 64, less a step: 48
  EXPECT_EQ(Values(l)[9], 9);
}

TEST(KvListCapacity, ShrinkNeverFreesTheWholeBlock) {
  List l(0, 0, 16, 16);
  EXPECT_EQ(KvList_ShrinkAllocated(l, -1), S_OK);
  EXPECT_EQ(l->capacity, 0);
  // An empty list keeps a valid block even at capacity 0, and the next append grows it by a step
  // again.
  EXPECT_NE(l->items, nullptr);
  Append(l, {5});
  EXPECT_EQ(l->capacity, 16);
  EXPECT_EQ(Values(l), std::vector<intptr_t>{5});
}

// The parameter is the extra heap flag, so each test body runs once without a private heap and
// once with one.
class KvListOwning : public ::testing::TestWithParam<DWORD> {};

TEST_P(KvListOwning, PendingItemsAndOwnedBlocks) {
  List l(KVLIST_OWNSITEMS | GetParam());
  void* item = reinterpret_cast<void*>(1);
  ASSERT_EQ(KvList_AllocItem(l, 24, &item), S_OK);
  ASSERT_NE(item, nullptr);
  // The last of the 24 bytes asked for is zero, so the block comes cleared.
  EXPECT_EQ(static_cast<BYTE*>(item)[23], 0);
  // Only one item may be pending at a time. The second request fails and also nulls the caller's
  // pointer, which starts as junk to show it.
  void* second = reinterpret_cast<void*>(1);
  EXPECT_EQ(KvList_AllocItem(l, 8, &second), E_FAIL);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(KvList_InsertPendingItem(l, -1), S_OK);
  EXPECT_EQ(l->pending, nullptr);
  // The slot holds the very block that was allocated; inserting hands it over without a copy.
  EXPECT_EQ(static_cast<void**>(l->items)[0], item);

  ASSERT_EQ(KvList_AllocItem(l, 8, &second), S_OK);
  EXPECT_EQ(KvList_DeleteList(l, -1, -1, FALSE), S_OK);  // drops the pending item
  EXPECT_EQ(l->pending, nullptr);

  // An owning list frees what its slots point to, so it refuses pointers that it did not allocate.
  intptr_t bogus[] = {1, 2};
  EXPECT_EQ(KvList_InsertList(l, 0, bogus, 2), E_FAIL);
  EXPECT_EQ(KvList_InsertPtr(l, 0, bogus), E_FAIL);

  LONG at = 99;
  const char text[] = "hello";
  EXPECT_EQ(KvList_AllocAndInsertItem(l, text, sizeof text, 0, &at), S_OK);
  EXPECT_EQ(at, 0);
  EXPECT_STREQ(static_cast<char**>(l->items)[0], "hello");
  // Without a source the block stays zeroed, and position 50 is past the end, so the item is
  // appended at index 2.
  EXPECT_EQ(KvList_AllocAndInsertItem(l, nullptr, 4, 50, &at), S_OK);
  EXPECT_EQ(at, 2);
  EXPECT_EQ(l->count, 3);

  // A pending item of another caller makes the call fail and stays theirs.
  ASSERT_EQ(KvList_AllocItem(l, 4, &second), S_OK);
  EXPECT_EQ(KvList_AllocAndInsertItem(l, text, sizeof text, 0, &at), E_FAIL);
  EXPECT_EQ(at, -1);
  EXPECT_EQ(l->pending, second);
  EXPECT_EQ(KvList_InsertList(l, 1, &second, -1), S_OK);  // hands the block over
  EXPECT_EQ(l->pending, nullptr);
  EXPECT_EQ(static_cast<void**>(l->items)[1], second);

  EXPECT_EQ(KvList_ReAllocItem(l, 0, 4000), S_OK);
  EXPECT_STREQ(static_cast<char**>(l->items)[0], "hello");
  // At least the size asked for, as the heap may round up. Only the private heap is expected to
  // report it exactly, in a test of its own below.
  EXPECT_GE(KvList_AllocSize(l, 0), 4000u);
  EXPECT_EQ(KvList_ReAllocItem(l, 9, 4), E_FAIL);
  // Index -1 asks for the whole list: the header, the slots and the owned blocks together.
  EXPECT_GT(KvList_AllocSize(l, -1), 4000u + sizeof(tKVLIST) + l->capacity * sizeof(void*) - 1);

  // The list is "hello", the handed-over block, the first item and the zeroed block, so two of the
  // four remain.
  EXPECT_EQ(KvList_DeleteList(l, 0, 2, FALSE), S_OK);  // frees two blocks
  EXPECT_EQ(l->count, 2);
}

INSTANTIATE_TEST_SUITE_P(Heaps, KvListOwning, ::testing::Values(0u, KVLIST_PRIVATEHEAP));

TEST(KvListOwning, PrivateHeapReportsAskedSizes) {
  List l(KVLIST_OWNSITEMS | KVLIST_PRIVATEHEAP);
  EXPECT_EQ(KvList_AllocAndInsertItem(l, nullptr, 100, -1, nullptr), S_OK);
  EXPECT_EQ(KvList_AllocSize(l, 0), 100u);
  EXPECT_EQ(KvList_ReAllocItem(l, 0, 300), S_OK);
  EXPECT_EQ(KvList_AllocSize(l, 0), 300u);
  // Byte 299 is the last one added by growing from 100 to 300.
  EXPECT_EQ(static_cast<BYTE**>(l->items)[0][299], 0);  // growth zero-filled
}

TEST(KvListItems, NotOwningListsRefuseItemAllocation) {
  List l(0);
  void* item = reinterpret_cast<void*>(1);
  EXPECT_EQ(KvList_AllocItem(l, 4, &item), E_FAIL);
  EXPECT_EQ(item, nullptr);
  EXPECT_EQ(KvList_ReAllocItem(l, 0, 4), E_FAIL);
  List records(KVLIST_INPLACE, 12);
  // Records all have the same size, so the answer is 12 even for an index that an empty list does
  // not have.
  EXPECT_EQ(KvList_AllocSize(records, 3), 12u);
}

TEST(KvListItems, ForceItemCountOnRecordLists) {
  List l(KVLIST_INPLACE, sizeof(Rec), 4, 4);
  Rec r{5, 6};
  for (int i = 0; i < 3; ++i) KvList_InsertOne(l, -1, &r);
  EXPECT_EQ(KvList_ArrayForceItemCount(l, 10, FALSE), S_OK);
  EXPECT_EQ(l->count, 10);
  // Seven more records are needed on top of three; the capacity goes from 4 to the next whole step
  // that holds ten, which is 12.
  EXPECT_EQ(l->capacity, 12);
  auto* recs = static_cast<Rec*>(l->items);
  EXPECT_EQ(recs[2].key, 5);
  EXPECT_EQ(recs[9].key, 0);
  EXPECT_EQ(KvList_ArrayForceItemCount(l, 1, FALSE), S_OK);
  EXPECT_EQ(KvList_ArrayForceItemCount(l, 3, FALSE), S_OK);
  EXPECT_EQ(static_cast<Rec*>(l->items)[2].key, 5);  // setting the count does not clear
  EXPECT_EQ(KvList_ArrayForceItemCount(l, 1, TRUE), S_OK);
  // Eleven of the 12 slots are spare. Rounded to 12 that would free everything, so one step of 4
  // is kept.
  EXPECT_EQ(l->capacity, 4);
  List pointers(0);
  EXPECT_EQ(KvList_ArrayForceItemCount(pointers, 3, FALSE), E_FAIL);
}

std::string Letters(tKVLIST* l) {
  std::string s;
  for (intptr_t v : Values(l)) s += static_cast<char>(v);
  return s;
}

TEST(KvListMove, MoveRangeCases) {
  // `to` is where the range starts after the move: AB to 3 gives CDEAB. A target of -5 counts as 0
  // and a count of -1 as one item. Two items at 4 would end at 6 in a list of five, so that row
  // fails and must leave the order alone.
  struct {
    LONG from, to, count;
    HRESULT hr;
    const char* result;
  } cases[] = {
      {0, 3, 2, S_OK, "CDEAB"},  {3, 0, 2, S_OK, "DEABC"},         {1, -5, 1, S_OK, "BACDE"},
      {1, 1, 2, S_OK, "ABCDE"},  {0, 4, -1, S_OK, "BCDEA"},        {4, 0, -1, S_OK, "EABCD"},
      {0, 4, 2, E_FAIL, "ABCDE"}, {-1, 0, 1, E_INVALIDARG, "ABCDE"}, {2, 0, 0, S_OK, "ABCDE"},
  };
  for (auto& c : cases) {
    List l(0);
    Append(l, {'A', 'B', 'C', 'D', 'E'});
    EXPECT_EQ(KvList_MoveRange(l, c.from, c.to, c.count), c.hr) << c.from << "->" << c.to;
    EXPECT_EQ(Letters(l), c.result) << c.from << "->" << c.to;
  }
}

TEST(KvListMove, LargeRecordsMoveThroughATemporaryBlock) {
  struct Big {
    int key;
    char pad[296];
  };
  List l(KVLIST_INPLACE, sizeof(Big));
  for (int i = 0; i < 6; ++i) {
    Big b{};
    b.key = i;
    // Marks the far end of the record too, so a move that copied only part of it would show.
    b.pad[295] = static_cast<char>(i);
    KvList_InsertOne(l, -1, &b);
  }
  EXPECT_EQ(KvList_MoveRange(l, 0, 4, 2), S_OK);  // 600 bytes
  auto* bigs = static_cast<Big*>(l->items);
  int want[] = {2, 3, 4, 5, 0, 1};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(bigs[i].key, want[i]);
    EXPECT_EQ(bigs[i].pad[295], want[i]);
  }
}

TEST(KvListMove, ItemsChangeListsWithoutCopies) {
  List src(KVLIST_OWNSITEMS), dst(KVLIST_OWNSITEMS | KVLIST_LOCKED);
  std::vector<void*> blocks;
  for (int i = 0; i < 5; ++i) {
    KvList_AllocAndInsertItem(src, &i, sizeof i, -1, nullptr);
    // Remembers the addresses, which lets the test tell a handed-over block from a copy with equal
    // contents.
    blocks.push_back(static_cast<void**>(src->items)[i]);
  }
  int x = 100;
  KvList_AllocAndInsertItem(dst, &x, sizeof x, -1, nullptr);
  KvList_AllocAndInsertItem(dst, &x, sizeof x, -1, nullptr);
  // Takes three items from index 1 of the source and puts them at index 1 of the target. Differing
  // lock flags do not matter.
  EXPECT_EQ(KvList_MoveItemsBetweenHeapLists(dst, 1, src, 1, 3), S_OK);
  EXPECT_EQ(src->count, 2);
  EXPECT_EQ(src->flags & KVLIST_OWNSITEMS, KVLIST_OWNSITEMS);
  EXPECT_EQ(dst->pending, nullptr);
  ASSERT_EQ(dst->count, 5);
  auto** d = static_cast<void**>(dst->items);
  EXPECT_EQ(d[1], blocks[1]);
  EXPECT_EQ(d[2], blocks[2]);
  EXPECT_EQ(d[3], blocks[3]);
  EXPECT_EQ(*static_cast<int*>(d[4]), 100);
  EXPECT_EQ(KvList_MoveItemsBetweenHeapLists(dst, -1, src, 0, -1), S_OK);  // all, to the end, in order
  EXPECT_EQ(static_cast<void**>(dst->items)[5], blocks[0]);
  EXPECT_EQ(static_cast<void**>(dst->items)[6], blocks[4]);
  EXPECT_EQ(src->count, 0);
  EXPECT_EQ(KvList_MoveItemsBetweenHeapLists(dst, 0, src, 0, 0), S_OK);
  EXPECT_EQ(KvList_MoveItemsBetweenHeapLists(dst, 0, src, 0, 1), E_FAIL);

  List pointers(0), privateHeap(KVLIST_OWNSITEMS | KVLIST_PRIVATEHEAP);
  // Both lists must own their items and share the same heap; otherwise the receiving list would
  // later free blocks that are not its own.
  EXPECT_EQ(KvList_MoveItemsBetweenHeapLists(pointers, 0, dst, 0, 1), E_FAIL);
  EXPECT_EQ(KvList_MoveItemsBetweenHeapLists(privateHeap, 0, dst, 0, 1), E_FAIL);
  void* pending;
  KvList_AllocItem(src, 4, &pending);
  // The receiving list has a pending item, so the move is refused and the seven items stay where
  // they are.
  EXPECT_EQ(KvList_MoveItemsBetweenHeapLists(src, 0, dst, 0, 1), E_FAIL);
  EXPECT_EQ(dst->count, 7);
  EXPECT_EQ(KvList_DeleteList(src, -1, -1, FALSE), S_OK);
}

// Zero means a match, as in a comparison function.
int MatchValue(const void* key, const void* item) { return key == item ? 0 : 1; }

TEST(KvListSearch, LinearSearchesOverRanges) {
  List l(0);
  Append(l, {5, 6, 7, 5, 6});
  auto* six = reinterpret_cast<void*>(6);
  EXPECT_EQ(KvList_FindSpecificItemRange(l, 0, -1, six), 1);
  EXPECT_EQ(KvList_FindSpecificItemRange(l, 2, -1, six), 4);
  // The last numbers are start and count: two items from index 2 are 7 and 5, so 6 is not found. A
  // start of -3 becomes 0 and the count stays 2, which still covers index 1.
  EXPECT_EQ(KvList_FindSpecificItemRange(l, 2, 2, six), -1);
  EXPECT_EQ(KvList_FindSpecificItemRange(l, -3, 2, six), 1);
  EXPECT_EQ(KvList_FindSpecificItemRange(l, 5, -1, six), -1);
  EXPECT_EQ(KvList_FindItemRange(l, 0, -1, six, MatchValue), 1);
  EXPECT_EQ(KvList_FindItemRange(l, 2, 100, six, MatchValue), 4);
  EXPECT_EQ(KvList_FindItemRange(l, 0, -1, reinterpret_cast<void*>(9), MatchValue), -1);

  List records(KVLIST_INPLACE, sizeof(Rec));
  Rec a{1, 2}, b{1, 3};
  KvList_InsertOne(records, -1, &a);
  KvList_InsertOne(records, -1, &b);
  // Both records have the key 1, so only a comparison of all bytes, tag included, can find the
  // second.
  EXPECT_EQ(KvList_FindSpecificItemRange(records, 0, -1, &b), 1);  // bytes compared
}

TEST(KvListSearch, SortedInsertIndex) {
  List empty(0);
  EXPECT_EQ(KvList_FindSortedInsertIndexRange(empty, reinterpret_cast<void*>(4), 0, -1, CompareValues), 0);
  EXPECT_EQ(KvList_FindSortedItemRange(empty, reinterpret_cast<void*>(4), 0, -1, CompareValues), -1);
  List l(0);
  Append(l, {1, 3, 5});
  // A missing key gets the index that keeps the order, 4 going between 3 and 5 at 2. A key that is
  // present gets its own index, as 3 does.
  struct {
    intptr_t key;
    LONG at;
  } cases[] = {{4, 2}, {0, 0}, {9, 3}, {2, 1}, {6, 3}, {3, 1}};
  for (auto& c : cases)
    EXPECT_EQ(KvList_FindSortedInsertIndexRange(l, reinterpret_cast<void*>(c.key), 0, -1, CompareValues), c.at)
        << c.key;
  // Starting at 4 is past the end of three items and gives -1, while an empty list searched from 0
  // gives 0.
  EXPECT_EQ(KvList_FindSortedInsertIndexRange(l, reinterpret_cast<void*>(4), 4, -1, CompareValues), -1);
  EXPECT_EQ(KvList_FindSortedItemRange(l, reinterpret_cast<void*>(5), 0, -1, CompareValues), 2);
  EXPECT_EQ(KvList_FindSortedItemRange(l, reinterpret_cast<void*>(4), 0, -1, CompareValues), -1);
  EXPECT_EQ(KvList_FindSortedItemRange(l, reinterpret_cast<void*>(1), 1, -1, CompareValues), -1);
  EXPECT_EQ(KvList_FindSortedItemRange(l, reinterpret_cast<void*>(5), 4, -1, CompareValues), -1);
}

// The searches agree with the standard library on every size of list and
// every key, with the list's criteria passed through.
TEST(KvListSearch, AgreesWithStandardBounds) {
  for (int n = 0; n <= 33; ++n) {
    for (DWORD_PTR criteria : {0, 1}) {
      List l(0);
      std::vector<intptr_t> v;
      // Only odd numbers go in, so each even key is a miss that falls before, between or after the
      // items.
      for (int i = 0; i < n; ++i) v.push_back(2 * i + 1);
      if (criteria == 1) std::reverse(v.begin(), v.end());
      for (intptr_t x : v) Append(l, {x});
      // The items are already in order; the call is here for its criteria. The searches take none
      // as an argument and use the ones stored in the list, so leaving this out would break the
      // descending half.
      KvList_Sort(l, criteria, CompareValues);  // stores the criteria
      for (intptr_t key = 0; key <= 2 * n + 1; ++key) {
        auto cmp = [&](intptr_t a, intptr_t b) { return CompareValues(criteria, reinterpret_cast<void*>(a), reinterpret_cast<void*>(b)) < 0; };
        LONG want = static_cast<LONG>(std::lower_bound(v.begin(), v.end(), key, cmp) - v.begin());
        void* k = reinterpret_cast<void*>(key);
        EXPECT_EQ(KvList_FindSortedInsertIndexRange(l, k, 0, -1, CompareValues), want) << n << " " << key;
        bool present = key % 2 == 1 && key < 2 * n;
        EXPECT_EQ(KvList_FindSortedItemRange(l, k, 0, -1, CompareValues), present ? want : -1) << n << " " << key;
      }
    }
  }
}

TEST(KvListSort, SortsAndStoresCriteria) {
  std::mt19937 rng(3);
  for (auto sort : {KvList_Sort, KvList_HeapSort}) {
    for (int n : {0, 1, 2, 3, 7, 64, 257}) {
      List l(0);
      std::vector<intptr_t> v;
      // Only 50 different values, so the larger lists are sure to contain duplicates. The fixed
      // seed makes each run the same.
      for (int i = 0; i < n; ++i) v.push_back(static_cast<intptr_t>(rng() % 50));
      for (intptr_t x : v) Append(l, {x});
      EXPECT_EQ(sort(l, 1, CompareValues), S_OK);
      EXPECT_EQ(KvList_GetSortCriteria(l), 1u);
      std::sort(v.begin(), v.end(), std::greater<>());
      EXPECT_EQ(Values(l), v) << n;
    }
  }
  List l(0);
  Append(l, {3, 1, 2});
  // Without a comparison the order stays as it is, but the criteria are still stored.
  EXPECT_EQ(KvList_Sort(l, 5, nullptr), S_OK);
  EXPECT_EQ(Values(l), (std::vector<intptr_t>{3, 1, 2}));
  EXPECT_EQ(KvList_GetSortCriteria(l), 5u);
}

TEST(KvListSort, SelectionSortTakesTheFirstGreatest) {
  // Equal keys: the first of the greatest goes last, so equal items end up
  // out of their original order.
  List l(KVLIST_INPLACE, sizeof(Rec));
  // Traced by tags: 0 is the first greatest and swaps with the last record, giving 3 1 2 0. Then 3
  // swaps with 2, giving 2 1 3 0, and 2 swaps with 1, giving 1 2 3 0.
  Rec recs[] = {{2, 0}, {1, 1}, {2, 2}, {2, 3}};
  for (Rec& r : recs) KvList_InsertOne(l, -1, &r);
  KvList_Sort(l, 0, CompareRecs);
  auto* out = static_cast<Rec*>(l->items);
  int keys[] = {1, 2, 2, 2}, tags[] = {1, 2, 3, 0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(out[i].key, keys[i]);
    EXPECT_EQ(out[i].tag, tags[i]);
  }
}

TEST(KvListSort, SortToInsertsInOrder) {
  List src(KVLIST_INPLACE, sizeof(Rec)), dst(KVLIST_INPLACE | KVLIST_LOCKED, sizeof(Rec));
  for (int k : {5, 2, 9, 2, 7}) {
    Rec r{k, k * 10};
    KvList_InsertOne(src, -1, &r);
  }
  // CompareRecs ignores the criteria, so the 3 matters only as the value stored in the target.
  EXPECT_EQ(KvList_SortTo(dst, src, 3, CompareRecs), S_OK);
  EXPECT_EQ(KvList_GetSortCriteria(dst), 3u);
  ASSERT_EQ(dst->count, 5);
  auto* out = static_cast<Rec*>(dst->items);
  int keys[] = {2, 2, 5, 7, 9};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(out[i].key, keys[i]);
  EXPECT_EQ(src->count, 5);

  List psrc(0), pdst(0);
  Append(psrc, {4, 1, 3});
  EXPECT_EQ(KvList_SortTo(pdst, psrc, 0, CompareValues), S_OK);
  EXPECT_EQ(Values(pdst), (std::vector<intptr_t>{1, 3, 4}));
  // With no comparison the call succeeds and adds nothing: the target keeps its three items.
  EXPECT_EQ(KvList_SortTo(pdst, psrc, 0, nullptr), S_OK);
  EXPECT_EQ(pdst->count, 3);
}

TEST(KvListHeader, AccessorsAndIdentity) {
  List l(KVLIST_LOCKED);
  EXPECT_EQ(KvList_SetUserData(l, 11), 0u);
  // Setting the user data returns the value it replaces.
  EXPECT_EQ(KvList_SetUserData(l, 12), 11u);
  EXPECT_EQ(KvList_GetUserData(l), 12u);
  EXPECT_EQ(KvList_SetThreadOwner(l, 1234), S_OK);
  EXPECT_EQ(KvList_GetThreadOwner(l), 1234u);
  // An owner of 0 stands for the calling thread.
  KvList_SetThreadOwner(l, 0);
  EXPECT_EQ(KvList_GetThreadOwner(l), GetCurrentThreadId());
  Append(l, {1});
  EXPECT_TRUE(KvList_IsValidIndexSlow(l, 0));
  EXPECT_FALSE(KvList_IsValidIndexSlow(l, 1));
  EXPECT_FALSE(KvList_IsValidIndexSlow(l, -1));
  char buf[8] = "x";
  EXPECT_EQ(KvList_GetFileAndLine(l, buf, sizeof buf), -1);
  EXPECT_EQ(buf[0], 0);

  EXPECT_TRUE(KvList_IsList(l.p, sizeof(tKVLIST)));
  EXPECT_FALSE(KvList_IsList(l.p, sizeof(tKVLIST) - 1));
  EXPECT_FALSE(KvList_IsList(nullptr, sizeof(tKVLIST)));
  EXPECT_TRUE(KvList_IsListFast(l));
  long page = sysconf(_SC_PAGESIZE);
  // A page without any access faults when read, so the check must cope with unreadable memory and
  // answer FALSE, not crash.
  void* guard = mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(guard, MAP_FAILED);
  EXPECT_FALSE(KvList_IsList(guard, sizeof(tKVLIST)));
  munmap(guard, page);
}

TEST(KvListHeader, ConvertToCallerStorageKeepsTheList) {
  tKVLIST* l = nullptr;
  ASSERT_EQ(KvList_CreateExZ(&l, 0, -1, -1, KVLIST_LOCKED, 0, 0, 0), S_OK);
  Append(l, {1, 2, 3});
  tKVLIST storage;
  EXPECT_EQ(KvList_ConvertToInPlace(nullptr, &storage), E_INVALIDARG);
  EXPECT_EQ(KvList_ConvertToInPlace(&l, nullptr), E_INVALIDARG);
  EXPECT_EQ(KvList_ConvertToInPlace(&l, &storage), S_OK);
  // The header has moved into `storage`, so the old pointer is nulled and must not be used again.
  EXPECT_EQ(l, nullptr);
  EXPECT_EQ(storage.flags & KVLIST_CALLERHEADER, KVLIST_CALLERHEADER);
  Append(&storage, {4});
  EXPECT_EQ(Values(&storage), (std::vector<intptr_t>{1, 2, 3, 4}));
  tKVLIST* again = &storage;
  tKVLIST other;
  // The list already sits in a caller's storage, and such a header cannot be moved a second time.
  EXPECT_EQ(KvList_ConvertToInPlace(&again, &other), E_FAIL);
  EXPECT_EQ(KvList_Destroy(&storage), S_OK);
  tKVLIST* none = nullptr;
  EXPECT_EQ(KvList_ConvertToInPlace(&none, &storage), E_INVALIDARG);
}

// Several threads share one locked list.
struct Shared {
  tKVLIST* list;
  // Numbered from 1 and multiplied by 100000 to give each thread its own range of values, which
  // also keeps every value non-zero.
  int thread;
};

// kPerThread must stay below 100000, or the threads' value ranges would overlap and the duplicate
// checks would fail.
constexpr int kThreads = 4, kPerThread = 500;

DWORD WINAPI Worker(LPVOID arg) {
  auto* s = static_cast<Shared*>(arg);
  for (int i = 0; i < kPerThread; ++i) {
    intptr_t v = s->thread * 100000 + i;
    // Every third item goes in at the front, which shifts all the others and makes the threads
    // disturb each other's indexes.
    KvList_InsertPtr(s->list, (i % 3 == 0) ? 0 : -1, reinterpret_cast<void*>(v));
    if (i % 5 == 4) {
      // Delete one of our own items again. Find and delete are one step for
      // the caller: another thread's insert at 0 would otherwise shift the
      // index found. The list's own lock is recursive, so holding it here works.
      EnterCriticalSection(&s->list->lock);
      LONG at = KvList_FindSpecificItemRange(s->list, 0, -1, reinterpret_cast<void*>(v));
      KvList_DeleteList(s->list, at, 1, TRUE);
      LeaveCriticalSection(&s->list->lock);
    }
    // Runs without the caller holding the lock; the last writer wins, so the test can only ask for
    // a value other than 0.
    KvList_SetUserData(s->list, static_cast<DWORD_PTR>(v));
  }
  return 0;
}

DWORD WINAPI OwningWorker(LPVOID arg) {
  auto* s = static_cast<Shared*>(arg);
  for (int i = 0; i < kPerThread; ++i) {
    int v = s->thread * 100000 + i;
    LONG at = -1;
    // Allocating and inserting must be one step under the list's lock. If another thread could see
    // the pending item in between, its own call would fail and the exit code here would be 1.
    if (FAILED(KvList_AllocAndInsertItem(s->list, &v, sizeof v, i % 2 ? 0 : -1, &at))) return 1;
    if (at < 0) return 2;
  }
  return 0;
}

void RunThreads(tKVLIST* list, LPTHREAD_START_ROUTINE routine) {
  // The threads point into this array, so the function waits for them before it returns.
  Shared shared[kThreads];
  HANDLE threads[kThreads];
  for (int t = 0; t < kThreads; ++t) {
    shared[t] = {list, t + 1};
    threads[t] = CreateThread(nullptr, 0, routine, &shared[t], 0, nullptr);
    ASSERT_NE(threads[t], nullptr);
  }
  for (HANDLE h : threads) {
    EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
    // Starts at 99 so that a failed query does not pass for success.
    DWORD code = 99;
    GetExitCodeThread(h, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(h);
  }
}

TEST(KvListThreads, LockedListKeepsEveryItem) {
  // The small capacity and step force many reallocations while the threads are running.
  List l(KVLIST_LOCKED, 0, 4, 4);
  RunThreads(l, Worker);
  // Each thread inserts 500 items and deletes every fifth again, so 4 * 400 = 1600 remain.
  EXPECT_EQ(l->count, kThreads * (kPerThread - kPerThread / 5));
  std::vector<intptr_t> v = Values(l);
  std::sort(v.begin(), v.end());
  EXPECT_EQ(std::adjacent_find(v.begin(), v.end()), v.end());
  // The item with i = 0 is never among those deleted, so each thread's first value must still be
  // there.
  for (int t = 1; t <= kThreads; ++t) EXPECT_TRUE(std::binary_search(v.begin(), v.end(), t * 100000 + 0));
  EXPECT_NE(KvList_GetUserData(l), 0u);
}

TEST(KvListThreads, LockedOwningListAllocatesFromSeveralThreads) {
  for (DWORD heap : {0u, KVLIST_PRIVATEHEAP}) {
    List l(KVLIST_LOCKED | KVLIST_OWNSITEMS | heap);
    RunThreads(l, OwningWorker);
    ASSERT_EQ(l->count, kThreads * kPerThread);
    std::vector<int> v;
    // The slots hold block addresses, so the numbers have to be read through them before they can
    // be sorted and checked for duplicates.
    for (LONG i = 0; i < l->count; ++i) v.push_back(*static_cast<int**>(l->items)[i]);
    std::sort(v.begin(), v.end());
    EXPECT_EQ(std::adjacent_find(v.begin(), v.end()), v.end());
    EXPECT_EQ(l->pending, nullptr);
  }
}

}  // namespace
