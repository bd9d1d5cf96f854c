// The View menu's docked views: each slot goes to its view's own show call.
#include "shell/dock/dock_views.h"

#include "docked/chopper.h"
#include "docked/cratelogwnd.h"
#include "docked/explorerwnd.h"
#include "docked/groovepool.h"
#include "docked/trackprops/trackprops.h"
#include "mixer/fxview.h"
#include "mixer/mixerwnd.h"
#include "mixer/pluginexplorer.h"
#include "mixer/surroundpanner.h"
#include "mixer/synthprops.h"
#include "shell/appstate.h"

// Views that answer with a BOOL have it turned into S_OK or E_FAIL; the surround panner and the
// synth properties return their own HRESULT unchanged, while the FX view and the plug-in manager
// count as S_OK whatever happened inside them. A slot without a branch also ends in S_OK with
// nothing shown, so success alone does not prove that a view came up; DockView_CanShow answers
// that beforehand.
HRESULT DockView_Show(tKVFRAME*, int slot, BOOL toggle) {
  if (slot == KVMIXER_DOCKSLOT) return MixerWnd_Show(nullptr, FALSE, toggle) ? S_OK : E_FAIL;
  if (slot == KVFXVIEW_DOCKSLOT) {
    FxView_Toggle(nullptr, toggle);
    return S_OK;
  }
  if (slot == KVEXPLORER_DOCKSLOT) return Explorer_Show(toggle) ? S_OK : E_FAIL;
  if (slot == KVCRATELOG_DOCKSLOT) return Cratelog_Show(nullptr, toggle) ? S_OK : E_FAIL;
  if (slot == KVTRACKPROPS_DOCKSLOT) return TrackProps_Show(nullptr, toggle) ? S_OK : E_FAIL;
  if (slot == KVPLUGINMGR_DOCKSLOT) {
    PlugInMgr_Show(nullptr, toggle);
    return S_OK;
  }
  if (slot == KVSURROUNDPANNER_DOCKSLOT) return SurroundPanner_Show(nullptr, toggle, nullptr);
  if (slot == KVCHOPPER_DOCKSLOT) return Chopper_Show(toggle) ? S_OK : E_FAIL;
  if (slot == KVGROOVEPOOL_DOCKSLOT) return GroovePool_Show(nullptr, toggle, static_cast<DWORD>(-1)) ? S_OK : E_FAIL;
  if (slot == KVSYNTHPROPS_DOCKSLOT) return SoftSynthProps_Show(App_State().project, App_State().frameWindow, nullptr, toggle);
  return S_OK;
}

// Names the same ten slots as the branches of DockView_Show; a view added there has to be added
// here too, or it counts as absent.
BOOL DockView_CanShow(int slot) {
  return slot == KVMIXER_DOCKSLOT || slot == KVFXVIEW_DOCKSLOT || slot == KVEXPLORER_DOCKSLOT ||
         slot == KVPLUGINMGR_DOCKSLOT || slot == KVCHOPPER_DOCKSLOT || slot == KVGROOVEPOOL_DOCKSLOT ||
         slot == KVCRATELOG_DOCKSLOT || slot == KVSYNTHPROPS_DOCKSLOT || slot == KVTRACKPROPS_DOCKSLOT ||
         slot == KVSURROUNDPANNER_DOCKSLOT;
}
