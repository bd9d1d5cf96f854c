// Fade envelopes (attack, sustain, release) and the mix under one.
#pragma once

#include "platform/types.h"
#include "tarnk/dsp/kernels/sampletype.h"
#include "tarnk/kvapi.h"

// The envelope as a caller states it; times in 100-nanosecond units.
struct tKVASR {
  DWORD reserved;  // not read by the cooking
  float sustainGain;
  LONGLONG attackTime;
  LONGLONG releaseTime;
  LONG attackCurve;  // 0, 1, -1 straight; 2 and up flat at the start; -2 and below flat at the end
  float attackStartGain;
  LONG releaseCurve;
  float releaseEndGain;
};

// The envelope in frames for one source format, moved to a position.
struct tKVASRCOOKED {
  LONG attackCurve;
  LONG releaseCurve;
  LONG attackLength;
  LONG releaseLength;
  LONGLONG sustainLength;
  LONGLONG position;
  double sustainGain;  // the gains carry the scale of the source's raw sample values
  double attackStartGain;
  double releaseEndGain;
  LONGLONG framesLeft;  // in the current segment; the largest value after the release
  double gain;
  double step;
  double stepChange;
};

// (destination, source, frames, source channels, cooked envelope).
typedef void (*KVMIXEXFUNC)(void* destination, const void* source, LONG frames, DWORD sourceChannels,
                            const tKVASRCOOKED* envelope);

extern "C" {
KVAPI void KvAudio_ASRCook(const WAVEFORMATEX* sourceFormat, const tKVASR* envelope, tKVASRCOOKED* cooked,
                           LONGLONG position, LONGLONG length, double gain);
KVAPI void KvAudio_ASRReCook(tKVASRCOOKED* cooked, LONGLONG position);
KVAPI KVMIXEXFUNC KvAudio_GetMixExFunction(const WAVEFORMATEX* destination, const WAVEFORMATEX* source);
KVAPI HRESULT KvAudio_MixEx(const WAVEFORMATEX* destinationFormat, void* destination,
                            const WAVEFORMATEX* sourceFormat, const void* source, LONG frames,
                            tKVASRCOOKED* envelope);
}
