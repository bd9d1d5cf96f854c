// The device manager: the snapshot of every audio driver model (and of each
// wave device a model has) taken at Init, handed to the program as driver
// model objects that make mixers.
#include "tarnk/devices/devicemanager.h"

#include <memory>
#include <new>
#include <vector>

#include "platform/sound/directmusic.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/devices/driverlist.h"
#include "tarnk/devices/midirecords.h"
#include "tarnk/engine/hosttransport.h"
#include "tarnk/engine/mixer.h"

namespace kvdevices {

namespace {

// Bit 8 also belongs to the MIDI bits that Init tests, so 0x100 alone builds both sides.
constexpr DWORD kAudioSideFlags = 0x1FF;
constexpr DWORD kChannelMapField = 0xF0000;
constexpr DWORD kChannelMapFirstOnly = 0x10000;
constexpr DWORD kChannelMapEntries = 27;
constexpr DWORD kUnassigned = 0x80000000u;
constexpr DWORD kPropertyRecord = 16;

struct ChannelMap {
  DWORD key = 1;
  DWORD entries[kChannelMapEntries] = {};
};

ChannelMap BuildChannelMap(DWORD outputs, DWORD flags) {
  ChannelMap map;
  BuildChannelMapEntries(outputs, flags, map.entries);
  return map;
}


// Counts by fetching items until the walk ends, which leaves the enumerator used up. A null walk
// counts as 0; AddModelRecord relies on that, since it passes on the pointer without checking
// whether the enumeration succeeded.
template <class Walk, class Item>
DWORD Count(Walk* walk) {
  if (!walk) return 0;
  DWORD n = 0;
  for (;;) {
    PlatComPtr<Item> item;
    if (walk->Next(1, item.put(), nullptr) != S_OK || !item) break;
    item = nullptr;
    ++n;
  }
  return n;
}

struct DeviceRecord {
  DWORD id = 0;
  WCHAR name[260] = {};
  DWORD enabled = 1;
  PlatComPtr<IKvMultiPortDevice> device;
  DWORD outputs = 0;
  DWORD inputs = 0;
  DWORD selectedOutput = 0;
  std::vector<ChannelMap> maps;
  DWORD selectedMap = 0;
};

// What the manager keeps about one driver model. The records are held through unique_ptr, so their
// addresses stay the same when models_ grows and the bare pointers in DriverModel objects still
// point at them.
struct ModelRecord {
  DWORD id = 0;
  WCHAR name[260] = {};
  DWORD enabled = 1;
  DWORD outputs = 0;
  DWORD inputs = 0;
  DWORD selectedOutput = 0;
  PlatComPtr<IKvAudioDriverClass> driver;
  // Set when the driver gave a device enumerator, even one that then yielded nothing. Such a model
  // is not handed out itself: the walk goes through devices instead, and an empty vector gives no
  // object.
  bool hasDevices = false;
  std::vector<std::unique_ptr<DeviceRecord>> devices;
  DWORD selectedDevice = 0;
  std::vector<ChannelMap> maps;
  DWORD selectedMap = 0;
  ~ModelRecord() {
    devices.clear();  // the devices go before their driver
    driver = nullptr;
  }
};

class DeviceManager;

}  // namespace

// Fills the 27 entries according to bits 16 to 19 of flags. With 0 there, output numbers repeat in
// turn: 2 outputs give 0, 1, 0, 1 and so on up to a 0 in the last entry. With 0x10000, entry 0
// gets output 0 and the other 26 are marked unassigned. Other values leave the entries at 0.
void BuildChannelMapEntries(DWORD outputs, DWORD flags, DWORD entries[27]) {
  const DWORD field = flags & kChannelMapField;
  for (DWORD i = 0; i < kChannelMapEntries; ++i) entries[i] = 0;
  if (field == 0) {
    DWORD counter = 0;
    for (DWORD i = 0; i < kChannelMapEntries; ++i) {
      if (counter >= outputs) counter = 0;
      entries[i] = counter++;
    }
  } else if (field == kChannelMapFirstOnly) {
    for (DWORD i = 1; i < kChannelMapEntries; ++i) entries[i] = kUnassigned;
  }
}

namespace {

// The object a program holds for one model or one wave device. The walk sets either model_ or
// device_ and leaves the other null, and the methods choose their source by that. The settings
// live in the manager's records, and the reference in manager_ keeps the manager that owns them
// alive for as long as this object exists.
class DriverModel final : public PlatComObject<IMixerDriverModel> {
 public:
  DriverModel(DeviceManager* manager, ModelRecord* model, DeviceRecord* device);
  ~DriverModel() override;

  HRESULT STDMETHODCALLTYPE QueryInternalInterface(REFIID, void** out) override;
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR buffer, DWORD size) override {
    if (!buffer) return E_POINTER;
    if (device_) {
      KvStrCopyN(buffer, device_->name, static_cast<int>(size));
    } else if (model_) {
      KvStrCopyN(buffer, model_->name, static_cast<int>(size));
    } else {
      return S_FALSE;
    }
    return S_OK;
  }
  // The flag is stored in the shared record and read by each later step of a walk, so a disabled
  // model or device is no longer found by EnumDriverModels or GetDriverModel. A caller that wants
  // to enable it again has to keep this object.
  HRESULT STDMETHODCALLTYPE SetEnabled(DWORD flag) override {
    if (model_) {
      model_->enabled = flag;
    } else if (device_) {
      device_->enabled = flag;
    } else {
      return E_UNEXPECTED;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsEnabled() override {
    if (!model_) return E_UNEXPECTED;
    return model_->enabled ? S_OK : S_FALSE;
  }
  // A device object answers with the kind read from the device, not with the id of the model it
  // belongs to; GetDriverModel matches on this value.
  HRESULT STDMETHODCALLTYPE GetModelId(DWORD* out) override {
    if (!out) return E_POINTER;
    *out = static_cast<DWORD>(-1);
    if (device_) {
      *out = device_->id;
    } else if (model_) {
      *out = model_->id;
    } else {
      return S_FALSE;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCounts(DWORD* inputs, DWORD* outputs) override {
    if (device_) {
      if (inputs) *inputs = device_->inputs;
      if (outputs) *outputs = device_->outputs;
    } else if (model_) {
      if (inputs) *inputs = model_->inputs;
      if (outputs) *outputs = model_->outputs;
    } else {
      return S_FALSE;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSelectedOutput(DWORD* out) override {
    if (!out) return E_POINTER;
    *out = device_ ? device_->selectedOutput : (model_ ? model_->selectedOutput : 0);
    return S_OK;
  }
  // An index past the end is pulled back to the last output: with 4 outputs, 9 is stored as 3.
  HRESULT STDMETHODCALLTYPE SetSelectedOutput(DWORD index) override {
    DWORD* selected = device_ ? &device_->selectedOutput : (model_ ? &model_->selectedOutput : nullptr);
    const DWORD count = device_ ? device_->outputs : (model_ ? model_->outputs : 0);
    if (!selected) return S_FALSE;
    *selected = index > count - 1 ? count - 1 : index;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeviceName(LONG index, BOOL input, LPWSTR buffer, DWORD size) override;
  HRESULT STDMETHODCALLTYPE FindDevice(int* index, BOOL input, LPCWSTR name) override;
  HRESULT STDMETHODCALLTYPE SelectMIDIModel(EMIDIDRVMODEL kind) override;
  HRESULT STDMETHODCALLTYPE GetSelectedMIDIModel(DWORD* kind, LPWSTR name, DWORD length) override;
  HRESULT STDMETHODCALLTYPE GetMIDIModelInfo(LONG index, DWORD* kind, LPWSTR name, DWORD length) override;
  HRESULT STDMETHODCALLTYPE CreateMixer(IKVMixer** out, DWORD a, DWORD b, DWORD c) override;
  HRESULT STDMETHODCALLTYPE EnumInputs(IKvEnumWaveInputs** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (device_) return device_->device->EnumInputs(out);
    if (model_) return model_->driver->EnumInputs(out);
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE EnumOutputs(IKvEnumWaveOutputs** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (device_) return device_->device->EnumOutputs(out);
    if (model_) return model_->driver->EnumOutputs(out);
    return S_FALSE;
  }

 private:
  PlatComPtr<DeviceManager> manager_;
  ModelRecord* model_;
  DeviceRecord* device_;
  // The MIDI model chosen for the mixers this object makes (the manager's).
  kvdevices::KvMidiModelRecord* selectedMidi_ = nullptr;
};

class DeviceManager final : public PlatComObject<IKvDeviceManager> {
 public:
  // Taken down in an order that lets dependents go first: the records hold drivers that came from
  // driverList_, and midiManager_ was given hostProxy_ at its Init, so the proxy is released after
  // it.
  ~DeviceManager() override {
    models_.clear();
    midiRecords_.Clear();  // the drivers go before their manager
    driverList_ = nullptr;
    midiManager_ = nullptr;
    directMusic_ = nullptr;
    hostProxy_ = nullptr;
  }

  // Has to come before Init: the root is just stored here, and is passed on when Init creates the
  // driver list and the MIDI manager.
  HRESULT STDMETHODCALLTYPE SetMetricRoot(HKVMETRIC metric) override {
    metric_ = metric;
    return S_OK;
  }

  // Bits 0 to 8 ask for the audio side and bits 8 to 12 for the MIDI side: 0x3 builds audio alone,
  // 0x1000 MIDI alone. A failing audio side ends the call before MIDI is begun. On a repeated call
  // the audio snapshot is rebuilt, while a MIDI manager and music object already made are kept.
  HRESULT STDMETHODCALLTYPE Init(DWORD flags) override {
    flags_ = flags;
    if (flags & kAudioSideFlags) KV_RETURN_IF_FAILED(BuildAudioSide(flags));
    if (!((flags >> 8) & 0x1F)) return S_OK;
    KV_RETURN_IF_FAILED(BuildMidiSide(flags));
    return CreateDirectMusic();
  }

  // Hands out the parts Init has made. A part that was not built, because its flags were absent or
  // Init has not run, falls through to E_NOINTERFACE like an unknown interface.
  HRESULT STDMETHODCALLTYPE QueryInternalInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IKvAudioDriverList && driverList_)
      return driverList_.CopyTo(reinterpret_cast<IKvAudioDriverList**>(out));
    if (iid == IID_IKvMIDIDriverManager && midiManager_)
      return midiManager_.CopyTo(reinterpret_cast<IKvMIDIDriverManager**>(out));
    if (iid == IID_IDirectMusic8 && directMusic_) return directMusic_.CopyTo(reinterpret_cast<IDirectMusic8**>(out));
    if (iid == IID_IKvHostTransport && hostProxy_) return hostProxy_.CopyTo(reinterpret_cast<IKvHostTransport**>(out));
    return E_NOINTERFACE;
  }

  HRESULT STDMETHODCALLTYPE IsPropertySupported(DWORD id, DWORD) override {
    return id == kPropertyRecord ? S_OK : S_FALSE;
  }
  // The record the property reads is never chosen: no record.
  HRESULT STDMETHODCALLTYPE GetProperty(DWORD, DWORD*) override { return S_FALSE; }
  // The operations on "the current model" answer that there is none: no
  // operation of the system chooses one, and the per-model objects cover
  // the same needs.
  HRESULT STDMETHODCALLTYPE GetChannelMap(DWORD, DWORD*, DWORD) override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE SetChannelMap(DWORD, const DWORD*, DWORD) override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE GetSelectedOutput(DWORD*) override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE SetSelectedOutput(DWORD) override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE CreateMixer(IKVMixer** out, DWORD, DWORD, DWORD) override {
    if (out) *out = nullptr;
    return E_UNEXPECTED;
  }
  HRESULT STDMETHODCALLTYPE SelectDevice(LPCWSTR) override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE GetSelectedDeviceName(LPWSTR, DWORD) override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE CreateMixerOfKind(IKVMixer** out, DWORD, DWORD, DWORD) override {
    if (out) *out = nullptr;
    return E_UNEXPECTED;
  }

  HRESULT STDMETHODCALLTYPE GetDeviceName(LONG index, BOOL input, LPWSTR buffer, DWORD size) override {
    if (!driverList_) return S_FALSE;
    return NameAt(driverList_.get(), index, input, buffer, size);
  }
  HRESULT STDMETHODCALLTYPE FindDevice(int* index, BOOL input, LPCWSTR name) override {
    if (!index) return E_POINTER;
    *index = -1;
    return driverList_ ? Find(driverList_.get(), index, input, name) : KVERR_NOTFOUND;
  }

  HRESULT STDMETHODCALLTYPE GetDriverModel(AUDIODRVMODEL model, LPCWSTR name, IMixerDriverModel** out) override;
  HRESULT STDMETHODCALLTYPE EnumDriverModels(IEnumDriverModel** out) override;
  HRESULT STDMETHODCALLTYPE EnumMIDIDriverModels(IUnknown** out) override {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  // The MIDI model records (midirecords.cpp).
  HRESULT STDMETHODCALLTYPE GetMIDIModelName(EMIDIDRVMODEL kind, LPWSTR buffer, DWORD length) override {
    return midiRecords_.ModelName(kind, buffer, length);
  }
  HRESULT STDMETHODCALLTYPE GetActiveMIDIPorts(EMIDIDRVMODEL kind, BOOL input, DWORD* flags, LONG* count) override {
    return midiRecords_.GetActive(kind, input, flags, count);
  }
  HRESULT STDMETHODCALLTYPE SetActiveMIDIPorts(EMIDIDRVMODEL kind, BOOL input, const DWORD* flags,
                                               LONG count) override {
    return midiRecords_.SetActive(kind, input, flags, count);
  }
  HRESULT STDMETHODCALLTYPE GetMIDIPortName(EMIDIDRVMODEL kind, LONG index, BOOL input, LPWSTR buffer,
                                            DWORD length) override {
    return midiRecords_.PortName(kind, index, input, buffer, length);
  }
  HRESULT STDMETHODCALLTYPE FindMIDIPort(EMIDIDRVMODEL kind, int* index, BOOL input, LPCWSTR name) override {
    return midiRecords_.FindPort(kind, index, input, name);
  }
  kvdevices::KvMidiRecords& MidiRecords() { return midiRecords_; }

  // Shared by the manager and its model objects.
  template <class Source>
  static HRESULT NameAt(Source* source, LONG index, BOOL input, LPWSTR buffer, DWORD size) {
    if (index < 0) return S_FALSE;
    if (input) {
      PlatComPtr<IKvEnumWaveInputs> walk;
      if (FAILED(source->EnumInputs(walk.put())) || !walk) return S_FALSE;
      walk->Skip(static_cast<ULONG>(index));
      PlatComPtr<IKvWaveInput> item;
      if (walk->Next(1, item.put(), nullptr) != S_OK || !item) return S_FALSE;
      item->GetName(buffer, size);
      return S_OK;
    }
    PlatComPtr<IKvEnumWaveOutputs> walk;
    if (FAILED(source->EnumOutputs(walk.put())) || !walk) return S_FALSE;
    if (index > 0 && walk->Skip(static_cast<ULONG>(index)) != S_OK) return S_FALSE;
    PlatComPtr<IKvWaveOutput> item;
    if (walk->Next(1, item.put(), nullptr) != S_OK || !item) return S_FALSE;
    item->GetName(buffer, size);
    return S_OK;
  }
  template <class Source>
  static HRESULT Find(Source* source, int* index, BOOL input, LPCWSTR name) {
    *index = -1;
    if (!name) return E_POINTER;
    WCHAR itemName[260];
    for (LONG i = 0;; ++i) {
      // NameAt ignores the result of the item's GetName, so the buffer is emptied first; otherwise
      // the name from the round before could be compared again and match at the wrong index.
      itemName[0] = 0;
      if (NameAt(source, i, input, itemName, 260) != S_OK) return KVERR_NOTFOUND;
      if (KvStrCmp(itemName, name) == 0) {
        *index = static_cast<int>(i);
        return S_OK;
      }
    }
  }

  std::vector<std::unique_ptr<ModelRecord>>& Models() { return models_; }
  IKvMIDIDriverManager* MidiManager() const { return midiManager_.get(); }

 private:
  // The manager's flags from Init's MIDI bits; the soft-synth sub-kind bits
  // count only with the soft-synth bit.
  static DWORD MidiManagerFlags(DWORD flags) {
    // Init's bits 8 to 12 move down to bits 0 to 4, so 0x300 becomes 0x3. With the soft-synth bit,
    // 0x11000 becomes 0x110; 0x10000 without it adds nothing. 0x100000 is the one entry that sets
    // two bits, 0x800 and 0x1000.
    static constexpr DWORD kMap[][2] = {{0x100, 0x1}, {0x200, 0x2}, {0x400, 0x4}, {0x800, 0x8}, {0x1000, 0x10}};
    static constexpr DWORD kSynthMap[][2] = {
        {0x10000, 0x100}, {0x20000, 0x200}, {0x40000, 0x400}, {0x80000, 0x800}, {0x100000, 0x1800}};
    DWORD out = 0;
    for (const auto& m : kMap)
      if (flags & m[0]) out |= m[1];
    if (flags & 0x1000)
      for (const auto& m : kSynthMap)
        if (flags & m[0]) out |= m[1];
    return out;
  }
  HRESULT BuildMidiSide(DWORD flags) {
    // One MIDI manager serves for the life of the device manager, so the MIDI bits of a later Init
    // do not change it.
    if (midiManager_) return S_OK;
    KV_RETURN_IF_FAILED(KvDevices_CreateMIDIDriverManager(IID_IKvMIDIDriverManager, midiManager_.putVoid()));
    midiManager_->SetMetricRoot(metric_);
    // Plug-ins reach the program's transport through this proxy; a mixer
    // connects it when the program hands over its transport.
    if (!hostProxy_) hostProxy_ = PlatComPtr<IKvHostTransport>::Adopt(kvengine::NewHostTransportProxy());
    // A manager without drivers (S_FALSE) is kept: mixers then have no MIDI ports.
    const HRESULT hr = midiManager_->Init(MidiManagerFlags(flags), hostProxy_.get());
    if (FAILED(hr)) return hr;
    // The snapshot of the models the program's settings read and write.
    const HRESULT built = midiRecords_.Build(midiManager_.get());
    return FAILED(built) ? built : S_OK;
  }
  // The music object whose buffers carry MIDI input to the program; one per
  // manager, made with the MIDI side. A failure is Init's failure.
  HRESULT CreateDirectMusic() {
    if (directMusic_) return S_OK;
    // Made by the sound layer itself: the engine may start on a thread that
    // never initialised COM.
    KV_RETURN_IF_FAILED(Plat_CreateDirectMusic(IID_IDirectMusic8, directMusic_.putVoid()));
    const HRESULT hr = directMusic_->SetDirectSound(nullptr, nullptr);
    // Dropped so that the check at the top does not take a half-set-up object for a finished one
    // on the next Init.
    if (FAILED(hr)) directMusic_ = nullptr;
    return hr;
  }
  static DWORD ListFlags(DWORD flags) {
    // The driver list orders its bits differently, hence a table instead of a shift: 0xC, which is
    // 0x4 and 0x8, becomes 0x20 and 0x4, or 0x24.
    static constexpr DWORD kMap[][2] = {{0x1, 0x1},   {0x2, 0x2},   {0x4, 0x20}, {0x8, 0x4},   {0x10, 0x40},
                                        {0x20, 0x8},  {0x40, 0x10}, {0x80, 0x80}, {0x100, 0x100}};
    DWORD out = 0;
    for (const auto& m : kMap)
      if (flags & m[0]) out |= m[1];
    return out;
  }

  // Builds the snapshot afresh: the old list and records go first, so DriverModel objects from an
  // earlier Init must have been released, as they point into those records. Drivers are read one
  // by one from the new list, and the first record that fails ends the build with its error.
  HRESULT BuildAudioSide(DWORD flags) {
    driverList_ = nullptr;
    models_.clear();
    KV_RETURN_IF_FAILED(KvDevices_CreateAudioDriverList(IID_IKvAudioDriverList, driverList_.putVoid()));
    driverList_->SetMetricRoot(metric_);
    const HRESULT init = driverList_->Init(ListFlags(flags));
    if (FAILED(init)) {
      driverList_ = nullptr;
      return init;
    }
    PlatComPtr<IKvEnumAudioDriverClasses> walk;
    KV_RETURN_IF_FAILED(driverList_->EnumDrivers(walk.put()));
    for (;;) {
      PlatComPtr<IKvAudioDriverClass> driver;
      if (walk->Next(1, driver.put(), nullptr) != S_OK || !driver) break;
      const HRESULT hr = AddModelRecord(driver.get());
      driver = nullptr;
      KV_RETURN_IF_FAILED(hr);
    }
    // Init with audio bits fails when no driver was found, and then does not reach the MIDI side.
    return models_.empty() ? E_FAIL : S_OK;
  }

  // Copies one driver's id, name and port counts into a record. The record joins models_ at the
  // end, so a walk does not meet one that is half filled.
  HRESULT AddModelRecord(IKvAudioDriverClass* driver) {
    auto record = std::unique_ptr<ModelRecord>(new (std::nothrow) ModelRecord);
    if (!record) return E_OUTOFMEMORY;
    record->driver = PlatComPtr<IKvAudioDriverClass>(driver);
    driver->GetModelId(&record->id);
    driver->GetName(record->name, 260);
    PlatComPtr<IKvEnumMultiPortDevices> devices;
    // The driver itself decides the shape of the record: without a device enumerator the counts
    // and the map belong to the model, otherwise each device gets its own and the model's counts
    // stay 0 with no map.
    if (FAILED(driver->EnumDevices(devices.put())) || !devices) {
      driver->GetCounts(&record->outputs, &record->inputs);
      record->maps.push_back(BuildChannelMap(record->outputs, flags_));
    } else {
      record->hasDevices = true;
      for (;;) {
        PlatComPtr<IKvMultiPortDevice> device;
        if (devices->Next(1, device.put(), nullptr) != S_OK || !device) break;
        auto d = std::unique_ptr<DeviceRecord>(new (std::nothrow) DeviceRecord);
        if (!d) break;
        d->device = device;
        device->GetModelKind(&d->id);
        device->GetName(d->name, 260);
        PlatComPtr<IKvEnumWaveOutputs> outs;
        device->EnumOutputs(outs.put());
        d->outputs = Count<IKvEnumWaveOutputs, IKvWaveOutput>(outs.get());
        d->maps.push_back(BuildChannelMap(d->outputs, flags_));
        PlatComPtr<IKvEnumWaveInputs> ins;
        device->EnumInputs(ins.put());
        d->inputs = Count<IKvEnumWaveInputs, IKvWaveInput>(ins.get());
        record->devices.push_back(std::move(d));
      }
    }
    models_.push_back(std::move(record));
    return S_OK;
  }

  HKVMETRIC metric_ = nullptr;
  DWORD flags_ = 0;
  PlatComPtr<IKvAudioDriverList> driverList_;
  PlatComPtr<IKvMIDIDriverManager> midiManager_;
  PlatComPtr<IKvHostTransport> hostProxy_;
  PlatComPtr<IDirectMusic8> directMusic_;
  kvdevices::KvMidiRecords midiRecords_;
  std::vector<std::unique_ptr<ModelRecord>> models_;
};

// An unknown kind clears an earlier choice as well as returning S_FALSE. The choice is read when
// CreateMixer runs, so mixers already made are not affected by a later one.
HRESULT DriverModel::SelectMIDIModel(EMIDIDRVMODEL kind) {
  selectedMidi_ = manager_->MidiRecords().Find(kind);
  return selectedMidi_ ? S_OK : S_FALSE;
}

HRESULT DriverModel::GetSelectedMIDIModel(DWORD* kind, LPWSTR name, DWORD length) {
  if (kind) *kind = KVMIDIDRV_NONE;
  if (!selectedMidi_) return S_FALSE;
  if (kind) *kind = selectedMidi_->kind;
  if (name && length) KvStrCopyN(name, selectedMidi_->name, static_cast<int>(length));
  return S_OK;
}

HRESULT DriverModel::GetMIDIModelInfo(LONG index, DWORD* kind, LPWSTR name, DWORD length) {
  const kvdevices::KvMidiModelRecord* r = manager_->MidiRecords().At(index);
  if (!r) return S_FALSE;
  if (kind) *kind = r->kind;
  if (name && length) KvStrCopyN(name, r->name, static_cast<int>(length));
  return S_OK;
}

DriverModel::DriverModel(DeviceManager* manager, ModelRecord* model, DeviceRecord* device)
    : manager_(manager), model_(model), device_(device) {}

// Defined here and not in the class body because releasing manager_ needs the complete
// DeviceManager type, which is merely declared at that point.
DriverModel::~DriverModel() = default;

// Looks for the interface on the manager, then on the driver or device behind this object, and
// passes anything else to the manager's own lookup, so the MIDI manager or host transport can be
// reached from a model object too. A device object refuses the driver class interface, and a model
// object the multi-port device one.
HRESULT DriverModel::QueryInternalInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid == IID_IKvDeviceManager) return manager_->QueryInterface(iid, out);
  if (iid == IID_IKvAudioDriverClass) return model_ ? model_->driver->QueryInterface(iid, out) : E_NOINTERFACE;
  if (iid == IID_IKvMultiPortDevice) return device_ ? device_->device->QueryInterface(iid, out) : E_NOINTERFACE;
  return manager_->QueryInternalInterface(iid, out);
}

HRESULT DriverModel::GetDeviceName(LONG index, BOOL input, LPWSTR buffer, DWORD size) {
  if (device_) return DeviceManager::NameAt(device_->device.get(), index, input, buffer, size);
  if (model_) return DeviceManager::NameAt(model_->driver.get(), index, input, buffer, size);
  return S_FALSE;
}

HRESULT DriverModel::FindDevice(int* index, BOOL input, LPCWSTR name) {
  if (!index) return E_POINTER;
  if (device_) return DeviceManager::Find(device_->device.get(), index, input, name);
  if (model_) return DeviceManager::Find(model_->driver.get(), index, input, name);
  *index = -1;
  return KVERR_NOTFOUND;
}

// Makes the mixer on the device or driver, initialises it, and then gives it the MIDI manager if
// Init built one. These steps must succeed in that order before *out is set; on a failure the
// smart pointer releases the mixer and *out stays null.
HRESULT DriverModel::CreateMixer(IKVMixer** out, DWORD a, DWORD b, DWORD c) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!model_ && !device_) return E_UNEXPECTED;
  auto mixer = PlatComPtr<kvengine::Mixer>::Adopt(
      device_ ? kvengine::NewMixer(manager_.get(), device_->device.get(), kvengine::MixerDriverSlot::WaveDevice)
              : kvengine::NewMixer(manager_.get(), model_->driver.get(), kvengine::MixerDriverSlot::DriverModel));
  if (!mixer) return E_OUTOFMEMORY;
  HRESULT hr = mixer->InitMixer(a, b, c);
  if (SUCCEEDED(hr) && manager_->MidiManager()) hr = mixer->SetMIDIDriverManager(manager_->MidiManager());
  if (FAILED(hr)) return hr;
  // The ports of the chosen MIDI model start as the program last set them.
  if (hr == S_OK && selectedMidi_) {
    // The record keeps its flags in one array, outputs first and inputs after them: with 3 outputs
    // and 2 inputs, flags[0] to flags[2] are the outputs' and flags[3] and flags[4] the inputs'.
    const kvdevices::KvMidiModelRecord& r = *selectedMidi_;
    const DWORD* flags = r.active.data();
    mixer->ApplyActiveMidiFlags(r.kind, flags, r.outputs, flags + r.outputs, r.inputs);
  }
  *out = mixer.Detach();
  return S_OK;
}

// The walk over the model records: a model without devices yields itself, a
// model with devices one object per enabled device; disabled records are
// passed over.
class DriverModelWalk final : public PlatComObject<IEnumDriverModel> {
 public:
  explicit DriverModelWalk(DeviceManager* manager) : manager_(manager) {}
  ~DriverModelWalk() override = default;

  // Objects come back referenced, and *fetched tells how many. When memory runs out the error is
  // returned even if some items were already filled in, so the caller still has to release the
  // first *fetched of them.
  HRESULT STDMETHODCALLTYPE Next(ULONG count, IMixerDriverModel** items, ULONG* fetched) override {
    if (!items) return E_POINTER;
    ULONG n = 0;
    HRESULT hr = S_OK;
    while (n < count) {
      IMixerDriverModel* item = nullptr;
      hr = Step(&item);
      if (hr != S_OK) break;
      items[n++] = item;
    }
    if (fetched) *fetched = n;
    if (hr == E_OUTOFMEMORY) return hr;
    return n ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reset() override {
    position_ = 0;
    devicePosition_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IKvEnum<IMixerDriverModel>** out) override {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) DriverModelWalk(manager_.get());
    return *out ? S_OK : E_OUTOFMEMORY;
  }

 private:
  // Yields the next object and leaves the place after it. For models A without devices, B with B1
  // disabled and B2 enabled, and C disabled, successive calls give A, then B2, then S_FALSE.
  // position_ stays on B until its devices are used up.
  HRESULT Step(IMixerDriverModel** item) {
    auto& models = manager_->Models();
    while (position_ < models.size()) {
      ModelRecord* m = models[position_].get();
      if (!m->enabled) {
        ++position_;
        continue;
      }
      if (!m->hasDevices) {
        ++position_;
        *item = new (std::nothrow) DriverModel(manager_.get(), m, nullptr);
        return *item ? S_OK : E_OUTOFMEMORY;
      }
      while (devicePosition_ < m->devices.size()) {
        DeviceRecord* d = m->devices[devicePosition_++].get();
        if (!d->enabled) continue;
        *item = new (std::nothrow) DriverModel(manager_.get(), nullptr, d);
        return *item ? S_OK : E_OUTOFMEMORY;
      }
      devicePosition_ = 0;
      ++position_;
    }
    return S_FALSE;
  }

  PlatComPtr<DeviceManager> manager_;
  size_t position_ = 0;
  // Each walk keeps its own place: a walk left half-way must not make the
  // next one skip the devices it had passed.
  size_t devicePosition_ = 0;
};

HRESULT DeviceManager::EnumDriverModels(IEnumDriverModel** out) {
  if (!out) return E_POINTER;
  *out = new (std::nothrow) DriverModelWalk(this);
  return *out ? S_OK : E_OUTOFMEMORY;
}

// Searches with a walk of its own, so disabled records are not found, and a model with devices is
// matched through the id and name of each device. For ids outside the three tested below, a null
// name finds nothing.
HRESULT DeviceManager::GetDriverModel(AUDIODRVMODEL model, LPCWSTR name, IMixerDriverModel** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  PlatComPtr<IEnumDriverModel> walk;
  KV_RETURN_IF_FAILED(EnumDriverModels(walk.put()));
  for (;;) {
    PlatComPtr<IMixerDriverModel> item;
    if (walk->Next(1, item.put(), nullptr) != S_OK || !item) return S_FALSE;
    DWORD id = static_cast<DWORD>(-1);
    item->GetModelId(&id);
    WCHAR itemName[260] = {};
    item->GetName(itemName, 260);
    // The models that exist only once are found by their id alone.
    const bool single = id == KVDRV_SOUNDMAPPER || id == KVDRV_CLASSICWAVE || id == KVDRV_HOSTDEVICE;
    if (id == model && (single || (name && KvStrCmp(itemName, name) == 0))) {
      *out = item.Detach();
      return S_OK;
    }
  }
}

}  // namespace

}  // namespace kvdevices

HRESULT KvDevices_CreateDeviceManager(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid != IID_IUnknown && iid != IID_IKvDeviceManager) return E_NOINTERFACE;
  // The manager starts without drivers: SetMetricRoot and then Init are left to the caller.
  auto manager = PlatComPtr<kvdevices::DeviceManager>::Adopt(new (std::nothrow) kvdevices::DeviceManager());
  if (!manager) return E_OUTOFMEMORY;
  // QueryInterface gives the caller a reference and the smart pointer drops the creation one on
  // return, so the caller holds the only reference; a refusal destroys the manager.
  return manager->QueryInterface(iid, out);
}
