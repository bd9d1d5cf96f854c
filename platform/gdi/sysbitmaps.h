// The system's own bitmaps that LoadBitmapW and LoadImageW hand out for a
// NULL module: the menu check mark (OBM_CHECK, 32760). Shared and kept for
// the process: deleting one changes nothing.
#pragma once

#include "platform/types.h"

#define PLAT_OBM_CHECK 32760
#define PLAT_OBM_CHECK_SIZE 13

// The shared bitmap of a system bitmap id, or NULL.
PLATAPI HBITMAP Plat_SystemBitmap(LPCWSTR name);
