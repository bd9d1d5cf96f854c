// The event buffer that packs a port's MIDI into a device's drive-in block.
#include "softsynths/rewire/rweventbuffer.h"

#include <gtest/gtest.h>

#include "tarnk/core/errors/kvresult.h"

namespace {

// 44.1 kHz: one frame is 226.757... 100 ns units; 10 ms is 441 frames.
constexpr int64_t kRwEventBufferTestMs = 10000;

class RwEventBuffer : public ::testing::Test {
 protected:
  void SetUp() override {
    buffer_ = new KvReWireEventBuffer(&block_, &rate_);
    ASSERT_EQ(KvReWireEventBuffer_Allocate(buffer_, 4), S_OK);
    KvReWireEventBuffer_SetFrameLimit(buffer_, 441);
    buffer_->SetStartTime(100 * kRwEventBufferTestMs);
    buffer_->SetChannel(1, 9);
  }
  void TearDown() override { buffer_->Release(); }
  RwDriveInBlock block_{};
  DWORD rate_ = 44100;
  KvReWireEventBuffer* buffer_ = nullptr;
};

TEST_F(RwEventBuffer, PacksSortedClampedEventsWithThePortsChannel) {
  const int64_t start = 100 * kRwEventBufferTestMs;
  // Packed out of order: after the block, before it, inside it twice at
  // the same frame.
  ASSERT_EQ(buffer_->PackShortMessage(start + 50 * kRwEventBufferTestMs, 0x403C93, 0), S_OK);
  ASSERT_EQ(buffer_->PackShortMessage(start - 5 * kRwEventBufferTestMs, 0x0007B0, 0), S_OK);
  ASSERT_EQ(buffer_->PackShortMessage(start + 5 * kRwEventBufferTestMs, 0x003E91, 0), S_OK);
  ASSERT_EQ(buffer_->PackShortMessage(start + 5 * kRwEventBufferTestMs, 0x7F3FC5, 0), S_OK);
  EXPECT_EQ(block_.events.count, 4u);
  EXPECT_EQ(buffer_->PackShortMessage(start, 0x403C90, 0), S_FALSE) << "full";

  struct Want {
    int32_t offset;
    uint16_t status, data1, data2;
  } want[] = {
      {0, 0xB0, 0x07, 0x00},    // before the block: its first frame
      {221, 0x80, 0x3E, 0x00},  // a note-on of velocity 0 is a note-off
      {221, 0xC0, 0x3F, 0x7F},  // the same frame keeps the packing order
      {440, 0x90, 0x3C, 0x40},  // after the block: its last frame
  };
  for (DWORD i = 0; i < 4; ++i) {
    const RwMidiEvent* e = buffer_->GetEvent(i);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type, RW_EVENT_MIDI);
    EXPECT_EQ(e->frameOffset, want[i].offset) << i;
    EXPECT_EQ(e->status, want[i].status) << i;
    EXPECT_EQ(e->data1, want[i].data1) << i;
    EXPECT_EQ(e->data2, want[i].data2) << i;
    EXPECT_EQ(e->bus, 1) << "the port's bus, not the message's channel";
    EXPECT_EQ(e->channel, 9);
  }
  EXPECT_EQ(buffer_->GetEvent(4), nullptr);
  int64_t latest = 0;
  EXPECT_EQ(buffer_->GetLastEventOffset(&latest), KVS_NOTHINGTOPLAY);
  EXPECT_EQ(latest, 50 * kRwEventBufferTestMs);

  EXPECT_EQ(buffer_->Advance(12345), S_OK);
  EXPECT_EQ(block_.events.count, 0u);
  EXPECT_EQ(buffer_->GetLastEventOffset(&latest), KVS_NOTHINGTOPLAY);
  EXPECT_EQ(latest, 0);
}

TEST_F(RwEventBuffer, AllocateSetsUpTheDriveInBlock) {
  EXPECT_EQ(block_.size, sizeof(RwDriveInBlock));
  EXPECT_EQ(block_.events.size, sizeof(RwEventList));
  EXPECT_EQ(block_.events.eventSize, 24u);
  EXPECT_EQ(block_.events.capacity, 4u);
  EXPECT_NE(block_.events.events, nullptr);
  IUnknown* unknown = nullptr;
  ASSERT_EQ(buffer_->QueryInterface(IID_IKvMIDIEventBuffer, reinterpret_cast<void**>(&unknown)), S_OK);
  unknown->Release();
  EXPECT_EQ(buffer_->PackLongMessage(0, 3, reinterpret_cast<const BYTE*>("abc"), 0), S_OK);
  EXPECT_EQ(block_.events.count, 0u);
}

}  // namespace
