// Test hooks that make file operations fail on purpose, so code that must
// survive a failed write, flush or rename can be tested at every step, and
// that make a drive letter report another drive type (a CD-ROM, a RAM disk).
#pragma once

#include "platform/types.h"

enum class PlatFileFault { Write, Flush, Rename, Count };

// The n-th call (1-based) of the operation from now on fails with
// ERROR_WRITE_FAULT (rename: ERROR_ACCESS_DENIED); 0 turns the hook off.
// Counted process-wide.
PLATAPI void Plat_FailNthFileOp(PlatFileFault op, int n);
// Calls of the operation counted since it was last armed or reset.
PLATAPI int Plat_FileOpCalls(PlatFileFault op);
// Clears every armed fault and drive override.
PLATAPI void Plat_ResetFileFaults();
// Internal: counts one call; true when this call is the one to fail.
PLATAPI bool Plat_FileOpFails(PlatFileFault op);

// GetDriveTypeW answers `type` for the letter; 0 removes the override.
PLATAPI void Plat_SetDriveTypeOverride(WCHAR letter, UINT type);
// The override of the letter, 0 when none.
PLATAPI UINT Plat_DriveTypeOverride(WCHAR letter);
