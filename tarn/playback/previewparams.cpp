/*
 * Works out, block by block, how the source chain should play a preview. Preview_FillDescription
 * packs its arguments and runs PreviewParams_Fill under a fault guard, with the project locked
 * when a track is involved. That step finds position, transposition and tempo, turns them into a
 * rate factor and a stretch value, and writes the description. The start cache carries over
 * between blocks to keep a preview in step with the project, and has to be reset before a new one.
 */
#include "playback/previewparams.h"

#include <cstring>

#include "platform/crash.h"
#include "playback/playctl.h"
#include "playback/suspend.h"
#include "project/project.h"
#include "project/project_edits.h"
#include "project/projprefs.h"
#include "tracks/track.h"
#include "tarnk/dsp/kernels/sampletype.h"
#include "tarnk/loops/loop.h"
#include "tracks/media.h"
#include "tracks/tempomap.h"
#include "tracks/track_time.h"

namespace {

constexpr LONGLONG kPreviewMeasureTicks = 4 * KVTEMPO_TICKSPERQUARTER;  // four quarter notes, whatever the meter
constexpr DWORD kPreviewLoopOneShot = 0x01;
constexpr DWORD kPreviewLoopRootSet = 0x02;
constexpr DWORD kPreviewPositionFrames = 4;

// The start cache; only the device thread rendering the preview touches it
// (under the preview lock), and a new preview clears it.
struct PreviewStartCache {
  // 0 also means not set yet: a stepped block that finds it fills it.
  LONGLONG offset = 0;
  LONGLONG measureStart = 0;
  double lastTempo = 0.0;
} g_previewStart;

// Times are in 100 ns units: 24000 frames at 48000 Hz give 5,000,000. Adding 0.5 rounds to the
// nearest unit for positions from 0 up, and a rate of 0 gives 0 instead of a division by zero.
LONGLONG PreviewParams_FramesToTime(LONGLONG frames, DWORD rate) {
  return rate ? static_cast<LONGLONG>(static_cast<double>(frames) / rate * 1e7 + 0.5) : 0;
}

LONGLONG PreviewParams_TimeToFrames(LONGLONG time, DWORD rate) {
  return static_cast<LONGLONG>(static_cast<double>(time) * 1e-7 * rate + 0.5);
}

struct PreviewLiveEdit {
  LONGLONG tick = 0;
  DWORD tempo = 0;
};

PreviewLiveEdit PreviewParams_LiveEdit() {
  PreviewLiveEdit e;
  PlayCtl_GetLiveTempoEdit(&e.tick, &e.tempo);
  return e;
}

LONGLONG PreviewParams_MeasureStart(LONGLONG p) { return p - p % kPreviewMeasureTicks; }

struct PreviewFill {
  const kvengine::_tmixercb* record;
  tKVPROJECT* project;
  tKVMEDIASTREAM* stream;
  const WAVEFORMATEX* format;
  void* buffer;
  LONGLONG playPosition;
  DWORD positionKind;
  LONG frames;
  const tKVPREVIEWREQUEST* request;
  tKVSOURCEDESC* desc;
  LONG result;
};

void PreviewParams_Fill(PreviewFill& f) {
  const tKVPREVIEWREQUEST* q = f.request;
  tKVSOURCEDESC* d = f.desc;
  const DWORD rate = f.format->nSamplesPerSec;
  KvTarn_TempoMap* map = f.project ? Project_GetTempoMap(f.project) : nullptr;
  const PreviewLiveEdit live = PreviewParams_LiveEdit();
  const bool hostTempo = f.record && (f.record->requestFlags & kvengine::kCbTempoValid);
  const bool playing = PlayCtl_IsPlaying() != FALSE;

  // Position for tempo and key lookups, in ticks.
  LONGLONG p = q->startPosition;
  // While the project plays, tempo and key follow the song position; frames are first turned into
  // time, then into ticks through the tempo map. While it is stopped, the start position is used
  // as it is.
  if (playing) {
    p = f.playPosition;
    if (f.positionKind == kPreviewPositionFrames && map)
      p = TempoMapTimeToTicksAtTempo(map, PreviewParams_FramesToTime(f.playPosition, rate), live.tick,
                                     static_cast<LONG>(live.tempo));
  }

  const tKVLOOPINFO* info = q->info;
  const tKVTRACK* track = q->track;
  const bool rootSet = info && (info->flags & kPreviewLoopRootSet) && !(info->flags & kPreviewLoopOneShot);
  bool transpose = rootSet;
  // A meterloomed track that follows the tempo by speed changes its pitch anyway, so it is not
  // shifted to the key.
  if (track && track->type == KVTRACKTYPE_METERLOOMED && !(track->flags & KVTRACKF_KEEPPITCH)) transpose = false;
  if (!track && q->kind == kPreviewMeterloomedMedia && !ProjPrefs_GetDword(kPrefKeepPitchForNewTracks)) transpose = false;
  const double u = transpose ? static_cast<double>(Key_PitchShiftToRoot(info->rootNote, p)) : 0.0;

  double T = 120.0;
  // The host's tempo wins over the tempo map; without either, 120 stays.
  if (hostTempo) {
    T = f.record->tempo;
  } else if (map) {
    T = Tempo_UsPerQuarterToBpm(TempoMapGetTempoWithOverride(map, p, live.tick, static_cast<LONG>(live.tempo)));
  }

  double R = 1.0, S = 0.0;
  tKVLOOP* loop = nullptr;
  bool loopCase = false;
  const double mediaTempo = info ? info->tempo : 0.0;
  if (track) {
    switch (track->type) {
      case KVTRACKTYPE_METERLOOMED: {
        // At T 120 a track tempo of 100 gives a = 1.2. Following by speed sets R to 1.2; keeping
        // pitch with no shift gives R = 1 and S = 1 / 1.2, about 0.83.
        const double a = T / static_cast<double>(Track_GetLoopTempo(track));
        if (track->flags & KVTRACKF_KEEPPITCH) {
          R = Pitch_SemitonesToRatio(track->pitch + u);
          S = R / a;
        } else {
          R = a;
        }
        break;
      }
      case KVTRACKTYPE_ONESHOT:
        R = Pitch_SemitonesToRatio(track->pitch);
        break;
      default:
        R = Pitch_SemitonesToRatio(track->pitch + u);
        loop = const_cast<tKVLOOP*>(&track->loop);
        S = T;
        loopCase = true;
        break;
    }
  } else if (info && q->kind == kPreviewLoopMedia && q->loop) {
    R = Pitch_SemitonesToRatio(u);
    loop = q->loop;
    S = T;
    loopCase = true;
  } else if (info && q->kind == kPreviewMeterloomedMedia && mediaTempo > 0.0) {
    const double D = T / mediaTempo;
    if (ProjPrefs_GetDword(kPrefKeepPitchForNewTracks)) {
      R = 1.0 / Pitch_SemitonesToRatio(u);
      S = 1.0 / D;
    } else {
      R = D;
    }
  }

  // In step with the project's measures while it plays.
  LONGLONG effective = q->startPosition;
  const bool stepped = (q->kind == kPreviewLoopMedia || q->kind == kPreviewMeterloomedMedia) && playing;
  if (stepped) {
    if (g_previewStart.offset == 0) {
      g_previewStart.offset = f.playPosition - q->startPosition;
      g_previewStart.measureStart = PreviewParams_MeasureStart(p);
    }
    // Recomputed only when the tempo changes, so the offset stays steady in between. Example for a
    // loop: two quarters past the measure start at 120 BPM are 1 s, or 48000 frames at 48 kHz;
    // with a start position of 12000 the offset becomes 36000.
    if (T != g_previewStart.lastTempo) {
      if (p < g_previewStart.measureStart) g_previewStart.measureStart = PreviewParams_MeasureStart(p);
      LONGLONG since = TicksToTimeAtBpm(T, p - g_previewStart.measureStart);
      if (q->kind == kPreviewMeterloomedMedia && info && T > 0.0)
        since += static_cast<LONGLONG>(mediaTempo / T * info->beats * 10.0);
      g_previewStart.offset = PreviewParams_TimeToFrames(since, rate) - q->startPosition;
      g_previewStart.lastTempo = T;
    }
    effective = q->startPosition + g_previewStart.offset;
  }
  const LONGLONG elapsed = PreviewParams_FramesToTime(effective - q->startPosition, rate);

  // Cleared first, since Preview_Render compares descriptions and rebuilds the chain on a
  // difference; leftover values could force needless rebuilds.
  SourceDesc_Clear(d);
  d->filled = 1;
  d->pieceKey = 0;
  d->stream = f.stream;
  d->rateFactor = R;
  d->loopMedia = q->loopMedia;
  std::memcpy(&d->outputFormat, f.format, sizeof(WAVEFORMATEX));
  d->outputFormat.cbSize = 0;
  d->requestClass = 2;
  if (loopCase) {
    double v = 1.0;
    // Media length in minutes times T over its beats: a length of 40,000,000 (4 s) with 8 beats at
    // T 60 gives 0.5, so the start in the media is half the elapsed time.
    if (info && info->beats)
      v = static_cast<double>(f.stream->length) * 1.6666666666666667e-9 / info->beats * T;
    d->loop = loop;
    d->startTime = static_cast<LONGLONG>(static_cast<double>(elapsed) * v);
    d->stretchValue = T;
    d->stretchMethod = 3;
    f.result = f.frames;
    return;
  }
  d->stretchMethod = static_cast<INT32>(ProjPrefs_GetDword(kPrefDefaultStretchMode));
  if (track && track->type == KVTRACKTYPE_METERLOOMED && (track->flags & KVTRACKF_KEEPPITCH))
    d->stretchMethod = static_cast<INT32>(track->mixer.stretchMode);
  // One second elapsed at T 120 in media of 100 BPM gives a start 1.2 s into the media.
  if (q->kind == kPreviewMeterloomedMedia && info && mediaTempo > 0.0)
    d->startTime = static_cast<LONGLONG>(static_cast<double>(elapsed) / mediaTempo * T);
  d->stretchValue = S;
  f.result = 0;
}

}  // namespace

void Preview_ResetStart() { g_previewStart = PreviewStartCache{}; }

void Preview_GetStartCache(LONGLONG* offset, LONGLONG* measureStart, double* lastTempo) {
  if (offset) *offset = g_previewStart.offset;
  if (measureStart) *measureStart = g_previewStart.measureStart;
  if (lastTempo) *lastTempo = g_previewStart.lastTempo;
}

LONG Preview_FillDescription(const kvengine::_tmixercb* record, tKVPROJECT* project, tKVMEDIASTREAM* stream,
                             const WAVEFORMATEX* format, void* buffer, LONGLONG playPosition, DWORD positionKind,
                             LONG frames, const tKVPREVIEWREQUEST* request, tKVSOURCEDESC* desc, LONG* outFrames) {
  if (!stream || !format || !request || !desc) return 0;
  // Set before the guarded part, so that the caller gets a block length even after a fault.
  if (outFrames) *outFrames = frames;
  PreviewFill f{record, project, stream, format, buffer, playPosition, positionKind, frames, request, desc, 0};
  const bool locked = request->track && project;
  ProjectLock projectLock(locked ? project : nullptr, ProjectLock::kReadFast);
  // A fault ends the fill but not the call: the lock is released below, and the fallback then
  // decides between silence and 0.
  const bool ok = Plat_Guarded([&] { PreviewParams_Fill(f); }, nullptr);
  projectLock.Unlock();
  if (ok) return f.result;
  // A fault while reading the track: the loop case plays silence for the block.
  if ((request->track && request->track->type == KVTRACKTYPE_LOOP) || (!request->track && request->kind == kPreviewLoopMedia)) {
    if (buffer) KvAudio_FillSilence(format, buffer, frames);
    return frames;
  }
  return 0;
}
