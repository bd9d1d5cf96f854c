// The save commands: choosing the target, refusing targets that cannot take
// a project, the questions before overwriting, and the save-changes question.
#include "platform/debugapi.h"
#include "host/services.h"
#include "platform/files/fileattr.h"
#include "platform/files/file.h"
#include "platform/files/volume.h"
#include "platform/msgbox.h"
#include "platform/unicode.h"
#include "project/mediacopy.h"
#include "project/projcurrent.h"
#include "project/projsave.h"
#include "project/undo/undo.h"
#include "host/job.h"
#include "tarnk/core/files/fileops.h"
#include "tarnk/core/files/paths.h"

namespace {

// While set, the save-changes question goes to the zipped saver and Project_SaveTo accepts a
// target in the temporary folder.
BOOL g_zippedMode;
BOOL g_copyMediaChoice;
// When set, it replaces Save_DefaultRunner, and waiting and result lookup stop using the Job_
// functions as well.
KVPROJJOBRUNNER g_jobRunner;
// 0 for success, 1 for cancelled, 2 for any other failure; read only while a runner is set.
int g_lastResultKind;
KVPROJSAVEASPROC g_saveAsDialog;
KVPROJSAVEZIPPEDPROC g_zippedSaver;

const WCHAR kSaveCaption[] = u"TARN";
const WCHAR kSaveReadOnlyFile[] = u"Unable to save over read-only file.";
const WCHAR kSaveAskReadOnly[] =
    u"This file is read-only and cannot be modified.\n\nDo you want to save as a different file?";
const WCHAR kSaveReadOnlyDrive[] =
    u"You cannot save to this disk drive; it can only be read from. Please select a different location and try "
    u"saving again.";
const WCHAR kSaveTempFolder[] = u"You cannot save to the temporary directory.  Please select a different location and try again.";
const WCHAR kSaveOlderVersion[] =
    u"You are about to overwrite a project that was created with an earlier version of TARN Pro. Projects saved by "
    u"this version of the application cannot be opened using previous versions.\n\nWould you like to continue?";

bool Save_IsReadOnly(LPCWSTR path) {
  // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a file that does not exist
  // would count as read-only.
  const DWORD a = GetFileAttributesW(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY);
}

// The outputs get their defaults before the dialog runs, so they hold values on every return. With
// no dialog installed the answer is the same as a cancel.
HRESULT Save_AskName(tKVPROJECT* project, LPWSTR path, int size, int* kind, BOOL* copyMedia) {
  *kind = KVPROJSAVE_KIND_PROJECT;
  *copyMedia = g_copyMediaChoice;
  if (!g_saveAsDialog) return KVERR_CANCELLED;
  return g_saveAsDialog(project, path, size, kind, copyMedia);
}

// Builds the drive root from the first letter, so "D:\songs\a.trn" is judged by "D:\". A path
// without a drive letter and colon is refused before the drive type is asked.
bool Save_DriveTakesFiles(LPCWSTR target) {
  WCHAR root[8] = {};
  if (!target || !target[0] || target[1] != u':') return false;
  root[0] = target[0];
  root[1] = u':';
  root[2] = u'\\';
  switch (GetDriveTypeW(root)) {
    case DRIVE_REMOVABLE:
    case DRIVE_FIXED:
    case DRIVE_REMOTE: return true;
    default: return false;
  }
}

// Takes over the job: callers do not free it, so a failed submit frees it here. The result is the
// one from submitting and is not refreshed after the wait; Project_QuerySave therefore also looks
// at ProjJobs_LastResultKind.
HRESULT Save_DefaultRunner(tKVJOB* job, BOOL wait) {
  HRESULT hr = Job_Submit(job);
  if (FAILED(hr)) {
    Job_Free(job);
    return hr;
  }
  if (wait) Job_WaitAll();
  return hr;
}

// The name the save-changes question shows.
void Save_QuestionName(tKVPROJECT* p, LPWSTR out, int size) {
  if (p->zipped || g_zippedMode) {
    lstrcpynW(out, p->zipPath[0] ? p->zipPath : u"Untitled.trn-zip", size);
  } else if (p->untitled) {
    lstrcpynW(out, u"Untitled.trn", size);
  } else {
    lstrcpynW(out, p->filePath, size);
  }
}

}  // namespace

BOOL Project_GetZippedMode() { return g_zippedMode; }
void Project_SetZippedMode(BOOL on) { g_zippedMode = on; }
BOOL Project_GetCopyMediaChoice() { return g_copyMediaChoice; }
void Project_SetCopyMediaChoice(BOOL on) { g_copyMediaChoice = on; }
void ProjSave_SetSaveAsDialog(KVPROJSAVEASPROC dialog) { g_saveAsDialog = dialog; }
void ProjSave_SetZippedSaver(KVPROJSAVEZIPPEDPROC saver) { g_zippedSaver = saver; }

void ProjJobs_SetRunner(KVPROJJOBRUNNER runner) { g_jobRunner = runner; }
HRESULT ProjJobs_Submit(tKVJOB* job, BOOL wait) { return (g_jobRunner ? g_jobRunner : Save_DefaultRunner)(job, wait); }
void ProjJobs_WaitAll() {
  if (!g_jobRunner) Job_WaitAll();
}
// Any success code counts as 0, S_FALSE included.
void ProjJobs_NoteResult(HRESULT result) {
  g_lastResultKind = SUCCEEDED(result) ? 0 : (result == KVERR_CANCELLED ? 1 : 2);
}
int ProjJobs_LastResultKind() { return g_jobRunner ? g_lastResultKind : Job_LastResultKind(); }

BOOL Project_NeedsSave(tKVPROJECT* project) {
  if (!project) return FALSE;
  return Project_GetChangedSinceSave(project) != 0 || Undo_HasUnsavedChanges(project);
}

// S_OK does not prove that a file was written: a refused drive or folder shows its message and
// answers S_OK too. Project_QuerySave relies on Project_NeedsSave to tell the difference.
HRESULT Project_SaveTo(tKVPROJECT* project, LPCWSTR target, BOOL copyMedia, DWORD closeAfterSave) {
  if (!project || !target || !target[0]) return E_INVALIDARG;
  if (ProjFile_IsOlderVersion(target) > 0 &&
      Host_MessageBox(nullptr, kSaveOlderVersion, kSaveCaption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
    return KVERR_CANCELLED;
  // Stored only after the overwrite question, so declining it keeps the earlier choice.
  g_copyMediaChoice = copyMedia;
  if (!Save_DriveTakesFiles(target)) {
    Host_MessageBox(nullptr, kSaveReadOnlyDrive, kSaveCaption, MB_OK | MB_ICONEXCLAMATION);
    return S_OK;
  }
  // Keeps Windows from showing its own critical-error box, for example for a drive with no disk in
  // it. The mode belongs to the whole process, so every way out below has to restore it.
  const UINT errorMode = SetErrorMode(SEM_FAILCRITICALERRORS);
  HRESULT hr = S_OK;
  if (!g_zippedMode && Path_IsInTempFolder(target)) {
    Host_MessageBox(nullptr, kSaveTempFolder, kSaveCaption, MB_OK | MB_ICONEXCLAMATION);
  } else {
    if (copyMedia) {
      WCHAR folder[KVPROJECT_PATHCHARS];
      lstrcpynW(folder, target, KVPROJECT_PATHCHARS);
      LPWSTR name = KvGetFileNamePtrW(folder);
      // Cutting at the file name leaves the folder: "D:\songs\a.trn" becomes "D:\songs\".
      if (name) *name = 0;
      const HRESULT copied = folder[0] ? Project_CopyMediaToFolder(project, folder) : S_OK;
      // Only a cancel stops the save here; any other copy failure shows a message and the project
      // is still saved.
      if (copied == KVERR_CANCELLED) {
        SetErrorMode(errorMode);
        return copied;
      }
      if (FAILED(copied)) Host_MessageBox(nullptr, u"Error copying media to new directory.", kSaveCaption, MB_OK | MB_ICONSTOP);
    }
    tKVPROJSAVEJOB* job = ProjSave_CreateJob(project, target, closeAfterSave, g_zippedMode || copyMedia);
    hr = job ? ProjJobs_Submit(&job->file.job, TRUE) : E_OUTOFMEMORY;
    if (SUCCEEDED(hr)) project->untitled = 0;
  }
  SetErrorMode(errorMode);
  return hr;
}

// Settles the target and then hands over to Project_SaveTo or the zipped saver. A name is asked
// for when there is no target, the project is untitled or the caller wants it; a read-only target
// gives one chance to pick another.
HRESULT Project_Save(tKVPROJECT* project, LPCWSTR path, DWORD, BOOL askName, DWORD closeAfterSave) {
  if (!project) return E_INVALIDARG;
  WCHAR target[KVPROJECT_PATHCHARS] = {};
  lstrcpynW(target, path && path[0] ? path : project->filePath, KVPROJECT_PATHCHARS);
  int kind = KVPROJSAVE_KIND_PROJECT;
  BOOL copyMedia = g_copyMediaChoice;
  if (!target[0] || project->untitled || askName) {
    HRESULT hr = Save_AskName(project, target, KVPROJECT_PATHCHARS, &kind, &copyMedia);
    // S_FALSE passes the FAILED test, so it needs its own check to stop the save.
    if (FAILED(hr) || hr == S_FALSE) return hr;
    if (Save_IsReadOnly(target)) {
      Host_MessageBox(nullptr, kSaveReadOnlyFile, kSaveCaption, MB_OK | MB_ICONEXCLAMATION);
      return S_OK;
    }
  } else if (Save_IsReadOnly(target)) {
    if (Host_MessageBox(nullptr, kSaveAskReadOnly, kSaveCaption, MB_YESNO | MB_ICONQUESTION) != IDYES) return S_OK;
    HRESULT hr = Save_AskName(project, target, KVPROJECT_PATHCHARS, &kind, &copyMedia);
    if (FAILED(hr) || hr == S_FALSE) return hr;
    if (Save_IsReadOnly(target)) {
      Host_MessageBox(nullptr, kSaveReadOnlyFile, kSaveCaption, MB_OK | MB_ICONEXCLAMATION);
      return S_OK;
    }
  }
  if (kind == KVPROJSAVE_KIND_ZIPPED)
    return g_zippedSaver ? g_zippedSaver(project, target, copyMedia, closeAfterSave) : E_NOTIMPL;
  // From here the project is a plain one; with these marks left, the next save-changes question
  // would go to the zipped saver again.
  project->zipped = 0;
  project->zipPath[0] = 0;
  return Project_SaveTo(project, target, copyMedia, closeAfterSave);
}

// Answers 1 when the caller may go on, because nothing needed saving, the user said no or the save
// worked, and 0 when it must stop.
int Project_QuerySave(int offerCancel) {
  tKVPROJECT* p = Project_GetCurrent();
  if (!p || !Project_NeedsSave(p)) return 1;
  WCHAR name[KVPROJECT_PATHCHARS];
  Save_QuestionName(p, name, KVPROJECT_PATHCHARS);
  // The path is an argument of the text, never part of a format.
  WCHAR question[KVPROJECT_PATHCHARS + 48];
  // The fixed text takes 32 characters, so even the longest name fits with its terminator; the
  // bound keeps the last place free for it.
  int n = 0;
  for (LPCWSTR part : {u"Do you want to save changes to ", static_cast<LPCWSTR>(name), u"?"})
    for (int i = 0; part[i] && n < KVPROJECT_PATHCHARS + 47; ++i) question[n++] = part[i];
  question[n] = 0;
  // Asks again when a save ends without an error code but the project still has changes, as after
  // choosing a read-only file.
  for (;;) {
    const int answer = Host_MessageBox(nullptr, question, kSaveCaption,
                                   (offerCancel ? MB_YESNOCANCEL : MB_YESNO) | MB_ICONQUESTION);
    if (answer == IDNO) return 1;
    if (answer != IDYES) return 0;
    HRESULT hr = (p->zipped || g_zippedMode)
                     ? (g_zippedSaver ? g_zippedSaver(p, p->zipPath, FALSE, 0) : E_NOTIMPL)
                     : Project_Save(p, nullptr, 0, FALSE, 0);
    if (FAILED(hr)) return 0;
    // The job must have ended before its result and the changed state are read.
    if (!g_jobRunner) Job_WaitAll();
    if (ProjJobs_LastResultKind() == 0 && !Project_NeedsSave(p)) return 1;
  }
}

// The flag only decides whether Cancel is offered; the question is put either way.
BOOL Project_AskSaveChanges(BOOL ask, int) { return Project_QuerySave(ask ? 1 : 0); }
