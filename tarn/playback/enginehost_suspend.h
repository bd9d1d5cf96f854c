// What the undo job asks of the engine host's mixer around a step that
// changes buses, effects or media.
#pragma once

#include "platform/types.h"

// 1 while the mixer is busy with the program's sources (they are prepared).
BOOL Engine_IsMixerSlot9Set();
// 1 resumes, 0 suspends the mixer; suspensions nest in the mixer.
// E_UNEXPECTED without a mixer.
HRESULT Engine_SetMixerSuspended(BOOL resume);
