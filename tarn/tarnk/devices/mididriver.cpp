/*
 * Presents the system's MIDI devices as one driver object that holds a list of inputs and a list
 * of outputs. KvDevices_CreateMMEMIDIDriver constructs the object and runs Init, which fills both
 * lists; the enumerators then work on copies, so a walk does not depend on the driver staying
 * alive. The mapper_ flag given at construction decides which device ids are tried and which name
 * and type are reported.
 */
#include "tarnk/devices/mididriver.h"

#include <new>

#include "tarnk/core/files/strhelpers.h"
#include "tarnk/devices/midiinput.h"
#include "tarnk/devices/midioutput.h"

namespace kvdevices {

namespace {

// A walk over a driver's list; it holds the items it hands out.
template <class Enum, class Item>
class MidiDeviceWalk final : public PlatComObject<Enum> {
 public:
  explicit MidiDeviceWalk(const std::vector<PlatComPtr<Item>>& items) : items_(items) {}
  HRESULT STDMETHODCALLTYPE Next(ULONG count, Item** items, ULONG* fetched) override {
    if (!items) return E_POINTER;
    // Count 1, or up to count items also bounded by *fetched on entry.
    ULONG want = count;
    // With count 8 and *fetched 3 on entry, at most 3 items are written. A count of 1 leaves
    // *fetched unread, so the caller need not set it.
    if (count != 1 && fetched && *fetched < want) want = *fetched;
    ULONG n = 0;
    for (; n < want && at_ < items_.size(); ++n, ++at_) {
      items[n] = items_[at_].get();
      // The caller owns this reference and has to release it.
      items[n]->AddRef();
    }
    if (fetched) *fetched = n;
    // A short batch still gives S_OK; S_FALSE means that nothing was handed out.
    return n ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    if (at_ + count >= items_.size()) {
      at_ = items_.size();
      return S_FALSE;
    }
    at_ += count;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    at_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IKvMidiEnum<Item>** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }

 private:
  std::vector<PlatComPtr<Item>> items_;
  size_t at_ = 0;
};

}  // namespace

CKvMMEMIDIDriver::CKvMMEMIDIDriver(bool mapper) : mapper_(mapper) {}

CKvMMEMIDIDriver::~CKvMMEMIDIDriver() {
  inputs_.clear();
  outputs_.clear();
}

HRESULT CKvMMEMIDIDriver::Init() {
  const UINT outs = midiOutGetNumDevs();
  const UINT ins = midiInGetNumDevs();
  // With three outputs the plain flavour tries ids 0, 1 and 2, while the mapper flavour tries the
  // single id MIDI_MAPPER, and only when a real device exists.
  const UINT outCount = mapper_ ? (outs > 0 ? 1 : 0) : outs;
  const UINT inCount = mapper_ ? (ins > 0 ? 1 : 0) : ins;
  for (UINT i = 0; i < outCount; ++i) {
    auto o = PlatComPtr<CKvMMEMIDIOut>::Adopt(new (std::nothrow) CKvMMEMIDIOut(mapper_ ? MIDI_MAPPER : i));
    if (!o) return E_OUTOFMEMORY;
    // A device whose Init does not return S_OK is left out, so positions in the list need not
    // match system device ids.
    if (o->Init() == S_OK) outputs_.emplace_back(o);
  }
  for (UINT i = 0; i < inCount; ++i) {
    auto in = PlatComPtr<CKvMMEMIDIIn>::Adopt(new (std::nothrow) CKvMMEMIDIIn(mapper_ ? MIDI_MAPPER : i));
    if (!in) return E_OUTOFMEMORY;
    if (in->Init() == S_OK) inputs_.emplace_back(in);
  }
  return (inputs_.empty() && outputs_.empty()) ? S_FALSE : S_OK;
}

HRESULT CKvMMEMIDIDriver::Initialize(DWORD_PTR value, IUnknown* host) {
  hostValue_ = value;
  host_ = host;
  return S_OK;
}

HRESULT CKvMMEMIDIDriver::QueryService(REFIID, void** out) {
  if (out) *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT CKvMMEMIDIDriver::GetName(LPWSTR buffer, DWORD length) {
  if (!buffer) return E_POINTER;
  if (length)
    KvStrCopyN(buffer, mapper_ ? u"Windows MIDI Mapper Class" : u"MME MIDI Driver Class", static_cast<int>(length));
  return S_OK;
}

HRESULT CKvMMEMIDIDriver::EnumMIDIIn(IEnumMIDIIn** out) {
  if (!out) return E_POINTER;
  *out = new (std::nothrow) MidiDeviceWalk<IEnumMIDIIn, IKvMIDIInput>(inputs_);
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT CKvMMEMIDIDriver::EnumMIDIOut(IEnumMIDIOut** out) {
  if (!out) return E_POINTER;
  *out = new (std::nothrow) MidiDeviceWalk<IEnumMIDIOut, IKvMIDIOutPort>(outputs_);
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT KvDevices_CreateMMEMIDIDriver(bool mapper, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto d = PlatComPtr<CKvMMEMIDIDriver>::Adopt(new (std::nothrow) CKvMMEMIDIDriver(mapper));
  if (!d) return E_OUTOFMEMORY;
  HRESULT hr = d->Init();
  // The caller gets a reference of its own and d drops the first one on return, so a driver that
  // found no device is destroyed here.
  if (hr == S_OK) hr = d->QueryInterface(iid, out);
  return hr;
}

}  // namespace kvdevices
