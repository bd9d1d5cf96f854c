// The synth port: names, activity, ids and the MIDI the program sends to
// its instrument.
#include "tarnk/engine/synthport.h"

#include <cstring>

#include <algorithm>
#include <cstdlib>

#include "platform/com/taskmem.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/devices/imididrivers.h"
#include "tarnk/engine/graphports.h"
#include "tarnk/engine/mixer.h"

namespace kvengine {
namespace {

constexpr DWORD kSynthInfoText1 = 0x2;
constexpr DWORD kSynthInfoText2 = 0x4;

void SynthPortCopyOut(LPWSTR buffer, DWORD length, LPCWSTR text) {
  if (buffer && length) KvStrCopyN(buffer, text ? text : u"", static_cast<int>(std::min<DWORD>(length, 0x7FFFFFFF)));
}

}  // namespace

CKvSynthPort::CKvSynthPort(IKVMixer* mixer, IKvSoftSynthDevice* device, LONG portId)
    : device_(device), mixer_(mixer), portId_(portId) {}

CKvSynthPort::~CKvSynthPort() {
  device_.Reset();
  owner_.Reset();
  std::free(userBlock_);
  SetBus(nullptr);
}

HRESULT CKvSynthPort::QueryOther(REFIID iid, void** out) {
  if (iid == IID_IKvPortGuid) {
    *out = static_cast<IKvPortGuid*>(&guidFace_);
    AddRef();
    return S_OK;
  }
  // The instrument may speak for itself as a MIDI output.
  if (iid == IID_IKvMIDIOutPort) return device_ ? device_->QueryInterface(iid, out) : E_NOINTERFACE;
  return E_NOINTERFACE;
}

HRESULT CKvSynthPort::ReadGuid(GUID* out) { return KvSynth_GetPortGuid(device_.get(), out); }

HRESULT CKvSynthPort::WriteGuid(REFGUID guid) {
  if (!device_) return S_FALSE;
  DWORD words[4];
  static_assert(sizeof words == sizeof(GUID));
  std::memcpy(words, &guid, sizeof words);
  return device_->SetPortSettings(words);
}

HRESULT CKvSynthPort::QueryInternalInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid == IID_IKVMixerIn && bus_ && SUCCEEDED(bus_->QueryInterface(iid, out))) return S_OK;
  return device_ ? device_->QueryInterface(iid, out) : E_NOINTERFACE;
}

HRESULT CKvSynthPort::GetName(LPWSTR buffer, DWORD length) {
  if (!buffer || !length) return S_OK;
  // The instrument's own texts come first, then the port's name, the bus's
  // and the device's.
  PlatComPtr<IKvSoftSynthDevice> synth;
  if (device_ && SUCCEEDED(device_->QueryInterface(IID_IKvSoftSynthDevice, synth.putVoid())) &&
      synth) {
    KvSynthDeviceInfo info{};
    info.mask = kSynthInfoText1 | kSynthInfoText2;
    synth->GetDeviceInfo(&info);
    LPCWSTR pick = nullptr;
    if (info.texts[1] && info.texts[1][0])
      pick = info.texts[1];
    else if (info.texts[2] && info.texts[2][0])
      pick = info.texts[2];
    if (pick) SynthPortCopyOut(buffer, length, pick);
    for (LPWSTR t : info.texts) CoTaskMemFree(t);
    synth = nullptr;
    if (pick) return S_OK;
  }
  if (name_[0]) {
    SynthPortCopyOut(buffer, length, name_);
  } else if (bus_) {
    bus_->GetName(buffer, length);
  } else if (device_) {
    device_->GetName(buffer, length);
  } else {
    buffer[0] = 0;
  }
  return S_OK;
}

HRESULT CKvSynthPort::GetLabel(LPWSTR buffer, DWORD length) {
  SynthPortCopyOut(buffer, length, label_);
  return S_OK;
}

HRESULT CKvSynthPort::StoreText(WCHAR (&field)[260], LPCWSTR text) {
  if (!text) {
    field[0] = 0;
    return S_OK;
  }
  KvStrCopyN(field, text, std::min(KvStrLen(text) + 1, 259));
  return S_OK;
}

HRESULT CKvSynthPort::GetDeviceCaps(DWORD* out) {
  if (!device_) return S_OK;
  return device_->GetKind(out);
}

HRESULT CKvSynthPort::SetActive(BOOL active) {
  const bool now = (state_ & kSynthActive) != 0;
  if (now == (active != FALSE)) return S_OK;
  // The render thread must not see the port change halfway.
  const bool suspend = mixer_ && (mixer_->QueryInitFlag8() == S_OK || mixer_->IsPrepared() == S_OK);
  if (suspend) mixer_->Suspend();
  if (active)
    state_ |= kSynthActive;
  else
    state_ &= ~kSynthActive;
  if (mixer_) static_cast<Mixer*>(mixer_)->Road().NotifyMidiPort(static_cast<IKvSynthPort*>(this));
  if (suspend) mixer_->Resume();
  return S_OK;
}

HRESULT CKvSynthPort::GetDeviceId(GUID* out) {
  if (!out) return E_POINTER;
  *out = GUID{};
  if (!device_) return S_FALSE;
  return KvSynth_GetPortGuid(device_.get(), out);
}

HRESULT CKvSynthPort::SetUserPair(void* block, DWORD word) {
  if (userBlock_ != block) std::free(userBlock_);
  userBlock_ = block;
  userWord_ = word;
  return S_OK;
}

HRESULT CKvSynthPort::GetUserPair(void** block, DWORD* word) {
  if (block) *block = userBlock_;
  if (word) *word = userWord_;
  return S_OK;
}

HRESULT CKvSynthPort::GetDeviceName(LPWSTR buffer, DWORD length) {
  if (!device_) return S_OK;
  return device_->GetName(buffer, length);
}

HRESULT CKvSynthPort::SetOwner(IUnknown* owner) {
  owner_ = PlatComPtr<IUnknown>(owner);
  return S_OK;
}

HRESULT CKvSynthPort::SendShortMessage(int64_t time, DWORD message) {
  if (!device_) return S_OK;
  // The note slot's second argument is a note length to every instrument
  // and output behind it: a live note-on goes with 0, or a note-off would
  // follow it. The rest go with their time in milliseconds.
  if ((message & 0xF0) == 0x90) return device_->PlayNote(message, 0);
  return device_->SendShortMessage(message, static_cast<DWORD>(time / 10000));
}

HRESULT CKvSynthPort::SendLongMessage(int64_t, const BYTE* data, DWORD length) {
  if (!device_) return S_OK;
  return device_->SendLongMessage(data, length);
}

HRESULT CKvSynthPort::SetPreviewTarget(BOOL target) {
  if (target)
    state_ |= kSynthPreviewTarget;
  else
    state_ &= ~kSynthPreviewTarget;
  if (!device_) return S_OK;
  return device_->GetKind(&caps_);
}

DWORD CKvSynthPort::Message(DWORD base) const {
  if (base == kSynthMsgTimeRequest) return base;
  if (state_ & kSynthPreviewTarget) return base + kSynthMsgPreviewOffset;
  if (state_ & kSynthMetronome) return base + kSynthMsgMetronomeOffset;
  return base;
}

LONG CKvSynthPort::Post(DWORD base, DWORD_PTR value1, DWORD_PTR value2, const void* blockInfo) {
  // Ports are made by the mixer only; one without a mixer reports nowhere.
  if (!mixer_) return 0;
  return static_cast<Mixer*>(mixer_)->PostMIDIPlayerMessage(this, Message(base), value1, value2, 0, nullptr, 0,
                                                            static_cast<const KvBlockInfo*>(blockInfo));
}

HRESULT CKvSynthPort::Prepare() {
  if (!(state_ & kSynthActive)) {
    Unprepare();
    return E_UNEXPECTED;
  }
  constexpr DWORD kPrefLatency = 6;
  if (mixer_) mixer_->GetPref(kPrefLatency, &latency_);
  state_ |= kSynthPrepared;
  runningTime_ = 0;
  const LONG answer = Post(kSynthMsgPrepared);
  if (answer < 0) {
    Unprepare();
    return answer;
  }
  return S_OK;
}

HRESULT CKvSynthPort::Unprepare() {
  if ((state_ & (kSynthActive | kSynthPrepared)) != (kSynthActive | kSynthPrepared)) return S_OK;
  state_ &= ~kSynthPrepared;
  const LONG answer = Post(kSynthMsgUnprepared);
  return answer < 0 ? answer : S_OK;
}

void CKvSynthPort::SetBus(IKVMixerIn* bus) {
  if (bus == bus_.get()) return;
  // Port and bus hold each other until one lets go; the bus lets go of
  // this port first so neither outlives the link. The bus's reference may
  // be the last one: it is kept until this call is done.
  bool heldByBus = false;
  if (bus_) {
    if (auto* old = dynamic_cast<CKvMixerBus*>(bus_.get()); old && old->SynthPort() == this) {
      heldByBus = true;
      AddRef();
      old->SetSynthPort(nullptr);
    }
    bus_ = nullptr;
  }
  if (bus) {
    bus_ = PlatComPtr<IKVMixerIn>(bus);
    if (auto* mine = dynamic_cast<CKvMixerBus*>(bus)) mine->SetSynthPort(this);
  }
  if (heldByBus) Release();
}

void CKvSynthPort::ReplaceDevice(IKvSoftSynthDevice* device) {
  device_ = PlatComPtr<IKvSoftSynthDevice>(device);
  state_ &= ~(kSynthDeviceOpen | kSynthPrerolled | kSynthDeviceStarted);
}

}  // namespace kvengine
