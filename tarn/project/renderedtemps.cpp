/*
 * Discarding stops at once while an undo job runs; otherwise it posts the window refresh, then
 * deletes through the same helper that unconditional callers use.
 */
#include "project/renderedtemps.h"

#include "host/services.h"
#include "project/appupdate.h"
#include "project/cdburn.h"
#include "project/undo/undocmd.h"
#include "video/cdglue.h"

void Project_DeleteRenderedTemps() {
  CdBurn_DeleteTempImage();
  TempFile_DeletePending();
}

void Project_DiscardRenderedTemps(tKVPROJECT*) {
  if (UndoJob_IsRunning()) return;
  Host_PostAppUpdate(KVAPPUPDATE_UNDOJOURNAL | KVAPPUPDATE_TOOLBARSTATES);
  Project_DeleteRenderedTemps();
}
