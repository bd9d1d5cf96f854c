// WM_HELP in the mixer's windows: the context popup of the control asked
// about, a toolbar's buttons told apart by where the cursor is.
#pragma once

#include <initializer_list>

#include "platform/shell/help.h"
#include "platform/types.h"
#include "platform/window.h"
#include "platform/window/sysmessages.h"
#include "tarnk/core/help/help.h"

// `request` is WM_HELP's HELPINFO. A request from one of `toolbars` (its
// window or its control id; null entries are skipped) becomes one for the
// button under the cursor. The control's topic comes from `map`, with
// `defaultContext` for a control the table does not list; without a table
// the control's own id is its topic, as the program's help file numbers the
// popups of controls that have no topic of their own. TRUE when a popup was
// shown.
BOOL MixerHelp_ContextPopup(HWND window, const HELPINFO* request, std::initializer_list<HWND> toolbars,
                            const tKVHELPMAP* map, DWORD defaultContext = 0);
