// The Internal page of the Preferences sheet (dialog 101, shown only when
// Shift is held as the sheet opens): every named setting in a grid with its
// value and default, filtered by a typed text.
#pragma once

#include "platform/types.h"
#include "platform/window.h"

struct tKVPREFSHEET;

#define IDD_PREFS_INTERNAL 101
#define IDC_INTERNAL_GRID 1005
#define IDC_INTERNAL_FILTER 1006
#define KVINTERNAL_FILTERCHARS 260

INT_PTR CALLBACK InternalPage_DlgProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam);
// Shows the rows whose names contain `filter` in any case (all rows for an
// empty one), with one separator between groups; the current row stays
// current when it is still shown.
void InternalPage_Filter(HWND page, tKVPREFSHEET* sheet, LPCWSTR filter);
