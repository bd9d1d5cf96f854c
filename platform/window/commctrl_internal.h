// Registration of the common controls (commctrl.h) with the window layer.
#pragma once

#include "platform/types.h"
#include "platform/window/commctrl.h"

// Registers "tooltips_class32", "ToolbarWindow32" and "SysTabControl32" once; the class lookup
// calls it, so the controls exist without InitCommonControls.
void PlatRegisterCommonControlClasses();
void PlatRegisterTooltipClass();
void PlatRegisterToolbarClass();
void PlatRegisterTabClass();
void PlatRegisterHeaderClass();
void PlatRegisterListViewClass();
void PlatRegisterTreeViewClass();
void PlatRegisterTrackbarClass();
void PlatRegisterComboBoxExClass();
void PlatRegisterAnimateClass();

// Fills the record's header (from, id, code) and sends it to the control's
// parent as WM_NOTIFY; 0 without a parent.
LRESULT PlatSendNotify(HWND from, UINT code, NMHDR* record);

// WM_PAINT of a common control: into the DC in wParam when there is one (a
// drawing asked for by its owner), else through BeginPaint.
LRESULT PlatCommonControlPaint(HWND h, WPARAM w, void (*paint)(HWND, HDC));
