// The stereo wave output playing: cue, start, stop, the pulls from the
// client, the own-device play thread, the model's steps and positions.
#include "platform/threads/handle.h"
#include "platform/threads/rtprobe.h"
#include "platform/threads/sync.h"
#include "platform/threads/wait.h"
#include "tarnk/core/startup/timebase.h"
#include "tarnk/devices/mmemodel.h"
#include "tarnk/devices/mmresult.h"
#include "tarnk/devices/multiport.h"
#include "tarnk/devices/waveformats.h"
#include "tarnk/devices/waveoutport.h"
#include "tarnk/dsp/kernels/sampletype.h"
#include "tarnk/engine/enginetypes.h"

namespace kvdevices {

// Turns the driver's byte counter into a position that never runs backwards between resets. A
// negative previousRaw marks the first reading, which is taken as it stands. After a wrap the
// missing 2^32 is added back: a step from 4294967000 to 200 adds 200 + 4294967296 - 4294967000 =
// 496 bytes.
int64_t PositionTracker::Next(DWORD bytes, bool interpolate, const WAVEFORMATEX& format, LONG bias,
                              int64_t bytesWritten) {
  // The driver's counter is 32 bits: a value below the last one wrapped.
  if (previousRaw < 0)
    unwrapped = bytes;
  else if (bytes < previousRaw)
    unwrapped += static_cast<int64_t>(bytes) + (int64_t{1} << 32) - previousRaw;
  else
    unwrapped += bytes - previousRaw;
  previousRaw = bytes;
  int64_t position = unwrapped;
  if (interpolate) {
    const DWORD now = KvGetMillisec();
    // Time is added only while the counter stands still; as soon as it moves, its own value counts
    // and the clock starts again. At 48000 Hz with 4-byte blocks, 10 ms without a change adds 480
    // frames, or 1920 bytes.
    if (lastRaw < 0 || lastRaw != unwrapped) {
      lastRaw = unwrapped;
      lastRawTime = now;
    } else if (format.nBlockAlign) {
      const int64_t frames = static_cast<int64_t>(now - lastRawTime) * format.nSamplesPerSec / 1000;
      position += frames * format.nBlockAlign;
    }
  }
  position += static_cast<int64_t>(bias) * 512;
  if (position < 0) position = 0;
  // The order of the two limits matters: the estimate may not pass what was written, but the last
  // reported value wins over that cap, so a caller never sees the position step back.
  if (position > bytesWritten) position = bytesWritten;
  if (position < lastReported) position = lastReported;
  lastReported = position;
  return position;
}

// Gives the lock that guards the ring: the port's own when it opened the device, else the model's.
// With neither it is null. Refill takes deviceLock_ directly, so the two agree only for a port
// that owns its handle.
LPCRITICAL_SECTION WaveOutPort::PlayLock() {
  if (ownsHandle_) return &deviceLock_;
  return model_ ? model_->DeviceLock() : nullptr;
}

// Asks the client repeatedly until the request is filled, the client has nothing, or the port
// stops. Returns the frames delivered, which may be fewer than asked, or a negative value when the
// port is idle or the client fails. With 441 frames wanted, answers of 300 and 141 take two calls,
// and room goes from 882 to 582 for the second.
LONG WaveOutPort::Pull(BYTE* destination, LONG frames, bool first) {
  if (!destination || !(flags_.load(std::memory_order_relaxed) & (kPortRunning | kPortCued))) return -1;
  LONG room = IsSubPort() ? totalFrames_ : 2 * framesPerBuffer_;
  LONG delivered = 0;
  DWORD code = KVWO_RENDER | (first ? KVWO_FIRSTOFCYCLE : 0);
  while (frames > 0 && (flags_.load(std::memory_order_relaxed) & (kPortRunning | kPortCued))) {
    const LONG n = Client(code, 0, destination, frames, room);
    code = KVWO_RENDER;
    if (n < 0) return n;
    // Nothing this cycle: the thread comes back at the next buffer rather
    // than asking again at once.
    if (n == 0) break;
    // An answer larger than the request is cut to it, so neither the count nor the pointer runs
    // past the buffer.
    const LONG taken = n > frames ? frames : n;
    destination += static_cast<size_t>(taken) * format_.nBlockAlign;
    frames -= taken;
    room -= taken;
    delivered += taken;
  }
  return delivered;
}

bool WaveOutPort::WriteHeader(WAVEHDR& header, LONG frames) {
  header.dwBufferLength = static_cast<DWORD>(frames) * format_.nBlockAlign;
  if (HeaderFlags(header) & WHDR_INQUEUE) return false;
  if (waveOutWrite(handle_, &header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) return false;
  // Only accepted buffers count here, because this total is the ceiling for the position that Next
  // reports.
  bytesWritten_ += header.dwBufferLength;
  return true;
}

// Makes the port ready without sound: the device is paused first, so buffers written here wait in
// the queue until Start restarts it. A sub port has no ring of its own and only changes its flags.
HRESULT WaveOutPort::Cue() {
  if (!(flags_ & kPortOpen)) return KVERR_NOTENABLED;
  if (IsSubPort()) {
    flags_ = (flags_ & ~kPortRunning) | kPortCued;
    return S_OK;
  }
  const bool preroll = !model_ || model_->IsMonitoringOff();
  {
    PlatCriticalSectionLock hold(&positionLock_);
    position_.Reset();
  }
  // This has to come before the pulls below, as Pull refuses a port that is neither running nor
  // cued.
  flags_ = (flags_ & ~kPortRunning) | kPortCued;
  waveOutPause(handle_);
  // The thread that refills the ring may still be in a pass.
  PlatCriticalSectionLock hold(PlayLock());
  for (LONG i = 0; i < bufferCount_; ++i) {
    WAVEHDR& h = headers_[i];
    // WHDR_DONE serves as the mark of a free buffer throughout the ring. It is cleared once a
    // buffer holds frames that are queued or waiting to be.
    ChangeHeaderFlags(h, 0, WHDR_DONE);
    if (preroll) {
      const LONG n = Pull(reinterpret_cast<BYTE*>(h.lpData), framesPerBuffer_, false);
      if (n < 0) return KVERR_PREROLLFAILED;
      if (!(flags_ & kPortNoPreroll)) {
        if (WriteHeader(h, n)) ChangeHeaderFlags(h, WHDR_DONE, 0);
      } else {
        // Kept for the first refill to write: pulling it again would lose
        // the frames the client already gave.
        h.dwBufferLength = static_cast<DWORD>(n) * format_.nBlockAlign;
        if (n > 0) {
          ChangeHeaderFlags(h, WHDR_DONE, 0);
          flags_ |= kPortFilledAhead;
        }
      }
    } else {
      // With the model monitoring, nothing is pulled ahead: the buffers hold silence and stay
      // marked free, so ModelStep can fill them later.
      KvAudio_FillSilence(&format_, h.lpData, static_cast<DWORD>(framesPerBuffer_));
    }
  }
  current_ = 0;
  waitTimeout_ = INFINITE;
  return S_OK;
}

HRESULT WaveOutPort::Start(DWORD) {
  if (IsSubPort()) {
    flags_ = (flags_ & ~kPortCued) | kPortRunning;
    Client(KVWO_STARTED);
    return S_OK;
  }
  if (!(flags_ & kPortOpen)) return KVERR_NOTENABLED;
  state_ = kThreadRunning;
  if (model_) model_->RunOutputs();
  waitTimeout_ = INFINITE;
  // The running flag goes up before the restart, so a refill or model step that follows at once is
  // not turned away.
  flags_ = (flags_ & ~kPortCued) | kPortRunning;
  int64_t frames = 0;
  // The value itself is not used. The call runs the tracker once while the device is still paused,
  // so later readings are measured from this point.
  GetPositionFrames(&frames);
  const MMRESULT r = waveOutRestart(handle_);
  if (r != MMSYSERR_NOERROR) return KvDevices_MMResultToHResult(r);
  // Nothing is queued to wake an own-device thread for buffers filled ahead.
  if (thread_ && (flags_ & kPortFilledAhead)) SetEvent(wakeEvent_);
  Client(KVWO_STARTED);
  return S_OK;
}

HRESULT WaveOutPort::Stop() {
  if (!(flags_ & kPortOpen)) return KVERR_NOTENABLED;
  if (IsSubPort()) {
    parent_->StopPort(this);
    Client(KVWO_STOPPED);
    return S_OK;
  }
  state_ = kThreadRunning;
  // Cleared before the lock is taken: the loops in Pull and Refill test these flags on each turn,
  // so a pass in progress ends early and lets go of the lock.
  flags_ &= ~(kPortRunning | kPortCued | kPortFilledAhead);
  MMRESULT r;
  {
    // The refill holds this lock around each pull, so the reset never cuts
    // a buffer in the middle of its write.
    PlatCriticalSectionLock hold(PlayLock());
    current_ = 0;
    waitTimeout_ = INFINITE;
    r = waveOutReset(handle_);
  }
  {
    // waveOutReset sets the driver's counter back to zero. The tracker has to forget its old
    // reading too, or Next would take the drop for a wrap and add nearly 4 GiB. The written total
    // starts again with it.
    PlatCriticalSectionLock hold(&positionLock_);
    position_.Reset();
    position_.ResetWrap();
    bytesWritten_ = 0;
  }
  Client(KVWO_STOPPED);
  return KvDevices_MMResultToHResult(r);
}

DWORD WINAPI WaveOutPort::ThreadProc(LPVOID self) {
  static_cast<WaveOutPort*>(self)->PlayThreadLoop();
  return 0;
}

void WaveOutPort::PlayThreadLoop() {
  // The wake event resets itself as the wait returns. Resetting it again
  // after a look at the state could drop a start's wake-up that came
  // between the two, and nothing else may come to wake the thread.
  while (threadRun_.load(std::memory_order_acquire)) {
    WaitForSingleObject(wakeEvent_, waitTimeout_.load(std::memory_order_relaxed));
    // Tested again after the wait, so a wake-up meant to end the thread does not start another
    // refill.
    if (!threadRun_.load(std::memory_order_acquire)) break;
    if (state_.load(std::memory_order_acquire) == kThreadRunning) Refill();
  }
}

// Queues the buffers Cue filled but did not write, in ring order from current_. The index does not
// move: after a full ring is written, current_ names the oldest queued buffer, which is the next
// to come free.
bool WaveOutPort::WriteFilledAhead() {
  if (!(flags_.load(std::memory_order_relaxed) & kPortFilledAhead)) return false;
  bool wrote = false;
  for (LONG i = 0; i < bufferCount_; ++i) {
    WAVEHDR& h = headers_[(current_ + i) % bufferCount_];
    const DWORD hf = HeaderFlags(h);
    // The first buffer that is free, queued or empty ends the run; going past it would queue later
    // frames ahead of earlier ones.
    if ((hf & (WHDR_DONE | WHDR_INQUEUE)) || !h.dwBufferLength) break;
    if (!WriteHeader(h, static_cast<LONG>(h.dwBufferLength / format_.nBlockAlign))) {
      ChangeHeaderFlags(h, 0, WHDR_DONE);
      break;
    }
    wrote = true;
  }
  // Cleared once they are queued: the state flags tell the waiting side.
  flags_ &= ~kPortFilledAhead;
  return wrote;
}

// Fills free buffers in ring order until it meets one still queued, the client has nothing, or a
// write fails.
void WaveOutPort::Refill() {
  PlatRtSpan span;
  PlatCriticalSectionLock hold(&deviceLock_);
  if (flags_.load(std::memory_order_relaxed) & kPortRunning) WriteFilledAhead();
  while (flags_.load(std::memory_order_relaxed) & (kPortRunning | kPortCued)) {
    WAVEHDR& h = headers_[current_];
    if (HeaderFlags(h) & WHDR_INQUEUE) break;
    // Neither free nor queued but with a length: frames filled ahead that still wait for Start.
    // Pulling here would overwrite them.
    if (!(HeaderFlags(h) & WHDR_DONE) && h.dwBufferLength) break;
    // Cleared before the write, since the driver sets this flag again when it finishes the buffer
    // and a later clear could wipe that out.
    ChangeHeaderFlags(h, WHDR_DONE, 0);
    const LONG n = Pull(reinterpret_cast<BYTE*>(h.lpData), framesPerBuffer_, false);
    if (n <= 0) {
      // The buffer is handed back as free, so the next pass tries the same one again.
      ChangeHeaderFlags(h, 0, WHDR_DONE);
      break;
    }
    if (!WriteHeader(h, n)) break;
    current_ = (current_ + 1) % bufferCount_;
  }
}

// Fills at most one buffer for the model. Returns 0 while this port could take more, and 1 when it
// is stopped, out of turn, failed or has no free buffer. A negative bufferIndex accepts whichever
// buffer is current; skip only asks whether one is free.
int WaveOutPort::ModelStep(LONG bufferIndex, bool skip, bool first, bool* wrote) {
  if (wrote) *wrote = false;
  if (!(flags_.load(std::memory_order_relaxed) & kPortRunning)) return 1;
  if (bufferIndex >= 0 && bufferIndex != current_) return 1;
  // Buffers filled ahead go first; the pass index stays where the ring is.
  WriteFilledAhead();
  WAVEHDR& h = headers_[current_];
  if (!(HeaderFlags(h) & WHDR_DONE) || (HeaderFlags(h) & WHDR_INQUEUE)) return 1;
  if (skip) return 0;
  const LONG n = Pull(reinterpret_cast<BYTE*>(h.lpData), framesPerBuffer_, first);
  ChangeHeaderFlags(h, WHDR_DONE, 0);
  if (n <= 0) {
    ChangeHeaderFlags(h, 0, WHDR_DONE);
    return n < 0 ? 1 : 0;
  }
  if (WriteHeader(h, n) && wrote) *wrote = true;
  current_ = (current_ + 1) % bufferCount_;
  const WAVEHDR& next = headers_[current_];
  return ((HeaderFlags(next) & WHDR_INQUEUE) || !(HeaderFlags(next) & WHDR_DONE)) ? 1 : 0;
}

int64_t WaveOutPort::PositionCore(bool samples) {
  if (IsSubPort()) {
    int64_t bytes = 0;
    // A sub port converts through frames, as its block size differs from the device's. With
    // 16-byte device blocks and 4-byte port blocks, 4800 device bytes are 300 frames, or 1200
    // bytes here.
    if (parent_->PositionCore(TIME_BYTES, &bytes) != MMSYSERR_NOERROR) return 0;
    const WORD align = parent_->DeviceFormat().nBlockAlign;
    const int64_t frames = align ? bytes / align : 0;
    return samples ? frames : frames * format_.nBlockAlign;
  }
  // Held over both the reading and Next. If two callers read in one order and updated in the
  // other, the older value would look like a wrap.
  PlatCriticalSectionLock hold(&positionLock_);
  DWORD bytes = 0;
  if (!ReadWaveOutBytes(handle_, format_, &bytes)) return 0;
  const int64_t position =
      position_.Next(bytes, (flags_ & kPortInterpolate) != 0, format_, bias_, bytesWritten_);
  const int64_t frames = format_.nBlockAlign ? position / format_.nBlockAlign : 0;
  return samples ? frames : frames * format_.nBlockAlign;
}

// Gives the driver's counter as read, without the unwrapping, bias or limits of PositionCore, so
// it starts over after 4 GiB.
HRESULT WaveOutPort::GetPositionBytes(int64_t* out) {
  if (!out) return E_POINTER;
  *out = 0;
  if (IsSubPort()) return parent_->GetPositionBytes(out);
  DWORD bytes = 0;
  if (!ReadWaveOutBytes(handle_, format_, &bytes)) return E_FAIL;
  *out = bytes;
  return S_OK;
}

// An open port that is neither running nor cued reports 0 with S_OK; a closed one reports 0 with
// S_FALSE.
HRESULT WaveOutPort::GetPositionFrames(int64_t* out) {
  if (!out) return E_POINTER;
  *out = 0;
  if (!(flags_ & kPortOpen)) return S_FALSE;
  if (flags_ & (kPortRunning | kPortCued)) *out = PositionCore(true);
  return S_OK;
}

HRESULT WaveOutPort::GetPositionTime(int64_t* out) {
  if (!out) return E_POINTER;
  int64_t frames = 0;
  // The result code is dropped on purpose of the zero default: a closed port gives time 0 and
  // S_OK. GetPlayTime is the variant that rejects it.
  GetPositionFrames(&frames);
  *out = KvFramesToTime(frames, format_.nSamplesPerSec);
  return S_OK;
}

HRESULT WaveOutPort::GetPlayTime(int64_t* out) {
  if (!out) return E_POINTER;
  *out = 0;
  if (!handle_ && !parent_) return E_POINTER;
  if (!(flags_ & kPortOpen)) return E_UNEXPECTED;
  return GetPositionTime(out);
}

}  // namespace kvdevices
