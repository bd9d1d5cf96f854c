// The journal object: creation with its two files, reset, destruction.
#include "project/undo/undojournal.h"

#include "shell/appstate.h"

void UndoJournal_ChangeNotice(tKVUNDOJOURNAL*) {
  // The temporary CD image and pending file describe the project as it was;
  // their owners drop them on this update.
  App_PostAppUpdate(0x5);
}
