// Zero-anchored decimation: stored entries assigned to coarser peaks by an
// error accumulator, each peak's minimum and maximum starting at 0.
#pragma once

#include "platform/types.h"
#include "tarnk/dsp/kernels/sampletype.h"

namespace kvpeak {

// framesPerPeak P, framesPerEntry Q, start offset O; entries of C pairs in the
// peak type (49, 17/0, 19 or 32). Output may be the entries' own buffer.
// Returns the peaks written, or -1 for a type without a decimator.
LONGLONG DecimateZeroAnchored(KVSAMPLETYPE peakType, void* output, LONGLONG framesPerPeak, LONGLONG framesPerEntry,
                              LONGLONG startOffset, const void* entries, LONGLONG entryCount, LONG channels);

}  // namespace kvpeak
