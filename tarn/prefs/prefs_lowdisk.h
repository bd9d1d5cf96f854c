// The start-up check that the drive of the temporary files has room left.
#pragma once

#include "platform/types.h"

#define KVPREFS_LOWDISK_RESERVEKB 1000
#define IDS_PREFS_TEMPLOW 1374

// Whether a drive with `freeBytes` free keeps the reserve beyond `spareBytes`.
BOOL Prefs_FreeSpaceKeepsReserve(ULONGLONG freeBytes, ULONGLONG spareBytes);
// Warns (exclamation box over the main frame, naming `root`) when the drive
// of `root` no longer keeps the reserve beyond `spareBytes`. A drive that
// cannot be asked is not warned about. Answers whether it warned.
BOOL Prefs_WarnIfTempDriveLow(LPCWSTR root, ULONGLONG spareBytes);
