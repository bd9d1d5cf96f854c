// The file preview player's two slots, its load job and the excerpt
// lengths the preview-limit settings give.
#include "dialogs/previewplayer.h"

#include <cmath>
#include <new>

#include "dialogs/cratelog_notify.h"
#include "host/job.h"
#include "host/services.h"
#include "media/trackopen.h"
#include "platform/memory.h"
#include "platform/unicode.h"
#include "playback/playctl.h"
#include "playback/previewctl.h"
#include "prefs/prefs.h"
#include "project/project.h"
#include "project/projlock.h"
#include "project/projsave.h"
#include "shell/appservices.h"
#include "shell/appstate.h"
#include "tarnk/loops/loop.h"
#include "trackview/trackview.h"
#include "tracks/loopinfo.h"
#include "tracks/loopinfo_media.h"
#include "tracks/media.h"
#include "tracks/media_open.h"
#include "tracks/track.h"
#include "tracks/tempomap.h"

namespace {

// Previews one file at a time from two slots that swap roles. A load fills the next slot, and a
// play starts that slot, marks it as the played one and points the next load at the other.
// Loop-type audio is first read by a background job; until it ends the player counts as loading,
// refuses further loads, and a play request only records its limit. The job's completion clears
// that state and starts the preview itself, or drops the slot after a stop request or failure. All
// functions share the single global player, so creation must come first.
tKVPREVIEWPLAYER* g_previewPlayer = nullptr;
tKVPREVIEWREQUESTHOOKS g_previewPlayerHooks = {};

// The generic job header must stay the first member, since the run function and the queueing code
// cast between the two types. The media and loop pointers are borrowed from the slot while the
// player exists; if it is destroyed first, the job has to release them.
struct tKVPREVIEWLOADJOB {
  tKVJOB job;
  WCHAR path[KVJOB_PATH_CHARS];  // the media, named by the job's text
  tKVMEDIA* media;
  tKVLOOP* loop;
};

bool PreviewPlayer_IsCdAudioTrack(LPCWSTR path) {
  const int n = lstrlenW(path);
  return n >= 4 && lstrcmpiW(path + n - 4, u".cda") == 0;
}

bool PreviewPlayer_UiBusy() { return Host_ModalWindow() != nullptr || UI_IsTrackingPopupMenu(); }

// The record sits in a global memory block of its own, so what it holds is freed first and the
// block's handle is then recovered from the pointer, unlocked and freed.
void PreviewPlayer_FreeLoop(tKVLOOP* loop) {
  if (!loop) return;
  loop_Free(loop);
  HGLOBAL mem = GlobalHandle(loop);
  GlobalUnlock(mem);
  GlobalFree(mem);
}

// MIDI when the file has MIDI and no audio; else audio.
tKVMEDIASTREAM* PreviewPlayer_PrimaryStream(tKVMEDIA* media, bool* midi) {
  tKVMEDIASTREAM* audio = Media_FindStreamN(media, KVMEDIASTREAM_AUDIO, 0);
  tKVMEDIASTREAM* notes = audio ? nullptr : Media_FindStreamN(media, KVMEDIASTREAM_MIDI, 0);
  if (midi) *midi = notes != nullptr;
  return audio ? audio : notes;
}

// Drops a slot's loop record and its use of the media; the global pool
// closes a media no one else holds.
void PreviewPlayer_ReleaseSlot(tKVPREVIEWPLAYER* p, LONG slot) {
  if (slot < 0 || slot > 1) return;
  PreviewPlayer_FreeLoop(p->loop[slot]);
  p->loop[slot] = nullptr;
  if (tKVMEDIA* media = p->media[slot]) {
    p->media[slot] = nullptr;
    if (tKVMEDIAMAP* pool = MediaPool_Get()) MediaPool_ReleaseMedia(pool, media);
    p->cleared = 0;
  }
  p->type[slot] = 0;
}

// The played slot goes when another media is up next.
void PreviewPlayer_ReleasePlayed(tKVPREVIEWPLAYER* p) {
  const LONG played = p->playedSlot;
  if (played < 0 || played > 1 || !p->media[played]) return;
  if (p->media[played] == p->media[p->nextSlot]) return;
  PreviewPlayer_ReleaseSlot(p, played);
}

double PreviewPlayer_ProjectTempo() {
  tKVPROJECT* project = Project_GetCurrent();
  if (!project) return 120.0;
  tKVTRACKVIEW* view = TrackView_Main();
  // The tempo is taken at the track view's cursor, or at position 0 without a view, so the same
  // file can get another excerpt length after the cursor moves.
  const double bpm = Project_GetBpmAt(project, view ? TrackView_GetCursorPos(view) : 0);
  return bpm > 0 ? bpm : 120.0;
}

// A tempo-mapped file's tempo; 120 when it carries none, so that no excerpt
// is divided by zero.
double PreviewPlayer_LoopTempo(const tKVLOOP* loop) {
  return loop && loop->info.tempo > 0 && std::isfinite(loop->info.tempo) ? loop->info.tempo : 120.0;
}

// Phase 0 does the reading; the later phase hands the outcome to the player. A result of 1 counts
// as not loaded although it is a success code, and so does a modal window or popup menu that is
// open when the job ends.
HRESULT PreviewPlayer_LoadJobRun(tKVJOB* job, int phase) {
  auto* j = reinterpret_cast<tKVPREVIEWLOADJOB*>(job);
  if (phase == 0) {
    if (job->flags & KVJOB_CANCELLED) return KVERR_CANCELLED;
    return Track_LoadLoopAudioJob(j->media, j->loop, nullptr);
  }
  if (g_previewPlayer) {
    PreviewPlayer_OnLoaded(SUCCEEDED(job->result) && job->result != 1 && !PreviewPlayer_UiBusy());
  } else {
    // The player went while the job ran: the job owns what it loaded.
    PreviewPlayer_FreeLoop(j->loop);
    if (tKVMEDIAMAP* pool = MediaPool_Get()) MediaPool_ReleaseMedia(pool, j->media);
  }
  // Cancelling is reported as success, so that it does not surface as a failed job.
  return job->result == KVERR_CANCELLED ? S_OK : job->result;
}

HRESULT PreviewPlayer_QueueLoad(tKVPREVIEWPLAYER* p, LONG slot) {
  auto* j = reinterpret_cast<tKVPREVIEWLOADJOB*>(Job_Alloc(sizeof(tKVPREVIEWLOADJOB)));
  if (!j) return E_OUTOFMEMORY;
  j->job.run = PreviewPlayer_LoadJobRun;
  j->job.flags = KVJOB_HAS_PATH;
  lstrcpynW(j->path, p->media[slot]->path, KVJOB_PATH_CHARS);
  j->media = p->media[slot];
  j->loop = p->loop[slot];
  // Set before the submit, so the job cannot run while the player looks idle. When the submit
  // fails, only the job is freed here; the media and loop record still belong to the slot, which
  // PreviewPlayer_Load then releases.
  p->loading = TRUE;
  const HRESULT hr = ProjJobs_Submit(&j->job, FALSE);
  if (FAILED(hr)) {
    p->loading = FALSE;
    Job_Free(&j->job);
  }
  return hr;
}

// Fills the next slot with an audio media: its type and loop record, and
// for a loop the job that reads its audio.
HRESULT PreviewPlayer_PrepareAudio(tKVPREVIEWPLAYER* p, LONG slot, tKVMEDIASTREAM* stream) {
  BOOL guessed = FALSE;
  DWORD type = Media_GetLoopType(p->media[slot], &guessed);
  // A tempo-mapped type only guessed from the length plays as it is.
  if (type == KVTRACKTYPE_STRETCH && guessed) type = KVTRACKTYPE_ONESHOT;
  p->type[slot] = type;
  KV_RETURN_IF_FAILED(loop_Create(&p->loop[slot], KVTEMPO_TICKSPERQUARTER));
  KV_RETURN_IF_FAILED(Track_BuildLoopRecord(stream, type, p->loop[slot]));
  if (type == KVTRACKTYPE_LOOP) return PreviewPlayer_QueueLoad(p, slot);
  return S_OK;
}

}  // namespace

void PreviewPlayer_SetRequestHooks(const tKVPREVIEWREQUESTHOOKS* hooks) {
  g_previewPlayerHooks = hooks ? *hooks : tKVPREVIEWREQUESTHOOKS{};
}

HRESULT PreviewPlayer_Create() {
  if (g_previewPlayer) return S_OK;
  g_previewPlayer = new (std::nothrow) tKVPREVIEWPLAYER{};
  if (!g_previewPlayer) return E_OUTOFMEMORY;
  g_previewPlayer->playedSlot = -1;
  return S_OK;
}

void PreviewPlayer_Destroy() {
  tKVPREVIEWPLAYER* p = g_previewPlayer;
  if (!p) return;
  // Read before the forced stop, which clears the flag. While a load runs the next slot does not
  // change, so it identifies the slot the job is using. Clearing the global pointer below is what
  // tells the job to release it.
  const BOOL loading = p->loading;
  PreviewPlayer_Stop(TRUE);
  for (LONG slot = 0; slot < 2; ++slot) {
    // A slot still loading belongs to its job, which releases it.
    if (loading && slot == p->nextSlot) continue;
    PreviewPlayer_ReleaseSlot(p, slot);
  }
  g_previewPlayer = nullptr;
  delete p;
}

tKVPREVIEWPLAYER* PreviewPlayer_Get() { return g_previewPlayer; }

HRESULT PreviewPlayer_Load(LPCWSTR path) {
  tKVPREVIEWPLAYER* p = g_previewPlayer;
  if (!p || !path || !path[0]) return E_INVALIDARG;
  // Runs ahead of the checks, so even a refused load silences the current preview.
  PlayCtl_StopPreview(1);
  tKVMEDIAMAP* pool = MediaPool_Get();
  if (PreviewPlayer_UiBusy() || p->loading || !pool || PreviewPlayer_IsCdAudioTrack(path)) return E_FAIL;

  tKVMEDIA* media = MediaMap_Lookup(pool, path);
  bool opened = false;  // the open's use is then the slot's
  if (media) {
    if (media->flags & KVMEDIA_OFFLINE) KV_RETURN_IF_FAILED(Media_Reopen(media));
  } else {
    // The project's write lock covers only the opening of a new media; one already in the pool is
    // used without it. Errors up to this point leave both slots untouched.
    ProjectLock lock(Project_GetCurrent(), ProjectLock::kWrite);
    KV_RETURN_IF_FAILED(MediaPool_OpenMedia(pool, path, &media, 0));
    opened = true;
  }

  HRESULT hr = S_OK;
  const LONG played = p->playedSlot;
  if (played >= 0 && p->media[played] == media) {
    // The file just played: the slots swap and nothing loads.
    p->nextSlot = played;
    p->playedSlot = 1 - played;
  } else {
    const LONG slot = p->nextSlot;
    // The new use is taken before the slot drops its old one. If the slot already holds this same
    // media, the reverse order could let the pool close it in between.
    if (!opened && MediaPool_AddUse(pool, media) < 0) return E_FAIL;
    PreviewPlayer_ReleaseSlot(p, slot);
    p->media[slot] = media;
    bool midi = false;
    tKVMEDIASTREAM* stream = PreviewPlayer_PrimaryStream(media, &midi);
    // The media stays in the slot here; a later play finds no stream and returns without starting.
    if (!stream) return 1;
    if (!midi) hr = PreviewPlayer_PrepareAudio(p, slot, stream);
    if (FAILED(hr)) {
      PreviewPlayer_ReleaseSlot(p, slot);
      return hr;
    }
  }
  Cratelog_NotifyPreviewed(Project_GetCurrent(), path);
  return hr;
}

LONGLONG PreviewPlayer_Length(BOOL limited) {
  tKVPREVIEWPLAYER* p = g_previewPlayer;
  if (!p) return 0;
  const LONG slot = p->nextSlot;
  tKVMEDIA* media = p->media[slot];
  if (!media) return KVPREVIEWPLAYER_UNLIMITED;
  bool midi = false;
  tKVMEDIASTREAM* stream = PreviewPlayer_PrimaryStream(media, &midi);
  if (!stream) return 0;
  const LONGLONG length = stream->length;
  const DWORD type = p->type[slot];
  const tKVLOOP* loop = p->loop[slot];
  const double projectTempo = PreviewPlayer_ProjectTempo();
  // This test has to precede those on the type, because a MIDI slot keeps type 0, which is also
  // the loop type. Each measure counts as 5 seconds: a setting of 4 gives 200000000 units, or 20
  // seconds.
  if (midi) return limited ? static_cast<LONGLONG>(g_kvPrefs.previewMeterloomMeasures) * 50000000 : KVPREVIEWPLAYER_UNLIMITED;
  if (!limited) {
    if (type == KVTRACKTYPE_ONESHOT) return length;
    if (type == KVTRACKTYPE_STRETCH)
      return std::llround(static_cast<double>(length) / (PreviewPlayer_LoopTempo(loop) / projectTempo));
    return KVPREVIEWPLAYER_UNLIMITED;
  }
  if (type == KVTRACKTYPE_LOOP) {
    // The loop's own tempo from its beats over its length; the excerpt
    // follows the project's tempo.
    const WAVEFORMATEX* format = reinterpret_cast<const WAVEFORMATEX*>(stream->format);
    const double seconds =
        format->nSamplesPerSec ? static_cast<double>(stream->audio.frames) / format->nSamplesPerSec : 0.0;
    const double beats = loop ? loop->info.beats : 0.0;
    // Example: 88200 frames at 44100 Hz last 2 seconds, and 4 beats make that 120 BPM. With the
    // project at 100 the ratio is 0.833, so a length of 20000000 becomes 24000000, and 2 repeats
    // give 48000000, or 4.8 seconds. Without beats or a sample rate the ratio stays 1.
    const double ratio = seconds > 0 && beats > 0 ? projectTempo / (beats / seconds * 60.0) : 1.0;
    return std::llround(static_cast<double>(length) / ratio) * g_kvPrefs.previewLoopRepeats;
  }
  if (type == KVTRACKTYPE_ONESHOT) {
    // Widened before multiplying, as a signed 32-bit product would overflow from 215 seconds. A
    // limit of 10 gives 100000000; a 3-second file still returns its own 30000000.
    const LONGLONG most = static_cast<LONGLONG>(g_kvPrefs.previewOneShotSeconds) * 10000000;
    return length < most ? length : most;
  }
  // Four beats of 60 seconds in 100 ns units, divided by the file's tempo: 120 BPM gives 20000000,
  // or 2 seconds, per measure.
  return std::llround(2400000000.0 / PreviewPlayer_LoopTempo(loop)) * g_kvPrefs.previewMeterloomMeasures;
}

void PreviewPlayer_Play(BOOL limited) {
  tKVPREVIEWPLAYER* p = g_previewPlayer;
  if (!p) return;
  if (p->loading) {
    p->pendingLimited = limited;
    return;
  }
  if (PlayCtl_IsPreviewing()) PlayCtl_StopPreview(0);
  // Has to be computed before the slots swap below, because it reads the next slot.
  const LONGLONG length = PreviewPlayer_Length(limited);
  const LONG slot = p->nextSlot;
  tKVMEDIA* media = p->media[slot];
  if (!media || (media->flags & KVMEDIA_OFFLINE)) return;
  bool midi = false;
  tKVMEDIASTREAM* stream = PreviewPlayer_PrimaryStream(media, &midi);
  if (!stream || (stream->flags & KVMEDIASTREAMF_UNAVAILABLE)) return;
  int mode = KVPREVIEWPLAYER_MIDI;
  LONGLONG start = 0;
  if (!midi) {
    switch (p->type[slot]) {
      case KVTRACKTYPE_LOOP:
        mode = KVPREVIEWPLAYER_LOOP;
        break;
      case KVTRACKTYPE_ONESHOT:
        mode = KVPREVIEWPLAYER_ONESHOT;
        break;
      case KVTRACKTYPE_STRETCH: {
        mode = KVPREVIEWPLAYER_METERLOOMED;
        const tKVLOOP* loop = p->loop[slot];
        // A tempo-mapped file starts at its downbeat, scaled to the project's tempo.
        const LONGLONG downbeat =
            loop && (loop->info.flags & KVLOOPINFO_OFFSET) ? static_cast<LONGLONG>(loop->info.beats) * 10 : 0;
        start = std::llround(PreviewPlayer_LoopTempo(loop) / PreviewPlayer_ProjectTempo() * downbeat);
        break;
      }
      default:
        return;
    }
  }
  if (g_previewPlayerHooks.isMultiple && g_previewPlayerHooks.markStarted && g_previewPlayerHooks.isMultiple())
    g_previewPlayerHooks.markStarted();
  // Must run before the played index is overwritten, or the file played earlier would no longer be
  // found and released.
  PreviewPlayer_ReleasePlayed(p);
  p->playedSlot = slot;
  p->nextSlot = 1 - slot;
  PlayCtl_SetPreviewContext(nullptr);
  PlayCtl_StartPreview(stream, nullptr, start, length, start, length, 0, 1.0, 0, mode);
}

// Several selected files play as limited excerpts; a single one, or a player without hooks, plays
// unlimited.
void PreviewPlayer_PlayDefault() {
  const BOOL multiple = g_previewPlayerHooks.isMultiple ? g_previewPlayerHooks.isMultiple() : FALSE;
  PreviewPlayer_Play(multiple);
}

// An unforced stop during a load only leaves a request, which PreviewPlayer_OnLoaded honours; the
// result is then 0.
int PreviewPlayer_Stop(BOOL force) {
  tKVPREVIEWPLAYER* p = g_previewPlayer;
  if (!p) return 0;
  if (force) p->loading = FALSE;
  if (p->loading) {
    p->stopRequested = TRUE;
    return 0;
  }
  p->stopRequested = FALSE;
  int result = 0;
  if (PlayCtl_IsPreviewing()) {
    PlayCtl_StopPreview(0);
    result = 1;
  }
  PreviewPlayer_ReleasePlayed(p);
  return result;
}

void PreviewPlayer_OnLoaded(BOOL ok) {
  tKVPREVIEWPLAYER* p = g_previewPlayer;
  if (!p) return;
  // Saved first, because the forced stop below clears the request. That stop also lets the
  // previously played file go before the new one starts.
  const BOOL stopped = p->stopRequested;
  p->loading = FALSE;
  PreviewPlayer_Stop(TRUE);
  if (stopped || !ok) {
    PreviewPlayer_ReleaseSlot(p, p->nextSlot);
    return;
  }
  PreviewPlayer_Play(p->pendingLimited);
}

tKVMEDIA* PreviewPlayer_GetPlayedMedia() {
  tKVPREVIEWPLAYER* p = g_previewPlayer;
  if (!p || p->playedSlot < 0 || p->playedSlot > 1) return nullptr;
  return p->media[p->playedSlot];
}
