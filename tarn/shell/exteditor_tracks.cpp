// Tracks' media opened in an external editor: the selected tracks' for the
// track view's Open in Editor commands, one view's track for its menu.
#include <algorithm>

#include "platform/msgbox.h"
#include "prefs/prefs.h"
#include "project/project.h"
#include "shell/exteditor.h"
#include "tracks/media.h"
#include "tracks/track.h"
#include "res/commandids.h"

DWORD Project_OpenMediaInEditor(tKVPROJECT* project, int mode) {
  tKVLIST* tracks = project ? Project_GetTrackList(project) : nullptr;
  if (!tracks || mode < 0 || mode > 3) return 0;
  // Modes 1 to 3 index this array as mode - 1; mode 0 goes through App_OpenInExternalEditor
  // instead.
  LPCWSTR const editors[3] = {g_kvPrefs.externalEditor2, g_kvPrefs.editor3Exe, g_kvPrefs.editor4Exe};
  DWORD result = 0;
  for (LONG i = 0; i < tracks->count; ++i) {
    const tKVTRACK* t = static_cast<tKVTRACK**>(tracks->items)[i];
    // Each track that passes gets an editor start of its own, and result is overwritten every
    // time, so a failed last start gives 0 even after earlier ones succeeded.
    if (!t || !(t->flags & KVTRACKF_SELECTED) || !t->media || !t->media->path[0]) continue;
    result = mode == 0 ? App_OpenInExternalEditor(t->media->path, 0, 0, 0, FALSE)
                       : App_OpenInEditor2(t->media->path, editors[mode - 1]);
  }
  return result;
}

DWORD App_EditTrackMedia(HWND owner, const tKVTRACK* track, tKVMEDIA* media, LONGLONG cursor, LONGLONG selection,
                         UINT command) {
  constexpr LONGLONG kUnitsPerSecond = 10000000;
  // The command ids are consecutive, so two comparisons cover the range; the two not picked out
  // below, EDITOR1 and EDITOR2, both lead to the first editor.
  if (!track || !media || command < KVCMD_TRACK_PROPERTIES_EDIT_EDITOR1 || command > KVCMD_EDIT_IN_EDITOR3) return 0;
  if (media->flags & KVMEDIA_OFFLINE) {
    MessageBoxW(owner, u"Cannot open in sound editor, media is offline.", u"TARN", MB_OK | MB_ICONWARNING);
    return 0;
  }
  if (command == KVCMD_TRACK_PROPERTIES_EDIT_EDITOR3) return App_OpenInEditor2(media->path, g_kvPrefs.externalEditor2);
  if (command == KVCMD_EDIT_IN_EDITOR3) return App_OpenInEditor2(media->path, g_kvPrefs.editor3Exe);
  LONGLONG start = 0, length = -1;
  tKVMEDIASTREAM* stream = Media_FindStream(media, KVMEDIASTREAM_AUDIO);
  const auto* format = stream ? reinterpret_cast<const WAVEFORMATEX*>(stream->format) : nullptr;
  // A negative selection runs back from the cursor. At 44100 Hz, cursor 30000000 and selection
  // -10000000 give lo 20000000 and span 10000000, so start 88200 and length 44100. Multiplying
  // before dividing keeps fractions of a second. Without an audio track, a stream format or a
  // selection, 0 and -1 stand.
  if (track->streamKind == KVSTREAM_AUDIO && format && selection != 0) {
    const LONGLONG lo = std::min(cursor, cursor + selection);
    const LONGLONG span = selection < 0 ? -selection : selection;
    start = lo * static_cast<LONGLONG>(format->nSamplesPerSec) / kUnitsPerSecond;
    length = span * static_cast<LONGLONG>(format->nSamplesPerSec) / kUnitsPerSecond;
  }
  return App_OpenInExternalEditor(media->path, start, length, 0, TRUE);
}
