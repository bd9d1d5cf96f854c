// Handing the mixer from one current project to the next.
#include "playback/audioconfigadopt.h"

#include "playback/audioconfigapply.h"
#include "playback/busmodel.h"
#include "playback/mixerstate_internal.h"
#include "playback/playctl.h"
#include "project/buses.h"
#include "project/project.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/engine/transport_flat.h"

namespace {

// Moves the mixer from one current project to the next. The old project's difference from the new
// one is worked out first, then its port lists are released, and the new configuration is applied
// with the transport suspended if it was busy. Releasing a list drops one reference per port and,
// for buses, also destroys the nodes hung on them.
void Adopt_ReleaseList(tKVLIST*& list, bool dropNodes) {
  if (!list) return;
  for (LONG i = 0; i < list->count; ++i) {
    auto* port = static_cast<IKVMixerIn**>(list->items)[i];
    if (!port) continue;
    if (dropNodes) {
      // The bus's node list rides in the first word of its user pair.
      DWORD_PTR first = 0, second = 0;
      if (SUCCEEDED(port->GetUserPair(&first, &second)) && first) {
        auto* nodes = reinterpret_cast<tKVLIST*>(first);
        for (LONG k = 0; k < nodes->count; ++k) BusNode_Destroy(static_cast<tKVBUSATTACHMENT**>(nodes->items)[k]);
        KvList_Destroy(nodes);
        // Cleared before the release, since the port may live on in the mixer and would otherwise
        // point to a destroyed list.
        port->SetUserPair(0, 0);
      }
    }
    port->Release();
  }
  KvList_Destroy(list);
  list = nullptr;
}

}  // namespace

void Project_DropBusLists(tKVPROJECT* project) {
  if (!project) return;
  tKVAUDIOCONFIG& c = project->audioConfig;
  Adopt_ReleaseList(c.buses, true);
  Adopt_ReleaseList(c.outputs, false);
  Adopt_ReleaseList(c.inputs, false);
}

HRESULT Project_AdoptAudioConfig(tKVPROJECT* project, tKVPROJECT* previous) {
  if (!project) return E_INVALIDARG;
  DWORD flags = 0;
  if (previous && previous != project) {
    flags = AudioConfig_ChangeMask(previous, &project->audioConfig) | KVCONFIG_RESET;
    Project_DropBusLists(previous);
  }
  // Remembers only a suspension that succeeded here, so a transport that was idle or refused is
  // not resumed below.
  const bool suspended = PlayCtl_IsBusy() && SUCCEEDED(Transport_SuspendEx());
  // Without a different previous project `flags` is still 0, and just these two bits are passed.
  const HRESULT hr = ProjectApplyAudioConfig(project, flags | KVCONFIG_SYNCMIDI | KVCONFIG_PENDINGSTATE);
  if (SUCCEEDED(hr))
    Project_SetDirty(project, KVPROJCHANGE_BUSES | ((flags & KVCONFIG_SYNTHS) ? KVPROJCHANGE_SYNTHS : 0u));
  if (suspended) Transport_ResumeEx(FAILED(hr) ? 1 : 0);
  return hr;
}
