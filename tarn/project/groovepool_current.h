// The current project's grooves as the main toolbar's Groove button lists
// them: in the pool's name order, with the project's default groove as the
// current one.
#pragma once

#include "platform/types.h"

// The number of grooves in the current project's pool (0 without a project).
int GroovePool_Count();
// The name of the groove at `index`, cut to the buffer; its length, or 0
// (and an empty buffer) when there is no such groove.
int GroovePool_Name(int index, LPWSTR buffer, int capacity);
// The position of the project's default groove in the list; -1 when it has none.
int GroovePool_CurrentIndex();
// Makes the groove at `index` the project's default; an index outside the
// list changes nothing.
void GroovePool_SetCurrent(int index);
