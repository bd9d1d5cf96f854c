// Mix kernels: a block of source samples added into a destination with one
// gain per channel.
#pragma once

#include "platform/types.h"
#include "tarnk/dsp/kernels/sampletype.h"
#include "tarnk/kvapi.h"

// (destination, source, samples, channels, gains): gains[i % channels]
// applies to sample i.
typedef void (*KVMIXFUNC)(void* destination, const void* source, LONG samples, DWORD channels,
                          const double* gains);

extern "C" {
KVAPI KVMIXFUNC KvAudio_GetMixFunction(const WAVEFORMATEX* destination, const WAVEFORMATEX* source);
KVAPI HRESULT KvAudio_Mix(const WAVEFORMATEX* destinationFormat, void* destination, const WAVEFORMATEX* sourceFormat,
                          const void* source, LONG frames, const double* gains);
}

namespace kvdsp {
// The portable mix kernel of a pair of sample-type ids, or null.
KVMIXFUNC MixKernel(KVSAMPLETYPE destination, KVSAMPLETYPE source);
// The kernel the processor runs fastest (a vector version where the pair has
// one): the same samples as the portable kernel.
KVMIXFUNC FastestMixKernel(KVSAMPLETYPE destination, KVSAMPLETYPE source);
// Index 0..7 of the ids the mix kernels serve (16, 17, 18, 19, 32, 33, 48,
// 49), -1 otherwise.
int MixTypeIndex(KVSAMPLETYPE t);
// The float pairs by name (destination type first): the same kernels the
// table holds, for callers that know their types.
extern const KVMIXFUNC Mix_F32_F32;
extern const KVMIXFUNC Mix_F64_F32;
extern const KVMIXFUNC Mix_F64_F64;
}  // namespace kvdsp
