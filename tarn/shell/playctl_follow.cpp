/*
 * Keeps the cursors, time display, mixer strips and meters in step with the transport through one
 * timed callback of the application. The start functions place a cursor and install the callback;
 * each run then reads the transport status, turns the position into ticks and passes it to the
 * views through the function table in g_followViews. The callback takes the place of the ordinary
 * view refresh timer, so installing and removing it switch that timer off and on. Entries of the
 * table may be null and are checked before each call.
 */
#include "shell/playctl_follow.h"

#include "playback/audioconfigapply.h"
#include "playback/playctl.h"
#include "playback/playctl_internal.h"
#include "playback/previewctl.h"
#include "playback/suspend.h"
#include "playback/syncctl.h"
#include "prefs/prefids.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "shell/appstate.h"
#include "mixer/synthprops.h"
#include "shell/standins/neighbours.h"
#include "shell/statusbar.h"
#include "shell/timedisplay.h"
#include "tracks/tempomap.h"

namespace {

// Transport status bits of a run: running, monitoring, recording,
// previewing, external sync.
constexpr DWORD kFollowStatusActive = 0x70432;
constexpr DWORD kFollowTimecodeOut = 0x100000;
// Neither generator bit lies in kFollowStatusActive, so sending time code or clock alone does not
// keep the follower running.
constexpr DWORD kFollowClockOut = 0x400000;

tKVFOLLOWVIEWS g_followViews{};

// There is no flag of its own: the application's callback slot is the state, so a different
// callback in that slot counts as not following.
bool Follow_Installed() { return App_State().timed == &PlayCtl_FollowPlayPosition; }

void Follow_Install() {
  if (Follow_Installed()) return;
  App_EnableViewRefreshTimer(0);
  App_SetTimedCallback(&PlayCtl_FollowPlayPosition, static_cast<LONG>(ProjPrefs_GetDword(kPrefRefreshPeriodMs)),
                       &PlayCtl_Context());
}

// The slot is cleared only while it holds the follower, so another callback is left in place; the
// refresh timer comes back in either case.
void Follow_Remove() {
  if (Follow_Installed()) App_SetTimedCallback(nullptr, 0, nullptr);
  App_EnableViewRefreshTimer(1);
}

void Follow_UpdateIndicators() {
  if (tKVFRAME* frame = App_State().frame) StatusBar_UpdateIndicators(frame);
}

// A transport position in ticks: through the edit tempo while a tempo
// handle is dragged, so the cursor does not jump under the user's hand.
int64_t Follow_ToTicks(int64_t time) {
  tKVPROJECT* project = PlayCtl_Context().project;
  KvTarn_TempoMap* map = project ? Project_GetTempoMap(project) : nullptr;
  // Without a project or a tempo map the time is returned unconverted.
  if (!map) return time;
  int64_t editTick = 0;
  DWORD tempo = 0;
  if (PlayCtl_GetLiveTempoEdit(&editTick, &tempo))
    return TempoMapTimeToTicksAtTempo(map, time, editTick, static_cast<LONG>(tempo));
  return TempoMapTimeToTicksEx(map, time);
}

void Follow_MoveView(void* view, int64_t position) {
  // The cursor moves before the view is asked to scroll, so the scrolling works from the new
  // position.
  if (g_followViews.setPlayCursor) g_followViews.setPlayCursor(view, position);
  if (g_followViews.followPlayCursor) g_followViews.followPlayCursor(view);
  if (g_followViews.invalidateVideoTrack) g_followViews.invalidateVideoTrack(view);
  if (g_followViews.invalidateVideoPreview) g_followViews.invalidateVideoPreview(2, 0);
}

// The mixer strip takes a 64-bit position as two LONGs: 0x100000005 goes over as low 5 and high 1.
LONG Follow_Low(int64_t v) { return static_cast<LONG>(static_cast<uint64_t>(v) & 0xFFFFFFFFu); }
LONG Follow_High(int64_t v) { return static_cast<LONG>(static_cast<uint64_t>(v) >> 32); }

}  // namespace

// The table is copied, so the caller's struct need not outlive the call, but the view pointer in
// it must stay valid until it is replaced. Null empties the table and so turns the view calls off.
void PlayCtl_SetFollowViews(const tKVFOLLOWVIEWS* views) { g_followViews = views ? *views : tKVFOLLOWVIEWS{}; }

DWORD PlayCtl_GetTransportStatus() {
  // The generators' bits come from the MIDI engine's sync side, the rest from
  // the transport.
  tKVSYNCSTATES sync{};
  Sync_ComputeStates(&sync);
  CPlayController* c = PlayCtl_Get();
  DWORD status = 0;
  if (c && c->transport && FAILED(c->transport->GetStatus(&status))) status = 0;
  // The transport's own values for the two generator bits are dropped first, so that they follow
  // the sync state alone.
  status &= ~(kFollowTimecodeOut | kFollowClockOut);
  if (sync.timecodeChecked) status |= kFollowTimecodeOut;
  if (sync.clockChecked) status |= kFollowClockOut;
  return status;
}

LONGLONG PlayCtl_GetPosition(int* kind) {
  CPlayController* c = PlayCtl_Get();
  // Without a transport `kind` is left as the caller set it, so callers give it a value
  // beforehand.
  if (!c || !c->transport) return 0;
  // The transport keeps its position in time whatever unit is asked for,
  // and says so in the same word.
  int64_t position = 0;
  c->transport->GetTransportPosition(&position, 0, 0);
  if (kind) *kind = 1;
  return position;
}

BOOL PlayCtl_IsFollowing() { return Follow_Installed() ? TRUE : FALSE; }

void PlayCtl_FollowOn() {
  Follow_Install();
  Follow_UpdateIndicators();
}

void PlayCtl_FollowOff() {
  Follow_Remove();
  Follow_UpdateIndicators();
}

void PlayCtl_FollowStarted(int64_t position, int unit) {
  // The cursor is placed at once instead of at the first callback. Unit 2 is ticks already; other
  // units are converted as time.
  if (g_followViews.trackView && g_followViews.setPlayCursor)
    g_followViews.setPlayCursor(g_followViews.trackView, unit == 2 ? position : Follow_ToTicks(position));
  Follow_Install();
}

// The callback is not removed here: it takes itself out on its next run, once the status shows no
// activity.
void PlayCtl_FollowStopped(int64_t position, int unit) {
  if (g_followViews.trackView && g_followViews.stopPlayCursor) g_followViews.stopPlayCursor(g_followViews.trackView);
  MixerWnd_CallStrip(Follow_Low(position), Follow_High(position), unit, 0, 0);
  // The buses keep their last peaks after a stop: the meters empty instead
  // of standing at the level the music had when it stopped.
  MixerWnd_ResetMeters();
  Follow_UpdateIndicators();
  App_PostProjectUpdate(KVDIRTY_REMOVEDTRACKS);
}

void PlayCtl_FollowPreviewStarted() {
  if (void* owner = PlayCtl_Context().previewOwner; owner && g_followViews.resetPreviewCursor)
    g_followViews.resetPreviewCursor(owner);
  Follow_Install();
}

int PlayCtl_FollowPlayPosition(void*) {
  const DWORD status = PlayCtl_GetTransportStatus();
  if (!(status & kFollowStatusActive)) {
    Follow_Remove();
    return 0;
  }
  PlayCtlContext& context = PlayCtl_Context();
  const bool running = PlayCtl_IsPlaying() || PlayCtl_IsRecording();
  const bool viewed = g_followViews.trackView && context.project;
  int64_t ticks = 0;
  // Ticks are the starting unit, so a position of 0 from a missing transport is used as it is.
  int unit = 2;
  if (running && viewed) {
    const int64_t position = PlayCtl_GetPosition(&unit);
    ticks = unit == 1 ? Follow_ToTicks(position) : position;
    Follow_MoveView(g_followViews.trackView, ticks);
    TimeDisplay_Refresh(FALSE);
  } else if (status & 0x70000) {
    TimeDisplay_Refresh(FALSE);
  }
  int64_t preview = 0;
  if (PlayCtl_IsPreviewing()) {
    preview = PlayCtl_GetPreviewPosAndTempo(nullptr);
    PlayCtl_ScalePreviewPos(nullptr, nullptr, &preview);
    if (context.previewOwner) {
      Follow_MoveView(context.previewOwner, preview);
    } else if (context.midiPreview && g_followViews.midiPreviewPosition) {
      g_followViews.midiPreviewPosition(context.midiPreview, preview, PlayCtl_LastRequest().previewRate);
    }
  }
  if (Engine_IsMixerNotHeld()) {
    // `ticks` stays 0 unless the main view was moved above, and `preview` stays 0 outside a
    // preview, so the strip gets 0 for the part that is not running.
    if (PlayCtl_IsPlaying() || PlayCtl_IsPreviewing())
      MixerWnd_CallStrip(Follow_Low(ticks), Follow_High(ticks), 2, Follow_Low(preview), Follow_High(preview));
    // Playing refreshes the meters by itself; recording does so only with a track view and a
    // project.
    if (PlayCtl_IsPlaying() || (PlayCtl_IsRecording() && viewed)) Record_RefreshMeters();
  }
  if (SynthPropsWnd_Exists() && g_followViews.forwardToSynthWindow) g_followViews.forwardToSynthWindow(ticks);
  return 1;
}
