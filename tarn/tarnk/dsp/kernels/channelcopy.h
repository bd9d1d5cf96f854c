// Channel copy kernels: one channel of an interleaved buffer into one channel
// of another, converted as the copy kernels convert at gain 1.0.
#pragma once

#include "platform/types.h"
#include "tarnk/dsp/kernels/sampletype.h"
#include "tarnk/kvapi.h"

// (destination, destination channels, destination channel, source, source
// channels, source channel, frames).
typedef void (*KVCOPYCHANNELSFUNC)(void* destination, DWORD destinationChannels, DWORD destinationChannel,
                                   const void* source, DWORD sourceChannels, DWORD sourceChannel, DWORD frames);

extern "C" {
KVAPI KVCOPYCHANNELSFUNC KvAudio_GetCopyChannelsFunction(const WAVEFORMATEX* destination,
                                                         const WAVEFORMATEX* source);
KVAPI HRESULT KvAudio_CopyChannels(const WAVEFORMATEX* destinationFormat, void* destination,
                                   const WAVEFORMATEX* sourceFormat, const void* source, DWORD frames,
                                   const LONG* channelMap);
}

namespace kvdsp {
KVCOPYCHANNELSFUNC CopyChannelsKernel(KVSAMPLETYPE destination, KVSAMPLETYPE source);
}
