// Sheets that only inform: a single OK button and no context help.
#pragma once

#include "platform/types.h"

// Hides the sheet's Cancel button and puts OK where it stood, then takes
// the context-help button off the caption; nothing when Cancel is hidden
// already. `page` is one of the sheet's pages.
void KvSheet_SingleOkButton(HWND page);
