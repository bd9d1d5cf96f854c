// The wave-in port: open and close, the device ring, the model's deliveries
// into the staging ring, the record thread, peaks and properties.
#include "tarnk/devices/waveinport.h"

#include <algorithm>
#include <cstring>

#include <new>
#include "platform/threads/handle.h"
#include "platform/threads/mmtimer.h"
#include "platform/threads/sync.h"
#include "platform/threads/thread.h"
#include "platform/threads/wait.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/devices/mmemodel.h"
#include "tarnk/devices/mmresult.h"
#include "tarnk/devices/multiport.h"
#include "tarnk/devices/waveformats.h"
#include "tarnk/dsp/kernels/sampletype.h"
#include "tarnk/engine/enginetypes.h"

namespace kvdevices {

namespace {

// Records from a wave-in device and hands the audio to a client callback. A port made by a model
// owns its device, a ring of headers, a staging ring and a record thread: ModelDeliver converts
// finished headers into the staging ring, and RecordLoop passes them to the client. A port with a
// parent shares the parent's device and gets its audio through SubPortDeliver on the caller's
// thread. The flags gate both paths, and Close clears them before it takes anything apart. Formats
// are settled in Open before any buffer is sized.
constexpr DWORD kInOpen = 0x01;
constexpr DWORD kInRecording = 0x02;
constexpr DWORD kInStopping = 0x04;
constexpr DWORD kInPropDeviceId = 0x00;
constexpr DWORD kInPropInterpolate = 0x17;
constexpr DWORD kInPropBias = 0x41;
constexpr DWORD kInPropPrefer24 = 0x43;
constexpr DWORD kInPropOption = 0x44;
// Frames covered by one peak node.
constexpr LONG kInPeakBlock = 512;
// Client tag that stands for plain PCM.
constexpr WORD kInClientPcmAlias = 0xFE00;

// For an extensible format the valid bits decide, so 24 bits in a 32-bit container count as 24.
// The cast needs such a format to be the head of a full WAVEFORMATEXTENSIBLE.
bool InIs24Bit(const WAVEFORMATEX& f) {
  if (f.wFormatTag == WAVE_FORMAT_EXTENSIBLE)
    return reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(f).Samples.wValidBitsPerSample == 24;
  return f.wBitsPerSample == 24;
}

// The query flag only asks whether the format would do; no device is opened, so no handle is
// needed.
HRESULT InQuery(UINT id, const WAVEFORMATEX* format) {
  return KvDevices_MMResultToHResult(waveInOpen(nullptr, id, format, 0, 0, WAVE_FORMAT_QUERY));
}

BYTE* InAlloc(size_t bytes) { return new (std::nothrow) BYTE[bytes]; }

}  // namespace

// A size configured in the model wins; otherwise the buffer time, in units of 100 ns, is split
// over the buffers. With 1000000 (0.1 s) at 44100 and four buffers, 4410 frames give 1102 each.
// The result is at least 1, so later sizes are never zero.
void WaveInRingSize(const MmeModel* model, int64_t bufferTime, DWORD rate, LONG* count, LONG* framesPerBuffer) {
  const LONG n = std::clamp<LONG>(model ? static_cast<LONG>(model->BufferCount()) : 4, 2, kWaveInMaxHeaders);
  const LONG configured = model ? model->BufferSize() : -1;
  const LONG frames = configured > 0 ? configured : static_cast<LONG>(KvTimeToFrames(bufferTime, rate) / n);
  *count = n;
  *framesPerBuffer = frames > 0 ? frames : 1;
}

// The memory must hold count times bytes: header 3 starts at three times bytes. Each header is
// cleared first, which drops old flags, and dwUser keeps its index.
void PrepareWaveInRing(HWAVEIN handle, WAVEHDR* headers, LONG count, BYTE* memory, DWORD bytes) {
  for (LONG i = 0; i < count; ++i) {
    WAVEHDR& h = headers[i];
    h = WAVEHDR{};
    h.lpData = reinterpret_cast<LPSTR>(memory + static_cast<size_t>(bytes) * i);
    h.dwBufferLength = bytes;
    h.dwUser = static_cast<DWORD_PTR>(i);
    waveInPrepareHeader(handle, &h, sizeof h);
  }
}

// A port made this way has no parent, which is how the rest of the class knows that it owns its
// device, ring and thread.
WaveInPort::WaveInPort(MmeModel* model, UINT deviceId) : deviceId_(deviceId), model_(model) {
  deviceFormat_ = PcmFormat(2, 44100, 16);
  clientFormat_ = deviceFormat_.Format;
  InitializeCriticalSection(&positionLock_);
  InitializeCriticalSection(&bufferLock_);
  InitializeCriticalSection(&peakLock_);
}

// A sub-port: a non-null parent_ sends open, start, stop and close to the shared device, and
// pairIndex_ picks the port's name there.
WaveInPort::WaveInPort(MultiPortDevice* parent, UINT deviceId, LONG pairIndex)
    : deviceId_(deviceId), parent_(parent), pairIndex_(pairIndex) {
  deviceFormat_ = PcmFormat(2, 44100, 16);
  clientFormat_ = deviceFormat_.Format;
  InitializeCriticalSection(&positionLock_);
  InitializeCriticalSection(&bufferLock_);
  InitializeCriticalSection(&peakLock_);
}

WaveInPort::~WaveInPort() {
  // Must come before the locks are deleted, because Close enters them.
  if (IsOpen() || handle_) Close();
  DeleteCriticalSection(&peakLock_);
  DeleteCriticalSection(&bufferLock_);
  DeleteCriticalSection(&positionLock_);
}

HRESULT WaveInPort::InitPort() {
  if (parent_) {
    parent_->GetPortName(pairIndex_, name_, 260);
    return S_OK;
  }
  WAVEINCAPSW caps{};
  // A device that does not answer leaves the name as it was and is not treated as an error.
  if (waveInGetDevCapsW(deviceId_, &caps, sizeof caps) == MMSYSERR_NOERROR) KvStrCopyN(name_, caps.szPname, 260);
  return S_OK;
}

HRESULT WaveInPort::GetName(LPWSTR buffer, DWORD size) {
  if (!buffer) return E_POINTER;
  KvStrCopyN(buffer, name_, static_cast<int>(size));
  return S_OK;
}

HRESULT WaveInPort::GetTag(DWORD* out) {
  if (!out) return E_POINTER;
  *out = tag_;
  return S_OK;
}

// A 24-bit format is asked as extensible in the preferred container, in the
// other, then as plain PCM in both depths; any other format as it is.
HRESULT WaveInPort::NegotiateInputFormat(WAVEFORMATEXTENSIBLE* format) {
  if (!format) return E_POINTER;
  // Asked exactly as given and not rewritten, unlike the 24-bit case, where the accepted candidate
  // replaces the caller's format.
  if (!InIs24Bit(format->Format)) return InQuery(deviceId_, &format->Format);
  const WORD channels = format->Format.nChannels;
  const DWORD rate = format->Format.nSamplesPerSec;
  // Without the preference the order is 24 in 32, 24 in 24, plain 32, plain 24; with it, each pair
  // is swapped.
  const WORD preferred = prefer24_ ? 24 : 32, other = prefer24_ ? 32 : 24;
  const WAVEFORMATEXTENSIBLE candidates[] = {
      ExtensibleFormat(channels, rate, preferred, 24, 0), ExtensibleFormat(channels, rate, other, 24, 0),
      PcmFormat(channels, rate, preferred), PcmFormat(channels, rate, other)};
  HRESULT hr = E_FAIL;
  for (const WAVEFORMATEXTENSIBLE& c : candidates) {
    // The first accepted candidate wins. If all are refused, the caller's format is unchanged and
    // the last refusal is returned.
    hr = InQuery(deviceId_, &c.Format);
    if (SUCCEEDED(hr)) {
      *format = c;
      return hr;
    }
  }
  return hr;
}

// Gives 0 when there is no callback, the same value with which a client refuses the opened
// message.
LONG WaveInPort::Client(DWORD code, const void* data, LONG frames) {
  return callback_ ? callback_(this, code, context_, 0, data, frames) : 0;
}

// Empties the node ring and marks it usable; until then GetPeaks answers S_FALSE.
void WaveInPort::ResetPeakPool() {
  PlatCriticalSectionLock lock(&peakLock_);
  peakWrite_ = peakRead_ = peakCount_ = peakPending_ = 0;
  havePool_ = true;
}

// Settles the device format, then the client format, then opens the buffers, and only then
// installs the callback. Any failure after the argument checks goes through Close, which copes
// with a port that is only partly set up.
HRESULT WaveInPort::Open(WAVEFORMATEX* format, int64_t bufferTime, void* callback, DWORD_PTR context) {
  if (IsOpen()) return KVERR_DEVICEINUSE;
  if (bufferTime == 0) return E_INVALIDARG;
  if (!format || !callback) return E_POINTER;
  WAVEFORMATEXTENSIBLE negotiated{};
  std::memcpy(&negotiated, format, sizeof(WAVEFORMATEX));
  // Only the WAVEFORMATEX part was copied, so no extension bytes may be claimed.
  negotiated.Format.cbSize = 0;
  clientFormat_ = negotiated.Format;
  // The shared device also fills in the frames per buffer and the buffer count; a port with its
  // own device works these out in OpenModelPort.
  HRESULT hr = parent_ ? parent_->OpenSharedInput(this, &negotiated, bufferTime, prefer24_ != 0, &framesPerBuffer_,
                                                 &bufferCount_)
                       : NegotiateInputFormat(&negotiated);
  if (FAILED(hr)) {
    // A shared device says itself why it did not open.
    if (!parent_) KvDevices_ReportPlaybackOpenError(WAVERR_BADFORMAT, name_);
    Close();
    return hr;
  }
  deviceFormat_ = negotiated;
  if (clientFormat_.wFormatTag == kInClientPcmAlias) clientFormat_.wFormatTag = WAVE_FORMAT_PCM;
  if (deviceFormat_.Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
    const bool is24 = InIs24Bit(deviceFormat_.Format) || InIs24Bit(clientFormat_);
    // The client gets plain PCM instead of the extensible layout. A stereo device format of 24
    // bits in 32 has 8-byte frames, and the client's packed 24-bit frames have 6.
    clientFormat_ = PcmFormat(deviceFormat_.Format.nChannels, deviceFormat_.Format.nSamplesPerSec,
                              is24 ? 24 : deviceFormat_.Format.wBitsPerSample)
                        .Format;
  }

  // Without a kernel the client takes the device's format; the buffers
  // below are sized in it.
  copy_ = KvAudio_IsEqualFormat(&deviceFormat_.Format, &clientFormat_)
              ? nullptr
              : KvAudio_GetCopyFunction(&clientFormat_, &deviceFormat_.Format);
  if (!copy_) clientFormat_ = deviceFormat_.Format;
  if (clientFormat_.wFormatTag == WAVE_FORMAT_EXTENSIBLE) clientFormat_.cbSize = 0;
  hr = parent_ ? OpenSubPort(bufferTime) : OpenModelPort(bufferTime);
  if (FAILED(hr)) {
    Close();
    return hr;
  }
  // Set only after the buffers exist, so a failed open sends the client no closed message. The
  // record thread may already run, but it sleeps because nothing is staged before Start.
  callback_ = reinterpret_cast<KVWAVEINCALLBACK>(callback);
  context_ = context;
  ResetPeakPool();
  // Tells the caller which format the data will really arrive in, which may differ from the one it
  // asked for.
  std::memcpy(format, &clientFormat_, sizeof(WAVEFORMATEX));
  // A client that answers 0 refuses the port. Its callback is already in place, so the Close that
  // follows sends it the closed message.
  if (Client(kWaveInOpened) == 0) {
    Close();
    return E_UNEXPECTED;
  }
  return S_OK;
}

// A model-made port's own wave-in device, ring, staging ring and record
// thread; a failure is undone by the caller's Close.
HRESULT WaveInPort::OpenModelPort(int64_t bufferTime) {
  LONG count = 0;
  WaveInRingSize(model_, bufferTime, deviceFormat_.Format.nSamplesPerSec, &count, &framesPerBuffer_);
  bufferCount_ = count;
  bufferTime_ = bufferTime;
  // Sized in the device's format: 1102 frames of 4 bytes make 4408.
  bytesPerBuffer_ = static_cast<DWORD>(framesPerBuffer_) * deviceFormat_.Format.nBlockAlign;
  deviceEvent_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  MMRESULT mm = waveInOpen(&handle_, deviceId_, &deviceFormat_.Format, reinterpret_cast<DWORD_PTR>(deviceEvent_), 0,
                           CALLBACK_EVENT);
  if (mm != MMSYSERR_NOERROR) {
    // Cleared so that Close does not reset or close a device that never opened.
    handle_ = nullptr;
    return KvDevices_MMResultToHResult(mm);
  }
  ringMemory_ = InAlloc((static_cast<size_t>(bytesPerBuffer_) * count));
  if (!ringMemory_) return E_OUTOFMEMORY;
  PrepareWaveInRing(handle_, headers_, count, ringMemory_, bytesPerBuffer_);
  // queued_ counts only the buffers the device accepted.
  for (LONG i = 0; i < count; ++i)
    if (waveInAddBuffer(handle_, &headers_[i], sizeof(WAVEHDR)) == MMSYSERR_NOERROR) queued_.fetch_add(1);
  current_ = 0;
  state_.store(kWaveInStateOpened, std::memory_order_release);

  // The staging ring holds the whole buffer time in the client's format.
  stagingFrames_ = static_cast<LONG>(static_cast<double>(bufferTime) * 1e-7 * clientFormat_.nSamplesPerSec + 0.5);
  // A short buffer time can come out smaller than one device buffer, or as 0. The floor keeps room
  // for a whole buffer and keeps the index arithmetic from dividing by zero.
  if (stagingFrames_ < framesPerBuffer_) stagingFrames_ = framesPerBuffer_;
  staging_ = InAlloc((static_cast<size_t>(clientFormat_.nBlockAlign) * stagingFrames_));
  conversion_ = InAlloc(
      (2u * static_cast<size_t>(clientFormat_.nBlockAlign) * static_cast<size_t>(framesPerBuffer_)));
  if (!staging_ || !conversion_) return E_OUTOFMEMORY;
  pending_.store(0);
  readIndex_.store(0);
  writeIndex_.store(0);
  // Set before the thread starts, since RecordLoop runs only while the port is open and would
  // otherwise end at once.
  flags_.store(kInOpen, std::memory_order_release);

  // Auto-reset, and made before the thread that waits on it.
  wakeEvent_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  thread_ = wakeEvent_ ? CreateThread(nullptr, 0, RecordThreadProc, this, 0, nullptr) : nullptr;
  return thread_ ? S_OK : E_OUTOFMEMORY;
}

HRESULT WaveInPort::Close() {
  // Sent first, while the callback and buffers are all still there.
  if (IsOpen() && callback_) Client(kWaveInClosed);
  // Cleared first so a delivery waiting for room gives up; the buffer lock
  // then waits for it to leave before anything it uses goes away.
  flags_.store(0, std::memory_order_release);
  if (parent_) {
    CloseSubPort();
    return S_OK;
  }
  // RecordLoop takes no port lock itself, which lets Close wait for its end while holding this
  // one.
  PlatCriticalSectionLock hold(&bufferLock_);
  // The record thread stops before the ring it reads goes away.
  if (thread_) {
    // The thread may be asleep with no timeout. This wakes it, and it then finds the open flag
    // cleared.
    SetEvent(wakeEvent_);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
  }
  if (wakeEvent_) CloseHandle(wakeEvent_);
  wakeEvent_ = nullptr;
  if (handle_) {
    // The device must give its buffers back first: a header still queued cannot be unprepared, and
    // the device would refuse to close. The ring memory is freed only after that.
    waveInReset(handle_);
    for (LONG i = 0; i < bufferCount_; ++i) waveInUnprepareHeader(handle_, &headers_[i], sizeof(WAVEHDR));
    waveInClose(handle_);
    handle_ = nullptr;
  }
  if (deviceEvent_) CloseHandle(deviceEvent_);
  deviceEvent_ = nullptr;
  delete[] staging_;
  delete[] conversion_;
  delete[] ringMemory_;
  staging_ = conversion_ = ringMemory_ = nullptr;
  pending_.store(0);
  readIndex_.store(0);
  writeIndex_.store(0);
  queued_.store(0);
  bufferCount_ = 0;
  callback_ = nullptr;
  copy_ = nullptr;
  havePool_ = false;
  return S_OK;
}

HRESULT WaveInPort::Start() {
  state_.store(kWaveInStateRunning, std::memory_order_release);
  if (!IsOpen()) return KVERR_NOTENABLED;
  // Set before the device starts, because ModelDeliver turns away buffers while it is clear. A
  // failed start takes it back.
  flags_.fetch_or(kInRecording);
  // GetPositionFrames never reports less than this value, so a new recording has to lower it or
  // the position would stick at the old one.
  lastPosition_ = 0;
  if (parent_) {
    const HRESULT hr = parent_->StartSharedInput();
    if (FAILED(hr)) flags_.fetch_and(~kInRecording);
    startTime_ = timeGetTime();
    return hr;
  }
  const MMRESULT mm = waveInStart(handle_);
  if (mm != MMSYSERR_NOERROR) {
    flags_.fetch_and(~kInRecording);
    return KvDevices_MMResultToHResult(mm);
  }
  startTime_ = timeGetTime();
  return S_OK;
}

HRESULT WaveInPort::Reset() {
  if (!IsOpen()) return KVERR_NOTENABLED;
  if (parent_) {
    flags_.fetch_and(~kInRecording);
    state_.store(kWaveInStateRunning, std::memory_order_release);
    lastPosition_ = 0;
    return parent_->StopSharedInput();
  }
  // Waits for a delivery under way to leave before the headers are taken from the device.
  PlatCriticalSectionLock lock(&bufferLock_);
  flags_.fetch_and(~kInRecording);
  state_.store(kWaveInStateRunning, std::memory_order_release);
  const MMRESULT mm = waveInReset(handle_);
  if (mm != MMSYSERR_NOERROR) return KvDevices_MMResultToHResult(mm);
  // After a reset the device holds no buffers. Unlike StopRecording, this does not queue any of
  // them again.
  queued_.store(0);
  lastPosition_ = 0;
  // Signalled by hand so that a wait on the device event ends now.
  SetEvent(deviceEvent_);
  return S_OK;
}

// Discards what is staged and stops the device. A port with its own device then rebuilds the ring,
// with header 0 as a finished buffer of silence and the others queued again, ready for the next
// Start.
HRESULT WaveInPort::StopRecording() {
  pending_.store(0);
  readIndex_.store(0);
  writeIndex_.store(0);
  if (!IsOpen()) return KVERR_NOTENABLED;
  if (parent_) {
    // The pair stops receiving; the device stops with the last of them.
    flags_.fetch_and(~kInRecording);
    lastPosition_ = 0;
    return parent_->StopSharedInput();
  }
  flags_.fetch_or(kInStopping);
  const MMRESULT mm = waveInStop(handle_);
  if (mm != MMSYSERR_NOERROR) {
    flags_.fetch_and(~kInStopping);
    return KvDevices_MMResultToHResult(mm);
  }
  lastPosition_ = 0;
  // A stopped device keeps its empty buffers queued, header 0 among them:
  // they are taken back first, so that marking header 0 done and queueing
  // the others again cannot link a buffer into the device's queue twice.
  PlatCriticalSectionLock hold(&bufferLock_);
  waveInReset(handle_);
  queued_.store(0);
  // Header 0 comes back as a full buffer of silence; the rest go back in.
  WAVEHDR& first = headers_[0];
  KvAudio_FillSilence(&deviceFormat_.Format, first.lpData, static_cast<DWORD>(framesPerBuffer_));
  // Marked as completely filled, because ModelDeliver works out its frame count from this field.
  first.dwBytesRecorded = bytesPerBuffer_;
  ChangeHeaderFlags(first, WHDR_INQUEUE, WHDR_DONE);
  for (LONG i = 1; i < bufferCount_; ++i)
    if (!(HeaderFlags(headers_[i]) & WHDR_INQUEUE)) AddBuffer(headers_[i].lpData, static_cast<DWORD>(framesPerBuffer_));
  // Delivery resumes with header 0, the silent one, so the ring order matches the order in which
  // the other buffers were queued.
  current_ = 0;
  return S_OK;
}

// The buffer is identified by its data address, which must be exactly the start of one of the
// ring's buffers.
HRESULT WaveInPort::AddBuffer(void* data, DWORD frames) {
  if (!IsOpen()) return KVERR_NOTENABLED;
  LONG index = -1;
  for (LONG i = 0; i < bufferCount_; ++i)
    if (headers_[i].lpData == data) index = i;
  // Only the ring's own buffers can go back to the device.
  if (index < 0) return E_INVALIDARG;
  WAVEHDR& h = headers_[index];
  // A queued header belongs to the driver and must not be changed or queued twice.
  if (HeaderFlags(h) & WHDR_INQUEUE) return E_ACCESSDENIED;
  state_.store(kWaveInStateRunning, std::memory_order_release);
  // Multiplied in 64 bits and capped at the buffer's real size, so a large frame count can neither
  // wrap around nor run past the ring memory.
  h.dwBufferLength =
      static_cast<DWORD>(std::min<uint64_t>(static_cast<uint64_t>(deviceFormat_.Format.nBlockAlign) * frames,
                                            bytesPerBuffer_));
  h.dwUser = static_cast<DWORD_PTR>(index);
  const MMRESULT mm = waveInAddBuffer(handle_, &h, sizeof h);
  if (mm != MMSYSERR_NOERROR) return KvDevices_MMResultToHResult(mm);
  queued_.fetch_add(1);
  return S_OK;
}

// Indexes outside the ring read as not done, and after Close, with a count of 0, that holds for
// every index.
bool WaveInPort::HeaderDone(LONG index) const {
  return index >= 0 && index < bufferCount_ && (HeaderFlags(headers_[index]) & WHDR_DONE) != 0;
}

// Answers 0 when a finished buffer is waiting and 1 when there is nothing to do, so a caller can
// repeat while it gets 0. A negative index means the current header. With skip set it only reports
// and consumes nothing.
LONG WaveInPort::ModelDeliver(LONG index, BOOL skip) {
  if (parent_ || !(flags_.load(std::memory_order_acquire) & kInRecording)) return 1;
  PlatCriticalSectionLock hold(&bufferLock_);
  // Tested again under the lock, since Close or Reset may have cleared the flag while this call
  // waited for it.
  if (!(flags_.load(std::memory_order_acquire) & kInRecording) || !callback_) return 1;
  if (index < 0) index = current_;
  // Headers are taken strictly in ring order; one that finished out of turn has to wait.
  if (index != current_ || !HeaderDone(index)) return 1;
  if (skip) return 0;
  WAVEHDR& h = headers_[index];
  // Cleared here, so a header that the device then refuses to take back is not delivered a second
  // time.
  ChangeHeaderFlags(h, WHDR_DONE, 0);
  // Whole frames only: 4408 recorded bytes at 4 bytes a frame give 1102.
  const LONG frames = static_cast<LONG>(h.dwBytesRecorded / deviceFormat_.Format.nBlockAlign);
  if (frames > 0) StageChunk(reinterpret_cast<const BYTE*>(h.lpData), frames);
  // AddBuffer counts the buffer again if the device takes it, so the total falls only when the
  // requeue fails.
  queued_.fetch_sub(1);
  AddBuffer(h.lpData, static_cast<DWORD>(framesPerBuffer_));
  current_ = (current_ + 1) % bufferCount_;
  if (pending_.load(std::memory_order_acquire) > 0) SetEvent(wakeEvent_);
  return HeaderDone(current_) ? 0 : 1;
}

// Copies a device block into the staging ring in the client's format; while
// the ring is full the record thread is woken and the model's thread waits
// for room rather than drop audio.
void WaveInPort::StageChunk(const BYTE* source, LONG frames) {
  const WORD inAlign = deviceFormat_.Format.nBlockAlign;
  const WORD outAlign = clientFormat_.nBlockAlign;
  LONG done = 0;
  // The open test ends the wait for room when the port is being closed; the rest of the block is
  // then given up.
  while (done < frames && IsOpen()) {
    const LONG write = writeIndex_.load(std::memory_order_relaxed);
    const LONG free = stagingFrames_ - pending_.load(std::memory_order_acquire);
    // One copy must not cross the end of the ring. In an empty ring of 4410 frames with the write
    // index at 4000, the first pass copies 410 and the next continues at 0.
    const LONG room = std::min(free, stagingFrames_ - write);
    if (room <= 0) {
      SetEvent(wakeEvent_);
      SwitchToThread();
      continue;
    }
    const LONG n = std::min(room, frames - done);
    BYTE* out = staging_ + static_cast<size_t>(write) * outAlign;
    Convert(out, source + static_cast<size_t>(done) * inAlign, n);
    RecordPeaks(out, n);
    writeIndex_.store((write + n) % stagingFrames_, std::memory_order_relaxed);
    // Raised only after the frames are in place. This is what publishes them to the record thread,
    // so it must stay behind the copy and the index update.
    pending_.fetch_add(n, std::memory_order_acq_rel);
    done += n;
  }
}

void WaveInPort::Convert(BYTE* out, const BYTE* in, LONG frames) {
  // Without a copy function Open has made the client's format equal to the device's, so the plain
  // copy below moves frames of the same size.
  if (copy_)
    KvAudio_Copy(&clientFormat_, out, &deviceFormat_.Format, in, frames, 1.0f);
  else
    std::memcpy(out, in, static_cast<size_t>(frames) * clientFormat_.nBlockAlign);
}

void WaveInPort::RecordPeaks(const BYTE* data, LONG frames) {
  const WORD channels = clientFormat_.nChannels;
  // The array below has eight entries, one for each channel.
  if (channels == 0 || channels > 8) return;
  PlatCriticalSectionLock lock(&peakLock_);
  // Each staged piece replaces the peaks of the one before, so the pool describes only the latest.
  peakWrite_ = peakRead_ = peakCount_ = peakPending_ = 0;
  // Given enough nodes, 1102 frames make three blocks of 512, 512 and 78 frames, with positions
  // 512, 1024 and 1102. Blocks beyond the last node are not measured.
  for (LONG at = 0; at < frames && peakPending_ < kWaveInPeakNodes; at += kInPeakBlock) {
    const LONG n = std::min(kInPeakBlock, frames - at);
    tKVCHANNELPEAK found[8] = {};
    if (FAILED(KvAudio_FindPeaks(&clientFormat_, 3, data + static_cast<size_t>(at) * clientFormat_.nBlockAlign,
                                 static_cast<DWORD>(n), found)))
      return;
    PeakNode& node = peaks_[peakWrite_];
    node.channel[0] = found[0];
    // Mono is shown on both sides.
    node.channel[1] = channels > 1 ? found[1] : found[0];
    node.position = at + n;
    peakWrite_ = (peakWrite_ + 1) % kWaveInPeakNodes;
    ++peakCount_;
    ++peakPending_;
  }
}

// Each call shows the next block of the latest piece, so a meter that polls moves through it step
// by step. Without a pool the answer is S_FALSE and both levels are 0.
HRESULT WaveInPort::GetPeaks(float* out) {
  if (!out) return E_POINTER;
  out[0] = out[1] = 0;
  PlatCriticalSectionLock lock(&peakLock_);
  if (!havePool_) return S_FALSE;
  float peak[2] = {0, 0};
  DWORD clip[2] = {0, 0};
  // Nothing has been measured since the pool was reset, so the levels last shown are repeated.
  if (peakCount_ == 0) {
    peak[0] = lastPeaks_[0];
    peak[1] = lastPeaks_[1];
  }
  if (peakPending_ > 0) {
    const PeakNode& node = peaks_[peakRead_];
    for (int c = 0; c < 2; ++c) {
      peak[c] = std::max(peak[c], node.channel[c].peak);
      clip[c] |= node.channel[c].clipped;
    }
    peakRead_ = (peakRead_ + 1) % kWaveInPeakNodes;
    // After the last block the delivery's blocks are shown again in turn.
    if (--peakPending_ == 0) {
      peakPending_ = peakCount_;
      peakRead_ = 0;
    }
  }
  float clipValue;
  const DWORD clipBits = kWaveInClipBits;
  // A clipped channel is reported as this fixed bit pattern in place of its level. The bits are
  // copied because they are not a number to be converted.
  std::memcpy(&clipValue, &clipBits, sizeof clipValue);
  for (int c = 0; c < 2; ++c) {
    out[c] = clip[c] ? clipValue : peak[c];
    lastPeaks_[c] = out[c];
  }
  return S_OK;
}

DWORD WINAPI WaveInPort::RecordThreadProc(LPVOID self) {
  static_cast<WaveInPort*>(self)->RecordLoop();
  return 0;
}

void WaveInPort::RecordLoop() {
  while (IsOpen()) {
    // Looked at before every wait. The auto-reset event remembers a signal that arrives between
    // this test and the wait, so such a wake-up is not lost.
    if (pending_.load(std::memory_order_acquire) == 0) {
      WaitForSingleObject(wakeEvent_, INFINITE);
      continue;
    }
    const LONG read = readIndex_.load(std::memory_order_relaxed);
    // The client gets one unbroken stretch. With the read index at 4000, 600 frames pending and a
    // ring of 4410, it is called with 410 frames and then with 190.
    const LONG n = std::min(pending_.load(std::memory_order_acquire), stagingFrames_ - read);
    Client(kWaveInData, staging_ + static_cast<size_t>(read) * clientFormat_.nBlockAlign, n);
    readIndex_.store((read + n) % stagingFrames_, std::memory_order_relaxed);
    // Lowered only after the client returns, so StageChunk cannot overwrite frames still being
    // read. The client must therefore use or copy the data during the call.
    pending_.fetch_sub(n, std::memory_order_acq_rel);
  }
}

bool WaveInPort::ReadRawFrames(int64_t* frames) {
  if (parent_) return parent_->InputPositionFrames(frames);
  if (!handle_) return false;
  MMTIME t{TIME_SAMPLES, {}};
  // Samples are asked for, but the driver may answer in bytes; those are divided by the frame
  // size, which is held to at least 1.
  if (waveInGetPosition(handle_, &t, sizeof t) != MMSYSERR_NOERROR) return false;
  *frames = t.wType == TIME_BYTES ? t.u.cb / std::max<WORD>(1, deviceFormat_.Format.nBlockAlign)
                                  : static_cast<int64_t>(t.u.sample);
  return true;
}

HRESULT WaveInPort::GetPositionFrames(int64_t* out) {
  if (!out) return E_POINTER;
  PlatCriticalSectionLock lock(&positionLock_);
  int64_t frames = 0;
  // The caller's value is left alone when the device gives no position.
  if (!ReadRawFrames(&frames)) return S_FALSE;
  frames += bias_;
  // Positions never go back, and a negative bias at the start reads 0.
  frames = std::max<int64_t>({frames, 0, lastPosition_});
  lastPosition_ = frames;
  *out = frames;
  return S_OK;
}

HRESULT WaveInPort::GetPositionTime(int64_t* out) {
  if (!out) return E_POINTER;
  int64_t frames = 0;
  const HRESULT hr = GetPositionFrames(&frames);
  // Errors and a missing position alike become S_FALSE, and nothing is written.
  if (hr != S_OK) return S_FALSE;
  *out = static_cast<int64_t>(static_cast<double>(frames) * 1e7 / deviceFormat_.Format.nSamplesPerSec + 0.5);
  return S_OK;
}

HRESULT WaveInPort::GetBufferTime(int64_t* out) {
  if (!out) return E_POINTER;
  *out = bufferTime_;
  return S_OK;
}

HRESULT WaveInPort::GetProperty(DWORD id, void* value) {
  if (!value) return E_POINTER;
  switch (id) {
    case kInPropDeviceId: *static_cast<DWORD*>(value) = deviceId_; return S_OK;
    case kInPropInterpolate: *static_cast<DWORD*>(value) = interpolate_; return S_OK;
    case kInPropBias: *static_cast<LONG*>(value) = bias_; return S_OK;
    // S_FALSE is a success code, so callers must compare with S_OK to learn whether a value was
    // written.
    default: return S_FALSE;
  }
}

// The device id can be read but not set; it is treated here like an unknown property.
HRESULT WaveInPort::SetProperty(DWORD id, const void* value) {
  if (!value) return E_POINTER;
  switch (id) {
    case kInPropInterpolate: interpolate_ = *static_cast<const DWORD*>(value); return S_OK;
    case kInPropBias: bias_ = *static_cast<const LONG*>(value); return S_OK;
    // The value itself is not read. The preference matters when a format is negotiated, so it
    // takes effect at the next Open.
    case kInPropPrefer24: prefer24_ = 1; return S_OK;
    case kInPropOption: option_ = *static_cast<const DWORD*>(value); return S_OK;
    default: return S_FALSE;
  }
}

}  // namespace kvdevices

namespace kvdevices {

void WaveInPort::SetPortName(LPCWSTR name) { KvStrCopyN(name_, name, 260); }

}  // namespace kvdevices

namespace kvdevices {

// A sub-port stages a whole recorded buffer of its pair at a time, in a
// buffer the device sizes; the device's record thread is the one that
// delivers, so there is no ring and no thread here.
HRESULT WaveInPort::OpenSubPort(int64_t bufferTime) {
  bufferTime_ = bufferTime;
  // framesPerBuffer_ was already filled in by OpenSharedInput, so this must run after it.
  bytesPerBuffer_ = static_cast<DWORD>(framesPerBuffer_) * deviceFormat_.Format.nBlockAlign;
  KV_RETURN_IF_FAILED(parent_->AllocPortBuffer(this, &clientFormat_, &staging_, &stagingFrames_));
  state_.store(kWaveInStateOpened, std::memory_order_release);
  // Set last, once the staging buffer exists.
  flags_.store(kInOpen, std::memory_order_release);
  return S_OK;
}

void WaveInPort::CloseSubPort() {
  // Taken out of the device's list first: a delivery under way ends before.
  parent_->CloseSharedInput(this);
  parent_->FreePortBuffer(&staging_);
  stagingFrames_ = 0;
  bufferCount_ = 0;
  callback_ = nullptr;
  copy_ = nullptr;
  // GetPeaks reads this flag under the same lock.
  PlatCriticalSectionLock lock(&peakLock_);
  havePool_ = false;
}

// Converts, measures and delivers on the caller's thread, with no queue between, so the client's
// callback holds up the shared device's delivery until it returns.
void WaveInPort::SubPortDeliver(const BYTE* pair, LONG frames) {
  if (!IsRecording() || !callback_ || !staging_) return;
  const WORD inAlign = deviceFormat_.Format.nBlockAlign;
  for (LONG done = 0; done < frames;) {
    // With a staging buffer of 400 frames, a block of 1000 goes out as 400, 400 and 200. The
    // buffer must hold at least one frame for the loop to advance.
    const LONG n = std::min(frames - done, stagingFrames_);
    Convert(staging_, pair + static_cast<size_t>(done) * inAlign, n);
    RecordPeaks(staging_, n);
    // The next pass reuses the same buffer, so the client must be finished with the data when it
    // returns.
    Client(kWaveInData, staging_, n);
    done += n;
  }
}

}  // namespace kvdevices
