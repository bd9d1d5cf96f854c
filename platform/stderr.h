// Standard error, for what a run without windows must still tell someone.
#pragma once

#include <cstddef>

#include "platform/types.h"

// Writes the bytes whole (retrying short writes); safe in a signal handler.
PLATAPI void Plat_WriteStandardError(const char* bytes, size_t count);
// The same for UTF-16 text, converted to UTF-8.
PLATAPI void Plat_WriteStandardErrorW(LPCWSTR text);
