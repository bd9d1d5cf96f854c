// Where a project's history stands, to tell later whether the project was
// edited since: two states are equal when no step was made, undone or
// redone in between (a step undone and redone again leaves it equal).
#pragma once

#include "platform/types.h"

struct tKVUNDOJOURNAL;

struct tKVUNDOSTATE {
  LONG stepsMade;  // steps begun over the journal's life; never goes back
  DWORD undoSteps;
  DWORD redoSteps;
};

// A zeroed state for a missing journal.
void UndoManager_GetState(const tKVUNDOJOURNAL* journal, tKVUNDOSTATE* out);
BOOL UndoState_Equal(const tKVUNDOSTATE& a, const tKVUNDOSTATE& b);
