// The layer's side of message boxes: the window system hands over how a box
// is shown as a dialog, so boxes themselves need nothing of windows.
#pragma once

#include "platform/msgbox.h"

// Shows a box as a modal dialog; 0 when it cannot be made (the box is then
// written to standard error).
typedef int (*PLAT_MSGBOX_DIALOG)(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// Called once by the window system as the layer loads.
PLATAPI void Plat_SetMessageBoxDialog(PLAT_MSGBOX_DIALOG dialog);
