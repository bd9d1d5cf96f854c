// Interface fonts by id. Each font is made on first request and kept by the
// kernel until shutdown, so callers never delete what they receive.
//
// Ids 10-14, 16 and 17 are copies of the stock fonts of those numbers; 100
// (plain), 104 (bold), 106 (italic), 108 (bold italic), 110 and 112 (one
// point smaller, plain and bold) are the dialog face; 102 and 120 fixed
// pitch; 129, 130 and 134 large headings; 140-144 the caption, small
// caption, menu, status and message fonts and 145/146 the icon title font
// (plain and bold). Every other id gives the stock GUI font.
#pragma once

#include "platform/gdi/gdidefs.h"
#include "platform/types.h"
#include "tarnk/kvapi.h"

extern "C" {
KVAPI HFONT KvGetUIFont(int id);
// The cell size (width and height of "0") of font id 0-17 or of the table
// above, measured once; NULL for other ids or when no font can be had.
KVAPI const SIZE* KvGetUIFontSize(int id);
// Size of "0" in the font on the screen.
KVAPI BOOL KvGetFontSize(HFONT font, SIZE* size);
// Size of the text in the font on the screen; a length below 1 measures the
// whole (terminated) text.
KVAPI BOOL KvGetTextExtent(HFONT font, LPCWSTR text, int length, SIZE* size);
// The screen's character set, the one the dialog fonts are made with.
KVAPI int KvGetUIFontCharset();
}

// Shutdown: deletes every font made here.
void KvUIFonts_Free();
