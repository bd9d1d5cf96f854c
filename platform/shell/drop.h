// Dropped-file blocks (HDROP): a DROPFILES header followed by the names,
// each terminated, the list ended by an empty name. WM_DROPFILES carries
// one in wParam; the receiver reads it with DragQueryFileW and frees it with
// DragFinish.
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"

PLAT_DECLARE_HANDLE(HDROP);

struct DROPFILES {
  DWORD pFiles;  // offset of the names from the start of the block
  POINT pt;      // drop point, client coordinates of the target
  BOOL fNC;      // the point is in the non-client area
  BOOL fWide;    // names are UTF-16, else 8-bit
};

// With index 0xFFFFFFFF: the number of names. Else copies name `index`
// (cut to the buffer, terminated) and returns its length without the
// terminator; with a NULL buffer only the length. 0 for a bad block or index.
PLATAPI UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR buffer, UINT capacity);
// The drop point; TRUE when it lies in the client area.
PLATAPI BOOL DragQueryPoint(HDROP drop, POINT* pt);
PLATAPI void DragFinish(HDROP drop);
// A block of UTF-16 names as the desktop hands one over; NULL when out of
// memory. Freed by DragFinish.
PLATAPI HDROP Plat_CreateDropBlock(const std::vector<std::u16string>& names, POINT pt);
