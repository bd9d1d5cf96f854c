/*
 * Tests a heap that carves blocks from large buffers, with a tKVMIDIHEAPBLOCK header in front of
 * each block. The fixture creates a fresh heap for each test and reads its buffer table directly,
 * so bookkeeping such as bytesLeft and the freed list is checked along with the returned pointers.
 * The tests expect Alloc to try freed blocks first, then fresh space in existing buffers, and to
 * add a buffer last.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "tarnk/core/containers/midiheap.h"

namespace {

class MidiHeap : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(MIDIHeap_Create(&heap_, 100), S_OK); }
  void TearDown() override { EXPECT_EQ(MIDIHeap_Destroy(heap_), S_OK); }
  // The index is not checked, so i must stay below heap_->count.
  tKVMIDIBUFFER* Buffer(LONG i) { return static_cast<tKVMIDIBUFFER**>(heap_->items)[i]; }
  HKVMIDIHEAP heap_ = nullptr;
};

// Fresh blocks cost this much on top of their rounded size.
constexpr DWORD kHeader = sizeof(tKVMIDIHEAPBLOCK);

TEST_F(MidiHeap, SmallFirstBufferIsRaisedTo64K) {
  EXPECT_EQ(heap_->count, 1);
  EXPECT_EQ(MIDIHeap_GetTotalMemoryUsed(heap_), 65536u);
  tKVMIDIBUFFER* b = Buffer(0);
  EXPECT_EQ(b->number, 0u);
  EXPECT_EQ(b->askedSize, 65536u);
  EXPECT_EQ(b->bytesLeft, 65536u);
  EXPECT_EQ(b->nextFree, b->dataStart);
  EXPECT_EQ(b->freed, nullptr);
}

TEST_F(MidiHeap, BlocksAreRoundedAndCarvedInOrder) {
  void* a = nullptr;
  ASSERT_EQ(MIDIHeap_Alloc(heap_, &a, 5), S_OK);
  // 5 bytes are rounded up to the next multiple of 8.
  EXPECT_EQ(MIDIHeap_GetSize(heap_, a), 8u);
  EXPECT_EQ(Buffer(0)->bytesLeft, 65536u - 8 - kHeader);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
  void* b = nullptr;
  ASSERT_EQ(MIDIHeap_Alloc(heap_, &b, 16), S_OK);
  EXPECT_EQ(static_cast<BYTE*>(b), static_cast<BYTE*>(a) + 8 + kHeader);
  // The header of b lies right behind a, so a block shorter than its reported size would let this
  // fill damage it.
  memset(a, 0xFF, 8);
  memset(b, 0xEE, 16);
  EXPECT_EQ(MIDIHeap_GetSize(heap_, b), 16u);  // neighbours untouched
  EXPECT_EQ(MIDIHeap_GetSize(heap_, a), 8u);
}

TEST_F(MidiHeap, FreedBlocksComeBackWithTheirSize) {
  void *big, *small, *again;
  ASSERT_EQ(MIDIHeap_Alloc(heap_, &big, 64), S_OK);
  DWORD left = Buffer(0)->bytesLeft;
  EXPECT_EQ(MIDIHeap_Free(heap_, big), S_OK);
  ASSERT_NE(Buffer(0)->freed, nullptr);
  ASSERT_EQ(MIDIHeap_Alloc(heap_, &small, 16), S_OK);
  // The 64-byte block serves the 16-byte request whole: it is not split and keeps its old size.
  EXPECT_EQ(small, big);
  EXPECT_EQ(MIDIHeap_GetSize(heap_, small), 64u);
  EXPECT_EQ(Buffer(0)->bytesLeft, left);  // no fresh space taken
  EXPECT_EQ(Buffer(0)->freed->count, 0);
  // A freed block too small for the request is passed over.
  MIDIHeap_Free(heap_, small);
  ASSERT_EQ(MIDIHeap_Alloc(heap_, &again, 100), S_OK);
  EXPECT_NE(again, small);
  EXPECT_EQ(Buffer(0)->freed->count, 1);
}

TEST_F(MidiHeap, ReuseNeedsNoNewMemory) {
  std::vector<void*> blocks(500);
  for (int round = 0; round < 20; ++round) {
    for (void*& p : blocks) ASSERT_EQ(MIDIHeap_Alloc(heap_, &p, 24), S_OK);
    for (void* p : blocks) ASSERT_EQ(MIDIHeap_Free(heap_, p), S_OK);
  }
  EXPECT_EQ(heap_->count, 1);
  EXPECT_EQ(MIDIHeap_GetTotalMemoryUsed(heap_), 65536u);
  // Only the first round takes fresh space; the other 19 live on the freed blocks.
  EXPECT_EQ(Buffer(0)->bytesLeft, 65536u - 500 * (24 + kHeader));
}

TEST_F(MidiHeap, LargeRequestAddsAFittingBuffer) {
  void* p = nullptr;
  ASSERT_EQ(MIDIHeap_Alloc(heap_, &p, 100000), S_OK);
  ASSERT_EQ(heap_->count, 2);
  EXPECT_EQ(Buffer(1)->number, 1u);
  // A request above 64K gets a buffer of exactly its size plus one header, which leaves no bytes
  // over.
  EXPECT_EQ(Buffer(1)->dataSize, 100000u + kHeader);
  EXPECT_EQ(Buffer(1)->bytesLeft, 0u);
  EXPECT_EQ(MIDIHeap_GetTotalMemoryUsed(heap_), 65536u + 100000u + kHeader);
  memset(p, 1, 100000);
  // Small blocks still come from the first buffer, and freed blocks of any
  // buffer come before fresh space.
  void* q = nullptr;
  ASSERT_EQ(MIDIHeap_Alloc(heap_, &q, 8), S_OK);
  EXPECT_EQ(static_cast<BYTE*>(q), Buffer(0)->dataStart + kHeader);
  MIDIHeap_Free(heap_, p);
  void* r = nullptr;
  ASSERT_EQ(MIDIHeap_Alloc(heap_, &r, 8), S_OK);
  EXPECT_EQ(r, p);
  EXPECT_EQ(MIDIHeap_GetSize(heap_, r), 100000u);
}

TEST_F(MidiHeap, FullBufferOverflowsIntoANewOne) {
  std::set<DWORD> buffers;
  // At most 65 blocks of 1000 bytes fit in 65536, so 70 need a second buffer.
  for (int i = 0; i < 70; ++i) {
    void* p = nullptr;
    ASSERT_EQ(MIDIHeap_Alloc(heap_, &p, 1000), S_OK);
    buffers.insert(reinterpret_cast<tKVMIDIHEAPBLOCK*>(static_cast<BYTE*>(p) - kHeader)->buffer);
  }
  EXPECT_EQ(buffers, (std::set<DWORD>{0, 1}));
  EXPECT_EQ(MIDIHeap_GetTotalMemoryUsed(heap_), 2 * 65536u);
}

TEST(MidiHeapArgs, NullsAndBadBlocks) {
  EXPECT_EQ(MIDIHeap_Destroy(nullptr), S_OK);
  EXPECT_EQ(MIDIHeap_GetTotalMemoryUsed(nullptr), 0u);
  HKVMIDIHEAP heap = reinterpret_cast<HKVMIDIHEAP>(1);
  EXPECT_EQ(MIDIHeap_Create(nullptr, 0), E_POINTER);
  ASSERT_EQ(MIDIHeap_Create(&heap, 0), S_OK);
  void* p = reinterpret_cast<void*>(1);
  // A zero-byte request still yields a real block, consisting of a header alone.
  EXPECT_EQ(MIDIHeap_Alloc(heap, &p, 0), S_OK);
  EXPECT_NE(p, nullptr);
  EXPECT_EQ(MIDIHeap_GetSize(heap, p), 0u);
  EXPECT_EQ(MIDIHeap_Free(heap, nullptr), E_POINTER);
  EXPECT_EQ(MIDIHeap_Alloc(heap, nullptr, 4), E_POINTER);
  // Starting at 9 shows that AddBuffer writes the number; the 10 bytes asked for are raised to
  // 64K.
  DWORD number = 9;
  EXPECT_EQ(MIDIHeap_AddBuffer(heap, &number, 10), S_OK);
  EXPECT_EQ(number, 1u);
  EXPECT_EQ(MIDIHeap_GetTotalMemoryUsed(heap), 2 * 65536u);
  // The zero-byte block is still allocated here, and Destroy must succeed all the same.
  EXPECT_EQ(MIDIHeap_Destroy(heap), S_OK);
}

}  // namespace
