// The mixer's way into the effect chain window: the one selected strip's
// bus, when it has an effect chain.
#include "mixer/fxview.h"
#include "mixer/mixerstrip.h"
#include "platform/com/unknown.h"
#include "project/buses.h"
#include "project/fxsources.h"
#include "project/projcurrent.h"
#include "tarnk/engine/imixerin.h"

LONG MixerWnd_OpenSelectedBusFx() {
  tKVPROJECT* project = Project_GetCurrent();
  if (!project) return 0;
  IKVMixerIn* chosen = nullptr;
  LONG selected = 0;
  const LONG count = Project_GetBusListCount(project);
  for (LONG i = 0; i < count; ++i) {
    IKVMixerIn* bus = Project_GetBus(project, i);
    const tKVMIXERSTRIP* strip = bus ? MixerStrip_Get(bus, FALSE) : nullptr;
    if (!strip || !(strip->saved[3] & KVSTRIPF_SELECTED)) continue;
    ++selected;
    chosen = bus;
  }
  if (selected != 1 || chosen == Project_GetPreviewBus(project)) return 0;
  PlatComPtr<IUnknown> chain;
  if (FAILED(chosen->GetEffectChain(chain.put())) || !chain) return 0;
  chain = nullptr;
  return FxChain_OpenForBus(chosen, 0, 0);
}
