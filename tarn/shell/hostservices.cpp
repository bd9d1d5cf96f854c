// The shell's answers to the code below it (host/services.h): its state, its
// update words, its boxes, its list chooser and its strings. Installed when
// the shell's code is linked, so tools and tests that never start the
// program still get the program's answers, and again at start-up.
#include "dialogs/jobprogress.h"
#include "host/services.h"
#include "mixer/mixerwnd.h"
#include "mixer/surroundkeys.h"
#include "platform/msgbox.h"
#include "platform/threads/thread.h"
#include "playback/enginehost.h"
#include "playback/playctl.h"
#include "playback/previewctl.h"
#include "project/buses.h"
#include "shell/appstate.h"
#include "shell/frame.h"
#include "shell/listchooser.h"
#include "shell/playctl_follow.h"
#include "shell/standins/neighbours.h"
#include "shell/statusbar.h"
#include "shell/timedisplay.h"
#include "shell/strings.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/core/errors/errorhandler.h"
#include "trackview/tracklist.h"
#include "trackview/trackview.h"

namespace {

// The tracks of the project are repaired whether or not a view shows it;
// the view showing it also repairs its headers' mode.
BOOL HostSvc_BusRemoved(tKVPROJECT* project, DWORD busType, LONG index, LONG oldCount, BOOL recordUndo) {
  // A null project, a negative index or a bus type other than audio and effect is refused with
  // FALSE before any track is touched.
  if (!project || index < 0 || (busType != KVBUS_AUDIO && busType != KVBUS_EFFECT)) return FALSE;
  tKVTRACKVIEW* view = TrackView_Main();
  // A main view that shows another project counts as no view: its send mode and sliders belong to
  // buses that did not change.
  if (view && view->project != project) view = nullptr;
  if (busType == KVBUS_AUDIO) {
    // The project's tracks are repaired first, view or not; the send mode of the view's headers
    // follows, so it is settled against tracks already repaired.
    TrackList_RepairBusTracks(project, index, recordUndo);
    if (view) TrackList_RepairBusSendMode(view, oldCount);
  } else {
    TrackList_RepairFxBusTracks(project, index, oldCount, recordUndo);
    // The audio branch passes oldCount as it came, this one passes one less and stops at zero: 3
    // gives 2, while 1 and 0 both give 0.
    if (view) TrackList_RepairFxSendMode(view, oldCount > 1 ? oldCount - 1 : 0);
  }
  // The sends moved under the sliders even where the mode stayed.
  if (view) TrackHeader_ReloadAllSliders(view);
  return TRUE;
}

BOOL HostSvc_BusCountReduced(tKVPROJECT* project, LONG newCount) {
  // Zero is a valid new count and goes through; only a negative one is refused.
  if (!project || newCount < 0) return FALSE;
  tKVTRACKVIEW* view = TrackView_Main();
  if (view && view->project == project) {
    // Just one of the two repairs runs. With the project on show the view's own call does the
    // work; otherwise the tracks are repaired directly. HostSvc_BusRemoved differs: it repairs the
    // tracks in both cases and then the view.
    TrackList_OnBusCountReduced(view, newCount);
    TrackHeader_ReloadAllSliders(view);
  } else {
    TrackList_RepairBusCountTracks(project, newCount);
  }
  return TRUE;
}

// The lambdas read App_State() at each call, so the table itself can stay constant and still
// answer with the current project, frame or mode. Designated initialisers must follow the order in
// which tKVHOSTSERVICES declares its members, so a new entry goes in at its declared place.
const tKVHOSTSERVICES kShellServices = {
    .frameWindow = [] { return App_State().frameWindow; },
    .frame = [] { return App_State().frame; },
    .modalWindow = [] { return App_State().modal; },
    .mode = [] { return App_State().mode; },
    .guiThreadId = [] { return App_State().guiThreadId; },
    .root = [] { return App_State().root; },
    .language = [] { return App_State().lang; },
    .displayName = []() -> LPCWSTR { return App_State().displayName; },
    .instance = [] { return App_State().instance; },
    .pluginRoot = [] { return App_State().pluginRoot; },
    .setMode = App_SetMode,
    .currentProject = [] { return App_State().project; },
    .setCurrentProject = [](tKVPROJECT* project) { App_State().project = project; },
    .postAppUpdate = App_PostAppUpdate,
    .postProjectUpdate = App_PostProjectUpdate,
    .projectUpdateWord = [] { return &App_State().projectWord; },
    .refreshAll =
    [] {
      // All 32 bits are set in both words, which marks every kind of update as pending and
      // replaces what was there. The two stores are separate, so another thread may see the first
      // word full before the second.
      App_State().appWord.store(0xFFFFFFFFu, std::memory_order_release);
      App_State().projectWord.store(0xFFFFFFFFu, std::memory_order_release);
    },
    .flushUpdates = [] { App_FlushUpdatesForced(); },
    .updateStatus =
    [] {
      // Without a frame there are no indicators to refresh, and the call does nothing.
      if (tKVFRAME* frame = App_State().frame) StatusBar_UpdateIndicators(frame);
    },
    .isBusy =
    []() -> BOOL {
      const tKVFRAME* frame = App_State().frame;
      // This is the same count that makes Frame_ProcessPostedUpdates keep its words back. No frame
      // means not busy.
      return frame && frame->busyCount > 0 ? TRUE : FALSE;
    },
    .messageBox = MessageBoxW,
    .messageBoxCheck =
        [](HWND owner, LPCWSTR text, UINT type, LPCWSTR checkText, int* checked) {
          // The text goes in as an argument of "%s" and not as the format itself, so a percent
          // sign in it, as in "50% done", is shown as written.
          return KvMsgBox_CustomEx(owner, type, nullptr, checkText, checked, u"%s", text);
        },
    .errorBox = KvErrorHandler_MsgBox,
    .runModalWindow = [](HWND window) { return App_RunModalWindow(window, FALSE, FALSE, nullptr, nullptr, nullptr); },
    .endModalWindow = App_EndModalWindow,
    .setModalHookWindow = [](HWND dialog) { App_SetModalHookWindow(dialog); },
    .chooseFromList = ListChooser_Run,
    .string = App_String,
    .isPlayingOrRecording = PlayCtl_IsPlayingOrRecording,
    .stopAll = PlayCtl_StopAll,
    .resumeDevice = [] { Engine_ActivateDevice(TRUE); },
    .isTransportBusy = PlayCtl_IsBusy,
    .isPlaying = PlayCtl_IsPlaying,
    .isPreviewing = PlayCtl_IsPreviewing,
    .stopPreview = PlayCtl_StopPreview,
    .playStarted = PlayCtl_FollowStarted,
    .playStopped = PlayCtl_FollowStopped,
    .previewStarted = PlayCtl_FollowPreviewStarted,
    .followPlay =
    [](BOOL on) {
      if (on)
        PlayCtl_FollowOn();
      else
        PlayCtl_FollowOff();
    },
    .recordIsOpen = Record_IsOpen,
    .recordIsRecordingDevice = Record_IsRecordingDevice,
    .recordSetTakeInfo = Record_SetTakeInfo,
    .recordPostTimeUpdate = Record_PostTimeUpdate,
    .recordIsArmed = Record_IsArmed,
    .recordCheckMidiPort = Record_CheckMidiPort,
    .timeDisplayOffset = App_GetTimeDisplayOffset,
    .reportFault = [](EXCEPTION_POINTERS* pointers, LPCSTR guardName) { App_CrashReport(pointers, guardName); },
    .resetMixerView =
    [] {
      // Only the GUI thread touches the mixer's windows.
      if (GetCurrentThreadId() == App_State().guiThreadId) MixerWnd_ResetMeters();
    },
    .busRemoved = HostSvc_BusRemoved,
    .busCountReduced = HostSvc_BusCountReduced,
    .synthRemoved =
    [](tKVPROJECT* project, LONG device, LONG replacement, BOOL recordUndo) -> BOOL {
      // TRUE says that the request was passed on, not that a track changed.
      TrackList_OnSynthRemoved(project, device, replacement, recordUndo);
      return TRUE;
    },
    .surroundStarted =
    [](tKVPROJECT* project) -> BOOL {
      Project_CompleteSurroundKeys(project);
      return TRUE;
    },
    .jobProgress = Render_ProgressCallback,
};

// The constructor runs while the program's static objects are set up. Within one file that happens
// in order of definition, so this object stays below the table it installs. Between files the
// order is not fixed: a static constructor elsewhere cannot count on the services being there yet.
struct InstallAtLoad {
  InstallAtLoad() { App_InstallHostServices(); }
} g_installAtLoad;

}  // namespace

// Only the table's address is handed over. The table lives as long as the program, and a repeated
// call passes the same address again.
void App_InstallHostServices() { Host_SetServices(&kShellServices); }
