// System colours and their brushes (the classic Windows scheme).
#pragma once

#include "platform/gdi/gdidefs.h"

extern "C" {
PLATAPI DWORD GetSysColor(int index);
PLATAPI HBRUSH GetSysColorBrush(int index);
PLATAPI BOOL SetSysColors(int count, const INT* indexes, const COLORREF* colours);
}
// A brush argument may name a system colour as (HBRUSH)(COLOR_x + 1).
HBRUSH GdiResolveBrush(HBRUSH brush);
