// The in-place text edit views put over a name or a value: an "Edit" child
// in the given rectangle that runs its own message loop until the user
// confirms or cancels it.
#pragma once

#include "platform/types.h"
#include "platform/window.h"

// Edits `text` (capacity characters with the terminator) in `rect` of
// `parent`: 1 when the text was confirmed (Enter, Tab, a click elsewhere or
// the focus leaving) and copied back, 2 when Esc left it unchanged, 0 when
// the loop was ended otherwise (quit, cancel mode, middle button, wheel) or
// on bad arguments.
int UI_InPlaceEditEx(HWND parent, UINT id, const RECT* rect, HFONT font, LPWSTR text, int capacity, DWORD style);
// The same on the rectangle moved 2 pixels left and 1 up.
int UI_InPlaceEdit(HWND parent, UINT id, const RECT* rect, HFONT font, LPWSTR text, int capacity);
