// The surround mapper device: speaker pairs as ports, its formats and the
// device it plays through.
#include "tarnk/devices/surroundmapper.h"

#include <bit>
#include <new>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/devices/devicepages.h"
#include "tarnk/devices/mmemodel.h"
#include "tarnk/devices/mmresult.h"
#include "tarnk/devices/waveformats.h"
#include "tarnk/devices/waveinport.h"

namespace kvdevices {

namespace {

// The value GetModelKind reports for this device.
constexpr DWORD kSurroundKind = 11;
constexpr UINT kMapperNameId = 1029;
constexpr UINT kInputNameId = 1030;
// Front, center/LFE, back, side, with their names.
constexpr DWORD kPairs[4] = {0x03, 0x0C, 0x30, 0xC0};
constexpr UINT kPairNames[4] = {1031, 1032, 1033, 1034};

}  // namespace

// A pair counts when both its speakers are in the mask: 0x3F gives 6 channels, 0x33 gives 4, and
// 0x07 gives 2 because the center lacks its LFE partner.
DWORD SurroundChannelCount(DWORD speakerMask) {
  DWORD count = 0;
  for (DWORD pair : kPairs)
    if ((speakerMask & pair) == pair) count += 2;
  return count;
}

DWORD SurroundPairMask(LONG port, DWORD channelCount) {
  switch (port) {
    case 0: return 0x03;
    // With four channels the second pair is the back one, as in 0x33; with more it is center/LFE
    // and the back pair moves to port 2.
    case 1: return channelCount == 4 ? 0x30 : 0x0C;
    case 2: return 0x30;
    case 3: return 0xC0;
    default: return 0;
  }
}

// Under 0x33, port 1 finds 0x0C missing and goes on to 0x30, so it takes the back pair's name,
// 1033.
UINT SurroundPortNameId(LONG port, DWORD speakerMask) {
  if (port < 0 || port > 3) return 0;
  // Port i is named after the first full pair from the i-th on.
  for (int i = static_cast<int>(port); i < 4; ++i)
    if ((speakerMask & kPairs[i]) == kPairs[i]) return kPairNames[i];
  return 0;
}

SurroundMapperDevice::SurroundMapperDevice(MmeModel* model, UINT deviceId) : MultiPortDevice(model, deviceId) {}

SurroundMapperDevice::~SurroundMapperDevice() { input_.Reset(); }

HRESULT SurroundMapperDevice::InitMapper() {
  InitializeCriticalSection(&positionLock_);
  InitializeCriticalSection(&deviceLock_);
  locksMade_ = true;
  KvLoadString(KVLANG_KERNEL, kMapperNameId, name_, 260);
  channelCount_ = SurroundChannelCount(speakerMask_);
  // No ports exist yet, so this call builds the whole set. It needs speakerMask_, which has its
  // default from the class.
  KV_RETURN_IF_FAILED(SelectMapperDevice(deviceId_));
  // The input belongs to no multi-port device, hence the null, and records from the wave mapper
  // whatever device the outputs play through.
  input_ = PlatComPtr<WaveInPort>::Adopt(new (std::nothrow) WaveInPort(nullptr, WAVE_MAPPER));
  if (!input_) return E_OUTOFMEMORY;
  input_->InitPort();
  WCHAR name[260] = {};
  KvLoadString(KVLANG_KERNEL, kInputNameId, name, 260);
  input_->SetPortName(name);
  return S_OK;
}

// Both flags are set or cleared together, so moving from one device to another leaves nothing over
// from the former.
void SurroundMapperDevice::TakeAccuracy(const WAVEOUTCAPSW& caps) {
  if (caps.dwSupport & WAVECAPS_SAMPLEACCURATE)
    flags_ &= ~(kDevNotSampleAccurate | kDevInterpolate);
  else
    flags_ |= kDevNotSampleAccurate | kDevInterpolate;
}

HRESULT SurroundMapperDevice::AddPort(LONG index, DWORD pairMask) {
  auto port = PlatComPtr<WaveOutPort>::Adopt(new (std::nothrow) WaveOutPort(this, deviceId_, index));
  if (!port) return E_OUTOFMEMORY;
  // The pair is recorded first: the port asks for its name as it starts.
  pairMasks_.push_back(pairMask);
  port->SetSpeakers(pairMask);
  const HRESULT hr = port->InitPort();
  if (FAILED(hr)) {
    // outputs_ and pairMasks_ run in parallel, with one mask for each port at the same index.
    // SelectMapperDevice and PortChannels rely on that, so a failed start takes the mask back.
    pairMasks_.pop_back();
    return hr;
  }
  outputs_.push_back(std::move(port));
  return S_OK;
}

void SurroundMapperDevice::ReleasePorts() {
  outputs_.clear();
  pairMasks_.clear();
}

HRESULT SurroundMapperDevice::SelectMapperDevice(UINT deviceId) {
  WAVEOUTCAPSW caps{};
  // Asked before anything changes: a device that cannot be described leaves the old one and its
  // ports in place.
  const MMRESULT r = waveOutGetDevCapsW(deviceId, &caps, sizeof caps);
  if (r != MMSYSERR_NOERROR) return KvDevices_MMResultToHResult(r);
  deviceId_ = deviceId;
  TakeAccuracy(caps);
  KvLoadString(KVLANG_KERNEL, kMapperNameId, name_, 260);
  channelCount_ = SurroundChannelCount(speakerMask_);
  const LONG ports = static_cast<LONG>(channelCount_ / 2);
  for (LONG i = 0; i < ports; ++i) {
    const DWORD pair = SurroundPairMask(i, channelCount_);
    bool moved = false;
    // A port that already plays this pair is moved and stays the same object, so clients holding
    // it keep a working port. Pairs without a port get a new one.
    for (size_t k = 0; k < outputs_.size(); ++k) {
      if (pairMasks_[k] != pair) continue;
      outputs_[k]->MoveToDevice(deviceId);
      moved = true;
      break;
    }
    if (!moved) KV_RETURN_IF_FAILED(AddPort(i, pair));
  }
  return S_OK;
}

HRESULT SurroundMapperDevice::SetSettingsContext(DWORD_PTR value) {
  const DWORD mask = static_cast<DWORD>(value);
  // Setting the same mask again succeeds even while the device is open, since nothing is rebuilt.
  if (mask == speakerMask_) return S_OK;
  // The ports are rebuilt: never under a device that plays them.
  if (flags_ & kDevOpen) return KVERR_NOTENABLED;
  // The new mask must be in place before AddPort runs, because a starting port asks for its name
  // and GetPortName looks it up under speakerMask_.
  speakerMask_ = mask;
  ReleasePorts();
  WAVEOUTCAPSW caps{};
  const MMRESULT r = waveOutGetDevCapsW(deviceId_, &caps, sizeof caps);
  if (r != MMSYSERR_NOERROR) return KvDevices_MMResultToHResult(r);
  channelCount_ = SurroundChannelCount(speakerMask_);
  // From 0x3F to 0x33, for example, the count falls from 6 to 4 and two ports are made, with masks
  // 0x03 and 0x30.
  for (LONG i = 0; i < static_cast<LONG>(channelCount_ / 2); ++i)
    KV_RETURN_IF_FAILED(AddPort(i, SurroundPairMask(i, channelCount_)));
  TakeAccuracy(caps);
  return S_OK;
}

HRESULT SurroundMapperDevice::GetModelKind(DWORD* kind) {
  if (!kind) return E_POINTER;
  *kind = kSurroundKind;
  return S_OK;
}

HRESULT SurroundMapperDevice::GetPortCounts(DWORD* outputs, DWORD* inputs) {
  if (outputs) *outputs = static_cast<DWORD>(outputs_.size());
  // Zero until InitMapper has made the input port. Either pointer may be null when the caller
  // wants just the other count.
  if (inputs) *inputs = input_ ? 1 : 0;
  return S_OK;
}

HRESULT SurroundMapperDevice::CreatePropertyPage(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid != IID_IUnknown && iid != IID_IPropertyPage) return E_NOINTERFACE;
  return NewSurroundMapperPage(iid, out);
}

HRESULT SurroundMapperDevice::EnumInputs(IKvEnumWaveInputs** out) {
  if (!out) return E_POINTER;
  std::vector<IKvWaveInput*> items;
  if (input_) items.push_back(input_.get());
  *out = NewInputWalk(items);
  return *out ? S_OK : E_OUTOFMEMORY;
}

// Rate and depth come from the caller, but channels and mask are those of the whole device: one
// pair cannot be opened alone, so the index makes no difference.
HRESULT SurroundMapperDevice::QueryPortFormat(const WAVEFORMATEX* format, LONG) {
  if (!format) return E_POINTER;
  const WAVEFORMATEXTENSIBLE x = ExtensibleFormat(static_cast<WORD>(channelCount_), format->nSamplesPerSec,
                                                  format->wBitsPerSample, format->wBitsPerSample, speakerMask_);
  return QueryFormat(&x.Format);
}

void SurroundMapperDevice::GetPortName(LONG index, LPWSTR buffer, DWORD size) {
  if (!buffer || !size) return;
  // Emptied first, so a port without a name yields an empty string instead of old buffer contents.
  buffer[0] = 0;
  const UINT id = SurroundPortNameId(index, speakerMask_);
  if (id) KvLoadString(KVLANG_KERNEL, id, buffer, static_cast<int>(size));
}

// Takes rate and depth from deviceFormat_ and the mask from channelMask_, which SetChannelMask can
// set apart from speakerMask_. The format is filled in even when the query then refuses it.
HRESULT SurroundMapperDevice::ChoosePlayFormat(WAVEFORMATEXTENSIBLE* format) {
  const WAVEFORMATEX& device = deviceFormat_.Format;
  *format = ExtensibleFormat(static_cast<WORD>(channelCount_), device.nSamplesPerSec, device.wBitsPerSample,
                             device.wBitsPerSample, channelMask_);
  return QueryFormat(&format->Format);
}

void SurroundMapperDevice::PortChannels(WaveOutPort*, LONG index, LONG* left, LONG* right) {
  // An extensible format carries its speakers in mask-bit order, so a pair
  // starts after the speakers below it.
  const DWORD pair = index >= 0 && static_cast<size_t>(index) < pairMasks_.size() ? pairMasks_[index] : 0x03;
  // Isolates the pair's lowest bit and takes the bits under it: 0x30 gives 0x10, then 0x0F. Under
  // 0x33 two speakers lie below, so the back pair plays on channels 2 and 3; under 0x3F it is 4
  // and 5.
  const DWORD below = (pair & (~pair + 1)) - 1;
  *left = std::popcount(speakerMask_ & below);
  *right = *left + 1;
}

}  // namespace kvdevices
