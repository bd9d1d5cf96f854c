// Soft synths in the mixer: their buses (one per instrument output), the
// mixer's own preview and metronome synths, and the MIDI player bracket
// that prepares every synth port for the program's MIDI player.
#include <algorithm>
#include <new>

#include "platform/com/taskmem.h"
#include "tarnk/engine/mixer.h"
#include "tarnk/engine/synthport.h"

namespace kvengine {
namespace {

// Keeps the mixer's soft synth buses in step with the instruments that feed them. AddSoftSynth and
// ReplaceSynthInstrument both build buses through AddSynthBus, which lists a bus, attaches its
// device and undoes its listing if the attachment fails. The preview and metronome synths are a
// bus and port pair held in fields of the mixer, made by MakeOwnSynth and taken apart by
// DropOwnSynth. BeginMIDIPlayer prepares those two ports around the program's callback, and
// EndMIDIPlayer reverses it. The preview-prepared bit in midiState_ carries from one to the other
// whether the preview port is theirs to unprepare.
constexpr DWORD kSynthBusFrontPair = 0x3;
constexpr DWORD kSynthBusMaxEffects = 64;
constexpr DWORD kMidiPreviewPrepared = 0x80;

CKvSynthPort* AsSynthPort(IKvSynthPort* p) { return static_cast<CKvSynthPort*>(p); }
CKvSynthPort* AsSynthPort(IUnknown* p) { return static_cast<CKvSynthPort*>(static_cast<IKvSynthPort*>(p)); }

// "Synth %d" without a formatter: the number is small and never negative.
void NameSynthBus(IKVMixerIn* bus, size_t number) {
  // The longest result is 6 letters, 20 digits and the terminator, 27 characters in all, so 32 is
  // enough for any 64-bit number.
  WCHAR name[32] = {u'S', u'y', u'n', u't', u'h', u' '};
  WCHAR digits[20];
  int n = 0;
  // The body runs before the test so that 0 still yields one digit. Digits come out lowest first:
  // 120 is stored as 0, 2, 1 and then read backwards into the name.
  do {
    digits[n++] = static_cast<WCHAR>(u'0' + number % 10);
    number /= 10;
  } while (number && n < 20);
  int at = 6;
  while (n) name[at++] = digits[--n];
  name[at] = 0;
  bus->SetName(name);
}

// Tells whether a port still needs Prepare. The state is read once, so both bits are judged from
// the same value.
bool PortActiveNotPrepared(IKvSynthPort* p) {
  const DWORD s = AsSynthPort(p)->State();
  return (s & kSynthActive) && !(s & kSynthPrepared);
}

bool PortActiveAndPrepared(IKvSynthPort* p) {
  const DWORD s = AsSynthPort(p)->State();
  return (s & (kSynthActive | kSynthPrepared)) == (kSynthActive | kSynthPrepared);
}

// Counts the outputs from index 0 up to the first that gives no device, so a gap ends the count. A
// null device counts as 0, which makes ReplaceSynthInstrument drop all extra buses when an
// instrument is taken away.
DWORD ExtraOutputCount(IKvSoftSynthDevice* device) {
  if (!device) return 0;
  DWORD n = 0;
  for (;; ++n) {
    PlatComPtr<IKvSoftSynthDevice> sub;
    if (device->GetOutputDevice(n, sub.put()) != S_OK || !sub) break;
  }
  return n;
}

}  // namespace

// Makes one bus and enters it in the mixer at position `at`, held to the end of the list. The bus
// must be listed before its device is attached, so a failed attachment has to take it out of the
// port list, the bus lists and the parent table again.
HRESULT Mixer::AddSynthBus(IKvSoftSynthDevice* device, LONG assignTo, size_t at, IKVMixerIn* parent,
                           IKVMixerIn** out) {
  auto* bus = new (std::nothrow) CKvMixerBus(&road_.Context(), KVBUS_SOFTSYNTH);
  if (!bus) return E_OUTOFMEMORY;
  static_cast<IKVMixerIn*>(bus)->SetProperty(kSynthBusMaxEffects, &maxEffects_);
  bus->SetUserValue(0);
  bus->SetNumber(static_cast<LONG>(nextBusId_));
  // The new bus is routed to the main or sub bus whose number is assignTo. With no match it keeps
  // the routing it was built with.
  for (IKVMixerIn* target : mainSub_)
    if (target->GetPortNumber() == assignTo) bus->ReplaceRoute(static_cast<CKvMixerPort*>(target), kSynthBusFrontPair);
  // The count before the insertion serves twice: as the upper limit for the position and as the
  // number in the name. With two synth buses present the new one becomes "Synth 2", wherever it is
  // inserted.
  const size_t before = softSynth_.size();
  softSynth_.insert(softSynth_.begin() + static_cast<std::ptrdiff_t>(std::min(at, before)), bus);
  road_.AddBus(bus);
  if (parent) synthParents_.emplace_back(bus, parent);
  const HRESULT hr = bus->AttachSoftSynth(device);
  if (FAILED(hr)) {
    // The caller keeps its instrument: it is let go, not shut down; any
    // port already registered for the bus goes with it.
    const auto listed = PlatComPtr<CKvMixerBus>::Adopt(bus);  // the list's reference
    // Ports are found by the bus they point to, so this comes while that link still stands.
    RemovePortsOfBus(bus);
    bus->AttachDeviceOnly(nullptr);
    RemoveFromLists(bus);
    ForgetSynthParent(bus);
    return hr;
  }
  // An insertion in the middle shifts the buses behind it, so numbers and solo state are worked
  // out again over the whole set.
  RenumberBuses();
  KvRecomputeSolo(&road_.Context());
  NameSynthBus(bus, before);
  // A bus added while the mixer is already connected has missed the general connect and is
  // connected here in the current format.
  if (TransportWord() & kMixerTransportConnected) bus->Connect(road_.Context().Format(), false);
  if (out) bus->QueryInterface(IID_IKVMixerIn, reinterpret_cast<void**>(out));
  // The id moves on only after success, so a failed attempt leaves it for the next bus.
  ++nextBusId_;
  // Listeners hear of the bus last, when it is listed, numbered, named and attached.
  road_.NotifyBusAdded(bus);
  return S_OK;
}

// Adds an instrument together with its extra outputs inside one disconnection frame. If an extra
// output fails the loop ends, and the buses added before it stay in the mixer.
HRESULT Mixer::AddSoftSynth(IUnknown* unknown, LONG assignTo, IKVMixerIn** out) {
  if (out) *out = nullptr;
  if (!unknown) return E_POINTER;
  PlatComPtr<IKvSoftSynthDevice> device;
  if (FAILED(unknown->QueryInterface(IID_IKvSoftSynthDevice, device.putVoid())) || !device)
    return E_NOINTERFACE;
  const BusFrame frame = OpenDisconnectionFrame();
  PlatComPtr<IKVMixerIn> first;
  HRESULT hr = AddSynthBus(device.get(), assignTo, softSynth_.size(), nullptr, first.put());
  // Each extra output of the instrument gets a bus of its own, after the
  // instrument's and with it as parent.
  for (DWORD k = 0; hr == S_OK; ++k) {
    PlatComPtr<IKvSoftSynthDevice> sub;
    // The first index without a device ends the outputs. This is not an error, so hr keeps the
    // result of the last bus added.
    if (device->GetOutputDevice(k, sub.put()) != S_OK || !sub) break;
    hr = AddSynthBus(sub.get(), assignTo, softSynth_.size(), first.get(), nullptr);
  }
  CloseFrame(frame);
  device = nullptr;
  if (out && first) *out = first.Detach();
  return FAILED(hr) ? hr : S_OK;
}

// Refreshes the instrument of a listed synth bus. The bus is looked up by its port number instead
// of casting the caller's pointer, and a bus that is not listed or has no synth answers S_FALSE.
HRESULT Mixer::ResetSynthBus(IKVMixerIn* port) {
  if (!port || port->GetBusType() != KVBUS_SOFTSYNTH) return S_FALSE;
  const LONG number = port->GetPortNumber();
  CKvMixerBus* bus = nullptr;
  for (IKVMixerIn* b : softSynth_)
    if (b->GetPortNumber() == number) bus = static_cast<CKvMixerBus*>(b);
  if (!bus) return S_FALSE;
  if (!bus->SoftSynth()) return S_FALSE;
  // The frame is opened only after the early returns, so each opened frame reaches its CloseFrame,
  // also when the refresh fails.
  const BusFrame frame = OpenSuspensionFrame();
  const HRESULT hr = bus->RefreshSoftSynth();
  CloseFrame(frame);
  return hr;
}

// Swaps an instrument and fits the number of extra-output buses to the new device. Existing buses
// are reused by position, surplus ones are removed and lacking ones are added. A null device
// leaves the instrument's bus with no extras.
HRESULT Mixer::ReplaceSynthInstrument(CKvMixerBus* bus, IKvSoftSynthDevice* device) {
  // An extra output's bus passes the change to its instrument's bus.
  if (IKVMixerIn* parent = SynthParent(bus)) return ReplaceSynthInstrument(static_cast<CKvMixerBus*>(parent), device);
  // The extras are gathered in list order, and that order is what pairs extras[k] with output k
  // below.
  std::vector<IKVMixerIn*> extras;
  for (IKVMixerIn* b : softSynth_)
    if (SynthParent(b) == bus) extras.push_back(b);
  const DWORD wanted = ExtraOutputCount(device);
  // Surplus extra-output buses go with their old outputs.
  while (extras.size() > wanted) {
    // Surplus goes from the back, so the low outputs keep their buses. With three extras and one
    // wanted, extras[2] and extras[1] go and extras[0] is reused.
    IKVMixerIn* gone = extras.back();
    extras.pop_back();
    // The list's reference, let go once the bus is stopped and detached.
    const auto listed = PlatComPtr<IKVMixerIn>::Adopt(gone);
    RemoveFromLists(gone);
    ForgetSynthParent(gone);
    auto* goneBus = static_cast<CKvMixerBus*>(gone);
    // Only a prepared bus has a stream to stop and a connection to undo.
    if (goneBus->Flags() & kPortPrepared) {
      goneBus->StopStream();
      goneBus->Disconnect();
    }
    goneBus->AttachSoftSynth(nullptr);
    goneBus->SetNumber(-1);
  }
  HRESULT hr = S_OK;
  for (DWORD k = 0; k < wanted && SUCCEEDED(hr); ++k) {
    PlatComPtr<IKvSoftSynthDevice> sub;
    if (device->GetOutputDevice(k, sub.put()) != S_OK || !sub) break;
    if (k < extras.size()) {
      hr = static_cast<CKvMixerBus*>(extras[k])->AttachSoftSynth(sub.get());
    } else {
      // Right after the instrument's bus and the extra outputs already there.
      const auto self = std::find(softSynth_.begin(), softSynth_.end(), static_cast<IKVMixerIn*>(bus));
      // With the instrument at index 2, output k = 1 goes to 2 + 1 + 1 = 4, behind the instrument
      // and its first extra. This relies on the extras standing directly after their instrument.
      const size_t at = static_cast<size_t>(self - softSynth_.begin()) + 1 + k;
      // A new extra output follows the instrument's own front-pair route, or takes bus number 0
      // when the instrument has none.
      const LONG assignTo = bus->Output(kSynthBusFrontPair) ? bus->Output(kSynthBusFrontPair)->GetPortNumber() : 0;
      hr = AddSynthBus(sub.get(), assignTo, at, bus, nullptr);
    }
  }
  RenumberBuses();
  // The instrument's own bus gets the new device even when an extra output failed. The failure of
  // the extra is then the one reported.
  const HRESULT attached = bus->AttachSoftSynth(device);
  return FAILED(hr) ? hr : attached;
}

// Takes apart an own synth and empties both fields. Each half is tested separately, so
// MakeOwnSynth can also call it on a pair that is only half built.
void Mixer::DropOwnSynth(PlatComPtr<IKVMixerIn>& busField, PlatComPtr<IKvSynthPort>& portField) {
  if (portField) {
    // The port's link to the bus is cut first, because someone else may still hold the port after
    // the bus is gone.
    AsSynthPort(portField.get())->SetBus(nullptr);
    portField = nullptr;
  }
  if (busField) {
    auto* bus = static_cast<CKvMixerBus*>(busField.get());
    if (bus->Flags() & kPortPrepared) {
      bus->StopStream();
      bus->Disconnect();
    }
    bus->ReplaceRoute(nullptr, kSynthBusFrontPair);
    busField = nullptr;
  }
}

// Builds a bus and port pair into the two fields, which the callers have emptied beforehand. A
// null `unknown` is accepted and leaves the choice of device to the port. Any failure after the
// bus is stored goes through DropOwnSynth, so no half-made pair stays behind.
HRESULT Mixer::MakeOwnSynth(IUnknown* unknown, LONG portId, LPCWSTR name, CKvMixerPort* target,
                            PlatComPtr<IKVMixerIn>& busField, PlatComPtr<IKvSynthPort>& portField) {
  PlatComPtr<IKvSoftSynthDevice> device;
  if (unknown && FAILED(unknown->QueryInterface(IID_IKvSoftSynthDevice, device.putVoid())))
    return E_NOINTERFACE;
  auto* bus = new (std::nothrow) CKvMixerBus(&road_.Context(), KVBUS_SOFTSYNTH);
  if (!bus) {
    return E_OUTOFMEMORY;
  }
  // The field takes over the reference the bus was created with. From here on DropOwnSynth can
  // release it.
  busField = PlatComPtr<IKVMixerIn>::Adopt(bus);
  static_cast<IKVMixerIn*>(bus)->SetProperty(kSynthBusMaxEffects, &maxEffects_);
  // The metronome bus carries the user value -2 and the preview bus 0, the same values their ports
  // get as port index below.
  bus->SetUserValue(portId == kSynthPortMetronome ? static_cast<DWORD_PTR>(-2) : 0);
  if (target) bus->ReplaceRoute(target, kSynthBusFrontPair);
  auto* port = new (std::nothrow) CKvSynthPort(this, device.get(), portId);
  device = nullptr;
  if (!port) {
    DropOwnSynth(busField, portField);
    return E_OUTOFMEMORY;
  }
  portField = PlatComPtr<IKvSynthPort>::Adopt(port);
  HRESULT hr = port->SetPreviewTarget(portId == kSynthPortPreview);
  if (FAILED(hr)) {
    DropOwnSynth(busField, portField);
    return hr;
  }
  if (portId == kSynthPortMetronome) port->MarkMetronome();
  port->SetActive(TRUE);
  port->SetPortIndex(portId == kSynthPortMetronome ? -2 : 0);
  // The port must be active by now, or the test would skip it. Without a connected transport it
  // stays unprepared until BeginMIDIPlayer.
  if ((TransportWord() & kMixerTransportConnected) && PortActiveNotPrepared(port)) port->Prepare();
  // The bus plays the instrument the port drives; neither is in the lists
  // the program walks.
  bus->AttachDeviceOnly(port->Device());
  bus->SetName(name);
  port->SetBus(bus);
  if (TransportWord() & kMixerTransportConnected) {
    hr = bus->Connect(road_.Context().Format(), false);
    if (FAILED(hr)) {
      DropOwnSynth(busField, portField);
      return hr;
    }
  }
  return S_OK;
}

// Replaces the preview synth and makes the new one the MIDI preview target. Any former target is
// told to stand down, so the role passes from one port to the other.
HRESULT Mixer::CreatePreviewSynth(IUnknown* device) {
  // If the old preview synth is itself the target, the reference is dropped first. Otherwise the
  // old port would outlive DropOwnSynth and be addressed again further down.
  if (previewTarget_ && previewTarget_ == previewSynthPort_) {
    previewTarget_ = nullptr;
  }
  DropOwnSynth(previewSynthBus_, previewSynthPort_);
  // A negative preview port means the first hardware output. An index past the end, such as 3 with
  // two outputs, gives no target and the bus is left without a route.
  const size_t index = previewPort_ >= 0 ? static_cast<size_t>(previewPort_) : 0;
  CKvMixerPort* target = index < hardware_.size() ? static_cast<CKvMixerPort*>(hardware_[index]) : nullptr;
  const HRESULT hr = MakeOwnSynth(device, kSynthPortPreview, u"Preview Synth", target, previewSynthBus_,
                                  previewSynthPort_);
  if (FAILED(hr)) return hr;
  // The preview synth becomes the MIDI preview target.
  if (previewTarget_) {
    AsSynthPort(previewTarget_.get())->SetPreviewTarget(FALSE);
  }
  previewTarget_ = previewSynthPort_;
  // The bit is taken anew from the new port, which MakeOwnSynth has already prepared if the
  // transport is connected. EndMIDIPlayer relies on it.
  midiState_ &= ~kMidiPreviewPrepared;
  if (AsSynthPort(previewSynthPort_.get())->State() & kSynthPrepared) midiState_ |= kMidiPreviewPrepared;
  return S_OK;
}

void Mixer::PublishMetronomeBus(IKVMixerIn* bus) {
  KvRenderContext& ctx = road_.Context();
  // The pointer is exchanged under the render context's lock, so code holding that lock sees no
  // change of metronome bus halfway through.
  PlatCriticalSectionLock hold(&ctx.lock);
  ctx.metronomeSynthBus.store(static_cast<CKvMixerBus*>(bus), std::memory_order_release);
}

HRESULT Mixer::CreateMetronome(IUnknown* device) {
  // The render pass lets go of the old bus before it goes.
  PublishMetronomeBus(nullptr);
  DropOwnSynth(metronomeSynthBus_, metronomeSynthPort_);
  // A failure returns from here with the metronome still unpublished. The new bus is published
  // only once it is complete.
  KV_RETURN_IF_FAILED(MakeOwnSynth(device, kSynthPortMetronome, u"Metronome Synth",
                                   static_cast<CKvMixerPort*>(previewBus_.get()), metronomeSynthBus_, metronomeSynthPort_));
  PublishMetronomeBus(metronomeSynthBus_.get());
  return S_OK;
}

// Gives the port that plays `from` the device `to` and keeps the port itself in the list. A null
// `to` removes the port, and a `from` that no port plays answers S_FALSE.
HRESULT Mixer::ReplaceSoftSynthDevice(IKvSoftSynthDevice* from, IKvSoftSynthDevice* to) {
  if (!to) return RemoveSoftSynthPort(from);
  IKvSynthPort* found = FindMIDIPortByDevice(from);
  if (!found) return S_FALSE;
  CKvSynthPort* port = AsSynthPort(found);
  port->ReplaceDevice(to);
  // The port's own preview flag is read back and applied again after the swap, so a preview target
  // remains one with the new device.
  port->SetPreviewTarget((port->State() & kSynthPreviewTarget) ? TRUE : FALSE);
  KvSynthDeviceInfo info{};
  // The texts are task memory that the caller must free. The record is zeroed beforehand, so texts
  // left unfilled are null, which CoTaskMemFree accepts.
  to->GetDeviceInfo(&info);
  for (LPWSTR t : info.texts) CoTaskMemFree(t);
  port->SetActive(info.inactive == 0);
  road_.NotifyMidiPort(found);
  return S_OK;
}

HRESULT Mixer::RemovePortsOfBus(IKVMixerIn* bus) {
  // A null bus must not reach the loop, where it would match the ports that have no bus.
  if (!bus) return S_OK;
  // The index advances only past ports that stay. After an erase the next port slides into slot i
  // and is examined there.
  for (size_t i = 0; i < midiInPorts_.size();) {
    CKvSynthPort* listed = AsSynthPort(midiInPorts_[i]);
    if (listed->Bus() != bus) {
      ++i;
      continue;
    }
    // The list's reference, released once the port is out of it.
    auto port = PlatComPtr<CKvSynthPort>::Adopt(listed);
    midiInPorts_.erase(midiInPorts_.begin() + static_cast<std::ptrdiff_t>(i));
    // The port may have other holders, so it is unlinked and made inactive rather than just
    // released.
    port->SetBus(nullptr);
    port->SetActive(FALSE);
  }
  return S_OK;
}

// Starts the MIDI sources, announces the preview to the program's player, then prepares the
// metronome and preview ports. Each step runs only if those before it succeeded. Without a preview
// synth there is nothing to do and the callback is not examined.
HRESULT Mixer::BeginMIDIPlayer(void* callback, DWORD_PTR context) {
  if (!previewSynthPort_) return S_OK;
  auto* player = reinterpret_cast<KVMIDIPLAYERCALLBACK>(callback);
  if (!player) return E_POINTER;
  auto* contextPtr = reinterpret_cast<void*>(context);
  LONG r = BeginMidiSources(player, contextPtr, kMidiSourcesAllCaps);
  if (r >= 0) {
    // The player is handed a copy, so whatever it writes there does not reach the mixer's own
    // record.
    KvMidiPlayerRecord record = midiPlayerRecord_;
    r = player(&record, kMidiPlayerPreviewBegin, contextPtr, -1, 0, 0);
  }
  if (r >= 0 && metronomeSynthPort_ && PortActiveNotPrepared(metronomeSynthPort_.get()))
    r = AsSynthPort(metronomeSynthPort_.get())->Prepare();
  if (r >= 0 && PortActiveNotPrepared(previewSynthPort_.get())) {
    r = AsSynthPort(previewSynthPort_.get())->Prepare();
    // Set only when the port was prepared here, so a port that was already prepared does not gain
    // the bit from this call.
    if (r >= 0) midiState_ |= kMidiPreviewPrepared;
  }
  if (r < 0) {
    // The undo is limited to the case where this player is the current one. Another player's
    // session is left alone.
    if (midiPlayer_ == player) EndMIDIPlayer();
    return r;
  }
  TransportWord().fetch_or(kMixerTransportSources);
  return r;
}

// Unprepares the preview port, tells the player the preview has ended, unprepares the metronome
// and ends the sources last. A second call finds nothing to do once midiPlayer_ is null.
HRESULT Mixer::EndMIDIPlayer() {
  if (!midiPlayer_) return S_OK;
  if (previewSynthPort_) {
    // The bit is cleared only if Unprepare succeeds, so a port that refuses is still marked for a
    // later attempt.
    if ((midiState_ & kMidiPreviewPrepared) && PortActiveAndPrepared(previewSynthPort_.get()) &&
        AsSynthPort(previewSynthPort_.get())->Unprepare() >= 0)
      midiState_ &= ~kMidiPreviewPrepared;
    KvMidiPlayerRecord record = midiPlayerRecord_;
    midiPlayer_(&record, kMidiPlayerPreviewEnd, midiPlayerContext_, -1, 0, 0);
  }
  if (metronomeSynthPort_ && PortActiveAndPrepared(metronomeSynthPort_.get()))
    AsSynthPort(metronomeSynthPort_.get())->Unprepare();
  EndMidiSources();
  return S_OK;
}

}  // namespace kvengine
