// Stand-ins for the subsystems this program has no code for yet, each named
// above its group: they succeed doing nothing. A subsystem that lands
// replaces its group with its own functions.
#include "shell/standins/neighbours.h"

#include "docked/explorerwnd.h"
#include "mixer/fxview.h"
#include "mixer/pluginexplorer.h"

#include "shell/frame.h"

// The time display's offset.
LONGLONG App_GetTimeDisplayOffset() { return 0; }

// The soft-synth properties window.
BOOL SynthPropsWnd_Exists() { return FALSE; }
void SynthPropsWnd_Forward(void*, int, int) {}
void SynthPropsWnd_OnFrameUpdate(DWORD, DWORD) {}

// The chopper, the track and event properties and the groove pool windows.
void ChopperWnd_OnFrameUpdate(DWORD, DWORD) {}
void TrackPropsWnd_OnFrameUpdate(DWORD, DWORD) {}
void EventPropsWnd_OnFrameUpdate(DWORD, DWORD) {}
LRESULT GroovePoolWnd_OnFrameUpdate(DWORD, DWORD) { return 0; }

// Autosave and recovery.
BOOL Autosave_FoundRecovery() { return FALSE; }

// The docked views of the View menu.
HRESULT DockView_Show(tKVFRAME*, int slot, BOOL toggle) {
  if (slot == KVMIXER_DOCKSLOT) return MixerWnd_Show(nullptr, FALSE, toggle) ? S_OK : E_FAIL;
  if (slot == KVFXVIEW_DOCKSLOT) {
    FxView_Toggle(nullptr, toggle);
    return S_OK;
  }
  if (slot == KVEXPLORER_DOCKSLOT) return Explorer_Show(toggle) ? S_OK : E_FAIL;
  if (slot == KVPLUGINMGR_DOCKSLOT) {
    PlugInMgr_Show(nullptr, toggle);
    return S_OK;
  }
  return S_OK;
}
BOOL DockView_CanShow(int slot) {
  return slot == KVMIXER_DOCKSLOT || slot == KVFXVIEW_DOCKSLOT || slot == KVEXPLORER_DOCKSLOT ||
         slot == KVPLUGINMGR_DOCKSLOT;
}

// The project's active mark of the media database client.
void Project_SetActive(tKVPROJECT*, BOOL) {}

// The undo history's drop-down list.
void UndoHistory_TrackMenu(HWND, POINT, BOOL) {}


// The track view's in-place time edit.
