// The stereo wave output: construction, formats, Open, Close, properties.
#include "tarnk/devices/waveoutport.h"

#include <cstring>

#include "platform/memory.h"
#include "platform/threads/handle.h"
#include "platform/threads/sync.h"
#include "platform/threads/thread.h"
#include "platform/threads/wait.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/devices/mmemodel.h"
#include "tarnk/devices/mmresult.h"
#include "tarnk/devices/multiport.h"
#include "tarnk/devices/waveformats.h"
#include "tarnk/engine/enginetypes.h"

namespace kvdevices {

namespace {

constexpr DWORD kModelMadeKind = 3;

// Property ids.
constexpr DWORD kPropDeviceId = 0x00;
constexpr DWORD kPropSampleAccurate = 0x16;
constexpr DWORD kPropInterpolate = 0x17;
constexpr DWORD kPropBufferCount = 0x1A;
constexpr DWORD kPropFramesPerBuffer = 0x1B;
constexpr DWORD kPropRequestedCount = 0x1C;
constexpr DWORD kPropFlags = 0x30;
constexpr DWORD kPropNoPreroll = 0x40;
constexpr DWORD kPropBias = 0x41;
constexpr DWORD kPropPrefer24 = 0x43;
constexpr DWORD kPropOption = 0x44;
constexpr DWORD kPropTag = 0x45;

// For an extensible format the valid bits decide, not the container: 24 valid bits in a 32-bit
// container count as 24-bit here, while a plain PCM format with 32 bits per sample does not.
bool Is24Bit(const WAVEFORMATEX& f) {
  if (f.wFormatTag == WAVE_FORMAT_EXTENSIBLE)
    return reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(f).Samples.wValidBitsPerSample == 24;
  return f.wBitsPerSample == 24;
}

// The property id fixes T, and the caller's storage must be at least that large. Both types used
// here, DWORD and LONG, take 4 bytes.
template <class T>
HRESULT WriteProperty(void* value, T v) {
  *static_cast<T*>(value) = v;
  return S_OK;
}

}  // namespace

WaveOutPort::WaveOutPort(MultiPortDevice* parent, UINT deviceId, LONG index)
    : deviceId_(deviceId), parent_(parent), index_(index) {
  format_ = PcmFormat(2, 44100, 16).Format;
}

// A negative configuredFrames_ means the buffer size comes from the time asked for at Open.
// Without a model it keeps its default of -1, and bufferCount_ stays 0 until Open raises it to 2.
WaveOutPort::WaveOutPort(MmeModel* model, UINT deviceId) : deviceId_(deviceId), modelKind_(kModelMadeKind), model_(model) {
  format_ = PcmFormat(2, 44100, 16).Format;
  flags_ = kPortPrefer24;
  if (model_) {
    bufferCount_ = static_cast<LONG>(model_->BufferCount());
    configuredFrames_ = model_->BufferSize();
    priority_ = model_->ThreadPriority();
  }
}

WaveOutPort::~WaveOutPort() {
  // Destruction passes false so that the client cannot refuse it. The FreeRing below does nothing
  // once memory_ is null.
  if ((flags_ & kPortOpen) || handle_) CloseOutput(false);
  FreeRing();
  // Only a port with its own device makes the locks, in InitPort, so a sub-port or a port that
  // never reached InitPort has none to delete.
  if (locksMade_) {
    DeleteCriticalSection(&positionLock_);
    DeleteCriticalSection(&deviceLock_);
  }
}

HRESULT WaveOutPort::InitPort() {
  if (IsSubPort()) {
    parent_->GetPortName(index_, name_, 260);
    return S_OK;
  }
  WAVEOUTCAPSW caps{};
  // A failed query is not an error: the name stays empty, no flag is set and the port is still
  // usable.
  if (waveOutGetDevCapsW(deviceId_, &caps, sizeof caps) == MMSYSERR_NOERROR) {
    KvStrCopyN(name_, caps.szPname, 260);
    // The interpolate bit is only a default that SetProperty can clear later; the
    // not-sample-accurate bit stays as found here.
    if (!(caps.dwSupport & WAVECAPS_SAMPLEACCURATE)) flags_ |= kPortNotSampleAccurate | kPortInterpolate;
  }
  InitializeCriticalSection(&positionLock_);
  InitializeCriticalSection(&deviceLock_);
  locksMade_ = true;
  return S_OK;
}

HRESULT WaveOutPort::GetName(LPWSTR buffer, DWORD size) {
  if (!buffer) return E_POINTER;
  KvStrCopyN(buffer, name_, static_cast<int>(size));
  return S_OK;
}

HRESULT WaveOutPort::QueryFormat(const WAVEFORMATEX* format) {
  if (IsSubPort()) return parent_->QueryPortFormat(format, index_);
  // WAVE_FORMAT_QUERY only asks whether the format would be accepted. No device is opened, so no
  // handle, event or callback is needed.
  return KvDevices_MMResultToHResult(waveOutOpen(nullptr, deviceId_, format, 0, 0, WAVE_FORMAT_QUERY));
}

// A format other than 24-bit is asked as it is; a 24-bit one as extensible
// in the preferred container, in the other, then as plain PCM in both depths.
HRESULT WaveOutPort::Negotiate(WAVEFORMATEXTENSIBLE* format, bool tryFloatContainer) {
  if (!format) return E_POINTER;
  if (!Is24Bit(format->Format)) return QueryFormat(&format->Format);
  const WORD channels = format->Format.nChannels;
  const DWORD rate = format->Format.nSamplesPerSec;
  // The preference changes only the order of the attempts. With it set, the containers go 24 then
  // 32 as extensible, then 24 then 32 as plain PCM; without it, each pair is swapped.
  const bool prefer24 = (flags_ & kPortPrefer24) != 0;
  const WORD preferred = prefer24 ? 24 : 32, other = prefer24 ? 32 : 24;
  WAVEFORMATEXTENSIBLE candidates[5];
  int n = 0;
  candidates[n++] = ExtensibleFormat(channels, rate, preferred, 24, 0);
  candidates[n++] = ExtensibleFormat(channels, rate, other, 24, 0);
  // Only NegotiateOutputFormat asks for this candidate; both open paths pass false. With it the
  // list holds five entries, which fills the array.
  if (tryFloatContainer) candidates[n++] = ExtensibleFormat(channels, rate, 32, 32, 0);
  candidates[n++] = PcmFormat(channels, rate, preferred);
  candidates[n++] = PcmFormat(channels, rate, other);
  HRESULT hr = E_FAIL;
  for (int i = 0; i < n; ++i) {
    hr = QueryFormat(&candidates[i].Format);
    if (SUCCEEDED(hr)) {
      *format = candidates[i];
      return hr;
    }
  }
  // When all candidates fail, the caller's format is untouched and the error is that of the last
  // one tried.
  return hr;
}

HRESULT WaveOutPort::NegotiateOutputFormat(WAVEFORMATEXTENSIBLE* format) { return Negotiate(format, true); }

LONG WaveOutPort::Client(DWORD code, DWORD_PTR a, void* b, LONG c, LONG d) {
  // A missing callback gives 0, the same answer by which a client refuses an open or a close.
  return callback_ ? callback_(this, code, context_, a, b, c, d, 0) : 0;
}

HRESULT WaveOutPort::Open(WAVEFORMATEX* format, void** buffers, DWORD, DWORD bufferCount, int64_t* bufferTime,
                          KVWAVEOUTCALLBACK callback, DWORD_PTR context) {
  if (IsSubPort()) return OpenSubPort(format, callback, context);
  // The port lays out its own ring, so caller-supplied buffers or a buffer count are refused.
  // bufferTime is needed because the real length is written back through it; a sub-port takes a
  // separate path and does not use it.
  if (!format || !bufferTime || !callback || buffers || bufferCount) return E_INVALIDARG;
  if (flags_ & kPortOpen) return KVERR_ALLOCATED;
  return OpenDevice(format, bufferTime, callback, context);
}

HRESULT WaveOutPort::OpenSubPort(WAVEFORMATEX* format, KVWAVEOUTCALLBACK callback, DWORD_PTR context) {
  if (!format || !callback) return E_POINTER;
  if (flags_ & kPortOpen) return KVERR_ALLOCATED;
  WAVEFORMATEXTENSIBLE negotiated{};
  std::memcpy(&negotiated, format, sizeof(WAVEFORMATEX));
  KV_RETURN_IF_FAILED(Negotiate(&negotiated, false));
  // The caller gets back the plain 18-byte head.
  std::memcpy(format, &negotiated, sizeof(WAVEFORMATEX));
  format_ = negotiated.Format;
  // format_ holds only the head, without the extension that an extensible tag promises, so the tag
  // is changed to plain PCM before anyone else reads the format.
  if (format_.wFormatTag == WAVE_FORMAT_EXTENSIBLE) format_.wFormatTag = WAVE_FORMAT_PCM;
  BYTE* staging = nullptr;
  LONG frames = 0;
  KV_RETURN_IF_FAILED(parent_->AllocPortBuffer(this, index_, &format_, &staging, &frames));
  memory_ = staging;
  totalFrames_ = frames;
  framesPerBuffer_ = frames;
  // The callback and context must be in place before the client is told of the open. The open bit
  // follows only once the client has accepted.
  callback_ = callback;
  context_ = context;
  if (Client(KVWO_OPENED) == 0) {
    parent_->FreePortBuffer(&memory_);
    callback_ = nullptr;
    return E_UNEXPECTED;
  }
  flags_ |= kPortOpen;
  return S_OK;
}

MMRESULT WaveOutPort::OpenHandle() { return OpenWaveOutRetrying(&handle_, deviceId_, &format_, wakeEvent_); }

HRESULT WaveOutPort::OpenDevice(WAVEFORMATEX* format, int64_t* bufferTime, KVWAVEOUTCALLBACK callback,
                                DWORD_PTR context) {
  WAVEFORMATEXTENSIBLE negotiated{};
  std::memcpy(&negotiated, format, sizeof(WAVEFORMATEX));
  HRESULT hr = Negotiate(&negotiated, false);
  if (FAILED(hr)) {
    KvDevices_ReportPlaybackOpenError(WAVERR_BADFORMAT, name_);
    return hr;
  }
  format_ = negotiated.Format;
  if (format_.wFormatTag == WAVE_FORMAT_EXTENSIBLE) format_.wFormatTag = WAVE_FORMAT_PCM;
  std::memcpy(format, &format_, sizeof(WAVEFORMATEX));

  // The count is held between 2 and 16: a default of 0 becomes 2, and 20 becomes 16. The upper
  // bound is the size of headers_.
  LONG count = bufferCount_ < 2 ? 2 : (bufferCount_ > kPortMaxHeaders ? kPortMaxHeaders : bufferCount_);
  bufferCount_ = count;
  LONG total = static_cast<LONG>(KvTimeToFrames(*bufferTime, format_.nSamplesPerSec));
  if (configuredFrames_ < 0) {
    framesPerBuffer_ = total / count;
  } else {
    framesPerBuffer_ = configuredFrames_;
  }
  // The total is rebuilt from whole buffers, so rounding shows in the time handed back. For
  // example, 4410 frames over 4 buffers give 1102 each and a total of 4408.
  totalFrames_ = framesPerBuffer_ * count;
  *bufferTime = KvFramesToTime(totalFrames_, format_.nSamplesPerSec);

  // Each header has room for twice what one pull asks.
  const DWORD headerBytes = 2u * format_.nBlockAlign * static_cast<DWORD>(framesPerBuffer_);
  // With 4-byte frames, 1102 frames per buffer and 4 buffers, each header gets 2 * 4 * 1102 = 8816
  // bytes and the ring 35264.
  ringBytes_ = headerBytes * static_cast<DWORD>(count);
  memory_ = static_cast<BYTE*>(GlobalLock(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, ringBytes_ ? ringBytes_ : 1)));
  if (!memory_) return E_OUTOFMEMORY;
  for (LONG i = 0; i < count; ++i) {
    headers_[i] = {};
    headers_[i].lpData = reinterpret_cast<LPSTR>(memory_ + static_cast<DWORD>(i) * headerBytes);
    headers_[i].dwBufferLength = headerBytes;
    headers_[i].dwUser = static_cast<DWORD_PTR>(i);
  }
  callback_ = callback;
  context_ = context;
  current_ = 0;

  MMRESULT r = MMSYSERR_NOERROR;
  // Three outcomes: a failure ends the open, S_FALSE makes the port open its own handle and later
  // its own thread, and another success means the model supplied the handle. A port without a
  // model goes the S_FALSE way.
  hr = model_ ? model_->OpenSharedOutput(this, deviceId_, &format_, &handle_) : S_FALSE;
  if (FAILED(hr)) {
    CloseOutput(false);
    return hr;
  }
  if (hr == S_FALSE) {
    // The event resets itself after releasing one wait. If it cannot be made, the error goes
    // through r to the shared failure path below.
    wakeEvent_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    waitTimeout_ = INFINITE;
    r = wakeEvent_ ? OpenHandle() : MMSYSERR_NOMEM;
    ownsHandle_ = r == MMSYSERR_NOERROR;
  }
  // An earlier failure in r keeps this loop from running at all, and a failed header ends it after
  // the ones before it are unprepared.
  for (LONG i = 0; r == MMSYSERR_NOERROR && i < count; ++i) {
    r = waveOutPrepareHeader(handle_, &headers_[i], sizeof(WAVEHDR));
    if (r != MMSYSERR_NOERROR)
      for (LONG j = 0; j < i; ++j) waveOutUnprepareHeader(handle_, &headers_[j], sizeof(WAVEHDR));
  }
  if (r != MMSYSERR_NOERROR) {
    CloseOutput(false);
    KvDevices_ReportPlaybackOpenError(r, name_);
    return KvDevices_MMResultToHResult(r);
  }
  // Preparation needed the full capacity of each header. The length now drops to zero because no
  // audio is in the buffers yet.
  for (LONG i = 0; i < count; ++i) headers_[i].dwBufferLength = 0;
  flags_ |= kPortOpen;
  if (ownsHandle_) {
    // The run flag is set before the thread exists, since the thread may start before CreateThread
    // returns.
    threadRun_ = true;
    thread_ = CreateThread(nullptr, 0, ThreadProc, this, 0, nullptr);
    if (!thread_) {
      CloseOutput(false);
      return E_OUTOFMEMORY;
    }
    SetThreadPriority(thread_, priority_);
  }
  // The device is paused before the client hears of the open, so buffers written afterwards wait
  // in the queue until playback is restarted.
  waveOutPause(handle_);
  bytesWritten_ = 0;
  position_.ResetWrap();
  if (Client(KVWO_OPENED) == 0) {
    CloseOutput(false);
    return E_UNEXPECTED;
  }
  return S_OK;
}

void WaveOutPort::FreeRing() {
  if (!memory_) return;
  if (IsSubPort()) {
    parent_->FreePortBuffer(&memory_);
    return;
  }
  // Only the locked pointer is kept, so the block's handle is recovered from it before unlocking
  // and freeing.
  HGLOBAL block = GlobalHandle(memory_);
  GlobalUnlock(block);
  GlobalFree(block);
  memory_ = nullptr;
}

HRESULT WaveOutPort::Close() { return CloseOutput(true); }

HRESULT WaveOutPort::CloseOutput(bool askClient) {
  // A sub-port has no handle or thread to end and closes without asking the client, whatever
  // askClient says.
  if (IsSubPort()) {
    if (flags_ & (kPortRunning | kPortCued)) Stop();
    FreeRing();
    flags_ &= ~kPortOpen;
    callback_ = nullptr;
    return S_OK;
  }
  // Playback stops before the client is asked, so a refusal leaves the port open but stopped.
  if (flags_ & (kPortRunning | kPortCued)) Stop();
  if (askClient && (flags_ & kPortOpen) && Client(KVWO_CLOSING) == 0) return E_UNEXPECTED;  // the client keeps it open
  waitTimeout_ = INFINITE;
  state_ = kThreadClosing;
  if (handle_) {
    for (LONG i = 0; i < bufferCount_; ++i) {
      if (!(HeaderFlags(headers_[i]) & WHDR_PREPARED)) continue;
      // The driver refuses to unprepare a header that is still queued. The reset makes it give
      // back all its buffers, after which the second attempt can work. This must come before the
      // ring is freed.
      if (waveOutUnprepareHeader(handle_, &headers_[i], sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
        waveOutReset(handle_);
        waveOutUnprepareHeader(handle_, &headers_[i], sizeof(WAVEHDR));
      }
    }
  }
  flags_ &= ~kPortOpen;
  // A handle from the model goes back to the model; waveOutClose is called only on one the port
  // opened itself.
  if (!ownsHandle_ && handle_ && model_) model_->CloseSharedOutput(this, handle_);
  if (ownsHandle_) {
    state_ = kThreadClosed;
    waveOutClose(handle_);
    state_ = 0;
  }
  handle_ = nullptr;
  ownsHandle_ = false;
  if (thread_) {
    // The flag is cleared before the event is set, so the woken thread can see it. The event and
    // the ring are released only after the thread has ended. The wait has no limit, so closing
    // from the play thread itself would never return.
    threadRun_ = false;
    SetEvent(wakeEvent_);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
  }
  if (wakeEvent_) CloseHandle(wakeEvent_);
  wakeEvent_ = nullptr;
  FreeRing();
  std::memset(headers_, 0, sizeof headers_);
  // The format, the clamped buffer count and the configured size are kept for the next Open; only
  // what belongs to this one is cleared.
  totalFrames_ = framesPerBuffer_ = 0;
  current_ = 0;
  callback_ = nullptr;
  context_ = 0;
  return S_OK;
}

HRESULT WaveOutPort::GetProperty(DWORD id, void* value) {
  if (!value) return E_POINTER;
  // One snapshot serves the whole call, so the open test and the reported bits agree even if
  // another thread changes the flags.
  const DWORD f = flags_;
  const bool open = (f & kPortOpen) != 0;
  switch (id) {
    case kPropDeviceId:
      return WriteProperty<DWORD>(value, deviceId_);
    case kPropSampleAccurate:
      return WriteProperty<DWORD>(value, (f & kPortNotSampleAccurate) ? 0 : 1);
    case kPropInterpolate:
      return WriteProperty<LONG>(value, (f & kPortInterpolate) ? -1 : 0);
    case kPropBufferCount:
      // This is the upper limit of 16, not the number in use; the count asked for has its own id
      // below.
      return WriteProperty<DWORD>(value, kPortMaxHeaders);
    case kPropFramesPerBuffer:
      return WriteProperty<LONG>(value, open ? framesPerBuffer_ : 0);
    case kPropRequestedCount:
      return WriteProperty<DWORD>(value, model_ ? model_->BufferCount() : static_cast<DWORD>(bufferCount_));
    case kPropFlags:
      return WriteProperty<DWORD>(value, f);
    case kPropNoPreroll:
      return WriteProperty<LONG>(value, (f & kPortNoPreroll) ? -1 : 0);
    case kPropBias:
      return WriteProperty<LONG>(value, bias_);
    case kPropTag:
      return WriteProperty<DWORD>(value, tag_);
    default:
      return S_FALSE;
  }
}

HRESULT WaveOutPort::SetProperty(DWORD id, const void* value) {
  if (!value) return E_POINTER;
  // The value is read before the id is checked, so it must point to 4 readable bytes even for an
  // id that ends in S_FALSE.
  const LONG v = *static_cast<const LONG*>(value);
  // flags_ is atomic and each branch is a single read-modify-write, so bits that other threads
  // change at the same time are not lost.
  auto setBit = [&](DWORD bit, bool on) {
    if (on)
      flags_ |= bit;
    else
      flags_ &= ~bit;
  };
  switch (id) {
    case kPropInterpolate:
      setBit(kPortInterpolate, v != 0);
      return S_OK;
    case kPropNoPreroll:
      setBit(kPortNoPreroll, v != 0);
      return S_OK;
    case kPropBias:
      // Both ends are allowed: 64 is stored, while 65 is refused and leaves the old bias in force.
      if (v < -64 || v > 64) return E_INVALIDARG;
      bias_ = v;
      return S_OK;
    case kPropPrefer24:
      setBit(kPortPrefer24, true);
      return S_OK;
    case kPropOption:
      setBit(kPortOption, v != 0);
      return S_OK;
    default:
      return S_FALSE;
  }
}

}  // namespace kvdevices

namespace kvdevices {

void WaveOutPort::MoveToDevice(UINT deviceId) {
  // Only the id and perhaps the name change. The format, the buffer and the open bit stay, so the
  // move does not close or reopen the port.
  deviceId_ = deviceId;
  if (IsSubPort()) parent_->GetPortName(index_, name_, 260);
}

}  // namespace kvdevices
