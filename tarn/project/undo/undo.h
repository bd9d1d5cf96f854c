// The undo journal's interface to the rest of the model: the edit history
// of a project kept in two temporary files (undo and redo), steps begun and
// ended by editing code, and the count of changes since the last save.
#pragma once

#include "platform/types.h"
#include "project/project.h"

// Counts the project as saved with `changes` unsaved steps (0: saved).
void Undo_NoteSaved(tKVPROJECT* project, int changes);
// True when steps were taken since the last save.
BOOL Undo_HasUnsavedChanges(tKVPROJECT* project);
