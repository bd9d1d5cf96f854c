// The caret's hooks for painting and window destruction (caret.cpp).
#pragma once

#include "platform/window/winuser.h"

// The caret's blink timer procedure.
void CALLBACK PlatCaretBlink(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);
// Around a window's painting (or the scrolling of its pixels): the caret is
// taken away first and drawn again after.
void PlatCaretPaintBegin(HWND hwnd);
void PlatCaretPaintEnd(HWND hwnd);
// A window (with its children) goes away: a caret of theirs is forgotten.
// Call without the window lock.
void PlatCaretForget(HWND hwnd);
