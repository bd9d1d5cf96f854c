// The history's position for change checks (see undostate.h).
#include "project/undo/undostate.h"

#include "project/undo/undojournal.h"

void UndoManager_GetState(const tKVUNDOJOURNAL* journal, tKVUNDOSTATE* out) {
  if (!out) return;
  *out = tKVUNDOSTATE{};
  if (!journal) return;
  out->stepsMade = journal->stepCounter;
  out->undoSteps = UndoFile_GetStepCount(&journal->undo);
  out->redoSteps = UndoFile_GetStepCount(&journal->redo);
}

BOOL UndoState_Equal(const tKVUNDOSTATE& a, const tKVUNDOSTATE& b) {
  // The two counts alone could match again when an undo is followed by a new step; the number of
  // steps made tells those histories apart.
  return a.stepsMade == b.stepsMade && a.undoSteps == b.undoSteps && a.redoSteps == b.redoSteps;
}
