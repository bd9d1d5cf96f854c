// Beat detection for tempo mapping: onsets found in 25-ms windows through a
// resonant two-pole filter and a second difference, each placed at the zero
// crossing before its attack; and the measure routines that place the
// downbeat, estimate the measure length by autocorrelation of the beat
// levels and snap positions to nearby beats. Detection runs as a job; the
// sample cache is one per process, so one detection runs at a time.
#pragma once

#include "platform/types.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/errors/kvresult.h"

struct IKvReadAudioStream;
struct tKVMEDIA;
struct tKVJOB;

// An onset: its frame, its window level against the window before it
// (10.0 after a silent window) and its level.
struct tKVBEAT {
  INT32 frame;
  float ratio;
  INT32 level;
};

// The tempo-mapping wizard's beat context.
struct tKVMETERCTX {
  tKVLIST* beats;  // tKVBEAT in place, ascending frames; made by the first detection
  tKVMEDIA* media;  // its first audio stream is analysed
  LONGLONG* downbeat;       // D, 100 ns
  LONGLONG* measureStart;   // S
  LONGLONG* measureLength;  // L
  LONG candidate;           // which autocorrelation candidate: 0 the strongest
  // The analysed stream (the media's, or a test's) and its format and length.
  IKvReadAudioStream* read;
  WAVEFORMATEX format;
  LONGLONG frames;
  // Jobs submitted over this context and not yet finished (GUI thread).
  LONG jobs;
};

#define KVBEAT_FLOOR 2147483  // about -60 dB of full scale

// Scans [start, start + count) of the context's stream and appends the
// onsets; `job` (or null) takes progress and cancels. The read's failure,
// else S_OK.
HRESULT BeatDetect_Scan(tKVMETERCTX* context, LONG start, LONG count, tKVJOB* job);
// Queues the "Detecting Beats" job over [start, start + count) clipped to
// the stream: 1 when there is nothing to do, E_FAIL for an offline media or
// one without an audio stream.
HRESULT BeatDetect_StartDetect(tKVMETERCTX* context, LONG start, LONG count);
// Queues the "Extrapolating Measures" job: the measure length corrected
// over the whole stream (BeatDetect_Extrapolate); E_FAIL as above.
HRESULT BeatDetect_StartExtrapolate(tKVMETERCTX* context);
// The extrapolation itself: 1 without beats, KVERR_CANCELLED, else S_OK
// with the measure length set.
HRESULT BeatDetect_Extrapolate(tKVMETERCTX* context, tKVJOB* job);
// The jobs' common steps: the context takes the media's first audio stream
// (E_FAIL offline or without one), a submitted job holds a use of the media
// and its stream and the program's busy count, and its finish lets them go.
HRESULT BeatDetect_BindStream(tKVMETERCTX* context);
HRESULT BeatDetect_SubmitJob(tKVMETERCTX* context, tKVJOB* job);
void BeatDetect_ReleaseJobHold(tKVMETERCTX* context);
// Frees the process's sample cache (a finished job's last step).
void BeatDetect_FreeCache();

LONGLONG Meter_InitialDownbeat(tKVMETERCTX* context);
LONG Meter_SnapDownbeat(tKVMETERCTX* context);
LONG Meter_SnapMeasureEnd(tKVMETERCTX* context);
// 1 when there is too little material (the length stays), else S_OK.
HRESULT Meter_EstimateMeasure(tKVMETERCTX* context);
// The range to detect next; 0 when no more detection is needed.
int Meter_NextDetectRange(tKVMETERCTX* context, LONG* start, LONG* count);
