// The desktop's pointer shape for the SDL backend: the system cursor that
// the window layer has in force shown as the matching desktop cursor.
// SDL thread only.
#pragma once

#include "platform/types.h"

// Shows `cursor` on the desktop when it differs from the last one shown.
void PlatSdlShowCursor(HCURSOR cursor);
// Frees the desktop cursors made so far (before SDL goes).
void PlatSdlFreeCursors();
