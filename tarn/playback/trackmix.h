// A track's routes into buses: the gain with which it feeds a bus, how many
// buses it reaches, and the step that mixes its buffer into a bus block with
// the routine its envelopes call for. The project's LFE low-pass filters the
// centre/LFE pair of a bus input.
#pragma once

#include "platform/types.h"
#include "playback/envmix.h"
#include "playback/playstate.h"
#include "tarnk/dsp/filters/iir.h"

struct tKVTRACK;

#define KVMIXBUS_AUDIO 22u
#define KVMIXBUS_EFFECT 25u
#define KVMIXERTYPE_SURROUND 2u

// The track flag the mixer reads as muted.
#define KVTRACKF_MIXMUTED 0x20000u
// Post-fader bit of a send record.
#define KVSENDF_POSTFADER 0x4u

float TrackSend_Level(const tKVTRACK* track, bool effectBus, LONG index, bool* postFader);
float Track_SendLevel(const tKVTRACK* track, DWORD busKind, DWORD blockFlags, DWORD mixerType, DWORD speakerMask,
                      LONG busIndex);
LONG Track_CountRoutes(const tKVTRACK* track, LONG effectBuses, LONG subBuses, DWORD mixerType);
LONG Track_MixIntoBus(const tKVPLAYSTATE* state, tKVTRACK* track, DWORD busKind, DWORD blockFlags, DWORD mixerType,
                      DWORD speakerMask, LONG busIndex, const WAVEFORMATEX* format, float* out, float* scratch,
                      LONGLONG position, LONGLONG busProgress, LONG frames, float level, LONG accumulate);

// The project's low-pass for the LFE: its settings and the filter designed
// for them. Prepare designs it when playback starts or a setting changes;
// Process never designs, so a pull does not build filters.
struct tKVLFELOWPASS {
  DWORD enabled;
  DWORD cutoff;  // Hz
  DWORD kind;    // 0..2: orders 3, 5, 8
  DWORD designedRate;
  DWORD designedCutoff;
  DWORD designedKind;
  CKvIIR* filter;
};
HRESULT LfeLowPass_Prepare(tKVLFELOWPASS* lowPass, DWORD sampleRate);
// Filters frames of the interleaved stereo block in place when the request
// carries the LFE (bit 0x08) and the filter is designed.
void LfeLowPass_Process(tKVLFELOWPASS* lowPass, DWORD speakerMask, float* buffer, LONG frames);
void LfeLowPass_Free(tKVLFELOWPASS* lowPass);
