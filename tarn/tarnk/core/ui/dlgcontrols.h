// Dialog controls by id: moving, sizing, enabling, showing, radio groups,
// rectangles and hit tests, closing a dropped combo box, and lining up a
// hook dialog's controls with its main dialog.
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

extern "C" {
// Moves the control by dx, dy (dialog client coordinates) without sizing,
// activating or changing the z-order; 0 when the control does not exist.
KVAPI BOOL KvDlgDeltaControlMove(HWND dialog, int id, int dx, int dy);
// Sizes the control to its client size plus dw, dh, in place; 0 when the
// control does not exist.
KVAPI BOOL KvDlgDeltaControlSize(HWND dialog, int id, int dw, int dh);
KVAPI void KvDlgEnableControls(HWND dialog, const int* ids, int count, BOOL enable);
// Shows without activating, or hides.
KVAPI void KvDlgShowControls(HWND dialog, const int* ids, int count, BOOL show);
// The first checked button from first to last; def when none is.
KVAPI int KvDlgWhichRadioButton(HWND dialog, int first, int last, int def);
// The control's window rectangle in dialog client coordinates; with a NULL
// control it is found by id. 0 with a zeroed rectangle when it is missing.
KVAPI BOOL KvDlgGetControlRect(HWND dialog, HWND control, int id, LPRECT rect);
// Whether the point lies in the control's window rectangle (right and bottom
// exclusive): in dialog client coordinates with inClient, else on screen.
KVAPI BOOL KvIsMouseInControl(HWND dialog, int id, int x, int y, BOOL inClient);
// Closes the dropped list of the focused combo box (or of the combo box
// whose edit field has the focus); TRUE when one was closed. The argument
// is not used (callers pass their dialog).
KVAPI BOOL KvDlgUndropComboBox(HWND unused);
// Gives the hook dialog's control the horizontal position and width of the
// main dialog's control (NULL main: the hook's parent).
KVAPI BOOL KvSetHorizHookControlPos(HWND hook, HWND mainDialog, int hookId, int mainId);
// Widens the hook dialog until its right edge meets the main dialog's (NULL
// main: the hook's parent); TRUE without change when it already reaches it.
KVAPI BOOL KvLineupHookWithMainDialog(HWND hook, HWND mainDialog);
}
