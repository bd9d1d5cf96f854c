// Mute and solo toggles of mixer buses: mute and solo exclude each other on
// one bus, and an exclusive toggle clears the same state on every other bus
// (the preview bus keeps its own).
#include "mixer/mixerbus.h"

#include "project/buses.h"
#include "project/project.h"
#include "project/renderedtemps.h"
#include "tarnk/engine/imixerin.h"

namespace {

constexpr DWORD kMixerBusMixChanged = 0x8000u;
// Buses of this type change only themselves, even exclusively.
constexpr DWORD kMixerBusSelfOnlyType = 6u;

// S_OK from the engine's queries means the state is on.
bool MixerBus_IsOn(IKVMixerIn* bus, bool solo) { return (solo ? bus->IsNotSoloed() : bus->IsNotMuted()) == S_OK; }

HRESULT MixerBus_Set(IKVMixerIn* bus, bool solo, BOOL on) { return solo ? bus->SetSolo(on) : bus->SetMute(on); }

BOOL MixerBus_Toggle(tKVPROJECT* project, IKVMixerIn* bus, BOOL exclusive, bool solo) {
  if (!bus) return FALSE;
  const BOOL on = MixerBus_IsOn(bus, solo) ? FALSE : TRUE;
  if (FAILED(MixerBus_Set(bus, solo, on))) return FALSE;
  // Mute and solo exclude each other on one bus.
  if (on && MixerBus_IsOn(bus, !solo)) MixerBus_Set(bus, !solo, FALSE);
  const bool own = bus->GetBusType() == kMixerBusSelfOnlyType;
  if (exclusive && project && !own) {
    for (LONG i = 0; i < Project_GetBusListCount(project); ++i) {
      IKVMixerIn* other = Project_GetBus(project, i);
      if (!other || other == bus || other->GetBusType() == KVBUS_PREVIEW) continue;
      if (MixerBus_IsOn(other, solo)) MixerBus_Set(other, solo, FALSE);
    }
  }
  // The mix changed: a disc image rendered before it is stale.
  Project_DiscardRenderedTemps(project);
  if (project) Project_SetDirty(project, kMixerBusMixChanged);
  return TRUE;
}

}  // namespace

BOOL MixerBus_ToggleMute(tKVPROJECT* project, IKVMixerIn* bus, BOOL exclusive) {
  return MixerBus_Toggle(project, bus, exclusive, false);
}

BOOL MixerBus_ToggleSolo(tKVPROJECT* project, IKVMixerIn* bus, BOOL exclusive) {
  return MixerBus_Toggle(project, bus, exclusive, true);
}
