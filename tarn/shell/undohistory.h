// The drop-down history list of one side of the journal (template 779):
// hovering selects the newest steps down to the item under the mouse, a
// click or Enter undoes or redoes that many steps at once.
#pragma once

#include "platform/types.h"
#include "project/project.h"

enum : WORD {
  KVUNDOHISTORY_DIALOG = 779,
  KVUNDOHISTORY_TIMER = 780,
  KVUNDOHISTORY_MENU = 886,
  KVUNDOHISTORY_LIST = 1077,
  KVUNDOHISTORY_LABEL = 1141,
};

// The drop-down's state that its list's caret moves keep.
struct tKVUNDOHISTORYLIST {
  LONG highlighted = -1;  // the row the pointer or the arrow keys moved to last
};

// Makes, fills and shows the history window of the undo (or redo) side;
// null when it cannot be made or its step names cannot be read (then the
// journal is reset and the error shown).
HWND UndoHistory_Create(HWND owner, tKVPROJECT* project, BOOL redo);
// Runs a made window modally. It ends with (steps << 16) | 51116 (undo) or
// 51117 (redo), IDCANCEL, or the command chosen from its context menu.
LONG UndoHistory_RunWindow(HWND dialog);
// The Undo (40200) and Redo (40201) buttons' drop-down arrow: runs the list
// for the current project and sends the pick to the frame as a command; while
// the list is open it closes it instead. Other commands do nothing (S_FALSE).
HRESULT UndoHistory_DropDown(UINT command, HWND owner);
// The open history window, or null.
HWND UndoHistory_Window();
