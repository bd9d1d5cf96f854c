// The multi-port device's input side: one wave-in device shared by the
// input sub-ports. The first sub-port's open opens it with every pair's
// channels, the last close closes it; its record thread splits each
// recorded buffer into channel pairs and hands each recording sub-port its
// own, so all pairs of a buffer reach their clients together.
#include <algorithm>
#include <cstring>
#include <new>

#include "platform/memory.h"
#include "platform/threads/handle.h"
#include "platform/threads/sync.h"
#include "platform/threads/thread.h"
#include "platform/threads/wait.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/devices/mmemodel.h"
#include "tarnk/devices/mmresult.h"
#include "tarnk/devices/multiport.h"
#include "tarnk/devices/waveformats.h"
#include "tarnk/engine/enginetypes.h"

namespace kvdevices {

namespace {

// The same bit as kAllSpeakers: the mask names no single speakers for these input channels.
constexpr DWORD kInputUnspecifiedMask = 0x80000000u;

// WAVE_FORMAT_QUERY asks without opening, so there is no handle to close afterwards.
HRESULT QueryInput(UINT id, const WAVEFORMATEX* format) {
  return KvDevices_MMResultToHResult(waveInOpen(nullptr, id, format, 0, 0, WAVE_FORMAT_QUERY));
}

// The container size alone would mislead: 24 valid bits in a 32-bit container have wBitsPerSample
// 32. With the extensible tag the reference must lead to a whole WAVEFORMATEXTENSIBLE, as the cast
// reads past the plain part.
bool Is24(const WAVEFORMATEX& f) {
  if (f.wFormatTag == WAVE_FORMAT_EXTENSIBLE)
    return reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(f).Samples.wValidBitsPerSample == 24;
  return f.wBitsPerSample == 24;
}

}  // namespace

// 24-bit is asked as extensible in the preferred container, in the other,
// then as plain PCM in both; other depths as plain PCM, then extensible.
HRESULT MultiPortDevice::OpenInputDevice(const WAVEFORMATEX& asked, int64_t bufferTime, bool prefer24) {
  // Four input sub-ports open the device with eight channels; the channel count in `asked` plays
  // no part.
  const WORD channels = static_cast<WORD>(2 * inputs_.size());
  const DWORD rate = asked.nSamplesPerSec;
  WAVEFORMATEXTENSIBLE candidates[4];
  int n = 0;
  if (Is24(asked)) {
    const WORD preferred = prefer24 ? 24 : 32, other = prefer24 ? 32 : 24;
    candidates[n++] = ExtensibleFormat(channels, rate, preferred, 24, 0);
    candidates[n++] = ExtensibleFormat(channels, rate, other, 24, 0);
    candidates[n++] = PcmFormat(channels, rate, preferred);
    candidates[n++] = PcmFormat(channels, rate, other);
  } else {
    candidates[n++] = PcmFormat(channels, rate, asked.wBitsPerSample);
    candidates[n++] =
        ExtensibleFormat(channels, rate, asked.wBitsPerSample, asked.wBitsPerSample, kInputUnspecifiedMask);
  }
  HRESULT hr = E_FAIL;
  int chosen = -1;
  // The order of the candidates is the order of preference, as the first one accepted ends the
  // search. If none is, hr keeps the last refusal.
  for (int i = 0; i < n && chosen < 0; ++i) {
    hr = QueryInput(static_cast<UINT>(inputId_), &candidates[i].Format);
    if (SUCCEEDED(hr)) chosen = i;
  }
  if (chosen < 0) {
    KvDevices_ReportPlaybackOpenError(WAVERR_BADFORMAT, name_);
    return hr;
  }
  inFormat_ = candidates[chosen];

  LONG count = 0, frames = 0;
  WaveInRingSize(model_, bufferTime, rate, &count, &frames);
  const WORD align = inFormat_.Format.nBlockAlign;
  inBuffers_ = count;
  inFramesPerBuffer_ = frames;
  // With 8 channels of 4 bytes the align is 32, so 441 frames take 14112 bytes a buffer; the pair
  // scratch needs 441 * 2 * 4 = 3528.
  inBytesPerBuffer_ = static_cast<DWORD>(frames) * align;
  inMemory_ = new (std::nothrow) BYTE[static_cast<size_t>(inBytesPerBuffer_) * count];
  inPair_ = new (std::nothrow) BYTE[static_cast<size_t>(frames) * 2 * (align / channels)];
  // Auto-reset, so one signal may stand for several finished buffers; DistributeInput therefore
  // walks on through the ring instead of taking one buffer a wake.
  inEvent_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // CloseInputDevice copes with a half-built device: thread and handle are still null here, and
  // deleting a null block does nothing.
  if (!inMemory_ || !inPair_ || !inEvent_) {
    CloseInputDevice();
    return E_OUTOFMEMORY;
  }
  HWAVEIN handle = nullptr;
  const MMRESULT mm = waveInOpen(&handle, static_cast<UINT>(inputId_), &inFormat_.Format,
                                 reinterpret_cast<DWORD_PTR>(inEvent_), 0, CALLBACK_EVENT);
  if (mm != MMSYSERR_NOERROR) {
    KvDevices_ReportPlaybackOpenError(mm, name_);
    CloseInputDevice();
    return KvDevices_MMResultToHResult(mm);
  }
  {
    // InputPositionFrames reads the handle under this lock alone, so it is published under it too.
    PlatCriticalSectionLock hold(&inputHandleLock_);
    inHandle_ = handle;
  }
  PrepareWaveInRing(handle, inHeaders_, count, inMemory_, inBytesPerBuffer_);
  QueueAllInputBuffers();
  // Must be set before the thread starts: RecordLoop ends at once when it finds the flag false.
  inRunning_.store(true, std::memory_order_release);
  inThread_ = CreateThread(nullptr, 0, RecordThreadProc, this, 0, nullptr);
  if (!inThread_) {
    CloseInputDevice();
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// Under the input lock (or before the thread runs): every buffer back to
// the device, the ring reading from the first again.
void MultiPortDevice::QueueAllInputBuffers() {
  for (LONG i = 0; i < inBuffers_; ++i) {
    WAVEHDR& h = inHeaders_[i];
    // A buffer queued with WHDR_DONE still set would look recorded to DistributeInput before the
    // driver had filled it.
    ChangeHeaderFlags(h, WHDR_DONE, 0);
    h.dwBytesRecorded = 0;
    h.dwBufferLength = inBytesPerBuffer_;
    waveInAddBuffer(inHandle_, &h, sizeof h);
  }
  // The driver fills buffers in the order they were queued, so reading must restart at the first
  // as well.
  inCurrent_ = 0;
}

// Stops the record thread first, so nothing it reads goes away under it.
void MultiPortDevice::CloseInputDevice() {
  // The flag falls before the event is set, so the woken thread sees it and leaves. The wait has
  // no limit: a caller holding inputLock_ would deadlock with a record thread waiting for that
  // lock.
  inRunning_.store(false, std::memory_order_release);
  if (inThread_) {
    SetEvent(inEvent_);
    WaitForSingleObject(inThread_, INFINITE);
    CloseHandle(inThread_);
    inThread_ = nullptr;
  }
  HWAVEIN handle = nullptr;
  {
    // Once the member is null, InputPositionFrames returns false instead of asking a handle that
    // is being closed.
    PlatCriticalSectionLock hold(&inputHandleLock_);
    handle = inHandle_;
    inHandle_ = nullptr;
  }
  if (handle) {
    // The reset hands queued buffers back. Without it the driver would still own them, and
    // unpreparing the headers and closing the device would fail.
    waveInReset(handle);
    for (LONG i = 0; i < inBuffers_; ++i) waveInUnprepareHeader(handle, &inHeaders_[i], sizeof(WAVEHDR));
    waveInClose(handle);
  }
  if (inEvent_) CloseHandle(inEvent_);
  inEvent_ = nullptr;
  delete[] inMemory_;
  delete[] inPair_;
  inMemory_ = inPair_ = nullptr;
  inBuffers_ = inFramesPerBuffer_ = inCurrent_ = 0;
  inStarted_ = false;
}

// Keeps the device's container and valid bits and changes the channel count to two, so
// DistributeInput can cut out pairs by copying bytes, with no conversion.
WAVEFORMATEXTENSIBLE MultiPortDevice::InputPairFormat() const {
  const WAVEFORMATEX& f = inFormat_.Format;
  if (f.wFormatTag == WAVE_FORMAT_EXTENSIBLE)
    return ExtensibleFormat(2, f.nSamplesPerSec, f.wBitsPerSample, inFormat_.Samples.wValidBitsPerSample, 0);
  return PcmFormat(2, f.nSamplesPerSec, f.wBitsPerSample);
}

HRESULT MultiPortDevice::OpenSharedInput(WaveInPort* port, WAVEFORMATEXTENSIBLE* format, int64_t bufferTime,
                                         bool prefer24, LONG* framesPerBuffer, LONG* bufferCount) {
  if (!port || !format) return E_POINTER;
  if (inputId_ < 0 || inputs_.empty()) return E_UNEXPECTED;
  PlatCriticalSectionLock control(&inputControl_);
  // The first open settles rate and depth for the later ones. A later open at another depth still
  // succeeds, and its *format is overwritten with what the device really delivers.
  if (inOpens_ == 0) {
    KV_RETURN_IF_FAILED(OpenInputDevice(format->Format, bufferTime, prefer24));
  } else if (format->Format.nSamplesPerSec != inFormat_.Format.nSamplesPerSec) {
    // The pairs share one device clock: another rate cannot be had while
    // a sub-port records at this one.
    KvDevices_ReportPlaybackOpenError(WAVERR_BADFORMAT, name_);
    return KvDevices_MMResultToHResult(WAVERR_BADFORMAT);
  }
  {
    // inputControl_ is taken before inputLock_, here and in the close and stop paths; the opposite
    // order could deadlock.
    PlatCriticalSectionLock hold(&inputLock_);
    if (std::find(inOpen_.begin(), inOpen_.end(), port) == inOpen_.end()) inOpen_.push_back(port);
  }
  ++inOpens_;
  *format = InputPairFormat();
  if (framesPerBuffer) *framesPerBuffer = inFramesPerBuffer_;
  if (bufferCount) *bufferCount = inBuffers_;
  return S_OK;
}

// A port that is not listed gets S_FALSE and leaves the count alone. Removal waits for a running
// delivery, after which the record thread no longer sees the port. inputLock_ is released before
// CloseInputDevice, which waits for that thread.
HRESULT MultiPortDevice::CloseSharedInput(WaveInPort* port) {
  PlatCriticalSectionLock control(&inputControl_);
  {
    PlatCriticalSectionLock hold(&inputLock_);
    auto at = std::find(inOpen_.begin(), inOpen_.end(), port);
    if (at == inOpen_.end()) return S_FALSE;
    inOpen_.erase(at);
  }
  if (inOpens_ > 0 && --inOpens_ == 0) CloseInputDevice();
  return S_OK;
}

HRESULT MultiPortDevice::StartSharedInput() {
  PlatCriticalSectionLock control(&inputControl_);
  if (!inHandle_) return KVERR_NOTENABLED;
  // A second sub-port joins the running device; it gets its pair as soon as its own IsRecording is
  // true.
  if (inStarted_) return S_OK;
  const MMRESULT mm = waveInStart(inHandle_);
  if (mm != MMSYSERR_NOERROR) return KvDevices_MMResultToHResult(mm);
  inStarted_ = true;
  return S_OK;
}

HRESULT MultiPortDevice::StopSharedInput() {
  PlatCriticalSectionLock control(&inputControl_);
  if (!inHandle_ || !inStarted_) return S_OK;
  PlatCriticalSectionLock hold(&inputLock_);
  // The device runs on while any open sub-port records, so a stopping port must have ended its own
  // recording state before it calls here.
  for (WaveInPort* p : inOpen_)
    if (p->IsRecording()) return S_OK;
  // The reset marks the queued buffers done and signals the event. Holding inputLock_ keeps the
  // record thread out until QueueAllInputBuffers has cleared those marks, so what was partly
  // recorded is dropped.
  const MMRESULT mm = waveInReset(inHandle_);
  if (mm != MMSYSERR_NOERROR) return KvDevices_MMResultToHResult(mm);
  inStarted_ = false;
  QueueAllInputBuffers();
  return S_OK;
}

HRESULT MultiPortDevice::AllocPortBuffer(WaveInPort*, const WAVEFORMATEX* portFormat, BYTE** buffer,
                                         LONG* frames) {
  *buffer = nullptr;
  *frames = 0;
  // The device's buffer time, and never less than one recorded buffer,
  // which arrives whole.
  LONG n = bufferTime_ ? static_cast<LONG>(KvTimeToFrames(bufferTime_, portFormat->nSamplesPerSec)) : 0;
  // If the time gives 1000 frames and a recorded buffer holds 1764, the port gets 1764.
  n = std::max(n, inFramesPerBuffer_);
  if (n <= 0) return E_UNEXPECTED;
  auto* block = static_cast<BYTE*>(
      GlobalLock(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<SIZE_T>(portFormat->nBlockAlign) * n + 1)));
  if (!block) return E_OUTOFMEMORY;
  *buffer = block;
  *frames = n;
  return S_OK;
}

// Uses the handle lock instead of inputLock_, so a position query need not wait for a delivery to
// finish.
bool MultiPortDevice::InputPositionFrames(int64_t* frames) {
  PlatCriticalSectionLock hold(&inputHandleLock_);
  if (!inHandle_) return false;
  MMTIME t{TIME_SAMPLES, {}};
  // The driver may answer in another unit than the one asked for. 3200 bytes at a block align of
  // 32 are 100 frames.
  if (waveInGetPosition(inHandle_, &t, sizeof t) != MMSYSERR_NOERROR) return false;
  *frames = t.wType == TIME_BYTES ? t.u.cb / std::max<WORD>(1, inFormat_.Format.nBlockAlign)
                                  : static_cast<int64_t>(t.u.sample);
  return true;
}

// Waits for an open or close in progress, so the count it returns is a settled one.
LONG MultiPortDevice::InputOpenCount() {
  PlatCriticalSectionLock control(&inputControl_);
  return inOpens_;
}

DWORD WINAPI MultiPortDevice::RecordThreadProc(LPVOID self) {
  static_cast<MultiPortDevice*>(self)->RecordLoop();
  return 0;
}

void MultiPortDevice::RecordLoop() {
  while (inRunning_.load(std::memory_order_acquire)) {
    WaitForSingleObject(inEvent_, INFINITE);
    // Tested again because CloseInputDevice also sets the event, just to wake this thread.
    if (!inRunning_.load(std::memory_order_acquire)) break;
    PlatCriticalSectionLock hold(&inputLock_);
    DistributeInput();
  }
}

void MultiPortDevice::DistributeInput() {
  const WORD align = inFormat_.Format.nBlockAlign;
  const WORD channels = inFormat_.Format.nChannels;
  if (!align || !channels || !inBuffers_) return;
  const size_t sample = align / channels;
  // At most one round of the ring per wake, so a buffer refilled meanwhile cannot keep the loop,
  // and inputLock_, going.
  for (LONG guard = 0; guard < inBuffers_; ++guard) {
    WAVEHDR& h = inHeaders_[inCurrent_];
    // Buffers finish in queue order, so the first one not done ends the walk and is where the next
    // wake resumes.
    if (!(HeaderFlags(h) & WHDR_DONE)) break;
    ChangeHeaderFlags(h, WHDR_DONE, 0);
    const LONG frames = static_cast<LONG>(h.dwBytesRecorded / align);
    const auto* data = reinterpret_cast<const BYTE*>(h.lpData);
    for (WaveInPort* p : inOpen_) {
      if (frames <= 0 || !p->IsRecording()) continue;
      // Pair 2 with 4-byte samples starts 16 bytes into the frame, at channel 4 counted from 0.
      const size_t left = 2 * static_cast<size_t>(p->PairIndex()) * sample;
      for (LONG f = 0; f < frames; ++f)
        std::memcpy(inPair_ + 2 * sample * f, data + static_cast<size_t>(f) * align + left, 2 * sample);
      // inPair_ is overwritten for the next port, so the data is good only until this call
      // returns.
      p->SubPortDeliver(inPair_, frames);
    }
    h.dwBytesRecorded = 0;
    h.dwBufferLength = inBytesPerBuffer_;
    // Queued again after the last port has been served, since the driver may write into the buffer
    // from here on.
    waveInAddBuffer(inHandle_, &h, sizeof h);
    inCurrent_ = (inCurrent_ + 1) % inBuffers_;
  }
}

}  // namespace kvdevices
