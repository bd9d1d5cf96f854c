// Kernels of the first-generation converter (internal).
#pragma once

#include "tarnk/dsp/resampling/resample.h"

namespace kvdsp {

// Linear conversion of one block of ResampleEx: exact-phase integer kernel,
// float and double kernels, or the generic path. Frames written.
LONG ResampleLinear(HKVRESAMPLE r, void* destination, LONG dstFrames, void* source, LONG srcFrames);
// The block stretch of ResampleStupid (dstFrames != srcFrames, dstFrames >= 1).
// -1 for a type without a kernel or when the filter's working copy cannot be
// had.
LONG ResampleStretch(HKVRESAMPLE r, void* destination, LONG dstFrames, void* source, LONG srcFrames, bool filter);
// Windowed-sinc conversion advancing step source frames per output frame.
long ResampleSinc(tKVRESAMPLEINSTANCE* r, int channels, void* destination, long dstFrames, const void* source,
                  long srcFrames, double step);
// A buffer the converter may filter: the block itself when allowed, else the
// converter's working copy of it (null when that cannot be allocated).
void* FilterableSource(HKVRESAMPLE r, void* destination, void* source, LONG frames);
// Runs the converter's filter over a float or double block in place.
void FilterBlock(HKVRESAMPLE r, void* block, LONG frames);

}  // namespace kvdsp
