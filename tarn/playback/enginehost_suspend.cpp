/*
 * Asks the engine host's mixer whether its source callback is active and passes suspend or resume
 * on, looking up host and mixer on each call.
 */
#include "playback/enginehost_suspend.h"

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
