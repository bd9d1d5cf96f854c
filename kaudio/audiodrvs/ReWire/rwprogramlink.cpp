// Serving the host's batches on the program side.
#include "rwprogramlink.h"

#include <cstring>

#include "platform/files/filemapping.h"
#include "platform/sysinfo.h"
#include "platform/threads/handle.h"
#include "platform/threads/rtprobe.h"
#include "platform/threads/sync.h"
#include "platform/threads/thread.h"
#include "platform/threads/wait.h"
#include "rwdeviceside.h"

// Serves render batches for another process: it opens a named memory block and two named events,
// then a thread wakes on the driver event, drains the messages, has the sink render straight into
// the shared buffers and signals the device event. Connect sets all this up and Disconnect, which
// the destructor runs too, undoes it. Sink callbacks run on that thread with lock_ held, so
// neither they nor a caller holding Lock() may call Disconnect: its join would wait for a thread
// that cannot finish.
RwProgramLink::~RwProgramLink() { Disconnect(); }

int32_t RwProgramLink::Connect(const RwPanelApi& api, RwBatchSink* sink, int priority) {
  if (link_) return RW_ALREADY_OPEN;
  api_ = api;
  sink_ = sink;
  char signature[8] = {};
  std::memcpy(signature, kRwLinkSignature, sizeof kRwLinkSignature);
  int32_t code = api_.connect(signature, &link_);
  if (code != RW_OK || !link_) {
    link_ = nullptr;
    return code == RW_OK ? RW_NOT_CONNECTED : code;
  }
  deviceEvent_ = OpenEventW(EVENT_ALL_ACCESS, FALSE, RwLink_ScopedName(kRwLinkDeviceEventName).c_str());
  driverEvent_ = OpenEventW(EVENT_ALL_ACCESS, FALSE, RwLink_ScopedName(kRwLinkDriverEventName).c_str());
  if (!deviceEvent_ || !driverEvent_ || !OpenBlock()) {
    Disconnect();
    return RW_NO_MEMORY;
  }
  running_ = true;
  thread_ = std::thread([this, priority] {
    SetThreadPriority(GetCurrentThread(), priority);
    Run();
  });
  return RW_OK;
}

void RwProgramLink::Disconnect() {
  if (thread_.joinable()) {
    // The flag is cleared before the event is set, or the thread could wake, still see running_
    // true and wait again. The join comes before CloseBlock because the thread uses the mapped
    // views.
    running_ = false;
    SetEvent(driverEvent_);
    thread_.join();
  }
  CloseBlock();
  if (link_) api_.disconnect(link_);
  link_ = nullptr;
  for (HANDLE* event : {&deviceEvent_, &driverEvent_}) {
    if (!*event) continue;
    SetEvent(*event);
    CloseHandle(*event);
    *event = nullptr;
  }
}

// The header says how big the block is; a mapping smaller than that, or a
// header that cannot be right, is refused before anything is read past it.
bool RwProgramLink::OpenBlock() {
  mapping_ = OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, RwLink_ScopedName(kRwLinkBlockName).c_str());
  if (!mapping_) return false;
  header_ = static_cast<uint8_t*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, kRwLinkHeaderBytes));
  if (!header_ || !RwLink_ReadFormat(header_, &format_)) {
    CloseBlock();
    return false;
  }
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  uint32_t headerArea = RwLink_HeaderArea(info.dwAllocationGranularity);
  uint64_t bytes = RwLink_BlockBytes(info.dwAllocationGranularity, format_.frames, format_.channels);
  // Mapping the whole computed size fails when the section is smaller. The buffers get a view of
  // their own, whose offset must be a multiple of the allocation granularity: with 65536, 6
  // channels of 512 frames take 12288 bytes, so the block is 131072 bytes and the buffer view its
  // upper 65536.
  block_ = static_cast<uint8_t*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, bytes));
  buffers_ = block_ ? static_cast<uint8_t*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, headerArea,
                                                          bytes - headerArea))
                    : nullptr;
  if (!buffers_) {
    CloseBlock();
    return false;
  }
  // Channel c starts c * F floats in: with 512 frames, channel 2 begins at byte 4096. Entries from
  // C up stay null.
  for (uint32_t c = 0; c < format_.channels; ++c)
    channels_[c] = reinterpret_cast<float*>(buffers_ + size_t{c} * format_.frames * sizeof(float));
  return true;
}

void RwProgramLink::CloseBlock() {
  for (uint8_t** view : {&buffers_, &block_, &header_}) {
    if (*view) UnmapViewOfFile(*view);
    *view = nullptr;
  }
  if (mapping_) CloseHandle(mapping_);
  mapping_ = nullptr;
  std::memset(channels_, 0, sizeof channels_);
}

bool RwProgramLink::Send(const uint8_t* bytes, uint32_t size) {
  std::lock_guard lock(lock_);
  if (!link_ || api_.fits(link_, kRwChannelRequests, size) != RW_OK) return false;
  return api_.send(link_, kRwChannelRequests, size, bytes) == RW_OK;
}

void RwProgramLink::Run() {
  while (running_) {
    WaitForSingleObject(driverEvent_, INFINITE);
    if (!running_) break;
    // A wake-up is real-time work: the probe counts what it must not do.
    PlatRtSpan span;
    std::lock_guard lock(lock_);
    ReadRequests();
    // The device side is signalled as soon as the requests are done, so the notices do not add to
    // its wait.
    SetEvent(deviceEvent_);
    ReadNotices();
  }
  SetEvent(deviceEvent_);
}

void RwProgramLink::ReadRequests() {
  // One wake-up may stand for several messages, so the queue is read until it is empty.
  for (;;) {
    if (api_.check(link_) == RW_NOT_CONNECTED) return;
    uint16_t size = 0;
    if (api_.read(link_, kRwChannelRequests, &size, receive_) != RW_OK || size == 0) return;
    switch (receive_[0]) {
      case kRwMsgRender:
        ServeBatch(receive_, size);
        break;
      case kRwMsgFormat:
        ServeFormat();
        break;
      case kRwMsgQuit:
        sink_->QuitRequested();
        break;
      default:
        break;
    }
  }
}

void RwProgramLink::ReadNotices() {
  for (;;) {
    uint16_t size = 0;
    if (api_.read(link_, kRwChannelNotices, &size, receive_) != RW_OK || size == 0) return;
    if (receive_[0] == kRwMsgQuit) sink_->QuitRequested();
  }
}

// A render message names its batch; one that is not the batch now in the
// header was given up by the device side already and is skipped.
void RwProgramLink::ServeBatch(const uint8_t* message, uint16_t size) {
  RwLinkRecord batch{};
  if (!header_ || !RwLink_CheckBatch(header_ + kRwLinkRecordOffset, format_.frames, message, size, &batch)) {
    ++refused_;
    return;
  }
  sink_->RenderBatch(batch, channels_, format_.channels);
  // The echo is written after the render, so its number tells the other side that the buffers are
  // filled.
  RwLink_SetWord(header_ + kRwLinkRecordOffset, kRwRecEcho, batch.sequence);
  ++served_;
}

void RwProgramLink::ServeFormat() {
  // If the reopening fails, header_ stays null and ServeBatch refuses batches until a later format
  // message succeeds.
  CloseBlock();
  if (OpenBlock()) sink_->FormatChanged(format_);
}
