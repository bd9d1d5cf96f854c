// Changing a mixer's configuration in place: the main bus's channel layout,
// the audio driver model under it and its formats. Buses, effect chains and
// routing survive; the device threads are stopped around each change.
#include <algorithm>
#include <utility>

#include "tarnk/core/files/strhelpers.h"
#include "tarnk/dsp/kernels/sampletype.h"
#include "tarnk/engine/mixer.h"

namespace kvengine {

namespace {

constexpr DWORD kReconfigEventModel = 0x10;

// An odd channel takes a whole pair, so 5 channels need 3. The cap keeps callers that index
// kKvPairMasks by pair within the table.
DWORD ReconfigPairs(DWORD channels) { return std::min<DWORD>((channels + 1) / 2, std::size(kKvPairMasks)); }

// Each mask has as many bits set as there are channels, for instance four in 0x33. Other counts
// give 0.
DWORD SpeakerMaskFor(DWORD channels) {
  switch (channels) {
    case 2: return 0x3;
    case 4: return 0x33;
    case 6: return 0x3F;
    case 8: return 0xFF;
    default: return 0;
  }
}

// Drops the one reference the list holds on each port. The list is emptied as well, so a second
// call does nothing.
void ReleasePorts(std::vector<IKVMixerIn*>& ports) {
  for (IKVMixerIn* p : ports) p->Release();
  ports.clear();
}

}  // namespace

HRESULT Mixer::SetConfiguration(EMIXERTYPE type, DWORD channels) {
  if (!(EngineWord() & kMixerEngineInitialised)) return E_UNEXPECTED;
  if (type == type_ && channels == channels_) return KVS_NOTHINGDONE;
  if (mainSub_.empty() || hardware_.empty()) return E_UNEXPECTED;
  const bool suspend = (EngineWord() & kMixerEngineStreamsStarted) != 0;
  if (suspend) {
    // The engine must stand still before any route changes. A failure here returns with the old
    // layout untouched.
    const HRESULT hr = road_.SuspendEngine();
    if (FAILED(hr)) return hr;
  }
  auto* main = static_cast<CKvMixerBus*>(mainSub_[0]);
  const DWORD newPairs = ReconfigPairs(channels);
  // The loop covers the larger of the old and new layouts, so pairs that disappear are visited
  // too. Going from 6 channels to 2 gives newPairs 1 and pairs 3: pair 0 stays, pairs 1 and 2 are
  // routed to nothing.
  const DWORD pairs = std::max(ReconfigPairs(channels_), newPairs);
  for (DWORD k = 0; k < pairs; ++k) {
    const DWORD mask = kKvPairMasks[k];
    if (k < newPairs) {
      // A pair that already has an output keeps it, so routing set up earlier survives. A new pair
      // takes the output of its own number, or the last output when there are fewer.
      if (!main->Output(mask)) {
        const size_t output = std::min<size_t>(k, hardware_.size() - 1);
        main->Route(static_cast<CKvMixerPort*>(hardware_[output]), mask);
      }
    } else {
      main->Route(nullptr, mask);
    }
  }
  type_ = type;
  channels_ = channels;
  // The play road and its recording part hold their own copies of the type, which have to change
  // while the engine is still stopped.
  road_.Context().mixerType = type;
  road_.Context().record.mixerType = type;
  return suspend ? road_.ResumeEngine() : S_OK;
}

HRESULT Mixer::SetDriverModel(AUDIODRVMODEL model, LPCWSTR name, DWORD) {
  // These two models work on a mixer that is not yet initialised, skip the test for an unchanged
  // model, and send no engine event at the end.
  const bool surroundModel = model == 11 || model == 12;
  if (!surroundModel && !(EngineWord() & kMixerEngineInitialised)) return E_UNEXPECTED;
  if (!surroundModel) {
    AUDIODRVMODEL current = static_cast<AUDIODRVMODEL>(-1);
    WCHAR currentName[256] = {};
    GetDriverModelAndName(&current, currentName, 256);
    // For models 0, 1 and 13 the model alone decides and the name is ignored. The others must
    // match by name as well, with a null name compared as an empty one.
    if (model == current &&
        (model == 0 || model == 1 || model == 13 || KvStrCmp(name ? name : u"", currentName) == 0))
      return KVS_NOTHINGDONE;
  }
  if (!owner_) return E_UNEXPECTED;
  PlatComPtr<IMixerDriverModel> object;
  HRESULT hr = owner_->GetDriverModel(model, name, object.put());
  if (FAILED(hr) || !object) return hr;

  // The new model's outputs and inputs are made before anything of the old
  // model is let go, so that a failure leaves the mixer whole on its old model.
  PlatComPtr<IKvMultiPortDevice> c;
  PlatComPtr<IKvAudioDriverClass> b;
  PlatComPtr<IKvAudioDriverList> a;
  // The interfaces are tried in a fixed order and the first one found is used, so exactly one of
  // c, b and a is set past the check below.
  hr = object->QueryInternalInterface(IID_IKvMultiPortDevice, c.putVoid());
  if (FAILED(hr) || !c) hr = object->QueryInternalInterface(IID_IKvAudioDriverClass, b.putVoid());
  if (!c && (FAILED(hr) || !b))
    hr = object->QueryInternalInterface(IID_IKvAudioDriverList, a.putVoid());
  if (!a && !b && !c) return FAILED(hr) ? hr : E_NOINTERFACE;

  // An ordinary model also suspends when the graph is merely connected or its inputs are open; the
  // two special models do so only for started streams.
  const bool suspend = surroundModel ? (EngineWord() & kMixerEngineStreamsStarted) != 0
                                     : ((EngineWord() & kMixerEngineStreamsStarted) ||
                                        (TransportWord() & (kMixerTransportConnected | kMixerTransportInputs)));
  if (suspend) road_.SuspendEngine();

  std::vector<IKVMixerIn*> outputs;
  std::vector<IKVMixerIn*> inputs;
  std::vector<PlatComPtr<CKvRecordInput>> roadInputs;
  hr = MakeHardwareOutputs(a.get(), b.get(), c.get(), outputs);
  if (SUCCEEDED(hr) && outputs.empty()) hr = E_UNEXPECTED;  // nothing to play into
  if (SUCCEEDED(hr)) hr = MakeRecordInputs(a.get(), b.get(), c.get(), inputs, roadInputs);
  // Rollback: the new ports go first, then the interfaces they were made from are closed. The
  // members still describe the old model, so the engine can resume on it.
  if (FAILED(hr)) {
    ReleasePorts(outputs);
    ReleasePorts(inputs);
    roadInputs.clear();
    if (b) {
      b->Close();
      b.Reset();
    }
    if (c) {
      c->Unacquire();
      c.Reset();
    }
    a.Reset();
    if (suspend) road_.ResumeEngine();
    return hr;
  }

  // The old model's interfaces go.
  driverA_.Reset();
  if (driverB_) {
    driverB_->Close();
    driverB_.Reset();
  }
  driverD_.Reset();
  if (driverC_) {
    driverC_->Unacquire();
    driverC_.Reset();
  }
  driverA_ = std::move(a);
  driverB_ = std::move(b);
  driverC_ = std::move(c);
  driverD_ = nullptr;
  if (driverB_) driverB_->SetTag(notifyWindow_);
  if (driverC_) {
    // driverD_ is another interface of the same device, so it exists only alongside driverC_ and
    // stays null for the other kinds of driver.
    driverC_->QueryInterface(IID_IKvDeviceTransport, driverD_.putVoid());
    driverC_->SetTag(notifyWindow_);
    if (surroundModel) {
      driverC_->SetBufferTime(prefTimes_[0]);
      driverC_->SetSettingsContext(SpeakerMaskFor(channels_));
    }
  }
  road_.SetDriverClass(driverB_.get());
  road_.SetDevice(driverC_.get());

  std::vector<CKvHardwarePort*> ports;
  for (IKVMixerIn* p : outputs) ports.push_back(static_cast<CKvHardwarePort*>(p));
  road_.ReplaceHardwarePorts(ports);
  road_.ReplaceRecordInputs(roadInputs);
  roadInputs.clear();
  // After the swaps the local lists hold the old ports. Their references are kept until every bus
  // has been routed away from them, and ReleasePorts drops them near the end.
  hardware_.swap(outputs);
  recordInputs_.swap(inputs);

  // Every bus that played into an old output is routed onto the new ones.
  if (!mainSub_.empty()) {
    auto* main = static_cast<CKvMixerBus*>(mainSub_[0]);
    // With 6 channels and two outputs, pair 0 goes to output 0 and pairs 1 and 2 both go to output
    // 1. Masks beyond the layout are cleared, and the sub buses feed the main bus, not a device.
    const DWORD pairs = ReconfigPairs(channels_);
    for (DWORD k = 0; k < pairs; ++k)
      main->Route(static_cast<CKvMixerPort*>(hardware_[std::min<size_t>(k, hardware_.size() - 1)]), kKvPairMasks[k]);
    for (DWORD k = pairs; k < std::size(kKvPairMasks); ++k) main->Route(nullptr, kKvPairMasks[k]);
    for (size_t i = 1; i < mainSub_.size(); ++i) static_cast<CKvMixerBus*>(mainSub_[i])->Route(main, 0x3);
  }
  if (previewBus_) {
    static_cast<CKvMixerBus*>(previewBus_.get())->Route(static_cast<CKvMixerPort*>(hardware_[0]), 0x3);
    static_cast<CKvHardwarePort*>(static_cast<CKvMixerPort*>(hardware_[0]))->SetCarriesPreview(TRUE);
  }

  ReleasePorts(outputs);
  ReleasePorts(inputs);
  if (surroundModel) return suspend ? road_.ResumeEngine() : S_OK;
  // Sent before the resume, so the event goes out while a suspended engine is still stopped.
  road_.NotifyEngineEvent(kReconfigEventModel);
  if (suspend) road_.ResumeEngine();
  return S_OK;
}

HRESULT Mixer::SetFormats(const WAVEFORMATEX* mixing, const WAVEFORMATEX* device) {
  if (!mixing || !device) return E_POINTER;
  const bool mixingChanged = !KvAudio_IsEqualFormat(mixing, &mixingFormat_);
  const bool deviceChanged = !KvAudio_IsEqualFormat(device, &deviceFormat_);
  if (!mixingChanged && !deviceChanged) return S_OK;
  // Remembers how the engine was stopped, since started streams are suspended but a graph that is
  // only connected is taken apart, and CloseFrame needs to know which.
  BusFrame frame = BusFrame::None;
  if (EngineWord() & kMixerEngineStreamsStarted) {
    road_.SuspendEngine();
    frame = BusFrame::Suspended;
  } else if (TransportWord() & (kMixerTransportConnected | kMixerTransportInputs)) {
    road_.DisconnectRenderGraph();
    frame = BusFrame::Disconnected;
  }
  if (mixingChanged) {
    mixingFormat_ = *mixing;
    road_.Context().SetFormat(*mixing);
  }
  HRESULT last = S_OK;
  if (deviceChanged) {
    deviceFormat_ = *device;
    road_.Context().deviceFormat = *device;
    // After the first refusal the remaining ports are not asked, though the new format stays
    // stored in the mixer and the road's context.
    for (IKVMixerIn* p : hardware_)
      if (SUCCEEDED(last)) last = p->SetFormat(&deviceFormat_);
    recordFormat_ = *device;
    for (IKVMixerIn* p : recordInputs_)
      if (SUCCEEDED(last)) last = p->SetFormat(&recordFormat_);
  }
  if (frame == BusFrame::None) return last;
  const HRESULT closed = CloseFrame(frame);
  // A port's refusal is not hidden by a frame that closed cleanly.
  return (FAILED(closed) || SUCCEEDED(last)) ? closed : last;
}

// The buffering the devices open with from now on: the play road's (each
// output port opens its device with it), and the driver's, with the running
// streams suspended around the change.
HRESULT Mixer::SetBufferTime(int64_t time) {
  const bool suspend = (EngineWord() & kMixerEngineStreamsStarted) != 0;
  if (suspend) road_.SuspendEngine();
  bufferTime_ = time;
  road_.Context().latencyTime = time;
  HRESULT hr = S_OK;
  if (driverC_)
    hr = driverC_->SetBufferTime(time);
  else if (driverB_)
    hr = driverB_->SetBufferTime(time);
  if (suspend) road_.ResumeEngine();
  // A driver that does not implement the call is no failure: the time is already stored for the
  // output ports to open with.
  return hr == E_NOTIMPL ? S_OK : hr;
}

}  // namespace kvengine
