// The mixer's state queries, name, configuration, formats, position, clock
// answers, port lookups and port walk.
#include <new>

#include "tarnk/core/files/strhelpers.h"
#include "tarnk/engine/mixer.h"

namespace kvengine {

namespace {

constexpr DWORD kOptionBitA = 0x800;
constexpr DWORD kOptionBitB = 0x1000;

// An empty holder gives E_NOINTERFACE, the same answer a driver object gives for an interface it
// lacks, so callers need not tell the two cases apart.
template <class T>
HRESULT QueryHeld(T* object, REFIID iid, void** out) {
  return object ? object->QueryInterface(iid, out) : E_NOINTERFACE;
}

}  // namespace

HRESULT Mixer::ReservedDeviceCall() {
  if (driverC_) driverC_->ReservedC();
  return S_OK;
}

// The four driver interfaces are answered from the mixer's own members and end here even when the
// member is empty. The owner is asked about other ids only, so a missing driver never turns into
// an object the owner happens to have.
HRESULT Mixer::QueryInternalInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid == IID_IKvAudioDriverList) return QueryHeld(driverA_.get(), iid, out);
  if (iid == IID_IKvAudioDriverClass) return QueryHeld(driverB_.get(), iid, out);
  if (iid == IID_IKvMultiPortDevice) return QueryHeld(driverC_.get(), iid, out);
  if (iid == IID_IKvDeviceTransport) return QueryHeld(driverD_.get(), iid, out);
  return owner_ ? owner_->QueryInternalInterface(iid, out) : E_NOINTERFACE;
}

HRESULT Mixer::GetName(LPWSTR buffer, DWORD capacity) {
  if (!buffer) return E_POINTER;
  KvStrCopyN(buffer, name_, static_cast<int>(capacity));
  return S_OK;
}

HRESULT Mixer::SetName(LPCWSTR name) {
  if (!name) return E_POINTER;
  KvStrCopyN(name_, name, 260);
  return S_OK;
}

// Each out pointer may be null and is then skipped. Pairs round up, so 5 channels give (5 + 1) / 2
// = 3. Slot 0 of mainSub_ is the main bus and is left out of the sub count, and the empty test
// keeps the subtraction from wrapping to a huge unsigned number.
HRESULT Mixer::GetConfiguration(EMIXERTYPE* type, DWORD* channels, DWORD* pairs, DWORD* subBuses, DWORD* fxBuses) {
  if (type) *type = type_;
  if (channels) *channels = channels_;
  if (pairs) *pairs = (channels_ + 1) / 2;
  if (subBuses) *subBuses = mainSub_.empty() ? 0 : static_cast<DWORD>(mainSub_.size() - 1);
  if (fxBuses) *fxBuses = static_cast<DWORD>(fx_.size());
  return S_OK;
}

HRESULT Mixer::GetMixerType(EMIXERTYPE* type) {
  if (!type) return E_POINTER;
  *type = type_;
  return S_OK;
}

// Both outputs get their "no driver" values first, -1 and an empty string, so they are defined
// even when S_FALSE comes back. The result is that of the name call alone; a failed model query
// shows only in the model value. SetDriverModel compares against this answer to detect a request
// for the model already in use.
HRESULT Mixer::GetDriverModelAndName(AUDIODRVMODEL* model, LPWSTR name, DWORD capacity) {
  if (model) *model = static_cast<AUDIODRVMODEL>(-1);
  if (name && capacity) name[0] = 0;
  if (driverB_) {
    if (model) driverB_->GetModelId(model);
    return name ? driverB_->GetName(name, capacity) : S_OK;
  }
  if (driverC_) {
    if (model) driverC_->GetModelKind(model);
    return name ? driverC_->GetName(name, capacity) : S_OK;
  }
  return S_FALSE;
}

HRESULT Mixer::GetLatency(int64_t* time, DWORD* count) {
  if (!time || !count) return E_POINTER;
  // Offline render has no device to ask, so it reports one buffer of the configured length.
  if (TransportWord() & kMixerTransportRender) {
    *time = bufferTime_;
    *count = 1;
    return S_OK;
  }
  // The drivers' results are not checked; a value still zero afterwards counts as no answer. With
  // no driver at all the caller gets bufferTime_ and a count of 2.
  int64_t t = 0;
  DWORD n = 0;
  if (driverC_)
    driverC_->GetBufferTime(&t, &n);
  else if (driverB_)
    driverB_->GetBufferTime(&t, &n);
  *time = t > 0 ? t : bufferTime_;
  *count = n ? n : 2;
  return S_OK;
}

DWORD Mixer::IsMonitoringOff() {
  if (driverC_) return driverC_->ReservedE();
  if (driverB_) return driverB_->IsMonitoringOff();
  return 1;
}

// Only bit 0 of the value counts: 1 and 3 set the flag, 0 and 2 clear it. SetFlagB follows the
// same rule.
HRESULT Mixer::SetFlagA(DWORD value) {
  TransportWord() = (TransportWord() & ~kMixerTransportFlagA) | ((value & 1) ? kMixerTransportFlagA : 0);
  return S_OK;
}

HRESULT Mixer::SetFlagB(DWORD value) {
  TransportWord() = (TransportWord() & ~kMixerTransportFlagB) | ((value & 1) ? kMixerTransportFlagB : 0);
  return S_OK;
}

// With driverC_ present the device takes the format itself and the inputs argument has no effect.
// Otherwise the ports are asked in list order and the first refusal ends the loop, which leaves
// the ports before it on the new format. An empty list is a success.
HRESULT Mixer::SetDeviceFormat(const WAVEFORMATEX* format, DWORD inputs, DWORD flags) {
  if (driverC_) return driverC_->ReservedB(format, flags);
  HRESULT last = S_OK;
  const std::vector<IKVMixerIn*>& targets = inputs ? recordInputs_ : mainSub_;
  for (IKVMixerIn* p : targets) {
    last = p->SetDeviceFormat(format, flags);
    if (FAILED(last)) return last;
  }
  return last;
}

HRESULT Mixer::GetFormats(WAVEFORMATEX* current, WAVEFORMATEX* device) {
  if (current) *current = CurrentFormat();
  if (device) *device = deviceFormat_;
  return S_OK;
}

HRESULT Mixer::SetOutputValue(int64_t endTime) {
  for (IKVMixerIn* p : hardware_) p->SetEndTime(endTime);
  return S_OK;
}

// The stored bit means audible, the inverse of the argument: mute 0 sets it and any other value
// clears it. The play road's context gets the same state through an atomic, so no lock is taken
// here.
HRESULT Mixer::SetMetronomeMute(int mute) {
  configFlags_ = (configFlags_ & ~kMixerCfgMetronomeAudible) | (mute == 0 ? kMixerCfgMetronomeAudible : 0);
  road_.Context().metronomeOn.store(mute == 0, std::memory_order_release);
  return S_OK;
}

HRESULT Mixer::GetMetronomeMute() { return (configFlags_ & kMixerCfgMetronomeAudible) ? 1 : 0; }

HRESULT Mixer::SetMetronomeGain(const double* gains) {
  if (!gains) return E_POINTER;
  metronomeGains_[0] = gains[0];
  metronomeGains_[1] = gains[1];
  {
    // The two gains change together under the lock, so a reader holding the same lock cannot pair
    // a new gain with an old one. The members set above are the copy GetMetronomeGain answers
    // from.
    PlatCriticalSectionLock hold(Lock());
    road_.Context().metronomeGains[0] = gains[0];
    road_.Context().metronomeGains[1] = gains[1];
  }
  return S_OK;
}

HRESULT Mixer::GetMetronomeGain(double* gains) {
  if (!gains) return E_POINTER;
  gains[0] = metronomeGains_[0];
  gains[1] = metronomeGains_[1];
  return S_OK;
}

// The position is kept in frames at the sample rate of the moment. A negative time is stored
// unconverted as "none", and the ports then keep the latency they were last given.
HRESULT Mixer::SetPosition(int64_t time) {
  positionFrames_ = time < 0 ? time : KvTimeToFrames(time, CurrentFormat().nSamplesPerSec);
  // "None" (negative) is no latency for the output ports.
  if (positionFrames_ >= 0) {
    for (const PlatComPtr<CKvHardwarePort>& p : road_.HardwarePorts()) p->SetPortLatency(positionFrames_);
    for (const PlatComPtr<CKvRecordInput>& r : road_.RecordInputs()) r->SetInputLatency(positionFrames_);
  }
  return S_OK;
}

// Every negative stored value reads back as -1. The conversion uses the present sample rate, so a
// format change after SetPosition changes the time returned for the same frames.
int64_t Mixer::GetPosition() {
  if (positionFrames_ < 0) return -1;
  return KvFramesToTime(positionFrames_, CurrentFormat().nSamplesPerSec);
}

HRESULT Mixer::SetOptionBits(int a, int b) {
  configFlags_ = (configFlags_ & ~(kOptionBitA | kOptionBitB)) | ((a & 1) ? kOptionBitA : 0) |
                 ((b & 1) ? kOptionBitB : 0);
  return S_OK;
}

HRESULT Mixer::GetClockSource(void** out) {
  if (out) *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT Mixer::GetLastClockTime(int64_t* time) {
  if (!time) return E_POINTER;
  *time = lastClockTime_;
  return S_OK;
}

HRESULT Mixer::SetReferenceClock(IUnknown* clock) {
  referenceClock_ = PlatComPtr<IUnknown>(clock);
  return S_OK;
}

// Main, sub, preview and unknown types all fall to mainSub_, so callers must check the type
// themselves. The result refers to the live list, not a copy: do not hold it across a change such
// as SetDriverModel, which swaps the hardware and input lists.
const std::vector<IKVMixerIn*>& Mixer::List(EBUSTYPE type) const {
  switch (type) {
    case KVBUS_HARDWARE:
      return hardware_;
    case KVBUS_FX:
      return fx_;
    case KVBUS_SOFTSYNTH:
      return softSynth_;
    case KVBUS_RECORDINPUT:
      return recordInputs_;
    default:
      return mainSub_;
  }
}

namespace {
// The port leaves through QueryInterface, so the caller owns a reference and must release it. On a
// null port the out pointer is not touched; both callers have already cleared it.
HRESULT HandOut(IKVMixerIn* port, IKVMixerIn** out) {
  if (!port) return E_NOINTERFACE;
  return port->QueryInterface(IID_IKVMixerIn, reinterpret_cast<void**>(out));
}
}  // namespace

HRESULT Mixer::FindPort(IKVMixerIn** out, EBUSTYPE type, LONG id) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Refused here because List would answer an unknown type with the main and sub buses.
  if (type < 1 || type > 7 || type == 6) return E_NOINTERFACE;
  if (type == KVBUS_MAIN) return HandOut(mainSub_.empty() ? nullptr : mainSub_[0], out);
  if (type == KVBUS_PREVIEW) return HandOut(previewBus_.get(), out);
  const std::vector<IKVMixerIn*>& list = List(type);
  // The search for a sub bus starts at 1 to pass over the main bus. Where two ports share an id,
  // the first in the list wins.
  for (size_t i = type == KVBUS_SUB ? 1 : 0; i < list.size(); ++i)
    if (list[i]->GetBusType() == type && list[i]->GetPortNumber() == id) return HandOut(list[i], out);
  return E_NOINTERFACE;
}

HRESULT Mixer::GetPort(IKVMixerIn** out, EBUSTYPE type, LONG index) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (type < 1 || type > 7 || type == 6) return E_NOINTERFACE;
  if (type == KVBUS_MAIN) return HandOut(mainSub_.empty() ? nullptr : mainSub_[0], out);
  if (type == KVBUS_PREVIEW) return HandOut(previewBus_.get(), out);
  const std::vector<IKVMixerIn*>& list = List(type);
  // Sub indexes count from the first sub bus, so index 0 is slot 1. With three entries in
  // mainSub_, indexes 0 and 1 are valid and index 2 becomes slot 3 and is refused.
  const LONG at = type == KVBUS_SUB ? index + 1 : index;
  // The sign test is on index, not on the shifted slot: sub index -1 would otherwise become slot 0
  // and hand out the main bus.
  if (index < 0 || at >= static_cast<LONG>(list.size())) return E_NOINTERFACE;
  IKVMixerIn* port = list[static_cast<size_t>(at)];
  return port->GetBusType() == type ? HandOut(port, out) : E_NOINTERFACE;
}

HRESULT Mixer::GetInputName(LPWSTR name, DWORD capacity, DWORD type, LONG deviceId) {
  for (IKVMixerIn* p : recordInputs_)
    if (p->GetPortNumber() == deviceId || p->GetBusType() == type) return p->GetName(name, capacity);
  return S_FALSE;
}

LONG Mixer::GetPortCount(EBUSTYPE type) {
  switch (type) {
    case KVBUS_HARDWARE:
      return static_cast<LONG>(hardware_.size());
    case KVBUS_MAIN:
    case KVBUS_PREVIEW:
      return 1;
    case KVBUS_SUB:
      return static_cast<LONG>(mainSub_.size()) - 1;
    case KVBUS_FX:
      return static_cast<LONG>(fx_.size());
    case KVBUS_SOFTSYNTH:
      return static_cast<LONG>(softSynth_.size());
    case KVBUS_RECORDINPUT:
      return static_cast<LONG>(recordInputs_.size());
    default:
      return 0;
  }
}

HRESULT Mixer::SetMIDIThru(DWORD port) {
  midiThru_ = port;
  return S_OK;
}

HRESULT Mixer::SetNotifyWindow(DWORD_PTR window) {
  // Kept as well as passed on, because SetDriverModel tags a newly made driver with it.
  notifyWindow_ = window;
  if (driverB_) driverB_->SetTag(window);
  if (driverC_) driverC_->SetTag(window);
  return S_OK;
}

HRESULT Mixer::GetCirbufFillRatios(double* ratios, DWORD* count) {
  if (!ratios || !count) return E_POINTER;
  // Only started hardware outputs report; none starts before the play
  // preparation exists.
  *count = 0;
  return S_OK;
}

// Every call is counted and passed to the road, even one the road then refuses. Resume takes one
// count back each time and answers S_FALSE, without touching the road, once none is left.
HRESULT Mixer::Suspend() {
  ++suspendCount_;
  return road_.Suspend();
}

HRESULT Mixer::Resume() {
  if (!suspendCount_) return S_FALSE;
  --suspendCount_;
  return road_.Resume();
}

// The walk over the hardware outputs, the main and sub buses, the effect
// buses, the soft-synth buses and finally the preview bus.
class MixerPortWalk final : public PlatComObject<IEnumKVMixerIn> {
 public:
  explicit MixerPortWalk(Mixer* mixer) : mixer_(mixer) {}

  // Each port returned carries a reference the caller must release. Asking for 5 with 3 left fills
  // items 0 to 2, sets fetched to 3 and returns S_FALSE; the remaining slots are not written.
  HRESULT STDMETHODCALLTYPE Next(ULONG count, IKVMixerIn** items, ULONG* fetched) override {
    if (!items) return E_POINTER;
    ULONG n = 0;
    while (n < count) {
      IKVMixerIn* port = Step();
      if (!port) break;
      items[n++] = port;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    for (ULONG i = 0; i < count; ++i) {
      // Step hands over a counted port. Adopt takes that reference without adding one, so a
      // skipped port is released at the end of each pass.
      auto port = PlatComPtr<IKVMixerIn>::Adopt(Step());
      if (!port) return S_FALSE;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    list_ = 0;
    index_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumKVMixerIn** out) override {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) MixerPortWalk(mixer_.get());
    return *out ? S_OK : E_OUTOFMEMORY;
  }

 private:
  // list_ is the walk's state: 0 to 3 pick an entry of kOrder, 4 is the preview bus and 5 is the
  // end. The KVBUS_MAIN entry yields the sub buses too, since List returns both in one vector.
  IKVMixerIn* Step() {
    static constexpr EBUSTYPE kOrder[] = {KVBUS_HARDWARE, KVBUS_MAIN, KVBUS_FX, KVBUS_SOFTSYNTH};
    while (list_ < 4) {
      const std::vector<IKVMixerIn*>& list = mixer_->List(kOrder[list_]);
      // The size is read again on every step, so a list that shrank between calls ends early
      // instead of being read past its end.
      if (index_ < list.size()) {
        IKVMixerIn* port = list[index_++];
        port->AddRef();
        return port;
      }
      ++list_;
      index_ = 0;
    }
    if (list_ == 4) {
      // Advanced before the lookup, so the preview bus is handed out once and a missing one ends
      // the walk. FindPort has already added the reference, hence no AddRef here.
      ++list_;
      IKVMixerIn* preview = nullptr;
      if (SUCCEEDED(mixer_->FindPort(&preview, KVBUS_PREVIEW, 0))) return preview;
    }
    return nullptr;
  }

  PlatComPtr<Mixer> mixer_;
  int list_ = 0;
  size_t index_ = 0;
};

HRESULT Mixer::EnumPorts(IEnumKVMixerIn** out) {
  if (!out) return E_POINTER;
  *out = new (std::nothrow) MixerPortWalk(this);
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace kvengine
