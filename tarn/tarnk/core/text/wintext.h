// Formatted text straight into windows: a window's text, a dialog item, the
// end of a multi-line edit control. Each formats with KvVPrintF into a
// 2,048-character buffer, and only when the format holds '%' or '$';
// otherwise the format is the text. Outside text (file names and the like)
// goes in through "%s", never as the format.
#pragma once

#include <cstdarg>

#include "platform/types.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/kvapi.h"

#define KVWINTEXT_CHARS 2048

extern "C" {
// Text length set, 0 on failure; a NULL format clears the text.
KVAPI int KvSetWindowText(HWND window, LPCWSTR format, ...);
KVAPI int KvSetWindowTextId(HKVLANG lang, HWND window, UINT stringId, ...);
// A NULL format does nothing and returns 0.
KVAPI int KvSetDlgItemText(HWND dialog, int itemId, LPCWSTR format, ...);
KVAPI int KvSetDlgItemTextId(HKVLANG lang, HWND dialog, int itemId, UINT stringId, ...);
// Leaves an item whose text already equals the new text untouched (no
// flicker); returns the text length either way.
KVAPI int KvSetDlgItemTextNoFlash(HWND dialog, int itemId, LPCWSTR format, ...);
// Appends the formatted text and a line break to the end of a multi-line
// edit control; leading '~' characters are dropped and suppress the line
// break. A NULL format clears the control. Returns the formatted length.
KVAPI int KvMEditPrintF(HWND edit, LPCWSTR format, ...);
}
