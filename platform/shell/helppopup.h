// The help popup: a small bordered window showing a text at a point of the
// screen until the next click or key.
#pragma once

#include "platform/types.h"

#define PLAT_HELPPOPUP_CLASS u"TarnHelpPopup"

// Shows the text with its top left at `where` (kept on the screen); returns
// the popup window. It takes the mouse capture and the focus, and goes at
// the next button press or key.
PLATAPI HWND Plat_ShowHelpPopup(LPCWSTR text, POINT where);
