// The built-in wave driver models: which devices belong to each, opening
// and closing, the outputs and devices they make, and their interface.
#include "tarnk/devices/mmemodel.h"

#include <new>

#include "tarnk/core/files/strhelpers.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/devices/driversettings.h"
#include "tarnk/devices/multiport.h"
#include "tarnk/devices/surroundmapper.h"
#include "tarnk/devices/devicepages.h"
#include "tarnk/devices/waveinport.h"
#include "tarnk/devices/waveoutdevice.h"
#include "tarnk/devices/waveoutport.h"
#include "tarnk/engine/enginetypes.h"

namespace kvdevices {

namespace {

// A product name and the channel count that replaces the one its driver reports.
struct Quirk {
  const char16_t* name;
  WORD channels;
};
// Devices whose drivers report fewer channels than the card has.
constexpr Quirk kQuirks[] = {
    {u"Multichannel Delta-1010", 10},
    {u"Multichannel Delta-1010 (2)", 10},
    {u"Delta 66", 6},
    {u"Emagic EMI 2|6 (WDM)", 6},
};

constexpr WORD kMicrosoft = 1;
constexpr WORD kWdmOutputProduct = 100;
constexpr WORD kWdmInputProduct = 101;
constexpr MMVERSION kWdmVersion = 0x500;
// A driver's channel count of 0xFFFF is no real number of channels: PlainStereo accepts it as a
// stereo device, and the multiport model passes over it.
constexpr WORD kAnyChannels = 0xFFFF;

bool OutputCaps(UINT id, WAVEOUTCAPSW* caps) {
  return waveOutGetDevCapsW(id, caps, sizeof *caps) == MMSYSERR_NOERROR;
}

bool InputCaps(UINT id, WAVEINCAPSW* caps) {
  return waveInGetDevCapsW(id, caps, sizeof *caps) == MMSYSERR_NOERROR;
}

// Serves both caps structures, whose field names agree. WDM 5.0 devices are left out even with two
// channels, so the stereo and WDM models do not share a device.
template <class Caps>
bool PlainStereo(const Caps& caps, bool input) {
  return !IsWdm50(caps.wMid, caps.wPid, caps.vDriverVersion, input) &&
         (caps.wChannels <= 2 || caps.wChannels == kAnyChannels);
}

// Wave-in devices that pass a model's filter.
template <class Filter>
DWORD CountInputs(Filter&& takes) {
  DWORD count = 0;
  const UINT ins = waveInGetNumDevs();
  for (UINT i = 0; i < ins; ++i) {
    WAVEINCAPSW caps{};
    // A device whose capabilities can't be read belongs to no filtered model.
    if (InputCaps(i, &caps) && takes(caps)) ++count;
  }
  return count;
}

}  // namespace

// Zero doubles as "not in the table", so callers can test the result as a condition.
WORD QuirkChannels(LPCWSTR productName) {
  for (const Quirk& q : kQuirks)
    if (KvStrCmp(productName, q.name) == 0) return q.channels;
  return 0;
}

bool IsWdm50(WORD manufacturer, WORD product, MMVERSION version, bool input) {
  return manufacturer == kMicrosoft && product == (input ? kWdmInputProduct : kWdmOutputProduct) &&
         version == kWdmVersion;
}

MmeModel::MmeModel(AUDIODRVMODEL id) : id_(id) {}

MmeModel::~MmeModel() {
  // Stop has to come before Deactivate: it demands the active state, and it waits for the thread
  // that uses the lock Deactivate deletes.
  if (state_ & kModelStarted) Stop();
  if (state_ & kModelActive) Deactivate();
  ClearOutputs();
  devices_.clear();
}

void MmeModel::ClearOutputs() {
  outputs_.clear();
  nullOutput_ = nullptr;
  {
    // The model's thread walks the inputs under the device lock; they are
    // let go after it, when `gone` ends.
    std::vector<PlatComPtr<WaveInPort>> gone;
    {
      PlatCriticalSectionLock hold(DeviceLock());
      gone.swap(inputs_);
    }
  }
  // From here GetCounts answers with the counts InitModel found, until CreateDevices runs again.
  outputsMade_ = false;
}

// Meant to run once for each model, since the flags are added to and the counts and device list
// grow from empty. The counts made here are what GetCounts reports before the model opens, so the
// filters have to agree with those in CreateDevices and MakeInputs. A false return means the model
// has nothing to play on.
bool MmeModel::InitModel() {
  const UINT outs = waveOutGetNumDevs();
  UINT nameId = 0;
  switch (id_) {
    case KVDRV_SOUNDMAPPER:
      nameId = 1048;
      // The mapper model is kept even without wave-out devices, as CreateDevices then gives it the
      // null output; only the port flag depends on a real device.
      flags_ |= outs ? (kModelMapper | kModelPortOutputs) : kModelMapper;
      outputCount_ = 1;
      inputCount_ = waveInGetNumDevs() ? 1 : 0;
      break;
    case KVDRV_CLASSICWAVE:
      nameId = 1047;
      flags_ |= kModelClassic | kModelPortOutputs;
      outputCount_ = outs;
      inputCount_ = waveInGetNumDevs();
      // Inputs alone are not enough: without a wave-out device the model is refused.
      if (!outs) return false;
      break;
    case KVDRV_STEREOWAVE:
      flags_ |= kModelStereoFilter | kModelPortOutputs;
      for (UINT i = 0; i < outs; ++i) {
        WAVEOUTCAPSW caps{};
        if (OutputCaps(i, &caps) && PlainStereo(caps, false)) ++outputCount_;
      }
      inputCount_ = CountInputs([](const WAVEINCAPSW& c) { return PlainStereo(c, true); });
      if (!outputCount_) return false;
      break;
    case KVDRV_WDM:
      nameId = 1050;
      flags_ |= kModelWdmFilter | kModelPortOutputs;
      for (UINT i = 0; i < outs; ++i) {
        WAVEOUTCAPSW caps{};
        if (OutputCaps(i, &caps) && IsWdm50(caps.wMid, caps.wPid, caps.vDriverVersion, false)) ++outputCount_;
      }
      // The quirk table's devices record through other models.
      inputCount_ = CountInputs([](const WAVEINCAPSW& c) {
        return IsWdm50(c.wMid, c.wPid, c.vDriverVersion, true) && !QuirkChannels(c.szPname);
      });
      if (!outputCount_) return false;
      break;
    case KVDRV_MULTIPORT:
      nameId = 1049;
      flags_ |= kModelHasDevices | kModelPortOutputs;
      hasDeviceList_ = true;
      for (UINT i = 0; i < outs; ++i) {
        WAVEOUTCAPSW caps{};
        if (!OutputCaps(i, &caps)) continue;
        const WORD quirk = QuirkChannels(caps.szPname);
        // The table's count wins over the driver's. A "Delta 66" that reports 2 channels counts as
        // 6 and is taken, while an unlisted device with 2 is skipped.
        const WORD channels = quirk ? quirk : caps.wChannels;
        if (channels <= 2 || channels >= kAnyChannels) continue;
        auto device = PlatComPtr<MultiPortDevice>::Adopt(new (std::nothrow) MultiPortDevice(this, i));
        // A device that can't be set up is left out, and the others still make the model.
        if (!device || FAILED(device->InitDevice(channels))) continue;
        devices_.emplace_back(device);
      }
      if (devices_.empty()) return false;
      break;
    case KVDRV_SURROUNDMAPPER: {
      nameId = 1029;
      flags_ |= kModelMapper | kModelHasDevices | kModelPortOutputs;
      hasDeviceList_ = true;
      WAVEOUTCAPSW caps{};
      // Asks for the capabilities of the system's wave mapper, not of a numbered device, so the
      // list holds one device at most.
      if (OutputCaps(WAVE_MAPPER, &caps)) {
        auto device = PlatComPtr<SurroundMapperDevice>::Adopt(new (std::nothrow) SurroundMapperDevice(this, WAVE_MAPPER));
        if (device && SUCCEEDED(device->InitMapper())) devices_.emplace_back(device);
      }
      if (devices_.empty()) return false;
      break;
    }
    default:
      return false;
  }
  // The stereo model has no name id, so its name stays empty.
  if (nameId) KvLoadString(KVLANG_KERNEL, nameId, name_, 260);
  return true;
}

// Loading and saving the settings both use this root, so it has to be set before the first Open to
// take part in the load.
HRESULT MmeModel::SetMetricRoot(HKVMETRIC metric) {
  metric_ = metric;
  return S_OK;
}

HRESULT MmeModel::GetModelId(DWORD* id) {
  if (!id) return E_POINTER;
  *id = id_;
  return S_OK;
}

HRESULT MmeModel::GetName(LPWSTR buffer, DWORD size) {
  if (!buffer) return E_POINTER;
  KvStrCopyN(buffer, name_, static_cast<int>(size));
  return S_OK;
}

// Once the outputs are made their real number is given, which can be below InitModel's count when
// a port failed to set up. The input count stays the one InitModel found. Either pointer may be
// null.
HRESULT MmeModel::GetCounts(DWORD* outputs, DWORD* inputs) {
  if (outputs) *outputs = outputsMade_ ? static_cast<DWORD>(outputs_.size() + (nullOutput_ ? 1 : 0)) : outputCount_;
  if (inputs) *inputs = inputCount_;
  return S_OK;
}

HRESULT MmeModel::Open() {
  // An active model is already open, and this call is not counted.
  if (state_ & kModelActive) return S_OK;
  if (++openCount_ == 1) {
    const HRESULT hr = CreateDevices();
    if (FAILED(hr)) {
      Close();
      return hr;
    }
    // The open flag has to be set before the settings load. LoadSettings walks the outputs and
    // inputs, and both walks call Open on a model not marked open; the count would go from 1 to 3,
    // and one Close would no longer close the model.
    state_ |= kModelOpen;
    LoadSettings();
  }
  return S_OK;
}

HRESULT MmeModel::Close() {
  if (openCount_ == 0) return S_OK;
  // An active model is not closed. The count is set to 1, so that one Close after Deactivate
  // finishes the work however many opens came before.
  if (state_ & kModelActive) {
    openCount_ = 1;
    return S_OK;
  }
  if (--openCount_ == 0) {
    // Saving needs the outputs and inputs still in place and the open flag still set, or its walks
    // would open the model again.
    SaveSettings();
    ClearOutputs();
    state_ &= ~kModelOpen;
  }
  return S_OK;
}

HRESULT MmeModel::CreateDevices() {
  // Models with a device list make no outputs of their own, so Open fails for them and callers go
  // through EnumDevices.
  if (flags_ & kModelHasDevices) return E_UNEXPECTED;
  ClearOutputs();
  // Set before the ports are made, so GetCounts reports what was really created, even if that is
  // nothing.
  outputsMade_ = true;
  if (flags_ & kModelMapper) {
    // Without any device the mapper plays through the null output, so
    // that playback and its timing still work.
    if (!waveOutGetNumDevs()) {
      auto* null = new (std::nothrow) WaveOutDevice(WAVE_MAPPER, true);
      if (!null) return E_OUTOFMEMORY;
      null->Init();
      nullOutput_ = PlatComPtr<IKvWaveOutput>::Adopt(null);
      MakeInputs();
      return S_OK;
    }
    auto port = PlatComPtr<WaveOutPort>::Adopt(new (std::nothrow) WaveOutPort(this, WAVE_MAPPER));
    if (!port) return E_OUTOFMEMORY;
    if (FAILED(port->InitPort())) return S_OK;
    outputs_.push_back(std::move(port));
    MakeInputs();
    return S_OK;
  }
  const UINT outs = waveOutGetNumDevs();
  for (UINT i = 0; i < outs; ++i) {
    WAVEOUTCAPSW caps{};
    if (!OutputCaps(i, &caps)) continue;
    const bool wdm = IsWdm50(caps.wMid, caps.wPid, caps.vDriverVersion, false);
    const DWORD f = flags_;
    // The classic model takes each device whose capabilities can be read; the other two apply the
    // filters InitModel counted with.
    const bool take = (f & kModelClassic) || ((f & kModelStereoFilter) && PlainStereo(caps, false)) ||
                      ((f & kModelWdmFilter) && wdm);
    if (!take) continue;
    auto port = PlatComPtr<WaveOutPort>::Adopt(new (std::nothrow) WaveOutPort(this, i));
    if (!port) return E_OUTOFMEMORY;
    // One port that fails to set up is passed over, while running out of memory ends the whole
    // call.
    if (FAILED(port->InitPort())) continue;
    outputs_.push_back(std::move(port));
  }
  MakeInputs();
  return S_OK;
}

// The model's inputs follow the same choice of devices as its outputs.
void MmeModel::MakeInputs() {
  std::vector<UINT> ids;
  if (flags_ & kModelMapper) {
    if (waveInGetNumDevs()) ids.push_back(WAVE_MAPPER);
  } else {
    const UINT ins = waveInGetNumDevs();
    for (UINT i = 0; i < ins; ++i) {
      WAVEINCAPSW caps{};
      if (!InputCaps(i, &caps)) continue;
      // The quirk table's devices record through other models.
      const bool wdm = IsWdm50(caps.wMid, caps.wPid, caps.vDriverVersion, true) && !QuirkChannels(caps.szPname);
      const DWORD f = flags_;
      if ((f & kModelClassic) || ((f & kModelStereoFilter) && PlainStereo(caps, true)) ||
          ((f & kModelWdmFilter) && wdm))
        ids.push_back(i);
    }
  }
  // The ports are built in a local list and swapped in under the lock, so the model's thread sees
  // either the old list or the new one. The lock is declared after the list and so ends first; the
  // old ports are let go outside it.
  std::vector<PlatComPtr<WaveInPort>> made;
  for (UINT id : ids) {
    auto port = PlatComPtr<WaveInPort>::Adopt(new (std::nothrow) WaveInPort(this, id));
    // Out of memory, the model goes on with the inputs made so far.
    if (!port) break;
    port->InitPort();
    made.push_back(std::move(port));
  }
  PlatCriticalSectionLock hold(DeviceLock());
  inputs_.swap(made);
}

// The caller holds the device lock, as both passes of the model thread do, because the list can be
// swapped by MakeInputs or ClearOutputs. Each input is asked again until it returns something
// other than 0.
void MmeModel::DeliverInputs() {
  for (const PlatComPtr<WaveInPort>& i : inputs_)
    while (i->ModelDeliver(-1, FALSE) == 0) {
    }
}

// The model thread reads the time once as it begins, so a change while it runs counts from the
// next start.
HRESULT MmeModel::SetBufferTime(int64_t time) {
  bufferTime_ = time;
  return S_OK;
}

// A negative buffer size means the time set by SetBufferTime applies. Otherwise the time follows
// from the buffers: 4 of 441 frames at 44100 Hz last 0.04 s, or 400000 units of 100 ns. Before a
// format is known the result is 0.
HRESULT MmeModel::GetBufferTime(int64_t* time, DWORD* count) {
  if (count) *count = bufferCount_;
  if (!time) return S_OK;
  if (bufferSize_ < 0) {
    *time = bufferTime_;
  } else {
    *time = format_.nSamplesPerSec
                ? static_cast<int64_t>(static_cast<double>(bufferCount_) * bufferSize_ / format_.nSamplesPerSec * 1e7 + 0.5)
                : 0;
  }
  return S_OK;
}

HRESULT MmeModel::CreatePropertyPage(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid != IID_IUnknown && iid != IID_IPropertyPage) return E_NOINTERFACE;
  return id_ == KVDRV_SURROUNDMAPPER ? NewSurroundMapperPage(iid, out) : NewWaveDriverPage(iid, out);
}

HRESULT MmeModel::EnumDevices(IKvEnumMultiPortDevices** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Only the multiport and surround mapper models keep a device list.
  if (!hasDeviceList_) return E_NOINTERFACE;
  std::vector<IKvMultiPortDevice*> items;
  for (const PlatComPtr<IKvMultiPortDevice>& d : devices_) items.push_back(d.get());
  *out = NewDeviceWalk(items);
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT MmeModel::EnumInputs(IKvEnumWaveInputs** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Walking the inputs of a closed model opens it. That open is counted like any other, so a Close
  // has to balance it.
  if (!(state_ & kModelOpen) && !(flags_ & kModelHasDevices)) KV_RETURN_IF_FAILED(Open());
  std::vector<IKvWaveInput*> items;
  for (const PlatComPtr<WaveInPort>& i : inputs_) items.push_back(i.get());
  *out = NewInputWalk(items);
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT MmeModel::EnumOutputs(IKvEnumWaveOutputs** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!(state_ & kModelOpen) && !(flags_ & kModelHasDevices)) KV_RETURN_IF_FAILED(Open());
  std::vector<IKvWaveOutput*> items;
  for (const PlatComPtr<WaveOutPort>& o : outputs_) items.push_back(o.get());
  // The null output is present only when there are no ports, so it is then the single item.
  if (nullOutput_) items.push_back(nullOutput_.get());
  *out = NewOutputWalk(items);
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT CreateMmeModel(AUDIODRVMODEL id, IKvAudioDriverClass** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto model = PlatComPtr<MmeModel>::Adopt(new (std::nothrow) MmeModel(id));
  // A model without devices gives the same code as lack of memory, so a caller can't tell the two
  // apart.
  if (!model || !model->InitModel()) return E_OUTOFMEMORY;
  *out = model.Detach();
  return S_OK;
}

}  // namespace kvdevices

namespace kvdevices {

// The model's settings and its channels' properties, read from the store
// on the first open and written back on the last close.
void MmeModel::LoadSettings() {
  // The current values go in first and are read back after the load.
  KvModelSettings s{static_cast<LONG>(bufferCount_), priority_, bufferSize_, static_cast<LONG>(inputMonitoring_)};
  PlatComPtr<IKvEnumWaveOutputs> outs;
  PlatComPtr<IKvEnumWaveInputs> ins;
  EnumOutputs(outs.put());
  EnumInputs(ins.put());
  DriverModel_LoadSettings(metric_, id_, name_, s, outs.get(), ins.get());
  outs = nullptr;
  ins = nullptr;
  bufferCount_ = static_cast<DWORD>(s.buffers);
  priority_ = s.priority;
  bufferSize_ = s.bufferSize;
  inputMonitoring_ = static_cast<DWORD>(s.inputMonitoring);
}

// Called by Close while the outputs and inputs still exist, since their walks are handed to the
// store along with the model's own values.
void MmeModel::SaveSettings() {
  const KvModelSettings s{static_cast<LONG>(bufferCount_), priority_, bufferSize_,
                          static_cast<LONG>(inputMonitoring_)};
  PlatComPtr<IKvEnumWaveOutputs> outs;
  PlatComPtr<IKvEnumWaveInputs> ins;
  EnumOutputs(outs.put());
  EnumInputs(ins.put());
  DriverModel_SaveSettings(metric_, id_, name_, s, outs.get(), ins.get());
  outs = nullptr;
  ins = nullptr;
}

}  // namespace kvdevices
