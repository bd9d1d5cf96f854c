// The program side's batch service with the test as the device side, in
// one process: the engine's panel entries are fakes over in-memory queues,
// the block and events are the real named objects. The program's own
// threads send requests while batches are served.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "kaudio/audiodrvs/ReWire/rwprogramlink.h"
#include "kaudio/audiodrvs/ReWire/rwtransport.h"
#include "tests/kaudio/audiodrvs/ReWire/rwfake_engine.h"

namespace {

class RwProgramLinkThreads : public RwFakeDeviceSide {};

class RwPlSink final : public RwBatchSink {
 public:
  void RenderBatch(const RwLinkRecord& record, float* const* channels, uint32_t channelCount) override {
    for (uint32_t c = 0; c < channelCount; ++c)
      if (RwBit_Test(record.requested, c))
        for (uint32_t n = 0; n < record.frames; ++n) channels[c][n] = static_cast<float>(record.sequence * 100 + c);
  }
  void FormatChanged(const RwLinkFormat&) override {}
  void QuitRequested() override { ++quits; }
  int quits = 0;  // written by the link's thread only
};

// Batches are served while another of the program's threads sends
// requests; every request arrives and every batch is answered with its own
// number, and a record asking for more than F frames is refused.
TEST_F(RwProgramLinkThreads, BatchesAreServedWhileTheProgramSendsRequests) {
  MakeBlock(bytes_, kRwPlChannels);
  RwPlSink sink;
  RwProgramLink link;
  ASSERT_EQ(link.Connect(RwPl_Api(), &sink, 0), RW_OK);
  EXPECT_EQ(link.Format().frames, kRwPlFrames);
  std::thread requests([&] {
    for (int i = 0; i < 200; ++i) {
      uint8_t message[kRwLocateMessageBytes];
      RwTransport_LocateMessage(i, message);
      link.Send(message, sizeof message);
    }
  });
  for (uint32_t sequence = 1; sequence <= 200; ++sequence) {
    ASSERT_TRUE(Batch(sequence, kRwPlFrames)) << sequence;
    EXPECT_EQ(Sample(sequence % kRwPlChannels), static_cast<float>(sequence * 100 + sequence % kRwPlChannels));
  }
  requests.join();
  EXPECT_FALSE(Batch(201, kRwPlFrames + 1));
  EXPECT_EQ(link.Refused(), 1u);
  {
    std::lock_guard hold(RwPl_Queues().lock);
    RwPl_Queues().toProgram[kRwChannelNotices].push_back({kRwMsgQuit});
  }
  EXPECT_TRUE(Batch(202, kRwPlFrames));
  link.Disconnect();
  EXPECT_EQ(sink.quits, 1);
  EXPECT_EQ(link.Served(), 201u);
  std::lock_guard hold(RwPl_Queues().lock);
  EXPECT_EQ(RwPl_Queues().toDevice[kRwChannelRequests].size(), 200u);
  RwPl_Queues().toDevice[kRwChannelRequests].clear();
}

// A header that promises more channels than the mapping holds is refused
// before anything past the mapping is touched.
TEST_F(RwProgramLinkThreads, AMappingSmallerThanItsHeaderSaysIsRefused) {
  MakeBlock(area_ + 4096, kRwMaxLinkChannels);
  RwPlSink sink;
  RwProgramLink link;
  EXPECT_EQ(link.Connect(RwPl_Api(), &sink, 0), RW_NO_MEMORY);
  EXPECT_FALSE(link.IsConnected());
}

}  // namespace
