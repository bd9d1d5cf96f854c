// The streaming sample-rate converter: blocks of interleaved source frames in,
// destination frames out, with state carried from block to block, linear,
// cubic B-spline or 49-tap windowed-sinc interpolation and an optional IIR
// low-pass around the interpolation.
#pragma once

#include "platform/types.h"
#include "tarnk/dsp/kernels/copy.h"
#include "tarnk/dsp/kernels/sampletype.h"
#include "tarnk/kvapi.h"

namespace kvdsp {
class IIRBank;
}

#define KVRESAMPLE2_LINEAR 0x01u
#define KVRESAMPLE2_BSPLINE 0x02u
#define KVRESAMPLE2_SINC 0x04u
#define KVRESAMPLE2_FILTER4 0x10u
#define KVRESAMPLE2_FILTER8 0x20u
#define KVRESAMPLE2_FILTER11 0x40u
#define KVRESAMPLE2_NOSIMD 0x100u

// Most interleaved channels a converter serves.
#define KVRESAMPLE2_MAX_CHANNELS 32

struct tKVRESAMPLE2 {
  KVSAMPLETYPE sampleType;
  INT32 channels;
  INT32 mode;
  INT32 filterSelect;
  INT32 noSimd;
  INT32 rateDen;  // source rate of the exact ratio, -1 when not set
  INT32 rateNum;  // destination rate of the exact ratio, -1 when not set
  INT32 phaseNum;
  INT32 exact;
  double ratio;  // destination frames per source frame
  double step;
  double frac;
  double pulled;
  double history[2][4];  // channels 0 and 1; further channels in historyMore
  INT32 first;
  double* sincTable;
  double tableScale;
  INT32 taps;
  double* ring0;
  double* ring1;
  INT32 pullsDue;
  INT32 ringPos;
  INT32 drainLeft;
  KVSAMPLETYPE workType;
  INT32 workFrameBytes;
  KVCOPYFUNC copyIn;
  void* inBuf;
  UINT32 inCap;
  KVCOPYFUNC copyOut;
  void* outBuf;
  UINT32 outCap;
  kvdsp::IIRBank* filter;
  UINT64 srcTotal;
  UINT64 dstTotal;
  // Channels beyond the first two: four history values and a sinc ring each.
  double* historyMore;
  double* ringsMore;
  INT32 moreChannels;  // channels the two blocks above are sized for
  // Sinc coefficients of every phase of an exact ratio, computed when the
  // ratio is set so the running stream only looks them up; null when the
  // ratio has too many phases (they are then computed per output).
  double* phaseCoeffs;
  INT32 phaseCapacity;  // phases the block above has room for
  INT32 phaseCount;     // phases of the ratio below: rateNum / phaseUnit
  INT32 phaseUnit;      // greatest common divisor of the two rates
  INT32 phaseRateNum;   // the exact ratio the table was computed for
  INT32 phaseRateDen;
};

typedef tKVRESAMPLE2* HKVRESAMPLE2;

extern "C" {
KVAPI HRESULT KvAudio_Resample2OpenEx(HKVRESAMPLE2* out, KVSAMPLETYPE type, INT32 channels, double ratio,
                                      UINT32 flags);
KVAPI HRESULT KvAudio_Resample2Open(HKVRESAMPLE2* out, KVSAMPLETYPE type, INT32 channels, INT32 srcRate,
                                    INT32 dstRate, UINT32 flags);
KVAPI HRESULT KvAudio_Resample2ResetEx(HKVRESAMPLE2 converter, KVSAMPLETYPE type, INT32 channels, double ratio,
                                       UINT32 flags, INT32 clear);
KVAPI HRESULT KvAudio_Resample2Reset(HKVRESAMPLE2 converter, KVSAMPLETYPE type, INT32 channels, INT32 srcRate,
                                     INT32 dstRate, UINT32 flags, INT32 clear);
// Restarts the stream (as a clearing reset does) at destination frame
// dstFrame of the stream that began at source frame 0: the next output lies
// at source position dstFrame / ratio, and *srcFrame receives the source
// frame the next Process must begin with. The kernel's history starts empty,
// so outputs equal the uninterrupted stream's once the caller has fed the
// frames the kernel and the filter remember.
KVAPI HRESULT KvAudio_Resample2Cue(HKVRESAMPLE2 converter, INT64 dstFrame, INT64* srcFrame);
// src may be dst itself, and null when srcFrames is 0 (the end of the source:
// the tail is flushed).
KVAPI HRESULT KvAudio_Resample2Process(HKVRESAMPLE2 converter, void* dst, UINT32 dstFrames, UINT32* produced,
                                       const void* src, UINT32 srcFrames, UINT32* consumed);
KVAPI UINT32 KvAudio_Resample2GetSrcFromDst(HKVRESAMPLE2 converter, UINT32 dstFrames);
KVAPI INT64 KvAudio_Resample2GetSrcPos(HKVRESAMPLE2 converter);
KVAPI INT64 KvAudio_Resample2GetDstPos(HKVRESAMPLE2 converter);
KVAPI void KvAudio_Resample2Close(HKVRESAMPLE2 converter);
}
