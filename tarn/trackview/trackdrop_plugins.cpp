// Plug-ins dragged from the plug-in manager onto an audio track: appended
// to the track's effect chain as one undo step. What could not go in is
// told together in one error box afterwards; with nothing added the step
// is rolled back.
#include "mixer/fxview.h"
#include "platform/msgbox.h"
#include "playback/enginehost.h"
#include "project/project.h"
#include "project/undo/undo.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/fxhost/pluginlist.h"
#include "tracks/track.h"
#include "tracks/trackfx.h"
#include "tracks/trackfx_guard.h"
#include "trackview/trackdrop.h"
#include "trackview/tracklist_commands.h"
#include "trackview/trackview.h"

namespace {

constexpr DWORD kUndoPlugInDrop = 877;
constexpr DWORD kPlugInDropDirty = 0x1000000;
constexpr DWORD_PTR kPlugInDropSentence = 25;

bool PlugInDrop_Skipped(const tKVPLUGINDRAG& item) {
  return (item.flags & (KVPLUGINDRAGF_NODROP | KVPLUGINDRAGF_FOLDER)) != 0;
}

const tKVPLUGINDRAG* PlugInDrop_First(const tKVPLUGINDRAGLIST* list) {
  for (LONG i = 0; list && list->items && i < list->count; ++i)
    if (!PlugInDrop_Skipped(list->items[i])) return &list->items[i];
  return nullptr;
}

bool PlugInDrop_Fits(const tKVPLUGINDRAG& item) {
  return TrackFx_AllowAnyFx() || (item.listFlags & KVPLUGIN_TRACK) != 0;
}

bool PlugInDrop_Takes(const tKVPLUGINDRAGLIST* list, const tKVTRACK* track) {
  const tKVPLUGINDRAG* first = PlugInDrop_First(list);
  return first && track && track->streamKind == KVSTREAM_AUDIO && !track->midi && Track_CanAddFx(track) &&
         PlugInDrop_Fits(*first);
}

}  // namespace

LRESULT TrackView_DropPlugIns(tKVTRACKVIEW* view, const tKVPLUGINDRAGLIST* list, tKVTRACK* track, int phase) {
  const bool takes = view && view->project && PlugInDrop_Takes(list, track);
  if (phase == KVTVDROP_OVER) return takes ? KVTVDROP_ACCEPT : KVTVDROP_REFUSE;
  if (phase == KVTVDROP_LEAVE) return 0;
  if (phase != KVTVDROP_DROP) return 1;  // a right-button drop does nothing
  if (!takes) return 0;
  tKVPROJECT* project = view->project;
  Undo_Begin(project, kUndoPlugInDrop, u"Track FX Drop");
  Undo_RecordTrack(project, track, kUndoKindTrackEnvelopes, 0);
  // The chain itself, so that Undo takes the added plug-ins off again.
  Undo_RecordTrack(project, track, kUndoKindTrackEffects, 0);
  KvErrorHandler_DetailsInit();
  Engine_SuspendAll();
  LONG added = 0;
  HRESULT last = S_OK;
  for (LONG i = 0; i < list->count; ++i) {
    const tKVPLUGINDRAG& item = list->items[i];
    if (PlugInDrop_Skipped(item)) continue;
    // The names are arguments of the detail lines, never their format.
    HRESULT hr;
    if (!PlugInDrop_Fits(item)) {
      hr = KVERR_PLUGINSNOTONTRACK;
      KvErrorHandler_DetailsAddString(
          hr, u"Plug-in: '%s' failed to load because it does not support the Halvern track plug-in interface.", item.name);
    } else if (!Track_CanAddFx(track)) {
      hr = KVERR_NOPLUGINROOM;
      KvErrorHandler_DetailsAddString(hr, u"Plug-in: '%s' failed to load because the track can take no more plug-ins.",
                                      item.name);
    } else if (FAILED(hr = Track_AddFxByClsid(project, track, item.clsid))) {
      KvErrorHandler_DetailsAddString(hr, u"Plug-in: '%s' failed to load. Make sure this plug-in is installed properly.",
                                      item.name);
    } else {
      ++added;
      Project_SetDirty(project, kPlugInDropDirty);
      continue;
    }
    last = hr;
  }
  Engine_ResumeAll(0);
  if (added) Undo_MarkChanged(project);
  else KvErrorHandler_DetailsAddString(last, u"*** No plug-ins succeeded in loading. ***");
  Undo_End(project, added ? 0 : 1);
  if (FAILED(last))
    KvErrorHandler_MsgBox(view->window, MB_ICONEXCLAMATION, kPlugInDropSentence, last, nullptr, FALSE);
  else
    TrackView_SendTrackCommand(view, track, 1);
  return added ? 1 : 0;
}
