// The engine host's answers to the track model's questions. A MIDI track's
// port is one of the engine host's MIDI outputs: a soft synth's output
// stands for the synth's mixer input, any other output for itself.
#include "playback/trackengine_install.h"

#include "platform/com/unknown.h"
#include "playback/enginecallbacks.h"
#include "playback/enginehost.h"
#include "playback/midiports.h"
#include "project/buses.h"
#include "tarnk/engine/imixerin.h"
#include "tracks/track.h"

namespace {

HRESULT TrackEngineInstall_PortMixer(tKVPROJECT*, LONG port, IUnknown** out) {
  *out = nullptr;
  IKvSynthPort* output = Engine_GetMidiOut(port);
  if (!output) return E_FAIL;
  if (Engine_MidiPortKind(output, nullptr) == kMidiPortKindSoftSynth) {
    IKVMixerIn* in = nullptr;
    if (SUCCEEDED(output->QueryInternalInterface(IID_IKVMixerIn, reinterpret_cast<void**>(&in))) && in) {
      *out = in;  // the reference the query added goes to the caller
      return S_OK;
    }
  }
  output->AddRef();
  *out = output;
  return S_OK;
}

// A synth's mixer input answers as a soft synth; an output port by its kind.
DWORD TrackEngineInstall_MixerKind(IUnknown* mixer) {
  PlatComPtr<IKvSynthPort> output;
  if (SUCCEEDED(mixer->QueryInterface(IID_IKvSynthPort, output.putVoid())) && output)
    return Engine_MidiPortKind(output.get(), nullptr);
  PlatComPtr<IKVMixerIn> in;
  if (SUCCEEDED(mixer->QueryInterface(IID_IKVMixerIn, in.putVoid())) && in) return KVTRACK_MIXERSOFTSYNTH;
  return 0;
}

// Output bus 0 is the main bus, n audio bus n.
LONG TrackEngineInstall_BusPort(tKVPROJECT* project, LONG outputBus) {
  IKVMixerIn* bus = outputBus <= 0 ? Project_GetMainBus(project) : Project_GetAudioBus(project, outputBus - 1);
  return bus ? bus->GetPortNumber() : -1;
}

tKVTRACKENGINE TrackEngineInstall_Table() {
  // Every kind of track is mixed through the engine's one source callback
  // with the playing context; the port tells the callback which source.
  const tKVMIXTARGET source{reinterpret_cast<void (*)()>(&Engine_SourceCallback), Engine_Context()};
  tKVTRACKENGINE e{};
  e.getPortMixer = TrackEngineInstall_PortMixer;
  e.mixerKind = TrackEngineInstall_MixerKind;
  e.busPort = TrackEngineInstall_BusPort;
  e.audioSource = e.softSynth = e.midi = e.fallback = source;
  return e;
}

}  // namespace

void TrackEngine_Install() {
  const tKVTRACKENGINE engine = TrackEngineInstall_Table();
  Track_SetEngine(&engine);
}

void TrackEngine_Uninstall() { Track_SetEngine(nullptr); }
