// Tests' stand-in for the engine's panel entries (in-memory queues per
// channel and direction) and for the device side's objects (the real named
// block and events), so that the program side runs in the test's own
// process.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "kaudio/audiodrvs/ReWire/rwdeviceside.h"
#include "kaudio/audiodrvs/ReWire/rwengineapi.h"
#include "kaudio/audiodrvs/ReWire/rwlinkblock.h"
#include "platform/files/filemapping.h"
#include "platform/sysinfo.h"
#include "platform/threads/handle.h"
#include "platform/threads/sync.h"
#include "platform/threads/wait.h"
#include "support/test_env.h"

// The test program's registry is a folder of its own, set before anything
// reads the registry.
struct RwTestRegistry {
  // The folder member is built before this body runs, so its path exists when the variable is set,
  // and it lasts as long as this object does.
  RwTestRegistry() { setenv("TARN_REGISTRY_DIR", folder.path().c_str(), 1); }
  tarn_test::TempDir folder;
};
// Being inline, this is one object for the whole test program, however many test files include the
// header.
inline RwTestRegistry gRwTestRegistry;

constexpr uint32_t kRwPlChannels = 10;
constexpr uint32_t kRwPlFrames = 64;
constexpr uint32_t kRwPlRate = 48000;
constexpr DWORD kRwPlBoundMs = 10000;

// The fake engine: one queue per channel and direction.
struct RwPlQueues {
  // One lock guards all four queues, because the test and the device under test can reach them
  // from different threads.
  std::mutex lock;
  std::deque<std::vector<uint8_t>> toProgram[2];
  std::deque<std::vector<uint8_t>> toDevice[2];
};
inline RwPlQueues& RwPl_Queues() {
  static RwPlQueues queues;
  return queues;
}
// Only the address is used, as a non-null link handle; the value is not read.
inline int RwPl_Handle;

inline int32_t RwPl_Connect(const char*, RwLinkHandle* link) {
  *link = &RwPl_Handle;
  return RW_OK;
}
inline int32_t RwPl_Disconnect(RwLinkHandle) { return RW_OK; }
inline int32_t RwPl_Check(RwLinkHandle) { return RW_CONNECTED; }
// Every message fits, so a test here cannot bring about a full queue.
inline int32_t RwPl_Fits(RwLinkHandle, uint32_t, uint32_t) { return RW_OK; }
// Copies the bytes into the queue, so the caller may reuse its buffer on return. Only the
// channel's lowest bit picks the queue.
inline int32_t RwPl_Send(RwLinkHandle, uint32_t channel, uint32_t size, const void* bytes) {
  std::lock_guard hold(RwPl_Queues().lock);
  const auto* b = static_cast<const uint8_t*>(bytes);
  RwPl_Queues().toDevice[channel & 1].emplace_back(b, b + size);
  return RW_OK;
}
// Takes the oldest message without waiting. An empty queue also answers RW_OK, so the caller must
// look at the size: 0 means there was nothing to read. The buffer has to be large enough for the
// whole message, as no capacity is passed in.
inline int32_t RwPl_Read(RwLinkHandle, uint32_t channel, uint16_t* size, void* buffer) {
  std::lock_guard hold(RwPl_Queues().lock);
  auto& q = RwPl_Queues().toProgram[channel & 1];
  *size = 0;
  if (q.empty()) return RW_OK;
  std::memcpy(buffer, q.front().data(), q.front().size());
  *size = static_cast<uint16_t>(q.front().size());
  q.pop_front();
  return RW_OK;
}

inline RwPanelApi RwPl_Api() {
  RwPanelApi api{};
  api.connect = RwPl_Connect;
  api.disconnect = RwPl_Disconnect;
  api.check = RwPl_Check;
  api.fits = RwPl_Fits;
  api.send = RwPl_Send;
  api.read = RwPl_Read;
  return api;
}

// The device side's objects, made as the device side makes them.
class RwFakeDeviceSide : public ::testing::Test {
 protected:
  // Works out the sizes but creates no objects; a test calls MakeBlock for that. A fixture that
  // wants other values sets frames_ before this runs, since bytes_ is derived from it, and rate_
  // before MakeBlock. The queues outlive a test, so leftovers are cleared first.
  void SetUp() override {
    {
      std::lock_guard hold(RwPl_Queues().lock);
      for (auto& q : RwPl_Queues().toDevice) q.clear();
      for (auto& q : RwPl_Queues().toProgram) q.clear();
    }
    setenv("TARN_REWIRE_SCOPE", ("pl" + std::to_string(getpid())).c_str(), 1);
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    area_ = RwLink_HeaderArea(info.dwAllocationGranularity);
    bytes_ = RwLink_BlockBytes(info.dwAllocationGranularity, frames_, kRwPlChannels);
  }
  // Size and channel count are separate arguments, so the header can be made to disagree with the
  // block. A failed assertion here only leaves this helper, with the remaining handles still null.
  void MakeBlock(uint64_t bytes, uint32_t channels) {
    mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(bytes),
                                  RwLink_ScopedName(kRwLinkBlockName).c_str());
    ASSERT_NE(mapping_, nullptr);
    block_ = static_cast<uint8_t*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, bytes));
    ASSERT_NE(block_, nullptr);
    RwLink_SetWord(block_, kRwLinkHeaderChannels, channels);
    RwLink_SetWord(block_, kRwLinkHeaderRate, rate_);
    RwLink_SetWord(block_, kRwLinkHeaderFrames, frames_);
    // Both events reset themselves, so one SetEvent lets one wait through and each batch needs its
    // own answer.
    driver_ = CreateEventW(nullptr, FALSE, FALSE, RwLink_ScopedName(kRwLinkDriverEventName).c_str());
    device_ = CreateEventW(nullptr, FALSE, FALSE, RwLink_ScopedName(kRwLinkDeviceEventName).c_str());
  }
  // The null checks cover tests that never called MakeBlock or whose MakeBlock failed halfway.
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
    // The second channel moves with the sequence: 13 asks for channels 0 and 3, while 10 asks for
    // channel 0 alone.
    RwBit_Set(in.requestedChannels, sequence % kRwPlChannels);
    in.frames = frames;
    return Batch(sequence, in);
  }
  bool Batch(uint32_t sequence, const RwDriveInBlock& in) {
    // The record and the message must both be in place before the event is set, or the program
    // side could wake and find nothing to serve.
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
    // The echo ties the answer to this batch: a late answer to an earlier one carries another
    // number and counts as a failure.
    return RwLink_Word(block_ + kRwLinkRecordOffset, kRwRecEcho) == sequence;
  }
  // Audio follows the header area channel by channel, frames_ floats each. With 64 frames, channel
  // 2 frame 5 lies (2 * 64 + 5) * 4 = 532 bytes past area_. Neither index is checked.
  float Sample(uint32_t channel, uint32_t frame = 0) const {
    float v;
    std::memcpy(&v, block_ + area_ + (size_t{channel} * frames_ + frame) * sizeof(float), sizeof v);
    return v;
  }
  // Lets a test plant a value before a batch and see afterwards whether the channel was written.
  void SetSample(uint32_t channel, uint32_t frame, float v) {
    std::memcpy(block_ + area_ + (size_t{channel} * frames_ + frame) * sizeof(float), &v, sizeof v);
  }

  HANDLE mapping_ = nullptr, driver_ = nullptr, device_ = nullptr;
  uint8_t* block_ = nullptr;
  uint32_t area_ = 0;
  uint64_t bytes_ = 0;
  uint32_t frames_ = kRwPlFrames;
  uint32_t rate_ = kRwPlRate;
};

