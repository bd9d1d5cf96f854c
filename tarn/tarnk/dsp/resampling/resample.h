// The first-generation, block-oriented sample-rate converter: one block of
// interleaved frames per call, linear interpolation (with an optional
// anti-alias low-pass for float and double) or a windowed sinc, and the block
// stretch the engine and drivers use to fit blocks to exact frame counts.
#pragma once

#include "platform/types.h"
#include "tarnk/dsp/kernels/sampletype.h"
#include "tarnk/kvapi.h"

namespace kvdsp {
class IIRBank;
}

#define KVRESAMPLE_MAX_CHANNELS 32

// Open flags.
#define KVRESAMPLE_QUALITY_MASK 0x000Fu
#define KVRESAMPLE_FILTER_MASK 0x00F0u  // 0x10 order 2, 0x20 order 4, 0x30 order 6
#define KVRESAMPLE_DSTCOUNT 0x1000u      // the count given to ResampleEx is a destination count
#define KVRESAMPLE_SRCREADONLY 0x2000u   // the source is never filtered in place

struct tKVRESAMPLEINSTANCE {
  KVSAMPLETYPE sampleType;
  INT32 channels;
  INT32 srcRate;  // S: with the exact-phase kernels the phase step per output frame
  INT32 dstRate;  // D: the phase's denominator
  INT32 phase;    // next output, in 1/D source frames from the next block's first frame
  double ratio;   // destination frames per source frame
  double position;
  double step;
  double prev[KVRESAMPLE_MAX_CHANNELS];
  kvdsp::IIRBank* filter;
  INT32 srcReadOnly;
  INT64 srcPos;
  INT64 dstPos;
  INT64 srcOffset;
  INT64 dstOffset;
  UINT32 filterSelect;
  UINT32 quality;
  INT32 dstCountMode;
  double** histories;   // quality 3: 25 values per channel
  INT32 primePending;
  double tableScale;
  double inputClock;
  INT32 historySlot;
  INT32 primingBudget;
  INT32* ringTable;     // 27 entries for slots -1 .. 25
  // Working copy for filtering a source the converter may not change.
  void* scratch;
  size_t scratchCap;
};

typedef tKVRESAMPLEINSTANCE* HKVRESAMPLE;

extern "C" {
KVAPI HRESULT KvAudio_ResampleOpen(HKVRESAMPLE* out, KVSAMPLETYPE type, LONG srcRate, LONG dstRate, LONG channels,
                                   DWORD flags);
KVAPI HRESULT KvAudio_ResampleOpenEx(HKVRESAMPLE* out, KVSAMPLETYPE type, LONG channels, double ratio, DWORD flags);
KVAPI HRESULT KvAudio_ResampleReset(HKVRESAMPLE converter, KVSAMPLETYPE type, LONG srcRate, LONG dstRate,
                                    LONG channels, BOOL resetAll);
KVAPI HRESULT KvAudio_ResampleResetEx(HKVRESAMPLE converter, KVSAMPLETYPE type, double ratio, LONG channels,
                                      BOOL resetAll);
KVAPI LONG KvAudio_ResampleClose(HKVRESAMPLE converter);
// Frames written, or -1 when the converter cannot convert the block.
KVAPI LONG KvAudio_ResampleEx(HKVRESAMPLE converter, void* destination, void* source, LONG count);
KVAPI LONG KvAudio_ResampleStupid(HKVRESAMPLE converter, void* destination, LONG dstFrames, void* source,
                                  LONG srcFrames);
KVAPI HRESULT KvAudio_Resample(const WAVEFORMATEX* format, void* destination, LONG dstFrames, void* source,
                               LONG srcFrames);
KVAPI INT64 KvAudio_ResampleGetSrcFromDst(HKVRESAMPLE converter, INT64 dstFrames);
KVAPI INT64 KvAudio_ResampleGetDstFromSrc(HKVRESAMPLE converter, INT64 srcFrames);
KVAPI INT64 KvAudio_ResampleGetSrcPos(HKVRESAMPLE converter);
KVAPI INT64 KvAudio_ResampleGetDstPos(HKVRESAMPLE converter);
KVAPI void KvAudio_ResampleSetSrcPos(HKVRESAMPLE converter, INT64 value);
KVAPI void KvAudio_ResampleSetDstPos(HKVRESAMPLE converter, INT64 value);
KVAPI void KvAudio_ResampleSetSrcOffset(HKVRESAMPLE converter, INT64 value);
KVAPI void KvAudio_ResampleSetDstOffset(HKVRESAMPLE converter, INT64 value);
KVAPI void KvAudio_ResampleStuffPrevSample(HKVRESAMPLE converter, double left, double right);
}

// Windowed-sinc conversion of float (32) or double (33) frames; 0 for other
// types.
KVAPI long KvAudio_Resample_Sinc(KVSAMPLETYPE type, int channels, void* destination, long dstFrames,
                                 const void* source, long srcFrames, tKVRESAMPLEINSTANCE* converter);

namespace kvdsp {
// Sample access shared with the channel operations, loop analysis and plug-in
// host: sample i of a buffer of the given type as a double (-1.0 for a type it
// does not know), a double written as sample i (nothing for an unknown type),
// one sample copied, and three bytes of a 24-bit sample as a double.
KVAPI double ReadSampleAsDouble(KVSAMPLETYPE type, const void* buffer, size_t i);
KVAPI void WriteSampleFromDouble(KVSAMPLETYPE type, void* buffer, size_t i, double x);
KVAPI void CopyOneSample(KVSAMPLETYPE type, void* destination, const void* source);
KVAPI double Read24AsDouble(const void* bytes);
}  // namespace kvdsp
