// The multi-port wave device playing: open, prepare, cue, start, stop, the
// play thread that mixes the ports into the device buffer, and positions.
#include <cstring>

#include "platform/memory.h"
#include "platform/threads/handle.h"
#include "platform/threads/rtprobe.h"
#include "platform/threads/sync.h"
#include "platform/threads/thread.h"
#include "platform/threads/wait.h"
#include "tarnk/devices/mmemodel.h"
#include "tarnk/devices/mmresult.h"
#include "tarnk/devices/multiport.h"
#include "tarnk/devices/waveformats.h"
#include "tarnk/dsp/kernels/channelcopy.h"
#include "tarnk/dsp/kernels/sampletype.h"
#include "tarnk/engine/enginetypes.h"

namespace kvdevices {

namespace {
// Drives wave-out playback through a fixed sequence: Open starts the play thread, Prepare opens
// the device paused, Cue fills and queues both buffers, and Start lets them run. Each buffer the
// device hands back signals wakeEvent_; the thread then has Refill mix the ports through Render
// and queue the buffer again. Stop, Unprepare and Close undo this in reverse. flags_ and state_
// tell the thread whether it may work, deviceLock_ keeps a refill and a device reset apart, and
// positionLock_ guards the position tracking.
constexpr DWORD kStateClosing = 1;
constexpr DWORD kStateOpened = 955;
constexpr DWORD kStateClosed = 956;
constexpr DWORD kStateRunning = 957;
}  // namespace

// Even codes announce a step and a failure from the client refuses it; the odd code that follows
// reports the step done. Cue, for instance, sends 6 and then 7. Without a callback every step is
// allowed.
HRESULT MultiPortDevice::Notify(DWORD code) {
  return callback_ ? callback_(this, code, context_, 0, 0) : S_OK;
}

HRESULT MultiPortDevice::Open(const WAVEFORMATEX* format, KVDEVICENOTIFYPROC callback, DWORD_PTR context) {
  if (!(flags_ & kDevAcquired)) {
    Close();
    return E_UNEXPECTED;
  }
  // Opening again succeeds without effect: the new format and callback are ignored.
  if (flags_ & kDevOpen) return S_OK;
  if (!format) return E_POINTER;
  callback_ = callback;
  context_ = context;
  HRESULT r = Notify(0);
  if (FAILED(r)) {
    Close();
    return r;
  }
  std::memset(&deviceFormat_, 0, sizeof deviceFormat_);
  // Only the basic part is copied, so the extensible fields stay zero until Prepare stores the
  // negotiated format.
  std::memcpy(&deviceFormat_, format, sizeof(WAVEFORMATEX));
  // Set before the thread exists, because PlayThreadLoop ends as soon as it finds this flag clear.
  flags_ |= kDevOpen;
  // A manual-reset event: it stays signalled until the code resets it, which the thread does
  // itself before it looks at the headers.
  wakeEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  thread_ = wakeEvent_ ? CreateThread(nullptr, 0, ThreadProc, this, 0, nullptr) : nullptr;
  if (!thread_) {
    Close();
    return E_OUTOFMEMORY;
  }
  Notify(1);
  return r;
}

// kDevOpen must be clear before this runs, or the woken thread goes on looping and the wait never
// ends. It must not be called on the play thread, which would wait for itself. The event is closed
// only after the thread that waits on it has gone.
void MultiPortDevice::ClosePlayThread() {
  if (thread_) {
    SetEvent(wakeEvent_);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
  }
  if (wakeEvent_) CloseHandle(wakeEvent_);
  wakeEvent_ = nullptr;
}

// Leaves the wave handle and the buffer memory to Unprepare, which belongs before this call
// because the device signals the event closed here.
HRESULT MultiPortDevice::Close() {
  flags_ &= ~kDevOpen;
  state_ = 0;
  ClosePlayThread();
  callback_ = nullptr;
  context_ = 0;
  return S_OK;
}

HRESULT MultiPortDevice::ChoosePlayFormat(WAVEFORMATEXTENSIBLE* wanted) {
  // The last open port decides how many channels the device plays.
  WORD channels = 0;
  // Ports are stored in index order, so the last open one is also the highest. With ports 0 and 2
  // open the device gets 6 channels; at 24 bits that is 18 bytes a frame.
  for (const PlatComPtr<WaveOutPort>& p : outputs_)
    if (p->Flags() & kPortOpen) channels = static_cast<WORD>(2 * p->PairIndex() + 2);
  *wanted = {};
  wanted->Format.wFormatTag = WAVE_FORMAT_PCM;
  wanted->Format.nChannels = channels;
  wanted->Format.nSamplesPerSec = deviceFormat_.Format.nSamplesPerSec;
  wanted->Format.wBitsPerSample = deviceFormat_.Format.wBitsPerSample;
  wanted->Format.nBlockAlign = static_cast<WORD>(wanted->Format.wBitsPerSample / 8 * channels);
  wanted->Format.nAvgBytesPerSec = wanted->Format.nBlockAlign * wanted->Format.nSamplesPerSec;
  return NegotiateFormat(wanted);
}

// Needs an acquired, open device. A failure after the first check goes through Unprepare, which
// releases whatever had been made by then.
HRESULT MultiPortDevice::Prepare() {
  if ((flags_ & (kDevAcquired | kDevOpen)) != (kDevAcquired | kDevOpen)) return E_UNEXPECTED;
  HRESULT hr = Notify(2);
  if (FAILED(hr)) {
    Unprepare();
    return hr;
  }
  WAVEFORMATEXTENSIBLE wanted{};
  hr = ChoosePlayFormat(&wanted);
  if (FAILED(hr)) {
    Unprepare();
    return hr;
  }
  // Everything below is sized from the negotiated format, which may have other sample bits than
  // the one given to Open.
  deviceFormat_ = wanted;
  const WAVEFORMATEX& f = deviceFormat_.Format;
  totalFrames_ = static_cast<LONG>(KvTimeToFrames(bufferTime_, f.nSamplesPerSec));
  framesPerBuffer_ = totalFrames_ / 2;
  bufferCount_ = 2;
  std::memset(headers_, 0, sizeof headers_);
  // Room for two headers of 2 * framesPerBuffer_ frames each. With 960 frames of 4 bytes this is
  // 7680 bytes, framesPerBuffer_ is 480 and each header's length is 3840. An odd total loses a
  // frame in the halving, so the headers still fit.
  const DWORD bytes = 2u * f.nBlockAlign * static_cast<DWORD>(totalFrames_);
  memory_ = static_cast<BYTE*>(GlobalLock(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes ? bytes : 1)));
  if (!memory_) {
    Unprepare();
    return E_OUTOFMEMORY;
  }
  // Any state but kStateRunning keeps the thread from refilling, so a wake-up caused by opening
  // the device does nothing.
  state_ = kStateOpened;
  ResetEvent(wakeEvent_);
  MMRESULT r = OpenWaveOutRetrying(&handle_, deviceId_, &f, wakeEvent_);
  if (r != MMSYSERR_NOERROR) {
    Unprepare();
    return KvDevices_MMResultToHResult(r);
  }
  const DWORD length = static_cast<DWORD>(f.nBlockAlign) * static_cast<DWORD>(framesPerBuffer_) * 2;
  for (int i = 0; i < 2; ++i) {
    headers_[i].lpData = reinterpret_cast<LPSTR>(memory_ + i * length);
    headers_[i].dwBufferLength = length;
    headers_[i].dwUser = static_cast<DWORD_PTR>(i);
    r = waveOutPrepareHeader(handle_, &headers_[i], sizeof(WAVEHDR));
    if (r != MMSYSERR_NOERROR) {
      // The header that failed loses its data pointer so that Unprepare skips it, while those
      // already prepared keep theirs and are unprepared.
      for (int j = 0; j <= i; ++j) headers_[j].lpData = j < i ? headers_[j].lpData : nullptr;
      Unprepare();
      return KvDevices_MMResultToHResult(r);
    }
    KvAudio_FillSilence(&f, headers_[i].lpData, static_cast<DWORD>(framesPerBuffer_));
    // The header was prepared at full length; from here on the field holds the bytes really
    // rendered, none so far.
    headers_[i].dwBufferLength = 0;
  }
  flags_ |= kDevPrepared;
  current_ = 0;
  // Paused so that Cue can queue both buffers without a sound until the restart.
  waveOutPause(handle_);
  if (RaisesThreadPriority()) SetThreadPriority(thread_, THREAD_PRIORITY_HIGHEST);
  Notify(3);
  return S_OK;
}

HRESULT MultiPortDevice::Unprepare() {
  // While a handle or memory is held, the flags are not checked, so cleaning up also works after a
  // partly failed Prepare. The client can still refuse, and then everything stays as it is.
  if (handle_ || memory_) {
    if (callback_) {
      const HRESULT hr = Notify(4);
      if (FAILED(hr)) return hr;
    }
  } else if ((flags_ & (kDevAcquired | kDevOpen)) != (kDevAcquired | kDevOpen)) {
    return E_UNEXPECTED;
  }
  state_ = kStateClosing;
  if (wakeEvent_) ResetEvent(wakeEvent_);
  if (handle_) {
    const DWORD length = static_cast<DWORD>(deviceFormat_.Format.nBlockAlign) * framesPerBuffer_ * 2;
    for (WAVEHDR& h : headers_) {
      if (!h.lpData || !(HeaderFlags(h) & WHDR_PREPARED)) continue;
      // Cue and Refill overwrite this field with the length of the last mix, so the length used at
      // prepare time is put back for the driver.
      h.dwBufferLength = length;
      if (waveOutUnprepareHeader(handle_, &h, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
        // Unpreparing fails while the device still holds the buffer. The reset makes it hand all
        // buffers back, and the second try can then succeed.
        waveOutReset(handle_);
        waveOutUnprepareHeader(handle_, &h, sizeof(WAVEHDR));
      }
    }
    state_ = kStateClosed;
    waveOutClose(handle_);
    handle_ = nullptr;
  }
  if (memory_) {
    // Freed only after the handle is closed, since the device may read from this block until then.
    HGLOBAL block = GlobalHandle(memory_);
    GlobalUnlock(block);
    GlobalFree(block);
    memory_ = nullptr;
  }
  std::memset(headers_, 0, sizeof headers_);
  flags_ &= ~kDevPrepared;
  return Notify(5);
}

// Fills and queues both buffers on the paused device, so that Start has data ready. Both arguments
// are ignored.
HRESULT MultiPortDevice::Cue(DWORD, DWORD) {
  if ((flags_ & (kDevOpen | kDevPrepared)) != (kDevOpen | kDevPrepared)) return KVERR_NOTENABLED;
  // A buffer the device still holds is neither pulled into nor touched:
  // the device may be reading it.
  for (const WAVEHDR& h : headers_)
    if (HeaderFlags(h) & WHDR_INQUEUE) return E_ACCESSDENIED;
  HRESULT hr = Notify(6);
  if (FAILED(hr)) return hr;
  {
    PlatCriticalSectionLock hold(&positionLock_);
    // Position and byte count restart together under the lock, so a reader never combines an old
    // count with a new position.
    position_.Reset();
    position_.ResetWrap();
    bytesWritten_ = 0;
  }
  waveOutPause(handle_);
  // Set before the mixing below, because Render stops at once unless the device is cued or
  // playing.
  flags_ = (flags_ & ~kDevPlaying) | kDevCued;
  current_ = 0;
  const WORD align = deviceFormat_.Format.nBlockAlign;
  for (int i = 0; i < 2; ++i) {
    WAVEHDR& h = headers_[i];
    const LONG n = Render(reinterpret_cast<BYTE*>(h.lpData), framesPerBuffer_, i == 0);
    if (n < 0) return KVERR_PREROLLFAILED;
    // The length follows what was mixed: 480 frames of 4 bytes give 1920, though the header has
    // room for 3840.
    h.dwBufferLength = static_cast<DWORD>(n) * align;
    if (HeaderFlags(h) & WHDR_INQUEUE) return E_ACCESSDENIED;
    const MMRESULT r = waveOutWrite(handle_, &h, sizeof(WAVEHDR));
    if (r != MMSYSERR_NOERROR) return KvDevices_MMResultToHResult(r);
    // Counted only once the device has accepted the buffer.
    bytesWritten_ += h.dwBufferLength;
  }
  current_ = 0;
  return Notify(7);
}

HRESULT MultiPortDevice::Start(DWORD, DWORD) {
  if ((flags_ & (kDevOpen | kDevPrepared | kDevCued)) != (kDevOpen | kDevPrepared | kDevCued))
    return KVERR_NOTENABLED;
  HRESULT hr = Notify(8);
  if (FAILED(hr)) return hr;
  state_ = kStateRunning;
  int64_t anchor = 0;
  // The value itself is not used. What remains is the step the position tracker takes while the
  // device is still paused, which happens because kDevCued is set.
  GetPositionBytes(&anchor);
  // Playing before the device runs: a buffer it hands back at once must
  // find the play thread ready to refill it.
  flags_ = (flags_ & ~kDevCued) | kDevPlaying;
  const MMRESULT r = waveOutRestart(handle_);
  if (r != MMSYSERR_NOERROR) {
    // Back to cued, so that Start can be tried again with the buffers still queued.
    flags_ = (flags_ & ~kDevPlaying) | kDevCued;
    return KvDevices_MMResultToHResult(r);
  }
  hr = Notify(9);
  flags_ = (flags_ & ~kDevCued) | kDevPlaying;
  return hr;
}

// Plays just the two buffers Cue has queued: kDevPlaying is never set here, so Refill returns
// without queueing more.
HRESULT MultiPortDevice::Play() {
  if ((flags_ & (kDevOpen | kDevPrepared)) != (kDevOpen | kDevPrepared)) return KVERR_NOTENABLED;
  KV_RETURN_IF_FAILED(Cue(0, 0));
  KV_RETURN_IF_FAILED(Notify(8));
  state_ = kStateRunning;
  const MMRESULT r = waveOutRestart(handle_);
  if (r != MMSYSERR_NOERROR) return KvDevices_MMResultToHResult(r);
  flags_ = (flags_ & ~kDevCued) | kDevPlayed;
  const HRESULT hr = Notify(9);
  flags_ &= ~kDevPlayed;
  return hr;
}

HRESULT MultiPortDevice::Stop() {
  HRESULT hr = Notify(10);
  if (FAILED(hr)) return hr;
  {
    PlatCriticalSectionLock hold(&positionLock_);
    position_.Reset();
  }
  state_ = 0;
  // Cleared before the lock is asked for, so a refill in progress stops at its next check instead
  // of going round again.
  flags_ &= ~(kDevCued | kDevPlaying);
  MMRESULT r = MMSYSERR_NOERROR;
  {
    // Waits for the refill under way. A later one finds kDevPlaying clear, so the thread writes no
    // buffer after the reset.
    PlatCriticalSectionLock hold(&deviceLock_);
    if (handle_) r = waveOutReset(handle_);
  }
  if (r != MMSYSERR_NOERROR) return KvDevices_MMResultToHResult(r);
  Notify(11);
  // The buffers returned by the reset signal the event as well; that wake-up is no longer wanted.
  if (wakeEvent_) ResetEvent(wakeEvent_);
  PlatCriticalSectionLock hold(&positionLock_);
  bytesWritten_ = 0;
  return S_OK;
}

HRESULT MultiPortDevice::StopPlay() {
  const DWORD playing = flags_ & kDevPlaying;
  const HRESULT hr = Stop();
  // Stop clears kDevPlaying, so the value from before the call is put back. A Stop that went
  // through has also set state_ to 0, which keeps the thread idle regardless.
  flags_ |= playing;
  flags_ &= ~(kDevCued | kDevPlayed);
  return hr;
}

DWORD WINAPI MultiPortDevice::ThreadProc(LPVOID self) {
  static_cast<MultiPortDevice*>(self)->PlayThreadLoop();
  return 0;
}

void MultiPortDevice::PlayThreadLoop() {
  // Normally the thread sleeps until the event. Only after a refill without data does it come back
  // by itself, one buffer's time later.
  DWORD wait = INFINITE;
  while (flags_.load(std::memory_order_acquire) & kDevOpen) {
    WaitForSingleObject(wakeEvent_, wait);
    if (!(flags_.load(std::memory_order_acquire) & kDevOpen)) break;
    // Cleared before the headers are looked at, never after: a buffer the
    // device hands back while the thread works (or while a stop and a new
    // start pass) sets it again instead of being lost, which left the
    // device with nothing queued and the thread waiting for ever.
    ResetEvent(wakeEvent_);
    wait = INFINITE;
    if (state_.load(std::memory_order_acquire) == kStateRunning && Refill()) wait = BufferMs();
  }
}

DWORD MultiPortDevice::BufferMs() const {
  const DWORD rate = deviceFormat_.Format.nSamplesPerSec;
  // 480 frames at 48000 give 10 ms. Very short buffers round down to 0, as does an unknown rate,
  // and both become 1 so that the thread never spins without sleeping. The 64-bit product cannot
  // overflow for any frame count.
  const DWORD ms = rate ? static_cast<DWORD>(static_cast<int64_t>(framesPerBuffer_) * 1000 / rate) : 0;
  return ms ? ms : 1;
}

// Works through the buffers in the order they were queued, starting at current_, until one is
// still with the device. If both came back before the thread woke, one call refills both.
bool MultiPortDevice::Refill() {
  if (!(flags_.load(std::memory_order_relaxed) & kDevPlaying)) return false;
  // The device thread's work: no allocation, no wait but for the lock.
  PlatRtSpan span;
  PlatCriticalSectionLock hold(&deviceLock_);
  const WORD align = deviceFormat_.Format.nBlockAlign;
  for (;;) {
    // Checked again on each round and now under the lock, because Stop may have cleared the flag
    // while this thread waited for it.
    if (!(flags_.load(std::memory_order_relaxed) & kDevPlaying)) return false;
    WAVEHDR& h = headers_[current_];
    // Not handed back yet, so its memory must be left alone; the device signals the event when it
    // is done.
    if (!(HeaderFlags(h) & WHDR_DONE)) return false;
    ChangeHeaderFlags(h, WHDR_DONE, 0);
    h.dwBufferLength = 0;
    const LONG n = Render(reinterpret_cast<BYTE*>(h.lpData), framesPerBuffer_, true);
    if (n <= 0) {
      // No data, or a failure: try again a buffer's time later, also when
      // no other buffer is queued to wake the thread.
      ChangeHeaderFlags(h, 0, WHDR_DONE);
      return true;
    }
    h.dwBufferLength = static_cast<DWORD>(n) * align;
    if (HeaderFlags(h) & WHDR_INQUEUE) return false;
    if (waveOutWrite(handle_, &h, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) return false;
    bytesWritten_ += h.dwBufferLength;
    // Moves to the other buffer, 0 to 1 and back to 0. If the device still holds that one, its
    // return will wake the thread.
    current_ = (current_ + 1) % 2;
    if (HeaderFlags(headers_[current_]) & WHDR_INQUEUE) return false;
  }
}

LONG MultiPortDevice::Render(BYTE* destination, LONG frames, bool first) {
  LONG total = 0, active = 0;
  for (const PlatComPtr<WaveOutPort>& held : outputs_) {
    WaveOutPort* p = held.get();
    // Looked at before each port, so a Stop ends the mix between two ports rather than after the
    // last.
    if (!(flags_.load(std::memory_order_relaxed) & (kDevCued | kDevPlaying))) break;
    const DWORD pf = p->Flags();
    if (!(pf & kPortOpen) || !(pf & (kPortRunning | kPortCued))) continue;
    ++active;
    // Never more than the port's own staging buffer can hold.
    const LONG n = frames < p->StagingFrames() ? frames : p->StagingFrames();
    const LONG got = p->Pull(p->Staging(), n, first);
    if (got < 0) return got;
    if (got == 0) break;
    // Only the first port that delivers data in a mix is pulled with the caller's value; the ports
    // after it get false.
    first = false;
    // The port's left and right go to its channel pair of the device.
    const LONG channelMap[2] = {p->ChannelPair()[0], p->ChannelPair()[1]};
    KvAudio_CopyChannels(&deviceFormat_.Format, destination, &p->Format(), p->Staging(), static_cast<DWORD>(got),
                         channelMap);
    total += got;
  }
  // Two ports with 480 frames each give 960 / 2 = 480. A port is counted before it is pulled, so
  // 480 followed by an empty port gives 240.
  return active ? total / active : 0;
}

// Takes positionLock_ but not deviceLock_, so asking for the position does not wait for a refill.
MMRESULT MultiPortDevice::PositionCore(UINT unit, int64_t* out) {
  PlatCriticalSectionLock hold(&positionLock_);
  *out = 0;
  MMTIME t{};
  t.wType = TIME_BYTES;
  const MMRESULT r = handle_ ? waveOutGetPosition(handle_, &t, sizeof t) : MMSYSERR_INVALHANDLE;
  if (r != MMSYSERR_NOERROR) return r;
  const WAVEFORMATEX& f = deviceFormat_.Format;
  DWORD bytes = t.u.cb;
  // A driver may answer in another unit than the one asked for and says so in wType. 1000 samples
  // of 4-byte frames become 4000 bytes.
  if (t.wType == TIME_SAMPLES) bytes = t.u.sample * f.nBlockAlign;
  const int64_t position = position_.Next(bytes, (flags_ & kDevInterpolate) != 0, f, bias_, bytesWritten_);
  // Rounds down to whole frames, so 4003 bytes at 4 a frame give 1000 frames, or 4000 bytes. A
  // zero block size gives 0 instead of dividing by it.
  const int64_t frames = f.nBlockAlign ? position / f.nBlockAlign : 0;
  *out = unit == TIME_SAMPLES ? frames : frames * f.nBlockAlign;
  return MMSYSERR_NOERROR;
}

HRESULT MultiPortDevice::GetPositionTime(int64_t* time, DWORD* valid) {
  if (time) *time = 0;
  if (valid) *valid = 0;
  // An idle device or a driver error still returns S_OK, with time and valid at 0, so callers must
  // look at valid and not at the result.
  if (!(flags_ & (kDevCued | kDevPlaying))) return S_OK;
  int64_t frames = 0;
  if (PositionCore(TIME_SAMPLES, &frames) != MMSYSERR_NOERROR) return S_OK;
  if (time) *time = KvFramesToTime(frames, deviceFormat_.Format.nSamplesPerSec);
  if (valid) *valid = 1;
  return S_OK;
}

HRESULT MultiPortDevice::GetPositionBytes(int64_t* bytes) {
  if (!bytes) return E_POINTER;
  *bytes = 0;
  // A driver error is not passed on: PositionCore zeroes the value before it asks, so the caller
  // sees 0 and S_OK.
  if (flags_ & (kDevCued | kDevPlaying)) PositionCore(TIME_BYTES, bytes);
  return S_OK;
}

}  // namespace kvdevices
