// The system's icons (IDI_APPLICATION, IDI_HAND, IDI_QUESTION,
// IDI_EXCLAMATION, IDI_ASTERISK): LoadIconW and LoadImageW with a NULL
// module hand them out. They are drawn here, once, and shared.
#pragma once

#include "platform/types.h"

#define PLAT_SYSTEM_ICON_SIZE 32

// The shared icon of a system icon id (32512-32516), or NULL.
PLATAPI HICON Plat_SystemIcon(LPCWSTR name);
