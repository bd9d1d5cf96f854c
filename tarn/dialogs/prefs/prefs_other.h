// The Other page of the Preferences sheet (dialog 991): the Explorer's
// multiple-selection preview and how much of each previewed file it plays.
#pragma once

#include "platform/types.h"
#include "platform/window.h"

#define IDD_PREFS_OTHER 991
#define IDC_OTHER_PREVIEW 1677
#define IDC_OTHER_LOOPS 1642
#define IDC_OTHER_LOOPS_SPIN 1770
#define IDC_OTHER_ONESHOT 1681
#define IDC_OTHER_ONESHOT_SPIN 1682
#define IDC_OTHER_MEASURES 1647
#define IDC_OTHER_MEASURES_SPIN 1769
#define IDC_OTHER_DEFAULT_ALL 1773
#define KVOTHER_LOWEST 1
#define KVOTHER_HIGHEST 999

INT_PTR CALLBACK OtherPage_DlgProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam);
