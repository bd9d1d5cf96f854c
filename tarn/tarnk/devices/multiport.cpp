// The multi-port wave device: creation, the ports' services and formats.
#include "tarnk/devices/multiport.h"

#include <cstring>
#include <new>

#include "platform/memory.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/core/text/format.h"
#include "tarnk/devices/mmemodel.h"
#include "tarnk/devices/mmresult.h"
#include "tarnk/devices/waveformats.h"
#include "tarnk/engine/enginetypes.h"

namespace kvdevices {

namespace {
// Sets up a multichannel wave device as a row of stereo ports and serves those ports. InitDevice
// has to follow the constructor: it makes the play side's two locks, one output port per channel
// pair, and input ports if a matching wave-in device is found. The ports then come back here with
// their pair index to test formats, build names and get staging buffers. That index fixes both the
// device channels a port uses and how wide the device must be opened to reach them.
constexpr DWORD kMultiPortKind = 4;
constexpr DWORD kUnspecifiedMask = 0x80000000u;

}  // namespace

MultiPortDevice::MultiPortDevice(MmeModel* model, UINT deviceId) : deviceId_(deviceId), model_(model) {
  InitializeCriticalSection(&inputControl_);
  InitializeCriticalSection(&inputLock_);
  InitializeCriticalSection(&inputHandleLock_);
}

// Takes the play side down before the ports and the locks go, since both are still used on the
// way.
MultiPortDevice::~MultiPortDevice() {
  // A user that never closed leaves the handle open: close it here rather
  // than leak the device, without asking a client that may be gone.
  callback_ = nullptr;
  // With no callback left, Notify answers S_OK and nobody can refuse the Unprepare. It comes
  // before Close because the wave handle was opened with wakeEvent_, which Close destroys.
  if (handle_ || memory_) Unprepare();
  if (flags_ & kDevOpen) Close();
  outputs_.clear();
  // Sub-ports still open close here, the shared wave-in device with them.
  for (PlatComPtr<WaveInPort>& p : inputs_) {
    p->Close();
    p = nullptr;
  }
  inputs_.clear();
  CloseInputDevice();
  DeleteCriticalSection(&inputHandleLock_);
  DeleteCriticalSection(&inputLock_);
  DeleteCriticalSection(&inputControl_);
  // These two locks exist only once InitDevice has run, so a device that was merely constructed
  // must not delete them.
  if (locksMade_) {
    DeleteCriticalSection(&positionLock_);
    DeleteCriticalSection(&deviceLock_);
  }
}

// Makes channels / 2 output ports, so 8 channels give pairs 0 to 3 and an odd last channel gets no
// port. When a step fails, the ports made so far stay in outputs_ until the destructor clears
// them.
HRESULT MultiPortDevice::InitDevice(UINT channels) {
  InitializeCriticalSection(&positionLock_);
  InitializeCriticalSection(&deviceLock_);
  locksMade_ = true;
  WAVEOUTCAPSW caps{};
  const MMRESULT r = waveOutGetDevCapsW(deviceId_, &caps, sizeof caps);
  if (r != MMSYSERR_NOERROR) return KvDevices_MMResultToHResult(r);
  KvStrCopyN(name_, caps.szPname, 260);
  for (UINT i = 0; i < channels / 2; ++i) {
    auto port = PlatComPtr<WaveOutPort>::Adopt(new (std::nothrow) WaveOutPort(this, deviceId_, static_cast<LONG>(i)));
    if (!port) return E_OUTOFMEMORY;
    const HRESULT hr = port->InitPort();
    if (FAILED(hr)) return hr;
    outputs_.push_back(std::move(port));
  }
  // Without sample-accurate positions from the driver, PositionCore asks the tracker to
  // interpolate.
  if (!(caps.dwSupport & WAVECAPS_SAMPLEACCURATE)) flags_ |= kDevNotSampleAccurate | kDevInterpolate;
  // The matching input device: the first with the same name, maker and
  // driver version.
  const UINT inputs = waveInGetNumDevs();
  // Finding no match is not an error: inputId_ stays -1 and the device simply has no input ports.
  for (UINT i = 0; i < inputs; ++i) {
    WAVEINCAPSW in{};
    if (waveInGetDevCapsW(i, &in, sizeof in) != MMSYSERR_NOERROR) continue;
    if (KvStrCmp(in.szPname, caps.szPname) == 0 && in.wMid == caps.wMid && in.vDriverVersion == caps.vDriverVersion) {
      inputId_ = static_cast<LONG>(i);
      MakeInputs(in);
      break;
    }
  }
  return S_OK;
}

void MultiPortDevice::MakeInputs(const WAVEINCAPSW& caps) {
  // A channel count of 2 or less, or of 0xFFFF, is not taken as a real width, and the inputs then
  // mirror the number of output ports. A count of 8 gives 4 pairs.
  const UINT pairs = caps.wChannels > 2 && caps.wChannels < 0xFFFF ? caps.wChannels / 2u
                                                                   : static_cast<UINT>(outputs_.size());
  inputs_.reserve(pairs);
  inOpen_.reserve(pairs);
  for (UINT i = 0; i < pairs; ++i) {
    auto port = PlatComPtr<WaveInPort>::Adopt(new (std::nothrow)
                                                  WaveInPort(this, static_cast<UINT>(inputId_), static_cast<LONG>(i)));
    // Running out of memory leaves fewer input ports, and InitDevice still succeeds.
    if (!port) break;
    port->InitPort();
    inputs_.push_back(std::move(port));
  }
}

// The first user sets kDevAcquired, which Open insists on. While the device is open, further calls
// succeed but are not counted.
HRESULT MultiPortDevice::Acquire() {
  if (!(flags_ & kDevOpen)) {
    if (++users_ == 1) flags_ |= kDevAcquired;
  }
  return S_OK;
}

HRESULT MultiPortDevice::Unacquire() {
  if (users_ == 0) return S_OK;
  // An open device keeps kDevAcquired whatever the count was. The count becomes 1, so the first
  // Unacquire after Close is the one that frees the device.
  if (flags_ & kDevOpen) {
    users_ = 1;
  } else if (--users_ == 0) {
    flags_ &= ~kDevAcquired;
  }
  return S_OK;
}

HRESULT MultiPortDevice::GetModelKind(DWORD* kind) {
  if (!kind) return E_POINTER;
  *kind = kMultiPortKind;
  return S_OK;
}

HRESULT MultiPortDevice::GetName(LPWSTR buffer, DWORD size) {
  if (!buffer) return E_POINTER;
  KvStrCopyN(buffer, name_, static_cast<int>(size));
  return S_OK;
}

HRESULT MultiPortDevice::GetPortCounts(DWORD* outputs, DWORD* inputs) {
  if (outputs) *outputs = static_cast<DWORD>(outputs_.size());
  if (inputs) *inputs = static_cast<DWORD>(inputs_.size());
  return S_OK;
}

HRESULT MultiPortDevice::GetBufferTime(int64_t* time, DWORD* count) {
  if (time) *time = bufferTime_;
  if (count) *count = static_cast<DWORD>(bufferCount_);
  return S_OK;
}

HRESULT MultiPortDevice::SetBufferTime(int64_t time) {
  bufferTime_ = time;
  return S_OK;
}

HRESULT MultiPortDevice::GetBufferSizes(DWORD* a, DWORD* b, DWORD* c, DWORD* d) {
  // The buffer time has to be set first. The rate is the one left by the last Open or Prepare.
  if (bufferTime_ == 0) return E_UNEXPECTED;
  const DWORD frames = static_cast<DWORD>(KvTimeToFrames(bufferTime_, deviceFormat_.Format.nSamplesPerSec));
  if (a) *a = frames;
  if (b) *b = frames;
  if (c) *c = frames;
  if (d) *d = 0;
  return S_OK;
}

HRESULT MultiPortDevice::EnumInputs(IKvEnumWaveInputs** out) {
  if (!out) return E_POINTER;
  std::vector<IKvWaveInput*> items;
  for (const PlatComPtr<WaveInPort>& p : inputs_) items.push_back(p.get());
  *out = NewInputWalk(items);
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT MultiPortDevice::EnumOutputs(IKvEnumWaveOutputs** out) {
  if (!out) return E_POINTER;
  std::vector<IKvWaveOutput*> items;
  for (const PlatComPtr<WaveOutPort>& p : outputs_) items.push_back(p.get());
  *out = NewOutputWalk(items);
  return *out ? S_OK : E_OUTOFMEMORY;
}

// WAVE_FORMAT_QUERY makes the driver test the format without opening anything, hence the null
// handle.
HRESULT MultiPortDevice::QueryFormat(const WAVEFORMATEX* format) {
  return KvDevices_MMResultToHResult(waveOutOpen(nullptr, deviceId_, format, 0, 0, WAVE_FORMAT_QUERY));
}

HRESULT MultiPortDevice::QueryPortFormat(const WAVEFORMATEX* format, LONG index) {
  if (!format) return E_POINTER;
  // The device must be wide enough to reach the port's pair: index 2 plays the third pair, so the
  // question is put for 6 channels.
  const WORD channels = static_cast<WORD>(2 * index + 2);
  if (format->wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
    // The tag vouches for the longer structure, so a caller who passes it must supply all of
    // WAVEFORMATEXTENSIBLE.
    const auto& x = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(*format);
    const WAVEFORMATEXTENSIBLE d = ExtensibleFormat(channels, format->nSamplesPerSec, format->wBitsPerSample,
                                                    x.Samples.wValidBitsPerSample, x.dwChannelMask);
    return QueryFormat(&d.Format);
  }
  const WAVEFORMATEXTENSIBLE plain = PcmFormat(channels, format->nSamplesPerSec, format->wBitsPerSample);
  HRESULT hr = QueryFormat(&plain.Format);
  // Above two channels a driver may refuse plain PCM yet take the same layout in extensible form,
  // so that is tried before giving up.
  if (SUCCEEDED(hr) || channels <= 2) return hr;
  const WAVEFORMATEXTENSIBLE x = ExtensibleFormat(channels, format->nSamplesPerSec, format->wBitsPerSample,
                                                  format->wBitsPerSample, kUnspecifiedMask);
  return QueryFormat(&x.Format);
}

// Tries layouts in order of preference until the device accepts one. The result can differ from
// the request, so callers must size buffers from what comes back.
HRESULT MultiPortDevice::NegotiateFormat(WAVEFORMATEXTENSIBLE* format) {
  if (!format) return E_POINTER;
  const WORD channels = format->Format.nChannels;
  const DWORD rate = format->Format.nSamplesPerSec;
  const WORD bits = format->Format.wBitsPerSample;
  WAVEFORMATEXTENSIBLE candidates[3];
  int n = 0;
  if (bits == 24) {
    candidates[n++] = ExtensibleFormat(channels, rate, 24, 24, 0);
    candidates[n++] = PcmFormat(channels, rate, 24);
    // The last resort for 24 bits is 32-bit PCM, which changes the block size: 6 channels go from
    // 18 to 24 bytes a frame.
    candidates[n++] = PcmFormat(channels, rate, 32);
  } else if (channels <= 2) {
    // Mono and stereo at other depths have no alternative layout, so the request is tested as it
    // stands and left unchanged.
    return QueryCandidate(&format->Format);
  } else {
    candidates[n++] = ExtensibleFormat(channels, rate, bits, bits, kUnspecifiedMask);
    candidates[n++] = PcmFormat(channels, rate, bits);
  }
  HRESULT hr = E_FAIL;
  for (int i = 0; i < n; ++i) {
    hr = QueryCandidate(&candidates[i].Format);
    // The accepted candidate, or the last one tried, is what the caller keeps.
    *format = candidates[i];
    if (SUCCEEDED(hr)) return hr;
  }
  return hr;
}

// Channels count from 0 here, so index 2 gives 4 and 5. GetPortName counts from 1 and shows the
// same pair as 5/6.
void MultiPortDevice::PortChannels(WaveOutPort*, LONG index, LONG* left, LONG* right) {
  *left = 2 * index;
  *right = 2 * index + 1;
}

void MultiPortDevice::GetPortName(LONG index, LPWSTR buffer, DWORD size) {
  KvPrintF(buffer, static_cast<int>(size), u"%s %d/%d", name_, 2 * index + 1, 2 * index + 2);
}

HRESULT MultiPortDevice::AllocPortBuffer(WaveOutPort* port, LONG index, const WAVEFORMATEX* portFormat,
                                         BYTE** buffer, LONG* frames) {
  *buffer = nullptr;
  *frames = 0;
  if (bufferTime_ == 0) return E_UNEXPECTED;
  const LONG n = static_cast<LONG>(KvTimeToFrames(bufferTime_, portFormat->nSamplesPerSec));
  // The extra byte keeps a buffer of zero frames from becoming a zero-byte allocation. The block
  // stays locked while the port uses it, and FreePortBuffer finds its handle again from the
  // address.
  auto* block = static_cast<BYTE*>(
      GlobalLock(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<SIZE_T>(portFormat->nBlockAlign) * n + 1)));
  if (!block) return E_OUTOFMEMORY;
  LONG left = 0, right = 1;
  // Asked through the virtual method, so a derived device can give the port another pair.
  PortChannels(port, index, &left, &right);
  port->SetChannelPair(left, right);
  *buffer = block;
  *frames = n;
  return S_OK;
}

HRESULT MultiPortDevice::FreePortBuffer(BYTE** buffer) {
  // Clearing the caller's pointer makes a second call harmless; a null pointer is also accepted.
  if (buffer && *buffer) {
    HGLOBAL block = GlobalHandle(*buffer);
    GlobalUnlock(block);
    GlobalFree(block);
    *buffer = nullptr;
  }
  return S_OK;
}

HRESULT MultiPortDevice::StopPort(WaveOutPort* port) {
  // Refill holds deviceLock_ for its whole mix, so this waits for a refill under way and the bits
  // do not change in the middle of it.
  PlatCriticalSectionLock hold(locksMade_ ? &deviceLock_ : nullptr);
  port->ClearPlayBits();
  return S_OK;
}

}  // namespace kvdevices
