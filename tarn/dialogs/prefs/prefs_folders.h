// The Folders page of the Preferences sheet (dialog 2737): the default
// project and groove folders, where a project's new media is saved (one
// folder, or one per kind of media) and the root of temporary files.
#pragma once

#include "platform/types.h"
#include "platform/window.h"

#define IDD_PREFS_FOLDERS 2737
#define IDC_FOLDERS_PROJECT 1718
#define IDC_FOLDERS_PROJECT_BROWSE 1081
#define IDC_FOLDERS_GROOVE 1720
#define IDC_FOLDERS_GROOVE_BROWSE 1091
#define IDC_FOLDERS_SINGLE 1134
#define IDC_FOLDERS_SEPARATE 1137
#define IDC_FOLDERS_SINGLE_PATH 1089
#define IDC_FOLDERS_SINGLE_BROWSE 1090
#define IDC_FOLDERS_RECORD 1076
#define IDC_FOLDERS_RECORD_BROWSE 1082
#define IDC_FOLDERS_MIXTONEW 1077
#define IDC_FOLDERS_CHOPTONEW 1078
#define IDC_FOLDERS_MIDI 1079
#define IDC_FOLDERS_CDEXTRACT 1080
#define IDC_FOLDERS_RENDER 1087
#define IDC_FOLDERS_TEMP 1093
#define IDC_FOLDERS_TEMP_BROWSE 1055
#define IDC_FOLDERS_FREE 1154
#define IDC_FOLDERS_DEFAULT_ALL 1784

INT_PTR CALLBACK FoldersPage_DlgProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam);

// What the page asks outside itself; the program's own where null.
struct tKVFOLDERSPAGESERVICES {
  // The folder chooser: S_OK with the chosen folder in `folder`.
  HRESULT (*pick)(HWND owner, LPCWSTR title, LPWSTR folder, UINT capacity);
  int (*message)(HWND owner, UINT stringId);
  // Free space of a folder's drive in KB.
  DWORD (*freeKb)(LPCWSTR folder);
  // This run's temporary folder.
  LPCWSTR (*runFolder)();
};
void FoldersPage_SetServices(const tKVFOLDERSPAGESERVICES* services);

// Whether `path` is `folder` or lies inside it, comparing as the file
// system does: whole components, case kept.
bool FoldersPage_IsInside(LPCWSTR path, LPCWSTR folder);
