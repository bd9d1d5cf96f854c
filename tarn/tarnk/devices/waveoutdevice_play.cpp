// The whole-device wave output playing: cue, start, stop, writes, the play
// thread, the drift estimates and positions.
#include <cstring>

#include "platform/threads/handle.h"
#include "platform/threads/rtprobe.h"
#include "platform/threads/sync.h"
#include "platform/threads/wait.h"
#include "tarnk/core/startup/timebase.h"
#include "tarnk/devices/mmemodel.h"
#include "tarnk/devices/mmresult.h"
#include "tarnk/devices/waveformats.h"
#include "tarnk/devices/waveoutdevice.h"
#include "tarnk/engine/enginetypes.h"

namespace kvdevices {

namespace {

// A client stuck in its pre-roll must not freeze the caller of Cue.
constexpr DWORD kPrerollWaitMs = 10000;

// Gives the share of the old ratio kept in each update, by whole seconds played: nothing in the
// first two seconds, 0.1 in the third, and 0.7 from six seconds on. A zero rate counts as second
// 0, so the new estimate is then taken whole.
double OldWeight(int64_t position, DWORD rate) {
  const int64_t seconds = rate ? position / rate : 0;
  static constexpr double kWeights[] = {0.0, 0.0, 0.1, 0.2, 0.4, 0.6};
  return seconds < 6 ? kWeights[seconds] : 0.7;
}

}  // namespace

// Below three seconds of frames, each call compares the whole play with the clock; later a call
// counts only once a full second of frames has passed since the anchor, and measures just that
// stretch.
void DriftEstimator::Update(DWORD now, int64_t position, DWORD rate) {
  // The signed cast keeps the difference right when the 32-bit millisecond clock wraps, and makes
  // a clock that reads before the start come out negative.
  const int64_t sinceStart = static_cast<int64_t>(static_cast<LONG>(now - startTime));
  const int64_t elapsed = sinceStart - timeOffset;
  if (elapsed < 0) {
    ratio = 1.0;
    return;
  }
  const int64_t early = 3 * static_cast<int64_t>(rate);
  if (!(position < early || position - anchorFrames >= rate)) return;
  double measured = 0;
  if (position < early) {
    const double expected = static_cast<double>(sinceStart) * rate / 1000.0;
    if (expected <= 0) return;
    measured = static_cast<double>(position) / expected;
  } else {
    const double expected = static_cast<double>(elapsed) * rate / 1000.0;
    if (expected <= 0) return;
    measured = static_cast<double>(position - anchorFrames) / expected;
  }
  // Early updates move the anchor too, so the first one-second stretch begins at the last early
  // reading. Both values must move together, since `elapsed` and the frame difference have to span
  // the same interval.
  anchorFrames = position;
  timeOffset = static_cast<LONG>(sinceStart);
  // A slow device measures below 1 and gets a ratio above 1. At 48000 Hz, 48000 frames in 1010 ms
  // measure 0.9901, giving an estimate of 1.0099; at position 192000 the weight is 0.4, so a ratio
  // of 1.0 becomes about 1.0059.
  double estimate = 2.0 - measured;
  if (estimate < 1.0 - largestDrift) estimate = 1.0 - largestDrift;
  if (estimate > 1.0 + largestDrift) estimate = 1.0 + largestDrift;
  const double w = OldWeight(position, rate);
  ratio = w * ratio + (1.0 - w) * estimate;
}

// Falls back to the millisecond clock when no reference clock is set or when it does not answer
// with S_OK.
DWORD WaveOutDevice::ClockMs() {
  DWORD ms = 0;
  if (referenceClock_ && referenceClock_->GetTimeMs(&ms) == S_OK) return ms;
  return KvGetMillisec();
}

// With the default smallestRatio_ of 0.1 the result lies in 0.1 to 1.9, so the factor 2 - ratio
// stays positive. The passes divide by that factor.
double WaveOutDevice::Clamp(double r) const {
  const double high = 2.0 - smallestRatio_;
  return r < 0.1 ? 0.1 : (r > high ? high : r);
}

// An unmeasured rate leaves the ratio alone: 2 - 0 would stretch by 190%.
void WaveOutDevice::RatioFromMeasurement() {
  const double nominal = Nominal();
  if (noResampling_ || nominal <= 0) return;
  // With a reference clock only the rate measured against it counts; without one, the device's own
  // rate is used, and only if it is its own master.
  if (!referenceClock_) {
    if (selfMaster_ && measuredRate_ > 0) ratio_ = Clamp(2.0 - measuredRate_ / nominal);
  } else if (referenceMeasuredRate_ > 0) {
    ratio_ = Clamp(2.0 - referenceMeasuredRate_ / nominal);
  }
}

// A buffer is free only when it has no length and is not kept for Start; WriteBuffer and the
// pre-roll claim a buffer by setting these.
bool WaveOutDevice::HeaderFree(LONG index) const {
  const WAVEHDR& h = headers_[static_cast<size_t>(index)];
  return h.dwBufferLength == 0 && !kept_[static_cast<size_t>(index)];
}

// Also true for a ring of zero buffers, which makes PrerollPass stop before it indexes an empty
// ring.
bool WaveOutDevice::EveryBufferHeld() const {
  for (LONG i = 0; i < count_; ++i)
    if (HeaderFree(i)) return false;
  return true;
}

// Turns buffers the device has finished with back into free ones. Callers hold lock_, because
// queued_ and the header lengths are shared with the writing side.
void WaveOutDevice::ReclaimDone() {
  for (WAVEHDR& h : headers_) {
    if (!h.dwBufferLength || !(HeaderFlags(h) & WHDR_DONE)) continue;
    ChangeHeaderFlags(h, WHDR_DONE, 0);
    h.dwBufferLength = 0;
    if (queued_ > 0) --queued_;
  }
}

// Stretches the buffer in place by 2 - ratio, hands it to the device and updates the counters.
// Start and both passes call it with lock_ already held, which works because a critical section
// can be entered again by its owner.
HRESULT WaveOutDevice::WriteBuffer(void* data, DWORD frames) {
  LONG index = -1;
  for (LONG i = 0; i < count_; ++i)
    if (headers_[static_cast<size_t>(i)].lpData == data) index = i;
  // Only the ring's own buffers can be written.
  if (index < 0 || !data) return E_INVALIDARG;
  WAVEHDR& h = headers_[static_cast<size_t>(index)];
  if (HeaderFlags(h) & WHDR_INQUEUE) return E_ACCESSDENIED;
  PlatCriticalSectionLock hold(&lock_);
  const DWORD align = format_.nBlockAlign ? format_.nBlockAlign : 1;
  if (frames > roomFrames_) frames = roomFrames_;
  DWORD length = align * frames;
  const double ratio = ratio_.load(std::memory_order_relaxed);
  if (!null_ && ratio != 1.0 && !noResampling_ && resampler_ && frames) {
    LONG source = static_cast<LONG>(frames);
    const LONG room = static_cast<LONG>(bytesPerBuffer_ / align);
    const double f = 2.0 - ratio;
    LONG destination = source;
    if (f < 1.0) {
      destination = static_cast<LONG>(source * f);
      if (destination < 1) destination = 1;
    } else if (f > 1.0) {
      // When the stretched length exceeds the buffer, the source is shortened to keep the same
      // factor. With 1000 frames, a ratio of 0.75 and room for 1100, destination is first 1250;
      // source becomes 880 and destination 1100.
      destination = static_cast<LONG>(source * f);
      if (destination > room) {
        source = static_cast<LONG>((static_cast<int64_t>(room) * source + destination / 2) / destination);
        destination = room;
      }
    }
    if (destination != source) {
      // The resampler writes into the buffer it would otherwise read from, so the source is copied
      // aside first.
      std::memcpy(scratch_.data(), h.lpData, static_cast<size_t>(source) * align);
      const LONG made = KvAudio_ResampleStupid(resampler_, h.lpData, destination, scratch_.data(), source);
      if (made > 0) length = align * static_cast<DWORD>(made);
    }
  }
  h.dwBufferLength = length;
  kept_[static_cast<size_t>(index)] = 0;
  // The null device finishes a buffer at once: the next ReclaimDone frees it, and pacing comes
  // from the position alone.
  if (null_) {
    ChangeHeaderFlags(h, 0, WHDR_DONE);
  } else {
    const MMRESULT r = waveOutWrite(handle_, &h, sizeof(WAVEHDR));
    if (r != MMSYSERR_NOERROR) {
      // A refused buffer becomes free again, and returning here leaves the counters untouched.
      h.dwBufferLength = 0;
      return KvDevices_MMResultToHResult(r);
    }
  }
  // The counters take the length after stretching, so they are in device frames and can be
  // compared with the device's position.
  const int64_t written = length / align;
  bytesWritten_ += length;
  framesWritten_ += written;
  delivered_ += written;
  ++queued_;
  // Enough is queued: this releases a waiting Cue and ends the pre-roll state.
  if (delivered_ >= framesToPlay_) {
    SetEvent(prerollEvent_);
    state_ = kThreadRunning;
  }
  return S_OK;
}

// Pauses the device, lets the play thread fill the ring and waits until it has. If enough frames
// are already delivered, it succeeds without waiting.
HRESULT WaveOutDevice::Cue() {
  if (!(flags_ & kDeviceOpen)) return KVERR_NOTENABLED;
  if (!null_) RatioFromMeasurement();
  {
    PlatCriticalSectionLock hold(&positionLock_);
    position_.Reset();
  }
  bool wait = false;
  {
    PlatCriticalSectionLock hold(&lock_);
    const bool wasRunning = (flags_ & kDeviceRunning) != 0;
    flags_ = (flags_ & ~kDeviceRunning) | kDeviceCued;
    if (handle_) {
      const MMRESULT r = waveOutPause(handle_);
      if (r != MMSYSERR_NOERROR) return KvDevices_MMResultToHResult(r);
    }
    // After a running play, only frames written but not yet played count towards the pre-roll.
    if (wasRunning) {
      const int64_t still = framesWritten_ - PositionCore();
      delivered_ = still < 0 ? 0 : still;
    }
    if (delivered_ < framesToPlay_) {
      endOfData_ = false;
      state_ = kThreadPreroll;
      ResetEvent(prerollEvent_);
      SetEvent(wakeEvent_);
      wait = true;
    }
  }
  // The wait happens outside lock_, because the play thread needs that lock to fill the buffers.
  if (wait) {
    const DWORD waited = WaitForSingleObject(prerollEvent_, kPrerollWaitMs);
    // Fails on a timeout or when the client answered -2. Clearing the cued flag also makes a
    // pre-roll still under way give up at its next check.
    if (waited != WAIT_OBJECT_0 || endOfData_) {
      flags_ &= ~kDeviceCued;
      return KVERR_PREROLLFAILED;
    }
  }
  TellSinks(Tell::Cued);
  return S_OK;
}

// Uncued and without enough data, it only asks the thread for a pre-roll and returns S_OK before
// anything plays; EndPreroll then calls it again, and that second call starts the device and sends
// the notifications.
HRESULT WaveOutDevice::Start(DWORD startMs) {
  if (!(flags_ & kDeviceOpen)) return KVERR_NOTENABLED;
  {
    PlatCriticalSectionLock hold(&lock_);
    if (!(flags_ & kDeviceCued) && delivered_ < framesToPlay_) {
      // Nothing pre-rolled: the thread pre-rolls and starts at its end.
      if (!null_) RatioFromMeasurement();
      {
        PlatCriticalSectionLock position(&positionLock_);
        position_.Reset();
      }
      // Kept here so that EndPreroll can pass the same start time to the second call.
      startTime_ = startMs;
      state_ = kThreadPreroll;
      endOfData_ = false;
      // Running and cued together mark a start waiting for its pre-roll. The cued flag also keeps
      // the second call out of this branch.
      flags_ |= kDeviceRunning | kDeviceCued;
      ResetEvent(prerollEvent_);
      SetEvent(wakeEvent_);
      return S_OK;
    }
    const bool wasCued = (flags_ & kDeviceCued) != 0;
    state_ = kThreadRunning;
    flags_ = (flags_ & ~kDeviceCued) | kDeviceRunning;
    if (!null_) {
      PositionCore();
      const MMRESULT r = waveOutRestart(handle_);
      if (r != MMSYSERR_NOERROR) return KvDevices_MMResultToHResult(r);
      if (wasCued && noPreroll_) {
        // Going round from current_, the next slot to fill, meets the kept buffers in the order
        // they were rendered. With buffers 0 to 2 of 4 kept, current_ is 3 and the walk is 3, 0,
        // 1, 2.
        for (LONG i = 0; i < count_; ++i) {
          const LONG index = (current_ + i) % count_;
          WAVEHDR& h = headers_[static_cast<size_t>(index)];
          if (!kept_[static_cast<size_t>(index)]) continue;
          const DWORD frames = h.dwBufferLength / (format_.nBlockAlign ? format_.nBlockAlign : 1);
          h.dwBufferLength = 0;
          // Counted as delivered when they were kept.
          delivered_ -= frames;
          WriteBuffer(h.lpData, frames);
        }
      }
      startTime_ = ClockMs();
    } else {
      startTime_ = startMs;
    }
    startMs_ = KvGetMillisec();
    // The drift estimate counts from the same clock reading as startTime_. The base of -1 below
    // makes GetMeasuredRate take a new starting point for this play.
    drift_.Restart(startTime_);
    measureBaseFrames_ = -1;
    measureBaseTime_ = 0;
    frameCounter_ = 0;
  }
  SetEvent(wakeEvent_);
  // Client and sinks are called after lock_ is released, so their code does not hold up other
  // threads that need it.
  Client(KVWO_STARTED);
  TellSinks(Tell::Started);
  return S_OK;
}

// Measures the rate of the play that ends, empties the ring and counters, and derives ratios for
// the next play.
HRESULT WaveOutDevice::Stop() {
  if (!(flags_ & kDeviceOpen)) return KVERR_NOTENABLED;
  {
    PlatCriticalSectionLock hold(&lock_);
    // Lets go a Cue still waiting for its pre-roll.
    if (state_ == kThreadPreroll) {
      state_ = kThreadRunning;
      SetEvent(prerollEvent_);
    }
    // A stop that played nothing keeps the last measurement.
    if (!null_ && (flags_ & kDeviceRunning)) {
      const DWORD duration = KvGetMillisec() - startMs_;
      // Must be read before waveOutReset, which sets the device's position back to zero.
      const int64_t frames = PositionCore();
      measuredRate_ = duration ? static_cast<double>(frames) * 1000.0 / duration : Nominal();
      if (referenceClock_) {
        referenceMeasuredRate_ = measuredRate_;
        const LONG referenceDuration = static_cast<LONG>(ClockMs() - startTime_);
        if (referenceDuration > 0 && Nominal()) {
          const int64_t wholeSeconds = frames / Nominal();
          const int64_t gap = wholeSeconds * 1000 - referenceDuration;
          // The reference clock's duration is used only if it lies within 200 ms of the whole
          // seconds played. 480000 frames at 48000 Hz against 10050 ms give a gap of -50 and a
          // rate of about 47761; otherwise the millisecond clock's figure stays.
          if (gap > -200 && gap < 200) referenceMeasuredRate_ = static_cast<double>(frames) * 1000.0 / referenceDuration;
        }
      }
    }
    flags_ &= ~(kDeviceRunning | kDeviceCued | kDeviceDataRanOut);
    state_ = kThreadRunning;
    delivered_ = 0;
    current_ = 0;
    framesWritten_ = 0;
    queued_ = 0;
    waitTimeout_ = INFINITE;
    // The reset returns the queued buffers marked done, so the flags are cleared after it;
    // otherwise ReclaimDone could later count them against a new play.
    if (handle_) waveOutReset(handle_);
    for (WAVEHDR& h : headers_) {
      h.dwBufferLength = 0;
      ChangeHeaderFlags(h, WHDR_DONE, 0);
    }
    std::fill(kept_.begin(), kept_.end(), BYTE{0});
  }
  {
    PlatCriticalSectionLock hold(&positionLock_);
    position_.Reset();
    position_.ResetWrap();
    bytesWritten_ = 0;
  }
  if (!null_ && !noResampling_ && Nominal()) {
    if (!referenceClock_) {
      if (selfMaster_) ratio_ = Clamp(2.0 - measuredRate_ / Nominal());
    } else if (referenceMeasuredRate_ > 0) {
      referenceRatio_ = Clamp(2.0 - referenceMeasuredRate_ / Nominal());
    }
    ratio_ = Clamp(ratio_);
  }
  Client(KVWO_STOPPED);
  TellSinks(Tell::Stopped);
  return S_OK;
}

DWORD WINAPI WaveOutDevice::ThreadProc(LPVOID self) {
  static_cast<WaveOutDevice*>(self)->ThreadLoop();
  return 0;
}

// Sleeps until an event or the timeout the last pass chose, then runs the pass that fits the
// state.
void WaveOutDevice::ThreadLoop() {
  while (threadRun_.load(std::memory_order_acquire)) {
    WaitForSingleObject(wakeEvent_, waitTimeout_.load(std::memory_order_relaxed));
    // Checked again after the wait, so that a wake meant to end the thread starts no further pass.
    if (!threadRun_.load(std::memory_order_acquire)) break;
    // Reset before the pass: a buffer done meanwhile sets it again.
    ResetEvent(wakeEvent_);
    const DWORD state = state_.load(std::memory_order_acquire);
    if (state == kThreadPreroll)
      PrerollPass();
    else if (state == kThreadRunning)
      RunningPass();
  }
}

// Asks the client for `want` frames, with `room` as the most that fit. Both passes call it without
// lock_, treat a negative answer as no data and cut a larger one down to `room`.
LONG WaveOutDevice::Render(LONG index, LONG held, LONG want, LONG room) {
  BYTE* destination = memory_[static_cast<size_t>(index)] + static_cast<size_t>(held) * format_.nBlockAlign;
  return Client(KVWO_RENDER, static_cast<DWORD_PTR>(index), destination, want, room);
}

// Lets Cue's caller go, and starts the device when Start asked for the
// pre-roll.
void WaveOutDevice::EndPreroll() {
  SetEvent(prerollEvent_);
  const DWORD f = flags_;
  if ((f & kDeviceRunning) && (f & kDeviceCued)) Start(startTime_.load());
}

// Fills free buffers in ring order until enough is delivered, the ring is full or the client gives
// nothing more.
void WaveOutDevice::PrerollPass() {
  PlatRtSpan span;
  if (!(flags_ & kDeviceCued)) {
    SetEvent(prerollEvent_);
    return;
  }
  for (;;) {
    LONG index = 0, want = 0, room = 0;
    {
      PlatCriticalSectionLock hold(&lock_);
      // Checked each round, because lock_ is released while the client renders and a Stop may come
      // in between.
      if (!(flags_ & (kDeviceRunning | kDeviceCued | kDeviceDataRanOut)) || state_ != kThreadPreroll) return;
      ReclaimDone();
      if (EveryBufferHeld() || !HeaderFree(current_)) break;
      index = current_;
      room = static_cast<LONG>(roomFrames_);
      const int64_t target = target_ < room ? target_ : room;
      // Asks for fewer frames when they will be stretched: with a target of 1000 and a ratio of
      // 0.75, the client is asked for 800, which WriteBuffer turns into 1000.
      want = static_cast<LONG>(static_cast<double>(target) / (2.0 - ratio_.load(std::memory_order_relaxed)));
      if (want > room) want = room;
    }
    const LONG n = Render(index, 0, want, room);
    // This answer fails the cue through endOfData_ and does not start the device; other negative
    // answers let the cue succeed with what there is.
    if (n == -2) {
      endOfData_ = true;
      SetEvent(prerollEvent_);
      return;
    }
    if (n < 0) {
      {
        PlatCriticalSectionLock hold(&lock_);
        // Counts the pre-roll as complete. The flag below keeps RunningPass from asking for more
        // until Stop clears it.
        delivered_ = framesToPlay_;
        flags_ |= kDeviceDataRanOut;
      }
      EndPreroll();
      return;
    }
    {
      PlatCriticalSectionLock hold(&lock_);
      if (!(flags_ & (kDeviceRunning | kDeviceCued))) return;
      const LONG content = n > room ? room : n;
      if (content > 0) {
        // Without pre-roll into the device, the data stays in the ring and Start writes it; the
        // length and kept flag hold the buffer until then.
        if (noPreroll_ && !null_) {
          headers_[static_cast<size_t>(index)].dwBufferLength = static_cast<DWORD>(content) * format_.nBlockAlign;
          kept_[static_cast<size_t>(index)] = 1;
          delivered_ += content;
        } else {
          WriteBuffer(memory_[static_cast<size_t>(index)], static_cast<DWORD>(content));
        }
        current_ = (current_ + 1) % count_;
      }
      // A client with nothing more ends the pre-roll with what it gave.
      if (content == 0 || delivered_ >= framesToPlay_ || EveryBufferHeld()) break;
    }
  }
  {
    PlatCriticalSectionLock hold(&lock_);
    if (state_ == kThreadPreroll && (flags_ & kDeviceRunning)) state_ = kThreadRunning;
  }
  EndPreroll();
}

// One buffer's share of framesToPlay_ in milliseconds: 19200 frames in 4 buffers at 48000 Hz give
// 100.
DWORD WaveOutDevice::BufferMs() const {
  if (!format_.nSamplesPerSec || !count_) return 0;
  return static_cast<DWORD>(KvFramesToTime(framesToPlay_ / count_, format_.nSamplesPerSec) / 10000);
}

// Re-estimates the ratio once per second of frames played, from this device's rate over the
// master's, or over the nominal rate when it is its own master. 47520 against 48000 gives 0.99 and
// a ratio of 1.01, so writes shrink to match.
void WaveOutDevice::MasterEstimate() {
  const int64_t position = PositionCore();
  if (position - node_.lastPosition < static_cast<int64_t>(Nominal())) return;
  node_.lastPosition = position;
  double own = 0;
  int64_t at = 0;
  if (masterOutput_) {
    double master = 0;
    int64_t masterAt = 0;
    if (GetMeasuredRate(&own, &at) == S_OK && masterOutput_->GetMeasuredRate(&master, &masterAt) == S_OK &&
        master > 0)
      ratio_ = Clamp(2.0 - own / master);
  } else if (selfMaster_) {
    if (GetMeasuredRate(&own, &at) == S_OK && Nominal()) ratio_ = Clamp(2.0 - own / Nominal());
  } else {
    return;
  }
  node_.ratio = ratio_;
  node_.position = position;
}

// Updates the ratio, tops the ring up until framesToPlay_ frames lie ahead of the position, and
// sets the next wait.
void WaveOutDevice::RunningPass() {
  PlatRtSpan span;
  const DWORD f = flags_;
  if (!(f & kDeviceRunning) || (f & kDeviceDataRanOut)) return;
  if (!null_ && !noResampling_) {
    // Start restarts the estimate under the same lock.
    PlatCriticalSectionLock hold(&lock_);
    if (referenceClock_) {
      const DWORD before = ClockMs();
      const int64_t position = PositionCore();
      const DWORD after = ClockMs();
      drift_.largestDrift = 0.25;
      // The clock is read on both sides of the position and the midpoint used, so that the time
      // taken to read the position skews the estimate less.
      drift_.Update(before + (after - before) / 2, position, Nominal());
      ratio_ = drift_.ratio;
    } else {
      MasterEstimate();
    }
  }
  const DWORD align = format_.nBlockAlign ? format_.nBlockAlign : 1;
  for (;;) {
    LONG index = 0, target = 0, room = 0;
    {
      PlatCriticalSectionLock hold(&lock_);
      ReclaimDone();
      int64_t position = 0;
      if (null_)
        GetPositionFrames(&position);
      else
        position = PositionCore();
      // Recomputed from the position each round, so played frames make room for new ones.
      const int64_t ahead = framesWritten_ - position;
      delivered_ = ahead < 0 ? 0 : ahead;
      if (!HeaderFree(current_) || delivered_ >= framesToPlay_ || !(flags_ & kDeviceRunning)) break;
      index = current_;
      room = static_cast<LONG>(roomFrames_);
      int64_t t = static_cast<int64_t>(static_cast<double>(target_) / (2.0 - ratio_.load(std::memory_order_relaxed)));
      // smallestWrite_ is in bytes, hence the division. The minimum comes first, then rounding
      // down to the granularity (1000 becomes 960 with 64), and the room last so that it is never
      // exceeded.
      const int64_t least = smallestWrite_ / align;
      if (t < least) t = least;
      if (granularity_ > 1) t -= t % granularity_;
      if (t > room) t = room;
      target = static_cast<LONG>(t);
    }
    if (target <= 0) break;
    const LONG n = Render(index, 0, target, room);
    if (n < 0) break;
    const LONG content = n > room ? room : n;
    {
      PlatCriticalSectionLock hold(&lock_);
      // Stop may have emptied the ring while the client rendered; the data is then dropped.
      if (content > 0 && (flags_ & kDeviceRunning)) {
        ReclaimDone();
        WriteBuffer(memory_[static_cast<size_t>(index)], static_cast<DWORD>(content));
        current_ = (current_ + 1) % count_;
      }
    }
    if (content == 0) break;
  }
  // A real device's completions wake the thread; a device the client left
  // empty comes back after one buffer's time, and the null device when its
  // clock brings the next refill due (at most a buffer's time), so that a
  // clock that moved on during the pass is served at once.
  {
    PlatCriticalSectionLock hold(&lock_);
    if (!null_) {
      waitTimeout_ = queued_ > 0 ? INFINITE : BufferMs();
    } else {
      int64_t position = 0;
      GetPositionFrames(&position);
      // A refill is due once fewer than framesToPlay_ frames lie ahead, hence the + 1. With 20000
      // written, 19200 to play and position 500, 301 frames are left, which at 48000 Hz rounds up
      // to 7 ms.
      const int64_t left = framesWritten_ - framesToPlay_ + 1 - position;
      const DWORD rate = Nominal();
      DWORD ms = (left <= 0 || !rate) ? 0 : static_cast<DWORD>((left * 1000 + rate - 1) / rate);
      if (ms > BufferMs()) ms = BufferMs();
      waitTimeout_ = ms;
    }
  }
  TellSinks(Tell::Tick, state_.load(std::memory_order_relaxed));
}

// Averages since the first call of the current play, which only sets the base and reports the
// nominal rate. A cued device reports the nominal rate and position 0; one neither cued nor
// running returns S_FALSE, so MasterEstimate ignores it.
HRESULT WaveOutDevice::GetMeasuredRate(double* rate, int64_t* position) {
  if (!rate || !position) return E_POINTER;
  const DWORD f = flags_;
  if (!(f & (kDeviceRunning | kDeviceCued))) return S_FALSE;
  *rate = Nominal();
  *position = 0;
  if (!(f & kDeviceRunning)) return S_OK;
  if (null_) return GetPositionFrames(position);
  const DWORD now = KvGetMillisec();
  *position = PositionCore();
  if (measureBaseFrames_ < 0) {
    measureBaseFrames_ = *position;
    measureBaseTime_ = now;
    return S_OK;
  }
  const DWORD dt = now - measureBaseTime_;
  if (dt) *rate = static_cast<double>(*position - measureBaseFrames_) * 1000.0 / dt;
  return S_OK;
}

// Gives the played frames, or 0 if the device cannot be read. positionLock_ guards the tracker and
// may be taken while holding lock_; keep that order, since taking them the other way round could
// deadlock.
int64_t WaveOutDevice::PositionCore() {
  PlatCriticalSectionLock hold(&positionLock_);
  DWORD bytes = 0;
  if (!ReadWaveOutBytes(handle_, format_, &bytes)) return 0;
  const int64_t position = position_.Next(bytes, interpolate_, format_, bias_, bytesWritten_);
  return format_.nBlockAlign ? position / format_.nBlockAlign : 0;
}

// Reports the device's own 32-bit count, without passing it through the position tracker.
HRESULT WaveOutDevice::GetPositionBytes(int64_t* out) {
  if (!out) return E_POINTER;
  *out = 0;
  DWORD bytes = 0;
  if (!ReadWaveOutBytes(handle_, format_, &bytes)) return E_FAIL;
  *out = bytes;
  return S_OK;
}

// In units of 100 ns, 0 unless running or cued. The null device adds the milliseconds since the
// start to startTime_: 2000 plus 500 gives 25000000.
HRESULT WaveOutDevice::GetPositionTime(int64_t* out) {
  if (!out) return E_POINTER;
  *out = 0;
  if (!(flags_ & (kDeviceRunning | kDeviceCued))) return S_OK;
  if (null_) {
    if (flags_ & kDeviceRunning)
      *out = (static_cast<int64_t>(startTime_) + static_cast<DWORD>(KvGetMillisec() - startMs_)) * 10000;
    return S_OK;
  }
  if (format_.nSamplesPerSec) *out = KvFramesToTime(PositionCore(), format_.nSamplesPerSec);
  return S_OK;
}

HRESULT WaveOutDevice::GetPlayTime(int64_t* out) {
  if (!out) return E_POINTER;
  *out = 0;
  // The null device has no handle, so it must be served before the handle check.
  if (null_) return GetPositionTime(out);
  if (!handle_) return E_POINTER;
  if (!(flags_ & kDeviceOpen)) return E_UNEXPECTED;
  return GetPositionTime(out);
}

// The null device converts its time to frames and rounds to the nearest: 7 ms at 44100 Hz is
// 308.7, reported as 309. A closed device returns E_UNEXPECTED if null and S_FALSE otherwise.
HRESULT WaveOutDevice::GetPositionFrames(int64_t* out) {
  if (!out) return E_POINTER;
  *out = 0;
  if (!(flags_ & kDeviceOpen)) return null_ ? E_UNEXPECTED : S_FALSE;
  if (null_) {
    int64_t time = 0;
    GetPositionTime(&time);
    *out = static_cast<int64_t>(static_cast<double>(time) * 1e-7 * format_.nSamplesPerSec + 0.5);
    return S_OK;
  }
  if (flags_ & (kDeviceRunning | kDeviceCued)) *out = PositionCore();
  return S_OK;
}

}  // namespace kvdevices
