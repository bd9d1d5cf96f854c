// The mixer's play slots: preparation, the output device, the streams and
// the main loop, all carried out by its play road over its mixing graph.
#include "tarnk/engine/mixer.h"
#include "tarnk/engine/playconfig.h"

namespace kvengine {

HRESULT Mixer::ActivateDevice(DWORD active) { return road_.ActivateDevice(active ? TRUE : FALSE); }

HRESULT Mixer::PreparePlay(IUnknown* client, tMIXERPLAYCONFIG* config) {
  if (config) {
    midiPlayer_ = reinterpret_cast<KVMIDIPLAYERCALLBACK>(config->midiPlayer);
    midiPlayerContext_ = config->midiPlayerContext;
  }
  const HRESULT hr = road_.PreparePlay(client, config);
  if (SUCCEEDED(hr) && config)
    SetPortEventCallback(config->portEvent, reinterpret_cast<DWORD_PTR>(config->portEventContext));
  return hr;
}

HRESULT Mixer::UnpreparePlay() {
  SetPortEventCallback(nullptr, 0);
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
