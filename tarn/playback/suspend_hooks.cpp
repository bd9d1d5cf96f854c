// What the tempo map, the suspension code and the undo job ask of the
// running transport, installed once the engine exists: until then each of
// them answers "nothing plays" from its own defaults.
#include "playback/suspend.h"

#include "playback/enginehost.h"
#include "playback/enginehost_suspend.h"
#include "playback/fxtempo.h"
#include "playback/playctl.h"
#include "playback/rewiremode.h"
#include "playback/syncctl.h"
#include "project/project.h"
#include "project/undo/undocmd.h"
#include "tracks/tempomap.h"

namespace {

BOOL SuspendHooks_IsLiveTempoEdit() { return PlayCtl_GetLiveTempoEdit(nullptr, nullptr); }

// Hosted effects follow the map of the current project only.
void SuspendHooks_TempoChanged(KvTarn_TempoMap* map) {
  const tKVPROJECT* current = Project_GetCurrent();
  if (current && &current->tempoMap == map) FxTempo_Update(map);
}

HRESULT SuspendHooks_ToggleSync() { return Sync_ToggleExternal(Project_GetCurrent()); }

// The undo job stops what runs with the device suspended; it activates the
// device once for every stop it counted.
HRESULT SuspendHooks_StopAll() { return PlayCtl_StopAll(1); }
void SuspendHooks_ActivateDevice() { Engine_ActivateDevice(TRUE); }
HRESULT SuspendHooks_SuspendMixer() { return Engine_SetMixerSuspended(FALSE); }
HRESULT SuspendHooks_ResumeMixer() { return Engine_SetMixerSuspended(TRUE); }
void SuspendHooks_SaveTempo(tKVPROJECT* project) { PlayCtl_SaveTempoPositions(project); }
void SuspendHooks_RestoreTempo(tKVPROJECT* project) { PlayCtl_RestoreTempoPositions(project); }

}  // namespace

void PlayCtl_InstallHooks() {
  static const KvTarn_TempoHost tempo = {&Engine_IsReWireDeviceMode, &PlayCtl_IsPlaying,
                                         &SuspendHooks_IsLiveTempoEdit, &SuspendHooks_TempoChanged};
  TempoMap_SetHost(&tempo);
  static const tKVSYNCHOOKS sync = {&Sync_IsArmed, &SuspendHooks_ToggleSync};
  PlayCtl_SetSyncHooks(&sync);
  tKVUNDOTRANSPORT undo{};
  undo.isRecording = &PlayCtl_IsRecording;
  undo.stopRecording = &SuspendHooks_StopAll;
  undo.isMixerBusy = &Engine_IsMixerSlot9Set;
  undo.isTransportBusy = &PlayCtl_IsBusy;
  undo.isPreviewing = &PlayCtl_IsPreviewing;
  undo.stopAll = &SuspendHooks_StopAll;
  undo.suspendMixer = &SuspendHooks_SuspendMixer;
  undo.resumeMixer = &SuspendHooks_ResumeMixer;
  undo.saveTempoPositions = &SuspendHooks_SaveTempo;
  undo.restoreTempoPositions = &SuspendHooks_RestoreTempo;
  undo.activateDevice = &SuspendHooks_ActivateDevice;
  UndoCmd_SetTransport(&undo);
}

void PlayCtl_RemoveHooks() {
  UndoCmd_SetTransport(nullptr);
  PlayCtl_SetSyncHooks(nullptr);
  TempoMap_SetHost(nullptr);
}
