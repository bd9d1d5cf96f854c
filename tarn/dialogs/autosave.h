// Autosave and recovery after a crash: the current project is written in the
// background at intervals into a file of this instance in the default
// project folder; a normal exit deletes it, and the next start-up offers to
// restore a file whose instance is gone.
//
// Each instance holds a lock on a file beside its autosave file while it
// runs, so a file is offered only when its lock is free: a second running
// instance's file never is, whatever the process list says.
#pragma once

#include <vector>

#include "platform/types.h"

struct tKVPROJECT;

// 1 when an autosave should start now (the message loop's periodic
// callback asks on every turn).
int Autosave_IsDue();
// Starts the job when the project changed since the last autosave; 1 when
// there was nothing to do.
HRESULT Autosave_Start(tKVPROJECT* project);
HRESULT Autosave_SubmitJob(tKVPROJECT* project, LPCWSTR path, DWORD value);
// This instance's autosave file, its backup and its lock; the frame's
// normal close calls it.
void Autosave_DeleteFiles();
// 0 when a restored copy was made and opened, 1 when there was nothing to
// restore (or the user declined), an error when the instances could not be
// listed.
HRESULT Autosave_RecoverAtStartup();

// "<folder><pid as 8 hex digits>.autosave.trn"; FALSE when it does not fit.
BOOL Autosave_FileName(DWORD processId, LPWSTR out, int size);
// The lock file beside an autosave file.
BOOL Autosave_LockName(LPCWSTR autosaveFile, LPWSTR out, int size);

// Process ids of every running process whose executable is this program.
HRESULT Process_ListInstances(std::vector<DWORD>* list);
// Calls back with each process's executable path and id until the
// callback answers 0; nonzero on success.
typedef int (*KVPROCESSENUMPROC)(LPCWSTR path, DWORD processId, void* context);
int Process_EnumerateToolhelp(KVPROCESSENUMPROC callback, void* context);
int Process_EnumeratePsapi(KVPROCESSENUMPROC callback, void* context);

// Tests: the tick of the last autosave, and the window the focus must be on.
void Autosave_SetLastTime(DWORD tick);
DWORD Autosave_GetLastTime();
