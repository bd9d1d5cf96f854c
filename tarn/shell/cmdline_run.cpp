// Running the command line's groups once the frame exists, the pre-scan at
// start-up, and the open request of a second instance.
#include "dialogs/autosave.h"
#include "platform/files/fullpath.h"
#include "platform/shell/process.h"
#include "platform/threads/timeapi.h"
#include "platform/unicode.h"
#include "shell/appstate.h"
#include "playback/rewiremode.h"
#include "project/tracklist_items.h"
#include "shell/cmdline.h"
#include "shell/frame.h"
#include "host/job.h"
#include "host/services.h"
#include "media/trackopen.h"
#include "prefs/prefs.h"
#include "project/mediamaps.h"
#include "project/project.h"
#include "project/projsave.h"
#include "project/render.h"
#include "shell/openlist.h"
#include "shell/standins/neighbours.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/text/numbers.h"
#include "tracks/media.h"
#include "trackview/trackview.h"

namespace {

constexpr DWORD kErrorContextCommandLine = 5;
constexpr int kTimeSelectChars = 80;

// "start;length": two 64-bit tick counts (the track view reads them).
HRESULT ApplyTimeSelect(LPCWSTR value) {
  if (!value) return E_INVALIDARG;
  int length = lstrlenW(value);
  if (length > kTimeSelectChars) return E_INVALIDARG;
  const WCHAR* sep = value;
  while (*sep && *sep != u';') ++sep;
  if (!*sep || sep == value || !sep[1]) return E_INVALIDARG;
  return TrackView_SetTimeSelection(value);
}

void LoadLongPath(LPCWSTR value, LPWSTR out, int capacity);

// Set when the command line failed; a window-less run then ends with 2.
bool g_commandLineFailed;
// What the error box of a failed command line names: the operation and the
// file the failing switch was about.
constexpr DWORD kErrorContextMedia = 4;
constexpr DWORD kErrorContextSave = 6;
constexpr DWORD kErrorContextRender = 7;
DWORD g_failedContext = kErrorContextCommandLine;
WCHAR g_failedPath[260];

void NoteFailedFile(DWORD context, LPCWSTR path) {
  g_failedContext = context;
  lstrcpynW(g_failedPath, path ? path : u"", 260);
}

// Without a window nobody is asked for media missing at open: they stay
// offline, each is named in the error's details, and the run fails once its
// outputs are written. So does media whose streams could not be opened (a
// damaged header, a file that is no file): its tracks render silent.
HRESULT NoteOfflineMedia(tKVPROJECT* project) {
  if (!project || !App_HasMode(APPMODE_NOWINDOW)) return S_OK;
  HRESULT hr = S_OK;
  tKVMEDIAMAPWALK walk{};
  for (tKVMEDIA* m = MediaMap_Begin(Project_GetMediaMap(project), &walk); m; m = MediaMap_Next(&walk)) {
    const bool offline = (m->flags & KVMEDIA_OFFLINE) != 0;
    if (!offline && m->error != KVS_SOMESTREAMSFAILED) continue;
    const HRESULT code = offline ? KVERR_NOTFOUND : KVERR_FILECORRUPT;
    if (SUCCEEDED(hr)) {
      KvErrorHandler_DetailsInit();
      NoteFailedFile(kErrorContextMedia, m->path);
      hr = code;
    }
    if (m->errorText && m->errorText[0]) KvErrorHandler_DetailsAddString(hr, u"%s: %s", m->path, m->errorText);
    else KvErrorHandler_DetailsAddString(hr, u"%s", m->path);
  }
  return hr;
}

// Media opened into the project post their audio proxy requests to the
// frame; they are part of opening the files, so they are queued before the
// outputs wait for the files' jobs (without a window the program may end
// before its message loop would see them).
void RunProxyRequests() {
  HWND frame = Host_FrameWindow();
  MSG msg{};
  while (frame && PeekMessageW(&msg, frame, WM_MEDIAPOOL_PROXIES, WM_MEDIAPOOL_PROXIES, PM_REMOVE))
    DispatchMessageW(&msg);
}

// Once the group's files are open and their jobs done: SAVEAS and RENDERAS
// in record order on the current project.
HRESULT RunOutputs(tKVLIST* list, LONG start, LONG end, bool opened) {
  HRESULT result = S_OK;
  HRESULT missing = S_OK;
  bool waited = false;
  for (LONG i = start; i < end && SUCCEEDED(result); ++i) {
    tKVSWITCH* rec = App_SwitchAt(list, i);
    if (rec->code != KVSW_SAVEAS && rec->code != KVSW_RENDERAS) continue;
    if (!waited) {
      RunProxyRequests();
      Job_WaitAll();
      waited = true;
      // A file that failed to open leaves the empty project: nothing of it is
      // written under the name asked for.
      if (opened && Job_LastResultKind() != 0) return KVJOB_E_FAILED_EARLIER;
      if (opened) missing = NoteOfflineMedia(App_State().project);
    }
    tKVPROJECT* project = App_State().project;
    if (!project || !rec->value || !rec->value[0]) return E_INVALIDARG;
    WCHAR path[260];
    LoadLongPath(rec->value, path, 260);
    if (rec->code == KVSW_SAVEAS) {
      result = Project_SaveTo(project, path, FALSE, 0);
    } else {
      tKVRENDERDESC desc{};
      result = Render_CheckTarget(project, path);
      if (SUCCEEDED(result)) result = Render_DescribeMix(project, path, &desc);
      // A project made from media files has no file of its own to link to.
      if (SUCCEEDED(result) && Project_IsUntitled(project)) desc.linkMode = 0;
      if (SUCCEEDED(result)) result = Render_RenderMix(project, &desc);
      else Render_ReleaseSettings(&desc);
    }
    Job_WaitAll();
    if (SUCCEEDED(result) && Job_LastResultKind() != 0) result = KVJOB_E_FAILED_EARLIER;
    if (FAILED(result)) NoteFailedFile(rec->code == KVSW_SAVEAS ? kErrorContextSave : kErrorContextRender, path);
  }
  if (!waited && opened && App_HasMode(APPMODE_NOWINDOW)) {
    RunProxyRequests();
    Job_WaitAll();
    if (Job_LastResultKind() == 0) missing = NoteOfflineMedia(App_State().project);
  }
  return SUCCEEDED(result) ? missing : result;
}

}  // namespace

BOOL App_CommandLineFailed() { return g_commandLineFailed; }

namespace {

void LoadLongPath(LPCWSTR value, LPWSTR out, int capacity) {
  out[0] = 0;
  if (!value) return;
  // A launcher's URI names a local path; one that names none stays as given
  // and fails to open under its own name.
  WCHAR fromUri[260];
  if (App_IsFileUri(value) && SUCCEEDED(App_PathFromFileUri(value, fromUri, 260))) value = fromUri;
  // A full path: relative names resolve against the folder the program
  // started in, and a path from the shell ("/home/...") takes its drive.
  const DWORD n = value[0] ? GetFullPathNameW(value, static_cast<DWORD>(capacity), out, nullptr) : 0;
  if (n == 0 || n >= static_cast<DWORD>(capacity)) lstrcpynW(out, value, capacity);
}

}  // namespace

HRESULT App_RunCommandLineGroup(tKVLIST* list, LONG* position) {
  HRESULT result = 1;
  LONG count = App_SwitchCount(list);
  LONG start = *position;
  LONG end = start;
  while (end < count && App_SwitchAt(list, end)->code != KVSW_GROUP) ++end;
  *position = end < count ? end + 1 : end;
  tKVLIST* openList = nullptr;
  bool timeSelect = false;
  for (LONG i = start; i < end; ++i) {
    tKVSWITCH* rec = App_SwitchAt(list, i);
    switch (rec->code) {
      case KVSW_NOWINDOW: App_SetMode(APPMODE_NOWINDOW, true); break;
      case KVSW_NOLOGO:
        App_SetMode(APPMODE_SPLASH, false);
        App_SetMode(APPMODE_SPLASH_GIVEN, true);
        result = 1;
        break;
      case KVSW_LOGO:
        App_SetMode(APPMODE_SPLASH | APPMODE_SPLASH_GIVEN, true);
        result = 1;
        break;
      case KVSW_TIMESELECT: timeSelect = true; break;
      case KVSW_REWIREDEVICE: App_SetMode(APPMODE_REWIRE_DEVICE, Engine_CheckReWireDriver() != FALSE); break;
      case KVSW_OPENPROJ: {
        WCHAR path[260];
        LoadLongPath(rec->value, path, 260);
        result = OpenList_AddSourceProject(&openList, path);
        if (FAILED(result)) NoteFailedFile(kErrorContextCommandLine, path);
        break;
      }
      case KVSW_OPEN: {
        WCHAR path[260];
        LoadLongPath(rec->value, path, 260);
        result = OpenList_Add(&openList, path, nullptr);
        if (FAILED(result)) NoteFailedFile(kErrorContextCommandLine, path);
        break;
      }
      case KVSW_EXIT: App_SetMode(APPMODE_EXIT, true); break;
      default: break;
    }
  }
  if (FAILED(result)) {
    OpenList_Destroy(openList);
    return result;
  }
  const bool anyOpened = openList != nullptr;
  // Without a window nothing plays (unless a ReWire host plays us): a loop
  // whose analysis came with its project reads its audio only if a render
  // asks for it.
  TrackOpen_SetDeferredLoads(App_HasMode(APPMODE_NOWINDOW) && !App_HasMode(APPMODE_REWIRE_DEVICE));
  if (openList) {
    HRESULT opened = OpenList_Open(openList, 1, 0);
    OpenList_Destroy(openList);
    if (FAILED(opened)) return opened;
    result = opened;
  }
  HRESULT written = RunOutputs(list, start, end, anyOpened);
  if (FAILED(written)) return written;
  if (timeSelect && SUCCEEDED(result)) {
    if (Job_IsBusy()) Job_WaitAll();
    for (LONG i = start; i < end && SUCCEEDED(result); ++i) {
      tKVSWITCH* rec = App_SwitchAt(list, i);
      if (rec->code == KVSW_TIMESELECT) {
        HRESULT hr = ApplyTimeSelect(rec->value);
        if (FAILED(hr)) result = hr;
      } else if (rec->code == KVSW_SOLOTRACK && rec->value) {
        Project_SoloTrackByIdText(rec->value);
      }
    }
  }
  return result;
}

HRESULT App_RunCommandLineTokens(LPWSTR* tokens, int first, int count) {
  tKVLIST* list = nullptr;
  LPCWSTR bad = nullptr;
  HRESULT hr = App_ParseCommandLineEx(&list, tokens, first, count, &bad);
  if (FAILED(hr) && bad) NoteFailedFile(kErrorContextCommandLine, bad);
  if (!list) return hr;
  hr = App_SplitCommandLineGroups(list);
  if (SUCCEEDED(hr)) {
    LONG position = 0;
    while (position < App_SwitchCount(list)) {
      LONG before = position;
      hr = App_RunCommandLineGroup(list, &position);
      if (FAILED(hr)) break;
      if (position == before) {
        hr = E_UNEXPECTED;
        break;
      }
    }
  }
  KvList_Destroy(list);
  return hr;
}

HRESULT App_ExecuteCommandLine(LPCWSTR line, BOOL skipFirst) {
  int count = 0;
  LPWSTR* tokens = App_TokenizeCommandLine(line, &count);
  int first = skipFirst ? 1 : 0;
  if (!tokens || count <= first) {
    App_FreeTokens(tokens);
    return 1;
  }
  HRESULT hr = App_RunCommandLineTokens(tokens, first, count);
  App_FreeTokens(tokens);
  return hr;
}

void App_PreScanCommandLine(LPCWSTR line) {
  int count = 0;
  LPWSTR* tokens = App_TokenizeCommandLine(line, &count);
  if (tokens && count > 1) {
    tKVLIST* list = nullptr;
    // A bad line is reported when it runs; a window-less run must still know
    // it has no window, or nobody could ever see that report and close it.
    if (FAILED(App_ParseCommandLine(&list, tokens, 1, count))) {
      for (int i = 1; i < count && tokens[i]; ++i)
        if ((tokens[i][0] == u'-' || tokens[i][0] == u'/') && lstrcmpiW(tokens[i] + 1, u"NOWINDOW") == 0)
          App_SetMode(APPMODE_NOWINDOW, true);
    }
    for (LONG i = 0; i < App_SwitchCount(list); ++i) {
      switch (App_SwitchAt(list, i)->code) {
        case KVSW_NOLOGO:
          App_SetMode(APPMODE_SPLASH, false);
          App_SetMode(APPMODE_SPLASH_GIVEN, true);
          break;
        case KVSW_LOGO: App_SetMode(APPMODE_SPLASH | APPMODE_SPLASH_GIVEN, true); break;
        case KVSW_REWIREDEVICE: App_SetMode(APPMODE_REWIRE_DEVICE, true); break;
        case KVSW_EXIT: App_SetMode(APPMODE_EXIT, true); break;
        case KVSW_NOWINDOW: App_SetMode(APPMODE_NOWINDOW, true); break;
        default: break;
      }
    }
    if (list) KvList_Destroy(list);
  }
  App_FreeTokens(tokens);
}

void Frame_OnStartupComplete(tKVFRAME* frame) {
  tKVAPPSTATE& s = App_State();
  g_commandLineFailed = false;
  NoteFailedFile(kErrorContextCommandLine, nullptr);
  Project_SetCurrent(s.project);
  // The start counts as the last autosave: the first comes one interval
  // later, not at the first change the program sees.
  Autosave_SetLastTime(GetTickCount());
  HRESULT hr = App_ExecuteCommandLine(GetCommandLineW(), TRUE);
  if (FAILED(hr)) {
    g_commandLineFailed = true;
    // A job's failure was already reported by the job manager.
    if (hr != KVJOB_E_FAILED_EARLIER)
      KvErrorHandler_MsgBox(frame->frameWindow, 48, g_failedContext, hr, g_failedPath[0] ? g_failedPath : nullptr,
                            1);
    hr = 0;
  }
  if (hr == 1) {
    WCHAR path[260] = {};
    lstrcpynW(path, g_kvPrefs.lastOpenProject, 260);
    if (Autosave_RecoverAtStartup() != 0 && !s.anotherInstance && g_kvPrefs.reopenLastProject && path[0]) {
      HRESULT opened = File_OpenPath(path, 0, -1);
      if (FAILED(opened)) {
        g_commandLineFailed = true;
        KvErrorHandler_MsgBox(frame->frameWindow, 48, kErrorContextCommandLine, opened, path, 0);
      }
    }
  }
  Project_SetCurrent(s.project);
}

BOOL App_IsOpenRequestFor(const COPYDATASTRUCT* data, LPCWSTR projectPath) {
  // Only an open request with a whole, terminated UTF-16 path is read.
  if (!data || data->dwData != KVCOPYDATA_OPEN_PROJECT || !data->lpData || !projectPath || !projectPath[0])
    return FALSE;
  DWORD bytes = data->cbData;
  if (bytes < sizeof(WCHAR) || bytes > KVCOPYDATA_MAX_BYTES || (bytes % sizeof(WCHAR)) != 0) return FALSE;
  const auto* text = static_cast<const WCHAR*>(data->lpData);
  DWORD chars = bytes / sizeof(WCHAR);
  if (text[chars - 1] != 0) return FALSE;
  // Paths compare as the file layer compares them: case matters. A sender
  // on this desktop may name the file as the shell does ("/home/...", a
  // file URI): it is made the same full path an opened project keeps.
  WCHAR full[KVCOPYDATA_MAX_BYTES / sizeof(WCHAR)];
  LoadLongPath(text, full, static_cast<int>(sizeof full / sizeof full[0]));
  return lstrcmpW(projectPath, text) == 0 || lstrcmpW(projectPath, full) == 0;
}

LRESULT App_OnCopyData(tKVFRAME* frame, const COPYDATASTRUCT* data) {
  tKVAPPSTATE& s = App_State();
  if (!s.project || !data || data->dwData != KVCOPYDATA_OPEN_PROJECT) return 0;
  WCHAR path[KVCOPYDATA_MAX_BYTES / sizeof(WCHAR)];
  lstrcpynW(path, Project_GetFilePath(s.project), static_cast<int>(sizeof path / sizeof path[0]));
  if (!App_IsOpenRequestFor(data, path)) return 0;
  HWND popup = GetLastActivePopup(frame->frameWindow);
  if (IsIconic(frame->frameWindow)) ShowWindow(frame->frameWindow, SW_RESTORE);
  BringWindowToTop(frame->frameWindow);
  SetForegroundWindow(popup ? popup : frame->frameWindow);
  return 1;
}
