// Batches of window moves applied together (DeferWindowPos): every window of
// a layout moves before any of them repaints.
#pragma once

#include "platform/types.h"
#include "platform/window/wnd.h"

PLAT_DECLARE_HANDLE(HDWP);

// NULL when out of memory.
PLATAPI HDWP BeginDeferWindowPos(int count);
// Adds a move to the batch; a NULL batch stays NULL (the batch is dropped).
// On failure the batch is freed and NULL returned.
PLATAPI HDWP DeferWindowPos(HDWP batch, HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
// Applies every move in order and frees the batch.
PLATAPI BOOL EndDeferWindowPos(HDWP batch);
