// Min/max reduction of sample runs into waveform peaks: the running state,
// the emitters that close one peak at a fractional number of frames, the
// conversions between peak widths and the decimators that combine stored
// peaks into coarser ones.
#pragma once

#include "platform/types.h"
#include "tarnk/dsp/kernels/sampletype.h"
#include "tarnk/kvapi.h"

// Fixed-point frame positions: 14 fraction bits.
#define KVPEAK_FRAME_ONE 16384

// Running state: one (minimum, maximum) pair per channel in the sample type's
// own width (2 bytes a pair for 8-bit types, 4 for 16-bit, 6 for 24-bit, 8
// for 32-bit, 16 for doubles). Opaque; sized by KvAudioPeak_MinMaxPairSize.
struct tKVAUDIOPEAK_SAMPLESMINMAX;

// Folds frames into the state until the phase reaches step, then writes the
// channels' pairs converted to the peak type at output pair index outIndex
// and restarts each pair from the last frame folded. Returns 1 when it closed
// a peak, 0 when the frames ran out first (state and phase kept). The step
// must be at least one frame (16384); a smaller one closes nothing.
typedef int (*KVPEAKMINMAXFUNC)(void* output, LONG outIndex, LONG step, const BYTE** samples, LONG* framesLeft,
                                LONG* phase, LONG channels, tKVAUDIOPEAK_SAMPLESMINMAX* state);

// Zero-anchored decimation of stored entries into peaks.
typedef HRESULT (*KVPEAKRESAMPLEFUNC)(void* output, LONG framesPerPeak, LONG framesPerEntry, LONG startOffset,
                                      const void* entries, LONG entryCount, LONG channels);

extern "C" {
KVAPI HRESULT KvAudioPeak_InitMinMaxArray(KVSAMPLETYPE type, LONG channels, tKVAUDIOPEAK_SAMPLESMINMAX* state);
KVAPI HRESULT KvAudioPeak_PrimeMinMaxArray(KVSAMPLETYPE target, LONG pairs, tKVAUDIOPEAK_SAMPLESMINMAX* state,
                                           KVSAMPLETYPE stored, const void* storedPairs);
KVAPI KVPEAKMINMAXFUNC KvAudioPeak_GetMinMaxFunction(KVSAMPLETYPE peakType, KVSAMPLETYPE sampleType);
KVAPI int KvAudioPeak_CalcMinMax(KVSAMPLETYPE sampleType, KVSAMPLETYPE peakType, void* output, LONG outIndex,
                                 LONG step, const BYTE** samples, LONG* framesLeft, LONG* phase, LONG channels,
                                 tKVAUDIOPEAK_SAMPLESMINMAX* state);
KVAPI KVPEAKRESAMPLEFUNC KvAudioPeak_GetPeakResampleFunction(KVSAMPLETYPE peakType, BOOL upsample);
KVAPI HRESULT KvAudioPeak_Resample(KVSAMPLETYPE peakType, void* output, LONG framesPerPeak, LONG framesPerEntry,
                                   LONG startOffset, const void* entries, LONG entryCount, LONG channels);
KVAPI LONGLONG KvMulDivRound64(LONGLONG a, LONGLONG b, LONGLONG c);
}

namespace kvpeak {

// Bytes of one state pair for a sample type (0 for types without kernels).
int MinMaxPairSize(KVSAMPLETYPE type);
// Bytes of one peak value: 1 for 49, 2 for 0 and 17, 4 for 19 and 32.
int PeakValueSize(KVSAMPLETYPE peakType);
// 0 is a synonym of 17.
inline KVSAMPLETYPE NormalPeakType(KVSAMPLETYPE t) { return t == 0 ? KVSAMPLETYPE_PCM16 : t; }

// Converts count peak values between the widths 49, 17, 19 and 32 (8-bit to
// 16 times 256, 16 to 8 by an arithmetic shift, to float by the full scale).
// Works in place in either direction. E_INVALIDARG for other types.
HRESULT ConvertPeakValues(KVSAMPLETYPE dstType, void* dst, KVSAMPLETYPE srcType, const void* src, LONG count);

// Strict combination of n stored entries (C pairs each, stored type 49 or 17)
// into one peak of C pairs converted to the peak type, written at pair index
// outIndex; returns outIndex + C.
LONG CombineEntries(KVSAMPLETYPE peakType, void* output, LONG outIndex, KVSAMPLETYPE storedType, const void* entries,
                    LONG n, LONG channels);

// Every sample becomes a pair (v, v) in the peak type; returns the pairs
// written, 0 for unsupported types.
LONG SamplesAsPeaks(KVSAMPLETYPE peakType, void* output, KVSAMPLETYPE sampleType, const void* samples, LONG count);

// Turns n values at the start of buffer into n pairs (v, v) in place.
HRESULT ExpandToPairs(KVSAMPLETYPE type, void* buffer, LONG n);

// The state's pairs converted to the peak type (C pairs at output).
void StateToPeaks(KVSAMPLETYPE peakType, void* output, KVSAMPLETYPE sampleType,
                  const tKVAUDIOPEAK_SAMPLESMINMAX* state, LONG channels);

// target[i] = (min of minima, max of maxima) for n pairs.
HRESULT MergePairs(KVSAMPLETYPE type, void* target, const void* pairs, LONG n);

}  // namespace kvpeak
