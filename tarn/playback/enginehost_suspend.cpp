// What the undo job asks of the engine host's mixer before a step that
// changes buses, effects or media: whether the mixer is busy with the
// program's sources, and a suspension around the change.
#include "playback/enginehost.h"

BOOL Engine_IsMixerSlot9Set() {
  CEngineHost* host = EngineHost_Get();
  IKVMixer* mixer = host ? host->Mixer() : nullptr;
  return mixer && mixer->IsSourceCallbackActive() == S_OK ? TRUE : FALSE;
}

HRESULT Engine_SetMixerSuspended(BOOL resume) {
  CEngineHost* host = EngineHost_Get();
  IKVMixer* mixer = host ? host->Mixer() : nullptr;
  if (!mixer) return E_UNEXPECTED;
  return resume ? mixer->Resume() : mixer->Suspend();
}
