// System sounds for notices: KvBeep plays one asynchronously by its kind.
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

#define KVBEEP_EXCLAMATION 1
#define KVBEEP_ASTERISK 2
#define KVBEEP_QUESTION 3
#define KVBEEP_DONEPROCESSING 4

extern "C" {
// Plays the system sound of the kind (any other kind: the default sound);
// returns the platform's result.
KVAPI BOOL KvBeep(int kind);
}
