// Saving and opening a project as jobs: the save job (the one writer of a
// project file the program has; the shell's save command uses it too), the
// save commands with their refusals and questions, and the open job.
//
// Files: projsave_job.cpp (the save job), projsave.cpp (Save, Save As, the
// save-changes question), projopen.cpp (the open job and File/New),
// projmissing.cpp (media not found at open).
#pragma once

#include "platform/types.h"
#include "project/projfile.h"
#include "tarnk/core/errors/kvresult.h"

// Error box operations of the jobs.
#define KVPROJ_ERRCTX_MEDIA 4
#define KVPROJ_ERRCTX_LOAD 5
#define KVPROJ_ERRCTX_SAVE 6

// The save job's record: the file job (its path is the target) and its own fields.
struct tKVMEDIA;

struct tKVPROJSAVEJOB {
  tKVPROJFILEJOB file;
  tKVPROJECT* project;
  DWORD saveMode;        // handed to ProjFile_Save
  DWORD closeAfterSave;  // WM_CLOSE to the frame after a good save
  DWORD mediaCopied;     // media copied beside the project (the writer stores bare names)
};

// The open job's record.
struct tKVPROJOPENJOB {
  tKVPROJFILEJOB file;
  tKVPROJECT* project;  // owned by the job until phase 1 makes it current
  DWORD openMode;
  void* scratch[2];
  DWORD resolveMissing;
  tKVLIST* missing;
  DWORD pitchClamped;
};

// While on, every stored media path is whole, a zipped project's too: an
// autosave must name its media where they lie, not inside a zip's copy
// (the flag lives with the writer's path modes, projfile_chunk.cpp).
void ProjFile_SetFullPaths(BOOL on);
// The name the file is written under before it replaces the target.
void ProjSave_AsideName(LPCWSTR target, LPWSTR out, int size);
// Writes the project into `path` (created anew) and flushes it; the file
// job collects what the writer reports. On the job thread of a save.
HRESULT ProjSave_WriteFile(tKVPROJECT* project, LPCWSTR path, tKVPROJFILEJOB* fileJob, int saveMode, DWORD mediaCopied);
// A filled save job for the target (not submitted); null when out of memory.
tKVPROJSAVEJOB* ProjSave_CreateJob(tKVPROJECT* project, LPCWSTR target, DWORD closeAfterSave, DWORD mediaCopied);
// Phase 0 writes the project beside the target, flushes it and renames it
// over the target: a failed or cancelled save leaves the target as it was.
// With backups on, phase 1 keeps the previous contents as "<target>-bak".
HRESULT Project_SaveJob(tKVJOB* job, int phase);
// Saves on the calling thread without the job manager: both phases of a save
// job, then frees it. For programs that run no job thread.
HRESULT Project_SaveNow(tKVPROJECT* project, LPCWSTR target);

// Program-wide state of saving.
BOOL Project_GetZippedMode();
void Project_SetZippedMode(BOOL on);
BOOL Project_GetCopyMediaChoice();
void Project_SetCopyMediaChoice(BOOL on);
// The frame that receives WM_CLOSE after a save asked to close.
void Project_SetFrameWindow(HWND frame);


// How the project's jobs run: by default through the job manager (submit,
// then wait for all jobs when asked). Tests install a runner that runs
// phase 0 on a worker thread and phase 1 on the calling thread.
typedef HRESULT (*KVPROJJOBRUNNER)(tKVJOB* job, BOOL wait);
void ProjJobs_SetRunner(KVPROJJOBRUNNER runner);
HRESULT ProjJobs_Submit(tKVJOB* job, BOOL wait);
// Waits for every submitted job (a test runner has run them already).
void ProjJobs_WaitAll();
// 0 when the last job succeeded, 1 cancelled, 2 failed.
int ProjJobs_LastResultKind();
void ProjJobs_NoteResult(HRESULT result);

// The Save As dialog: the chosen path, the kind (16 project, 32 zipped
// project) and the copy-media choice. Until the dialogs land a stand-in
// answers cancel; tests install their own.
#define KVPROJSAVE_KIND_PROJECT 16
#define KVPROJSAVE_KIND_ZIPPED 32
typedef HRESULT (*KVPROJSAVEASPROC)(tKVPROJECT* project, LPWSTR path, int size, int* kind, BOOL* copyMedia);
void ProjSave_SetSaveAsDialog(KVPROJSAVEASPROC dialog);
// The zipped save (arrives with zipped projects; a stand-in until then).
typedef HRESULT (*KVPROJSAVEZIPPEDPROC)(tKVPROJECT* project, LPCWSTR path, BOOL copyMedia, DWORD closeAfterSave);
void ProjSave_SetZippedSaver(KVPROJSAVEZIPPEDPROC saver);

// The save commands; 0 also when the user declined or a target was refused.
HRESULT Project_Save(tKVPROJECT* project, LPCWSTR path, DWORD reserved, BOOL askName, DWORD closeAfterSave);
HRESULT Project_SaveTo(tKVPROJECT* project, LPCWSTR target, BOOL copyMedia, DWORD closeAfterSave);
// 1 go on, 0 stop. offerCancel: Yes/No/Cancel, else Yes/No.
int Project_QuerySave(int offerCancel);
BOOL Project_AskSaveChanges(BOOL ask, int flags);
BOOL Project_NeedsSave(tKVPROJECT* project);

// Opening: a new project is filled by a job and made current when it
// completes; a failed or cancelled open leaves the current project as it was.
HRESULT Project_Open(LPCWSTR path, DWORD openMode);
HRESULT Project_OpenJob(tKVJOB* job, int phase);
// Media offline after an open: each goes through the "Missing Media" dialog
// (or the automatic search beside the last file located); the user may
// locate it, leave it offline or cancel (KVERR_CANCELLED).
HRESULT Project_ResolveMissingMedia(tKVPROJECT* project, tKVLIST* missing);
// Switches every track and the video source from `old` to `media`; the result
// of the last track switched.
HRESULT Project_ReplaceMediaEverywhere(tKVPROJECT* project, tKVMEDIA* old, tKVMEDIA* media, DWORD, DWORD);
// The "yes to all" answer of the "also found" question.
#define KVPROJ_IDYESTOALL 10
// What the missing-media question is told beside the paths; the walk keeps
// it from one file to the next.
struct tKVMISSINGASK {
  LPCWSTR errorText;  // why an existing file could not be read (template 1373)
  DWORD streamKind;   // offered by the open dialog: 5 any, 2 the video track's media
  int choice;         // the option chosen last (template 1350), 0 at first
};
// The missing-media dialogs (templates 1350 and 1373): `chosen` holds the
// shown path and receives a replacement; null restores the stand-in, which
// takes scripted dialog answers and otherwise leaves the file offline.
typedef INT_PTR (*KVMISSINGDLGPROC)(UINT templateId, LPCWSTR missingPath, LPWSTR chosen, int size,
                                    tKVMISSINGASK* ask);
void Project_SetMissingMediaDialog(KVMISSINGDLGPROC dialog);
// The settings a new project is made from: the project File > New makes,
// edited before it becomes current; `cancelled` stays 1 unless the
// question applied.
struct tKVNEWPROJECTSETTINGS {
  tKVPROJECT* project;
  DWORD cancelled;
};
typedef HRESULT (*KVNEWPROJECTDIALOGPROC)(tKVNEWPROJECTSETTINGS* settings);
// The question File > New asks (the program installs the New Project sheet);
// without one a new project takes the defaults as they stand.
void Project_SetNewProjectDialog(KVNEWPROJECTDIALOGPROC dialog);
// File/New: an empty project from the defaults becomes current; with
// askSettings the new-project question comes first, and its cancel keeps
// the current project.
HRESULT Project_FileNew(BOOL askSettings);
// Idle: no media walk running, no activity for 5 s, no playback.
BOOL Project_IsIdle(tKVPROJECT* project);
BOOL Project_IsIdleForAutosave(tKVPROJECT* project);
void Project_NoteActivity(DWORD tick);
void Project_BusyEnter();
void Project_BusyLeave();
