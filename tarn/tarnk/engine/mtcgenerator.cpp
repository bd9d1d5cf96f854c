// The time code generator over a time code output handle.
#include "tarnk/engine/mtcgenerator.h"

#include <cstring>

#include "platform/com/unknown.h"
#include "platform/threads/critical_section.h"
#include "platform/threads/handle.h"
#include "platform/threads/sync.h"
#include "platform/threads/thread.h"
#include "platform/threads/wait.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/engine/mtcfollower.h"

namespace kvengine {

namespace {

// Times in this code count 100 ns units, so 10000 of them make one millisecond.
constexpr int64_t kGenMaxStep = 600000000;            // 60 s
constexpr int64_t kDay = 864000000000LL;           // 24 hours

// The handle is told plain 30 for this kind; Start marks the difference through the last argument
// of syncoutStartSmpte.
DWORD SyncOutKind(DWORD kind) { return kind == KVSMPTE_30NONDROP2997 ? KVSMPTE_30 : kind; }

}  // namespace

MtcGenerator::MtcGenerator() {
  clockLock_ = new CRITICAL_SECTION;
  InitializeCriticalSection(clockLock_);
}

// Close comes first because the worker uses the clock and its lock, and SetClock still needs the
// lock to drop the clock.
MtcGenerator::~MtcGenerator() {
  Close();
  PlatComClear(port_);
  SetClock(nullptr);
  DeleteCriticalSection(clockLock_);
  delete clockLock_;
}

HRESULT MtcGenerator::ApplySettings(const KVMTCOUTSETTINGS* r, IKvMIDIDriverManager* manager) {
  if (!r) return E_POINTER;
  // The new port is referenced before the old one is released, so applying the same port again
  // cannot destroy it in between.
  IKvMIDIOutPort* port = SettingsPort(r->port, r->portName, manager, &IKvMIDIDriverManager::FindMIDIOutput);
  PlatComClear(port_);
  port_ = port;
  kind_ = r->kind >= 1 && r->kind <= 5 ? r->kind : KVSMPTE_30;
  _smpteval offset = r->offset;
  // SetOffset converts with kind_, so the kind has to be settled before the offset.
  offset.kind = static_cast<LONG>(kind_);
  SetOffset(KVSMPTE_SMPTEToNanos(&offset));
  freeRun_ = r->freeRun != 0;
  fullFrameOnLocate_ = r->fullFrameOnLocate != 0;
  fullFrameOnlyStopped_ = r->fullFrameOnlyStopped != 0;
  // Zero keeps the current value, initially 4 ms for the period and 2 ms for the resolution.
  if (r->timerPeriodMs) periodMs_ = r->timerPeriodMs;
  if (r->timerResolutionMs) resolutionMs_ = r->timerResolutionMs;
  return S_OK;
}

void MtcGenerator::SetOffset(int64_t offset) {
  if (offset < 0) {
    // A negative offset counts back from midnight.
    _smpteval back{static_cast<LONG>(kind_), 0, 0, 0, 0, 0};
    KVSMPTE_NanoToSMPTE(-offset, &back);
    // At plain 30 frames, minus one hour becomes 864000000000 - 36000000000 = 828000000000, which
    // is 23:00:00:00.
    offset = kDay - KVSMPTE_SMPTEToNanos(&back);
  }
  offset_ = offset;
}

// The worker reads the clock under the same lock, so the old one cannot go away during GetTime.
// Its reference is released after the lock is left, keeping foreign code out of the locked
// section.
void MtcGenerator::SetClock(IKvClock* clock) {
  if (clock) clock->AddRef();
  PlatComPtr<IKvClock> old;
  {
    PlatCriticalSectionLock hold(clockLock_);
    old = PlatComPtr<IKvClock>::Adopt(clock_);
    clock_ = clock;
  }
  old = nullptr;
}

void MtcGenerator::SetCode(int64_t p) {
  _smpteval code{static_cast<LONG>(SyncOutKind(kind_)), 0, 0, 0, 0, 0};
  KVSMPTE_NanoToSMPTE(p < 0 ? 0 : p, &code);
  syncoutSetParam(handle_, KVSYNCOUT_HOURS, static_cast<DWORD>(code.hours));
  syncoutSetParam(handle_, KVSYNCOUT_MINUTES, static_cast<DWORD>(code.minutes));
  syncoutSetParam(handle_, KVSYNCOUT_SECONDS, static_cast<DWORD>(code.seconds));
  syncoutSetParam(handle_, KVSYNCOUT_FRAMES, static_cast<DWORD>(code.frames));
  syncoutSetParam(handle_, KVSYNCOUT_PIECE, 0);
}

void MtcGenerator::UpdatePosition(int64_t p) { syncoutUpdatePosition(handle_, p, kGenMaxStep); }

HRESULT MtcGenerator::Open(int64_t p) {
  // An opened generator is only relocated. The port and the parameters set further down reach the
  // handle again only after Close and a new Open.
  if (opened_) {
    SetCode(offset_ + p);
    UpdatePosition(offset_ + p);
    if (fullFrameOnLocate_) syncoutSendFFrameMsg(handle_);
    return S_OK;
  }
  // Without a port there is no device to open.
  if (!port_) return KVS_NOTCONFIGURED;
  handle_ = syncoutAllocHandle();
  if (!handle_) return KVERR_NOTENABLED;
  syncoutSetParam(handle_, KVSYNCOUT_KIND, SyncOutKind(kind_));
  syncoutSetParam(handle_, KVSYNCOUT_FREERUN, freeRun_);
  syncoutSetParam(handle_, KVSYNCOUT_RESOLUTION, resolutionMs_);
  syncoutSetParam(handle_, KVSYNCOUT_PERIOD, periodMs_);
  syncoutSetParam(handle_, KVSYNCOUT_HOLD, hold_);
  syncoutSetParam(handle_, KVSYNCOUT_MAXSTEP, 0);
  SetCode(offset_ + p);
  const int64_t length = length_ <= 0 ? kDay : length_;
  // The limit is in milliseconds: an offset of one hour with no length set gives (36000000000 +
  // 864000000000) / 10000 = 90000000.
  syncoutSetParam(handle_, KVSYNCOUT_LIMIT, static_cast<DWORD>((offset_ + length) / 10000));
  if (syncoutOpen(handle_, port_->GetDeviceId()) != MMSYSERR_NOERROR) {
    // A null handle_ makes ReadTimeCode report zero, and with opened_ still false a later Open
    // starts afresh.
    syncoutFreeHandle(handle_);
    handle_ = nullptr;
    return KVERR_DEVICEINUSE;
  }
  opened_ = true;
  UpdatePosition(offset_ + p);
  if (fullFrameOnLocate_) syncoutSendFFrameMsg(handle_);
  event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  workerRunning_ = true;
  thread_ = event_ ? CreateThread(nullptr, 0, WorkerEntry, this, 0, nullptr) : nullptr;
  if (!thread_) workerRunning_ = false;
  return S_OK;
}

HRESULT MtcGenerator::Start(int64_t p) {
  if (!opened_) return S_FALSE;
  UpdatePosition(offset_ + p);
  // From a stop, running_ is still false here, so Locate sets the code and sends the full frame if
  // it is wanted only while stopped. The next line covers the other setting, so one full frame
  // goes out, not two.
  Locate(p);
  if (fullFrameOnLocate_ && !fullFrameOnlyStopped_) syncoutSendFFrameMsg(handle_);
  syncoutStartSmpte(handle_, offset_ + p, kind_ != KVSMPTE_30NONDROP2997);
  running_ = true;
  if (!freeRun_) {
    timeoutMs_ = resolutionMs_;
    // The worker may be in an endless wait, so the new timeout needs the event to take effect.
    if (event_) SetEvent(event_);
  }
  return S_OK;
}

// While running only the position moves; while stopped the code itself is rewritten.
HRESULT MtcGenerator::Locate(int64_t p) {
  if (!opened_) return S_FALSE;
  if (running_) {
    UpdatePosition(offset_ + p);
    return S_OK;
  }
  SetCode(offset_ + p);
  if (fullFrameOnLocate_ && fullFrameOnlyStopped_) syncoutSendFFrameMsg(handle_);
  return S_OK;
}

HRESULT MtcGenerator::Stop() {
  if (!opened_) return S_FALSE;
  syncoutStopSmpte(handle_);
  running_ = false;
  if (!freeRun_) timeoutMs_ = INFINITE;
  return S_OK;
}

void MtcGenerator::Close() {
  if (!opened_) return;
  if (running_) Stop();
  syncoutClose(handle_);
  // The flag is cleared before the event is set, so the woken worker sees it and leaves. The event
  // and handle are freed after the join because the loop uses both.
  workerRunning_ = false;
  if (event_) SetEvent(event_);
  if (thread_) {
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
  }
  if (event_) CloseHandle(event_);
  event_ = nullptr;
  syncoutFreeHandle(handle_);
  handle_ = nullptr;
  opened_ = false;
}

void MtcGenerator::ReadTimeCode(_smpteval* out) {
  *out = _smpteval{static_cast<LONG>(kind_), 0, 0, 0, 0, 0};
  if (!handle_) return;
  SyncOutReadTimeCode(handle_, out);
  // The handle works with the mapped kind, so the configured one is put back for Position to
  // convert with.
  out->kind = static_cast<LONG>(kind_);
}

int64_t MtcGenerator::Position() {
  _smpteval code;
  ReadTimeCode(&code);
  return KVSMPTE_SMPTEToNanos(&code);
}

DWORD WINAPI MtcGenerator::WorkerEntry(void* self) {
  static_cast<MtcGenerator*>(self)->WorkerLoop();
  return 0;
}

// Keeps a running output on the transport's clock (unless it runs free).
void MtcGenerator::WorkerLoop() {
  while (workerRunning_.load()) {
    // Taking the timeout leaves INFINITE behind, so the worker sleeps until woken unless this pass
    // or Start arms it again.
    WaitForSingleObject(event_, timeoutMs_.exchange(INFINITE));
    // The event is manual-reset. Resetting it before the flags are read means a later signal still
    // ends the next wait.
    ResetEvent(event_);
    if (!workerRunning_.load()) break;
    if (running_ && !freeRun_) {
      int64_t t = 0;
      bool have = false;
      {
        PlatCriticalSectionLock hold(clockLock_);
        have = clock_ && SUCCEEDED(clock_->GetTime(&t));
      }
      if (have) UpdatePosition(offset_ + t);
      DWORD expected = INFINITE;
      // Rearms only if nothing was stored meanwhile, so a timeout set by Start survives. With the
      // default of 2 the position is refreshed about every 2 ms.
      timeoutMs_.compare_exchange_strong(expected, resolutionMs_);
    }
  }
}

}  // namespace kvengine
