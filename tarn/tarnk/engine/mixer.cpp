// The mixer object: construction over a driver object, Init and destruction.
#include "tarnk/engine/mixer.h"

#include <new>
#include <utility>

#include "tarnk/core/files/strhelpers.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/devices/driverlist.h"
#include "tarnk/engine/hosttransport.h"
#include "tarnk/engine/midiinport.h"
#include "tarnk/engine/synthport.h"

namespace kvengine {

namespace {

// Builds a mixer over one of three kinds of driver object and takes it down again. The constructor
// keeps the driver's interface; InitMixer then makes the hardware outputs, the main bus, the
// sub-buses and the record inputs. That order matters, since the main bus routes to the outputs
// and the record inputs need the driver that the outputs step opened. The mixer's lists own a
// reference to each port, while the play road is told of the ports it has to run. Destruction
// stops the road, cuts links between objects, releases the ports and only then lets the drivers
// go.
constexpr UINT kStringMaster = 49000;
constexpr DWORD kPropertyMaxEffects = 64;
// The frames a hardware output asks of the graph per device block.
constexpr DWORD kHardwareBlockFrames = 512;

WAVEFORMATEX CdFormat() {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = 2;
  f.nSamplesPerSec = 44100;
  // 44100 frames of 4 bytes each, a frame being two 16-bit samples.
  f.nAvgBytesPerSec = 176400;
  f.nBlockAlign = 4;
  f.wBitsPerSample = 16;
  return f;
}

// Whether a reference other than the mixer's holds the object.
bool Mixer_HeldElsewhere(IUnknown* object) {
  // Release returns the count after the temporary reference is gone, so an object held by the
  // mixer alone gives 1 and a second holder gives 2.
  object->AddRef();
  return object->Release() > 1;
}

}  // namespace

// At most one driver kind is kept. If the object lacks the interface its slot asks for, the
// pointers stay null and InitMixer falls back to a new driver list, just as for a null driver.
Mixer::Mixer(IKvDeviceManager* owner, IUnknown* driver, MixerDriverSlot slot) : owner_(owner) {
  deviceFormat_ = CdFormat();
  recordFormat_ = CdFormat();
  road_.Context().mixer = this;
  midiPlayerRecord_.size = 160;
  midiPlayerRecord_.mixer = this;
  EngineWord() = 0;  // initialised only by a successful Init
  if (!driver) return;
  switch (slot) {
    case MixerDriverSlot::DriverList:
      driver->QueryInterface(IID_IKvAudioDriverList, driverA_.putVoid());
      break;
    case MixerDriverSlot::DriverModel:
      driver->QueryInterface(IID_IKvAudioDriverClass, driverB_.putVoid());
      road_.SetDriverClass(driverB_.get());
      break;
    case MixerDriverSlot::WaveDevice:
      if (SUCCEEDED(driver->QueryInterface(IID_IKvMultiPortDevice, driverC_.putVoid())))
        driverC_->QueryInterface(IID_IKvDeviceTransport, driverD_.putVoid());
      road_.SetDevice(driverC_.get());
      break;
  }
}

Mixer::~Mixer() {
  // The streams stop and the devices close while the driver objects are held.
  road_.UnpreparePlay();
  // A MIDI port somebody else still holds outlives the mixer: it must not
  // reach the mixer any more.
  for (IUnknown* p : midiInPorts_)
    if (Mixer_HeldElsewhere(p)) static_cast<CKvSynthPort*>(static_cast<IKvSynthPort*>(p))->ForgetMixer();
  for (IUnknown* p : midiOutPorts_)
    if (Mixer_HeldElsewhere(p)) static_cast<CKvMIDIInputPort*>(static_cast<IKVMixerMIDIOut*>(p))->ForgetMixer();
  if (hostProxy_) {
    HostTransportProxy_Forget(hostProxy_.get(), this);
    hostProxy_.Reset();
  }
  // Synth ports and their buses hold each other: the links go first.
  DropOwnSynth(previewSynthBus_, previewSynthPort_);
  // The render pass must lose the bus before the mixer drops its own references to it.
  PublishMetronomeBus(nullptr);
  DropOwnSynth(metronomeSynthBus_, metronomeSynthPort_);
  for (IUnknown* p : midiInPorts_) static_cast<CKvSynthPort*>(static_cast<IKvSynthPort*>(p))->SetBus(nullptr);
  previewBus_.Reset();
  ReleaseAll(fx_);
  ReleaseAll(softSynth_);
  ReleaseAll(mainSub_);
  ReleaseAll(hardware_);
  ReleaseAll(recordInputs_);
  // MIDI input ports stop their dispatchers before the manager goes.
  ReleaseAll(midiOutPorts_);
  previewTarget_.Reset();
  previewSynthPort_.Reset();
  ReleaseAll(midiInPorts_);
  midiManager_.Reset();
  driverA_.Reset();
  if (driverB_) {
    // Close here and Unacquire below are the counterparts of Open and Acquire in
    // MakeHardwareOutputs. They come after the port lists are emptied, because those ports were
    // made over the driver's devices.
    driverB_->Close();
    driverB_.Reset();
  }
  driverD_.Reset();
  if (driverC_) {
    driverC_->Unacquire();
    driverC_.Reset();
  }
  referenceClock_.Reset();
}

void Mixer::ReleaseAll(std::vector<IKVMixerIn*>& list) {
  for (IKVMixerIn* p : list) p->Release();
  list.clear();
}

void Mixer::ReleaseAll(std::vector<IUnknown*>& list) {
  for (IUnknown* p : list) p->Release();
  list.clear();
}

// The steps chain through hr, and the initialised bit is set only when the last one succeeds. An
// unknown type is refused before anything is made.
HRESULT Mixer::InitMixer(EMIXERTYPE type, DWORD channels, DWORD subBuses) {
  HRESULT hr = S_OK;
  if (type != KVMIXER_STEREO && type != KVMIXER_SURROUND) {
    hr = E_UNEXPECTED;
  } else if (!driverA_ && !driverB_ && !driverC_ &&
             FAILED(hr = KvDevices_CreateAudioDriverList(IID_IKvAudioDriverList,
                                                          driverA_.putVoid()))) {
    // Without a driver object of its own the mixer plays through a new
    // driver list; its failure is the answer.
  } else {
    hr = CreateHardwareOutputs();
    if (SUCCEEDED(hr)) {
      void* source = nullptr;
      GetClockSource(&source);
      type_ = type;
      channels_ = channels;
      hr = CreateMainBus();
    }
    // The loop tests for S_OK, not for success: an S_FALSE from CreateMainBus adds no sub-buses,
    // yet Init still goes on to the record inputs.
    for (DWORD i = 0; hr == S_OK && i < subBuses; ++i) hr = AddBus(0x80000000, nullptr);
    changeMark_ = 0;  // the buses a mixer starts with are no change
    if (SUCCEEDED(hr)) {
      SetPreviewPort(0);
      hr = CreateRecordInputs();
      if (SUCCEEDED(hr)) EngineWord() |= kMixerEngineInitialised;
    }
  }
  // Reached on failure too; type_ then still has its earlier value if the hardware outputs could
  // not be made.
  road_.Context().mixerType = type_;
  road_.Context().record.mixerType = type_;
  return hr;
}

HRESULT Mixer::CreateHardwareOutputs() {
  KvStrCopyN(name_, u"Hardware Mixer", 260);
  // The ports go straight into hardware_, so those made before a failure stay there until the
  // destructor releases them. The road hears of them only after full success.
  const HRESULT hr = MakeHardwareOutputs(driverA_.get(), driverB_.get(), driverC_.get(), hardware_);
  if (FAILED(hr)) return hr;
  for (IKVMixerIn* in : hardware_) road_.AddHardwarePort(static_cast<CKvHardwarePort*>(in));
  configFlags_ |= kMixerCfgHardwareMade;
  return S_OK;
}

HRESULT Mixer::MakeHardwareOutputs(IKvAudioDriverList* a, IKvAudioDriverClass* b, IKvMultiPortDevice* c,
                                   std::vector<IKVMixerIn*>& made) {
  PlatComPtr<IKvEnumWaveOutputs> outputs;
  HRESULT hr = E_UNEXPECTED;
  if (a) {
    hr = a->EnumOutputs(outputs.put());
  } else if (b) {
    // The driver has to be open before it can list its outputs. It stays open, and
    // MakeRecordInputs relies on that.
    hr = b->Open();
    if (SUCCEEDED(hr)) hr = b->EnumOutputs(outputs.put());
  } else if (c) {
    hr = c->Acquire();
    if (SUCCEEDED(hr)) hr = c->EnumOutputs(outputs.put());
  }
  if (FAILED(hr)) return hr;
  if (!outputs) return E_UNEXPECTED;
  for (;;) {
    PlatComPtr<IKvWaveOutput> output;
    if (outputs->Next(1, output.put(), nullptr) != S_OK || !output) break;
    auto* port = new (std::nothrow) CKvHardwarePort(&road_.Context());
    if (!port) {
      return E_OUTOFMEMORY;
    }
    port->SetDevice(output.get(), kHardwareBlockFrames);
    output = nullptr;
    // The size is read before the push, so numbers are list indexes: the first output is 0.
    port->SetNumber(static_cast<LONG>(made.size()));
    IKVMixerIn* in = port;
    // The list takes over the reference that new created; no further AddRef is made.
    made.push_back(in);
    in->SetFormat(&deviceFormat_);
    in->SetProperty(kPropertyMaxEffects, &maxEffects_);
  }
  return S_OK;
}

HRESULT Mixer::CreateMainBus() {
  if (TransportWord() & kMixerTransportPlaying) return S_FALSE;
  if (hardware_.empty()) return E_UNEXPECTED;
  auto* bus = new (std::nothrow) CKvMixerBus(&road_.Context(), KVBUS_MAIN);
  if (!bus) return E_OUTOFMEMORY;
  // Rounds up, so 5 or 6 channels both give 3 pairs, and 0 channels leave the bus without routes.
  const DWORD pairs = (channels_ + 1) / 2;
  for (DWORD k = 0; k < pairs && k < std::size(kKvPairMasks); ++k) {
    // Pairs beyond the last output share it: with 6 channels and 2 outputs, pairs 0, 1 and 2 go to
    // outputs 0, 1 and 1. The list is known not to be empty here, so the subtraction cannot wrap.
    const size_t output = k < hardware_.size() ? k : hardware_.size() - 1;
    bus->Route(static_cast<CKvHardwarePort*>(hardware_[output]), kKvPairMasks[k]);
  }
  road_.AddBus(bus);
  IKVMixerIn* in = bus;
  mainSub_.push_back(in);
  WCHAR master[64] = {};
  KvLoadString(KVLANG_KERNEL, kStringMaster, master, 64);
  // The first character tells whether a string was loaded, as the buffer starts zeroed; otherwise
  // the built-in name is used.
  in->SetName(master[0] ? master : u"Master");
  return S_OK;
}

HRESULT Mixer::CreateRecordInputs() {
  std::vector<PlatComPtr<CKvRecordInput>> road;
  const HRESULT hr = MakeRecordInputs(driverA_.get(), driverB_.get(), driverC_.get(), recordInputs_, road);
  // Runs even when hr is a failure, so the inputs completed before it are still given to the road.
  for (const PlatComPtr<CKvRecordInput>& r : road) road_.AddRecordInput(r.get());
  return hr;
}

// Makes two objects per device: the mixer's port in `made` and the road's recorder in
// `roadInputs`. It never opens the driver, so MakeHardwareOutputs must have run on the same one
// first.
HRESULT Mixer::MakeRecordInputs(IKvAudioDriverList* a, IKvAudioDriverClass* b, IKvMultiPortDevice* c,
                                std::vector<IKVMixerIn*>& made,
                                std::vector<PlatComPtr<CKvRecordInput>>& roadInputs) {
  PlatComPtr<IKvEnumWaveInputs> inputs;
  HRESULT hr = E_NOINTERFACE;
  if (a)
    hr = a->EnumInputs(inputs.put());
  else if (b)
    hr = b->EnumInputs(inputs.put());
  else if (c)
    hr = c->EnumInputs(inputs.put());
  if (FAILED(hr) || !inputs) return S_OK;  // a driver without inputs records nothing
  for (;;) {
    PlatComPtr<IKvWaveInput> input;
    if (inputs->Next(1, input.put(), nullptr) != S_OK || !input) break;
    MixerPort* port = NewMixerPort(KVBUS_RECORDINPUT, static_cast<LONG>(made.size()));
    if (!port) {
      return E_OUTOFMEMORY;
    }
    // Has to precede the making of the recorder, which gets its device by asking this port through
    // MixerPortInput.
    MixerPortBindInput(port, input.get());
    input = nullptr;
    IKVMixerIn* in = MixerPortInterface(port);
    made.push_back(in);
    in->SetFormat(&recordFormat_);
    // The input the play road records through, over the same device.
    auto record =
        PlatComPtr<CKvRecordInput>::Adopt(new (std::nothrow) CKvRecordInput(road_.RecordHost(), MixerPortInput(in)));
    if (!record) return E_OUTOFMEMORY;
    // The port is already in the list, hence the minus one: the first device gives port number 0
    // and device id 0, and the two stay equal for later ones.
    record->SetDeviceId(static_cast<LONG>(made.size() - 1));
    record->SetFormat(&recordFormat_);
    roadInputs.push_back(std::move(record));
  }
  return S_OK;
}

// Only constructs. The caller still has to run InitMixer, since no ports or buses exist before it.
Mixer* NewMixer(IKvDeviceManager* owner, IUnknown* driver, MixerDriverSlot slot) {
  return new (std::nothrow) Mixer(owner, driver, slot);
}

}  // namespace kvengine
