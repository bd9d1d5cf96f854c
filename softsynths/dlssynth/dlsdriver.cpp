// The DLS synthesizer's driver class.
#include "softsynths/dlssynth/dlsdriver.h"

#include <algorithm>
#include <new>

#include "platform/com/comclasses.h"
#include "platform/com/persist.h"
#include "platform/registry/registry.h"
#include "softsynths/dlssynth/dlsdevice.h"
#include "softsynths/dlssynth/dlspages.h"

namespace kvdls {

// Creates the synthesizer's devices, keeps them in a list and keeps the default voice set in the
// settings. Initialize reads the saved default, finds the software synthesizer's port capabilities
// through DirectMusic and starts the voice-set manager with both the music object and that
// default. CreateDevice then depends on that music object and refuses without it. ApplyDefault and
// MoveDevices walk the device list to carry a change of voice set to the devices it concerns. The
// destructor saves first and then lets go of devices, manager, music object and settings key in
// that order.
void DescribeDlsDevice(kvsynth::KvSynthDescription* out) {
  *out = kvsynth::KvSynthDescription{};
  out->kind = KVSYNTH_KIND_DLS;
  out->texts[1] = u"DLS Soft Synth";
  out->texts[2] = u"Halvern DLS Soft Synth";
  out->texts[3] = u"Halvern";
  out->id1 = 1;
  out->id2 = 1;
}

CKvDLSDriver::~CKvDLSDriver() {
  // Saving comes first because SaveSettings still asks the voice-set manager, released below, for
  // the default.
  if (metric_) SaveSettings();
  // Devices the kernel still holds forget this driver.
  std::vector<CKvDLSDevice*> held;
  // The list is emptied before the loops, so a device that calls RemoveDevice on its way out finds
  // nothing and cannot disturb the iteration.
  held.swap(devices_);
  for (CKvDLSDevice* d : held) d->ForgetDriver();
  for (CKvDLSDevice* d : held) d->Release();
  if (voiceSets_) voiceSets_->Release();
  if (music_) music_->Release();
  if (metric_) KvMetric_Close(metric_);
}

// A null parent leaves hr at E_FAIL, which leads straight to the kernel's root. With no key at all
// metric_ is null, and the code that reads or writes settings tests for that.
HRESULT CKvDLSDriver::Initialize(DWORD_PTR parent, IUnknown* manager) {
  // The engine may hand its plug-ins no settings root: the kernel's is
  // used then, and without any the synthesizer still plays (the default
  // voice set is simply not kept).
  HRESULT hr = E_FAIL;
  if (parent) hr = KvMetric_OpenSubKey(&metric_, reinterpret_cast<HKVMETRIC>(parent), u"DLS Soft Synth");
  if (FAILED(hr)) hr = KvMetric_OpenSubKey(&metric_, KVMETRIC_KERNEL, u"DLS Soft Synth");
  if (FAILED(hr)) metric_ = nullptr;
  CKvSoftSynthClassBase::Initialize(parent, manager);
  // The default voice set from the settings.
  default_ = GmVoiceSet();
  if (metric_ && KvGetMetric(metric_, kDlsSettingSaved) == 1) {
    if (KvDoesMetricExist(metric_, kDlsSettingName, REG_SZ) == S_OK)
      KvGetMetricStringEx(metric_, kDlsSettingName, default_.name, 260, u"", TRUE);
    if (KvDoesMetricExist(metric_, kDlsSettingPath, REG_SZ) == S_OK)
      KvGetMetricStringEx(metric_, kDlsSettingPath, default_.path, 260, u"", TRUE);
    GUID guid{};
    // The stored GUID counts only at its full 16 bytes; a shorter or missing value leaves the one
    // from GmVoiceSet().
    if (KvGetMetricBinary(metric_, kDlsSettingGuid, &guid, sizeof guid) == sizeof guid) default_.guid = guid;
  }
  hr = CoCreateInstance(CLSID_DirectMusic, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, IID_IDirectMusic8,
                        reinterpret_cast<void**>(&music_));
  if (FAILED(hr)) return hr;
  bool found = false;
  for (DWORD i = 0;; ++i) {
    DMUS_PORTCAPS caps{};
    caps.dwSize = sizeof caps;
    // The end of the ports is a result other than S_OK, not necessarily a failure code, so FAILED
    // would not stop this loop.
    if (music_->EnumPort(i, &caps) != S_OK) break;
    if ((caps.dwFlags & DMUS_PC_SOFTWARESYNTH) && caps.dwType == DMUS_PORT_USER_MODE_SYNTH) {
      caps_ = caps;
      found = true;
      break;
    }
  }
  if (!found) hr = E_UNEXPECTED;
  if (SUCCEEDED(hr)) hr = music_->SetDirectSound(nullptr, nullptr);
  if (SUCCEEDED(hr)) {
    voiceSets_ = new (std::nothrow) CKvVoiceSetManager(music_, this);
    hr = voiceSets_ ? voiceSets_->Initialize(&default_) : E_OUTOFMEMORY;
  }
  // A failure undoes everything made here, the manager before the music object it was given. The
  // null music_ then makes CreateDevice answer E_UNEXPECTED.
  if (FAILED(hr)) {
    caps_ = DMUS_PORTCAPS{};
    if (voiceSets_) voiceSets_->Release();
    voiceSets_ = nullptr;
    music_->Release();
    music_ = nullptr;
  }
  return hr;
}

HRESULT CKvDLSDriver::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_ISpecifyPropertyPages)
    return DlsCreatePageSpecifier(static_cast<IKvSoftSynthClass*>(this), false, out);
  return CKvSoftSynthClassBase::QueryInterface(iid, out);
}

HRESULT CKvDLSDriver::CreatePropertyPage(REFIID iid, void** out) { return DlsCreateDriverPage(iid, out); }

HRESULT CKvDLSDriver::QueryService(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid == IID_IKvVoiceSetManager && voiceSets_) return voiceSets_->QueryInterface(iid, out);
  return E_NOINTERFACE;
}

HRESULT CKvDLSDriver::DescribeDevice(DWORD, kvsynth::KvSynthDescription* out) {
  DescribeDlsDevice(out);
  return S_OK;
}

HRESULT CKvDLSDriver::GetDeviceInfo(DWORD index, tKVSYNTHDEVICEINFO* info) {
  if (!info) return E_POINTER;
  if (index > 0) return S_FALSE;
  kvsynth::KvSynthDescription d;
  DescribeDlsDevice(&d);
  const DWORD wanted = info->mask;
  HRESULT hr = kvsynth::FillDeviceInfo(S_OK, d, info);
  if (FAILED(hr)) return hr;
  // The path's bit is cleared, and of the other string bits those the caller asked for survive.
  // Bits outside KVSYNTH_STR_ALL pass through the second mask unchanged, which is why the caller's
  // mask was kept before FillDeviceInfo.
  info->mask &= ~KVSYNTH_STR_PATH & (wanted | ~KVSYNTH_STR_ALL);
  info->kind = KVSYNTH_KIND_DLS;
  info->id1 = 1;
  info->id2 = 1;
  return S_OK;
}

HRESULT CKvDLSDriver::CreateDevice(DWORD, IKvSoftSynthDevice** out) {
  *out = nullptr;
  if (!music_) return E_UNEXPECTED;
  auto* device = new (std::nothrow) CKvDLSDevice(this, music_);
  if (!device) return E_OUTOFMEMORY;
  // The device enters the list before Initialize, so success and failure leave by the same route:
  // the failing path needs no separate erase.
  devices_.push_back(device);
  const HRESULT hr = device->Initialize();
  if (FAILED(hr)) {
    device->Release();  // removes itself from the list
    return hr;
  }
  device->AddRef();  // the list's reference
  *out = device;
  return S_OK;
}

HRESULT CKvDLSDriver::OpenDevice(const tKVSYNTHDEVICEINFO* info, void** device) {
  if (!device) return E_POINTER;
  *device = nullptr;
  if (!info) return E_POINTER;
  if (info->kind != KVSYNTH_KIND_DLS) return E_INVALIDARG;
  IKvSoftSynthDevice* made = nullptr;
  const HRESULT hr = CreateDevice(0, &made);
  if (FAILED(hr)) return hr;
  *device = made;
  return S_OK;
}

// Erases the pointer and calls no Release; a device that is not in the list is ignored.
void CKvDLSDriver::RemoveDevice(CKvDLSDevice* device) {
  auto it = std::find(devices_.begin(), devices_.end(), device);
  if (it != devices_.end()) devices_.erase(it);
}

// A device with an empty voice set, or one still on the old default, follows the new default; a
// device with another choice keeps it. A null oldDefault moves just the devices without a set. The
// result is that of the last GetVoiceSet, or S_FALSE with no devices.
HRESULT CKvDLSDriver::ApplyDefault(const tKVVOICESETINFO* oldDefault) {
  HRESULT result = S_FALSE;
  // The loop runs over a copy, so a change to devices_ during a call cannot invalidate it.
  for (CKvDLSDevice* d : std::vector<CKvDLSDevice*>(devices_)) {
    tKVVOICESETINFO current{};
    current.size = sizeof current;
    result = d->GetVoiceSet(&current);
    const bool none = current.name[0] == 0 && current.path[0] == 0 && current.guid == GUID{};
    if (none || (oldDefault && SameVoiceSet(current, *oldDefault))) {
      tKVVOICESETINFO wanted{};
      wanted.size = sizeof wanted;
      if (voiceSets_ && voiceSets_->GetDefaultVoiceSet(&wanted) == S_OK) d->SelectVoiceSet(&wanted);
    }
  }
  return result;
}

HRESULT CKvDLSDriver::MoveDevices(const tKVVOICESETINFO* older, const tKVVOICESETINFO* newer) {
  HRESULT result = S_FALSE;
  for (CKvDLSDevice* d : std::vector<CKvDLSDevice*>(devices_)) {
    tKVVOICESETINFO current{};
    current.size = sizeof current;
    result = d->GetVoiceSet(&current);
    // Unlike ApplyDefault, this stops at the first device that cannot tell its set, and the
    // devices after it stay as they were.
    if (result != S_OK) return result;
    if (older && newer && SameVoiceSet(current, *older)) d->SelectVoiceSet(newer);
  }
  return result;
}

void CKvDLSDriver::SaveSettings() {
  if (!metric_) return;
  KvSetMetric(metric_, kDlsSettingSaved, 1);
  tKVVOICESETINFO current = GmVoiceSet();
  if (voiceSets_) voiceSets_->GetDefaultVoiceSet(&current);
  // The built-in collection is stored by deleting the three values: Initialize then finds none of
  // them and stays with GmVoiceSet().
  if (!(current.guid == GUID_DefaultGMCollection)) {
    KvSetMetricString(metric_, kDlsSettingName, current.name);
    KvSetMetricString(metric_, kDlsSettingPath, current.path);
    KvSetMetricBinary(metric_, kDlsSettingGuid, &current.guid, sizeof current.guid);
  } else {
    KvDeleteMetric(metric_, kDlsSettingName, REG_SZ);
    KvDeleteMetric(metric_, kDlsSettingPath, REG_SZ);
    KvDeleteMetric(metric_, kDlsSettingGuid, REG_BINARY);
  }
}

}  // namespace kvdls
