// The frame ring: growth (also across the wrap), the wrap of the write
// index, reads at the edges of the held range, discards and the grow quantum.
#include <gtest/gtest.h>

#include <vector>

#include "playback/framering.h"

namespace {

class FrameRingTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (ring) ring->Destroy(1);
  }
  void Make(LONG capacity) { ASSERT_EQ(FrameRing_Create(4, capacity, &ring), S_OK); }
  // Frames hold their own position as an int.
  void Append(LONG first, LONG count) {
    std::vector<int> frames(static_cast<size_t>(count));
    for (LONG i = 0; i < count; ++i) frames[static_cast<size_t>(i)] = first + i;
    ASSERT_EQ(ring->Write(frames.data(), count), S_OK);
  }
  void ExpectHolds(LONGLONG from, LONG count) {
    std::vector<int> got(static_cast<size_t>(count), -1);
    ASSERT_EQ(ring->Read(got.data(), from, count), S_OK);
    for (LONG i = 0; i < count; ++i) EXPECT_EQ(got[static_cast<size_t>(i)], from + i) << i;
  }
  CFrameRing* ring = nullptr;
};

TEST_F(FrameRingTest, CreationCountsOneReferenceAndHoldsNothing) {
  Make(10);
  EXPECT_EQ(ring->refCount(), 1);
  EXPECT_EQ(ring->GetCount(), 0);
  EXPECT_EQ(ring->GetCapacity(), 10);
  EXPECT_EQ(ring->GetGrowEnd(), 0);
}

TEST_F(FrameRingTest, FillingToCapacityGrowsToTwiceTheHeldFrames) {
  Make(10);
  Append(0, 5);
  Append(5, 5);  // 5 + 5 is not below 10
  EXPECT_EQ(ring->GetCapacity(), 20);
  EXPECT_EQ(ring->GetGrowEnd(), 5);  // the end before the growing append
  ExpectHolds(0, 10);
}

TEST_F(FrameRingTest, GrowthAcrossTheWrapKeepsOrder) {
  Make(10);
  Append(0, 8);
  ring->Discard(6);  // read index 6
  Append(8, 4);      // wraps: write index 2
  ASSERT_EQ(ring->GetCount(), 6);
  Append(12, 6);  // 6 + 6 >= 10: grows with the held frames wrapped
  EXPECT_EQ(ring->GetCapacity(), 24);
  EXPECT_EQ(ring->GetStart(), 6);
  ExpectHolds(6, 12);
}

TEST_F(FrameRingTest, AppendingUpToTheStorageEndWrapsInTheSameCall) {
  Make(10);
  Append(0, 4);
  ring->Discard(4);  // empty, indexes back at 0
  Append(4, 6);
  ring->Discard(8);  // read index 4
  void* data = nullptr;
  LONG got = 0;
  ASSERT_EQ(ring->GetWritePointer(4, &data, &got), S_OK);
  EXPECT_EQ(got, 4);  // 6 + 4 reached the end of storage
  ASSERT_EQ(ring->GetWritePointer(1, &data, &got), S_OK);
  EXPECT_EQ(got, 1);
  EXPECT_EQ(ring->GetCapacity(), 10);
  EXPECT_EQ(ring->GetCount(), 7);
}

TEST_F(FrameRingTest, ReadsAtTheEdgesOfTheHeldRange) {
  Make(16);
  ring->Reset(100);
  Append(100, 8);
  void* data = nullptr;
  LONG run = -1;
  EXPECT_EQ(ring->GetReadPointer(100, &data, &run), S_OK);
  EXPECT_EQ(run, 8);
  EXPECT_EQ(ring->GetReadPointer(108, &data, &run), S_OK);
  EXPECT_EQ(run, 0);
  EXPECT_EQ(ring->GetReadPointer(99, &data, &run), E_INVALIDARG);
  EXPECT_EQ(ring->GetReadPointer(109, &data, &run), E_INVALIDARG);
  // A read running past the held end fails instead of looping.
  int sink[16];
  EXPECT_EQ(ring->Read(sink, 104, 8), E_INVALIDARG);
}

TEST_F(FrameRingTest, DiscardPastTheEndEmptiesAndMovesTheStart) {
  Make(10);
  Append(0, 6);
  ring->Discard(3);
  ring->Discard(2);  // at or before the start: nothing
  EXPECT_EQ(ring->GetStart(), 3);
  ExpectHolds(3, 3);
  ring->Discard(50);
  EXPECT_EQ(ring->GetCount(), 0);
  EXPECT_EQ(ring->GetStart(), 50);
  Append(50, 3);
  ExpectHolds(50, 3);
}

TEST_F(FrameRingTest, GrowQuantumRoundsEveryGrownCapacity) {
  Make(4);
  EXPECT_EQ(ring->SetGrowQuantum(0), 1);
  EXPECT_EQ(ring->SetGrowQuantum(4096), 4096);
  Append(0, 10);
  EXPECT_EQ(ring->GetCapacity(), 4096);
  ASSERT_EQ(ring->Extend(5000), S_OK);
  EXPECT_EQ(ring->GetCapacity() % 4096, 0);
  EXPECT_EQ(ring->GetEnd(), 5010);
  ExpectHolds(0, 10);
  ring->Reset(7);
  EXPECT_EQ(ring->GetGrowEnd(), 0);
  EXPECT_EQ(ring->GetEnd(), 7);
}

}  // namespace
