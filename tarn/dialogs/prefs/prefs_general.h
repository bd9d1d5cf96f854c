// The General page of the Preferences sheet (dialog 791): a check list of
// on/off settings and the length of the recent-project list.
#pragma once

#include "dialogs/prefs/prefgrid.h"
#include "platform/types.h"
#include "platform/window.h"

#define IDD_PREFS_GENERAL 791
#define IDC_GENERAL_LIST 1005
#define IDC_GENERAL_RECENT 1150
#define IDC_GENERAL_RECENT_COUNT 1151
#define IDC_GENERAL_RECENT_SPIN 1152
#define IDC_GENERAL_DEFAULT_ALL 1053
#define KVGENERAL_ROWS 26

INT_PTR CALLBACK GeneralPage_DlgProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam);

// The check list's labels, loaded once per run (the page builds them when
// nobody did); 0 or E_OUTOFMEMORY.
HRESULT GeneralPage_BuildLabels();
void GeneralPage_FreeLabels();
// The check list's rows; their context word is the setting's id.
const tKVPREFGRIDROW* GeneralPage_Rows();
