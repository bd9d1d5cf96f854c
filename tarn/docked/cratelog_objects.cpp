// Adding media for the media database and previewing its files.
#include "docked/cratelog_objects.h"

#include "dialogs/previewplayer.h"
#include "project/project.h"
#include "project/undo/undo.h"
#include "project/undo/undotypes.h"
#include "trackview/trackdrop.h"

HRESULT CGeneralImplementor::AddMedia(BSTR path, LONG* value) {
  if (value) *value = 0;
  tKVPROJECT* project = Project_GetCurrent();
  // A file added from the media database is an added track.
  Undo_Begin(project, kUndoTypeAddTrack, u"CGeneralImplementor::AddMedia");
  const bool added = path && path[0] && TrackView_AddFileAsNewTrack(path, nullptr) == S_OK;
  if (added) Undo_MarkChanged(project);
  // A file that could not be added leaves the project as it was.
  Undo_End(project, added ? 0 : 1);
  return S_OK;
}

HRESULT CCratelogPlayer::Play(BSTR path, VARIANT_BOOL loop, VARIANT_BOOL* playing) {
  if (playing) *playing = VARIANT_FALSE;
  if (!path || !path[0] || PreviewPlayer_Load(path) != S_OK) {
    playing_.store(false);
    return S_OK;
  }
  // A looped preview plays until stopped; otherwise within the preview limits.
  PreviewPlayer_Play(loop == VARIANT_TRUE ? FALSE : TRUE);
  playing_.store(true);
  if (playing) *playing = VARIANT_TRUE;
  return S_OK;
}

HRESULT CCratelogPlayer::Stop(VARIANT_BOOL* stopped) {
  const bool was = PreviewPlayer_Stop(FALSE) != 0;
  if (was) playing_.store(false);
  if (stopped) *stopped = was ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}
