// The Undo and Redo toolbar buttons follow the current project's journals.
#pragma once

#include "platform/types.h"
#include "platform/window.h"

struct tKVPROJECT;

// Enables Undo and Redo (40200, 40201) while their journal holds a step and
// greys them otherwise; a held button stays held.
void Undo_UpdateToolbarButtons(HWND toolbar, tKVPROJECT* project);
