// The change count: steps between the project and its saved state.
#include "project/renderedtemps.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"

void Undo_NoteSaved(tKVPROJECT* project, int changes) {
  // A burn image holds the project as it was: stale after any change, a
  // save included, so the next burn renders anew (the change notice below
  // deletes it when there is a journal).
  tKVUNDOJOURNAL* j = project ? Project_GetUndoManager(project) : nullptr;
  if (!j) {
    Project_DeleteRenderedTemps();
    return;
  }
  if (changes) {
    j->changeCount += changes;
    j->changesNoted = 1;
  } else {
    j->changeCount = 0;
    // The next edit never merges into a step made before the save.
    for (int i = 24; i < 28; ++i) j->undo.image[i] = 0;
  }
  UndoJournal_ChangeNotice(j);
}

BOOL Undo_HasUnsavedChanges(tKVPROJECT* project) {
  tKVUNDOJOURNAL* j = project ? Project_GetUndoManager(project) : nullptr;
  return j && j->changeCount != 0;
}
