// Track open jobs: loop tracks, and one-shot tracks on short media, play
// from audio held in memory, loaded (and for loops cut into fade segments)
// on the job thread and installed on the GUI thread.
#pragma once

#include "platform/types.h"
#include "prefs/prefids.h"
#include "tarnk/core/errors/kvresult.h"

struct tKVJOB;
struct tKVLOOP;
struct tKVMEDIA;
struct tKVMEDIASTREAM;
struct tKVTRACK;

// The longest one-shot (100 ns) that plays from memory.
// The frame message a cancelled open job posts when asked to.
#define WM_FRAME_OPENCANCELLED 1640

// The media's first audio stream, or null.
tKVMEDIASTREAM* Media_FirstAudioStream(tKVMEDIA* media);
// Whether a track of `trackType` on `media` needs its audio in memory.
BOOL Media_NeedsOpenJob(DWORD trackType, tKVMEDIA* media);
// Queues the track's open job when it needs one (0 otherwise).
HRESULT Track_StartOpenJob(tKVTRACK* track, BOOL postOnCancel);
// Job thread: points `loop` at the media's audio in memory, loading it
// first, and cuts a loop into fade segments. 1 without audio.
HRESULT Track_LoadLoopAudioJob(tKVMEDIA* media, tKVLOOP* loop, tKVJOB* job);
// The open jobs' progress: loading fills the first half, fade segments the
// second. KVERR_CANCELLED once the job is cancelled.
HRESULT TrackOpen_Progress(void* job, float fraction);
HRESULT TrackOpenJob_Run(tKVJOB* job, int phase);

struct tKVPROJECT;
// After a project was opened: queues the open job of every track whose
// media needs one and is online, and the peak build of the first audio
// stream of every online media. The first failure to queue is returned;
// the walk goes on past it.
HRESULT Project_StartMediaJobs(tKVPROJECT* project);
// With deferral on, Project_StartMediaJobs leaves out the open job of a loop
// track whose transients and markers came with the project (its segments
// need no analysis): its audio is read when the project is first rendered
// (Project_LoadDeferredLoops); no peaks are built either. The program turns
// it on for runs without a window, where nothing plays or draws and only a
// render reads the audio.
void TrackOpen_SetDeferredLoads(BOOL defer);
// Queues the open job of every deferred loop track and waits for all jobs,
// so that the loops are in memory before a render starts. The first failure
// to queue is returned.
HRESULT Project_LoadDeferredLoops(tKVPROJECT* project);
// Queues a job that does nothing but mark, once the jobs before it are done,
// that the loops are in memory: its end refreshes the status bar, and a
// cancelled marker tells the frame.
HRESULT Project_QueueLoopCacheMarker(tKVPROJECT* project);
HRESULT LoopCacheJob_Run(tKVJOB* job, int phase);
// Prepares the loop record of the track's new type in the background, waits
// for it, and applies the change as an undoable edit with that record.
HRESULT Track_StartTypeChangeJob(tKVTRACK* track, DWORD newType);
HRESULT TypeChangeJob_Run(tKVJOB* job, int phase);
// Prepares the loop record of the track's new media in the background and
// at its end puts the media on the track (an undo step when `asStep`) with
// that record. buildNewLoop builds the record for the type the new media
// suggests; otherwise the track keeps its type and loop information. The
// job holds a use of the media in the project's pool until its end (a media
// the pool does not hold yet is handed to it); a failed or cancelled
// replacement releases that use, so a media no one else uses is freed.
HRESULT Track_StartReplaceMediaJob(tKVTRACK* track, tKVMEDIA* media, BOOL buildNewLoop, BOOL asStep);
HRESULT ReplaceMediaJob_Run(tKVJOB* job, int phase);
// Reloads a loop track's audio and discards the media's peaks so both are
// built again; marks the track changed.
HRESULT Track_RebuildLoopData(tKVTRACK* track);
