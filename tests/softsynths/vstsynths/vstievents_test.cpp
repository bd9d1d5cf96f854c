// The instrument host's event buffer: events sorted by frame offset from
// the block start, due counts, advancing, and a full buffer.
#include "softsynths/vstsynths/vstievents.h"

#include <gtest/gtest.h>

namespace {

using kvvsti::CKvVstiEventBuffer;

// 1 ms is 44.1 frames at 44.1 kHz; times below are in 100 ns.
constexpr int64_t kVstiEvMs = 10000;

struct VstiEvFixture : ::testing::Test {
  void SetUp() override {
    buffer = new CKvVstiEventBuffer();
    buffer->Allocate(65536);
    buffer->SetSampleRate(44100);
    buffer->SetBlockFrames(441);  // 10 ms
    buffer->SetStartTime(1000 * kVstiEvMs);
  }
  void TearDown() override { buffer->Release(); }
  // The pointer array runs on past the two entries the record declares.
  VstMidiEvent* At(int i) const {
    VstMidiEvent** list = buffer->Events()->events;
    return list[i];
  }
  int32_t Delta(int i) const { return At(i)->deltaFrames; }
  uint8_t Data(int i, int b) const { return At(i)->midiData[b]; }
  CKvVstiEventBuffer* buffer = nullptr;
};

TEST_F(VstiEvFixture, SortsByOffsetKeepsPackingOrderAndCountsDue) {
  const int64_t t0 = 1000 * kVstiEvMs;
  EXPECT_EQ(buffer->PackShortMessage(t0 + 20 * kVstiEvMs, 0x403C90, 0), S_OK);  // next block
  EXPECT_EQ(buffer->PackShortMessage(t0 + 5 * kVstiEvMs, 0x7F4090, 0), S_OK);
  EXPECT_EQ(buffer->PackShortMessage(t0 + 5 * kVstiEvMs, 0x004080, 0), S_OK);   // same time: after
  EXPECT_EQ(buffer->PackShortMessage(t0 - 3 * kVstiEvMs, 0xFFFFB0, 0), S_OK);   // before the start
  ASSERT_EQ(buffer->Queued(), 4);
  EXPECT_EQ(buffer->Events()->numEvents, 3);
  EXPECT_EQ(Delta(0), 0);
  EXPECT_EQ(Data(0, 0), 0xB0);  // status unchanged, data bytes masked
  EXPECT_EQ(Data(0, 1), 0x7F);
  EXPECT_EQ(Data(0, 2), 0x7F);
  EXPECT_EQ(Delta(1), 220);  // 220.5 frames, to the nearest even
  EXPECT_EQ(Data(1, 0), 0x90);
  EXPECT_EQ(Data(2, 0), 0x80);
  EXPECT_EQ(Delta(3), 882);
  EXPECT_EQ(buffer->Events()->events[0]->byteSize, kVstMidiEventByteSize);

  int64_t offset = 0;
  EXPECT_EQ(buffer->GetLastEventOffset(&offset), KVS_NOTHINGTOPLAY);
  EXPECT_EQ(offset, -3 * kVstiEvMs);

  // One block on: the late event is due, 441 frames nearer.
  EXPECT_EQ(buffer->Advance(10 * kVstiEvMs), S_OK);
  ASSERT_EQ(buffer->Queued(), 1);
  EXPECT_EQ(buffer->Events()->numEvents, 0);  // 441 frames is not below the block
  EXPECT_EQ(Delta(0), 441);
  buffer->Advance(1);  // rounds to 0 frames: nothing passes
  EXPECT_EQ(buffer->Queued(), 1);
  buffer->Advance(10 * kVstiEvMs);  // now at the block's very start
  ASSERT_EQ(buffer->Queued(), 1);
  EXPECT_EQ(Delta(0), 0);
  EXPECT_EQ(buffer->Events()->numEvents, 1);
  int64_t start = 0;
  buffer->GetStartTime(&start);
  EXPECT_EQ(start, 1020 * kVstiEvMs + 1);
}

TEST_F(VstiEvFixture, ZeroOrNegativeAdvanceEmpties) {
  for (int64_t d : {int64_t{0}, int64_t{-5}}) {
    buffer->PackShortMessage(1000 * kVstiEvMs, 0x403C90, 0);
    buffer->Advance(d);
    EXPECT_EQ(buffer->Queued(), 0) << d;
    EXPECT_EQ(buffer->Events()->numEvents, 0) << d;
  }
}

TEST_F(VstiEvFixture, FullUntilTheQueueEmptiesEvenWhenEventsWerePassed) {
  buffer->Allocate(1024);  // 32 records
  buffer->SetBlockFrames(441);
  const int64_t t0 = 1000 * kVstiEvMs;
  for (int i = 0; i < 32; ++i) ASSERT_EQ(buffer->PackShortMessage(t0 + i * kVstiEvMs, 0x403C90, 0), S_OK);
  EXPECT_EQ(buffer->PackShortMessage(t0, 0x403C90, 0), S_FALSE);
  buffer->Advance(10 * kVstiEvMs);  // ten passed, records not yet reclaimed
  EXPECT_EQ(buffer->Queued(), 22);
  EXPECT_EQ(buffer->PackShortMessage(t0 + 40 * kVstiEvMs, 0x403C90, 0), S_FALSE);
  buffer->Advance(0);
  EXPECT_EQ(buffer->PackShortMessage(t0, 0x403C90, 0), S_OK);
}

TEST(VstiEvSmall, BelowTheMinimumEveryPackIsFull) {
  auto* buffer = new CKvVstiEventBuffer();
  EXPECT_EQ(buffer->Allocate(1000), S_OK);
  EXPECT_EQ(buffer->PackShortMessage(0, 0x403C90, 0), S_FALSE);
  EXPECT_EQ(buffer->PackLongMessage(0, 3, reinterpret_cast<const BYTE*>("\xF0\x01\xF7"), 0), S_OK);
  IUnknown* other = nullptr;
  EXPECT_EQ(buffer->QueryInterface(IID_IKvSoftSynthDevice, reinterpret_cast<void**>(&other)), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  buffer->Release();
}

}  // namespace
