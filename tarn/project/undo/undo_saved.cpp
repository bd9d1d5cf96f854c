// The change count: steps between the project and its saved state.
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"

void Undo_NoteSaved(tKVPROJECT* project, int changes) {
  tKVUNDOJOURNAL* j = project ? Project_GetUndoManager(project) : nullptr;
  if (!j) return;
  j->changeCount = changes;
  j->changesNoted = 1;
  // The next edit never merges into a step made before the save.
  for (int i = 24; i < 28; ++i) j->undo.image[i] = 0;
  UndoJournal_ChangeNotice(j);
}

BOOL Undo_HasUnsavedChanges(tKVPROJECT* project) {
  tKVUNDOJOURNAL* j = project ? Project_GetUndoManager(project) : nullptr;
  return j && j->changeCount != 0;
}
