// The user interface around the undo journals: the Undo and Redo toolbar
// buttons, the report of a failed undo or redo run, and the highlighted
// row of the undo history list.
#pragma once

#include "platform/types.h"
#include "platform/window.h"

struct tKVPROJECT;
struct tKVUNDOHISTORYLIST;

// Enables Undo and Redo (40200, 40201) while their journal holds a step and
// greys them otherwise; a held button stays held.
void Undo_UpdateToolbarButtons(HWND toolbar, tKVPROJECT* project);
// A failed undo or redo run: both journals' paths go into the error's
// details and both journals are emptied (what they hold can no longer be
// trusted). Answers 1, the error context of the undo buffer.
LONG Undo_ReportBufferError(tKVPROJECT* project, HRESULT code);
// Moves the history list's caret to `index`, lets the drop-down select the
// rows down to it (LBN_SELCHANGE from the list) and remembers the row.
void UndoHistory_SetCaret(HWND dropDown, HWND list, tKVUNDOHISTORYLIST* state, LONG index);
