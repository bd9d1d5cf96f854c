// The time code follower: the parser runs on the thread that feeds the
// MIDI input's events; cueing and the drop-out check run on the follower's
// worker. Neither holds the follower's lock while it calls the transport,
// whose command lock serialises starts and stops.
#include "tarnk/engine/mtcfollower.h"

#include <cmath>
#include <cstring>
#include <new>

#include "platform/com/unknown.h"
#include "platform/threads/handle.h"
#include "platform/threads/sync.h"
#include "platform/threads/thread.h"
#include "platform/threads/wait.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/startup/timebase.h"
#include "tarnk/engine/imixer.h"
#include "tarnk/engine/midiinbuffer.h"
#include "tarnk/engine/transport.h"

namespace kvengine {

namespace {

// Follows incoming MIDI time code and drives a transport through a sink. Feed passes messages to
// Parse, which assembles codes, counts good sequences until lock and wakes the worker. The worker
// prepares, cues and starts through CueStep, and returns to listening when the code drops out. The
// two threads share the atomic flags and times, while the parser, the sequence count and the sink
// pointer are used under lock_. Enable(true) starts the worker before listening, and Enable(false)
// ends them in the opposite order. Times are in units of 100 ns.
constexpr int64_t kMinPreRoll = 10000000;  // 1 s
constexpr DWORD kAllOnes = 0xFFFFFFFFu;

DWORD FlagWord(bool on) { return on ? kAllOnes : 0; }

int64_t CodeTime(const _smpteval& code) { return KVSMPTE_SMPTEToNanos(&code); }

// Negative times are taken as 0. The kind is filled in before the conversion, which needs the
// frame rate.
_smpteval TimeCode(int64_t time, DWORD kind) {
  _smpteval v{};
  v.kind = static_cast<LONG>(kind);
  KVSMPTE_NanoToSMPTE(time < 0 ? 0 : time, &v);
  return v;
}

// The follower's clock: the incoming time code while locked.
class FollowerClock final : public PlatComObject<IKvRunningClock> {
 public:
  explicit FollowerClock(MtcFollower* f) : follower_(f) {}
  // The transport may hold the clock longer than the follower lives. Once detached, the clock
  // answers 0 instead of reaching into a destroyed object.
  void Detach() { follower_ = nullptr; }
  HRESULT STDMETHODCALLTYPE GetTime(int64_t* time) override {
    if (!time) return E_POINTER;
    *time = follower_ ? follower_->ClockTime() : 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTimeMs(DWORD* ms) override {
    if (!ms) return E_POINTER;
    int64_t t = 0;
    GetTime(&t);
    *ms = static_cast<DWORD>(t / 10000);
    return S_OK;
  }
  // Never picked by the automatic clock selection.
  DWORD STDMETHODCALLTYPE IsIdle() override { return 1; }

 private:
  MtcFollower* follower_;
};

// The face the follower shows to the program. After Detach, SetSink does nothing and Enable
// answers E_UNEXPECTED, so a reference kept too long does no harm to the follower.
class SyncInput final : public PlatComObject<IKvSyncInput> {
 public:
  explicit SyncInput(MtcFollower* f) : follower_(f) {}
  void Detach() { follower_ = nullptr; }
  // It also answers as the clock interface's id.
  HRESULT QueryOther(REFIID iid, void** out) override {
    if (iid != IID_IKvClock) return E_NOINTERFACE;
    *out = static_cast<IKvSyncInput*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSink(IKvSyncSink* sink) override {
    if (follower_) follower_->SetSink(sink);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Enable(BOOL on) override { return follower_ ? follower_->Enable(on != 0) : E_UNEXPECTED; }

 private:
  MtcFollower* follower_;
};

}  // namespace

MtcFollower::MtcFollower(Transport* transport) : transport_(transport) {
  InitializeCriticalSection(&lock_);
  // Each starts with the one reference the follower keeps.
  clock_ = new (std::nothrow) FollowerClock(this);
  // Either allocation may fail and leave null, which is why the destructor and GetSyncInput test
  // for it.
  input_ = new (std::nothrow) SyncInput(this);
}

MtcFollower::~MtcFollower() {
  // The worker is ended first, since it uses the sink, the mixer and the lock. Clock and input are
  // detached before release because others may still hold them, and the lock goes last because
  // SetSink still enters it.
  Enable(false);
  if (clock_) static_cast<FollowerClock*>(clock_)->Detach();
  if (input_) static_cast<SyncInput*>(input_)->Detach();
  PlatComClear(clock_);
  PlatComClear(input_);
  SetSink(nullptr);
  PlatComClear(port_);
  DeleteCriticalSection(&lock_);
}

HRESULT MtcFollower::GetSyncInput(IKvSyncInput** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Without a chosen port there is nothing to follow, so the input is not handed out.
  if (portId_ == GUID{} || !input_) return KVS_NOTCONFIGURED;
  *out = input_;
  input_->AddRef();
  return S_OK;
}

void MtcFollower::SetSink(IKvSyncSink* sink) {
  // The new reference is taken first, so setting the same sink again cannot destroy it. The old
  // one is released outside the lock, because a final release may run the sink's own code.
  if (sink) sink->AddRef();
  PlatComPtr<IKvSyncSink> old;
  {
    PlatCriticalSectionLock hold(&lock_);
    old = PlatComPtr<IKvSyncSink>::Adopt(sink_);
    sink_ = sink;
  }
  old = nullptr;
}

IKvSyncSink* MtcFollower::Sink() {
  PlatCriticalSectionLock hold(&lock_);
  // The caller owns the added reference and adopts it. The sink can therefore be replaced while a
  // call to it is in progress.
  if (sink_) sink_->AddRef();
  return sink_;
}

void MtcFollower::Wake() {
  if (event_) SetEvent(event_);
}

// Rounds a time to the nearest sample and back to 100 ns units. At 48000 Hz, 1000 is 4.8 samples,
// becomes 5 and returns as 1042. With no sample rate the result is 0.
int64_t MtcFollower::Grid(int64_t t) const {
  if (sampleRate_ == 0) return 0;
  const double s = std::nearbyint(static_cast<double>(t) * 1e-7 * sampleRate_);
  return static_cast<int64_t>(std::nearbyint(s / sampleRate_ * 1e7));
}

int64_t MtcFollower::ClockTime() {
  if (!Locked()) return 0;
  // Parse changes the parser on another thread, so the code is read under the lock.
  PlatCriticalSectionLock hold(&lock_);
  return CodeTime(parser_.Assembled());
}

// Resets the parse state, asks the sink whether it is ready and starts the worker thread. A
// refusal returns before any event or thread exists, and the mixer reference is released by its
// local pointer.
HRESULT MtcFollower::StartWorker() {
  if (flags_.load() & kMtcEnabled) return S_OK;
  {
    PlatCriticalSectionLock hold(&lock_);
    parser_.Reset();
    goodSequences_ = 0;
    received_ = 0;
    previousReceived_ = 0;
    thresholdCopy_ = threshold_;
    sequenceDone_ = false;
  }
  flags_.fetch_and(~(kMtcLocked | kMtcCued | kMtcChasing | kMtcStopListening | kMtcClosing | kMtcLost | kMtcInSync |
                     kMtcInSyncCopy));
  PlatComPtr<IKVMixer> mixer;
  if (transport_) transport_->QueryInternalInterface(IID_IKVMixer, mixer.putVoid());
  // Without a mixer the rate stays 0, and Grid then turns all times into 0.
  WAVEFORMATEX format{};
  if (mixer) mixer->GetFormats(nullptr, &format);
  sampleRate_ = format.nSamplesPerSec;
  auto sink = PlatComPtr<IKvSyncSink>::Adopt(Sink());
  HRESULT hr = sink ? sink->CheckReady() : E_UNEXPECTED;
  sink = nullptr;
  if (FAILED(hr)) return hr;
  mixer_ = mixer.Detach();
  // A manual-reset event: the worker resets it itself after each wait. A wake that comes while the
  // worker is busy is therefore kept for its next wait.
  event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  timeoutMs_ = INFINITE;
  // Must be set before the thread exists, because WorkerLoop ends as soon as it finds the bit
  // clear.
  flags_.fetch_or(kMtcEnabled);
  thread_ = event_ ? CreateThread(nullptr, 0, WorkerEntry, this, 0, &threadId_) : nullptr;
  if (!thread_) {
    // Without a thread the bit is taken back, so a later Enable can try again.
    flags_.fetch_and(~kMtcEnabled);
    if (event_) CloseHandle(event_);
    event_ = nullptr;
    PlatComClear(mixer_);
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

void MtcFollower::StartListening() {
  const DWORD f = flags_.load();
  if (!(f & kMtcEnabled) || (f & kMtcListening)) return;
  {
    PlatCriticalSectionLock hold(&lock_);
    received_ = 0;
    // One complete code takes eight quarter frames and spans two frames. At 30 frames a second
    // that is about 666,667 / 8, or 83,333 units for each.
    _smpteval two{static_cast<LONG>(kind_), 0, 0, 0, 2, 0};
    quarterFrame_ = CodeTime(two) / 8;
    thresholdCopy_ = threshold_;
    goodSequences_ = 0;
  }
  DWORD expected = flags_.load();
  // Clearing and setting happen in one exchange, so the other thread's bits are not lost and no
  // state in between can be seen.
  while (!flags_.compare_exchange_weak(expected, (expected & ~0x304u) | kMtcListening)) {
  }
  if (transport_) transport_->SetReferenceClock(clock_, 0);
  Wake();
}

void MtcFollower::StopListening() {
  // The stop bits go up before the listening bits come down. Parse returns early on either of
  // them.
  flags_.fetch_or(kMtcStopListening | kMtcClosing);
  flags_.fetch_and(~(kMtcListening | kMtcLocked));
  if (transport_) transport_->SetReferenceClock(nullptr, 0);
  PlatCriticalSectionLock hold(&lock_);
  goodSequences_ = 0;
}

void MtcFollower::StopWorker() {
  if (!(flags_.load() & kMtcEnabled)) return;
  flags_.fetch_and(~0x1Fu);
  // The worker may be in a wait without limit, so it has to be woken to notice the changed flags.
  Wake();
  if (thread_) {
    // The thread must be gone before its event is closed and mixer_ released. This waits without
    // limit, so it must not be reached from the worker itself, for instance out of a sink call.
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
  }
  if (event_) CloseHandle(event_);
  event_ = nullptr;
  if (auto sink = PlatComPtr<IKvSyncSink>::Adopt(Sink())) sink->CheckReadyAgain();
  PlatComClear(mixer_);
}

// Switching off when not enabled does nothing. Switching on when already running is harmless too,
// as both steps test their own flag.
HRESULT MtcFollower::Enable(bool on) {
  if (!on) {
    if (flags_.load() & kMtcEnabled) {
      StopListening();
      StopWorker();
    }
    return S_OK;
  }
  KV_RETURN_IF_FAILED(StartWorker());
  StartListening();
  return S_OK;
}

// Takes over a settings record. A follower that is listening is stopped first and is not started
// again here, so the caller has to enable it afresh.
HRESULT MtcFollower::ApplySettings(const KVEXTSYNCSETTINGS* r) {
  if (!r) return E_POINTER;
  portId_ = r->portId;
  PlatComClear(port_);
  if (flags_.load() & kMtcListening) Enable(false);
  // An unknown kind falls back to 30 frames. It must be settled before SetOffset, which converts
  // with kind_.
  kind_ = r->kind >= 1 && r->kind <= 5 ? r->kind : KVSMPTE_30;
  _smpteval offset = r->offset;
  SetOffset(CodeTime(offset));
  _smpteval preRoll = r->preRoll;
  preRoll_ = CodeTime(preRoll);
  // A pre-roll shorter than a second leaves no time to cue.
  if (preRoll_ < kMinPreRoll) preRoll_ = kMinPreRoll;
  DWORD settings = 0;
  if (r->freeWheel) settings |= kMtcFreeWheel;
  if (r->positionFromFollowerA) settings |= kMtcPositionA;
  if (r->positionFromFollowerB) settings |= kMtcPositionB;
  if (r->listen) settings |= kMtcListenSetting;
  if (r->reportOnly) settings |= kMtcReportOnly;
  if (r->cueAhead) settings |= kMtcCueAhead;
  constexpr DWORD kSettingBits = kMtcFreeWheel | kMtcPositionA | kMtcPositionB | kMtcListenSetting | kMtcReportOnly |
                                 kMtcCueAhead;
  // Replaces just the setting bits. The run-state bits may be changed by another thread meanwhile,
  // and the loop retries until the exchange is made on their current value.
  DWORD expected = flags_.load();
  while (!flags_.compare_exchange_weak(expected, (expected & ~kSettingBits) | settings)) {
  }
  freeWheel_ = r->freeWheelTime;
  dropOut_ = r->dropOutTime;
  lookAhead_ = r->lookAheadFrames;
  threshold_ = r->lockThreshold;
  return S_OK;
}

void MtcFollower::ReadSettings(KVEXTSYNCSETTINGS* r, GUID* id) {
  std::memset(r, 0, sizeof *r);
  if (id) *id = portId_;
  r->portId = portId_;
  // The stored offset is returned, so one that was set negative reads back as its time of day
  // counted from midnight.
  r->offset = TimeCode(offset_, kind_);
  r->preRoll = TimeCode(preRoll_, kind_);
  r->kind = kind_;
  const DWORD f = flags_.load();
  r->freeWheel = FlagWord(f & kMtcFreeWheel);
  r->freeWheelTime = freeWheel_;
  r->freeWheelCode = TimeCode(freeWheel_, kind_);
  r->dropOutTime = dropOut_;
  r->dropOutCode = TimeCode(dropOut_, kind_);
  r->positionFromFollowerA = FlagWord(f & kMtcPositionA);
  r->positionFromFollowerB = FlagWord(f & kMtcPositionB);
  r->listen = FlagWord(f & kMtcListenSetting);
  r->reportOnly = FlagWord(f & kMtcReportOnly);
  r->cueAhead = FlagWord(f & kMtcCueAhead);
  r->lookAheadFrames = lookAhead_;
  r->lockThreshold = threshold_;
}

HRESULT MtcFollower::ApplyMetric(const KVEXTSYNCSETTINGS* r, IKvMIDIDriverManager* manager) {
  if (!r) return E_POINTER;
  // The port is looked up before ApplySettings, which releases port_ and may stop the follower.
  IKvMIDIInput* port = SettingsPort(r->port, r->portName, manager, &IKvMIDIDriverManager::FindMIDIInput);
  const HRESULT hr = ApplySettings(r);
  if (!port) {
    // No port: stop listening and forget it.
    Enable(false);
    portId_ = GUID{};
    return hr;
  }
  PlatComClear(port_);
  // The field takes over the reference that the lookup gave, and the next PlatComClear releases
  // it.
  port_ = port;
  // Settings without an id get the port's own, because Feed accepts events only when their port
  // matches portId_.
  if (portId_ == GUID{}) port_->GetInfo(reinterpret_cast<DWORD*>(&portId_));
  return hr;
}

void MtcFollower::ReadMetric(KVEXTSYNCSETTINGS* r) {
  ReadSettings(r, nullptr);
  r->port = port_;
  if (port_) {
    // The record carries a counted reference, which the reader has to release.
    port_->AddRef();
    port_->GetName(r->portName, 260);
    // Ends the name even if it fills the whole buffer.
    r->portName[259] = 0;
  }
}

HRESULT MtcFollower::ResumeListen() {
  {
    PlatCriticalSectionLock hold(&lock_);
    // Old cue point and half-read code are cleared before the stop bit is lifted, so Parse begins
    // again with a clean state.
    cuePoint_ = 0;
    received_ = 0;
    parser_.Reset();
  }
  flags_.fetch_and(~kMtcStopListening);
  return S_OK;
}

void MtcFollower::SetOffset(int64_t offset) {
  if (offset < 0) {
    // A negative offset counts back from midnight.
    const _smpteval zero{static_cast<LONG>(kind_), 0, 0, 0, 0, 0};
    _smpteval back = TimeCode(-offset, kind_);
    _smpteval day = zero;
    day.hours = 24;
    // At 30 frames an offset of minus one second is stored as 24:00:00:00 less 00:00:01:00, which
    // is 23:59:59:00.
    offset = CodeTime(day) - CodeTime(back);
  }
  offset_ = offset;
  offsetCode_ = TimeCode(offset, kind_);
}

// Passes short messages of the chosen port to Parse. Another port, missing events or a follower
// that is not enabled answers S_FALSE.
HRESULT MtcFollower::Feed(const GUID* port, const void* events) {
  if (!port || *port != portId_ || !events || !(flags_.load() & kMtcEnabled)) return S_FALSE;
  const auto* buffer = static_cast<const KvMidiInBuffer*>(events);
  DWORD at = 0;
  KvMidiInBuffer::Event e{};
  while (buffer->Read(at, e)) {
    if (e.count == 0 || e.bytes[0] == 0xF0) continue;  // SysEx is not time code
    DWORD message = 0;
    // The status byte lands lowest: the bytes F1 23 become 0x23F1. Bytes past the third are
    // ignored.
    for (DWORD i = 0; i < e.count && i < 3; ++i) message |= static_cast<DWORD>(e.bytes[i]) << (8 * i);
    Parse(message, static_cast<DWORD>(e.time / 10000), true);
  }
  return S_OK;
}

// Handles one quarter-frame message (status 0xF1). State is updated under the lock and the sink is
// called after it is released. A complete sequence can bring lock, wake the worker for the next
// cue step or, while chasing, confirm the position.
void MtcFollower::Parse(DWORD message, DWORD, bool stamped) {
  if ((message & 0xFF) != 0xF1) return;
  if (flags_.load() & (kMtcStopListening | kMtcClosing)) return;
  bool sequence;
  bool wrongKind = false;
  int64_t received;
  {
    PlatCriticalSectionLock hold(&lock_);
    sequence = parser_.Feed(message, kind_) == MtcQuarterFrames::kSequence;
    if (sequence) {
      if (parser_.ReceivedKind() == kind_) {
        // Counts good sequences in a row: with a threshold of 3 the third one locks. A sequence of
        // the wrong kind starts the count again from 0.
        ++goodSequences_;
        flags_.fetch_and(~kMtcWrongKind);
        if (goodSequences_ >= thresholdCopy_) flags_.fetch_or(kMtcLocked);
      } else {
        // Another rate than the one expected never locks.
        goodSequences_ = 0;
        flags_.fetch_and(~kMtcLocked);
        flags_.fetch_or(kMtcWrongKind);
        wrongKind = true;
      }
    }
    // Comes after the count and the lock bit are settled, because it reads both.
    TimingUpdate(stamped);
    received = received_.load();
  }
  if (sequence) {
    auto sink = PlatComPtr<IKvSyncSink>::Adopt(Sink());
    const HRESULT hr = sink ? sink->SetSyncStatus(received, wrongKind ? KVSYNC_WRONGKIND : KVSYNC_LOCKED) : S_OK;
    sink = nullptr;
    // A sink that refuses the status ends the parsing: with the stop bit set, Parse returns early
    // until the bit is cleared.
    if (FAILED(hr)) {
      flags_.fetch_and(~kMtcListenSetting);
      flags_.fetch_or(kMtcStopListening);
    }
  }
  if (sequence && !wrongKind) {
    // Recorded before the worker is woken for it.
    PlatCriticalSectionLock hold(&lock_);
    lastComplete_ = parser_.Assembled();
    sequenceDone_ = true;
  }
  // One snapshot serves the tests below. It is taken after the lock bit was decided, so it
  // includes a lock gained by this message.
  const DWORD f = flags_.load();
  if (sequence && !wrongKind) {
    if (f & kMtcChasing) {
      const int64_t moved = received - previousReceived_;
      // While chasing, time may only move forward, and by no more than the drop-out time since the
      // previous message. With dropOut_ at 5,000,000, a jump of 10,000,000 or any step back counts
      // as lost, and the worker is woken to stop the transport.
      if (moved >= 0 && moved <= dropOut_) {
        flags_.fetch_or(kMtcInSync);
        flags_.fetch_and(~kMtcInSyncCopy);
      } else {
        flags_.fetch_or(kMtcLost | kMtcStopListening);
        Wake();
      }
    } else if (!(f & kMtcCued)) {
      Wake();
    }
  }
  // With cue-ahead the start is requested here, on the feeding thread, once the code reaches the
  // cue point. This spares the delay of waking the worker.
  if ((f & kMtcCueAhead) && (f & kMtcCued) && !(f & kMtcChasing) && received >= cuePoint_ && (f & kMtcLocked)) {
    auto sink = PlatComPtr<IKvSyncSink>::Adopt(Sink());
    if (sink && SUCCEEDED(sink->SyncStartRequest(received))) {
      // Cued turns into chasing in one exchange, so the worker sees one or the other.
      DWORD expected = flags_.load();
      while (!flags_.compare_exchange_weak(expected, (expected & ~kMtcCued) | kMtcChasing)) {
      }
    }
  }
}

// Under the lock: the running time code and the received time.
void MtcFollower::TimingUpdate(bool stamped) {
  previousReceived_ = received_.load();
  // Before the first good sequence there is no usable code, so the received time stays 0.
  if (!(flags_.load() & kMtcLocked) && goodSequences_ == 0) {
    received_ = 0;
    running_ = _smpteval{};
    return;
  }
  // The drop-out check compares arrivals on the follower's own clock.
  if (stamped) lastData_ = KvGetMillisec();
  // Eight pieces give a fresh code. After four, one frame has passed, so the running code is moved
  // on by a frame until the next complete one replaces it.
  const DWORD pieces = parser_.Received();
  if (pieces == 8) {
    running_ = parser_.Assembled();
    runningTime_ = CodeTime(running_);
  } else if (pieces == 4) {
    KVSMPTE_IncrementByFrame(&running_, 0);
    runningTime_ = CodeTime(running_);
  }
  if (flags_.load() & kMtcCueAhead) {
    int64_t t = runningTime_;
    // Between frames the time advances by quarter frames. With 6 pieces, 6 % 4 = 2 quarter frames
    // are added to the frame counted at piece 4.
    if (pieces != 8 && pieces != 4) t += quarterFrame_ * (pieces % 4);
    t -= offset_;
    if (stamped) received_ = t < 0 ? 0 : t;
  } else {
    // Code and offset are each rounded to a sample before the subtraction, so the difference lies
    // between two sample positions. It can be negative here.
    received_ = Grid(runningTime_) - Grid(offset_);
  }
  // Waking on each message while locked lets the worker renew its drop-out wait.
  if (flags_.load() & kMtcLocked) Wake();
}

DWORD WINAPI MtcFollower::WorkerEntry(void* self) {
  static_cast<MtcFollower*>(self)->WorkerLoop();
  return 0;
}

// A failing cue stops listening: the transport could not follow.
HRESULT MtcFollower::CueAtCuePoint(IKvSyncSink* sink) {
  const HRESULT hr = sink->SyncCue(cuePoint_, 0, 0);
  if (FAILED(hr)) {
    sink->SyncStop();
    flags_.fetch_or(kMtcStopListening | kMtcClosing);
    Wake();
  } else {
    flags_.fetch_or(kMtcCued);
  }
  return hr;
}

// Takes one step towards a running transport, on the worker thread. S_FALSE means that no new
// sequence was there to act on. A failure makes WorkerLoop stop listening.
HRESULT MtcFollower::CueStep() {
  auto sink = PlatComPtr<IKvSyncSink>::Adopt(Sink());
  if (!sink) return E_UNEXPECTED;
  HRESULT result = S_OK;
  const int64_t received = received_.load();
  DWORD f = flags_.load();
  // The code has passed the cue point without a start, so that cue is useless and is undone. The
  // local copy is changed too, so the branches below choose a new cue point.
  if ((f & kMtcCued) && received > cuePoint_) {
    sink->SyncStop();
    flags_.fetch_and(~kMtcCued);
    f &= ~kMtcCued;
  }
  if (f & kMtcCueAhead) {
    if (f & kMtcChasing) {
      sink->SyncStop();
      flags_.fetch_and(~kMtcChasing);
    }
    cuePoint_ = received >= 0 ? received + preRoll_ : received;
    sink->SyncPrepare(cuePoint_);
    if (!(f & kMtcCued)) {
      result = CueAtCuePoint(sink.get());
    }
    return result;
  }
  // One step per complete sequence, however late the worker runs.
  if (!sequenceDone_.exchange(false)) {
    return S_FALSE;
  }
  // Without cue-ahead, successive sequences first prepare, then cue, then request the start. At 30
  // frames they come about 67 ms apart, so the start request follows some 133 ms after the
  // preparation, well inside the pre-roll of at least a second.
  if (!(f & (kMtcPrepared | kMtcCued | kMtcChasing))) {
    int64_t step = Grid(preRoll_);
    // Look-ahead is counted in quarter frames here: 12 at 30 frames adds 12 x 83,333, about 0.1 s.
    if (lookAhead_) step = Grid(step + quarterFrame_ * lookAhead_);
    cuePoint_ = received + step;
    if (cuePoint_ < 0) cuePoint_ = 0;
    if (sink->SyncPrepare(cuePoint_) == S_OK) flags_.fetch_or(kMtcPrepared);
  } else if ((f & kMtcPrepared) && !(f & (kMtcCued | kMtcChasing))) {
    flags_.fetch_and(~kMtcPrepared);
    result = CueAtCuePoint(sink.get());
  } else if ((f & kMtcCued) && !(f & kMtcChasing)) {
    if (SUCCEEDED(sink->SyncStartRequest(cuePoint_))) {
      DWORD expected = flags_.load();
      while (!flags_.compare_exchange_weak(expected, (expected & ~kMtcCued) | kMtcChasing)) {
      }
      // The mixer gets the distance still to go. With the cue point at 11 s and the code at 10.13
      // s that is 0.87 s, and a point already passed gives 0.
      const int64_t toGo = cuePoint_ - received;
      if (mixer_) mixer_->SetPosition(toGo < 0 ? 0 : toGo);
    }
  }
  return result;
}

void MtcFollower::WorkerLoop() {
  while (flags_.load() & kMtcEnabled) {
    // The timeout is used up by the wait and must be set again further down, otherwise the next
    // wait has no limit.
    WaitForSingleObject(event_, timeoutMs_.exchange(INFINITE));
    ResetEvent(event_);
    DWORD f = flags_.load();
    // Checked again after the wait, so that a wake from StopWorker does not lead into another cue
    // step.
    if (!(f & kMtcEnabled)) break;
    if (!(f & (kMtcStopListening | kMtcClosing)) && (f & kMtcLocked) && !(f & kMtcChasing)) {
      const HRESULT hr = CueStep();
      if (FAILED(hr)) {
        flags_.fetch_or(kMtcStopListening);
      } else if (hr == S_OK) {
        // Cueing has begun: from here a drop-out undoes it.
        flags_.fetch_or(kMtcInSync);
        flags_.fetch_and(~kMtcInSyncCopy);
      }
    }
    f = flags_.load();
    if (f & kMtcClosing) flags_.fetch_and(~kMtcListenSetting);
    if (!(f & (kMtcStopListening | kMtcClosing)) && !(f & kMtcLost)) {
      // The subtraction is narrowed to 32 bits before it is widened, so it survives the
      // millisecond counter wrapping: now 5 and last 0xFFFFFFFB give 10 ms, or 100,000 units.
      const int64_t gap = static_cast<int64_t>(static_cast<DWORD>(KvGetMillisec() - lastData_.load())) * 10000;
      int64_t tolerance = dropOut_;
      // Free-wheeling can only lengthen the tolerance, never shorten the drop-out time.
      if ((f & kMtcFreeWheel) && freeWheel_ > tolerance) tolerance = freeWheel_;
      // Silence counts as a loss only after cueing has begun. Until then there is nothing to undo.
      if ((f & kMtcInSync) && gap > tolerance) {
        flags_.fetch_or(kMtcLost | kMtcStopListening);
      } else {
        const DWORD ms = static_cast<DWORD>(tolerance / 10000);
        DWORD current = timeoutMs_.load();
        // Wakes the worker when the tolerance has run out, even if no message comes: 5,000,000
        // units become 500 ms. The wait is only ever shortened, so an earlier deadline stands.
        if (ms < current) timeoutMs_ = ms;
      }
    }
    if (flags_.load() & kMtcLost) {
      flags_.fetch_and(~kMtcLocked);
      flags_.fetch_or(kMtcLostOnce);
      auto sink = PlatComPtr<IKvSyncSink>::Adopt(Sink());
      // The sink is stopped before the cue and chase bits are cleared. Until then, they still show
      // the worker's side that a run is in progress.
      if (sink) sink->SyncStop();
      flags_.fetch_and(~(kMtcCued | kMtcChasing | kMtcInSync | kMtcInSyncCopy | kMtcPrepared));
      if (sink && sink->SetSyncStatus(-1, KVSYNC_LISTENING) == S_OK) {
        // Parse uses these on the feeding thread, so they are reset under the lock. A new lock
        // then needs the full number of good sequences again.
        PlatCriticalSectionLock hold(&lock_);
        goodSequences_ = 0;
        parser_.Reset();
        received_ = 0;
      }
      sink = nullptr;
      // Back to waiting for lock: listening goes on.
      flags_.fetch_and(~(kMtcLost | kMtcLocked | kMtcStopListening));
      // No drop-out deadline applies any more. The next wake comes from Parse.
      timeoutMs_ = INFINITE;
    }
  }
}

}  // namespace kvengine
