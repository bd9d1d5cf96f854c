// A bus pull: every audio track that feeds the bus is rendered into its
// buffer (once per block, whichever bus asks first) and mixed into the
// bus block.
#include <algorithm>
#include <cmath>

#include "playback/enginehost.h"
#include "playback/fxtempo.h"
#include "playback/segrender.h"
#include "playback/trackbuffer.h"
#include "playback/trackfx_process.h"
#include "playback/trackgraph.h"
#include "playback/trackgraph_internal.h"
#include "playback/trackmix.h"
#include "project/project.h"
#include "playback/renderprogress.h"
#include "tarnk/engine/looparith.h"
#include "tarnk/engine/rendercontext.h"

namespace {

bool PlayPull_Sync(const tKVPORTREQUEST* r) { return r && (r->requestFlags & kPlaySyncFlags) == kPlaySyncFlags; }

// A NaN or infinite sample would turn the whole bus sum into NaN: the
// track's finished frames are silenced here, before any bus mixes them, and
// the track is flagged once. A plain pass over the block; nothing allocates.
void PlayPull_SilenceNonFinite(tKVTRACKPLAY* play, CFrameRing* ring, const WAVEFORMATEX* format, LONGLONG from,
                               LONGLONG frames) {
  // The mix runs in 32-bit float; any other width is not ours to read.
  if (!format || format->wBitsPerSample != 32 || (format->wFormatTag != 3 && format->wFormatTag != 0xFFFE) ||
      format->nBlockAlign < sizeof(float) || frames <= 0)
    return;
  const LONG samplesPerFrame = format->nBlockAlign / static_cast<LONG>(sizeof(float));
  bool bad = false;
  for (LONGLONG done = 0; done < frames && !bad;) {
    void* data = nullptr;
    LONG contiguous = 0;
    if (FAILED(ring->GetReadPointer(from + done, &data, &contiguous)) || contiguous <= 0) return;
    const LONG n = static_cast<LONG>(std::min<LONGLONG>(contiguous, frames - done));
    const float* x = static_cast<const float*>(data);
    for (LONG i = 0; i < n * samplesPerFrame; ++i) {
      if (!std::isfinite(x[i])) {
        bad = true;
        break;
      }
    }
    done += n;
  }
  if (!bad) return;
  for (LONGLONG done = 0; done < frames;) {
    void* data = nullptr;
    LONG contiguous = 0;
    if (FAILED(ring->GetReadPointer(from + done, &data, &contiguous)) || contiguous <= 0) break;
    const LONG n = static_cast<LONG>(std::min<LONGLONG>(contiguous, frames - done));
    std::fill_n(static_cast<float*>(data), static_cast<size_t>(n) * static_cast<size_t>(samplesPerFrame), 0.0f);
    done += n;
  }
  DWORD none = 0;
  play->nonFiniteSilenced.compare_exchange_strong(none, 1, std::memory_order_relaxed);
}

}  // namespace

LONG PlayGraph_MixBus(tKVPLAYSTATE* state, tKVPROJECT* project, const tKVPORTREQUEST* request, float* out,
                      float* scratch, DWORD busKind, LONG busIndex, LONG frames) {
  tKVPLAYGRAPH* g = PlayGraph_Get();
  // A graph whose start failed mixes nothing.
  if (!g || !g->started || !state || !request || !project) return -2;
  const double rate = request->rate;
  const DWORD mixerType = request->mixerType;
  const DWORD mask = static_cast<DWORD>(request->requestValue);
  const DWORD flags = request->requestFlags;
  const bool sync = PlayPull_Sync(request);
  const LONGLONG position = sync ? state->syncPosition : request->position;
  const WAVEFORMATEX* format = &request->format;

  FxTempo_SetHostTempo(request);
  ProjectLock projectLock(project, ProjectLock::kReadFast);
  PlayGraph_Lock(g, TRUE);
  if (state->firstPull)
    PlayGraph_ScheduleReadAhead(state, project, format, rate, position, frames, request);
  const LONGLONG p = PlayGraph_GetBusProgress(g, busKind, mixerType, mask, busIndex);
  DWORD rateFlags = 0;
  if (rate < 0.0) rateFlags |= kRateReverse;
  if (rate != 1.0) rateFlags |= kRateVarispeed;
  if (g->alwaysWait || sync || RenderProgress_Count() > 0) rateFlags |= kRateWaitForDisk;
  const LONG fxBuses = static_cast<LONG>(g->fxBusCount);
  const LONG subBuses = g->busCount > 0 ? static_cast<LONG>(g->busCount) - 1 : 0;
  LONG m = 0;
  PlayGraph_ForEachAudioTrack(project, [&](tKVTRACK* track) {
    const float level = Track_SendLevel(track, busKind, flags, mixerType, mask, busIndex);
    const LONG n = Track_CountRoutes(track, fxBuses, subBuses, mixerType);
    if (n > 0 && level <= 0.0f) return;
    BOOL skip = n == 0;
    if (n > 0 && (flags & kPlaySilentBlock)) {
      if (n != 1) return;
      skip = TRUE;
    }
    if (PlayGraph_FillTrack(g, track, position, p, frames, skip, rateFlags, request))
      m = Track_MixIntoBus(state, track, busKind, flags, mixerType, mask, busIndex, format, out, scratch, position,
                           p, frames, level, m);
  });
  PlayGraph_AddBusProgress(g, busKind, mixerType, mask, busIndex, frames);
  if (state->firstPull) {
    state->firstPull = 0;
    if (sync) state->lastBlockLength = frames;
  }
  PlayGraph_Lock(g, FALSE);
  projectLock.Unlock();
  return m ? frames : -2;
}

LONG PlayGraph_FillTrack(tKVPLAYGRAPH* g, tKVTRACK* track, LONGLONG position, LONGLONG busProgress, LONG frames,
                         BOOL skip, DWORD rateFlags, const tKVPORTREQUEST* request) {
  tKVTRACKPLAY* play = TrackPlay_Get(track);
  CFrameRing* ring = play ? play->buffer : nullptr;
  if (!ring) return 0;
  if (skip) {
    play->resetFlag = 1;
    return 0;
  }
  const bool sync = PlayPull_Sync(request);
  const WAVEFORMATEX* pullFormat = g->format ? g->format : request ? &request->format : nullptr;
  // "Bypass All Audio FX" passes the tracks' own chains by as it does the
  // buses'. Frames held back by effects turned off are given up and the
  // buffer re-anchored, so the dry audio stays in time.
  const DWORD effectsSkipped = TrackFx_SkipAll() || track->mixer.fxGraphFaulted || Engine_IsFxBypassed();
  if (effectsSkipped && !play->effectsSkipped && play->effectLatency != 0) play->resetFlag = 1;
  const bool wasReset = play->resetFlag != 0;
  play->resetFlag = 0;
  if (wasReset) {
    ring->Discard(busProgress);
    play->renderedPosition = busProgress;
    play->effectLatency = 0;
  }
  LONGLONG remaining = busProgress + frames - play->renderedPosition;
  LONGLONG source = position + (play->renderedPosition + play->effectLatency - busProgress);
  LONGLONG bufferPos = play->renderedPosition + play->effectLatency;
  const double tempo = sync ? request->tempo : 120.0;
  BOOL discontinuity = play->renderedPosition + play->effectLatency == 0 || wasReset ||
                       (play->effectsSkipped && !effectsSkipped);
  play->effectsSkipped = effectsSkipped;
  bool producedAny = false;
  int emptyPasses = 0;
  if (remaining > 0 && !discontinuity && !effectsSkipped && TrackFx_HasPending(track)) {
    const LONGLONG drainedFrom = play->renderedPosition;
    const LONGLONG drained = TrackFx_DrainPending(track, remaining);
    if (drained > 0) {
      PlayPull_SilenceNonFinite(play, ring, pullFormat, drainedFrom,
                                play->renderedPosition - drainedFrom);
      remaining -= drained;
      producedAny = true;
    }
  }

  while (remaining > 0 && play->renderedPosition < busProgress + frames) {
    const LONGLONG grow = play->renderedPosition - ring->GetEnd() + remaining;
    if (grow > 0 && FAILED(ring->Extend(static_cast<LONG>(grow)))) {
      play->resetFlag = 1;
      return 0;
    }
    bool renderedAny = false;
    BOOL allSilent = TRUE;
    for (LONGLONG offset = 0; offset < remaining;) {
      LONGLONG chunkPos = source + offset;
      LONGLONG length = remaining - offset;
      if (!sync) {
        KVMixer_AdjustforLoop(g->loop, g->startPosition, chunkPos, 0);
        KVMixer_BoundbyLoop(g->loop, g->startPosition, chunkPos, length, 0);
        if (length <= 0) length = remaining - offset;  // a degenerate loop never stalls the fill
      }
      BOOL silent = TRUE;
      if (Segments_Render(g, track, chunkPos, bufferPos + offset, static_cast<LONG>(length), rateFlags, &silent,
                          request))
        renderedAny = true;
      allSilent = allSilent && silent;
      offset += length;
    }
    if (!renderedAny) return producedAny ? 1 : 0;
    const LONGLONG rendered = remaining;
    LONGLONG out = rendered;
    if (!effectsSkipped) {
      LONG k = 0;
      const LONG finished = TrackFx_Process(g, track, source, bufferPos, static_cast<LONG>(rendered), discontinuity,
                                            allSilent && !producedAny, &k, sync, tempo);
      out = k;
      if (!finished) {
        play->audioEnd = kTrackPlayNone;
      } else if (play->silenceStart != kTrackPlayNone && play->audioEnd == kTrackPlayNone &&
                 play->renderedPosition + out > play->silenceStart) {
        play->audioEnd = play->renderedPosition + out;
      }
      play->effectLatency += rendered - out;
      discontinuity = FALSE;
    }
    PlayPull_SilenceNonFinite(play, ring, pullFormat, play->renderedPosition, out);
    play->renderedPosition += out;
    remaining -= out;
    if (remaining <= 0) break;
    // Effects that hold back a second pass too give nothing more this block:
    // the next fill drains what they release.
    if (out == 0 && ++emptyPasses >= 2) break;
    if (remaining < frames) remaining = frames;
    if (remaining <= 256) remaining = 256;
    source += rendered;
    bufferPos += rendered;
  }
  // Frames the effects still hold are not in the buffer yet: mixing the dry
  // frames there would be wrong.
  if (play->renderedPosition < busProgress + frames) return 0;
  if (play->audioEnd != kTrackPlayNone && play->audioEnd <= busProgress) return 0;
  return 1;
}
