// The editing-application controls of the preference pages: three
// applications, each with its path, "Browse...", display name and "Clear";
// the check box that asks for the newest version of our own editor.
#pragma once

#include "platform/types.h"
#include "platform/window.h"

struct tKVPREFSHEET;

#define IDC_EDITAPP1_PATH 1092
#define IDC_EDITAPP2_PATH 1093
#define IDC_EDITAPP3_PATH 20822
#define IDC_EDITAPP1_BROWSE 1054
#define IDC_EDITAPP2_BROWSE 1055
#define IDC_EDITAPP3_BROWSE 20820
#define IDC_EDITAPP1_NAME 20818
#define IDC_EDITAPP2_NAME 20819
#define IDC_EDITAPP3_NAME 20821
#define IDC_EDITAPP1_CLEAR 20834
#define IDC_EDITAPP2_CLEAR 20835
#define IDC_EDITAPP3_CLEAR 20836
#define IDC_EDITAPP_AUTODETECT 20838

// Fills the controls from the sheet's working copy (again after Apply).
void EditorApps_InitControls(HWND page, tKVPREFSHEET* sheet);
// 1 when `id` is one of the controls (the change is made and marked), 0 otherwise.
int EditorApps_OnCommand(HWND page, UINT id, HWND control, UINT code, tKVPREFSHEET* sheet);
// The picker "Browse..." opens; tests put their own in its place (null: the file dialog).
typedef BOOL (*KVEDITAPPPICKPROC)(HWND owner, LPWSTR path, int capacity);
void EditorApps_SetPicker(KVEDITAPPPICKPROC picker);
