// WM_HELP on a soft-synth page: the context popup of the control under the
// cursor from the page's help table, a toolbar's buttons by their commands.
#pragma once

#include "platform/types.h"
#include "platform/window/sysmessages.h"
#include "tarnk/core/help/help.h"

// `lParam` is WM_HELP's HELPINFO; `toolbar` may be null. Each table entry's
// context id is the control's own id, as the program's help popups are
// numbered. TRUE when a popup was shown.
BOOL SynthPage_ContextHelp(HWND page, HWND toolbar, LPARAM lParam, const tKVHELPMAP* map);
