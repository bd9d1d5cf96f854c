/*
 * Stops whatever the transport is doing, remembers it in the shared PlayCtlLastRequest and starts
 * it again later. Suspensions are counted, so just the outermost Suspend and its matching Resume
 * act on the transport. The tempo functions use the same record: Save turns its times into ticks
 * before the map changes, and Restore turns them back through the new map before resuming. A live
 * tempo edit instead keeps the transport running: Begin notes the old tempo, and Apply uses it to
 * find the musical position to seek to.
 */
#include "playback/suspend.h"

#include "playback/enginehost.h"
#include "playback/playctl.h"
#include "playback/playctl_internal.h"
#include "playback/previewctl.h"
#include "prefs/prefids.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "project/tracklist_items.h"
#include "tarnk/engine/transport_flat.h"
#include "tracks/tempomap.h"

namespace {

constexpr DWORD kStatusChasingSync = 0x40000;

struct SuspendViewState {
  int64_t loopStart = -1, loopLength = -1;
  BOOL loopOn = FALSE;
  int64_t timelineEnd = -1;
} g_suspendView;

tKVSYNCHOOKS g_suspendSync{};

DWORD Suspend_TransportStatus(CPlayController* c) {
  DWORD status = 0;
  if (c->transport) c->transport->GetStatus(&status);
  return status;
}

// Without a transport this gives 0, while the preview's position gives -1, which stands for not
// given.
int64_t Suspend_PlayPosition(CPlayController* c) {
  int64_t p = 0;
  if (c->transport) c->transport->GetTransportPosition(&p, 0, 0);
  return p;
}

int64_t Suspend_PreviewPosition(CPlayController* c) {
  int64_t p = -1;
  if (c->transport) c->transport->GetTransportPosition(&p, 1, 16);
  return p;
}

// Both hooks may be null. Sync then counts as not armed, so a suspension never toggles it.
BOOL Suspend_SyncArmed() { return g_suspendSync.isArmed && g_suspendSync.isArmed(); }
void Suspend_ToggleSync() {
  if (g_suspendSync.toggle) g_suspendSync.toggle();
}

KvTarn_TempoMap* Suspend_Map(tKVPROJECT* project) {
  if (!project) project = Project_GetCurrent();
  return project ? Project_GetTempoMap(project) : nullptr;
}

// -1 stands for a position that is not given and stays so.
int64_t Suspend_ToTicks(const KvTarn_TempoMap* map, int64_t time) {
  return time < 0 ? -1 : TempoMapTimeToTicks(map, time);
}
int64_t Suspend_ToTime(const KvTarn_TempoMap* map, int64_t ticks) {
  return ticks < 0 ? -1 : TempoMapTicksToTime(map, ticks);
}

// Abort a recording: the take is dropped, monitoring continues unless the
// preference says otherwise.
HRESULT Suspend_StopRecord(CPlayController* c) {
  const DWORD flags = ProjPrefs_GetDword(kPrefMonitorKeepsPlayRequest) ? 0xB0000000u : 0x10000000u;
  return c->transport ? c->transport->StopPlayback(flags) : S_OK;
}

}  // namespace

// Kept in ticks, so the loop needs no conversion when a live tempo edit hands it to PlayCtl_Seek.
void PlayCtl_SetViewLoop(int64_t startTicks, int64_t lengthTicks, BOOL on) {
  g_suspendView.loopStart = startTicks;
  g_suspendView.loopLength = lengthTicks;
  g_suspendView.loopOn = on;
}
void PlayCtl_SetViewTimelineEnd(int64_t ticks) { g_suspendView.timelineEnd = ticks; }
void PlayCtl_ResetViewState() { g_suspendView = SuspendViewState{}; }
// The struct is copied, so the caller's need not outlive the call; null clears both hooks.
void PlayCtl_SetSyncHooks(const tKVSYNCHOOKS* hooks) { g_suspendSync = hooks ? *hooks : tKVSYNCHOOKS{}; }

// Each call that finds a controller needs one PlayCtl_Resume, even if a stop failed, because the
// count goes up regardless of hr. A nested call stops nothing and returns S_OK.
HRESULT PlayCtl_Suspend() {
  CPlayController* c = PlayCtl_Get();
  if (!c) return E_UNEXPECTED;
  PlayCtlLastRequest& r = PlayCtl_LastRequest();
  HRESULT hr = S_OK;
  // Only the first suspension takes the snapshot. A nested one would find the transport already
  // stopped and overwrite what has to be restarted.
  if (r.suspensions == 0) {
    const DWORD status = Suspend_TransportStatus(c);
    const DWORD state = c->state.load();
    const bool playing = state & kPlayCtlPlaying, recording = state & kPlayCtlRecording;
    DWORD saved = 0;
    if (playing) saved |= kSuspendWasPlaying;
    if (state & kPlayCtlPreviewing) saved |= kSuspendWasPreviewing;
    if (recording) saved |= kSuspendWasRecording;
    if (state & kPlayCtlMonitoring) saved |= kSuspendWasMonitoring;
    const BOOL armed = Suspend_SyncArmed();
    if (armed) saved |= kSuspendSyncArmed;
    if (playing && (status & kStatusChasingSync)) saved |= kSuspendChasedSync;
    // Position and rate are read before any stop, since they describe the run that Resume has to
    // rebuild.
    r.start = Suspend_PlayPosition(c);
    double rate = 1.0;
    if (c->transport) c->transport->GetRate(&rate);
    r.rate = r.previewRate = rate;
    r.previewContext = PlayCtl_Context().previewContext;
    if (recording) {
      // Deactivate before marking, as for playback, so that the resume's
      // reactivation is balanced.
      Engine_ActivateDevice(FALSE);
      saved |= kSuspendReactivate;
      hr = Suspend_StopRecord(c);
    } else {
      if (playing) {
        Engine_ActivateDevice(FALSE);
        const KvTarn_TempoMap* map = Suspend_Map(r.project);
        hr = PlayCtl_StopPlayback(r.project, map ? Suspend_ToTicks(map, r.start) : -1, 1);
        saved |= kSuspendReactivate;
      }
      if (state & kPlayCtlPreviewing) {
        // For a preview, r.start holds the preview's own position, and Resume measures the
        // remaining length from it.
        r.start = Suspend_PreviewPosition(c);
        // Marked before the stop so that the stop is known as a suspension's.
        r.saved = saved;
        hr = PlayCtl_StopPreview(1);
      }
      if (state & kPlayCtlMonitoring) hr = PlayCtl_StopRecordMonitor();
    }
    r.saved = saved;
    // Sync goes off after the stops: the installed toggle, Sync_ToggleExternal, refuses with 1
    // while the transport plays or records.
    if (armed) Suspend_ToggleSync();
  }
  ++r.suspensions;
  return hr;
}

// Returns 1 when nothing was restarted. After two suspensions the first call takes the count from
// 2 to 1 and returns 1; the second takes it to 0 and restarts what ran.
HRESULT PlayCtl_Resume(int onlyDrop) {
  CPlayController* c = PlayCtl_Get();
  if (!c) return E_UNEXPECTED;
  PlayCtlLastRequest& r = PlayCtl_LastRequest();
  // An unmatched resume must not take the count below zero.
  if (r.suspensions == 0) return 1;
  if (--r.suspensions > 0) return 1;
  const DWORD saved = r.saved;
  // The device goes back on once for the one deactivation, also when the
  // last resume only drops the suspension: it would otherwise stay off.
  if (saved & kSuspendReactivate) {
    Engine_ActivateDevice(TRUE);
    r.saved &= ~kSuspendReactivate;
  }
  // A dropped suspension leaves the other saved bits in place, so PlayCtl_WasPreviewingAtSuspend
  // still answers for it.
  if (onlyDrop) return 1;
  PlayCtlContext& ctx = PlayCtl_Context();
  if (ctx.project) r.project = ctx.project;
  ctx.previewContext = r.previewContext;
  HRESULT hr = 1;
  // A run that was chasing external sync is not started by hand; switching sync back on is all
  // that happens for it.
  if (!(saved & kSuspendChasedSync)) {
    // A recording comes back as monitoring only. Its playback is skipped as well, because the take
    // was aborted.
    if (saved & (kSuspendWasMonitoring | kSuspendWasRecording)) hr = PlayCtl_StartRecordMonitor();
    if ((saved & kSuspendWasPlaying) && !(saved & kSuspendWasRecording))
      hr = PlayCtl_StartPlayback(r.project, r.start, r.end, r.loopStart, r.loopLength, 1, r.loopRequested, r.rate);
    // The length left is recomputed from the stop position: an end of 500 and a stop at 200 give
    // 300. An end that is not given, or lies before the stop, gives -1.
    if (saved & kSuspendWasPreviewing) {
      // The request's end is where the preview was to end.
      const int64_t length = r.end >= 0 && r.end >= r.start ? r.end - r.start : -1;
      // A MIDI track's preview has no media source: it restarts as it began.
      hr = r.previewKind == kPreviewKindMidiTrack
               ? PlayCtl_StartMidiPreview(r.previewContext, r.start, length, r.previewLoopStart, r.previewLoopLength,
                                          r.previewLoopFlag, ctx.audioPreviewTrack)
               : PlayCtl_StartPreview(r.previewSource, r.previewOwner, r.start, length, r.previewLoopStart,
                                      r.previewLoopLength, r.previewLoopFlag, r.previewRate, 0, r.previewKind);
    }
    if ((saved & kSuspendSyncArmed) && !(saved & kSuspendWasPlaying)) Suspend_ToggleSync();
  } else {
    Suspend_ToggleSync();
  }
  // Cleared once the preview has been handled, so PlayCtl_WasPreviewingAtSuspend turns false after
  // a full resume.
  r.saved &= ~kSuspendWasPreviewing;
  return hr;
}

HRESULT PlayCtl_ResumeTransport(int flag) { return Transport_ResumeEx(flag); }

BOOL PlayCtl_IsSuspended() { return PlayCtl_LastRequest().suspensions != 0; }
BOOL PlayCtl_WasPreviewingAtSuspend() { return (PlayCtl_LastRequest().saved & kSuspendWasPreviewing) != 0; }

// Must run before the map changes, as the conversion needs the old tempo. Loop ends are converted
// as positions, not lengths, because the ticks a time span covers depend on where in the map it
// lies.
int64_t PlayCtl_SaveTempoPositions(tKVPROJECT* project) {
  Transport_SuspendEx();
  PlayCtlLastRequest& r = PlayCtl_LastRequest();
  const KvTarn_TempoMap* map = Suspend_Map(project);
  // The suspension is already made here, so PlayCtl_RestoreTempoPositions is still needed to
  // release it.
  if (!map) return g_suspendView.timelineEnd;
  r.startTicks = Suspend_ToTicks(map, r.start);
  r.previewLoopStartTicks = Suspend_ToTicks(map, r.previewLoopStart);
  r.previewLoopEndTicks =
      r.previewLoopStart >= 0 && r.previewLoopLength >= 0 ? Suspend_ToTicks(map, r.previewLoopStart + r.previewLoopLength) : -1;
  r.loopStartTicks = Suspend_ToTicks(map, r.loopStart);
  r.loopEndTicks = r.loopStart >= 0 && r.loopLength >= 0 ? Suspend_ToTicks(map, r.loopStart + r.loopLength) : -1;
  r.timelineEndTicks = g_suspendView.timelineEnd;
  return g_suspendView.timelineEnd;
}

// Lengths are rebuilt as end minus start. If a constant tempo doubles, a loop from 4 s to 6 s
// comes back as 2 s to 3 s, with length 1 s.
HRESULT PlayCtl_RestoreTempoPositions(tKVPROJECT* project) {
  PlayCtlLastRequest& r = PlayCtl_LastRequest();
  if (const KvTarn_TempoMap* map = Suspend_Map(project)) {
    r.start = Suspend_ToTime(map, r.startTicks);
    // A start that was not given would come back as -1; the restart takes the beginning instead.
    if (r.start < 0) r.start = 0;
    r.previewLoopStart = Suspend_ToTime(map, r.previewLoopStartTicks);
    r.loopStart = Suspend_ToTime(map, r.loopStartTicks);
    r.loopLength = r.loopStartTicks >= 0 && r.loopEndTicks >= 0 ? Suspend_ToTime(map, r.loopEndTicks) - r.loopStart : -1;
    r.previewLoopLength = r.previewLoopStartTicks >= 0 && r.previewLoopEndTicks >= 0
                              ? Suspend_ToTime(map, r.previewLoopEndTicks) - r.previewLoopStart
                              : -1;
    // The timeline end is read again: the view may have moved it.
    if (g_suspendView.timelineEnd >= 0) r.end = Suspend_ToTime(map, g_suspendView.timelineEnd);
  }
  // Comes last so that the restart uses the recomputed positions. It runs without a map too, to
  // balance the suspension made by the save.
  return Transport_ResumeEx(0);
}

// Call this before the map is changed: it records the tempo that still holds at editTick. When
// nothing is active it returns 1 and opens no edit.
HRESULT PlayCtl_BeginLiveTempoEdit(tKVPROJECT* project, int64_t editTick) {
  if (!PlayCtl_Get() || !PlayCtl_IsActive() || !project) return 1;
  // Apply reads the project's length as a time and converts it at the old tempo, so that time has
  // to be current before the edit.
  Project_UpdateLength(project, TRUE);
  PlayCtlLastRequest& r = PlayCtl_LastRequest();
  r.liveEditTick = editTick;
  r.liveEditTempo = TempoMapGetTempoAt(Project_GetTempoMap(project), editTick);
  r.liveEdit = true;
  return S_OK;
}

BOOL PlayCtl_GetLiveTempoEdit(int64_t* editTick, DWORD* tempo) {
  const PlayCtlLastRequest& r = PlayCtl_LastRequest();
  if (!r.liveEdit) return FALSE;
  if (editTick) *editTick = r.liveEditTick;
  if (tempo) *tempo = r.liveEditTempo;
  return TRUE;
}

HRESULT PlayCtl_ApplyLiveTempoEdit(tKVPROJECT* project) {
  CPlayController* c = PlayCtl_Get();
  PlayCtlLastRequest& r = PlayCtl_LastRequest();
  if (!c || !r.liveEdit || !project) return 1;
  KvTarn_TempoMap* map = Project_GetTempoMap(project);
  // The map already holds the new tempo while the running positions are still times under the old
  // one. This converts as if the old tempo still stood at the edit tick.
  const auto oldTicks = [&](int64_t time) {
    return TempoMapTimeToTicksAtTempo(map, time, r.liveEditTick, static_cast<LONG>(r.liveEditTempo));
  };
  if (PlayCtl_IsPlaying()) {
    // An empty project has no length to end at: the transport keeps its own.
    const int64_t lengthTime = Project_GetLengthTime(project);
    const int64_t end = lengthTime > 0 ? oldTicks(lengthTime) : -1;
    const int64_t position = oldTicks(Suspend_PlayPosition(c));
    // Cleared after the old-tempo conversions and before the length update and seek, so that code
    // they reach no longer sees an open edit through PlayCtl_GetLiveTempoEdit.
    r.liveEdit = false;
    Project_UpdateLength(project, TRUE);
    if (PlayCtl_IsPreviewing()) PlayCtl_StopPreview(0);
    return PlayCtl_Seek(project, position, end, g_suspendView.loopStart, g_suspendView.loopLength, 2,
                        g_suspendView.loopOn);
  }
  // A looped preview keeps its musical range: ticks are taken at the old tempo, then turned into
  // times through the new map. The resulting range serves as both the preview's extent and its
  // loop.
  if (PlayCtl_IsPreviewing() && PlayCtl_Context().previewOwner && r.previewLoopStart >= 0 && r.previewLoopLength >= 0) {
    const int64_t startTicks = oldTicks(r.previewLoopStart);
    const int64_t endTicks = oldTicks(r.previewLoopStart + r.previewLoopLength);
    r.liveEdit = false;
    Project_UpdateLength(project, TRUE);
    const int64_t start = TempoMapTicksToTime(map, startTicks);
    const int64_t length = TempoMapTicksToTime(map, endTicks) - start;
    return PlayCtl_UpdatePreview(start, length, start, length, r.previewLoopFlag);
  }
  r.liveEdit = false;
  // A preview without an owner view cannot follow the new tempo.
  return PlayCtl_IsPreviewing() && !PlayCtl_Context().previewOwner ? PlayCtl_StopPreview(0) : S_OK;
}

HRESULT PlayCtl_SyncTempo(tKVPROJECT* project) {
  CPlayController* c = PlayCtl_Get();
  if (!c || !c->transport) return E_UNEXPECTED;
  const KvTarn_TempoMap* map = Suspend_Map(project);
  if (!map) return 1;
  return c->transport->SetTempo(TempoMapGetTempoAt(map, 0), -1, 1);
}

// A null project is refused with 1, before the transport is looked at; unlike PlayCtl_SyncTempo,
// it does not fall back to the current project.
HRESULT PlayCtl_SyncOffset(tKVPROJECT* project) {
  CPlayController* c = PlayCtl_Get();
  if (!project) return 1;
  if (!c || !c->transport) return E_UNEXPECTED;
  // The MIDI engine's offset (the negated one) follows with the MIDI engine.
  return c->transport->SetOffset(0, Project_GetTimeSettings(project)->rulerOffset);
}
