// The Editing page of the Preferences sheet (dialog 1359): the project
// tempo range and the editing applications.
#pragma once

#include "platform/types.h"
#include "platform/window.h"

#define IDC_EDITING_TEMPO_LABEL 1043
#define IDC_EDITING_TEMPO_MIN 1042
#define IDC_EDITING_TEMPO_MAX 1044
#define IDC_EDITING_SPIN_MIN 1134
#define IDC_EDITING_SPIN_MAX 1135
#define IDC_EDITING_DEFAULT_ALL 1053

#define KVTEMPORANGE_LOWEST 40
#define KVTEMPORANGE_HIGHEST 300

INT_PTR CALLBACK EditingPage_DlgProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam);
