// An effect package dragged from the plug-in manager onto an audio track:
// it becomes the track's effect chain as one undo step, and the track's
// effects open; a package that does not load asks whether to load what it
// can.
#include "mixer/trackfxpackage.h"
#include "platform/window/input.h"
#include "platform/window/winuser.h"
#include "project/project.h"
#include "tracks/track.h"
#include "tracks/trackfx.h"
#include "tracks/trackfx_guard.h"
#include "trackview/trackdrop.h"
#include "trackview/tracklist_commands.h"
#include "trackview/trackview.h"

namespace {

bool PackageDrop_Takes(const tKVFXPACKAGE* package, const tKVTRACK* track) {
  return package && track && track->streamKind == KVSTREAM_AUDIO && !track->midi &&
         (TrackFx_AllowAnyFx() || FxPackage_UsableOnTracks(package));
}

}  // namespace

LRESULT TrackView_DropPackage(tKVTRACKVIEW* view, const tKVFXPACKAGE* package, tKVTRACK* track, int phase) {
  const bool takes = view && view->project && PackageDrop_Takes(package, track);
  if (phase == KVTVDROP_OVER) return takes ? KVTVDROP_ACCEPT : KVTVDROP_REFUSE;
  if (phase == KVTVDROP_LEAVE) return 0;
  if (phase != KVTVDROP_DROP) return 1;  // a right-button drop does nothing
  if (!takes || view->project != Project_GetCurrent()) return 0;
  HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
  HCURSOR was = wait ? SetCursor(wait) : nullptr;
  HWND owner = view->window ? GetAncestor(view->window, GA_ROOT) : nullptr;
  const HRESULT hr = Track_ApplyFxPackage(view->project, track, package, owner, nullptr);
  if (was) SetCursor(was);
  if (FAILED(hr)) return 0;
  if (Track_GetFxCount(track) > 0) TrackView_SendTrackCommand(view, track, 1);
  TrackView_MarkForRepaint(view);
  return 1;
}
