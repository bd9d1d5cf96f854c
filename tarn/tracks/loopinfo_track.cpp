/*
 * Builds a track's loop record from an audio stream for a given track type. It starts from the
 * stream's own record or from defaults, normalises it, then forces the flags that a one-shot or
 * stretch needs. Only loops go on to stretch information, where version 2 is preferred over the
 * older records.
 */
#include <cstring>

#include "tarnk/core/errors/kvresult.h"
#include "tracks/loopinfo.h"
#include "tracks/tempomap.h"
#include "tracks/media.h"
#include "tracks/tempomap.h"

namespace {

// Gives 0 when the stream has no usable format; the default beat count then falls back to the
// meter numerator.
DWORD BuildLoopRate(const tKVMEDIASTREAM* s) {
  WAVEFORMATEX f{};
  if (s->audio.format) {
    f = *s->audio.format;
  } else if (s->formatBytes >= sizeof(WAVEFORMATEX)) {
    std::memcpy(&f, s->format, sizeof(f));  // the block may sit unaligned after the record
  }
  return f.nSamplesPerSec;
}

}  // namespace

HRESULT Track_BuildLoopRecord(const tKVMEDIASTREAM* stream, DWORD trackType, tKVLOOP* loop) {
  if (!stream || !loop) return E_INVALIDARG;
  // Frees what the record owns, so loop must be initialised on entry and not raw memory.
  loop_Free(loop);
  std::memset(static_cast<void*>(loop), 0, sizeof(*loop));
  const DWORD frames = static_cast<DWORD>(stream->audio.frames);
  const DWORD rate = BuildLoopRate(stream);
  tKVLOOPINFO& info = loop->info;
  if (stream->audio.loopInfoPresent && LoopInfo_TrackType(&stream->audio.loopInfo) == trackType) {
    info = stream->audio.loopInfo;
  } else {
    info.rootNote = KVLOOPINFO_DEFAULTROOT;
    info.meterNumerator = 4;
    info.meterDenominator = 4;
    // Filled in before LoopInfo_Normalize, which would otherwise see 0 beats and mark the loop as
    // a one-shot. The tempo, still 0, becomes 120 there.
    info.beats = LoopInfo_DefaultBeats(&info, frames, static_cast<LONG>(rate));
  }
  LoopInfo_Normalize(&info, frames, static_cast<LONG>(rate), 0);
  if (trackType == KVTRACKTYPE_ONESHOT) {
    info.flags = (info.flags & ~(KVLOOPINFO_STRETCH | KVLOOPINFO_DISKBASED | KVLOOPINFO_BEATSASSTORED)) | KVLOOP_ONESHOT;
    return S_OK;
  }
  if (trackType == KVTRACKTYPE_STRETCH) {
    info.flags = (info.flags & ~KVLOOP_ONESHOT) | KVLOOPINFO_STRETCH | KVLOOPINFO_DISKBASED | KVLOOPINFO_BEATSASSTORED;
    return S_OK;
  }
  if (stream->audio.stretch2Present) {
    KV_RETURN_IF_FAILED(loop_CopyStretchInfo2(&loop->stretch2, &stream->audio.stretch2));
    KV_RETURN_IF_FAILED(loop_ValidateStretchInfo2(&loop->stretch2, frames, 0));
  } else {
    KV_RETURN_IF_FAILED(loop_InitStretch2Params(loop, KVTEMPO_TICKSPERQUARTER));
    if (stream->audio.stretchPresent) {
      KV_RETURN_IF_FAILED(loop_CopyStretchInfo(&loop->stretch, &stream->audio.stretch));
      KV_RETURN_IF_FAILED(loop_ValidateStretchInfo(&loop->stretch, static_cast<INT32>(frames)));
    }
  }
  return S_OK;
}
