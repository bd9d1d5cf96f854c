// The transport's play state machine: starting, stopping and seeking a
// run, the rate, the play position (which runs from an anchor and wraps in
// the loop), and the worker that ends a run at the project end or when the
// output device fails.
#include "platform/threads/sync.h"
#include "platform/threads/wait.h"
#include "tarnk/core/startup/timebase.h"
#include "tarnk/engine/imixer.h"
#include "tarnk/engine/mtcfollower.h"
#include "tarnk/engine/mtcgenerator.h"
#include "tarnk/engine/transport.h"

namespace kvengine {

namespace {

// Runs start through PlayFrom, which calls Prepare and then StartProper, and end through
// EndPlayback, which calls StopBody; the client hears of the steps through Message and can refuse
// some of them. Start, stop and seek hold commands_, which one thread may take again, so that they
// can nest. Positions are in units of 100 ns, 10000 to the millisecond, and positionLock_ guards
// them with their anchor and the loop. The worker judges the end by the stored position_, and
// sleeps and wakes by waitTimeoutMs_ and wakeEvent_.
constexpr DWORD kPlayInternalRunning = 0x2;
constexpr DWORD kPlayInternalStopping = 0x10;
constexpr DWORD kPlayRestart = 0x100000;
constexpr DWORD kPlayReverse = 0x200000;
constexpr DWORD kPlayReverseStatus = 0x400000;
constexpr DWORD kPlayKeepMixer = 0x10000;
constexpr DWORD kPlayRecordOrPlay = KVTR_RECORD | KVTR_PLAY;
constexpr DWORD kPlayTopThree = 0xE0000000u;
constexpr DWORD kPlayExternal = 0x8000;
constexpr DWORD kPlayMsgRequest = 0x2000;

bool PlayRecordsForReal(DWORD flags) { return (flags & KVTR_RECORD) && !(flags & KVTR_MONITORONLY); }
bool PlayPlaysOrRecords(DWORD flags) { return (flags & KVTR_PLAY) || PlayRecordsForReal(flags); }

}  // namespace

// Callers such as PlayPosition already hold positionLock_, so the lock must let the same thread in
// again. Without a reference clock, or when it fails, KvGetMillisec answers instead.
DWORD Transport::ClockNow() {
  PlatCriticalSectionLock hold(&positionLock_);
  DWORD ms = 0;
  if (referenceClock_ && SUCCEEDED(referenceClock_->GetTimeMs(&ms))) return ms;
  return KvGetMillisec();
}

// Without a callback the answer is 0, which the callers here take as consent.
LONG Transport::Message(DWORD message, DWORD* flags, void* data, DWORD extra) {
  if (!callback_) return 0;
  return callback_(this, message, flags, callbackContext_, data, extra);
}

// Call with positionLock_ held. Wrapping into the loop and the cap at length_ apply to forward
// runs with a mixer; otherwise the position is stored as given. The anchor test keeps a run that
// began beyond the loop from being pulled back into it.
void Transport::PositionSet(int64_t position) {
  if (mixer_ && !reverse_) {
    const int64_t start = loop_.startTime;
    const int64_t length = loop_.lengthTime;
    const int64_t end = start + length;
    // Unlimited passes are -1: compared as unsigned they never run out.
    const bool passesLeft = loopPasses_ < static_cast<DWORD>(loop_.maxPasses);
    if (loop_.looping && passesLeft && anchorPosition_ <= end && position >= start && position >= end &&
        length > 0) {
      // With a loop from 20,000,000 of length 10,000,000, position 34,000,000 becomes 20,000,000 +
      // 14,000,000 % 10,000,000 = 24,000,000. The anchor is then moved so that the next elapsed
      // time gives the wrapped position: with anchorPosition_ 0, anchorClock_ becomes now - 2400
      // ms.
      position = start + (position - start) % length;
      ++loopPasses_;
      const DWORD now = ClockNow();
      if (position >= anchorPosition_) {
        anchorClock_ = now - static_cast<DWORD>((position - anchorPosition_) / 10000);
      } else {
        anchorClock_ = now - static_cast<DWORD>(position / 10000);
        anchorPosition_ = 0;
      }
    }
    if (position > length_) position = length_;
  }
  position_ = position;
}

// Uses the first source that applies: received time code, the mixer's clock, or the time since the
// anchor. Only the last goes through PositionSet, so the mixer's time is stored without wrapping
// or capping. When no run is on, the last stored position is returned.
int64_t Transport::PlayPosition() {
  // A run that external sync started goes where the time code says.
  if ((internalFlags_ & kPlayInternalRunning) && (syncStatus_.load() & 0x40000) && (status_.load() & kPlayExternal) &&
      follower_ && follower_->Locked()) {
    const int64_t at = follower_->ReceivedTime();
    PlatCriticalSectionLock hold(&positionLock_);
    position_ = at;
    return at;
  }
  PlatCriticalSectionLock hold(&positionLock_);
  if (!(internalFlags_ & kPlayInternalRunning)) return position_;
  int64_t from = 0;
  DWORD arg = 0;
  if (mixer_ && SUCCEEDED(mixer_->GetClockTime(&from, &arg))) {
    position_ = from;
  } else {
    // The subtraction is done in DWORD so that it survives the millisecond count wrapping: anchor
    // 0xFFFFFFF0 and now 0x10 give 0x20, or 32 ms. Widening comes before the multiplication, which
    // would overflow 32 bits after about seven minutes.
    const int64_t elapsed = static_cast<int64_t>(static_cast<DWORD>(ClockNow() - anchorClock_)) * 10000;
    int64_t p;
    if (reverse_) {
      // A reverse run ends at exactly 0: it never steps past the start.
      p = anchorPosition_ - elapsed;
      if (p < 0) p = 0;
    } else {
      p = anchorPosition_ + elapsed;
    }
    PositionSet(p);
  }
  // Truncation would turn a product just below a whole number into the frame before, hence the
  // 1e-5. At frameRate_ 25, position 10,000,000 gives 25.00001 and so frame 25.
  currentFrame_ = static_cast<int64_t>(static_cast<double>(position_) * 1e-7 * frameRate_ + 1e-5);
  return position_;
}

HRESULT Transport::RequestPlayFrom(int64_t position) {
  DWORD flags = 0;
  int64_t at = position;
  const LONG answer = Message(kPlayMsgRequest, &flags, &at, 0);
  if (answer < 0) return answer;
  return PlayFrom(flags, at, 1);
}

// Passing the whole stored high request meets the full-stop test in StopBody, so the run ends and
// not just a part of it.
HRESULT Transport::StopCurrent() { return EndPlayback(requestHigh_.load()); }

HRESULT Transport::StartPlayback(DWORD flags, int64_t position) {
  if (!Initialised()) return E_UNEXPECTED;
  return PlayFrom(flags, position, 1);
}

HRESULT Transport::StopPlayback(DWORD flags) {
  if (!Initialised()) return E_UNEXPECTED;
  return EndPlayback(flags);
}

// The command lock is held from the stop of an old run to the end of the new start, so no other
// thread's start, stop or seek comes between them. A running transport is left alone, with S_OK,
// unless kPlayRestart is given.
HRESULT Transport::PlayFrom(DWORD flags, int64_t position, DWORD mode) {
  if (!Initialised()) return E_UNEXPECTED;
  commands_.Acquire(INFINITE);
  if (status_.load() & KVTS_RUNNING) {
    if (!(flags & kPlayRestart)) {
      commands_.Release();
      return S_OK;
    }
    const HRESULT hr = EndPlayback(requestHigh_.load() | requestLow_.load());
    if (FAILED(hr)) {
      status_.fetch_and(~KVTS_RUNNING);
      commands_.Release();
      return hr;
    }
  }
  // Bit 0x10000, kPlayKeepMixer, is kept in neither half, which is why it is added again from
  // flags for StartProper.
  requestLow_ = flags & 0xFFFF;
  requestHigh_ = flags & ~0x1FFFFu;
  {
    PlatCriticalSectionLock hold(&positionLock_);
    anchorPosition_ = position_ = position;
    anchorClock_ = 0;
    currentFrame_ = static_cast<int64_t>(static_cast<double>(position) * 1e-7 * frameRate_ + 1e-5);
    lastReportedFrame_ = -1;
  }
  reverse_ = (flags & kPlayReverse) != 0;
  HRESULT hr = Prepare(position, mode, flags);
  // Only S_OK goes on: a positive answer to KVTM_STARTING comes back from Prepare as a success
  // code, yet skips the start.
  if (hr == S_OK) {
    // StartProper reads the anchor from ClockNow, so the clock has to be chosen before it; an
    // anchor from one clock cannot be compared with another.
    SelectReferenceClock();
    if (adviseClock_) AdviseClockRestartPeriodic(adviseClock_);
    hr = StartProper(position, mode, requestLow_.load() | requestHigh_.load() | (flags & kPlayKeepMixer));
  }
  commands_.Release();
  return hr;
}

// A refusal or failure here is followed by KVTM_STOPPED, so that the client learns the run will
// not come. A positive answer ends the start without that message.
HRESULT Transport::Prepare(int64_t position, DWORD mode, DWORD flags) {
  DWORD f = flags;
  int64_t at = position;
  const LONG answer = Message(KVTM_STARTING, &f, &at, 0);
  if (answer > 0) return answer;
  if (answer < 0) {
    Message(KVTM_STOPPED, &f, nullptr, 0);
    return answer;
  }
  _tag_looppoint copy;
  bool looping;
  {
    // The loop is copied so that the mixer can be called outside the lock, and so that turning
    // looping off for one start leaves loop_ as it was set. PositionSet makes the same exception
    // through its anchor test.
    PlatCriticalSectionLock hold(&positionLock_);
    copy = loop_;
    looping = loop_.looping != 0;
    loopPasses_ = 0;
  }
  if (looping && mixer_) {
    // A start beyond the loop plays on without looping.
    if (position > copy.startTime + copy.lengthTime) copy.looping = copy.loopingCopy = 0;
    mixer_->SetLoop(-1, -1, copy.kind == KVLOOP_KIND_FRAMES ? 2 : 1, &copy);
  }
  // The user's own start switches following external time code off for
  // the run; the stop switches it back on.
  if (PlayPlaysOrRecords(flags) && (syncStatus_.load() & 0x50000)) {
    const HRESULT hr = SwitchSyncOff();
    if (FAILED(hr)) {
      Message(KVTM_STOPPED, &f, nullptr, 0);
      return hr;
    }
  }
  if (!(flags & kPlayKeepMixer) && mixer_) {
    mixer_->SetPosition(0);
    if ((flags & kPlayRecordOrPlay) == KVTR_RECORD) {
      mixer_->CuePorts(position, mode);
    } else if (flags & KVTR_PLAY) {
      const HRESULT hr = mixer_->CuePorts(position, mode);
      if (FAILED(hr)) {
        Message(KVTM_STOPPED, &f, nullptr, 0);
        return hr;
      }
    }
  }
  const HRESULT video = VideoPlayStep(VideoStep::Cue, flags, position);
  if (FAILED(video)) {
    Message(KVTM_STOPPED, &f, nullptr, 0);
    return video;
  }
  return S_OK;
}

// The status bits are set only after the ports and the video have started, so an early failure
// does not set them. The client is told last, with the run already on.
HRESULT Transport::StartProper(int64_t position, DWORD mode, DWORD flags) {
  DWORD timeout = 100;
  int64_t latency = 0;
  DWORD buffers = 0;
  // The worker sleeps for half the mixer's latency: 800,000 units, or 80 ms, give 40 ms. The 100
  // ms stand when the mixer reports none.
  if (mixer_ && SUCCEEDED(mixer_->GetLatency(&latency, &buffers)) && latency > 0)
    timeout = static_cast<DWORD>(latency / 2 / 10000);
  waitTimeoutMs_ = timeout;
  if (!(flags & kPlayKeepMixer) && (flags & kPlayRecordOrPlay) && mixer_)
    KV_RETURN_IF_FAILED(mixer_->StartPorts(position, mode));
  KV_RETURN_IF_FAILED(VideoPlayStep(VideoStep::Start, flags, position));
  if (PlayRecordsForReal(flags)) status_.fetch_or(KVTS_RECORDING);
  if (flags & kPlayTopThree) status_.fetch_or(KVTS_RUNNING | ((flags & kPlayReverseStatus) ? KVTS_REVERSE : 0));
  {
    PlatCriticalSectionLock hold(&positionLock_);
    // Taken after the ports have started, so that start-up time is not counted as played, and
    // before kPlayInternalRunning lets PlayPosition count from it.
    anchorClock_ = startClock_ = ClockNow();
  }
  internalFlags_ |= kPlayInternalRunning;
  // After a full stop the worker waits without a time-out, so it has to be woken to pick up the
  // new one.
  if (wakeEvent_) SetEvent(wakeEvent_);
  if (PlayPlaysOrRecords(flags) && rate_ == 1.0 && (syncStatus_.load() & 0x100000) && generator_ &&
      generator_->Start(position) == S_OK)
    syncStatus_.fetch_or(0x200000);
  if (status_.load() & (KVTS_RUNNING | KVTS_RECORDING)) {
    DWORD f = flags;
    int64_t at = position;
    const LONG answer = Message(KVTM_STARTED, &f, &at, 0);
    // The run is already on, so a refusal has to go through StopBody to take it down again.
    if (answer < 0) {
      StopBody(flags, 0);
      return answer;
    }
    requestLow_ = f & 0xFFFF;
    requestHigh_ = f & ~0x1FFFFu;
  }
  return S_OK;
}

// Returns S_FALSE while a change is under way and KVS_NOTHINGDONE when nothing runs. The command
// lock does not keep out a nested stop on the same thread, for example from the client's callback;
// KVTS_CHANGING does.
HRESULT Transport::EndPlayback(DWORD flags) {
  commands_.Acquire(INFINITE);
  HRESULT hr;
  const DWORD status = status_.load();
  if (!Initialised()) {
    hr = E_UNEXPECTED;
  } else if (status & KVTS_CHANGING) {
    hr = S_FALSE;
  } else if (!(internalFlags_ & kPlayInternalRunning) ||
             !(status & (KVTS_RUNNING | KVTS_MONITORING | KVTS_RECORDING))) {
    hr = KVS_NOTHINGDONE;
  } else {
    status_.fetch_or(KVTS_CHANGING);
    internalFlags_ |= kPlayInternalStopping;
    if (status & kPlayExternal) {
      EnableExternalSync(0, 1);
      status_.fetch_and(~kPlayExternal);
      reenableSync_ = false;
    }
    hr = StopBody(flags, 0);
    // A result of 1 means that the client plays on, so sync is not restored yet.
    if (hr == S_OK) hr = RestoreSync();
    status_.fetch_and(~KVTS_CHANGING);
    internalFlags_ &= ~kPlayInternalStopping;
  }
  commands_.Release();
  return hr;
}

// Call with commands_ held. A negative answer to KVTM_STOPPING refuses the stop and leaves the run
// on, 1 keeps it playing to the length the client wrote, and anything else stops the parts named
// in flags.
HRESULT Transport::StopBody(DWORD flags, DWORD reason) {
  DWORD f = flags;
  int64_t length;
  {
    PlatCriticalSectionLock hold(&positionLock_);
    length = length_;
  }
  const LONG answer = Message(KVTM_STOPPING, &f, &length, reason);
  if (answer < 0) return answer;
  if (answer != 1 && (syncStatus_.load() & 0x200000) && generator_) {
    generator_->Stop();
    syncStatus_.fetch_and(~0x200000u);
  }
  if (answer == 1) {
    // The client keeps playing with the length it wrote: the transport
    // keeps it too, so that the worker does not stop at the old end again.
    if (length >= 0) {
      PlatCriticalSectionLock hold(&positionLock_);
      length_ = length;
    }
    if (mixer_) mixer_->SetOutputValue(length);
    return 1;
  }
  if (!(flags & kPlayKeepMixer) && (flags & kPlayRecordOrPlay) && mixer_)
    KV_RETURN_IF_FAILED(mixer_->StopPorts());
  KV_RETURN_IF_FAILED(VideoPlayStep(VideoStep::Stop, flags, 0));
  if (PlayRecordsForReal(flags)) status_.fetch_and(~KVTS_RECORDING);
  const DWORD high = requestHigh_.load();
  // The run ends once flags cover all that is still requested. With requestHigh_ 0xC0000000, a
  // stop with 0x40000000 leaves 0x80000000 requested and the run on; a further stop with
  // 0x80000000 then ends it.
  if ((flags & high) == high) {
    status_.fetch_and(~(KVTS_RUNNING | kPlayExternal));
    internalFlags_ &= ~kPlayInternalRunning;
    waitTimeoutMs_ = static_cast<DWORD>(-1);
    if (wakeEvent_) ResetEvent(wakeEvent_);
    SetReferenceClock(nullptr, 1);
  }
  requestLow_.fetch_and(~(flags & 0xFFFF));
  requestHigh_.fetch_and(~(flags & ~0x1FFFFu));
  if (PlayPlaysOrRecords(flags)) {
    DWORD g = flags & ~kPlayKeepMixer;
    Message(KVTM_STOPPED, &g, nullptr, reason);
  }
  return S_OK;
}

// Works only on a run that is on and not changing; otherwise it returns S_FALSE and leaves loop
// and end alone. Position -1 changes the loop or end without moving, and -1 in the region's start
// or length keeps the old value.
HRESULT Transport::Seek(DWORD flags, int64_t position, int64_t end, DWORD mode, const _tag_looppoint* region) {
  if (!Initialised()) return E_UNEXPECTED;
  HRESULT result = S_FALSE;
  commands_.Acquire(INFINITE);
  if (!(status_.load() & KVTS_CHANGING) && (internalFlags_ & kPlayInternalRunning)) {
    const int64_t current = PlayPosition();
    _tag_looppoint copy{};
    if (region) {
      PlatCriticalSectionLock hold(&positionLock_);
      if (region->startTime != -1) loop_.startTime = region->startTime;
      if (region->lengthTime != -1) loop_.lengthTime = region->lengthTime;
      loop_.maxPasses = region->maxPasses;
      loop_.looping = loop_.loopingCopy = region->looping;
      const int64_t target = position == -1 ? current : position;
      // For a loop from 20,000,000 of length 10,000,000, a target of 30,000,000 or more turns
      // looping off; one before the loop leaves it on, since the run can still reach it.
      if (loop_.lengthTime == 0 || target >= loop_.startTime + loop_.lengthTime) loop_.looping = loop_.loopingCopy = 0;
      // The caller's region is read only here; the mixer gets the settled copy.
      copy = *region;
      copy.looping = copy.loopingCopy = loop_.looping;
    }
    if (end >= 0) {
      PlatCriticalSectionLock hold(&positionLock_);
      length_ = end;
    }
    if (position >= 0 && (syncStatus_.load() & 0x40000)) SwitchSyncOff();
    {
      PlatCriticalSectionLock hold(&deviceLock_);
      const DWORD running = requestHigh_.load() & kPlayRecordOrPlay;
      if (running == KVTR_RECORD) {
        result = E_FAIL;
      } else if (running && mixer_) {
        if (position == -1) {
          result = mixer_->SetLoop(-1, -1, mode, region ? &copy : nullptr);
        } else {
          result = mixer_->SeekPorts(position, end, mode, region ? &copy : nullptr);
          if (end > 0) mixer_->SetOutputValue(end);
        }
      } else {
        result = S_OK;
      }
    }
    if (SUCCEEDED(result) && position >= 0) {
      const HRESULT video = VideoPlayStep(VideoStep::Seek, requestHigh_.load() | flags, position);
      if (FAILED(video)) {
        commands_.Release();
        return video;
      }
    }
    if (SUCCEEDED(result)) {
      PlatCriticalSectionLock hold(&positionLock_);
      if (position >= 0) {
        // The anchor goes first because PositionSet compares with it and may move it when the
        // target wraps.
        anchorClock_ = ClockNow();
        anchorPosition_ = position;
        PositionSet(position);
      } else if (loop_.looping && loop_.lengthTime > 0 && current >= loop_.startTime + loop_.lengthTime) {
        anchorClock_ = ClockNow();
        anchorPosition_ = current;
      }
      if (end >= 0) length_ = end;
    }
    if (SUCCEEDED(result) && position >= 0 && adviseClock_) AdviseClockRestartPeriodic(adviseClock_);
    if (SUCCEEDED(result) && position >= 0 && (flags & KVTR_PLAY) && (syncStatus_.load() & 0x100000) && generator_ &&
        generator_->Start(position) == S_OK)
      syncStatus_.fetch_or(0x200000);
  }
  commands_.Release();
  return result;
}

// The sign sets KVTS_REVERSE only; reverse_, which steers PlayPosition, comes from the play flags.
// Without a mixer the result is S_FALSE, but rate_ is kept and helps to decide in StartProper
// whether time code is generated.
HRESULT Transport::SetRate(double rate, DWORD flags) {
  const bool reverse = rate < 0;
  rate_ = rate;
  if (reverse)
    status_.fetch_or(KVTS_REVERSE);
  else
    status_.fetch_and(~KVTS_REVERSE);
  if (syncStatus_.load() & 0x50000) SwitchSyncOff();
  // Time code output runs at the normal rate only.
  if ((syncStatus_.load() & 0x200000) && generator_) {
    generator_->Stop();
    syncStatus_.fetch_and(~0x200000u);
  }
  return mixer_ ? mixer_->SetPlaybackRate(rate, flags) : S_FALSE;
}

// The worker sleeps until woken or its time-out passes and then services
// the transport once.
void Transport::WorkerLoop() {
  for (;;) {
    WaitForSingleObject(wakeEvent_, waitTimeoutMs_.load(std::memory_order_acquire));
    if (!(status_.load(std::memory_order_acquire) & KVTS_INITIALISED)) return;
    ServiceWorker();
    ResetEvent(wakeEvent_);
  }
}

// Ends a run when the output device fails or the position has reached the
// project's end (the start, in reverse), ends a preview at its end and fires
// due advises. The positions are those last read: the program and the mixer
// read them continuously while playing.
void Transport::ServiceWorker() {
  const DWORD status = status_.load(std::memory_order_acquire);
  if (!(status & KVTS_INITIALISED)) return;
  PlatComPtr<IKVMixer> mixer;
  {
    // A reference of its own keeps the mixer alive through the query without holding the lock over
    // the call.
    PlatCriticalSectionLock hold(&positionLock_);
    mixer = PlatComPtr<IKVMixer>(mixer_);
  }
  const bool deviceFailed = mixer && mixer->QueryState8000000() == S_OK;
  mixer = nullptr;
  if (deviceFailed) {
    if (status & KVTS_RUNNING) {
      commands_.Acquire(INFINITE);
      // StopBody is called directly because EndPlayback would give the client reason 0 instead of
      // KVERR_MIXTIMEOUT.
      if (status_.load() & KVTS_RUNNING) StopBody(requestHigh_.load(), static_cast<DWORD>(KVERR_MIXTIMEOUT));
      commands_.Release();
    }
    if (status & KVTS_PREVIEW) {
      commands_.Acquire(INFINITE);
      if (status_.load() & KVTS_PREVIEW) PreviewStopBody(0xF0000000u, KVERR_MIXTIMEOUT, false);
      commands_.Release();
    }
    return;
  }
  // Each end is decided again under the command lock before it is acted
  // on: meanwhile a command (or the client's answer to another round's stop)
  // may have moved the end, stopped the run or started another.
  auto playEnded = [this] {
    const DWORD now = status_.load(std::memory_order_acquire);
    if (!(now & (KVTS_RUNNING | KVTS_RECORDING)) || (now & (KVTS_REVERSE | kPlayExternal))) return false;
    PlatCriticalSectionLock hold(&positionLock_);
    return reverse_ ? position_ == 0 : (!loop_.looping && position_ >= length_);
  };
  if (playEnded()) {
    commands_.Acquire(INFINITE);
    if (playEnded()) EndPlayback(requestHigh_.load());
    commands_.Release();
  }
  if (adviseClock_) AdviseClockFire(adviseClock_);
  auto previewEnded = [this] {
    if (!(status_.load(std::memory_order_acquire) & KVTS_PREVIEW)) return false;
    PlatCriticalSectionLock hold(&positionLock_);
    return previewPosition_ >= previewEnd_;
  };
  if (previewEnded()) {
    commands_.Acquire(INFINITE);
    if (previewEnded()) {
      // A MIDI preview sets KVTS_PREVIEW as well, so its own bit has to decide which stop to call.
      if (status_.load() & KVTS_MIDIPREVIEW)
        StopMIDIPreview(previewRequestHigh_.load() | KVTR_MIDI);
      else
        StopPreview(previewRequestHigh_.load());
    }
    commands_.Release();
  }
}

}  // namespace kvengine
