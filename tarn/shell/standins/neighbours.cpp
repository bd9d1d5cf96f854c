// Stand-ins for the subsystems this program has no code for yet, each named
// above its group: they succeed doing nothing. A subsystem that lands
// replaces its group with its own functions.
#include "shell/standins/neighbours.h"

#include "docked/explorerwnd.h"
#include "docked/trackprops/trackprops.h"
#include "mixer/fxview.h"
#include "mixer/pluginexplorer.h"

#include "shell/appstate.h"
#include "shell/frame.h"
#include "trackview/trackview.h"
#include "video/cdglue.h"

// The time display's offset.
LONGLONG App_GetTimeDisplayOffset() { return 0; }

// The soft-synth properties window.
BOOL SynthPropsWnd_Exists() { return FALSE; }
void SynthPropsWnd_Forward(void*, int, int) {}
void SynthPropsWnd_OnFrameUpdate(DWORD, DWORD) {}

// The track view's edit commands.
HRESULT TrackView_Command(UINT, void*) { return S_OK; }

// The chopper, the event properties and the groove pool windows.
void ChopperWnd_OnFrameUpdate(DWORD, DWORD) {}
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
  if (slot == KVTRACKPROPS_DOCKSLOT) return TrackProps_Show(nullptr, toggle) ? S_OK : E_FAIL;
  if (slot == KVPLUGINMGR_DOCKSLOT) {
    PlugInMgr_Show(nullptr, toggle);
    return S_OK;
  }
  return S_OK;
}
BOOL DockView_CanShow(int slot) {
  return slot == KVMIXER_DOCKSLOT || slot == KVFXVIEW_DOCKSLOT || slot == KVEXPLORER_DOCKSLOT ||
         slot == KVPLUGINMGR_DOCKSLOT || slot == KVTRACKPROPS_DOCKSLOT;
}

// The project's active mark of the media database client.
void Project_SetActive(tKVPROJECT*, BOOL) {}

// The undo history's drop-down list.
void UndoHistory_TrackMenu(HWND, POINT, BOOL) {}

// Until the track view, mixer and MIDI sync land, their buttons stay
// unchecked and greyed; a project that exists can be rendered.
void MainToolbar_QueryViews(tKVMAINTOOLSTATE* state) {
  *state = tKVMAINTOOLSTATE{};
  state->canRender = App_State().project != nullptr;
  // A project of any length opens the track-at-once burn.
  state->canBurnTrackAtOnce = state->canRender;
  // Only CD track markers make the tracks of a disc burned at once.
  state->canBurnDiscAtOnce = CdGlue_HasTrackMarkers();
  if (const tKVTRACKVIEW* view = TrackView_Main()) state->loopPlayback = TrackView_IsLoopOn(view);
  Sync_ComputeStates(&state->sync);
}

// The track view's in-place time edit.
