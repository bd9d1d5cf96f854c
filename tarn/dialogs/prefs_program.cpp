// What an applied preference change reaches in the running program. The
// subsystems named here that have no reaction yet (reader pools, the
// monitor API, the tempo slider) are left null.
#include "dialogs/prefs_program.h"

#include "dialogs/prefsheet.h"
#include "docked/cratelogwnd.h"
#include "host/services.h"
#include "platform/window/paint.h"
#include "playback/enginehost.h"
#include "playback/syncctl.h"
#include "prefs/prefs_fileio.h"
#include "project/projcurrent.h"
#include "project/project.h"
#include "project/tracklist_items.h"
#include "shell/appskin.h"
#include "shell/appstate.h"
#include "shell/openlist.h"
#include "shell/strings.h"
#include "tarnk/engine/mixerprefs.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/skins/kvwheel.h"
#include "trackview/tracklist_tempo.h"
#include "trackview/trackview.h"
#include "video/videodevices.h"

namespace {

constexpr DWORD kPrefsProgramPortsClosedId = 130;

HWND PrefsProgram_Frame() { return Host_FrameWindow(); }

// The engine reads "Keep Audio Ports Open" as its own id 130, the inverse;
// the mixer takes the new word, and the engine's record is pulled again.
void PrefsProgram_KeepPortsOpen(BOOL) {
  CEngineHost* host = EngineHost_Get();
  IKVMixer* mixer = host ? host->Mixer() : nullptr;
  if (!mixer) return;
  DWORD words[2] = {};
  if (Engine_PrefCallback(mixer, nullptr, kPrefsProgramPortsClosedId, words) == S_OK)
    mixer->SetPref(kPrefsProgramPortsClosedId, words);
  Mixer_SetMixerPrefs(&Engine_PrefCallback, nullptr);
}

void PrefsProgram_RedrawFrame() {
  if (HWND frame = PrefsProgram_Frame()) RedrawWindow(frame, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

const tKVPREFSAPPLYSERVICES kPrefsProgramServices = {
    /*noWindow*/ []() -> BOOL { return App_HasMode(APPMODE_NOWINDOW); },
    /*saveRecentList*/ nullptr,  // the reload below stores the list first
    /*loadRecentList*/ []() { Mru_ApplySettings(); },
    /*updateMonitorApi*/ nullptr,
    /*applySyncSettings*/ []() { PlayCtl_ApplySyncSettings(); },
    /*applyReaderPrefs*/ nullptr,
    /*reloadSkin*/
    []() {
      AppSkin_LoadProgram();
      PrefsProgram_RedrawFrame();
    },
    /*invalidateTrackView*/
    []() {
      if (tKVTRACKVIEW* view = TrackView_Main()) TrackView_InvalidateAll(view, 0);
    },
    /*externalMonitor*/
    [](LPCWSTR, BOOL enabled) {
      if (enabled) VideoDrivers_RefreshAll();
    },
    /*updateProjectLength*/
    []() {
      if (tKVPROJECT* project = Project_GetCurrent()) Project_UpdateLength(project, TRUE);
    },
    /*updateTempoSlider*/ TrackView_UpdateTempoSlider,
    /*applyPreviewPref*/ nullptr,
    /*applyRelatedFilesPref*/ nullptr,
    /*setTracksOption*/ nullptr,
    /*setEnvelopeColor*/ nullptr,
    /*setTrackColor*/ nullptr,
    /*message*/
    [](UINT id, UINT type) -> int { return KvMessageBox(PrefsProgram_Frame(), App_String(id), nullptr, type); },
    /*restartNow*/
    []() {
      App_RequestRestart();
      if (HWND frame = PrefsProgram_Frame()) PostMessageW(frame, WM_CLOSE, 0, 0);
    },
    /*redrawFrame*/ PrefsProgram_RedrawFrame,
    /*updateWheel*/ [](BOOL advanced) { KvWheel_UpdatePrefs(advanced ? 1 : 0); },
    /*updateLook*/ nullptr,
    /*writeFileIoSettings*/ Prefs_WriteFileIoSettings,
    /*keepPortsOpen*/ PrefsProgram_KeepPortsOpen,
};

}  // namespace

void Prefs_InstallProgramServices() { Prefs_SetApplyServices(&kPrefsProgramServices); }

int Prefs_ShowProgram(HWND owner, UINT dialogId) {
  Prefs_InstallProgramServices();
  const int shown = Prefs_Show(owner, &g_kvPrefs, dialogId);
  // The media database window's line follows its switch.
  Cratelog_RefreshMessage();
  return shown;
}
