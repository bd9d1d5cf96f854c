// The save job. The project is written to a sibling file, flushed and
// renamed over the target, so a failure, a cancel or a crash at any moment
// leaves either the old file or the new one, both whole.
#include "dialogs/cratelog_notify.h"
#include "host/services.h"
#include "platform/com/unknown.h"
#include "platform/files/file.h"
#include "platform/files/filemove.h"
#include "platform/lasterror.h"
#include "platform/threads/thread.h"
#include "platform/shell/pathcompact.h"
#include "platform/unicode.h"
#include "platform/window/message.h"
#include "project/projprefs.h"
#include "project/projsave.h"
#include "project/recent.h"
#include "project/undo/undo.h"
#include "host/job.h"
#include "tarnk/core/files/fileops.h"

namespace {

constexpr DWORD kSaveJobFlags = KVJOB_BLOCKS_UI | KVJOB_SYNC_FINISH | KVJOB_HAS_PATH;
HWND g_saveFrame;

// A result that does not fit is cut without notice but still ends in a zero, so `size` must be at
// least 1. The callers give their buffers 8 or 16 characters beyond KVJOB_PATH_CHARS to keep the
// suffix whole.
void SaveJob_Join(LPCWSTR a, LPCWSTR b, LPWSTR out, int size) {
  int n = 0;
  for (int i = 0; a[i] && n < size - 1; ++i) out[n++] = a[i];
  for (int i = 0; b[i] && n < size - 1; ++i) out[n++] = b[i];
  out[n] = 0;
}

// Call it straight after the failing call, before another API call changes the last error. The
// fallback covers an error code of 0, which HRESULT_FROM_WIN32 would turn into S_OK.
HRESULT SaveJob_LastError(HRESULT fallback) {
  const DWORD e = GetLastError();
  return e ? HRESULT_FROM_WIN32(e) : fallback;
}

// Writes the project into the aside file and flushes it.
HRESULT SaveJob_WriteAside(tKVPROJSAVEJOB* job, LPCWSTR aside) {
  return ProjSave_WriteFile(job->project, aside, &job->file, static_cast<int>(job->saveMode), job->mediaCopied);
}

HRESULT SaveJob_Run(tKVPROJSAVEJOB* job) {
  LPCWSTR target = job->file.path;
  WCHAR aside[KVJOB_PATH_CHARS + 16];
  ProjSave_AsideName(target, aside, KVJOB_PATH_CHARS + 16);
  if (ProjPrefs_GetDword(kPrefCreateBackups)) {
    // The previous contents wait under ".tmp" until the save succeeded.
    WCHAR backup[KVJOB_PATH_CHARS + 8];
    SaveJob_Join(target, u".tmp", backup, KVJOB_PATH_CHARS + 8);
    // A leftover from an earlier save has to go even when there is no target to copy;
    // SaveJob_Finish would otherwise take it for the previous contents.
    DeleteFileW(backup);
    // Nothing of the project has changed yet, so a failed copy can return without putting anything
    // back.
    if (KvDoesFileExist(target) && !CopyFileW(target, backup, FALSE)) return SaveJob_LastError(E_FAIL);
  }
  WCHAR oldPath[KVPROJECT_PATHCHARS];
  lstrcpynW(oldPath, job->project->filePath, KVPROJECT_PATHCHARS);
  // The project carries the new path while it is written, so code reading filePath during the
  // write sees the target. The old path is kept for the failure branch below.
  lstrcpynW(job->project->filePath, target, KVPROJECT_PATHCHARS);
  HRESULT hr = SaveJob_WriteAside(job, aside);
  // The aside file lies in the target's own folder, so this is a rename within one volume.
  // Write-through makes the call wait until the move has reached the disk.
  if (SUCCEEDED(hr) && !MoveFileExW(aside, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    hr = SaveJob_LastError(E_FAIL);
  if (FAILED(hr)) {
    DeleteFileW(aside);
    lstrcpynW(job->project->filePath, oldPath, KVPROJECT_PATHCHARS);
  }
  return hr;
}

HRESULT SaveJob_Finish(tKVPROJSAVEJOB* job) {
  // After a failed write this step touches nothing: the recent lists, the backup and the project's
  // changed state stay as they are.
  if (FAILED(job->file.job.result)) return job->file.job.result;
  LPCWSTR target = job->file.path;
  SHAddToRecentDocs(SHARD_PATHW, target);
  if (ProjPrefs_GetDword(kPrefCreateBackups)) {
    WCHAR backup[KVJOB_PATH_CHARS + 8], bak[KVJOB_PATH_CHARS + 8];
    SaveJob_Join(target, u".tmp", backup, KVJOB_PATH_CHARS + 8);
    SaveJob_Join(target, u"-bak", bak, KVJOB_PATH_CHARS + 8);
    // There is no copy when the target did not exist before this save, and an older "-bak" then
    // stays in place.
    if (KvDoesFileExist(backup)) {
      DeleteFileW(bak);
      MoveFileExW(backup, bak, MOVEFILE_REPLACE_EXISTING);
    }
  }
  tKVPROJECT* project = job->project;
  lstrcpynW(project->filePath, target, KVPROJECT_PATHCHARS);
  // In zipped mode the step ends here: the path is set, but the recent-projects list, the undo
  // mark, the changed and untitled flags, the notification and the close request are left alone.
  if (Project_GetZippedMode()) return job->file.job.result;
  Project_AddToRecentList(target);
  Undo_NoteSaved(project, 0);
  Project_SetChangedSinceSave(project, 0);
  // The first save gives an untitled project its path: the database learns
  // that the id it knew stands for that path.
  const BOOL firstSave = project->untitled != 0;
  project->untitled = 0;
  Cratelog_NotifyProjectSaved(project, firstSave);
  // Posted, not sent: the frame handles the close from its message loop, after this step has
  // returned.
  if (job->closeAfterSave && g_saveFrame) PostMessageW(g_saveFrame, WM_CLOSE, 0, 0);
  return job->file.job.result;
}

}  // namespace

HRESULT ProjSave_WriteFile(tKVPROJECT* project, LPCWSTR path, tKVPROJFILEJOB* fileJob, int saveMode, DWORD mediaCopied) {
  // Share mode 0 keeps others from opening the file half written, and CREATE_ALWAYS empties one
  // left by an interrupted save.
  HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_FLAG_RANDOM_ACCESS,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return KVERR_FILECREATE;
  PlatComPtr<CKvChunkStream> stream;
  HRESULT hr = ChunkStream_Create(file, stream.put());
  if (FAILED(hr) || !stream) {
    CloseHandle(file);
    return E_OUTOFMEMORY;
  }
  // The writing thread owns the project for the length of the write; the previous owner is put
  // back whether the write succeeds or fails.
  const DWORD previousOwner = Project_SetOwnerThread(project, GetCurrentThreadId());
  ProjFile_SetPathModes(Project_GetZippedMode(), mediaCopied);
  hr = ProjFile_Save(file, stream.get(), project, saveMode, fileJob);
  // The copied-media mode holds for this one write. Left on, it would make a later write store
  // bare names for media that were not copied.
  ProjFile_SetPathModes(Project_GetZippedMode(), FALSE);
  Project_SetOwnerThread(project, previousOwner);
  // The stream goes while the handle is still open and before the flush, so nothing of it outlives
  // the file.
  stream = nullptr;
  // The data must be on disk before the caller renames the file; a crash could otherwise leave the
  // target's name on incomplete contents.
  if (SUCCEEDED(hr) && !FlushFileBuffers(file)) hr = SaveJob_LastError(E_FAIL);
  // The handle is closed in either case, but a close error counts only when nothing failed
  // earlier, so the first error is the one reported.
  if (!CloseHandle(file) && SUCCEEDED(hr)) hr = SaveJob_LastError(E_FAIL);
  return hr;
}

void Project_SetFrameWindow(HWND frame) { g_saveFrame = frame; }

// The suffix follows the whole name: "song.abc" is written as "song.abc.saving".
void ProjSave_AsideName(LPCWSTR target, LPWSTR out, int size) { SaveJob_Join(target, u".saving", out, size); }

tKVPROJSAVEJOB* ProjSave_CreateJob(tKVPROJECT* project, LPCWSTR target, DWORD closeAfterSave, DWORD mediaCopied) {
  // A path too long for the record is refused here, because the copy below would cut it and the
  // save would go to a different file.
  if (!project || !target || lstrlenW(target) >= KVJOB_PATH_CHARS) return nullptr;
  auto* job = reinterpret_cast<tKVPROJSAVEJOB*>(Job_Alloc(sizeof(tKVPROJSAVEJOB)));
  if (!job) return nullptr;
  job->file.job.run = Project_SaveJob;
  job->file.job.flags = kSaveJobFlags;
  job->file.job.notify = Host_JobProgress();
  job->file.job.errorContextId = KVPROJ_ERRCTX_SAVE;
  lstrcpynW(job->file.path, target, KVJOB_PATH_CHARS);
  job->project = project;
  job->closeAfterSave = closeAfterSave;
  job->mediaCopied = mediaCopied;
  return job;
}

HRESULT Project_SaveJob(tKVJOB* job, int phase) {
  auto* save = reinterpret_cast<tKVPROJSAVEJOB*>(job);
  if (!save || !save->project) return E_INVALIDARG;
  return phase == 0 ? SaveJob_Run(save) : SaveJob_Finish(save);
}

HRESULT Project_SaveNow(tKVPROJECT* project, LPCWSTR target) {
  tKVPROJSAVEJOB* save = ProjSave_CreateJob(project, target, 0, 0);
  if (!save) return project && target ? E_OUTOFMEMORY : E_INVALIDARG;
  HRESULT hr = Project_SaveJob(&save->file.job, 0);
  // Phase 1 takes the outcome of phase 0 from the record, not from its argument, so the result
  // must be stored before the second call.
  save->file.job.result = hr;
  const HRESULT finished = Project_SaveJob(&save->file.job, 1);
  if (SUCCEEDED(hr)) hr = finished;
  Job_Free(&save->file.job);
  return hr;
}
