// The Save As question for a project: the file name, whether it is written
// as a plain project or as a zipped project with its media inside, and for a
// plain project whether every media file is copied beside it (the pane
// under the save dialog holds that one box).
#pragma once

#include "platform/types.h"
#include "platform/window.h"
#include "platform/window/filedlg.h"

struct tKVPROJECT;

#define KVPROJSAVEDLG_PANE 1408
#define KVPROJSAVEDLG_COPYMEDIA 1644

// The choice of one run.
struct tKVPROJSAVECHOICE {
  HRESULT result;
  BOOL copyMedia;
  int kind;  // KVPROJSAVE_KIND_PROJECT or KVPROJSAVE_KIND_ZIPPED
};

// `path` in: the project's file (empty for an untitled one); out: the chosen
// path, bounded by `size`. 0 with kind and copy flag set, KVERR_CANCELLED when
// cancelled.
HRESULT ProjectSaveDlg_Run(LPWSTR path, int size, int* kind, BOOL* copyMedia);
UINT_PTR CALLBACK ProjectSaveDlg_HookProc(HWND pane, UINT message, WPARAM wparam, LPARAM lparam);
// The project model's Save As question (installed at start-up).
HRESULT ProjectSaveDlg_Ask(tKVPROJECT* project, LPWSTR path, int size, int* kind, BOOL* copyMedia);
// The name first offered and its kind, from the given path and the state of
// the current project; for tests as well.
void ProjectSaveDlg_StartName(LPCWSTR path, BOOL zippedState, LPWSTR name, int size, int* kind);
// `name` with its extension (the part from the last '.' of the file name)
// replaced by `extension` (with its dot).
void ProjectSaveDlg_ReplaceExtension(LPWSTR name, int size, LPCWSTR extension);

// The dialog shown; tests put their own in its place (null: the system's).
typedef BOOL (*KVPROJSAVEDLGSHOWPROC)(OPENFILENAMEW* ofn);
void ProjectSaveDlg_SetDialogShow(KVPROJSAVEDLGSHOWPROC show);
