// The mixer's play slots: preparation, the output device, the streams and
// the main loop, all carried out by its play road over its mixing graph.
#include "tarnk/engine/midiinport.h"
#include "tarnk/engine/mixer.h"
#include "tarnk/engine/playconfig.h"
#include "tarnk/engine/synthport.h"

namespace kvengine {

HRESULT Mixer::ActivateDevice(DWORD active) { return road_.ActivateDevice(active ? TRUE : FALSE); }

HRESULT Mixer::PreparePlay(IUnknown* client, tMIXERPLAYCONFIG* config) {
  if (config) {
    midiPlayer_ = reinterpret_cast<KVMIDIPLAYERCALLBACK>(config->midiPlayer);
    midiPlayerContext_ = config->midiPlayerContext;
  }
  HRESULT hr = road_.PreparePlay(client, config);
  if (SUCCEEDED(hr) && config) {
    SetPortEventCallback(config->portEvent, reinterpret_cast<DWORD_PTR>(config->portEventContext));
    // MIDI arriving at the input ports goes to the program's MIDI event callback.
    for (IUnknown* p : midiOutPorts_)
      static_cast<CKvMIDIInputPort*>(static_cast<IKVMixerMIDIOut*>(p))
          ->SetClient(reinterpret_cast<KVMIDIEVENTCALLBACK>(config->midiEvent), config->midiEventContext);
    if (config->midiEvent) OpenMidiInputs();
  }
  // The synth ports in the list are prepared with the play (those added
  // later prepare as they come).
  if (SUCCEEDED(hr) && midiPlayer_ && !midiInPorts_.empty()) {
    const LONG r = BeginMidiSources(midiPlayer_, midiPlayerContext_, kMidiSourcesAllCaps);
    if (r < 0) {
      EndMidiSources();
      road_.UnpreparePlay();
      return r;
    }
  }
  return hr;
}

HRESULT Mixer::UnpreparePlay() {
  SetPortEventCallback(nullptr, 0);
  DisarmMidiInputs();
  CloseMidiInputs();
  for (IUnknown* p : midiOutPorts_) static_cast<CKvMIDIInputPort*>(static_cast<IKVMixerMIDIOut*>(p))->SetClient(nullptr, nullptr);
  for (IUnknown* p : midiInPorts_) {
    auto* port = static_cast<CKvSynthPort*>(static_cast<IKvSynthPort*>(p));
    if ((port->State() & (kSynthActive | kSynthPrepared)) == (kSynthActive | kSynthPrepared)) port->Unprepare();
  }
  return road_.UnpreparePlay();
}

HRESULT Mixer::StartEngineStreams() { return road_.StartEngineStreams(); }

HRESULT Mixer::StopEngineStreams() { return road_.StopEngineStreams(); }

// The caller's record is read only: the road raises a short length in its own copy.
HRESULT Mixer::SetLoop(int64_t position, int64_t, DWORD kind, const _tag_looppoint* loop) {
  if (!loop) return road_.SetLoop(position, kind, nullptr);
  _tag_looppoint copy = *loop;
  return road_.SetLoop(position, kind, &copy);
}

HRESULT Mixer::GetLoop(_tag_looppoint* out) { return road_.GetLoop(out); }

}  // namespace kvengine
