// The main track view's transport: its query slots (start, stop, seek and
// the transport's position) and the frame's transport commands that reach
// them (Play, Stop, Pause, Play from Start and the toggles).
#include "shell/trackview_transport.h"

#include "dialogs/recorddlg.h"
#include "host/services.h"
#include "platform/window/input.h"
#include "playback/enginehost.h"
#include "playback/playctl.h"
#include "playback/previewctl.h"
#include "prefs/prefs.h"
#include "project/appupdate.h"
#include "project/project.h"
#include "shell/appstate.h"
#include "tracks/tempomap.h"
#include "trackview/trackview.h"
#include "trackview/trackview_commands.h"
#include "mixer/mixerwnd.h"
#include "shell/timedisplay.h"
#include "shell/videopreview.h"

namespace {

// Positions go to the transport in ticks.
constexpr int kTvTransportTicks = 2;
// The kind PlayCtl_GetPosition may write back when its answer is a time, which then needs the
// tempo map to become ticks.
constexpr int kTvTransportTimeUnit = 1;
constexpr DWORD kTvTransportCursorMoved = 0x10000000u;
constexpr DWORD kTvTransportTimeUpdate = 0x1000u;

// The end of what plays: the time selection's end, else the timeline's.
LONGLONG TvTransport_PlayEnd(const tKVTRACKVIEW* view) {
  LONGLONG start = 0, length = 0;
  TrackView_GetTimeSelection(view, &start, &length);
  // A selection from 960 with length 480 ends at 1440. A length of 0 counts as no selection, and
  // the timeline's end is used.
  return length > 0 ? start + length : TrackView_TimelineEnd(view);
}

void TvTransport_Loop(const tKVTRACKVIEW* view, LONGLONG* start, LONGLONG* length) {
  *start = *length = -1;
  // With the loop off both values stay at -1, the pair that stands for no loop region in the
  // transport calls here.
  if (TrackView_IsLoopOn(view)) TrackView_GetLoopRegion(view, start, length);
}

// The transport's position in ticks.
LONGLONG TvTransport_PositionTicks(tKVTRACKVIEW* view) {
  int kind = kTvTransportTicks;
  // `kind` goes in as the wanted unit and comes back as the unit of the answer, so it must be
  // checked before the number is used.
  const LONGLONG position = PlayCtl_GetPosition(&kind);
  if (kind != kTvTransportTimeUnit || !view->project) return position;
  const KvTarn_TempoMap* map = Project_GetTempoMap(view->project);
  return map ? TempoMapTimeToTicks(map, position) : position;
}

// Does nothing during a selection drag or without a project. While playing, playback itself is
// moved, with a fresh play end; otherwise only the current position is set, and a negative time is
// ignored.
void TvTransport_Seek(tKVTRACKVIEW* view, LONGLONG time) {
  if ((view->state & KVTVS_SELDRAG) || !view->project) return;
  if (PlayCtl_IsPlaying()) {
    PlayCtl_StopPreview(0);
    PlayCtl_Seek(view->project, time, TvTransport_PlayEnd(view), -1, -1, kTvTransportTicks,
                 TrackView_IsLoopOn(view));
    return;
  }
  if (time >= 0) PlayCtl_SetCurrentPos(view->project, time);
}

void TvTransport_Play(tKVTRACKVIEW* view, int fromStart) {
  if (!view->project) return;
  // Only the value 1 means from the beginning; anything else starts at the cursor.
  const LONGLONG from = fromStart == 1 ? 0 : view->cursor;
  // Taken from the preference on each Play, so a changed setting applies from the next one.
  if (g_kvPrefs.smoothScrollTrackview) view->state |= KVTVS_SMOOTHFOLLOW;
  else view->state &= ~KVTVS_SMOOTHFOLLOW;
  const LONGLONG end = TvTransport_PlayEnd(view);
  LONGLONG selStart = 0;
  TrackView_GetTimeSelection(view, &selStart, nullptr);
  // A start at or past the end falls back to the selection's start. With a selection from 960 to
  // 1440, a cursor at 2000 plays from 960, while a cursor at 1000 plays from 1000.
  const LONGLONG start = from < end ? from : selStart;
  LONGLONG loopStart = -1, loopLength = -1;
  TvTransport_Loop(view, &loopStart, &loopLength);
  if (PlayCtl_IsPlaying()) {
    // Play during playback moves it to `from`, without the fallback above, and does not start it
    // anew.
    TvTransport_Seek(view, from);
    return;
  }
  PlayCtl_StopPreview(0);
  PlayCtl_StartPlayback(view->project, start, end, loopStart, loopLength, kTvTransportTicks,
                        TrackView_IsLoopOn(view), 1.0);
}

// Nonzero when something was playing or recording.
int TvTransport_Stop(tKVTRACKVIEW* view, int keepPosition) {
  LONGLONG position = view->cursor;
  if (keepPosition) {
    // Read before playback is stopped below, so that the cursor and the stop call get the place
    // that was reached.
    position = TvTransport_PositionTicks(view);
    if (PlayCtl_IsPlaying()) TrackView_SetCursor(view, position, 0);
  } else if (view->project) {
    Project_SetDirty(view->project, kTvTransportCursorMoved);
  }
  // Recording is tested first, so when both states hold, only the record stop is called.
  if (PlayCtl_IsRecording()) {
    PlayCtl_StopRecord(view->project, FALSE, 0, FALSE);
    return 1;
  }
  if (PlayCtl_IsPlaying()) {
    PlayCtl_StopPlayback(view->project, position, kTvTransportTicks);
    return 1;
  }
  // The play toggles rely on this 0: it is what lets them go on to start playback.
  return 0;
}

// The record command: whatever runs stops, then the Record dialog opens.
void TvTransport_Record(tKVTRACKVIEW* view) {
  // Checked before anything is stopped, so without record inputs running playback goes on.
  if (!Engine_HasRecordInputs()) return;
  const LONGLONG position = view->cursor;
  if (PlayCtl_IsRecording()) {
    PlayCtl_StopRecord(view->project, FALSE, 0, FALSE);
  } else if (PlayCtl_IsPlaying()) {
    PlayCtl_StopPlayback(view->project, position, kTvTransportTicks);
  } else if (PlayCtl_IsPreviewing()) {
    PlayCtl_StopPreview(0);
  }
  Record_Show(Host_FrameWindow());
}

// Playback started (1) or stopped (0): the meters start over, and the
// time display, the preview's status and the transport buttons follow.
void TvTransport_PlayState(tKVTRACKVIEW* view, int started) {
  if (started) {
    MixerWnd_ResetMeters();
  } else {
    view->state &= ~0x8u;
    Host_PostAppUpdate(kTvTransportTimeUpdate);
    VideoPreview_Invalidate(2, 0);
    TimeDisplay_Refresh(FALSE);
  }
  // Reached on both start and stop, so the buttons follow either change.
  TrackView_UpdateTransportButtons(view);
}

// Filled by position to match tKVTVQUERYOPS; two slots stay null.
const tKVTVQUERYOPS kTvTransportQueries = {
    TvTransport_Play, TvTransport_Stop, TvTransport_Seek, nullptr, nullptr, TvTransport_PlayState, TvTransport_PositionTicks,
    TvTransport_Record,
};

}  // namespace

const tKVTVQUERYOPS* TrackView_FrameQueries() { return &kTvTransportQueries; }

// TRUE means the id is a transport command, not that something happened: an empty slot still uses
// it up.
BOOL TrackView_TransportCommand(tKVTRACKVIEW* view, UINT id) {
  if (!view || !view->queries) return FALSE;
  const tKVTVQUERYOPS& q = *view->queries;
  // A negative result means the key is down. Only the two toggles look at it.
  const BOOL shift = GetKeyState(VK_SHIFT) < 0;
  switch (id) {
    case KVCMD_TRANSPORT_PLAY:
      if (q.play) q.play(view, 0);
      return TRUE;
    case KVCMD_TRANSPORT_PLAY_FROM_START:
      if (q.play) q.play(view, 1);
      return TRUE;
    case KVCMD_TRANSPORT_STOP:
      if (q.stop) q.stop(view, 0);
      return TRUE;
    case KVCMD_TRANSPORT_PAUSE:
      // Pause leaves the cursor where playback stood.
      if (q.stop) q.stop(view, 1);
      return TRUE;
    case KVCMD_TRANSPORT_RECORD:
      if (q.record) q.record(view);
      return TRUE;
    case KVCMD_TRANSPORT_PLAY_TOGGLE:
    case KVCMD_TRANSPORT_TOGGLE_PLAY_FROM_START:
      // Stop comes first; playback starts only when nothing was running. During a selection drag
      // the stop keeps the position, as Pause does.
      if (q.stop && q.stop(view, (view->state & KVTVS_SELDRAG) != 0)) return TRUE;
      // The condition groups as (toggle from start or Shift) ? 1 : 0, so Shift with the plain
      // toggle also plays from 0.
      if (q.play) q.play(view, id == KVCMD_TRANSPORT_TOGGLE_PLAY_FROM_START || shift ? 1 : 0);
      return TRUE;
    default:
      return FALSE;
  }
}
