// Saved window placements: the 44-byte placement record kept as a binary
// preference ("B<id>"), restored onto the visible desktop, with a default
// placement inside the primary monitor's work area.
#pragma once

#include "platform/types.h"
#include "platform/window/winuser.h"
#include "tarnk/core/settings/metric.h"
#include "tarnk/kvapi.h"

// Modes of KvWindowPlacement and KvLoadWindowPlacement.
#define KVWP_SAVE 0
#define KVWP_RESTORE 1
#define KVWP_RESTORE_OR_DEFAULT 2

// Bytes of the stored record.
#define KVWP_BYTES 44

extern "C" {
// Save: the write's result. Restore: 1 (window untouched) when nothing was
// stored in full, else 0. Restore or default: 0 for a stored placement, 1
// for the default. E_FAIL for other modes and when the window refuses the
// placement.
KVAPI HRESULT KvWindowPlacement(HWND window, HKVMETRIC metric, LONG id, int mode);
// 0 when the stored record was read (and, in mode 2, is usable), else 1;
// mode 2 then gives the default placement.
KVAPI int KvLoadWindowPlacement(HKVMETRIC metric, LONG id, int mode, WINDOWPLACEMENT* placement);
// Never restores minimised; a normal rectangle whose caption cannot be
// grabbed is moved onto the desktop.
KVAPI void KvFixWindowPlacement(WINDOWPLACEMENT* placement);
}
