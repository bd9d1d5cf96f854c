// Opening a project file as a job, File/New and the idle tests.
#include <atomic>

#include "dialogs/cratelog_notify.h"
#include "host/engine.h"
#include "platform/com/unknown.h"
#include "platform/files/file.h"
#include "platform/threads/mmtimer.h"
#include "platform/threads/thread.h"
#include "platform/unicode.h"
#include "project/appupdate.h"
#include "project/buses.h"
#include "project/projcurrent.h"
#include "project/recent.h"
#include "project/projsave.h"
#include "project/tracklist_items.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"
#include "host/appglobals.h"
#include "host/services.h"
#include "host/job.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/core/files/fileops.h"
#include "tarnk/media/summary.h"

namespace {

constexpr DWORD kOpenJobFlags = KVJOB_BLOCKS_UI | KVJOB_SYNC_FINISH | KVJOB_HAS_PATH;
constexpr DWORD kOpenIdleMs = 5000;
std::atomic<LONG> g_openBusy;
std::atomic<DWORD> g_openLastActivity;
KVNEWPROJECTDIALOGPROC g_newProjectDialog;

// The history of a freshly opened or new project starts at its saved state.
void Open_ResetHistory(tKVPROJECT* p) {
  if (tKVUNDOJOURNAL* j = Project_GetUndoManager(p)) Undo_ClearHistory(j);
  Undo_NoteSaved(p, 0);
  Project_SetChangedSinceSave(p, 0);
}

HRESULT Open_Run(tKVPROJOPENJOB* job) {
  tKVPROJECT* p = job->project;
  if (p->untitled) return S_OK;
  HANDLE file = CreateFileW(job->file.path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_RANDOM_ACCESS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return KVERR_FILEOPEN;
  Project_SetOwnerThread(p, GetCurrentThreadId());
  KvErrorHandler_DetailsInit();
  PlatComPtr<CKvChunkStream> stream;
  if (FAILED(ChunkStream_Create(file, stream.put())) || !stream) {
    CloseHandle(file);
    return E_OUTOFMEMORY;
  }
  ProjectLock projectLock(p, ProjectLock::kWrite);
  HRESULT hr = ProjFile_Load(file, stream.get(), p, static_cast<int>(job->openMode), &job->file);
  stream = nullptr;
  CloseHandle(file);
  if (SUCCEEDED(hr)) lstrcpynW(p->filePath, job->file.path, KVPROJECT_PATHCHARS);
  projectLock.Unlock();
  return hr;
}

HRESULT Open_Finish(tKVPROJOPENJOB* job) {
  tKVPROJECT* p = job->project;
  Project_SetOwnerThread(p, GetCurrentThreadId());
  HRESULT hr = job->file.job.result;
  if (SUCCEEDED(hr) && (job->resolveMissing || job->file.missingFiles)) {
    hr = Project_ResolveMissingMedia(p, job->missing);
    if (job->missing) KvList_Destroy(job->missing);
    job->missing = nullptr;
  }
  if (SUCCEEDED(hr)) {
    Project_GetDefaultFolder(p, p->folders[kFolderRecord], KVPROJECT_PATHCHARS);
    tKVPROJECT* previous = Project_SetCurrent(p);
    // The mixer takes the opened project's buses; without an engine there is
    // nothing to take.
    HostEngine_AdoptAudioConfig(p, previous);
    if (previous) Project_Destroy(previous, 1);
    Open_ResetHistory(p);
    // The tracks' engine segments and the length come from the events; the
    // loops' audio and the peaks load in the background.
    Project_UpdateLength(p, TRUE);
    HostEngine_StartMediaJobs(p);
    // A zipped project is listed by its zip, after its extraction.
    if (!p->untitled && !p->zipped && !Host_HasMode(APPMODE_NOWINDOW)) Project_AddToRecentList(p->filePath);
    Host_PostAppUpdate(KVAPPUPDATE_TOOLBARSTATES);
    Project_SetCopyMediaChoice(FALSE);
    Cratelog_NotifyProjectOpened(p);
  } else {
    Project_Destroy(p, 1);
    job->project = nullptr;
  }
  return hr;
}

}  // namespace

HRESULT Project_OpenJob(tKVJOB* job, int phase) {
  auto* open = reinterpret_cast<tKVPROJOPENJOB*>(job);
  if (phase != 0) {
    // The open suspended the device when it was asked for; finished, in
    // whatever way, it resumes it.
    const HRESULT hr = open && open->project ? Open_Finish(open) : E_INVALIDARG;
    Host_ResumeDevice();
    return hr;
  }
  if (!open || !open->project) return E_INVALIDARG;
  return Open_Run(open);
}

HRESULT Project_Open(LPCWSTR path, DWORD openMode) {
  if (path && lstrlenW(path) >= KVJOB_PATH_CHARS) return E_INVALIDARG;
  const BOOL zippedMode = Project_GetZippedMode();
  if (!zippedMode && !Project_QuerySave(1)) return KVERR_CANCELLED;
  if (!Job_ConfirmCancel()) return KVERR_CANCELLED;
  Host_StopAll(1);
  tKVPROJECT* p = Project_Create();
  if (!p) {
    Host_ResumeDevice();
    return E_OUTOFMEMORY;
  }
  if (zippedMode) {
    p->zipped = 1;
    lstrcpynW(p->tempFolder, Project_GetExtractionFolder(), KVPROJECT_PATHCHARS);
    Project_SetZippedMode(FALSE);
  } else {
    Project_CreateTempFolder(p, path);
    p->zipped = 0;
  }
  Project_SetEmbeddedMedia(FALSE);
  KvSummary_Free(&p->summary);
  if (path && path[0]) {
    p->untitled = 0;
    lstrcpynW(p->filePath, path, KVPROJECT_PATHCHARS);
  }
  auto* job = reinterpret_cast<tKVPROJOPENJOB*>(Job_Alloc(sizeof(tKVPROJOPENJOB)));
  if (!job) {
    Project_Destroy(p, 1);
    Host_ResumeDevice();
    return E_OUTOFMEMORY;
  }
  job->file.job.run = Project_OpenJob;
  job->file.job.flags = kOpenJobFlags;
  job->file.job.notify = Host_JobProgress();
  job->file.job.errorContextId = KVPROJ_ERRCTX_LOAD;
  lstrcpynW(job->file.path, path ? path : u"", KVJOB_PATH_CHARS);
  job->project = p;
  job->openMode = openMode;
  return ProjJobs_Submit(&job->file.job, FALSE);
}

void Project_SetNewProjectDialog(KVNEWPROJECTDIALOGPROC dialog) { g_newProjectDialog = dialog; }

HRESULT Project_FileNew(BOOL askSettings) {
  Host_StopAll(1);
  if (!Job_ConfirmCancel()) {
    Host_ResumeDevice();
    return S_OK;
  }
  tKVPROJECT* p = Project_Create();
  if (!p) {
    Host_ResumeDevice();
    return S_OK;
  }
  // A new project starts from the default audio configuration, as the first
  // one does; the settings question shows and edits it.
  Project_InitAudioConfig(&p->audioConfig);
  if (askSettings && g_newProjectDialog) {
    tKVNEWPROJECTSETTINGS settings{p, 1};
    g_newProjectDialog(&settings);
    if (settings.cancelled) {
      Project_Destroy(p, 1);
      Host_ResumeDevice();
      return S_OK;
    }
  }
  Project_LoadGrooveFolder(p);
  tKVPROJECT* previous = Project_SetCurrent(p);
  HostEngine_AdoptAudioConfig(p, previous);
  if (previous) Project_Destroy(previous, 1);
  // Every project folder of this instance goes; the new project makes its own.
  if (App_GetTempFolder()[0]) KvDeleteDirectory(App_GetTempFolder(), u"*", TRUE);
  Project_CreateTempFolder(p, nullptr);
  Project_SetEmbeddedMedia(FALSE);
  Project_SetZippedMode(FALSE);
  Project_SetCopyMediaChoice(FALSE);
  Open_ResetHistory(p);
  Host_ResumeDevice();
  return S_OK;
}

void Project_NoteActivity(DWORD tick) { g_openLastActivity.store(tick); }
void Project_BusyEnter() { g_openBusy.fetch_add(1); }
void Project_BusyLeave() { g_openBusy.fetch_sub(1); }

BOOL Project_IsIdle(tKVPROJECT*) {
  if (g_openBusy.load() != 0) return FALSE;
  if (timeGetTime() - g_openLastActivity.load() < kOpenIdleMs) return FALSE;
  return Host_IsPlayingOrRecording() ? FALSE : TRUE;
}

BOOL Project_IsIdleForAutosave(tKVPROJECT* project) { return Project_IsIdle(project) && !Job_IsBusy(); }
