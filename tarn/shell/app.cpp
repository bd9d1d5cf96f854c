// Process entry, start-up in order and exit in order.
#include "shell/app.h"

#include "dialogs/previewplayer.h"
#include "dialogs/chopsave.h"
#include "dialogs/mediasavedlg.h"
#include "media/loopexport.h"
#include "platform/com/unknown.h"
#include "playback/chop.h"
#include "dialogs/missingmedia.h"
#include "dialogs/pasterepeat.h"
#include "dialogs/projprops.h"
#include "dialogs/projsavedlg.h"
#include "project/newmidifile.h"
#include "platform/com/com.h"
#include "platform/com/comclasses.h"
#include "platform/gdi.h"
#include "platform/gdi/halftone.h"
#include "platform/msgbox.h"
#include "platform/shell/shelllink.h"
#include "platform/shell/termination.h"
#include "platform/files/shellfolder.h"
#include "platform/sound/backend.h"
#include "platform/shell/process.h"
#include "platform/threads/handle.h"
#include "platform/threads/sync.h"
#include "platform/threads/thread.h"
#include "platform/threads/wait.h"
#include "platform/win32.h"
#include "midi4/miditrack_factory.h"
#include "playback/audioconfigapply.h"
#include "playback/enginecallbacks.h"
#include "playback/enginehost.h"
#include "playback/fxtempo.h"
#include "playback/trackfx_process.h"
#include "project/projsave.h"
#include "project/render.h"
#include "project/zipproject.h"
#include "project/render_request.h"
#include "dialogs/renderprogress.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tracks/envelope_fxlookup.h"
#include "tracks/trackfx_guard.h"
#include "tracks/media_analysis_store.h"
#include "tracks/media_open.h"
#include "docked/cratelog_host.h"
#include "platform/window/devicechange.h"
#include "playback/playctl.h"
#include "playback/suspend.h"
#include "tarnk/engine/imixer.h"
#include "mixer/fxview.h"
#include "mixer/synthprops.h"
#include "mixer/surroundpanner.h"
#include "mixer/mixerstrip.h"
#include "mixer/undobuttons.h"
#include "shell/appservices.h"
#include "shell/appstate.h"
#include "shell/cmdline.h"
#include "shell/frame.h"
#include "host/job.h"
#include "project/buses.h"
#include "project/projcurrent.h"
#include "project/project.h"
#include "project/undo/undocmd.h"
#include "shell/keys.h"
#include "shell/splash.h"
#include "host/appglobals.h"
#include "shell/standins/neighbours.h"
#include "prefs/prefs.h"
#include "prefs/prefs_temp.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/settings/metric.h"
#include "tarnk/core/language/tokens.h"
#include "tarnk/core/startup/session.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/core/ui/appinstance.h"
#include "tarnk/core/ui/winplacement.h"
#include "tarnk/kernel/kernel.h"
#include "trackview/busheader.h"
#include "trackview/clipboard.h"
#include <string>
#include "shell/tutorial.h"
#include "shell/videopreview.h"
#include "tarnk/core/help/help.h"
#include "video/cdglue.h"
#include "video/publish_host.h"
#include "video/publish_wizard.h"

namespace {

// The default transport creation flags: audio, MIDI and the video outputs.
constexpr DWORD kTransportFlags = 0xF0000000u;
constexpr DWORD kMixerFlags = 0x10000u | 3u | 0x1300u;
constexpr WCHAR kProduct[] = u"TARN Pro";
constexpr WCHAR kDisplayName[] = u"Halvern TARN Pro";
constexpr DWORD kStartupErrorContext = 26;
constexpr LONG kAppFramePlacementMetric = 100;
constexpr DWORD kStartupMutexWaitMs = 10000;

// With a display the frame shows on the desktop; without one (or with
// -NOWINDOW) it stays on the virtual screen. TARN_WINDOW_BACKEND decides
// when set.
void ChooseWindowBackend() {
  WCHAR value[64];
  if (GetEnvironmentVariableW(u"TARN_WINDOW_BACKEND", value, 64)) return;
  bool display = GetEnvironmentVariableW(u"DISPLAY", value, 64) || GetEnvironmentVariableW(u"WAYLAND_DISPLAY", value, 64);
  if (display && !App_HasMode(APPMODE_NOWINDOW)) Plat_SelectWindowBackend("sdl");
}

// Without a window nothing is played to anybody: the engine runs on the
// in-process devices, so a machine without a sound card still renders.
// TARN_SOUND_BACKEND decides when set.
void ChooseSoundBackend() {
  WCHAR value[64];
  if (!App_HasMode(APPMODE_NOWINDOW) || GetEnvironmentVariableW(u"TARN_SOUND_BACKEND", value, 64)) return;
  Plat_SelectSoundBackend("virtual");
}

HRESULT OpenRegistryRoots(tKVAPPSTATE& s) {
  KV_RETURN_IF_FAILED(KvMetric_Open(&s.root, kProduct, KVKERNEL_VERSION, nullptr));
  return KvMetric_OpenSubKey(&s.pluginRoot, s.root, u"PlugInManager");
}

HRESULT OpenLanguage(tKVAPPSTATE& s) {
  DWORD lang = 0;
  KvLang_LoadUserLCIDMetric(kProduct, KVKERNEL_VERSION, &lang);
  if (lang == 0) lang = 0x409;
  KV_RETURN_IF_FAILED(KvLang_Open(&s.lang, s.instance, lang, 0));
  KvLang_UpdateKernelLCID(s.lang, lang, 1);
  return S_OK;
}

// The file-format manager that media records read through and renders write
// through. Without it the program still runs; files then cannot be read.
void StartFileFormats() {
  PlatComPtr<IKvFileIOManager> manager;
  if (FAILED(FileIO_CreateManager(manager.put())) || !manager) return;
  Media_SetFileIOManager(manager.get());
  Render_SetFileIOManager(manager.get());
}

// Loop analyses kept across runs live in the program's own data folder,
// never beside the user's media; without that folder they are kept for the
// run only.
void StartAnalysisStore() {
  WCHAR data[MAX_PATH] = {};
  if (!SHGetSpecialFolderPathW(nullptr, data, CSIDL_APPDATA, TRUE)) return;
  const std::u16string folder = std::u16string(data) + u"\\Halvern\\TARN Pro\\5.0\\Analysis";
  if (folder.size() < MAX_PATH) MediaAnalysisStore_SetFolder(folder.c_str());
}

void StopFileFormats() {
  IKvFileIOManager* manager = Render_GetFileIOManager();
  if (manager) manager->Uninitialise();
  Media_SetFileIOManager(nullptr);
  Render_SetFileIOManager(nullptr);
}

HRESULT StartSubsystems(tKVAPPSTATE& s, BOOL resetKeys) {
  Prefs_Load(&g_kvPrefs, s.root, resetKeys);
  TrackFx_RefreshSettings();
  App_SetTempFolder(Prefs_RunFolder());
  if (!App_HasMode(APPMODE_SPLASH_GIVEN)) App_SetMode(APPMODE_SPLASH, !Prefs_HideSplash());
  StartFileFormats();
  // Render jobs show their progress window unless the run has no window.
  RenderProgress_Install(!App_HasMode(APPMODE_NOWINDOW));
  StartAnalysisStore();
  // Effect envelopes name their parameters from the plug-ins in the chains.
  Envelope_SetParamLookup(EnvelopeFx_LookupParam);
  App_StartDrawingServices(s);
  if (!KvOleInit(TRUE)) return E_UNEXPECTED;
  KV_RETURN_IF_FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                       reinterpret_cast<void**>(&s.shellLink)));
  if (!Job_StartThread(s.instance)) return E_OUTOFMEMORY;
  App_RegisterEffectsComponent();
  KV_RETURN_IF_FAILED(Engine_Startup(kTransportFlags, kMixerFlags, nullptr));
  KV_RETURN_IF_FAILED(Engine_StartServices());
  PlayCtl_InstallHooks();
  // A failed undo or redo run names both journals in its error box.
  UndoCmd_SetErrorReport(&Undo_ReportBufferError);
  KV_RETURN_IF_FAILED(PreviewPlayer_Create());
  MidiTrack_InstallFactory();
  // Mixer strips ride on their buses and are saved with the project's mixer.
  MixerStrip_InstallNodeKind();
  // Bus headers of the track view keep their row and envelopes the same way.
  BusEnvHolder_InstallNodeKind();
  // Projects get their video slots from the frame supply's outputs.
  KV_RETURN_IF_FAILED(VideoPreview_StartServices());
  s.project = Project_Create();
  if (!s.project) return E_OUTOFMEMORY;
  // The first project starts from the default audio configuration, as a new
  // one does, with its temporary folder and the grooves of the groove folder.
  Project_InitAudioConfig(&s.project->audioConfig);
  Project_CreateTempFolder(s.project, nullptr);
  Project_LoadGrooveFolder(s.project);
  Project_SetCurrent(s.project);
  // A mixer that cannot take the configuration still plays what it has.
  Project_AdoptAudioConfig(s.project, nullptr);
  // Command-line runs play with the track effects skipped.
  TrackFx_SetSkipAll(App_HasMode(APPMODE_NOWINDOW));
  return FxTempo_Startup(s.project);
}

// The window registered for session notices, told at exit after it went.
HWND g_sessionWindow;
// The publishing and net-media components, from start-up to exit.
CPublishHost* g_publishHost;

void Fail(tKVAPPSTATE& s, HRESULT hr) {
  App_HideSplash();
  KvErrorHandler_MsgBox(nullptr, 48, kStartupErrorContext, hr, nullptr, 0);
  PlatComClear(s.shellLink);
}

// Help files: in the shared help folder when one is set up, else beside
// the program, named after it.
void SetHelpFiles() {
  for (int kind : {KVHELP_WINHELP, KVHELP_HTMLHELP}) {
    WCHAR path[MAX_PATH] = {};
    if (KvHelp_CreateHelpFilePathEX(kind, nullptr, path, MAX_PATH)) KvHelp_SetHelpFilePath(kind, path);
  }
}

// The operation a failing tutorial component is reported under.
constexpr DWORD kTutorialErrorContext = 42;

// Tutorials: a component that is there but fails is reported, and the
// program runs on without it.
void StartTutorials(HWND frame) {
  if (App_HasMode(APPMODE_NOWINDOW)) return;
  const HRESULT hr = Tutorial_Create(frame);
  if (FAILED(hr)) {
    App_HideSplash();
    KvErrorHandler_MsgBox(nullptr, 48, kTutorialErrorContext, hr, nullptr, 0);
  }
}

// The zipped save with the archive's default compression.
HRESULT SaveZippedProject(tKVPROJECT* project, LPCWSTR path, BOOL copyMedia, DWORD closeAfterSave) {
  return Project_SaveZipped(project, path, -1, copyMedia, closeAfterSave);
}

}  // namespace

HWND App_InitInstance(HINSTANCE instance, int) {
  App_ResetState();
  App_InstallHostServices();
  Project_SetNewProjectDialog(ProjProps_AskNewProjectSettings);
  Project_SetNewMidiDialog(MediaSaveDlg_NewMidiQuestion);
  Render_SetToTrackDialog(MediaSaveDlg_RenderToTrackDialog);
  Loops_SetExportDialog(MediaSaveDlg_ExportLoops);
  Chop_SetDialogs(ChopSave_Dialogs());
  TrackView_SetPasteRepeatDialog(PasteRepeat_Ask);
  ProjSave_SetSaveAsDialog(ProjectSaveDlg_Ask);
  ProjSave_SetZippedSaver(SaveZippedProject);
  tKVAPPSTATE& s = App_State();
  s.instance = instance;
  s.guiThreadId = GetCurrentThreadId();
  s.anotherInstance = FindWindowW(KVFRAME_CLASS, nullptr) != nullptr;
  if (KvKernel_CheckVersion(nullptr, "Halvern Tarn", KVKERNEL_VERSION, KVKERNEL_INTERFACE_KIND, 0) != 0)
    return nullptr;
  KvMsgBoxSetAppData(instance, nullptr, kDisplayName);
  App_PreScanCommandLine(GetCommandLineW());
  ChooseWindowBackend();
  ChooseSoundBackend();
  // Without a window boxes go to standard error, answered by default.
  if (!App_HasMode(APPMODE_NOWINDOW)) Plat_ShowMessageBoxWindows(TRUE);
  // Without a window nobody can answer for missing media: they stay offline.
  if (!App_HasMode(APPMODE_NOWINDOW)) Project_SetMissingMediaDialog(MissingMedia_Run);
  KvPrintF_AddToken(u"AppName", kProduct);
  KvPrintF_AddToken(u"AppName.Full", kDisplayName);
  KvPrintF_AddToken(u"AppName.Title", kDisplayName);
  lstrcpynW(s.displayName, kDisplayName, 64);
  const BOOL resetKeys = (GetAsyncKeyState(VK_SHIFT) & 0x8000) && (GetAsyncKeyState(VK_CONTROL) & 0x8000);
  if (resetKeys) KvMetric_DeleteAll(kProduct, KVKERNEL_VERSION);
  HRESULT hr = OpenRegistryRoots(s);
  if (SUCCEEDED(hr)) hr = OpenLanguage(s);
  SetHelpFiles();
  lstrcpynW(s.versionText, u"Version 5.0 (Build 265)", 64);
  if (SUCCEEDED(hr)) hr = StartSubsystems(s, resetKeys);
  if (FAILED(hr)) {
    Fail(s, hr);
    return nullptr;
  }
  // Publishing's components live beside the program; without them the
  // commands say so when asked, and start-up goes on.
  g_publishHost = PublishHost_Create();
  if (g_publishHost) PublishHost_Start(g_publishHost);
  WINDOWPLACEMENT wp{};
  wp.length = sizeof wp;
  if (KvLoadWindowPlacement(s.root, kAppFramePlacementMetric, KVWP_RESTORE_OR_DEFAULT, &wp) != 0)
    wp.showCmd = SW_SHOWMAXIMIZED;  // nothing stored: the frame opens maximised
  KvFixWindowPlacement(&wp);
  App_CreateSplash(&wp);
  // The media database starts before the frame, which then shows its window.
  Cratelog_StartClient(g_kvPrefs.cratelog, resetKeys);
  // Track headers, buses and mixer strips open effect chains in the window.
  FxView_Install();
  HWND frame = Frame_Create(instance, &wp);
  if (!frame) {
    App_HideSplash();
    return nullptr;
  }
  // Requests to end arriving from here on close the frame: one sent the moment
  // the window shows must not be lost (or, ignored by the parent, be dropped).
  Plat_CloseOnTermination(frame);
  // The engine started before the frame existed: its posts go to the frame now.
  PlayCtl_SetMainFrame(frame);
  Cratelog_SetMainWindow(Cratelog_Host(), frame);
  // "Insert Soft Synth" asks in the chooser and opens the new synth's window.
  SynthProps_Install(frame);
  // The panner hooks reach the tracks' and buses' surround setters.
  SurroundPanner_Install();
  StartTutorials(frame);
  if (CEngineHost* host = EngineHost_Get()) {
    host->mainFrame = frame;
    if (host->Mixer()) host->Mixer()->SetNotifyWindow(reinterpret_cast<DWORD_PTR>(frame));
  }
  if (!App_HasMode(APPMODE_NOWINDOW)) {
    SetWindowPlacement(frame, &wp);
    if (!IsWindowVisible(frame)) ShowWindow(frame, wp.showCmd);
    UpdateWindow(frame);
  } else {
    // The frame is made but never shown: it still lays out its panes.
    RECT r = wp.rcNormalPosition;
    SetWindowPos(frame, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  VideoPreview_StartDevices(frame);
  PostMessageW(frame, WM_FRAME_STARTUP, 0, 0);
  // A system without session notices is no failure: only a refused
  // registration is reported.
  HRESULT session = KvWtsRegisterSessionNotification(frame, 0);
  if (SUCCEEDED(session)) g_sessionWindow = frame;
  if (session == E_FAIL) Fail(s, session);
  // Discs put in or ejected reach the frame and the burn dialogs.
  Plat_DeviceNotices_Start(TRUE);
  return frame;
}

int App_ExitInstance(HINSTANCE instance, int code) {
  tKVAPPSTATE& s = App_State();
  bool hadFrame = s.frame != nullptr;
  App_HideSplash();
  if (g_sessionWindow) KvWtsUnRegisterSessionNotification(g_sessionWindow);
  g_sessionWindow = nullptr;
  Plat_DeviceNotices_Stop();
  Tutorial_Destroy();
  Frame_Destroy(instance);
  UI_DestroyHiddenStatic();
  PublishWizard_Reset();
  PublishHost_Destroy(g_publishHost);
  g_publishHost = nullptr;
  App_ReleaseProjectFileLock();
  PreviewPlayer_Destroy();
  Engine_ResetPlayback();
  Engine_StopMixer();
  FxTempo_Shutdown();
  if (s.project) {
    Project_SetCurrent(nullptr);
    Project_Destroy(s.project, 1);
    s.project = nullptr;
  }
  VideoPreview_StopServices();
  MidiTrack_RemoveFactory();
  PlayCtl_RemoveHooks();
  UndoCmd_SetErrorReport(nullptr);
  Engine_StopServices();
  Engine_Shutdown();
  Cratelog_StopClient();
  Job_StopThread(instance);
  CdGlue_Stop();
  CdBurn_DeleteTempImage();
  if (hadFrame && !App_HasMode(APPMODE_NOWINDOW)) {
    Prefs_Save(&g_kvPrefs, s.root);
    Keys_SaveAll();
  } else {
    // Nothing of a window-less run is kept, but its temporary folder goes and
    // the next start must not take it for a run that never ended.
    Prefs_DeleteRunFolder();
    if (s.root) KvSetMetric(s.root, kPrefRunningMarker, 0);
  }
  App_SetTempFolder(nullptr);
  if (s.lang) KvLang_Close(s.lang);
  if (s.pluginRoot) KvMetric_Close(s.pluginRoot);
  if (s.root) KvMetric_Close(s.root);
  s.lang = nullptr;
  s.pluginRoot = s.root = nullptr;
  // Media readers go before the file-format manager that made them.
  MediaPool_FreeGlobal();
  StopFileFormats();
  Envelope_SetParamLookup(nullptr);
  App_StopDrawingServices(s);
  KvOleInit(FALSE);
  // Every window is gone: the desktop's thread and its GL context end here,
  // in order, not in the exit handlers that unload the GL library under it.
  Plat_ShutdownWindowBackend();
  // Started again by its own path, never through a shell.
  if (s.restart) Plat_RestartProcess();
  PlatComClear(s.shellLink);
  return code;
}

namespace {

struct LoopRun {
  int code = 0;
};

void RunLoopBody(void* context) { static_cast<LoopRun*>(context)->code = App_MessageLoop(); }

}  // namespace

int App_Main(int, char**) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  // Serialises start-ups of several instances only; a second instance runs,
  // so the wait's result does not matter.
  HANDLE startup = CreateMutexW(nullptr, FALSE, u"Tarn.Mutex");
  if (startup) WaitForSingleObject(startup, kStartupMutexWaitMs);
  HWND frame = App_InitInstance(instance, SW_SHOWDEFAULT);
  if (startup) {
    ReleaseMutex(startup);
    CloseHandle(startup);
  }
  LoopRun run;
  // SIGTERM and SIGINT close the frame as File > Exit does; once the loop
  // ended the program is ending anyway and they are let pass.
  if (frame) {
    Plat_CloseOnTermination(frame);
    App_RunGuarded(RunLoopBody, &run, "GUI");
    Plat_CloseOnTermination(nullptr);
  } else if (App_HasMode(APPMODE_NOWINDOW)) {
    // A scripted run whose start-up failed must not report success.
    run.code = 2;
  }
  return App_ExitInstance(instance, run.code);
}
