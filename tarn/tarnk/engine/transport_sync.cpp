// The transport's external sync and time code output: the operations the
// program calls (settings, enable, generate), the four operations the time
// code follower calls back through its sync sink (prepare, cue, start,
// stop) and the sync status word.
#include <cstring>

#include "platform/threads/sync.h"
#include "platform/threads/thread.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/engine/imixer.h"
#include "tarnk/engine/mtcfollower.h"
#include "tarnk/engine/mtcgenerator.h"
#include "tarnk/engine/transport.h"

namespace kvengine {

namespace {

// The three listening, lost and locked bits form one field under kTsSyncAll (0x10000 | 0x20000 |
// 0x40000 = 0x70000), so a change of state clears the whole field before it sets one bit. The two
// output bits above it belong to GenerateSync and change on their own.
constexpr DWORD kTsSyncListening = 0x10000;
constexpr DWORD kTsSyncLost = 0x20000;
constexpr DWORD kTsSyncLocked = 0x40000;
constexpr DWORD kTsSyncAll = 0x70000;
constexpr DWORD kTsSyncOutEnabled = 0x100000;
constexpr DWORD kTsSyncOutRunning = 0x200000;
constexpr DWORD kTsInternalRunning = 0x2;
constexpr DWORD kTsInternalCued = 0x4;
constexpr DWORD kTsInternalChase = 0x88;
constexpr DWORD kTsInternalChaseReverse = 0x100;
constexpr DWORD kTsReverseStatusRequest = 0x400000;
constexpr DWORD kTsTopBits = 0xE0000000u;
constexpr DWORD kTsPlayOrRecord = KVTR_PLAY | KVTR_RECORD;

}  // namespace

// Turns a status code into one of the three sync bits. Codes 4 and 5 both give kTsSyncLost, and a
// code outside 2 to 5 leaves the word as it was.
void Transport::SetSyncStatusWord(DWORD status) {
  DWORD bits;
  switch (status) {
    case 2: bits = kTsSyncLocked; break;
    case 3: bits = kTsSyncListening; break;
    case 4:
    case 5: bits = kTsSyncLost; break;
    default: return;
  }
  // Old bits out and new bit in happen in one exchange, so a reader doesn't catch the word with no
  // state or with two. When another thread changes the word first, expected is reloaded and the
  // mask applied again, which keeps that thread's bits.
  DWORD expected = syncStatus_.load();
  while (!syncStatus_.compare_exchange_weak(expected, (expected & ~kTsSyncAll) | bits)) {
  }
}

HRESULT Transport::PlayFromClientRequest(int64_t position) {
  if (!callback_) return E_FAIL;
  DWORD flags = 0;
  int64_t at = position;
  // The message gets flags by address, and whatever it leaves there goes on to PlayFrom. The
  // position goes through as given, even if at was changed.
  Message(KVTM_SYNCREQUESTPLAY, &flags, &at, 0);
  return PlayFrom(flags, position, 1);
}

// The follower's calls take the command lock like any start or stop; they
// give up when the follower is being switched off meanwhile, since whoever
// switches it off may hold the lock and wait for the follower's threads.
bool Transport::TakeCommandsForSync() {
  // A true return means the lock is held and the caller must release it on each way out; false
  // means it isn't held. The lock is only tried, not waited for, so the follower's enabled flag is
  // looked at again between tries.
  for (;;) {
    if (commands_.Acquire(0)) return true;
    if (!follower_ || !(follower_->Flags() & kMtcEnabled)) return false;
    SwitchToThread();
  }
}

HRESULT Transport::SwitchSyncOff() {
  const HRESULT hr = EnableExternalSync(0, 1);
  // Remembered only when switching off succeeded. S_FALSE for a transport without a follower
  // counts as success too.
  if (SUCCEEDED(hr)) reenableSync_ = true;
  return hr;
}

HRESULT Transport::RestoreSync() {
  if (!reenableSync_) return S_OK;
  // Cleared before the attempt, so a failed enable isn't repeated by the next call.
  reenableSync_ = false;
  return EnableExternalSync(1, 1);
}

HRESULT Transport::CanEnableExternalSync(DWORD kind) {
  if (!Initialised()) return E_UNEXPECTED;
  if (kind != 1) return E_NOTIMPL;
  PlatComPtr<IKvSyncInput> input;
  // Only asks whether an input can be had. The pointer lets it go on return and no state changes.
  const HRESULT hr = follower_ ? follower_->GetSyncInput(input.put()) : KVS_NOTCONFIGURED;
  return hr;
}

HRESULT Transport::EnableExternalSync(int on, DWORD kind) {
  if (!Initialised()) return E_UNEXPECTED;
  if (kind != 1) return E_NOTIMPL;
  if (!follower_) return S_FALSE;
  if (!on) {
    // Disabling comes first: a follower thread that spins in TakeCommandsForSync then sees the
    // flag gone and gives up, even if our caller holds the command lock.
    follower_->Enable(false);
    SetReferenceClock(nullptr, 0);
    syncStatus_.fetch_and(~kTsSyncAll);
    follower_->SetSink(nullptr);
    return S_OK;
  }
  PlatComPtr<IKvSyncInput> input;
  HRESULT hr = follower_->GetSyncInput(input.put());
  // Success codes other than S_OK end here as well, so nothing is enabled unless there really is
  // an input.
  if (hr != S_OK) return hr;
  auto sink = PlatComPtr<IKvSyncSink>::Adopt(NewSyncSink(this, 1));
  if (!sink) {
    return E_OUTOFMEMORY;
  }
  // The sink is in place before the input is enabled, so a callback that comes at once finds it.
  input->SetSink(sink.get());
  sink = nullptr;
  hr = input->Enable(TRUE);
  input = nullptr;
  if (FAILED(hr)) return hr;
  SetReferenceClock(follower_->Clock(), 0);
  // Enabling starts over at listening: lost and locked go out in the same exchange.
  DWORD expected = syncStatus_.load();
  while (!syncStatus_.compare_exchange_weak(expected, (expected & ~(kTsSyncLost | kTsSyncLocked)) | kTsSyncListening)) {
  }
  return S_OK;
}

HRESULT Transport::SetExternalSyncSettings(void* record, void*) {
  if (!follower_) return S_FALSE;
  KV_RETURN_IF_FAILED(follower_->ApplySettings(static_cast<const KVEXTSYNCSETTINGS*>(record)));
  ListenIfAsked();
  return S_OK;
}

void Transport::ListenIfAsked() {
  // Needs a follower; both callers have checked for one. If listening was asked for but failed,
  // the setting is cleared so that it doesn't claim a state the transport isn't in.
  if (follower_->WantsToListen() && FAILED(EnableExternalSync(1, 1))) follower_->ClearListenSetting();
}

HRESULT Transport::GetExternalSyncSettings(void* record, void* id) {
  if (!follower_) return S_FALSE;
  if (!record) return E_POINTER;
  follower_->ReadSettings(static_cast<KVEXTSYNCSETTINGS*>(record), static_cast<GUID*>(id));
  return S_OK;
}

HRESULT Transport::SyncSettingsMetric(bool set, void* record) {
  if (!follower_) return S_FALSE;
  auto* r = static_cast<KVEXTSYNCSETTINGS*>(record);
  if (!set) {
    follower_->ReadMetric(r);
    return S_OK;
  }
  KV_RETURN_IF_FAILED(
      follower_->ApplyMetric(r, static_cast<IKvMIDIDriverManager*>(static_cast<void*>(midiDriverManager_))));
  ListenIfAsked();
  return S_OK;
}

HRESULT Transport::GeneratorMetric(const void* record) {
  if (!generator_) return S_FALSE;
  return generator_->ApplySettings(static_cast<const KVMTCOUTSETTINGS*>(record),
                                   static_cast<IKvMIDIDriverManager*>(static_cast<void*>(midiDriverManager_)));
}

HRESULT Transport::FeedSyncInput(const GUID* port, void* events) {
  return follower_ ? follower_->Feed(port, events) : S_FALSE;
}

HRESULT Transport::ResumeListenForSync() {
  if (!Initialised()) return E_UNEXPECTED;
  return follower_ ? follower_->ResumeListen() : S_FALSE;
}

HRESULT Transport::SyncPrepare(int64_t position) {
  if (!TakeCommandsForSync()) return E_ABORT;
  // A chase begins at normal speed, forwards and without a loop, whatever the transport did
  // before.
  rate_ = 1.0;
  syncRequest_ = 0;
  reverse_ = false;
  _tag_looppoint copy;
  {
    // The loop is copied under the position lock, so that the mixer can be called after the lock
    // is let go.
    PlatCriticalSectionLock hold(&positionLock_);
    loop_.looping = loop_.loopingCopy = 0;
    copy = loop_;
  }
  if (mixer_) {
    mixer_->SetPlaybackRate(1.0, 0);
    mixer_->SetPosition(-1);
    mixer_->SetLoop(-1, -1, 1, &copy);
  }
  DWORD flags = syncRequest_;
  int64_t at = position;
  const LONG answer = Message(KVTM_SYNCPREPARE, &flags, &at, 0);
  // What the client leaves in flags is kept for SyncCue, which offers it to the client again.
  syncRequest_ = flags;
  if (answer < 0) Message(KVTM_SYNCPREPAREFAILED, &flags, &at, static_cast<DWORD>(answer));
  commands_.Release();
  return answer;
}

HRESULT Transport::SyncCue(int64_t position, int64_t a, int64_t) {
  if (!TakeCommandsForSync()) return E_ABORT;
  DWORD flags = syncRequest_;
  int64_t at = position;
  const LONG answer = Message(KVTM_SYNCCUE, &flags, &at, 0);
  if (answer == KVS_NOTHINGDONE || answer < 0) {
    commands_.Release();
    return answer;
  }
  // The request is stored in two parts, and bit 16 falls between them: 0x80010003 gives low 0x0003
  // and high 0x80000000. SyncStart and SyncStopBody join them again to 0x80000003.
  requestLow_ = flags & 0xFFFF;
  requestHigh_ = flags & ~0x1FFFFu;
  {
    PlatCriticalSectionLock hold(&positionLock_);
    anchorPosition_ = position_ = position;
  }
  HRESULT hr = S_OK;
  if (mixer_) {
    mixer_->SetPosition(a);
    if (flags & kTsPlayOrRecord) hr = mixer_->CuePorts(position, 1);
  }
  // The cued flag lets SyncStopBody act on a transport that is cued but not yet running. A failed
  // port cue takes it back after the client has been told.
  internalFlags_ |= kTsInternalCued;
  if (FAILED(hr)) {
    Message(KVTM_SYNCSTOPPED, &flags, nullptr, 0);
    internalFlags_ &= ~kTsInternalCued;
  }
  commands_.Release();
  return hr;
}

HRESULT Transport::SyncStart(int64_t position) {
  if (!TakeCommandsForSync()) return E_ABORT;
  const DWORD request = requestHigh_.load() | requestLow_.load();
  {
    // Clock and position change together under the lock, so that a position worked out from the
    // pair doesn't mix an old value with a new one.
    PlatCriticalSectionLock hold(&positionLock_);
    anchorClock_ = startClock_ = ClockNow();
    anchorPosition_ = position_ = position;
  }
  HRESULT hr = S_OK;
  if ((request & kTsPlayOrRecord) && mixer_) hr = mixer_->StartPorts(position, 1);
  if (FAILED(hr)) {
    commands_.Release();
    return hr;
  }
  // Running before the status says so: a reader that sees the status reads
  // the chased position.
  internalFlags_ = (internalFlags_ & ~kTsInternalCued) | kTsInternalRunning;
  // Only a request with one of the top three bits set marks the transport as running and
  // externally started.
  if (request & kTsTopBits) {
    status_.fetch_or(KVTS_RUNNING | KVTS_EXTERNALSTART | ((request & kTsReverseStatusRequest) ? KVTS_REVERSE : 0));
    internalFlags_ |= kTsInternalChase | ((request & kTsReverseStatusRequest) ? kTsInternalChaseReverse : 0);
    // The short timeout and the set event go together; SyncStopBody puts back the endless timeout
    // (-1) and resets the event.
    waitTimeoutMs_ = 1;
    if (wakeEvent_) SetEvent(wakeEvent_);
  }
  if (status_.load() & (KVTS_RUNNING | KVTS_RECORDING)) {
    DWORD flags = request;
    int64_t at = position;
    const LONG answer = Message(KVTM_SYNCSTARTED, &flags, &at, 0);
    if (answer < 0) {
      // The client refused, so the start is undone. The body is called directly because this
      // thread already holds the command lock.
      SyncStopBody();
      commands_.Release();
      return answer;
    }
  }
  commands_.Release();
  return S_OK;
}

HRESULT Transport::SyncStop() {
  if (!TakeCommandsForSync()) return E_ABORT;
  const HRESULT hr = SyncStopBody();
  commands_.Release();
  return hr;
}

// The caller must hold the command lock. Gives S_FALSE when the transport is neither running nor
// cued.
HRESULT Transport::SyncStopBody() {
  if (!(status_.load() & KVTS_RUNNING) && !(internalFlags_ & kTsInternalCued)) return S_FALSE;
  DWORD flags = requestHigh_.load() | requestLow_.load();
  const LONG answer = Message(KVTM_SYNCSTOPPING, &flags, nullptr, 0);
  // A negative answer from the client calls the stop off before anything has changed.
  if (answer < 0) return answer;
  // The ports stop as at any stop, so that a lost signal leaves nothing
  // playing.
  if (mixer_) {
    if (flags & kTsPlayOrRecord) mixer_->StopPorts();
    mixer_->SetPosition(0);
  }
  {
    PlatCriticalSectionLock hold(&positionLock_);
    anchorClock_ = ClockNow();
  }
  internalFlags_ &= ~(kTsInternalRunning | kTsInternalCued | kTsInternalChase | kTsInternalChaseReverse);
  status_.fetch_and(~(KVTS_RUNNING | KVTS_EXTERNALSTART | KVTS_REVERSE));
  waitTimeoutMs_ = static_cast<DWORD>(-1);
  if (wakeEvent_) ResetEvent(wakeEvent_);
  // The stored request is cleared for the next cue; the last message still carries it in flags.
  requestLow_ = 0;
  requestHigh_ = 0;
  Message(KVTM_SYNCSTOPPED, &flags, nullptr, 0);
  return S_OK;
}

HRESULT Transport::CanGenerateSync(DWORD kind) {
  if (!Initialised()) return E_UNEXPECTED;
  if (kind != 1) return E_NOTIMPL;
  // The condition groups as (generator_ && Configured()), so a missing generator also answers
  // KVS_NOTCONFIGURED.
  return generator_ && generator_->Configured() ? S_OK : KVS_NOTCONFIGURED;
}

HRESULT Transport::GenerateSync(int on, DWORD kind) {
  if (!Initialised()) return E_UNEXPECTED;
  if (kind != 1) return E_NOTIMPL;
  if (!generator_) return S_FALSE;
  if (!on) {
    generator_->Close();
    syncStatus_.fetch_and(~(kTsSyncOutEnabled | kTsSyncOutRunning));
    return S_OK;
  }
  int64_t length;
  {
    // Only the copy is made under the lock; the generator is called without it.
    PlatCriticalSectionLock hold(&positionLock_);
    length = length_;
  }
  generator_->SetLength(length);
  const int64_t position = PlayPosition();
  const HRESULT opened = generator_->Open(position);
  if (opened != S_OK) return opened;
  syncStatus_.fetch_or(kTsSyncOutEnabled);
  // Output enabled during a run starts at once from the same position. If that start doesn't give
  // S_OK, the output stays enabled without the running bit and the call still succeeds.
  if ((status_.load() & (KVTS_RUNNING | KVTS_RECORDING)) && generator_->Start(position) == S_OK)
    syncStatus_.fetch_or(kTsSyncOutRunning);
  return S_OK;
}

}  // namespace kvengine
