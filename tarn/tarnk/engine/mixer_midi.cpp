// The mixer's MIDI port lists: filled from the MIDI driver manager's
// devices and handed to the program through two enumerators.
#include <algorithm>
#include <new>

#include "platform/com/taskmem.h"

#include "tarnk/engine/midiinport.h"
#include "tarnk/engine/midioutsynth.h"
#include "tarnk/engine/midiportenum.h"
#include "tarnk/engine/mixer.h"
#include "tarnk/engine/rendercontext.h"
#include "tarnk/engine/synthport.h"

namespace kvengine {

// Hands out midiInPorts_, which holds the synth ports made for output devices: "in" is seen from
// the mixer, as these ports take MIDI in.
HRESULT Mixer::EnumMixerMIDIIn(IEnumMIDIMixerIn** out) {
  if (!out) return E_POINTER;
  *out = NewMixerMidiInEnum(static_cast<IKVMixer*>(this), &midiInPorts_);
  // A null enumerator is reported as lack of memory, and the caller's pointer is then null too.
  return *out ? S_OK : E_OUTOFMEMORY;
}

// The counterpart over midiOutPorts_, whose entries are CKvMIDIInputPort objects: a MIDI input
// device gives MIDI out to the program.
HRESULT Mixer::EnumMixerMIDIOut(IEnumMIDIMixerOut** out) {
  if (!out) return E_POINTER;
  *out = NewMixerMidiOutEnum(static_cast<IKVMixer*>(this), &midiOutPorts_);
  return *out ? S_OK : E_OUTOFMEMORY;
}

// Rebuilds both port lists from the manager's drivers. A null manager changes nothing and gives
// S_FALSE. Only lack of memory ends the walk early, and the ports made up to then stay listed.
HRESULT Mixer::SetMIDIDriverManager(IKvMIDIDriverManager* manager) {
  if (!manager) return S_FALSE;
  midiManager_ = PlatComPtr<IKvMIDIDriverManager>(manager);
  // The ports of a previous manager go with it.
  ReleaseAll(midiOutPorts_);
  ReleaseAll(midiInPorts_);
  PlatComPtr<IKvEnumMIDIDrivers> drivers;
  HRESULT hr = manager->EnumDrivers(drivers.put());
  // A success code without an enumerator becomes S_FALSE. Both lists are already empty at this
  // point.
  if (FAILED(hr) || !drivers) return FAILED(hr) ? hr : S_FALSE;
  hr = S_OK;
  PlatComPtr<IKvSoftSynthDriver> driver;
  while (SUCCEEDED(hr) && drivers->Next(1, driver.put(), nullptr) == S_OK && driver) {
    const DWORD kind = driver->GetDriverType();
    // Every output device gets a synth port; a plain MIDI output is seen
    // through an instrument face of its own.
    PlatComPtr<IEnumMIDIOut> outputs;
    if (SUCCEEDED(driver->EnumMIDIOut(outputs.put())) && outputs) {
      PlatComPtr<IKvMIDIOutPort> device;
      while (SUCCEEDED(hr) && outputs->Next(1, device.put(), nullptr) == S_OK && device) {
        PlatComPtr<IKvSoftSynthDevice> synth;
        // A device that answers as a soft synth is used directly; any other is wrapped by
        // NewMidiOutSynth, whose new reference Adopt takes over without adding one.
        if (FAILED(device->QueryInterface(IID_IKvSoftSynthDevice, synth.putVoid())) || !synth)
          synth = PlatComPtr<IKvSoftSynthDevice>::Adopt(NewMidiOutSynth(device.get()));
        if (!synth) {
          hr = E_OUTOFMEMORY;
        } else {
          // Only lack of memory stops the walk. After another failure this device simply gets no
          // port and the next one is tried.
          const HRESULT made = AppendSynthPort(synth.get(), nullptr);
          if (made == E_OUTOFMEMORY) hr = made;
          // A successful append puts the new port last, so back() is the one just made. Entries
          // are stored as IUnknown by way of IKvSynthPort and must be cast back by the same way.
          if (SUCCEEDED(made))
            static_cast<CKvSynthPort*>(static_cast<IKvSynthPort*>(midiInPorts_.back()))->SetModelKind(kind);
          synth = nullptr;
        }
        device = nullptr;
      }
      outputs = nullptr;
    }
    // Every MIDI input device becomes a port that delivers its MIDI to the
    // program.
    PlatComPtr<IEnumMIDIIn> inputs;
    if (SUCCEEDED(driver->EnumMIDIIn(inputs.put())) && inputs) {
      PlatComPtr<IKvMIDIInput> device;
      while (inputs->Next(1, device.put(), nullptr) == S_OK && device) {
        CKvMIDIInputPort* port = new (std::nothrow) CKvMIDIInputPort(this, device.get(), 0);
        device = nullptr;
        if (!port) {
          hr = E_OUTOFMEMORY;
          // This leaves only the input loop; the failed hr then ends the driver loop as well.
          break;
        }
        port->SetModelKind(kind);
        // The reference from new becomes the list's own, so no smart pointer holds the port here.
        midiOutPorts_.push_back(static_cast<IKVMixerMIDIOut*>(port));
      }
      inputs = nullptr;
    }
    driver = nullptr;
  }
  return hr;
}

// With kind 2, two flags {1, 0} and ports of kinds 2, 1, 2, 2, the first port goes on, the second
// is another model, the third takes the 0, and the fourth is past the count: only the first is on.
// The pairing therefore rests on list order.
HRESULT Mixer::ApplyActiveMidiFlags(DWORD kind, const DWORD* outputFlags, DWORD outputs, const DWORD* inputFlags,
                                    DWORD inputs) {
  // The n-th port of the model takes the n-th flag; ports of other models,
  // and those past the model's count, are switched off.
  DWORD taken = 0;
  for (IUnknown* p : midiInPorts_) {
    auto* port = static_cast<CKvSynthPort*>(static_cast<IKvSynthPort*>(p));
    const bool ours = port->ModelKind() == kind && taken < outputs;
    // The count test inside ours comes first and keeps the index within the array. A null array
    // switches the ports off.
    const bool on = ours && outputFlags && outputFlags[taken] != 0;
    // A port uses up its flag even when that flag is 0, so later ports keep their places.
    if (ours) ++taken;
    port->SetActive(on ? TRUE : FALSE);
  }
  // The input ports have a flag array of their own, so the count starts over.
  taken = 0;
  for (IUnknown* p : midiOutPorts_) {
    auto* port = static_cast<CKvMIDIInputPort*>(static_cast<IKVMixerMIDIOut*>(p));
    const bool ours = port->ModelKind() == kind && taken < inputs;
    const bool on = ours && inputFlags && inputFlags[taken] != 0;
    if (ours) ++taken;
    port->SetActive(on ? TRUE : FALSE);
  }
  return S_OK;
}

// The port's number is the list's size before the append: with three ports listed, the new one
// gets 3.
HRESULT Mixer::AppendSynthPort(IKvSoftSynthDevice* device, IKVMixerIn* bus) {
  auto port = PlatComPtr<CKvSynthPort>::Adopt(
      new (std::nothrow) CKvSynthPort(this, device, static_cast<LONG>(midiInPorts_.size())));
  if (!port) return E_OUTOFMEMORY;
  // Done before the port enters the list, so a failure frees the port and leaves the list as it
  // was.
  KV_RETURN_IF_FAILED(port->SetPreviewTarget(FALSE));
  midiInPorts_.push_back(static_cast<IKvSynthPort*>(port.get()));
  if (bus) port->SetBus(bus);
  port.Detach();  // the list's reference
  return S_OK;
}

HRESULT Mixer::AddSoftSynthPort(IKvSoftSynthDevice* device, IKVMixerIn* bus) {
  if (!device) return E_POINTER;
  KV_RETURN_IF_FAILED(AppendSynthPort(device, bus));
  auto* port = static_cast<CKvSynthPort*>(static_cast<IKvSynthPort*>(midiInPorts_.back()));
  // Zeroed first, so a device that gives no information counts as not inactive and its port is
  // switched on.
  KvSynthDeviceInfo info{};
  PlatComPtr<IKvSoftSynthDevice> synth;
  if (SUCCEEDED(device->QueryInterface(IID_IKvSoftSynthDevice, synth.putVoid())) && synth) {
    synth->GetDeviceInfo(&info);
    // The device's texts are freed here with the COM task allocator. Entries it left unfilled are
    // null from the zeroing, which CoTaskMemFree accepts.
    for (LPWSTR t : info.texts) CoTaskMemFree(t);
    synth = nullptr;
  }
  port->SetActive(info.inactive == 0);
  return S_OK;
}

// Matches by pointer identity and returns the first hit, or null for a null device. The result is
// borrowed: no reference is added for the caller.
IKvSynthPort* Mixer::FindMIDIPortByDevice(IKvSoftSynthDevice* device) const {
  for (IUnknown* p : midiInPorts_) {
    auto* port = static_cast<CKvSynthPort*>(static_cast<IKvSynthPort*>(p));
    if (device && port->Device() == device) return port;
  }
  return nullptr;
}

IKvSynthPort* Mixer::LastMidiInPort() const {
  return midiInPorts_.empty() ? nullptr : static_cast<IKvSynthPort*>(midiInPorts_.back());
}

HRESULT Mixer::RemoveSoftSynthPort(IKvSoftSynthDevice* device) {
  IKvSynthPort* found = FindMIDIPortByDevice(device);
  if (!found) return S_FALSE;
  auto* port = static_cast<CKvSynthPort*>(found);
  // Adopting the list's reference before the erase keeps the port alive through the two calls
  // below; it is released on return.
  const auto listed = PlatComPtr<CKvSynthPort>::Adopt(port);  // the list's reference
  // The search cannot miss, since the port was just found in this list.
  midiInPorts_.erase(std::find(midiInPorts_.begin(), midiInPorts_.end(), static_cast<IUnknown*>(found)));
  port->SetBus(nullptr);
  port->SetActive(FALSE);
  return S_OK;
}

// Moves the preview role to the given port, or to the preview synth's own port when null is
// passed. If that is absent too, the role is just cleared.
HRESULT Mixer::SetSynthRouting(IKvSynthPort* port) {
  IKvSynthPort* target = port ? port : previewSynthPort_.get();
  // Only the mixer's own ports carry the preview role: another object
  // handed in by the program is refused.
  if (target && target != previewSynthPort_.get() &&
      std::find(midiInPorts_.begin(), midiInPorts_.end(), static_cast<IUnknown*>(target)) == midiInPorts_.end())
    return E_INVALIDARG;
  if (previewTarget_) {
    // The preview synth's own port keeps its preview mark when the role moves elsewhere.
    if (previewTarget_ != previewSynthPort_) static_cast<CKvSynthPort*>(previewTarget_.get())->SetPreviewTarget(FALSE);
    previewTarget_ = nullptr;
  }
  constexpr DWORD kMidiPreviewPrepared = 0x80;
  // The bit is cleared first and set again only if the new target is already prepared, so it never
  // describes the previous target.
  midiState_ &= ~kMidiPreviewPrepared;
  if (!target) return S_OK;
  auto* synth = static_cast<CKvSynthPort*>(target);
  synth->SetPreviewTarget(TRUE);
  previewTarget_ = PlatComPtr<IKvSynthPort>(target);
  if (synth->State() & kSynthPrepared) midiState_ |= kMidiPreviewPrepared;
  return S_OK;
}

HRESULT Mixer::GetSynthPort(IKvSynthPort** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!previewTarget_) return S_FALSE;
  // QueryInterface gives the caller a reference of its own to release.
  return previewTarget_->QueryInterface(IID_IKvSynthPort, reinterpret_cast<void**>(out));
}

LONG Mixer::PostMIDIPlayerMessage(IKvSynthPort* port, DWORD message, DWORD_PTR value1, DWORD_PTR value2, DWORD flags,
                                  const DWORD_PTR values[4], DWORD_PTR value, const KvBlockInfo* info) {
  // 35-52 belong to the MIDI event callback of the input ports.
  if (message == 28 || message == 29 || (message >= 34 && message <= 52) || message > 67) return 0;
  if (!midiPlayer_) return 0;
  const LONG portId = port ? port->GetPortId() : -1;
  // Works on a copy, so one message's fields do not leak into the next. The record lives on the
  // stack and is valid only during the callback.
  KvMidiPlayerRecord r = midiPlayerRecord_;
  r.port = port;
  r.flags = flags;
  r.value = value;
  for (int i = 0; i < 4; ++i) r.values[i] = values ? values[i] : 0;
  r.tempo = 0.0;
  r.loopStart = -1;
  r.loopLength = -1;
  r.infoSignature = 0;
  if (info) {
    // Each bit of the valid word admits one group of fields. With 0x50 the tempo and the loop are
    // taken, while the signature stays 0 and its flag is not set.
    const DWORD valid = info->At<DWORD>(kBlockInfoValid);
    r.infoTicksPerQuarter = info->At<DWORD>(kBlockInfoTicksPerQuarter);
    r.flags |= kMidiPlayerInfoGiven;
    if (valid & 0x10) {
      r.tempo = info->At<double>(kBlockInfoTempo);
      r.flags |= kMidiPlayerTempoValid;
    }
    if (valid & 0x20) {
      r.infoSignature = info->At<int64_t>(kBlockInfoSignature);
      r.flags |= kMidiPlayerSignatureValid;
    }
    if (valid & 0x40) {
      // A loop from tick 960 to 4800 gives a length of 3840. Without the bit, start and length
      // both stay -1.
      r.loopStart = info->At<int64_t>(kBlockInfoTickLoopStart);
      // A driver's words may be anything: wrap rather than overflow.
      r.loopLength = static_cast<int64_t>(static_cast<uint64_t>(info->At<int64_t>(kBlockInfoTickLoopEnd)) -
                                          static_cast<uint64_t>(r.loopStart));
      r.infoTickLoopOn = info->At<DWORD>(kBlockInfoTickLoopOn);
      r.loopValue = value;
      r.flags |= kMidiPlayerLoopValid;
    }
  }
  // The program is called on the caller's own thread and its answer is passed back unchanged.
  return midiPlayer_(&r, message, midiPlayerContext_, portId, value1, value2);
}

}  // namespace kvengine
