// The transport object: construction, Init and Terminate, and its simple
// operations (status, metrics, length, loops, enumerators).
#include "tarnk/engine/transport.h"

#include <new>

#include "platform/com/unknown.h"
#include "platform/threads/handle.h"
#include "platform/threads/mmtimer.h"
#include "platform/threads/sync.h"
#include "platform/threads/thread.h"
#include "platform/threads/wait.h"
#include "tarnk/devices/clocks.h"
#include "tarnk/devices/devicemanager.h"
#include "tarnk/devices/videodevices.h"
#include "tarnk/engine/imixer.h"
#include "tarnk/engine/mtcfollower.h"
#include "tarnk/engine/mtcgenerator.h"
#include "tarnk/engine/syncsink.h"

namespace kvengine {

namespace {

// Builds, wires up and takes down the object that holds the play position, and answers the
// program's simple questions about it. Init makes the events, the worker thread and the clocks
// before the device managers, and Terminate undoes this, also for an Init that fails halfway. A
// mixer is attached separately through SetMixer, which rebuilds the clock list around it.
// Position, length, loop and reference clock are guarded by positionLock_, and setters that also
// concern the mixer store their value under that lock, then call the mixer after letting it go.
constexpr IID kIidVideoGroup = {0xF4DFBC71, 0x0331, 0x11D2, {0x96, 0x3E, 0x00, 0xC0, 0x4F, 0x8E, 0xF3, 0x5F}};
constexpr DWORD kFlagsAudio = 0x30000000u;
constexpr DWORD kFlagsVideo = 0xC0000000u;
constexpr DWORD kInternalInitialised = 0x1;
constexpr DWORD kInternalRunning = 0x2;
constexpr DWORD kDeviceEventCode = 16;

// Lets callers ask for an object the transport may not hold: null becomes E_NOINTERFACE. On
// success the caller owns the reference that QueryInterface adds.
template <class T>
HRESULT QueryInto(T* object, REFIID iid, void** out) {
  return object ? object->QueryInterface(iid, out) : E_NOINTERFACE;
}

}  // namespace

Transport::Transport() {
  InitializeCriticalSection(&positionLock_);
  InitializeCriticalSection(&deviceLock_);
  locksMade_ = true;
  // The loop begins with -1 in both times, the value SetLoop reads as not given. It differs from a
  // length of zero, which forbids looping.
  loop_.startTime = -1;
  loop_.lengthTime = -1;
}

Transport::~Transport() {
  delete follower_;
  delete generator_;
  ReleaseObjects();
  if (adviseClock_) {
    // Cut loose before the release, because another holder of the clock's interface could keep it
    // alive after the transport is gone.
    AdviseClockDetach(adviseClock_);
    AdviseClockInterface(adviseClock_)->Release();
  }
  PlatComClear(playClock_);
  PlatComClear(previewClock_);
  PlatComClear(referenceClock_);
  PlatComClear(clockList_);
  if (locksMade_) {
    DeleteCriticalSection(&positionLock_);
    DeleteCriticalSection(&deviceLock_);
  }
}

bool Transport::Constructed() const { return commands_.Valid(); }

// Each pointer is cleared as it is released, so Terminate and then the destructor can both run
// this without releasing twice.
void Transport::ReleaseObjects() {
  PlatComClear(driverList_);
  PlatComClear(mixer_);
  PlatComClear(deviceManager_);
  PlatComClear(midiDriverManager_);
  PlatComClear(videoGroup_);
  PlatComClear(previewPort_);
}

DWORD WINAPI Transport::WorkerProc(LPVOID self) {
  static_cast<Transport*>(self)->WorkerLoop();
  return 0;
}

// The context is the transport given to SetCallback in Init. The event's value is copied, with 0
// for a null argument, so what the program writes there does not reach the device. Only an S_OK
// from the program is answered with 1.
LONG CALLBACK Transport::DeviceNotification(IUnknown*, DWORD code, DWORD_PTR context, void* argument) {
  auto* self = reinterpret_cast<Transport*>(context);
  if (code != kDeviceEventCode || !self || !self->callback_) return 0;
  int64_t value = argument ? *static_cast<const int64_t*>(argument) : 0;
  return self->callback_(self, KVTM_DEVICEEVENT, nullptr, self->callbackContext_, &value, 0) == S_OK ? 1 : 0;
}

HRESULT Transport::Init(const KVTRANSPORTTIMING* timing, DWORD size, DWORD flagsA, DWORD flagsB,
                        KVTRANSPORTCALLBACK callback, DWORD_PTR context, HKVMETRIC metric) {
  // A repeated Init answers S_OK and ignores its new arguments, callback included.
  if (Initialised()) return S_OK;
  metric_ = metric;
  // Both events are manual-reset and start unsignalled: once set, they stay set until someone
  // resets them.
  wakeEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  positionEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!wakeEvent_ || !positionEvent_) {
    Terminate();
    return E_OUTOFMEMORY;
  }
  // All bits set equals INFINITE, a wait without a timeout.
  waitTimeoutMs_ = static_cast<DWORD>(-1);
  // The worker needs a nonzero status to keep running.
  status_ = KVTS_INITIALISED;
  worker_ = CreateThread(nullptr, 0, WorkerProc, this, 0, &workerId_);
  if (!worker_) {
    Terminate();
    return E_OUTOFMEMORY;
  }
  timerPeriodMs_ = timing ? timing->periodMs : 0;
  initSize_ = size;
  // Raises the system timer's resolution. Windows wants each timeBeginPeriod matched by a
  // timeEndPeriod with the same value, so the period is kept for Terminate; 0 means no request was
  // made.
  if (timerPeriodMs_) timeBeginPeriod(timerPeriodMs_);

  playClock_ = NewTransportClock(this, 0);
  previewClock_ = playClock_ ? NewTransportClock(this, 1) : nullptr;
  // Without either clock the transport cannot report a position: fail
  // rather than answer success with half an object.
  if (!playClock_ || !previewClock_) {
    Terminate();
    return E_OUTOFMEMORY;
  }

  // Stored only now, so a failure in the steps above ends without a word to the program.
  callback_ = callback;
  callbackContext_ = context;
  internalFlags_ = (internalFlags_ & ~kInternalRunning) | kInternalInitialised;

  // Either bit of the mask is enough: 0x10000000 alone already brings up the audio and MIDI side.
  // flagsB is not examined here but handed to the device manager.
  if (flagsA & kFlagsAudio) {
    HRESULT hr = KvDevices_CreateDeviceManager(IID_IKvDeviceManager, reinterpret_cast<void**>(&deviceManager_));
    if (SUCCEEDED(hr)) {
      deviceManager_->SetMetricRoot(metric_);
      hr = deviceManager_->Init(flagsB);
    }
    if (SUCCEEDED(hr))
      hr = deviceManager_->QueryInternalInterface(IID_IKvAudioDriverList, reinterpret_cast<void**>(&driverList_));
    // One test serves the three steps above, since each runs only if the one before succeeded. It
    // also ensures that driverList_ can be used below.
    if (FAILED(hr)) {
      Terminate();
      return hr;
    }
    driverList_->SetCallback(DeviceNotification, reinterpret_cast<DWORD_PTR>(this));
    // This answer is not checked: a device manager without MIDI drivers does not make Init fail.
    deviceManager_->QueryInternalInterface(IID_IKvMIDIDriverManager, reinterpret_cast<void**>(&midiDriverManager_));
  }
  if (flagsA & kFlagsVideo) {
    const HRESULT hr =
        kvdevices::CreateVideoDeviceGroup(IID_IKvVideoDeviceGroup, reinterpret_cast<void**>(&videoGroup_));
    if (FAILED(hr)) {
      Terminate();
      return hr;
    }
  }
  const HRESULT clocks = RebuildClocks();
  if (FAILED(clocks)) {
    Terminate();
    return clocks;
  }
  // Sent last, when the devices and the clock list are in place, so the program can use them from
  // inside this callback.
  if (callback_) callback_(this, KVTM_INITIALISED, nullptr, callbackContext_, nullptr, 0);
  return S_OK;
}

HRESULT Transport::RebuildClocks() {
  // A new list each time: the system clock as default, then the mixer's.
  PlatComClear(clockList_);
  clockList_ = kvdevices::NewClockList();
  if (!clockList_) return E_OUTOFMEMORY;
  // Made once and kept when the list is rebuilt for another mixer; only Terminate or the
  // destructor lets it go.
  if (!adviseClock_) {
    adviseClock_ = NewAdviseClock(this);
    if (!adviseClock_) return E_OUTOFMEMORY;
  }
  if (mixer_) {
    PlatComPtr<IUnknown> deviceClock;
    // A mixer that offers no clock is no error: the list just goes without it.
    if (SUCCEEDED(mixer_->CreateClock(deviceClock.put())) && deviceClock) {
      PlatComPtr<IKvClock> clock;
      if (clockList_ && SUCCEEDED(deviceClock->QueryInterface(IID_IKvClock, clock.putVoid()))) {
        clockList_->AddClock(clock.get());
      }
      deviceClock = nullptr;
    }
    PlatComPtr<IUnknown> source;
    // The mixer's own clock source is handed back to it as its reference clock. The answer is not
    // checked, so a mixer without a source is given null.
    mixer_->GetClockSource(source.putVoid());
    mixer_->SetReferenceClock(source.get());
  }
  // The time code follower, once, with its clock in the list; it gets a
  // sink as soon as it has a port to follow.
  if (!follower_) {
    follower_ = new (std::nothrow) MtcFollower(this);
    if (follower_ && !follower_->Valid()) {
      delete follower_;
      follower_ = nullptr;
    }
    if (!follower_) return E_OUTOFMEMORY;
  }
  // The follower outlives the list, so its clock has to be added to each new one.
  clockList_->AddClock(follower_->Clock());
  PlatComPtr<IKvSyncInput> input;
  if (follower_->GetSyncInput(input.put()) == S_OK) {
    if (auto sink = PlatComPtr<IKvSyncSink>::Adopt(NewSyncSink(this, 1))) input->SetSink(sink.get());
  }
  if (!generator_) {
    generator_ = new (std::nothrow) MtcGenerator();
    if (!generator_) return E_OUTOFMEMORY;
  }
  return S_OK;
}

// Answers what EndPlayback says for a transport that was running, otherwise S_FALSE. Init calls it
// at whatever point it failed, so each object is tested before use.
HRESULT Transport::Terminate() {
  HRESULT result = S_FALSE;
  if (status_.load() & KVTS_RUNNING) result = EndPlayback(0);
  // External sync and time code output end before the threads they call.
  if (follower_) {
    follower_->Enable(false);
    follower_->SetSink(nullptr);
    // Clears bits 16 to 18, the follower's share of the sync status that GetStatus mixes in; the
    // generator's mask below clears bits 20 and 21.
    syncStatus_.fetch_and(~0x70000u);
  }
  if (generator_) {
    generator_->Close();
    syncStatus_.fetch_and(~0x300000u);
  }
  // The worker goes first: it fires the advise clock and reads the others.
  status_ = 0;
  waitTimeoutMs_ = 0;
  // Status and timeout are zeroed before the event is set, so a worker woken by it finds the order
  // to end already in place.
  if (wakeEvent_) SetEvent(wakeEvent_);
  if (worker_) {
    // Waits without limit, so Terminate must not run on the worker thread itself: it would wait
    // for its own end.
    WaitForSingleObject(worker_, INFINITE);
    CloseHandle(worker_);
    worker_ = nullptr;
  }
  PlatComClear(referenceClock_);
  PlatComClear(clockList_);
  if (adviseClock_) {
    AdviseClockDetach(adviseClock_);
    AdviseClockInterface(adviseClock_)->Release();
    adviseClock_ = nullptr;
  }
  PlatComClear(playClock_);
  PlatComClear(previewClock_);
  // The event handles are closed only after the worker has ended, as it may still be waiting on
  // them until then.
  if (wakeEvent_) CloseHandle(wakeEvent_);
  if (positionEvent_) CloseHandle(positionEvent_);
  wakeEvent_ = positionEvent_ = nullptr;
  if (timerPeriodMs_) timeEndPeriod(timerPeriodMs_);
  timerPeriodMs_ = 0;
  // The driver list is told to forget the transport before it is released, since other holders may
  // keep it alive and its notifications carry this object's address.
  if (driverList_) driverList_->SetCallback(nullptr, 0);
  ReleaseObjects();
  callback_ = nullptr;
  callbackContext_ = 0;
  internalFlags_ = 0;
  return result;
}

// Reaches the objects the transport holds rather than its own interfaces. The output is nulled
// first, so a failure never leaves the caller a stale pointer.
HRESULT Transport::QueryInternalInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid == IID_IKvDeviceManager) return QueryInto(deviceManager_, iid, out);
  if (iid == IID_IKVMixer) return QueryInto(mixer_, iid, out);
  if (iid == IID_IKvAudioDriverList) return QueryInto(driverList_, iid, out);
  if (iid == IID_IKvMIDIDriverManager) return QueryInto(midiDriverManager_, iid, out);
  if (iid == kIidVideoGroup) return QueryInto(videoGroup_, iid, out);
  if (iid == IID_IKvEnumVideoOutputs) return videoGroup_ ? EnumVideoOutputs(out) : E_NOINTERFACE;
  if (iid == IID_IKvEnumVideoInputs) return videoGroup_ ? EnumVideoInputs(out) : E_NOINTERFACE;
  return E_NOINTERFACE;
}

HRESULT Transport::EnumVideoInputs(void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // No video group gives S_FALSE with a null output here, while QueryInternalInterface reports the
  // same case as E_NOINTERFACE.
  if (!videoGroup_) return S_FALSE;
  return static_cast<IKvVideoDeviceGroup*>(videoGroup_)->EnumInputs(reinterpret_cast<IKvEnumVideoInputs**>(out));
}

HRESULT Transport::EnumVideoOutputs(void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!videoGroup_) return S_FALSE;
  return static_cast<IKvVideoDeviceGroup*>(videoGroup_)->EnumOutputs(reinterpret_cast<IKvEnumVideoOutputs**>(out));
}

HRESULT Transport::SetHostValue(DWORD value) {
  hostValue_ = value;
  return S_OK;
}

// The worker may be asking the old mixer about its device: the swap waits
// for the commands and is made under the position lock, where the worker
// takes its own reference, and the old mixer is let go last.
HRESULT Transport::SetMixer(IKVMixer* mixer) {
  if (!Initialised()) return E_UNEXPECTED;
  commands_.Acquire(INFINITE);
  PlatComPtr<IKVMixer> old;
  {
    PlatCriticalSectionLock hold(&positionLock_);
    // Adopt takes over the reference the transport already held without adding one. The old
    // mixer's release thus falls to the end of the function, outside both locks.
    old = PlatComPtr<IKVMixer>::Adopt(mixer_);
    mixer_ = mixer;
    if (mixer_) mixer_->AddRef();
  }
  ReleasePreviewPort();
  // The list belongs to the previous mixer or to Init's device manager and is replaced by the new
  // mixer's. With a null mixer it stays empty, and the audio enumerators answer S_FALSE.
  PlatComClear(driverList_);
  HRESULT hr = S_OK;
  if (mixer) {
    mixer->QueryInternalInterface(IID_IKvAudioDriverList, reinterpret_cast<void**>(&driverList_));
    hr = RebuildClocks();
  }
  commands_.Release();
  old = nullptr;
  return hr;
}

HRESULT Transport::GetSMPTE_MTC(DWORD source, DWORD* format, int* mtcRate, int64_t* offset) {
  if (!Initialised()) return E_UNEXPECTED;
  DWORD kind;
  int64_t at;
  if (source == 1 && follower_) {
    kind = follower_->Kind();
    at = follower_->Offset();
  } else if (source == 2 && generator_) {
    kind = generator_->Kind();
    at = generator_->Offset();
  } else {
    // Any other source, or one whose object does not exist, falls back to the base interface's
    // answer for source 0.
    return IKVTransport::GetSMPTE_MTC(0, format, mtcRate, offset);
  }
  if (format) *format = kind;
  // Gives 0 for KVSMPTE_30NONDROP2997 and 1 for every other kind. Each of the three outputs may be
  // null.
  if (mtcRate) *mtcRate = kind != KVSMPTE_30NONDROP2997;
  if (offset) *offset = at;
  return S_OK;
}

// Null takes the clock list's default clock; any other clock is held as
// given, and the time code generator follows it.
HRESULT Transport::SetReferenceClock(IUnknown* clock, DWORD) {
  // Both ways of getting the clock return it with a reference, which the member then keeps. If the
  // query fails this stays null, so the old reference clock is dropped and the error returned.
  IKvClock* next = nullptr;
  HRESULT hr = S_OK;
  if (clock)
    hr = clock->QueryInterface(IID_IKvClock, reinterpret_cast<void**>(&next));
  else if (clockList_)
    hr = clockList_->GetDefaultClock(&next);
  PlatComPtr<IKvClock> old;
  {
    PlatCriticalSectionLock hold(&positionLock_);
    old = PlatComPtr<IKvClock>::Adopt(referenceClock_);
    referenceClock_ = next;
  }
  // Released after the lock is gone, so a clock destroyed by this does not run its cleanup under
  // the position lock.
  old = nullptr;
  if (generator_) generator_->SetClock(next);
  VideoHandPlayClock();
  return hr;
}

HRESULT Transport::GetReferenceClock(void** out) {
  if (!out) return E_POINTER;
  PlatCriticalSectionLock hold(&positionLock_);
  *out = referenceClock_;
  if (!referenceClock_) return S_FALSE;
  // The reference is added while the lock is held; otherwise SetReferenceClock could release the
  // clock between reading and adding. The caller must release it.
  referenceClock_->AddRef();
  return S_OK;
}

// The first clock of the list that runs (answers not idle) becomes the
// reference clock of a run; none: the list's default clock.
void Transport::SelectReferenceClock() {
  PlatComPtr<IKvEnumClocks> walk;
  if (clockList_ && SUCCEEDED(clockList_->EnumClocks(walk.put())) && walk) {
    PlatComPtr<IKvClock> clock;
    ULONG fetched = 0;
    while (walk->Next(1, clock.put(), &fetched) == S_OK && fetched == 1 && clock) {
      // A clock without the running-clock interface counts as not running and is passed over.
      PlatComPtr<IKvRunningClock> running;
      const bool runs = SUCCEEDED(clock->QueryInterface(IID_IKvRunningClock, running.putVoid())) &&
                        running && running->IsIdle() == 0;
      running = nullptr;
      // SetReferenceClock queries a reference of its own, so the one held by this loop can be
      // dropped right after.
      if (runs) SetReferenceClock(clock.get(), 0);
      clock = nullptr;
      if (runs) {
        return;
      }
    }
    walk = nullptr;
  }
  SetReferenceClock(nullptr, 0);
}

HRESULT Transport::GetMixerClockSource(void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return mixer_ ? mixer_->GetClockSource(out) : E_NOINTERFACE;
}

HRESULT Transport::SetAdviseHold(DWORD hold) {
  if (adviseClock_) AdviseClockSetHold(adviseClock_, hold != 0);
  return S_OK;
}

HRESULT Transport::FireAdvises() {
  if (adviseClock_) AdviseClockFire(adviseClock_);
  if (mixer_) mixer_->ServiceClock();
  return S_OK;
}

HRESULT Transport::GetRate(double* rate) {
  if (!rate) return E_POINTER;
  *rate = rate_;
  return S_OK;
}

HRESULT Transport::GetTime(MMTIME* time, DWORD source) {
  if (!Initialised()) return E_UNEXPECTED;
  if (!time) return E_POINTER;
  if (source == 0) {
    switch (time->wType) {
      case TIME_SMPTE:
        return S_OK;
      case TIME_MS:
      case TIME_SAMPLES:
      case TIME_BYTES:
      case TIME_MIDI:
      case TIME_TICKS:
        // The members of MMTIME's union overlap, so zeroing ms clears the sample, byte and tick
        // counts as well.
        time->u.ms = 0;
        return S_FALSE;
      default:
        return S_FALSE;
    }
  }
  // Reads the generator's time code whatever wType the caller set, and narrows each part to the
  // structure's byte fields.
  if (source == 2 && generator_) {
    _smpteval code;
    generator_->ReadTimeCode(&code);
    time->u.smpte.hour = static_cast<BYTE>(code.hours);
    time->u.smpte.min = static_cast<BYTE>(code.minutes);
    time->u.smpte.sec = static_cast<BYTE>(code.seconds);
    time->u.smpte.frame = static_cast<BYTE>(code.frames);
    return S_OK;
  }
  if (source == 8) time->u.ms = 0;
  return S_FALSE;
}

HRESULT Transport::GetTransportPosition(int64_t* out, DWORD, DWORD kind) {
  if (!Initialised()) return E_UNEXPECTED;
  if (!out) return E_POINTER;
  // Above 16 the output is left untouched; a smaller kind with no source, such as 3, is answered
  // with 0. Both give S_FALSE.
  if (kind > 16) return S_FALSE;
  switch (kind) {
    case 0:
    case 8:
      *out = PlayPosition();
      return S_OK;
    case 16:
      *out = PreviewPosition();
      return S_OK;
    case 1:
      // A follower that exists but is not locked still gives S_OK, with position 0. To tell this
      // from a real zero, the caller needs another sign.
      if (!follower_) break;
      *out = follower_->Locked() ? follower_->ReceivedTime() : 0;
      return S_OK;
    case 2:
      if (!generator_) break;
      *out = generator_->Position();
      return S_OK;
    default:
      break;
  }
  *out = 0;
  return S_FALSE;
}

// Joins the play status and the sync bits in one word. It is written before the initialised test,
// so the caller gets a value even with E_UNEXPECTED.
HRESULT Transport::GetStatus(DWORD* status) {
  if (!status) return E_POINTER;
  *status = status_.load(std::memory_order_acquire) | syncStatus_;
  return Initialised() ? S_OK : E_UNEXPECTED;
}

// Taking and at once releasing the command lock shows that no other thread's command was under way
// at that moment. S_FALSE means the wait timed out; a new command may begin as soon as this
// returns.
HRESULT Transport::WaitState(DWORD timeoutMs) {
  if (!Initialised()) return E_UNEXPECTED;
  if (!commands_.Acquire(timeoutMs)) return S_FALSE;
  commands_.Release();
  return S_OK;
}

HRESULT Transport::GetClientValue(DWORD* value) {
  if (!Initialised()) return E_UNEXPECTED;
  if (!value) return E_POINTER;
  *value = clientValue_;
  return S_OK;
}

HRESULT Transport::SetClientValue(DWORD value) {
  if (!Initialised()) return E_UNEXPECTED;
  clientValue_ = value;
  return S_OK;
}

// The caller's buffer must fit the id: 1 and 5 write a 64-bit value. The lock keeps such a value
// from being read while a setter is halfway through it.
HRESULT Transport::GetMetric(DWORD id, void* out) {
  if (!Initialised()) return E_UNEXPECTED;
  if (!out) return E_POINTER;
  if (id < 1 || id > 16) return S_FALSE;
  PlatCriticalSectionLock hold(&positionLock_);
  switch (id) {
    case 1:
      *static_cast<int64_t*>(out) = metric1_;
      return S_OK;
    case 4:
      return E_NOTIMPL;
    case 5:
      *static_cast<int64_t*>(out) = length_;
      return S_OK;
    case 16:
      return SyncSettingsMetric(false, out);
    default:
      return S_FALSE;
  }
}

// The id decides how data is read: 64 bits for 1 and 5, a DWORD for 256 and 4096. Id 5 goes
// through SetLength, so a negative length is refused and the mixer hears of the change.
HRESULT Transport::SetMetric(DWORD id, const void* data) {
  if (!Initialised()) return E_UNEXPECTED;
  if (!data) return E_POINTER;
  switch (id) {
    case 1: {
      PlatCriticalSectionLock hold(&positionLock_);
      metric1_ = *static_cast<const int64_t*>(data);
      return S_OK;
    }
    case 4:
      return E_NOTIMPL;
    case 5:
      return SetLength(*static_cast<const int64_t*>(data));
    case 16:
      // One function serves both directions, told apart by the flag, and its pointer is not const
      // because a read writes through it.
      return SyncSettingsMetric(true, const_cast<void*>(data));
    case 32:
      return GeneratorMetric(data);
    // Stores the same field as SetHostValue but answers S_FALSE.
    case 256:
      hostValue_ = *static_cast<const DWORD*>(data);
      return S_FALSE;
    case 4096:
      metric4096_ = *static_cast<const DWORD*>(data);
      return S_OK;
    default:
      return S_FALSE;
  }
}

// The arguments are not used: the answer says only whether the transport is initialised.
HRESULT Transport::SetTempo(DWORD, int64_t, DWORD) { return Initialised() ? S_OK : E_UNEXPECTED; }

HRESULT Transport::SetFrameRate(double fps, DWORD) {
  PlatCriticalSectionLock hold(&positionLock_);
  frameRate_ = fps;
  // The frame length is in 100 ns units: 25 frames per second gives 10,000,000 / 25 = 400,000. A
  // rate of zero or less is stored but leaves the old length, which avoids the division.
  if (fps > 0) frameDuration_ = static_cast<int64_t>(1e7 / fps);
  return S_FALSE;
}

HRESULT Transport::SetOffset(DWORD, int64_t offset) {
  if (follower_) follower_->SetOffset(offset);
  if (generator_) generator_->SetOffset(offset);
  return S_FALSE;
}

HRESULT Transport::SetCurrentPos(int64_t position, int64_t time, DWORD notify) {
  if (!Initialised()) return E_UNEXPECTED;
  // Only a negative time moves the transport at once; with any other nothing changes and the
  // answer is S_FALSE.
  if (time >= 0) return S_FALSE;
  {
    PlatCriticalSectionLock hold(&positionLock_);
    position_ = position;
  }
  // The new position is stored first, so whatever is restarted or relocated from here on finds the
  // transport at its new place.
  if (adviseClock_) AdviseClockRestartPeriodic(adviseClock_);
  if (generator_) generator_->Locate(position);
  // The mixer follows to the new place, keeping its end; its answer does
  // not change where the transport now stands.
  if (mixer_) {
    PlatCriticalSectionLock hold(&deviceLock_);
    mixer_->SeekPorts(position, -1, notify, nullptr);
  }
  return S_OK;
}

HRESULT Transport::SetLength(int64_t length) {
  if (!Initialised()) return E_UNEXPECTED;
  if (length < 0) return E_INVALIDARG;
  {
    PlatCriticalSectionLock hold(&positionLock_);
    length_ = length;
  }
  // Called after the position lock is released, so the mixer's work does not hold up threads that
  // only want the position.
  if (mixer_) mixer_->SetOutputValue(length);
  return S_OK;
}

HRESULT Transport::GetLength(int64_t* length) {
  if (!length) return E_POINTER;
  *length = 0;
  if (!Initialised()) return E_UNEXPECTED;
  PlatCriticalSectionLock hold(&positionLock_);
  *length = length_;
  return S_OK;
}

// Merges the region into the stored loop, where -1 leaves a time or looping field as it was. A
// region in frames leaves the stored times alone, but its kind, passes and looping fields are
// still taken.
HRESULT Transport::SetLoop(const _tag_looppoint* region) {
  if (!Initialised()) return E_UNEXPECTED;
  if (!region) return E_POINTER;
  _tag_looppoint copy = *region;
  {
    PlatCriticalSectionLock hold(&positionLock_);
    if (region->kind != KVLOOP_KIND_FRAMES) {
      if (region->startTime != -1) loop_.startTime = region->startTime;
      if (region->lengthTime != -1) loop_.lengthTime = region->lengthTime;
    }
    loop_.kind = region->kind;
    loop_.maxPasses = region->maxPasses;
    if (region->looping != -1) loop_.looping = region->looping;
    if (region->loopingCopy != -1) loop_.loopingCopy = region->loopingCopy;
    // A loop of no length cannot loop, whatever the region asks.
    if (loop_.lengthTime == 0) {
      loop_.looping = 0;
      loop_.loopingCopy = 0;
      copy.looping = 0;
      copy.loopingCopy = 0;
    }
  }
  // The mixer gets the caller's region rather than the merged loop, so any -1 in it is passed on.
  if (mixer_) mixer_->SetLoop(-1, -1, region->kind == KVLOOP_KIND_FRAMES ? 2 : 1, &copy);
  return S_FALSE;
}

HRESULT Transport::GetLoop(_tag_looppoint* region) {
  if (!Initialised()) return E_UNEXPECTED;
  if (!region) return E_POINTER;
  PlatCriticalSectionLock hold(&positionLock_);
  *region = loop_;
  return S_OK;
}

HRESULT Transport::SetPreviewLength(int64_t end) {
  if (!Initialised()) return E_UNEXPECTED;
  if (end < 0) return E_INVALIDARG;
  {
    PlatCriticalSectionLock hold(&positionLock_);
    previewEnd_ = end;
  }
  if (mixer_) mixer_->SetPreviewEnd(end);
  return S_OK;
}

// Unlike SetLoop, this sends the mixer the merged loop, copied under the lock, so times given as
// -1 arrive as the stored ones. The looping field is taken as given.
HRESULT Transport::SetPreviewLoop(const _tag_looppoint* region) {
  if (!Initialised()) return E_UNEXPECTED;
  if (!region) return E_POINTER;
  _tag_looppoint copy;
  {
    PlatCriticalSectionLock hold(&positionLock_);
    if (region->startTime != -1) previewLoop_.startTime = region->startTime;
    if (region->lengthTime != -1) previewLoop_.lengthTime = region->lengthTime;
    previewLoop_.maxPasses = region->maxPasses;
    previewLoop_.looping = region->looping;
    copy = previewLoop_;
  }
  if (mixer_) mixer_->SetPreviewLoop(-1, -1, &copy);
  return S_FALSE;
}

// Without a driver list the answer is S_FALSE and a null output, so a caller must check for S_OK
// before using the enumerator; the three methods below keep the same rule.
HRESULT Transport::EnumAudioOutputs(void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return driverList_ ? driverList_->EnumOutputs(reinterpret_cast<IKvEnumWaveOutputs**>(out)) : S_FALSE;
}

HRESULT Transport::EnumAudioInputs(void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return driverList_ ? driverList_->EnumInputs(reinterpret_cast<IKvEnumWaveInputs**>(out)) : S_FALSE;
}

HRESULT Transport::EnumMixerPorts(void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return mixer_ ? mixer_->EnumPorts(reinterpret_cast<IEnumKVMixerIn**>(out)) : S_FALSE;
}

HRESULT Transport::EnumMixerInputs(void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return mixer_ ? mixer_->EnumInputs(reinterpret_cast<IUnknown**>(out)) : S_FALSE;
}

}  // namespace kvengine

// Hands out a transport that still needs Init. The smart pointer owns the object until Detach
// passes its reference to the caller, so the return for a failed construction releases it.
HRESULT KvAudio_CreateTransport(void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto transport = PlatComPtr<kvengine::Transport>::Adopt(new (std::nothrow) kvengine::Transport());
  if (!transport) return E_OUTOFMEMORY;
  if (!transport->Constructed()) return E_OUTOFMEMORY;
  *out = static_cast<IKVTransport*>(transport.Detach());
  return S_OK;
}
