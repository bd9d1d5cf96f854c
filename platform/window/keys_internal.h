// The keyboard layout for the input code.
#pragma once

#include "platform/types.h"

// Scan code of a virtual key (0 when the layout has none).
UINT PlatScanOf(UINT vk, bool* extended);
// The character a key types with the given modifiers (0: none).
WCHAR PlatCharOf(UINT vk, bool shift, bool caps, bool ctrl);
