// Copy and conversion kernels: one block of samples from one sample type to
// another, times a gain.
#pragma once

#include "platform/types.h"
#include "tarnk/dsp/kernels/sampletype.h"
#include "tarnk/kvapi.h"

// (destination, source, number of samples, gain). Samples of 0 or less do
// nothing. Destination and source may be the same buffer.
typedef void (*KVCOPYFUNC)(void* destination, const void* source, LONG samples, float gain);

extern "C" {
KVAPI KVCOPYFUNC KvAudio_GetCopyFunction2(KVSAMPLETYPE destination, KVSAMPLETYPE source);
KVAPI KVCOPYFUNC KvAudio_GetCopyFunction(const WAVEFORMATEX* destination, const WAVEFORMATEX* source);
KVAPI HRESULT KvAudio_Copy(const WAVEFORMATEX* destinationFormat, void* destination,
                           const WAVEFORMATEX* sourceFormat, const void* source, LONG frames, float gain);
}

namespace kvdsp {
// The kernel of a pair without regard to the processor (null when the pair has
// none), and the processor versions (null for pairs that have no such version).
KVCOPYFUNC PlainCopyKernel(KVSAMPLETYPE destination, KVSAMPLETYPE source);
KVCOPYFUNC TruncatingCopyKernel(KVSAMPLETYPE destination, KVSAMPLETYPE source);
KVCOPYFUNC VectorCopyKernel(KVSAMPLETYPE destination, KVSAMPLETYPE source);
// The AVX2 versions: float to 8-, 16- and 24-bit and 16- and 24-bit to
// float; null for other pairs.
KVCOPYFUNC Avx2CopyKernel(KVSAMPLETYPE destination, KVSAMPLETYPE source);
// Samples times sample count as the kernels take it, or -1 when the block
// cannot be described by one (channel count 0, or too many samples).
LONG SampleCount(const WAVEFORMATEX* format, LONG frames);
}  // namespace kvdsp
