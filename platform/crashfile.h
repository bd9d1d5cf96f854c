// Crash reports kept on the user's machine: one file per crash in
// $XDG_STATE_HOME/tarn/crashes/ (~/.local/state/tarn/crashes/ by default),
// named by the UTC time and the process id. Nothing is ever sent.
//
// Made for a crash filter: only system calls and fixed buffers (no heap,
// no lock). Folders are made 0700; the file is created exclusively with
// mode 0600 and never through a link. One line on standard error names it.
#pragma once

#include <cstddef>

#include "platform/types.h"

// Writes the report; false when no file could be made. The file's path
// goes to `path` (cut to size) when given.
PLATAPI bool Plat_SaveCrashReport(const char* text, size_t length, char* path, size_t pathSize);
