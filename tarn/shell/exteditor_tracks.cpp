// The selected tracks' media opened in an external editor, for the track
// view's Open in Editor commands.
#include "prefs/prefs.h"
#include "project/project.h"
#include "shell/exteditor.h"
#include "tracks/media.h"
#include "tracks/track.h"

DWORD Project_OpenMediaInEditor(tKVPROJECT* project, int mode) {
  tKVLIST* tracks = project ? Project_GetTrackList(project) : nullptr;
  if (!tracks || mode < 0 || mode > 3) return 0;
  LPCWSTR const editors[3] = {g_kvPrefs.externalEditor2, g_kvPrefs.editor3Exe, g_kvPrefs.editor4Exe};
  DWORD result = 0;
  for (LONG i = 0; i < tracks->count; ++i) {
    const tKVTRACK* t = static_cast<tKVTRACK**>(tracks->items)[i];
    if (!t || !(t->flags & KVTRACKF_SELECTED) || !t->media || !t->media->path[0]) continue;
    result = mode == 0 ? App_OpenInExternalEditor(t->media->path, 0, 0, 0, FALSE)
                       : App_OpenInEditor2(t->media->path, editors[mode - 1]);
  }
  return result;
}
