// The track open job: the loop record is prepared privately on the job
// thread and swapped into the track under the project's write lock on the
// GUI thread.
#include "media/trackopen.h"

#include "media/peakjob.h"

#include <cmath>

#include "platform/com/unknown.h"
#include "platform/memory.h"
#include "platform/unicode.h"
#include "platform/window.h"
#include "project/appupdate.h"
#include "project/mediamaps.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "tracks/track.h"
#include "project/track_units.h"
#include "tracks/loopinfo_media.h"
#include "host/services.h"
#include "host/job.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/loops/analysis.h"
#include "tarnk/loops/loop.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tracks/loopinfo.h"
#include "tracks/media.h"
#include "tracks/media_open.h"
#include "tracks/media_transients.h"

namespace {

constexpr DWORD kOpenJobPhases = 2;
constexpr DWORD kOpenJobFlags = KVJOB_HAS_PATH;
constexpr DWORD kOpenJobErrorContext = 4;
constexpr DWORD kDirtyTrackLoop = 0x8000000u;
constexpr DWORD kDirtyMemory = 0x2000000u;
constexpr DWORD kDirtyPeaks = 0x200u;
constexpr DWORD kDirtyTrackChanged = 0x20000u;

struct tKVTRACKOPENJOB {
  tKVJOB job;
  WCHAR path[KVJOB_PATH_CHARS];  // the media, named by the job's text
  DWORD phaseCount;
  DWORD phase;
  tKVLOOP* prepared;
  tKVMEDIA* media;
  tKVTRACK* track;
  DWORD trackType;
  DWORD buildNewLoop;  // the type change builds a new loop record (reserved for the open job)
  DWORD flag;          // the open job: post on cancel; the type change: handed to the apply step
};

// The phase fields sit at the same place in every open job.
tKVTRACKOPENJOB* TrackOpen_Of(void* job) { return static_cast<tKVTRACKOPENJOB*>(job); }

// A record from loop_Create: its contents (unless they moved elsewhere) and
// its block.
void TrackOpen_FreeLoop(tKVLOOP* loop, bool contents) {
  if (!loop) return;
  if (contents) loop_Free(loop);
  HGLOBAL mem = GlobalHandle(loop);
  GlobalUnlock(mem);
  GlobalFree(mem);
}

bool TrackOpen_IsOnline(const tKVMEDIA* media) { return media && !(media->flags & KVMEDIA_OFFLINE); }

// With `install` the prepared record replaces the track's loop under the
// project's write lock; either way the prepared record's block is freed.
void TrackOpen_Install(tKVTRACK* track, tKVLOOP* prepared, bool install) {
  if (!prepared || !install) {
    TrackOpen_FreeLoop(prepared, true);
    return;
  }
  tKVLOOP old = track->loop;
  ProjectLock projectLock(track->project, ProjectLock::kWrite);
  loop_Replace(&track->loop, prepared);
  projectLock.Unlock();
  loop_Free(&old);
  TrackOpen_FreeLoop(prepared, false);  // its contents now belong to the track
}

// Queues a job on the track's media (or the media replacing it) with the
// open jobs' record; the track is pending until the job's end.
HRESULT TrackOpen_Submit(tKVTRACK* track, KVJOBRUNPROC run, DWORD trackType, DWORD buildNewLoop, DWORD flag,
                         tKVMEDIA* media = nullptr) {
  if (!media) media = track->media;
  auto* j = reinterpret_cast<tKVTRACKOPENJOB*>(Job_Alloc(sizeof(tKVTRACKOPENJOB)));
  if (!j) return E_OUTOFMEMORY;
  j->job.run = run;
  j->job.flags = kOpenJobFlags;
  j->job.errorContextId = kOpenJobErrorContext;
  lstrcpynW(j->path, media->path, KVJOB_PATH_CHARS);
  j->phaseCount = kOpenJobPhases;
  j->media = media;
  j->track = track;
  j->trackType = trackType;
  j->buildNewLoop = buildNewLoop;
  j->flag = flag;
  track->loadPending = 1;
  track->loadDeferred = 0;
  const HRESULT hr = Job_Submit(&j->job);
  if (FAILED(hr)) {
    track->loadPending = 0;
    Job_Free(&j->job);
  }
  return hr;
}

HRESULT TrackOpen_Finish(tKVTRACKOPENJOB* j) {
  tKVTRACK* track = j->track;
  tKVMEDIA* media = j->media;
  tKVPROJECT* project = track->project;
  if (!Media_NeedsOpenJob(j->trackType, media) || !TrackOpen_IsOnline(media)) {
    TrackOpen_FreeLoop(j->prepared, true);
    j->prepared = nullptr;
    return S_OK;
  }
  HRESULT hr = j->job.result;
  const bool cancelled = (j->job.flags & KVJOB_CANCELLED) != 0;
  if (cancelled) hr = KVERR_CANCELLED;
  TrackOpen_Install(track, j->prepared, SUCCEEDED(hr));
  j->prepared = nullptr;
  track->loadPending = 0;
  Project_SetDirty(project, kDirtyTrackLoop);
  tKVMEDIASTREAM* stream = Media_FirstAudioStream(media);
  if (FAILED(hr)) {
    if (stream) stream->flags |= KVMEDIASTREAMF_UNAVAILABLE;
    Media_Close(media, FALSE);
    media->flags |= KVMEDIA_OFFLINE;
    if (track->loop.segments) loop_DestroyFadeSegments(&track->loop);
  } else {
    media->flags &= ~KVMEDIA_OFFLINE;
    if (stream) stream->flags &= ~(KVMEDIASTREAMF_UNAVAILABLE | KVMEDIASTREAMF_ERROR);
  }
  if (cancelled && j->flag && Host_FrameWindow())
    PostMessageW(Host_FrameWindow(), WM_FRAME_OPENCANCELLED, 0, 0);
  Project_SetDirty(project, kDirtyMemory);
  return hr;
}

}  // namespace

tKVMEDIASTREAM* Media_FirstAudioStream(tKVMEDIA* media) {
  return media ? Media_FindStream(media, KVMEDIASTREAM_AUDIO) : nullptr;
}

BOOL Media_NeedsOpenJob(DWORD trackType, tKVMEDIA* media) {
  if (trackType == KVTRACKTYPE_LOOP) return TRUE;
  if (trackType != KVTRACKTYPE_ONESHOT) return FALSE;  // tempo-mapped tracks stream from disk
  tKVMEDIASTREAM* stream = Media_FirstAudioStream(media);
  if (!stream || !TrackOpen_IsOnline(media) || (stream->flags & KVMEDIASTREAMF_UNAVAILABLE)) return FALSE;
  return stream->length <= ProjPrefs_GetInt64(kPrefRamOneShotThreshold);
}

HRESULT TrackOpen_Progress(void* job, float fraction) {
  tKVTRACKOPENJOB* j = TrackOpen_Of(job);
  if (!j) return S_OK;
  if (j->job.flags & KVJOB_CANCELLED) return KVERR_CANCELLED;
  const DWORD phases = j->phaseCount ? j->phaseCount : 1;
  const float f = fraction < 0 ? 0.0f : (fraction > 1 ? 1.0f : fraction);
  Job_SetProgress(&j->job, static_cast<LONG>((100 / phases) * f) + static_cast<LONG>(j->phase * 100 / phases));
  return S_OK;
}

HRESULT Track_LoadLoopAudioJob(tKVMEDIA* media, tKVLOOP* loop, tKVJOB* job) {
  tKVMEDIASTREAM* stream = Media_FirstAudioStream(media);
  if (!stream) return 1;
  PlatComPtr<IKvReadAudioStream> read;
  HRESULT hr = MediaStream_GetAudioReader(stream, read.put());
  if (FAILED(hr)) return hr;
  hr = MediaStream_FillLoopSource(stream, read.get(), loop, TrackOpen_Progress, job);
  read = nullptr;
  if (!loop->audio || !*loop->audio) return FAILED(hr) ? hr : 1;
  if (SUCCEEDED(hr)) {
    if (job) TrackOpen_Of(job)->phase = 1;
    if (LoopInfo_TrackType(&loop->info) == KVTRACKTYPE_LOOP)
      hr = MediaTransients_CreateFadeSegments(media, loop, TrackOpen_Progress, job);
  }
  return hr;
}

namespace {

// The background phase's common start: S_FALSE when there is nothing to load
// (a type that streams from disk, or offline media), else a new loop record
// the finish frees whatever happens.
HRESULT TrackOpen_BeginLoad(tKVJOB* job, tKVTRACKOPENJOB* j, tKVLOOP** loop) {
  if (!Media_NeedsOpenJob(j->trackType, j->media) || !TrackOpen_IsOnline(j->media)) return S_FALSE;
  if (job->flags & KVJOB_CANCELLED) return KVERR_CANCELLED;
  HRESULT hr = loop_Create(loop, KVTEMPO_TICKSPERQUARTER);
  if (SUCCEEDED(hr)) j->prepared = *loop;
  return hr;
}

}  // namespace

HRESULT TrackOpenJob_Run(tKVJOB* job, int phase) {
  tKVTRACKOPENJOB* j = TrackOpen_Of(job);
  if (!j || !j->track) return E_INVALIDARG;
  if (phase != 0) return TrackOpen_Finish(j);
  tKVLOOP* loop = nullptr;
  HRESULT hr = TrackOpen_BeginLoad(job, j, &loop);
  if (hr != S_OK) return hr == S_FALSE ? S_OK : hr;
  loop->info = j->track->loop.info;
  hr = loop_CopyStretchInfo(&loop->stretch, &j->track->loop.stretch);
  if (SUCCEEDED(hr)) hr = loop_CopyStretchInfo2(&loop->stretch2, &j->track->loop.stretch2);
  if (SUCCEEDED(hr)) hr = Track_LoadLoopAudioJob(j->media, loop, job);
  return hr;
}

HRESULT Track_StartOpenJob(tKVTRACK* track, BOOL postOnCancel) {
  if (!track || !track->media) return E_INVALIDARG;
  if (!Media_NeedsOpenJob(track->type, track->media)) return S_OK;
  const HRESULT hr = TrackOpen_Submit(track, TrackOpenJob_Run, track->type, 0, postOnCancel ? 1 : 0);
  if (FAILED(hr)) return hr;
  tKVMEDIASTREAM* stream = Media_FirstAudioStream(track->media);
  if (!stream || !TrackOpen_IsOnline(track->media) || (stream->flags & KVMEDIASTREAMF_UNAVAILABLE))
    return KVOPENJOB_E_NOAUDIO;
  return hr;
}

namespace {

bool g_trackOpenDeferLoads = false;

// A loop with both lists (from its project, or from the analysis store)
// cuts its segments from its markers alone: nothing of the open needs its
// samples until it renders.
bool TrackOpen_CanDefer(tKVTRACK* t) {
  if (!g_trackOpenDeferLoads || t->type != KVTRACKTYPE_LOOP) return false;
  MediaTransients_TakeStored(t->media, &t->loop);
  const tKVSTRETCHINFO2& s = t->loop.stretch2;
  return s.transients && s.markers && s.markers->count > 0;
}

}  // namespace

void TrackOpen_SetDeferredLoads(BOOL defer) { g_trackOpenDeferLoads = defer != FALSE; }

HRESULT Project_LoadDeferredLoops(tKVPROJECT* project) {
  if (!project) return E_INVALIDARG;
  HRESULT first = S_OK;
  bool queued = false;
  tKVLIST* tracks = Project_GetTrackList(project);
  for (LONG i = 0; tracks && i < tracks->count; ++i) {
    tKVTRACK* t = static_cast<tKVTRACK**>(tracks->items)[i];
    if (!t->loadDeferred) continue;
    t->loadDeferred = 0;
    if (!TrackOpen_IsOnline(t->media)) continue;
    const HRESULT hr = Track_StartOpenJob(t, FALSE);
    if (SUCCEEDED(hr)) queued = true;
    else if (SUCCEEDED(first)) first = hr;
  }
  if (queued) Job_WaitAll();
  return first;
}

HRESULT Project_StartMediaJobs(tKVPROJECT* project) {
  if (!project) return E_INVALIDARG;
  // Without the job thread nothing would ever run them, and the queued
  // records would outlive the tracks they name.
  if (!Job_Manager()->thread) return S_OK;
  HRESULT first = S_OK;
  tKVLIST* tracks = Project_GetTrackList(project);
  for (LONG i = 0; tracks && i < tracks->count; ++i) {
    tKVTRACK* t = static_cast<tKVTRACK**>(tracks->items)[i];
    if (t->streamKind != KVSTREAM_AUDIO || !TrackOpen_IsOnline(t->media) || !Media_NeedsOpenJob(t->type, t->media))
      continue;
    if (TrackOpen_CanDefer(t)) {
      t->loadDeferred = 1;
      continue;
    }
    const HRESULT hr = Track_StartOpenJob(t, FALSE);
    if (FAILED(hr) && SUCCEEDED(first)) first = hr;
  }
  // Peaks are drawn by windows: a run without one builds none.
  if (g_trackOpenDeferLoads) return first;
  tKVMEDIAMAPWALK walk{};
  for (tKVMEDIA* m = MediaMap_Begin(Project_GetMediaMap(project), &walk); m; m = MediaMap_Next(&walk)) {
    tKVMEDIASTREAM* stream = TrackOpen_IsOnline(m) ? Media_FirstAudioStream(m) : nullptr;
    if (!stream || (stream->flags & (KVMEDIASTREAMF_UNAVAILABLE | KVMEDIASTREAMF_ERROR))) continue;
    const HRESULT hr = MediaStream_BuildPeaks(stream);
    if (FAILED(hr) && SUCCEEDED(first)) first = hr;
  }
  return first;
}

namespace {

struct tKVLOOPCACHEJOB {
  tKVJOB job;
  DWORD phaseCount;
  tKVPROJECT* project;
};

}  // namespace

HRESULT LoopCacheJob_Run(tKVJOB* job, int phase) {
  if (phase == 0) return S_OK;
  // Marks the point where every loop queued before it is in memory.
  Host_UpdateStatus();
  if (!(job->flags & KVJOB_CANCELLED)) return job->result;
  if (HWND frame = Host_FrameWindow()) PostMessageW(frame, WM_FRAME_OPENCANCELLED, 0, 0);
  return KVERR_CANCELLED;
}

HRESULT Project_QueueLoopCacheMarker(tKVPROJECT* project) {
  auto* j = reinterpret_cast<tKVLOOPCACHEJOB*>(Job_Alloc(sizeof(tKVLOOPCACHEJOB)));
  if (!j) return E_OUTOFMEMORY;
  j->job.run = LoopCacheJob_Run;
  j->phaseCount = kOpenJobPhases;
  j->project = project;
  const HRESULT hr = Job_Submit(&j->job);
  if (FAILED(hr)) Job_Free(&j->job);
  return hr;
}

namespace {

HRESULT TypeChange_Finish(tKVTRACKOPENJOB* j) {
  tKVTRACK* track = j->track;
  tKVPROJECT* project = track->project;
  HRESULT hr = (j->job.flags & KVJOB_CANCELLED) ? KVERR_CANCELLED : j->job.result;
  if (SUCCEEDED(hr)) hr = Track_SetTypeWithUndo(track, j->trackType, j->flag ? TRUE : FALSE);
  TrackOpen_Install(track, j->prepared, SUCCEEDED(hr));
  j->prepared = nullptr;
  if (SUCCEEDED(hr)) track->loadPending = 0;
  Project_SetDirty(project, kDirtyMemory);
  return hr;
}

}  // namespace

HRESULT TypeChangeJob_Run(tKVJOB* job, int phase) {
  auto* j = reinterpret_cast<tKVTRACKOPENJOB*>(job);
  if (!j || !j->track) return E_INVALIDARG;
  if (phase != 0) return TypeChange_Finish(j);
  tKVLOOP* loop = nullptr;
  HRESULT hr = TrackOpen_BeginLoad(job, j, &loop);
  if (hr != S_OK) return hr == S_FALSE ? S_OK : hr;
  hr = Track_BuildLoopRecord(Media_FirstAudioStream(j->media), j->trackType, loop);
  if (SUCCEEDED(hr)) hr = Track_LoadLoopAudioJob(j->media, loop, job);
  return hr;
}

HRESULT Track_StartTypeChangeJob(tKVTRACK* track, DWORD newType) {
  if (!track || !track->media || !track->project) return E_INVALIDARG;
  const HRESULT hr = TrackOpen_Submit(track, TypeChangeJob_Run, newType, 1, 1);
  if (FAILED(hr)) return hr;
  // The change is the user's edit: it is in place when this returns.
  Job_WaitAll();
  return hr;
}

HRESULT Track_RebuildLoopData(tKVTRACK* track) {
  if (!track || !track->project) return E_INVALIDARG;
  tKVPROJECT* project = track->project;
  if (track->type == KVTRACKTYPE_LOOP) KV_RETURN_IF_FAILED(Track_StartOpenJob(track, FALSE));
  if (tKVMEDIASTREAM* stream = Media_FirstAudioStream(track->media)) {
    stream->flags &= ~(KVMEDIASTREAMF_UNAVAILABLE | KVMEDIASTREAMF_ERROR);
    ProjectLock projectLock(project, ProjectLock::kWrite);
    Media_DiscardPeaks(track->media);
    projectLock.Unlock();
    Host_PostAppUpdate(KVAPPUPDATE_PEAKS);
    Project_SetDirty(project, kDirtyPeaks);
  }
  track->flags |= KVTRACKF_CHANGED;
  Project_SetDirty(project, kDirtyTrackChanged);
  return S_OK;
}

namespace {

HRESULT ReplaceMedia_Finish(tKVTRACKOPENJOB* j) {
  tKVTRACK* track = j->track;
  tKVPROJECT* project = track->project;
  tKVMEDIAMAP* pool = Project_GetMediaMap(project);
  HRESULT hr = (j->job.flags & KVJOB_CANCELLED) ? KVERR_CANCELLED : j->job.result;
  if (SUCCEEDED(hr)) {
    // A track still named after its old file follows the new one.
    WCHAR oldName[KVTRACK_NAMECHARS + 1];
    Track_NameFromMedia(track->media, oldName, KVTRACK_NAMECHARS + 1);
    const bool named = oldName[0] && track->name && lstrcmpW(track->name, oldName) == 0;
    hr = Track_ReplaceMediaWithUndo(track, j->media, j->trackType, named ? TRUE : FALSE, j->flag ? TRUE : FALSE);
  }
  TrackOpen_Install(track, j->prepared, SUCCEEDED(hr));
  j->prepared = nullptr;
  track->loadPending = 0;
  if (SUCCEEDED(hr)) Track_FreeGdiObjects(track);
  // The job's use; after a failure nothing else may hold the media.
  MediaPool_ReleaseMedia(pool, j->media);
  if (FAILED(hr)) MediaPool_PurgeUnused(pool);
  Host_UpdateStatus();
  Project_SetDirty(project, kDirtyMemory);
  return hr;
}

}  // namespace

HRESULT ReplaceMediaJob_Run(tKVJOB* job, int phase) {
  auto* j = reinterpret_cast<tKVTRACKOPENJOB*>(job);
  if (!j || !j->track || !j->media) return E_INVALIDARG;
  if (phase != 0) return ReplaceMedia_Finish(j);
  tKVLOOP* loop = nullptr;
  HRESULT hr = TrackOpen_BeginLoad(job, j, &loop);
  if (hr != S_OK) return hr == S_FALSE ? S_OK : hr;
  if (j->buildNewLoop) {
    hr = Track_BuildLoopRecord(Media_FirstAudioStream(j->media), j->trackType, loop);
  } else {
    loop->info = j->track->loop.info;
    hr = loop_CopyStretchInfo2(&loop->stretch2, &j->track->loop.stretch2);
  }
  if (SUCCEEDED(hr)) hr = Track_LoadLoopAudioJob(j->media, loop, job);
  return hr;
}

HRESULT Track_StartReplaceMediaJob(tKVTRACK* track, tKVMEDIA* media, BOOL buildNewLoop, BOOL asStep) {
  if (!track || !track->project || !media) return E_INVALIDARG;
  DWORD type = track->type;
  if (buildNewLoop) {
    BOOL fromLength = FALSE;
    type = Media_GetLoopType(media, &fromLength);
    // A tempo-mapped guess from the length alone is not worth streaming.
    if (type == KVTRACKTYPE_METERLOOMED && fromLength) type = KVTRACKTYPE_ONESHOT;
  }
  tKVMEDIAMAP* pool = Project_GetMediaMap(track->project);
  if (MediaPool_AddUse(pool, media) < 0 && (FAILED(MediaPool_Insert(pool, media)) || MediaPool_AddUse(pool, media) < 0))
    return E_OUTOFMEMORY;
  const HRESULT hr = TrackOpen_Submit(track, ReplaceMediaJob_Run, type, buildNewLoop ? 1 : 0, asStep ? 1 : 0, media);
  if (FAILED(hr)) MediaPool_ReleaseMedia(pool, media);
  return hr;
}
