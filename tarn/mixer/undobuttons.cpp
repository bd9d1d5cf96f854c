// The Undo and Redo toolbar buttons, the undo buffer's error report and the
// history list's caret.
#include "mixer/undobuttons.h"

#include "platform/window/commctrl.h"
#include "platform/window/listbox.h"
#include "platform/window/message.h"
#include "project/project.h"
#include "project/undo/undocmd.h"
#include "project/undo/undojournal.h"
#include "shell/toolbar.h"
#include "shell/undohistory.h"
#include "tarnk/core/errors/errorhandler.h"

namespace {

// Shows the state of a project's two undo journals on the toolbar and empties both when a run
// through them fails. Each button depends only on its own journal's step count, and a missing
// project or journal manager greys both. History list moves are passed to the drop-down as if the
// user had made them.
constexpr LONG kUndoBufferErrorContext = 1;

BYTE UndoButtons_State(const tKVUNDOFILE* journal) {
  return journal && UndoFile_GetStepCount(journal) ? static_cast<BYTE>(TBSTATE_ENABLED) : 0;
}

}  // namespace

void Undo_UpdateToolbarButtons(HWND toolbar, tKVPROJECT* project) {
  tKVUNDOJOURNAL* j = project ? Project_GetUndoManager(project) : nullptr;
  ViewCtl_SetButtonState(toolbar, KVCMD_EDIT_UNDO, UndoButtons_State(j ? &j->undo : nullptr));
  ViewCtl_SetButtonState(toolbar, KVCMD_EDIT_REDO, UndoButtons_State(j ? &j->redo : nullptr));
}

LONG Undo_ReportBufferError(tKVPROJECT* project, HRESULT code) {
  tKVUNDOJOURNAL* j = project ? Project_GetUndoManager(project) : nullptr;
  // With no journals there is nothing to name or empty, yet the caller still gets the error
  // context.
  if (!j) return kUndoBufferErrorContext;
  // A detail the kernel refuses is only missing; the journals go regardless.
  KvErrorHandler_DetailsAddString(code, u"Undo buffer: %s\r\n", j->undo.path);
  KvErrorHandler_DetailsAddString(code, u"Redo buffer: %s", j->redo.path);
  Undo_ClearHistory(j);
  return kUndoBufferErrorContext;
}

void UndoHistory_SetCaret(HWND dropDown, HWND list, tKVUNDOHISTORYLIST* state, LONG index) {
  SendMessageW(list, LB_SETCARETINDEX, static_cast<WPARAM>(index), FALSE);
  // A list box sends no LBN_SELCHANGE when its caret is moved by message, so it is sent here by
  // hand. SendMessageW returns after the drop-down has handled it, and only then is the row
  // remembered.
  SendMessageW(dropDown, WM_COMMAND, MAKEWPARAM(KVUNDOHISTORY_LIST, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
  if (state) state->highlighted = index;
}
