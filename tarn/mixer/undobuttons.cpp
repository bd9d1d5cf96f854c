// The Undo and Redo toolbar buttons: enabled while their journal holds a step.
#include "mixer/undobuttons.h"

#include "platform/window/commctrl.h"
#include "project/project.h"
#include "project/undo/undocmd.h"
#include "project/undo/undojournal.h"
#include "shell/toolbar.h"

namespace {

BYTE UndoButtons_State(const tKVUNDOFILE* journal) {
  return journal && UndoFile_GetStepCount(journal) ? static_cast<BYTE>(TBSTATE_ENABLED) : 0;
}

}  // namespace

void Undo_UpdateToolbarButtons(HWND toolbar, tKVPROJECT* project) {
  tKVUNDOJOURNAL* j = project ? Project_GetUndoManager(project) : nullptr;
  ViewCtl_SetButtonState(toolbar, KVUNDOCMD_UNDO, UndoButtons_State(j ? &j->undo : nullptr));
  ViewCtl_SetButtonState(toolbar, KVUNDOCMD_REDO, UndoButtons_State(j ? &j->redo : nullptr));
}
