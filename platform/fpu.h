// The floating-point unit's state: plug-in code may leave it changed
// (rounding, masked exceptions), so hosts put it back before loading one.
#pragma once

#include "platform/types.h"

extern "C" {
// Restores the default floating-point environment of the calling thread.
PLATAPI void _fpreset();
}
