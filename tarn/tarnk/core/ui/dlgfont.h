// The interface font on a dialog's controls, set only where the system's ANSI
// code page is not the Western one (1252).
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

// The UI font id KvDlgInitFont uses when given none.
#define KVDLGFONT_DEFAULT_ID 17

extern "C" {
// Under code page 1252 does nothing and returns FALSE. Otherwise sets the
// font (NULL: UI font 17) on every direct child of the dialog, redrawing
// them, and returns TRUE.
KVAPI BOOL KvDlgInitFont(HWND dialog, HFONT font);
}
