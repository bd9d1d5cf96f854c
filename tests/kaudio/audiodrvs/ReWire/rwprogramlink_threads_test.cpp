// The program side's batch service with the test as the device side, in
// one process: the engine's panel entries are fakes over in-memory queues,
// the block and events are the real named objects. The program's own
// threads send requests while batches are served.
#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kaudio/audiodrvs/ReWire/rwdeviceside.h"
#include "kaudio/audiodrvs/ReWire/rwprogramlink.h"
#include "kaudio/audiodrvs/ReWire/rwtransport.h"
#include "platform/files/filemapping.h"
#include "platform/sysinfo.h"
#include "platform/threads/handle.h"
#include "platform/threads/sync.h"
#include "platform/threads/wait.h"

namespace {

constexpr uint32_t kRwPlChannels = 10;
constexpr uint32_t kRwPlFrames = 64;
constexpr uint32_t kRwPlRate = 48000;
constexpr DWORD kRwPlBoundMs = 10000;

// The fake engine: one queue per channel and direction.
struct RwPlQueues {
  std::mutex lock;
  std::deque<std::vector<uint8_t>> toProgram[2];
  std::deque<std::vector<uint8_t>> toDevice[2];
};
RwPlQueues& RwPl_Queues() {
  static RwPlQueues queues;
  return queues;
}
int RwPl_Handle;

int32_t RwPl_Connect(const char*, RwLinkHandle* link) {
  *link = &RwPl_Handle;
  return RW_OK;
}
int32_t RwPl_Disconnect(RwLinkHandle) { return RW_OK; }
int32_t RwPl_Check(RwLinkHandle) { return RW_CONNECTED; }
int32_t RwPl_Fits(RwLinkHandle, uint32_t, uint32_t) { return RW_OK; }
int32_t RwPl_Send(RwLinkHandle, uint32_t channel, uint32_t size, const void* bytes) {
  std::lock_guard hold(RwPl_Queues().lock);
  const auto* b = static_cast<const uint8_t*>(bytes);
  RwPl_Queues().toDevice[channel & 1].emplace_back(b, b + size);
  return RW_OK;
}
int32_t RwPl_Read(RwLinkHandle, uint32_t channel, uint16_t* size, void* buffer) {
  std::lock_guard hold(RwPl_Queues().lock);
  auto& q = RwPl_Queues().toProgram[channel & 1];
  *size = 0;
  if (q.empty()) return RW_OK;
  std::memcpy(buffer, q.front().data(), q.front().size());
  *size = static_cast<uint16_t>(q.front().size());
  q.pop_front();
  return RW_OK;
}

RwPanelApi RwPl_Api() {
  RwPanelApi api{};
  api.connect = RwPl_Connect;
  api.disconnect = RwPl_Disconnect;
  api.check = RwPl_Check;
  api.fits = RwPl_Fits;
  api.send = RwPl_Send;
  api.read = RwPl_Read;
  return api;
}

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

// The device side's objects, made as the device side makes them.
class RwProgramLinkThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TARN_REWIRE_SCOPE", ("pl" + std::to_string(getpid())).c_str(), 1);
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    area_ = RwLink_HeaderArea(info.dwAllocationGranularity);
    bytes_ = RwLink_BlockBytes(info.dwAllocationGranularity, kRwPlFrames, kRwPlChannels);
  }
  void MakeBlock(uint64_t bytes, uint32_t channels) {
    mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(bytes),
                                  RwLink_ScopedName(kRwLinkBlockName).c_str());
    ASSERT_NE(mapping_, nullptr);
    block_ = static_cast<uint8_t*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, bytes));
    ASSERT_NE(block_, nullptr);
    RwLink_SetWord(block_, kRwLinkHeaderChannels, channels);
    RwLink_SetWord(block_, kRwLinkHeaderRate, kRwPlRate);
    RwLink_SetWord(block_, kRwLinkHeaderFrames, kRwPlFrames);
    driver_ = CreateEventW(nullptr, FALSE, FALSE, RwLink_ScopedName(kRwLinkDriverEventName).c_str());
    device_ = CreateEventW(nullptr, FALSE, FALSE, RwLink_ScopedName(kRwLinkDeviceEventName).c_str());
  }
  void TearDown() override {
    if (block_) UnmapViewOfFile(block_);
    for (HANDLE h : {mapping_, driver_, device_})
      if (h) CloseHandle(h);
  }
  // One batch as the device side hands it over; true when it was answered.
  bool Batch(uint32_t sequence, uint32_t frames) {
    RwDriveInBlock in{};
    in.size = sizeof in;
    RwBit_Set(in.requestedChannels, 0);
    RwBit_Set(in.requestedChannels, sequence % kRwPlChannels);
    in.frames = frames;
    RwLink_WriteRecord(block_ + kRwLinkRecordOffset, in, sequence);
    std::vector<uint8_t> message(kRwRenderMessageBytes);
    message[0] = kRwMsgRender;
    RwLink_SetWord(message.data(), 1, sequence);
    {
      std::lock_guard hold(RwPl_Queues().lock);
      RwPl_Queues().toProgram[kRwChannelRequests].push_back(message);
    }
    SetEvent(driver_);
    if (WaitForSingleObject(device_, kRwPlBoundMs) != WAIT_OBJECT_0) return false;
    return RwLink_Word(block_ + kRwLinkRecordOffset, kRwRecEcho) == sequence;
  }
  float Sample(uint32_t channel) const {
    float v;
    std::memcpy(&v, block_ + area_ + size_t{channel} * kRwPlFrames * sizeof(float), sizeof v);
    return v;
  }

  HANDLE mapping_ = nullptr, driver_ = nullptr, device_ = nullptr;
  uint8_t* block_ = nullptr;
  uint32_t area_ = 0;
  uint64_t bytes_ = 0;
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
