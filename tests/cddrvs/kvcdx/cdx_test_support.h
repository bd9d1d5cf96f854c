// What the CD library's tests share: an image drive opened as a recorder,
// a worker run to its end, and a command's output.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cddrvs/kvcdx/recorderworker.h"
#include "platform/cd/cdimagedrive.h"
#include "platform/cd/cdrecorder.h"

namespace cdx_test {

// One image drive added for the test and opened; all drives go at the end.
class ImageRecorder {
 public:
  explicit ImageRecorder(const tKVCDIMAGEDRIVE& drive) {
    index_ = KvCdImage_AddDrive(&drive);
    tKVLIST* list = nullptr;
    cdr_AutoFindDevices(&list, 2);
    cdr_KillAutoFindDevices(list);
    tCDR_DEVICEID id{};
    id.address[0] = index_;
    id.address[1] = 0x100;
    id.address[2] = 0x494D4744;
    cdr_Open(&id, &recorder_);
  }
  ~ImageRecorder() {
    cdr_Close(recorder_);
    KvCdImage_RemoveAll();
  }
  HKVCD get() const { return recorder_; }
  int index() const { return index_; }
  tKVCDIMAGESTATS Stats() const {
    tKVCDIMAGESTATS stats{};
    KvCdImage_GetStats(index_, &stats);
    return stats;
  }

 private:
  int index_ = -1;
  HKVCD recorder_ = nullptr;
};

// Bytes of a stream kept in memory, handed out by the worker's read routine.
struct MemorySource {
  std::vector<unsigned char> bytes;
  size_t at = 0;
  static DWORD Read(void* context, void* buffer, DWORD count) {
    auto* self = static_cast<MemorySource*>(context);
    size_t left = self->bytes.size() - self->at;
    size_t n = count < left ? count : left;
    if (n) memcpy(buffer, self->bytes.data() + self->at, n);
    self->at += n;
    return static_cast<DWORD>(n);
  }
};

// A worker started and running on the request; null when either failed.
inline CdRecorderWorker* StartedWorker(const tCDBURNREQUEST& request) {
  CdRecorderWorker* worker = nullptr;
  if (FAILED(KvCdx_CreateRecorderWorker(&worker))) return nullptr;
  if (FAILED(worker->Start(&request)) || FAILED(worker->Run())) {
    worker->Release();
    return nullptr;
  }
  return worker;
}

// Polls a burn (or a worker) until it reports finished and answers the last
// status. Bounded by time, not by polls: on a loaded machine the worker may
// get little of the processor while the poller spins.
template <class Burn>
tCDBURNSTATUS PollUntilFinished(Burn* burn) {
  tCDBURNSTATUS status{};
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  while (std::chrono::steady_clock::now() < end) {
    EXPECT_EQ(burn->GetStatus(&status), S_OK);
    if (status.phase == KVCDX_PHASE_FINISHED) return status;
    std::this_thread::yield();
  }
  ADD_FAILURE() << "the burn never finished";
  return status;
}

inline std::string Run(const std::string& command) {
  std::string out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return out;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
  pclose(pipe);
  return out;
}

}  // namespace cdx_test
