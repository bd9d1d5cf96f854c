// A soft-synth bus: the instrument it hosts, the registration of that
// instrument with the mixer's MIDI port list, and the instrument's block in
// place of the tracks'.
#include "tarnk/dsp/kernels/channelops.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/engine/graphports.h"
#include "tarnk/engine/mixer.h"
#include "tarnk/engine/synthport.h"

namespace kvengine {
namespace {

constexpr LONG kSynthRenderedNothing = -2;

Mixer* SynthBusMixer(KvRenderContext* context) { return context ? dynamic_cast<Mixer*>(context->mixer) : nullptr; }

}  // namespace

HRESULT CKvMixerBus::GetSoftSynthDevice(IUnknown** out) {
  if (!out) return E_POINTER;
  *out = synthDevice_.get();
  if (!synthDevice_) return S_FALSE;
  synthDevice_->AddRef();
  return S_OK;
}

void CKvMixerBus::SetSynthPort(IUnknown* port) {
  synthPort_ = PlatComPtr<IUnknown>(port);
}

void CKvMixerBus::AttachDeviceOnly(IKvSoftSynthDevice* device) {
  synthDevice_ = PlatComPtr<IKvSoftSynthDevice>(device);
}

void CKvMixerBus::DropSynthDevice(bool unregister) {
  PlatComPtr<IKvSoftSynthDevice> old = synthDevice_;
  if (!old) return;
  Mixer* mixer = SynthBusMixer(context_);
  if (unregister && mixer) mixer->RemovePortsOfBus(this);
  if (Flags() & kPortPrepared) old->UnprepareAudio();
  old->Disconnect();
  synthDevice_ = nullptr;
}

HRESULT CKvMixerBus::RegisterContainerDevices(IKvSynthContainer* container) {
  Mixer* mixer = SynthBusMixer(context_);
  PlatComPtr<IEnumMIDIOut> walk;
  if (!mixer || FAILED(container->EnumPorts(walk.put())) || !walk) return S_OK;
  HRESULT hr = S_OK;
  PlatComPtr<IKvMIDIOutPort> item;
  while (SUCCEEDED(hr) && walk->Next(1, item.put(), nullptr) == S_OK && item) {
    PlatComPtr<IKvSoftSynthDevice> device;
    if (SUCCEEDED(item->QueryInterface(IID_IKvSoftSynthDevice, device.putVoid())) && device) {
      hr = mixer->AddSoftSynthPort(device.get(), this);
      // A listed device starts without a MIDI input of its own.
      device->SetSink(nullptr);
    }
    item = nullptr;
  }
  return hr;
}

HRESULT CKvMixerBus::RegisterContainerOwner(IKvSoftSynthDevice* device) {
  Mixer* mixer = SynthBusMixer(context_);
  if (!mixer) return S_OK;
  KV_RETURN_IF_FAILED(mixer->AddSoftSynthPort(device, this));
  // Its MIDI goes through the ports the container lists.
  if (IKvSynthPort* own = mixer->LastMidiInPort()) own->SetActive(FALSE);
  return S_OK;
}

HRESULT CKvMixerBus::AttachSynthContainer(IKvSynthContainer* container) {
  Mixer* mixer = SynthBusMixer(context_);
  if (synthContainer_) {
    if (mixer) mixer->RemovePortsOfBus(this);
    synthContainer_ = nullptr;
  }
  DropSynthDevice(true);
  if (!container) return S_OK;
  synthContainer_ = PlatComPtr<IKvSynthContainer>(container);
  return RegisterContainerDevices(container);
}

HRESULT CKvMixerBus::AttachSoftSynth(IKvSoftSynthDevice* device) {
  if (!device && !synthDevice_) return S_FALSE;
  if (device == synthDevice_.get()) return S_OK;
  // A bus already prepared prepares the newcomer for its blocks first: one
  // that refuses leaves the old instrument in place.
  if (device && (Flags() & kPortPrepared)) KV_RETURN_IF_FAILED(device->PrepareAudio(&connection_, blockFrames_));
  Mixer* mixer = SynthBusMixer(context_);
  PlatComPtr<IKvSynthContainer> container;
  if (device && FAILED(device->QueryInterface(IID_IKvSynthContainer, container.putVoid())))
    container = nullptr;
  if (container) {
    const HRESULT hr = AttachSynthContainer(container.get());
    container = nullptr;
    synthDevice_ = PlatComPtr<IKvSoftSynthDevice>(device);
    const HRESULT owner = RegisterContainerOwner(device);
    return FAILED(hr) ? hr : owner;
  }
  // A container instrument goes whole: its listed devices and itself.
  if (synthContainer_) AttachSynthContainer(nullptr);
  PlatComPtr<IKvMIDIInput> sink;
  bool moved = false;
  PlatComPtr<IKvSoftSynthDevice> old = synthDevice_;
  if (old) {
    // The old instrument hands its sink (the MIDI input feeding it) and its
    // place in the port list to the new one, then goes for good.
    if (old->GetSink(sink.put()) != S_OK) sink = nullptr;
    if (sink) old->SetSink(nullptr);
    if (mixer) moved = mixer->ReplaceSoftSynthDevice(old.get(), device) == S_OK && device;
    if (Flags() & kPortPrepared) old->UnprepareAudio();
    old->Disconnect();
  }
  synthDevice_ = PlatComPtr<IKvSoftSynthDevice>(device);
  old = nullptr;
  if (device && !moved && mixer) {
    const HRESULT hr = mixer->AddSoftSynthPort(device, this);
    if (FAILED(hr)) {
      return hr;
    }
  }
  if (sink) {
    if (device) device->SetSink(sink.get());
  }
  return S_OK;
}

HRESULT CKvMixerBus::RefreshSoftSynth() {
  if (!synthDevice_) return S_FALSE;
  Mixer* mixer = SynthBusMixer(context_);
  if (!mixer) return S_OK;
  mixer->RemovePortsOfBus(this);
  if (synthContainer_) {
    KV_RETURN_IF_FAILED(RegisterContainerDevices(synthContainer_.get()));
    return RegisterContainerOwner(synthDevice_.get());
  }
  IKvSynthContainer* container = nullptr;
  if (SUCCEEDED(synthDevice_->QueryInterface(IID_IKvSynthContainer, reinterpret_cast<void**>(&container))) &&
      container) {
    // The instrument became a container: it stays on the bus while the
    // container's devices are registered.
    synthContainer_ = PlatComPtr<IKvSynthContainer>::Adopt(container);
    KV_RETURN_IF_FAILED(RegisterContainerDevices(container));
    return RegisterContainerOwner(synthDevice_.get());
  }
  // Registering reads the device's information afresh.
  const HRESULT hr = mixer->AddSoftSynthPort(synthDevice_.get(), this);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CKvMixerBus::SetSoftSynth(IUnknown* unknown, DWORD flags) {
  PlatComPtr<IKvSoftSynthDevice> device;
  if (unknown && FAILED(unknown->QueryInterface(IID_IKvSoftSynthDevice, device.putVoid())))
    return E_NOINTERFACE;
  bool suspended = false;
  Suspend(suspended);
  HRESULT hr;
  Mixer* mixer = SynthBusMixer(context_);
  if (flags || !mixer)
    hr = AttachSoftSynth(device.get());
  else
    hr = mixer->ReplaceSynthInstrument(this, device.get());
  Resume(suspended);
  device = nullptr;
  constexpr DWORD kPortEventSynthChanged = 0x10000;
  if (SUCCEEDED(hr) && mixer && unknown) mixer->Road().NotifyPortEvent(this, kPortEventSynthChanged, 0);
  return hr;
}

LONG CKvMixerBus::RenderSynth(BYTE* destination, int64_t position, DWORD frames, const KvBlockInfo* info) {
  const LONG got = synthDevice_->Render(destination, position, frames, info);
  if (got == kSynthRenderedNothing) return kSrcNothingRendered;
  // Any other refusal stops the block; the render pass reports it.
  if (got < 0) return static_cast<LONG>(KVERR_MIXTIMEOUT);
  const DWORD written = static_cast<DWORD>(got) < frames ? static_cast<DWORD>(got) : frames;
  if (written < frames)
    KvAudio_FillSilence(&connection_, destination + static_cast<size_t>(written) * connection_.nBlockAlign,
                        frames - written);
  return written ? static_cast<LONG>(written) : kSrcNothingRendered;
}

}  // namespace kvengine
