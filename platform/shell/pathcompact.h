// Shortening a path for display: the middle folders give way to "...", the
// file name is kept whole when it fits.
#pragma once

#include "platform/types.h"

extern "C" {
// Copies `source` into `out` in at most `maxChars` characters with the
// terminator. FALSE for a null argument or maxChars of 0.
PLATAPI BOOL PathCompactPathExW(LPWSTR out, LPCWSTR source, UINT maxChars, DWORD flags);
// Recent-documents list of the desktop: nothing is kept here.
PLATAPI void SHAddToRecentDocs(UINT flags, const void* item);
}
#define SHARD_PATHW 0x00000003u
