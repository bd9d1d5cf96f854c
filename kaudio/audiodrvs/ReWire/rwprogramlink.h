// The program side of the link: it connects to the device side's message
// channel, opens the block and both events, and serves every batch on a
// thread of its own. What a batch renders is the sink's business (the audio
// device, rwaudiodevice.cpp; tests give their own).
//
// The thread holds the link's lock for a whole wake-up; messages the
// program's threads send take the same lock. It allocates nothing and waits
// only on the driver event.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "rwengineapi.h"
#include "rwlinkblock.h"

class RwBatchSink {
 public:
  virtual ~RwBatchSink() = default;
  // Fills the requested channels' buffers (F floats each, `record.frames`
  // of them used) for one batch.
  virtual void RenderBatch(const RwLinkRecord& record, float* const* channels, uint32_t channelCount) = 0;
  // The host changed rate or buffer size; the block was opened again.
  virtual void FormatChanged(const RwLinkFormat& format) = 0;
  // The host asks the program to quit.
  virtual void QuitRequested() = 0;
};

class RwProgramLink {
 public:
  RwProgramLink() = default;
  ~RwProgramLink();
  RwProgramLink(const RwProgramLink&) = delete;
  RwProgramLink& operator=(const RwProgramLink&) = delete;

  // Connects through an open panel API and starts the thread at the given
  // priority. Fails (an engine code, or 8 for a block that is missing or
  // does not hold what its header says) without leaving anything open.
  int32_t Connect(const RwPanelApi& api, RwBatchSink* sink, int priority);
  void Disconnect();
  bool IsConnected() const { return link_ != nullptr; }
  const RwLinkFormat& Format() const { return format_; }

  // Sends a message on the request channel under the link's lock; false
  // when not connected or it does not fit.
  bool Send(const uint8_t* bytes, uint32_t size);
  std::recursive_mutex& Lock() { return lock_; }
  // Batches served and batches refused (a record that cannot be right).
  uint64_t Served() const { return served_.load(); }
  uint64_t Refused() const { return refused_.load(); }

 private:
  bool OpenBlock();
  void CloseBlock();
  void Run();
  void ServeBatch(const uint8_t* message, uint16_t size);
  void ServeFormat();
  void ReadRequests();
  void ReadNotices();

  RwPanelApi api_{};
  RwBatchSink* sink_ = nullptr;
  RwLinkHandle link_ = nullptr;
  HANDLE mapping_ = nullptr;
  uint8_t* block_ = nullptr;
  uint8_t* header_ = nullptr;
  uint8_t* buffers_ = nullptr;
  HANDLE deviceEvent_ = nullptr;
  HANDLE driverEvent_ = nullptr;
  RwLinkFormat format_{};
  float* channels_[kRwMaxLinkChannels] = {};
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<uint64_t> served_{0};
  std::atomic<uint64_t> refused_{0};
  // Recursive: the mixer client may send a request from inside a notice the
  // thread gives it.
  std::recursive_mutex lock_;
  uint8_t receive_[kRwLinkMessageBytes] = {};
};
