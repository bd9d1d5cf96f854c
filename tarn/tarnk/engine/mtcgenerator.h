// The transport's time code generator: configures a time code output
// handle from its settings, starts and stops it with the transport,
// relocates it on seeks and keeps it on the transport's clock with a
// worker thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/threads/critical_section.h"
#include "tarnk/core/text/smpte.h"
#include "tarnk/devices/iclock.h"
#include "tarnk/devices/imididrivers.h"
#include "tarnk/engine/mtcout.h"

// The time code output settings record (metric 32), 580 bytes.
struct KVMTCOUTSETTINGS {
  IKvMIDIOutPort* port;  // null: looked up by name
  WCHAR portName[256];
  DWORD reserved1;
  _smpteval offset;
  DWORD kind;  // 1..5
  DWORD freeRun;
  DWORD fullFrameOnLocate;
  DWORD reserved2[2];
  DWORD fullFrameOnlyStopped;
  DWORD timerPeriodMs;
  DWORD timerResolutionMs;
};
static_assert(sizeof(KVMTCOUTSETTINGS) >= 580);
static_assert(offsetof(KVMTCOUTSETTINGS, offset) == 524);
static_assert(offsetof(KVMTCOUTSETTINGS, fullFrameOnlyStopped) == 568);

namespace kvengine {

class KVAPI MtcGenerator {
 public:
  MtcGenerator();
  ~MtcGenerator();

  bool Configured() const { return port_ != nullptr; }
  bool Opened() const { return opened_; }
  bool Running() const { return running_.load(); }
  HRESULT ApplySettings(const KVMTCOUTSETTINGS* record, IKvMIDIDriverManager* manager);
  void SetOffset(int64_t offset);
  int64_t Offset() const { return offset_.load(); }
  DWORD Kind() const { return kind_; }
  void SetLength(int64_t length) { length_ = length; }
  void SetClock(IKvClock* clock);

  // GenerateSync (1): opens the device at position p (or relocates).
  HRESULT Open(int64_t p);
  void Close();
  HRESULT Start(int64_t p);
  HRESULT Locate(int64_t p);
  HRESULT Stop();
  // The time code being sent, and as time.
  void ReadTimeCode(_smpteval* out);
  int64_t Position();

 private:
  static DWORD WINAPI WorkerEntry(void* self);
  void WorkerLoop();
  void SetCode(int64_t p);
  void UpdatePosition(int64_t p);

  HKVSYNCOUT handle_ = nullptr;
  bool opened_ = false;
  std::atomic<bool> running_{false};
  std::atomic<bool> workerRunning_{false};
  int64_t length_ = 0;
  HANDLE thread_ = nullptr;
  HANDLE event_ = nullptr;
  std::atomic<DWORD> timeoutMs_{INFINITE};
  IKvClock* clock_ = nullptr;  // the transport's reference clock, held
  CRITICAL_SECTION* clockLock_ = nullptr;
  IKvMIDIOutPort* port_ = nullptr;
  DWORD kind_ = KVSMPTE_30;
  std::atomic<int64_t> offset_{0};
  DWORD freeRun_ = 1;
  DWORD fullFrameOnLocate_ = 0;
  DWORD periodMs_ = 4;
  DWORD resolutionMs_ = 2;
  DWORD fullFrameOnlyStopped_ = 0;
  DWORD hold_ = 0;
};

}  // namespace kvengine
