// The running program as the code below the shell sees it. The project
// model, the timeline, playback, the MIDI engine and the media jobs reach the
// program only through this record: they never include the shell, and the
// shell answers here what they ask (a question to the user, an update bit, a
// string, the frame to own a box). The shell fills the record and installs
// it (Host_SetServices) when its code is linked and again at start-up; a test
// installs its own to script the answers. Background jobs are declared beside
// it in host/job.h.
//
// Every entry may be null: the accessors below then give the built-in
// answer named beside the entry, the one a program without a shell (a tool,
// a test) should get.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/crash.h"
#include "host/job.h"
#include "platform/types.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/core/settings/metric.h"

struct tKVFRAME;
struct tKVPROJECT;
struct tKVLISTCHOOSER;

// Bits of the application's mode word.
#define APPMODE_STARTED 0x1
#define APPMODE_FRAME_ACTIVE 0x2
#define APPMODE_APP_ACTIVE 0x4
#define APPMODE_POPUP_MODAL 0x8
#define APPMODE_NOWINDOW 0x10
#define APPMODE_EXIT 0x20
#define APPMODE_SPLASH 0x40
#define APPMODE_SPLASH_GIVEN 0x80
#define APPMODE_FRAME_DISABLED 0x100
#define APPMODE_FORCE_ALLOC_FAIL 0x2000
#define APPMODE_REWIRE_DEVICE 0x4000
#define APPMODE_FX_BYPASS 0x8000

struct tKVHOSTSERVICES {
  // --- The application's state (its windows stay the shell's) ---
  HWND (*frameWindow)();          // the main frame, owner of boxes; null
  tKVFRAME* (*frame)();           // the frame record, opaque below the shell; null
  HWND (*modalWindow)();          // the modal window running now; null
  DWORD (*mode)();                // APPMODE_* bits; 0
  DWORD (*guiThreadId)();         // the thread that owns the windows; 0
  HKVMETRIC (*root)();            // the program's registry root; null
  HKVLANG (*language)();          // the user-interface language module; null
  LPCWSTR (*displayName)();       // the program's name as users see it; ""
  HINSTANCE (*instance)();        // the module holding the program's resources; null
  HKVMETRIC (*pluginRoot)();      // the plug-in manager's registry key; null
  void (*setMode)(DWORD bits, bool on);  // nothing

  // --- The current project ---
  tKVPROJECT* (*currentProject)();                     // the record the host keeps
  void (*setCurrentProject)(tKVPROJECT* project);

  // --- Update posting: any thread ORs bits into the application's or the
  // project's update word; the shell hands them to its views ---
  void (*postAppUpdate)(DWORD bits);      // dropped
  void (*postProjectUpdate)(DWORD bits);  // dropped
  // The word the current project's own bits go to (the project points at
  // it); null: the project keeps its bits in its own word.
  std::atomic<DWORD>* (*projectUpdateWord)();
  // Another project became current: every view refreshes whole; nothing.
  void (*refreshAll)();
  // The views take the posted bits now, not after the current message; nothing.
  void (*flushUpdates)();

  // --- Status: the status bar's indicators (memory, job) are read again; nothing ---
  void (*updateStatus)();
  // Whether the frame shows its busy overlay (a blocking job runs); FALSE.
  BOOL (*isBusy)();

  // --- Ask and tell ---
  // A message box: IDOK, IDYES, IDNO, IDCANCEL...; the platform's box.
  int (*messageBox)(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
  // A message box with a check box under its text; *checked says whether
  // the user ticked it. The kernel's box; without one, the plain box.
  int (*messageBoxCheck)(HWND owner, LPCWSTR text, UINT type, LPCWSTR checkText, int* checked);
  // The error box for a failed operation; the kernel's error box.
  int (*errorBox)(HWND owner, UINT flags, DWORD_PTR operation, HRESULT code, LPCWSTR text, BOOL warning);
  // The shell's modal loop for a dialog the model shows: runs it until
  // endModalWindow gives its result (IDCANCEL without a shell); the hook
  // window takes the loop's dialog keys while active.
  LONG (*runModalWindow)(HWND window);
  void (*endModalWindow)(HWND window, LONG result);
  void (*setModalHookWindow)(HWND dialog);
  // Lets the user pick items of a list (the shell's list chooser): 1 when
  // chosen, 0 when not; 0.
  LONG (*chooseFromList)(tKVLISTCHOOSER* request);

  // --- Program strings by id; "" ---
  LPCWSTR (*string)(UINT id);

  // --- Play requests: whether the transport plays or records (FALSE), and
  // stopping everything it runs (0; below 0 when it could not stop) ---
  BOOL (*isPlayingOrRecording)();
  int (*stopAll)(int deactivate);
  // Resuming the audio device once for each stopAll(1) that suspended it.
  void (*resumeDevice)();
  // Whether the transport runs anything at all (play, record, preview or
  // monitoring), whether it plays, whether it previews (FALSE each), and
  // stopping the preview (S_FALSE: none ran).
  BOOL (*isTransportBusy)();
  BOOL (*isPlaying)();
  BOOL (*isPreviewing)();
  HRESULT (*stopPreview)(DWORD reserved);
  // The GUI thread's share of the transport's notices, for the shell's
  // play-position follower: started and stopped at a position (unit 2:
  // ticks), a preview started, following switched on or off; nothing.
  void (*playStarted)(int64_t position, int unit);
  void (*playStopped)(int64_t position, int unit);
  void (*previewStarted)();
  void (*followPlay)(BOOL on);

  // --- The record dialog: whether it is open (FALSE), whether an audio
  // device is the one chosen in it (0), the take the engine closed (its
  // file, start and length in 100 ns; dropped), the time recorded (100 ns;
  // dropped), whether it is set to record MIDI (FALSE), and whether a MIDI
  // port is the one a starting recording takes (0 yes, 1 no; 1). The record
  // thread asks the device, take and time entries: they touch atomics only ---
  BOOL (*recordIsOpen)();
  LONG (*recordIsRecordingDevice)(tKVPROJECT* project, LONG deviceId);
  void (*recordSetTakeInfo)(LPCWSTR path, LONGLONG start, LONGLONG length);
  void (*recordPostTimeUpdate)(LONGLONG time);
  BOOL (*recordIsArmed)();
  LONG (*recordCheckMidiPort)(tKVPROJECT* project, LONG port);

  // --- The time display (the shell's): the offset (100 ns) its positions
  // are shown with; 0 ---
  LONGLONG (*timeDisplayOffset)();

  // --- Faults: reports a fault a guard caught in a plug-in under the
  // guard's name (the program's crash report); nothing ---
  void (*reportFault)(EXCEPTION_POINTERS* pointers, LPCSTR guardName);

  // --- The mixer view: playback was reset, so its strips let go of the
  // levels they show (GUI thread only); nothing ---
  void (*resetMixerView)();

  // --- The track list: an audio bus (KVBUS_AUDIO) or an effect bus
  // (KVBUS_EFFECT) at a 0-based index went away from `oldCount`; the tracks'
  // outputs, sends and send envelopes follow it, and so does the mode the
  // headers show. TRUE when done; FALSE (nobody did): the caller keeps the
  // tracks consistent itself ---
  BOOL (*busRemoved)(tKVPROJECT* project, DWORD busType, LONG index, LONG oldCount, BOOL recordUndo);
  // --- The track list: the audio buses were cut to `newCount` (an audio
  // configuration applied); outputs to the buses gone go to the main bus,
  // their sends and send envelopes are cleared. TRUE when done ---
  BOOL (*busCountReduced)(tKVPROJECT* project, LONG newCount);
  // --- The track list: the soft synth behind MIDI output `device` goes; its
  // MIDI tracks move to another output when `replacement` (the highest
  // output number) says there is one, else to none. TRUE when done ---
  BOOL (*synthRemoved)(tKVPROJECT* project, LONG device, LONG replacement, BOOL recordUndo);
  // --- The mix views: the project's mixer became surround; tracks and
  // buses with pan keyframes get their keyframe lanes and complete pan
  // paths. TRUE when done ---
  BOOL (*surroundStarted)(tKVPROJECT* project);

  // --- Jobs: the progress window's notify callback for the project's own
  // jobs (open, save, zipped projects, copied media); null: no window ---
  KVJOBNOTIFYPROC jobProgress;
};

// Installs the record (copied); null puts the built-in answers back.
void Host_SetServices(const tKVHOSTSERVICES* services);
const tKVHOSTSERVICES& Host_Services();

// The entries with their built-in answers.
HWND Host_FrameWindow();
tKVFRAME* Host_Frame();
HWND Host_ModalWindow();
DWORD Host_Mode();
inline bool Host_HasMode(DWORD bits) { return (Host_Mode() & bits) != 0; }
void Host_SetMode(DWORD bits, bool on);
DWORD Host_GuiThreadId();
// Whether the calling thread is the one that owns the windows.
BOOL Host_IsGuiThread();
HKVMETRIC Host_Root();
HKVLANG Host_Language();
LPCWSTR Host_DisplayName();
HINSTANCE Host_Instance();
HKVMETRIC Host_PluginRoot();
tKVPROJECT* Host_CurrentProject();
void Host_SetCurrentProject(tKVPROJECT* project);
void Host_PostAppUpdate(DWORD bits);
void Host_PostProjectUpdate(DWORD bits);
std::atomic<DWORD>* Host_ProjectUpdateWord();
void Host_RefreshAll();
void Host_FlushUpdates();
void Host_UpdateStatus();
BOOL Host_IsBusy();
int Host_MessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
int Host_ErrorBox(HWND owner, UINT flags, DWORD_PTR operation, HRESULT code, LPCWSTR text, BOOL warning);
LONG Host_RunModalWindow(HWND window);
void Host_EndModalWindow(HWND window, LONG result);
void Host_SetModalHookWindow(HWND dialog);
LONG Host_ChooseFromList(tKVLISTCHOOSER* request);
LPCWSTR Host_String(UINT id);
BOOL Host_IsPlayingOrRecording();
int Host_StopAll(int deactivate);
void Host_ResumeDevice();
BOOL Host_IsTransportBusy();
BOOL Host_IsPlaying();
BOOL Host_IsPreviewing();
HRESULT Host_StopPreview(DWORD reserved);
void Host_PlayStarted(int64_t position, int unit);
void Host_PlayStopped(int64_t position, int unit);
void Host_PreviewStarted();
void Host_FollowPlay(BOOL on);
BOOL Host_RecordIsOpen();
LONG Host_RecordIsRecordingDevice(tKVPROJECT* project, LONG deviceId);
void Host_RecordSetTakeInfo(LPCWSTR path, LONGLONG start, LONGLONG length);
void Host_RecordPostTimeUpdate(LONGLONG time);
BOOL Host_RecordIsArmed();
LONG Host_RecordCheckMidiPort(tKVPROJECT* project, LONG port);
LONGLONG Host_TimeDisplayOffset();
void Host_ReportFault(EXCEPTION_POINTERS* pointers, LPCSTR guardName);
void Host_ResetMixerView();
BOOL Host_BusRemoved(tKVPROJECT* project, DWORD busType, LONG index, LONG oldCount, BOOL recordUndo);
BOOL Host_BusCountReduced(tKVPROJECT* project, LONG newCount);
BOOL Host_SynthRemoved(tKVPROJECT* project, LONG device, LONG replacement, BOOL recordUndo);
BOOL Host_SurroundStarted(tKVPROJECT* project);
// The project jobs' progress callback; none in a program without a window.
KVJOBNOTIFYPROC Host_JobProgress();
