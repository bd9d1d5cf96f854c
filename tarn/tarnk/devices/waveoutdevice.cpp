// The whole-device wave output: construction, sinks, properties, formats,
// Open and Close.
#include "tarnk/devices/waveoutdevice.h"

#include <cstring>
#include <utility>

#include "platform/memory.h"
#include "platform/threads/handle.h"
#include "platform/threads/sync.h"
#include "platform/threads/thread.h"
#include "platform/threads/wait.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/devices/mmemodel.h"
#include "tarnk/devices/mmresult.h"
#include "tarnk/devices/waveformats.h"
#include "tarnk/dsp/kernels/sampletype.h"
#include "tarnk/engine/enginetypes.h"

namespace kvdevices {

namespace {

// At 44100 Hz this floor is about 186 ms per buffer. It applies only to rings sized from a play
// time, because a client that names its own frame count gets exactly that count.
constexpr DWORD kMinimumBufferFrames = 8192;

constexpr DWORD kWoPropDeviceId = 0x00;
constexpr DWORD kWoPropManufacturer = 0x01;
constexpr DWORD kWoPropProduct = 0x02;
constexpr DWORD kWoPropVersionMajor = 0x03;
constexpr DWORD kWoPropVersionMinor = 0x04;
constexpr DWORD kWoPropMeasuredRate = 0x12;
constexpr DWORD kWoPropSampleAccurate = 0x16;
constexpr DWORD kWoPropInterpolate = 0x17;
constexpr DWORD kWoPropSmallestWrite = 0x18;
constexpr DWORD kWoPropGranularity = 0x19;
constexpr DWORD kWoPropBufferCount = 0x1A;
constexpr DWORD kWoPropFramesPerBuffer = 0x1B;
constexpr DWORD kWoPropRequestedCount = 0x1C;
constexpr DWORD kWoPropFlags = 0x30;
constexpr DWORD kWoPropNoPreroll = 0x40;
constexpr DWORD kWoPropBias = 0x41;
// This id and the next can be set but not read back: GetProperty answers S_FALSE for them and
// leaves the value untouched.
constexpr DWORD kWoPropPrefer24 = 0x43;
constexpr DWORD kWoPropOption = 0x44;

// Writes through an untyped pointer, so the caller's storage must fit T: eight bytes for the
// measured rate, four for the other properties. Passing S_FALSE as hr marks a value that is only a
// placeholder while the device is closed or unmeasured.
template <class T>
HRESULT Put(void* value, T v, HRESULT hr = S_OK) {
  *static_cast<T*>(value) = v;
  return hr;
}

// An extensible format is judged by its valid bits, since 24-bit samples may sit in a 32-bit
// container. The cast reads past WAVEFORMATEX, so a reference with the extensible tag must be the
// head of a full WAVEFORMATEXTENSIBLE.
bool IsTwentyFour(const WAVEFORMATEX& f) {
  if (f.wFormatTag == WAVE_FORMAT_EXTENSIBLE)
    return reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(f).Samples.wValidBitsPerSample == 24;
  return f.wBitsPerSample == 24;
}

}  // namespace

// Splits a play length into buffers. 88200 frames over 4 buffers give 22050 each and a smallest
// write of 22050 / 2 / 4 = 2756. With a smallest ratio of 0.5 each buffer needs room for 44100
// frames, because slowed playback stretches the same audio into more frames.
OutputRing SizeOutputRing(int64_t framesToPlay, LONG requestedCount, DWORD bufferFrames, double smallestRatio) {
  OutputRing r;
  r.framesToPlay = framesToPlay;
  r.count = requestedCount < 1 ? 1 : requestedCount;
  r.framesPerBuffer = framesToPlay / r.count;
  // Short play lengths still get full-sized buffers: 20000 frames over 4 would be 5000 each and
  // become 8192. Only the capacity grows, as target is computed below from the play length and
  // stays at 5000.
  if (r.framesPerBuffer < kMinimumBufferFrames) r.framesPerBuffer = kMinimumBufferFrames;
  while (r.count * r.framesPerBuffer < framesToPlay) ++r.count;
  // Integer division can leave the ring a few frames short, which the loop above mends with
  // another buffer: 100003 over 4 gives 25000 each, 100000 in total, so the count becomes 5. This
  // line and target must therefore use the count after the loop.
  r.smallestWrite = static_cast<DWORD>(r.framesPerBuffer / 2 / r.count);
  r.room = static_cast<int64_t>(static_cast<double>(r.framesPerBuffer) / smallestRatio);
  // Extra frames asked for by the client are shared out over the buffers. They are added after the
  // room was scaled by the ratio, so the room is raised if it would now be smaller than the
  // buffer.
  if (bufferFrames) {
    r.framesPerBuffer += bufferFrames / static_cast<DWORD>(r.count);
    if (r.room < r.framesPerBuffer) r.room = r.framesPerBuffer;
  }
  r.target = framesToPlay / r.count;
  return r;
}

// The locks are not made here but in Init. The default format gives the time conversions a usable
// rate before the first Open.
WaveOutDevice::WaveOutDevice(UINT deviceId, bool null) : null_(null), deviceId_(deviceId) {
  format_ = PcmFormat(2, 44100, 16).Format;
}

WaveOutDevice::~WaveOutDevice() {
  // Close must see a null callback here, because a client that answers 0 to the closing call would
  // otherwise leave the device open while its object is being destroyed.
  if (flags_ & kDeviceOpen) {
    callback_ = nullptr;  // the client is gone: nothing to ask
    Close();
  }
  sinks_.clear();
  masterOutput_.Reset();
  masterInput_.Reset();
  referenceClock_.Reset();
  // An object whose Init never ran has no critical sections to delete.
  if (locksMade_) {
    DeleteCriticalSection(&lock_);
    DeleteCriticalSection(&positionLock_);
    DeleteCriticalSection(&sinkLock_);
  }
}

HRESULT WaveOutDevice::Init() {
  if (null_) {
    KvLoadString(KVLANG_KERNEL, deviceId_ == WAVE_MAPPER ? 48167 : 48168, name_, 260);
    interpolate_ = interpolateDefault_ = false;
  } else {
    WAVEOUTCAPSW caps{};
    if (waveOutGetDevCapsW(deviceId_, &caps, sizeof caps) == MMSYSERR_NOERROR) {
      KvStrCopyN(name_, caps.szPname, 260);
      manufacturer_ = caps.wMid;
      product_ = caps.wPid;
      // The driver version packs the major number in the high byte and the minor in the low one:
      // 0x0A03 reads as 10 and 3.
      versionMajor_ = (caps.vDriverVersion >> 8) & 0xFF;
      versionMinor_ = caps.vDriverVersion & 0xFF;
      formats_ = caps.dwFormats;
      channels_ = caps.wChannels;
      support_ = caps.dwSupport;
    }
    // Interpolation is on by default only for devices that do not claim sample-accurate positions.
    interpolate_ = interpolateDefault_ = !(support_ & WAVECAPS_SAMPLEACCURATE);
  }
  smallestWrite_ = 256;
  granularity_ = 1;
  InitializeCriticalSection(&lock_);
  InitializeCriticalSection(&positionLock_);
  InitializeCriticalSection(&sinkLock_);
  locksMade_ = true;
  return S_OK;
}

HRESULT WaveOutDevice::Advise(IUnknown* sink, DWORD* cookie) {
  if (!sink || !cookie) return E_POINTER;
  PlatComPtr<IKvWaveOutputSink> s;
  if (FAILED(sink->QueryInterface(IID_IKvWaveOutputSink, s.putVoid())) || !s) return E_NOINTERFACE;
  PlatCriticalSectionLock hold(&sinkLock_);
  // Nodes are appended with rising cookies, so the last one holds the highest and adding one gives
  // a value no current sink has. With 0, 1 and 2 registered and 1 removed, the next is 3; an empty
  // list starts again at 0.
  const DWORD next = sinks_.empty() ? 0 : sinks_.back().cookie + 1;
  // A failed allocation must not leave a COM method as an exception, so it is turned into a result
  // and the cookie is not written.
  try {
    sinks_.push_back({s, next});
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  *cookie = next;
  return S_OK;
}

HRESULT WaveOutDevice::Unadvise(DWORD cookie) {
  // Declared outside the locked block so that the final Release, which may run the sink's own
  // code, happens after sinkLock_ is let go. An unknown cookie is not an error.
  PlatComPtr<IKvWaveOutputSink> gone;
  {
    PlatCriticalSectionLock hold(&sinkLock_);
    for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
      if (it->cookie != cookie) continue;
      gone = std::move(it->sink);
      sinks_.erase(it);
      break;
    }
  }
  return S_OK;
}

// Sinks are called with sinkLock_ held, so another thread cannot add or remove one during the
// round, and a slow sink delays Advise and Unadvise. Each sink gets its own cookie back along with
// the two arguments.
void WaveOutDevice::TellSinks(Tell what, DWORD a, DWORD b) {
  PlatCriticalSectionLock hold(&sinkLock_);
  for (const SinkNode& n : sinks_) {
    switch (what) {
      case Tell::Opened:
        n.sink->OnOpened(this, a, b, n.cookie);
        break;
      case Tell::Closing:
        n.sink->OnClosing(this, a, b, n.cookie);
        break;
      case Tell::Started:
        n.sink->OnStarted(this, a, b, n.cookie);
        break;
      case Tell::Cued:
        n.sink->OnCued(this, a, b, n.cookie);
        break;
      case Tell::Stopped:
        n.sink->OnStopped(this, a, b, n.cookie);
        break;
      case Tell::Property:
        n.sink->OnPropertyChanged(this, a, b, n.cookie);
        break;
      case Tell::Tick:
        n.sink->OnTick(this, a, b, n.cookie);
        break;
    }
  }
}

// Answers 0 when there is no callback, which is also how a client refuses. Callers that treat 0 as
// a refusal must check callback_ first, as Close does.
LONG WaveOutDevice::Client(DWORD code, DWORD_PTR a, void* b, LONG c, LONG d) {
  return callback_ ? callback_(this, code, context_, a, b, c, d, 0) : 0;
}

HRESULT WaveOutDevice::GetName(LPWSTR buffer, DWORD size) {
  if (!buffer) return E_POINTER;
  KvStrCopyN(buffer, name_, static_cast<int>(size));
  return S_OK;
}

// 24-bit audio is tried as extensible stereo with a 24-bit container, then
// as plain PCM in the preferred depth, then in the other.
HRESULT WaveOutDevice::Negotiate(WAVEFORMATEXTENSIBLE* format) {
  if (!format) return E_POINTER;
  if (null_) return S_OK;
  auto query = [&](const WAVEFORMATEX* f) {
    return KvDevices_MMResultToHResult(waveOutOpen(nullptr, deviceId_, f, 0, 0, WAVE_FORMAT_QUERY));
  };
  // Other depths are asked for exactly as given, and the caller's format is never changed for
  // them.
  if (!IsTwentyFour(format->Format)) return query(&format->Format);
  const DWORD rate = format->Format.nSamplesPerSec;
  const WORD preferred = prefer24_ ? 24 : 32, other = prefer24_ ? 32 : 24;
  const WAVEFORMATEXTENSIBLE candidates[] = {ExtensibleFormat(2, rate, 24, 24, 0), PcmFormat(2, rate, preferred),
                                             PcmFormat(2, rate, other)};
  HRESULT hr = E_FAIL;
  // WAVE_FORMAT_QUERY only asks and opens nothing. The first accepted candidate replaces the
  // caller's format; if all are refused, that format stays as it was and the last error is
  // returned.
  for (const WAVEFORMATEXTENSIBLE& c : candidates) {
    hr = query(&c.Format);
    if (SUCCEEDED(hr)) {
      *format = c;
      return hr;
    }
  }
  return hr;
}

HRESULT WaveOutDevice::NegotiateOutputFormat(WAVEFORMATEXTENSIBLE* format) { return Negotiate(format); }

// Works in two modes. With bufferTime the ring is sized from a play time and its buffers stay
// internal; without it the client states count and size and receives the buffer pointers. format_
// must be set first, since frame size and rate come from it.
HRESULT WaveOutDevice::AllocateRing(void** buffers, DWORD bufferFrames, DWORD bufferCount, int64_t* bufferTime) {
  const DWORD align = format_.nBlockAlign ? format_.nBlockAlign : 1;
  DWORD roomFrames = 0;
  if (bufferTime) {
    // The modes exclude each other, but bufferFrames may accompany a time, where it enlarges each
    // buffer.
    if (buffers || bufferCount) return E_INVALIDARG;
    const OutputRing ring =
        SizeOutputRing(KvTimeToFrames(*bufferTime, format_.nSamplesPerSec), requestedCount_, bufferFrames,
                       null_ ? 1.0 : smallestRatio_);
    timeMode_ = true;
    framesToPlay_ = ring.framesToPlay;
    count_ = ring.count;
    smallestWrite_ = ring.smallestWrite;
    target_ = ring.target;
    // A null device never stretches, so its buffers need no extra room for slowed playback.
    roomFrames = static_cast<DWORD>(null_ ? ring.framesPerBuffer : ring.room);
  } else {
    if (!buffers || !bufferFrames || !bufferCount) return E_INVALIDARG;
    if (bufferCount < 2) return E_INVALIDARG;
    timeMode_ = false;
    framesToPlay_ = 0;
    count_ = static_cast<LONG>(bufferCount);
    smallestWrite_ = bufferFrames / 2 / bufferCount;
    target_ = bufferFrames;
    roomFrames = bufferFrames;
  }
  bytesPerBuffer_ = align * roomFrames;
  roomFrames_ = roomFrames;
  memory_.clear();
  for (LONG i = 0; i < count_; ++i) {
    // A movable block of zero bytes is created discarded and cannot be locked, hence the minimum
    // of one byte.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytesPerBuffer_ ? bytesPerBuffer_ : 1);
    BYTE* data = block ? static_cast<BYTE*>(GlobalLock(block)) : nullptr;
    if (!data) {
      if (block) GlobalFree(block);
      break;
    }
    memory_.push_back(data);
  }
  // Running out of memory part way is accepted as long as two buffers exist. The ring then simply
  // becomes shorter, and count_ is corrected to match.
  if (memory_.size() < 2) {
    FreeRing();
    return E_OUTOFMEMORY;
  }
  count_ = static_cast<LONG>(memory_.size());
  // A shortened ring may hold less than the play length, so the length is cut and the caller told.
  // With 3 of 4 buffers of 22050 frames, 88200 becomes 66150, or 1.5 seconds at 44100 Hz.
  if (bufferTime && framesToPlay_ > static_cast<int64_t>(count_) * roomFrames) {
    framesToPlay_ = static_cast<int64_t>(count_) * roomFrames;
    *bufferTime = KvFramesToTime(framesToPlay_, format_.nSamplesPerSec);
  }
  if (!bufferTime)
    for (LONG i = 0; i < count_; ++i) buffers[i] = memory_[static_cast<size_t>(i)];
  headers_.assign(static_cast<size_t>(count_), WAVEHDR{});
  for (LONG i = 0; i < count_; ++i) {
    WAVEHDR& h = headers_[static_cast<size_t>(i)];
    h.lpData = reinterpret_cast<LPSTR>(memory_[static_cast<size_t>(i)]);
    h.dwBufferLength = bytesPerBuffer_;
    h.dwUser = static_cast<DWORD_PTR>(i);
  }
  // The stretch reads from here so that the buffer can receive it.
  scratch_.assign(null_ ? 0 : bytesPerBuffer_, 0);
  kept_.assign(static_cast<size_t>(count_), 0);
  return S_OK;
}

void WaveOutDevice::FreeRing() {
  // Only the locked pointers are stored, so the handle is looked up from each before it is
  // unlocked and freed. Calling this on an empty ring does nothing.
  for (BYTE* data : memory_) {
    HGLOBAL block = GlobalHandle(data);
    GlobalUnlock(block);
    GlobalFree(block);
  }
  memory_.clear();
  headers_.clear();
  scratch_.clear();
  scratch_.shrink_to_fit();
  count_ = 0;
}

HRESULT WaveOutDevice::Open(WAVEFORMATEX* format, void** buffers, DWORD bufferFrames, DWORD bufferCount,
                            int64_t* bufferTime, KVWAVEOUTCALLBACK callback, DWORD_PTR context) {
  if (!format || !callback) return E_POINTER;
  if (flags_ & kDeviceOpen) return KVERR_ALLOCATED;
  WAVEFORMATEXTENSIBLE negotiated{};
  std::memcpy(&negotiated, format, sizeof(WAVEFORMATEX));
  if (negotiated.Format.wFormatTag == 0xFE00) negotiated.Format.wFormatTag = WAVE_FORMAT_PCM;
  if (!null_) {
    const HRESULT hr = Negotiate(&negotiated);
    if (FAILED(hr)) {
      KvDevices_ReportPlaybackOpenError(WAVERR_BADFORMAT, name_);
      return hr;
    }
  }
  format_ = negotiated.Format;
  // Only the WAVEFORMATEX part is kept, so an extensible tag would promise fields that do not
  // follow it. The result is copied back because negotiation may have changed the depth, and the
  // client must render in what the device accepted.
  if (format_.wFormatTag == WAVE_FORMAT_EXTENSIBLE) format_.wFormatTag = WAVE_FORMAT_PCM;
  std::memcpy(format, &format_, sizeof(WAVEFORMATEX));
  // Only plain PCM is stretched.
  noResampling_ = negotiated.Format.wFormatTag != WAVE_FORMAT_PCM;
  if (noResampling_) ratio_ = 1.0;
  // Nothing is marked open yet, so a failure here can return directly and leave the device closed.
  KV_RETURN_IF_FAILED(AllocateRing(buffers, bufferFrames, bufferCount, bufferTime));

  callback_ = callback;
  context_ = context;
  current_ = 0;
  state_ = kThreadOpened;
  flags_ |= kDeviceOpen;
  wakeEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  prerollEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  waitTimeout_ = INFINITE;
  threadRun_ = true;
  // threadRun_ is set before the thread exists, so the thread cannot start and find it false. If
  // an event or the thread could not be made, Teardown releases whatever was.
  thread_ = (wakeEvent_ && prerollEvent_) ? CreateThread(nullptr, 0, ThreadProc, this, 0, nullptr) : nullptr;
  if (!thread_) {
    Teardown();
    return E_OUTOFMEMORY;
  }
  if (!null_) {
    MMRESULT r = OpenWaveOutRetrying(&handle_, deviceId_, &format_, wakeEvent_);
    for (LONG i = 0; r == MMSYSERR_NOERROR && i < count_; ++i) {
      r = waveOutPrepareHeader(handle_, &headers_[static_cast<size_t>(i)], sizeof(WAVEHDR));
      // Header i itself was not prepared, so only those before it are undone: a failure at index 2
      // unprepares 0 and 1.
      if (r != MMSYSERR_NOERROR)
        for (LONG j = 0; j < i; ++j) waveOutUnprepareHeader(handle_, &headers_[static_cast<size_t>(j)], sizeof(WAVEHDR));
    }
    if (r != MMSYSERR_NOERROR) {
      // The handle must be closed here, because Teardown does not touch it.
      if (handle_) waveOutClose(handle_);
      handle_ = nullptr;
      Teardown();
      return KvDevices_ReportPlaybackOpenError(r, name_);
    }
  } else {
    for (WAVEHDR& h : headers_) ChangeHeaderFlags(h, 0, WHDR_PREPARED);
  }
  // Preparing needed the full buffer length; from here the length is zero, as no buffer holds
  // audio yet.
  for (WAVEHDR& h : headers_) h.dwBufferLength = 0;
  queued_ = 0;
  framesWritten_ = delivered_ = 0;
  // Pausing before anything is written keeps queued buffers silent until the output is restarted.
  if (handle_) waveOutPause(handle_);
  bytesWritten_ = 0;
  position_.ResetWrap();
  position_.Reset();
  // The ring, thread and counters are ready before the client hears of the device. An answer of 0
  // is a refusal and makes Open fail; sinks are told of the opening only after the client has
  // accepted.
  if (Client(KVWO_OPENED) == 0) {
    Close();
    return E_UNEXPECTED;
  }
  if (measuredRate_ == 0) measuredRate_ = Nominal();
  if (!null_)
    KvAudio_ResampleOpen(&resampler_, KvAudio_GetSampleType(&format_), static_cast<LONG>(format_.nSamplesPerSec),
                         static_cast<LONG>(format_.nSamplesPerSec), format_.nChannels, 0);
  TellSinks(Tell::Opened);
  return S_OK;
}

// Waits for the thread to end before closing its events and freeing the ring. It must not be
// called from that thread, which would then wait for itself forever. It copes with a half-opened
// device, since each resource is checked before its release.
void WaveOutDevice::Teardown() {
  if (thread_) {
    threadRun_ = false;
    SetEvent(wakeEvent_);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
  }
  if (wakeEvent_) CloseHandle(wakeEvent_);
  if (prerollEvent_) CloseHandle(prerollEvent_);
  wakeEvent_ = prerollEvent_ = nullptr;
  FreeRing();
  flags_ = 0;
  state_ = 0;
  callback_ = nullptr;
  context_ = 0;
  queued_ = 0;
  if (resampler_) KvAudio_ResampleClose(resampler_);
  resampler_ = nullptr;
}

HRESULT WaveOutDevice::Close() {
  {
    PlatCriticalSectionLock hold(&lock_);
    if (!(flags_ & kDeviceOpen)) return KVERR_NOTENABLED;
  }
  if (flags_ & (kDeviceRunning | kDeviceCued)) Stop();
  // Stop has already been called by now, so a refusal keeps the device open but does not resume
  // playback. Testing callback_ first stops a missing client from counting as a refusal.
  if (callback_ && Client(KVWO_CLOSING) == 0) return E_UNEXPECTED;  // the client keeps it open
  TellSinks(Tell::Closing);
  {
    PlatCriticalSectionLock hold(&lock_);
    waitTimeout_ = INFINITE;
    ResetEvent(wakeEvent_);
    state_ = kThreadClosing;
    if (handle_) {
      for (WAVEHDR& h : headers_) {
        // Unpreparing fails while the driver still holds a buffer. waveOutReset makes it return
        // them all, after which the second attempt can succeed and the handle can be closed.
        if (waveOutUnprepareHeader(handle_, &h, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
          waveOutReset(handle_);
          waveOutUnprepareHeader(handle_, &h, sizeof(WAVEHDR));
        }
      }
      state_ = kThreadClosed;
      waveOutClose(handle_);
      handle_ = nullptr;
    }
    flags_ &= ~kDeviceOpen;
    state_ = 0;
  }
  // Called with lock_ released, so the wait for the thread is not made while holding it.
  Teardown();
  return S_OK;
}

HRESULT WaveOutDevice::GetProperty(DWORD id, void* value) {
  if (!value) return E_POINTER;
  const bool open = (flags_ & kDeviceOpen) != 0;
  switch (id) {
    case kWoPropDeviceId:
      return Put<DWORD>(value, deviceId_);
    case kWoPropManufacturer:
      return Put<DWORD>(value, manufacturer_);
    case kWoPropProduct:
      return Put<DWORD>(value, product_);
    case kWoPropVersionMajor:
      return Put<DWORD>(value, versionMajor_);
    case kWoPropVersionMinor:
      return Put<DWORD>(value, versionMinor_);
    case kWoPropMeasuredRate:
      return measuredRate_ == 0 ? Put<double>(value, 0.0, S_FALSE) : Put<double>(value, measuredRate_);
    case kWoPropSampleAccurate:
      return Put<DWORD>(value, null_ || (support_ & WAVECAPS_SAMPLEACCURATE) ? 1 : 0);
    case kWoPropInterpolate:
      return Put<LONG>(value, interpolate_ ? 1 : 0);
    case kWoPropSmallestWrite:
      return Put<DWORD>(value, smallestWrite_);
    case kWoPropGranularity:
      return Put<DWORD>(value, granularity_);
    // The actual count can differ from the requested one in either direction: sizing may add a
    // buffer and a shortage of memory may drop some. While closed, the requested count is given
    // with S_FALSE.
    case kWoPropBufferCount:
      return open ? Put<DWORD>(value, static_cast<DWORD>(count_))
                  : Put<DWORD>(value, static_cast<DWORD>(requestedCount_), S_FALSE);
    case kWoPropFramesPerBuffer:
      return open ? Put<LONG>(value, static_cast<LONG>(target_)) : Put<LONG>(value, 0, S_FALSE);
    case kWoPropRequestedCount:
      return Put<DWORD>(value, static_cast<DWORD>(requestedCount_));
    case kWoPropFlags:
      return Put<DWORD>(value, flags_.load());
    case kWoPropNoPreroll:
      return Put<LONG>(value, noPreroll_ ? 1 : 0);
    case kWoPropBias:
      return Put<LONG>(value, bias_);
    default:
      return S_FALSE;
  }
}

HRESULT WaveOutDevice::SetProperty(DWORD id, const void* value) {
  if (!value) return E_POINTER;
  // The value is read as a LONG before the id is looked at, so even an unknown id needs four
  // readable bytes.
  const LONG v = *static_cast<const LONG*>(value);
  switch (id) {
    case kWoPropInterpolate:
      interpolate_ = v != 0;
      break;
    case kWoPropSmallestWrite:
      smallestWrite_ = static_cast<DWORD>(v);
      break;
    case kWoPropGranularity:
      if (v <= 0) return E_INVALIDARG;
      granularity_ = static_cast<DWORD>(v);
      break;
    case kWoPropRequestedCount:
      if (v < 2) return E_INVALIDARG;
      // An open ring keeps its buffers; the new count is used the next time one is sized from a
      // play time.
      requestedCount_ = v;
      break;
    case kWoPropNoPreroll:
      if (null_) return S_FALSE;
      noPreroll_ = v != 0;
      break;
    case kWoPropBias:
      if (v < -64 || v > 64) return E_INVALIDARG;
      bias_ = v;
      break;
    case kWoPropPrefer24:
      prefer24_ = true;
      break;
    case kWoPropOption:
      option_ = v != 0;
      break;
    default:
      return S_FALSE;
  }
  // Reached only when a property was applied, as refused and unknown ones return earlier. Signed
  // values travel as their bit pattern: a bias of -5 arrives as 0xFFFFFFFB.
  TellSinks(Tell::Property, id, static_cast<DWORD>(v));
  return S_OK;
}

HRESULT WaveOutDevice::SetRate(double ratio) {
  if (null_) {
    ratio_ = ratio;
    return S_OK;
  }
  if (ratio == 0) return KV_RESULT(0x80030057);
  // The room in each buffer was worked out from smallestRatio_, so an open device cannot go below
  // it: 22050 frames fit a room of 44100 at 0.5 but would need 88200 at 0.25. While closed, the
  // limit is lowered and the next ring is sized for it.
  if (ratio < smallestRatio_) {
    if (flags_ & kDeviceOpen) return KV_RESULT(0x80030100);
    smallestRatio_ = ratio;
  }
  ratio_ = ratio;
  return S_OK;
}

HRESULT WaveOutDevice::SetPlayLength(int64_t time) {
  PlatCriticalSectionLock hold(&lock_);
  if (null_) {
    // Times are in units of 100 ns, and adding half a second's worth of units rounds to the
    // nearest frame. At 44100 Hz, 19999 units give 88 frames.
    framesToPlay_ = format_.nSamplesPerSec ? (time * format_.nSamplesPerSec + 5000000) / 10000000 : 0;
    return S_OK;
  }
  // A real device works in whole milliseconds and rounds down: the same 19999 units become 1 ms
  // and so 44 frames of 16-bit stereo at 44100 Hz.
  const int64_t ms = time / 10000;
  const DWORD align = format_.nBlockAlign ? format_.nBlockAlign : 1;
  framesToPlay_ = ms * format_.nAvgBytesPerSec / align / 1000;
  return S_OK;
}

HRESULT WaveOutDevice::GetPlayLength(int64_t* out) {
  if (!out) return E_POINTER;
  *out = format_.nSamplesPerSec ? KvFramesToTime(framesToPlay_, format_.nSamplesPerSec) : 0;
  return S_OK;
}

// The node's tracking state is valid for one combination of master, clock and nominal rate. It
// survives a call that changes none of them and starts afresh otherwise.
void WaveOutDevice::RekeyClockNode() {
  const DWORD rate = Nominal();
  if (node_.master == masterOutput_.get() && node_.clock == referenceClock_.get() && node_.rate == rate) return;
  node_ = ClockNode{};
  node_.master = masterOutput_.get();
  node_.clock = referenceClock_.get();
  node_.rate = rate;
}

HRESULT WaveOutDevice::SetMaster(IKvWaveOutput* output) {
  masterOutput_ = nullptr;
  masterInput_ = nullptr;
  selfMaster_ = false;
  if (!output) {
    ratio_ = 1.0;
    node_.ratio = 1.0;
    node_.position = node_.lastPosition = 0;
    return S_OK;
  }
  if (output == static_cast<IKvWaveOutput*>(this)) {
    // Kept as a flag and not as a reference, because an object holding a reference to itself would
    // never be released.
    selfMaster_ = true;
  } else {
    // The master may also be an input. Either query can fail, which leaves that pointer null.
    output->QueryInterface(IID_IKvWaveOutput, masterOutput_.putVoid());
    output->QueryInterface(IID_IKvWaveInput, masterInput_.putVoid());
  }
  if (!null_) RekeyClockNode();
  return S_OK;
}

HRESULT WaveOutDevice::SetReferenceClock(IUnknown* clock) {
  PlatComPtr<IKvClock> next;
  // The new clock is queried before the old one is replaced, so a failure leaves the old one in
  // use. Passing null removes the clock.
  if (clock && FAILED(clock->QueryInterface(IID_IKvClock, next.putVoid()))) return E_NOINTERFACE;
  referenceClock_ = std::move(next);
  if (null_) return S_OK;
  RekeyClockNode();
  ratio_ = 1.0;
  return S_OK;
}

}  // namespace kvdevices
