// A new MIDI track on a new, empty MIDI file, added through the main view.
#include "project/newmiditrack.h"

#include "prefs/prefs.h"
#include "project/newmidifile.h"
#include "project/project.h"
#include "tracks/media.h"
#include "tarnk/core/errors/kvresult.h"
#include "trackview/trackdrop.h"
#include "trackview/trackview.h"

HRESULT Project_AddMidiTrackFromNewFile(tKVPROJECT* project, tKVTRACK** out) {
  if (out) *out = nullptr;
  if (!project) return E_POINTER;
  WCHAR path[KVMEDIA_PATHCHARS];
  const HRESULT hr = Project_NewMidiFile(project, path, KVMEDIA_PATHCHARS, g_kvPrefs.autoNameMidiTracks);
  if (hr != S_OK) return hr;
  tKVTRACKVIEW* view = TrackView_Main();
  if (view && view->project != project) view = nullptr;
  // After the focus track; after the last one without a focus.
  const int row = view && view->focusTrack >= 0 ? view->focusTrack + 1 : -1;
  return TrackView_MakeNewTrackFromFile(view, project, path, row, out);
}
