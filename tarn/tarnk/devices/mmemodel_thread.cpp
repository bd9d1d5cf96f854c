// The built-in wave driver models running: activation, start and stop, the
// shared-thread mode and the model thread that steps every output in use
// through the same buffer index.
#include <algorithm>

#include "platform/threads/handle.h"
#include "platform/threads/rtprobe.h"
#include "platform/threads/sync.h"
#include "platform/threads/thread.h"
#include "platform/threads/wait.h"
#include "tarnk/devices/mmemodel.h"
#include "tarnk/devices/mmresult.h"
#include "tarnk/devices/waveformats.h"
#include "tarnk/devices/waveoutport.h"
#include "tarnk/engine/enginetypes.h"

namespace kvdevices {

namespace {
constexpr DWORD kMinPeriodMs = 5;
constexpr DWORD kMaxPeriodMs = 10000;
}  // namespace

// Tells the owner's callback about each stage: 0 and 1 around activation, 2 and 3 around the
// start, 4 and 5 around the stop. Without a callback each stage counts as accepted.
HRESULT MmeModel::Notify(DWORD code) { return callback_ ? callback_(this, code, context_, 0, 0) : S_OK; }

HRESULT MmeModel::SetSharedThread(DWORD flag) {
  const bool on = flag != 0;
  if (Shared() == on) return S_OK;
  const bool active = (state_ & kModelActive) != 0;
  // Copies are taken first because Deactivate clears the callback and its context, which the new
  // activation needs again.
  const WAVEFORMATEX format = format_;
  const KVDEVICENOTIFYPROC callback = callback_;
  const DWORD_PTR context = context_;
  // An active model is taken down before the flag changes and activated again after it, because
  // the event and the lock exist only in shared-thread mode.
  if (active) Deactivate();
  if (on)
    state_ |= kModelSharedThread;
  else
    state_ &= ~kModelSharedThread;
  return active ? Activate(&format, callback, context) : S_OK;
}

HRESULT MmeModel::Activate(const WAVEFORMATEX* format, KVDEVICENOTIFYPROC callback, DWORD_PTR context) {
  // Outside shared-thread mode no lock is made and DeviceLock returns null.
  if (Shared() && !locksMade_) {
    InitializeCriticalSection(&deviceLock_);
    locksMade_ = true;
  }
  if (!(state_ & kModelOpen)) {
    // Undoes the lock that may just have been made.
    Deactivate();
    return E_UNEXPECTED;
  }
  if (state_ & kModelActive) return S_OK;
  if (!format) return E_POINTER;
  callback_ = callback;
  context_ = context;
  // The callback is asked before the model counts as active, and a failure here calls the
  // activation off.
  HRESULT hr = Notify(0);
  if (FAILED(hr)) {
    Deactivate();
    return hr;
  }
  format_ = *format;
  state_ |= kModelActive;
  if (Shared()) {
    // An auto-reset event: one signal lets the model thread through one wait.
    wakeEvent_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!wakeEvent_) {
      Deactivate();
      return E_OUTOFMEMORY;
    }
    outputsInUse_.reserve(outputs_.size());
    const int64_t time = bufferSize_ < 0 ? bufferTime_
                                         : (format_.nSamplesPerSec ? KvFramesToTime(bufferSize_, format_.nSamplesPerSec)
                                                                   : 0);
    // The whole buffer time in milliseconds, at 10000 units each. ThreadLoop replaces it with the
    // time of a single buffer.
    threadPeriodMs_ = static_cast<DWORD>(time / 10000);
  }
  return Notify(1);
}

// Also serves as the clean-up for a failed Activate, so it has to work with the event or the lock
// not yet made.
HRESULT MmeModel::Deactivate() {
  state_ &= ~kModelActive;
  callback_ = nullptr;
  context_ = 0;
  if (Shared() || wakeEvent_) {
    command_ = 0;
    if (wakeEvent_) CloseHandle(wakeEvent_);
    wakeEvent_ = nullptr;
    outputsInUse_.clear();
  }
  // While the model is started its thread may still take the lock, so the lock is kept.
  if (locksMade_ && !(state_ & kModelStarted)) {
    DeleteCriticalSection(&deviceLock_);
    locksMade_ = false;
  }
  return S_OK;
}

// Picks the first open output to answer position queries. Start calls this after Notify(2), so
// outputs the callback opens at that stage can be chosen.
void MmeModel::ChooseClockMasters() {
  portMaster_ = deviceMaster_ = nullptr;
  for (const PlatComPtr<WaveOutPort>& o : outputs_) {
    if (!(o->Flags() & kPortOpen)) continue;
    if (flags_ & kModelPortOutputs)
      portMaster_ = o.get();
    else
      deviceMaster_ = o.get();
    break;
  }
}

HRESULT MmeModel::Start() {
  if ((state_ & (kModelOpen | kModelActive)) != (kModelOpen | kModelActive)) return E_UNEXPECTED;
  if (state_ & kModelStarted) {
    // Starting a started model only sends the shared buffer index back to 0.
    passCounter_ = 0;
    return S_OK;
  }
  portMaster_ = deviceMaster_ = nullptr;
  HRESULT hr = Notify(2);
  if (FAILED(hr)) {
    Stop();
    return hr;
  }
  ChooseClockMasters();
  // Set before the thread is created, because ThreadLoop ends as soon as it finds the flag clear.
  state_ |= kModelStarted;
  if (Shared()) {
    // The thread sleeps without a time limit until the event is first signalled.
    currentWait_ = INFINITE;
    thread_ = CreateThread(nullptr, 0, ThreadProc, this, 0, nullptr);
    if (!thread_) {
      state_ &= ~kModelStarted;
      return E_OUTOFMEMORY;
    }
    SetThreadPriority(thread_, priority_);
    Notify(3);
    passCounter_ = 0;
    return S_OK;
  }
  hr = Notify(3);
  if (FAILED(hr)) Stop();
  return hr;
}

// Waits for the model thread to end, so it must not be called on that thread or with the device
// lock held: either would wait forever.
HRESULT MmeModel::Stop() {
  if ((state_ & (kModelOpen | kModelActive)) != (kModelOpen | kModelActive)) return E_UNEXPECTED;
  portMaster_ = deviceMaster_ = nullptr;
  HRESULT hr = Notify(4);
  if (FAILED(hr)) return hr;
  if (!Shared()) {
    state_ &= ~kModelStarted;
    return S_OK;
  }
  // The flag is cleared before the event is set, so the woken thread finds it clear and leaves its
  // loop.
  state_ &= ~kModelStarted;
  command_ = 0;
  currentWait_ = INFINITE;
  if (wakeEvent_ && thread_) {
    SetEvent(wakeEvent_);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
  }
  // The thread has ended by now, so nothing is walking the list.
  outputsInUse_.clear();
  return Notify(5);
}

HRESULT MmeModel::StartInputs() { return S_OK; }
HRESULT MmeModel::StopInputs() { return S_OK; }

HRESULT MmeModel::StartOutputs(DWORD, DWORD) {
  if (!Shared()) return S_OK;
  state_ = (state_ & ~kModelOutputsCued) | kModelOutputsRunning;
  command_ = kThreadRunning;
  // The thread may be in an unlimited wait, and the signal makes it see the new command at once.
  if (wakeEvent_) SetEvent(wakeEvent_);
  return S_OK;
}

HRESULT MmeModel::StopOutputs() {
  if (!Shared()) return S_OK;
  state_ &= ~(kModelOutputsCued | kModelOutputsRunning);
  command_ = 0;
  // With the mark gone, the first pass after a restart is a full one even when monitoring is off.
  flags_ &= ~kModelPassDone;
  return S_OK;
}

HRESULT MmeModel::CueOutputs(DWORD, DWORD) {
  if (!Shared()) return S_OK;
  state_ = (state_ & ~kModelOutputsRunning) | kModelOutputsCued;
  command_ = 0;
  // Cued outputs begin again at buffer 0.
  passCounter_ = 0;
  flags_ &= ~kModelPassDone;
  return S_OK;
}

HRESULT MmeModel::RunOutputs() {
  if (!Shared()) return S_FALSE;
  state_ = (state_ & ~kModelOutputsCued) | kModelOutputsRunning;
  // The thread picks this command up at its next wake, whatever causes it.
  command_ = kThreadRunning;
  return S_OK;
}

HRESULT MmeModel::OpenSharedOutput(WaveOutPort* output, UINT deviceId, const WAVEFORMATEX* format, HWAVEOUT* handle) {
  if (!Shared()) return S_FALSE;
  // The event exists only between Activate and Deactivate, so an output can't be opened outside
  // that span.
  if (!wakeEvent_) return E_UNEXPECTED;
  const MMRESULT r = OpenWaveOutRetrying(handle, deviceId, format, wakeEvent_);
  if (r != MMSYSERR_NOERROR) return KvDevices_MMResultToHResult(r);
  // Room was reserved at activation: the thread's list never grows on it.
  outputsInUse_.push_back(output);
  return S_OK;
}

HRESULT MmeModel::CloseSharedOutput(WaveOutPort* output, HWAVEOUT handle) {
  if (!Shared()) return S_FALSE;
  // Closing the device and taking the output off the list happen under one hold of the lock, so no
  // pass can step an output whose device is already closed.
  PlatCriticalSectionLock hold(DeviceLock());
  waveOutClose(handle);
  outputsInUse_.erase(std::remove(outputsInUse_.begin(), outputsInUse_.end(), output), outputsInUse_.end());
  return S_OK;
}

HRESULT MmeModel::GetPositionTime(int64_t* out) {
  if (!out) return E_POINTER;
  *out = 0;
  // Without an open output at the start there is no master, and the position is reported as 0 with
  // success.
  WaveOutPort* master = portMaster_ ? portMaster_ : deviceMaster_;
  return master ? master->GetPositionTime(out) : S_OK;
}

HRESULT MmeModel::GetPositionBytes(int64_t* out) {
  if (!out) return E_POINTER;
  *out = 0;
  WaveOutPort* master = portMaster_ ? portMaster_ : deviceMaster_;
  return master ? master->GetPositionBytes(out) : S_OK;
}

DWORD WINAPI MmeModel::ThreadProc(LPVOID self) {
  static_cast<MmeModel*>(self)->ThreadLoop();
  return 0;
}

// A buffer time of 400000 is 40 ms, and 4 buffers give 10 ms. At 100000 the division gives 2,
// which is raised to 5; a count of 0 also ends at 5.
DWORD ModelThreadPeriodMs(int64_t bufferTime, DWORD bufferCount) {
  const int64_t period = bufferCount ? bufferTime / 10000 / bufferCount : 0;
  return static_cast<DWORD>(std::clamp<int64_t>(period, kMinPeriodMs, kMaxPeriodMs));
}

void MmeModel::ThreadLoop() {
  int64_t time = 0;
  DWORD count = 0;
  GetBufferTime(&time, &count);
  const DWORD period = ModelThreadPeriodMs(time, count);
  threadPeriodMs_ = period;
  while (state_.load(std::memory_order_acquire) & kModelStarted) {
    WaitForSingleObject(wakeEvent_, currentWait_.load(std::memory_order_relaxed));
    // Tested again after the wait, as Stop may be what ended it.
    if (!(state_.load(std::memory_order_acquire) & kModelStarted)) break;
    // From the first wake on the wait has a limit, so a running model is served once a period even
    // if no signal comes.
    currentWait_ = period;
    const DWORD command = command_.load(std::memory_order_acquire);
    if (command == kThreadRunning) {
      // With monitoring off, full passes end after the first one that wrote something; from then
      // on idle passes do the work. With monitoring on each pass is full.
      if (IsMonitoringOff() && (flags_ & kModelPassDone))
        IdlePass();
      else
        FullPass();
    } else if (command != kThreadClosing && command != kThreadPreroll && command != kThreadOpened &&
               command != kThreadClosed) {
      // With no command to run, the thread goes back to sleep until the next signal.
      currentWait_ = INFINITE;
    }
  }
}

// Every running output of the model steps through the same buffer index, so
// devices of one card stay aligned.
void MmeModel::FullPass() {
  PlatRtSpan span;
  bool served = true;
  while (served) {
    served = false;
    // Taken anew for each round, so that another thread can close an output between rounds.
    PlatCriticalSectionLock hold(DeviceLock());
    bool first = true;
    for (WaveOutPort* o : outputsInUse_) {
      if (!o->IsRunning() || !(state_.load(std::memory_order_relaxed) & kModelOutputsRunning)) continue;
      bool wrote = false;
      o->ModelStep(static_cast<LONG>(passCounter_), false, first, &wrote);
      // One output that wrote is enough for another round; the loop ends when none did.
      served = served || wrote;
      first = false;
    }
    if (!served) break;
    // The index moves once per round, after all running outputs had their step, and wraps: with 4
    // buffers it goes 0, 1, 2, 3, 0.
    if (++passCounter_ >= bufferCount_) passCounter_ = 0;
    flags_ |= kModelPassDone;
  }
  {
    PlatCriticalSectionLock hold(DeviceLock());
    DeliverInputs();
  }
  currentWait_ = threadPeriodMs_;
}

void MmeModel::IdlePass() {
  PlatRtSpan span;
  PlatCriticalSectionLock hold(DeviceLock());
  bool first = true;
  for (WaveOutPort* o : outputsInUse_) {
    if (!o->IsRunning() || !(state_.load(std::memory_order_relaxed) & kModelOutputsRunning)) continue;
    // Passes -1 in place of the shared index, which stays where it is. Each running output gets
    // one step, with no repeat rounds.
    o->ModelStep(-1, false, first);
    first = false;
  }
  DeliverInputs();
}

}  // namespace kvdevices
