// Channel-mapped mix (a source mixed into a destination of another channel
// count through a channel map) and reverse.
#pragma once

#include "platform/types.h"
#include "tarnk/dsp/kernels/sampletype.h"
#include "tarnk/kvapi.h"

// (destination, destination channels, destination channel, source, source
// channels, source channel, frames, gain): adds one source channel into one
// destination channel.
typedef void (*KVMIXCHANNELSFUNC)(void* destination, DWORD destinationChannels, DWORD destinationChannel,
                                  const void* source, DWORD sourceChannels, DWORD sourceChannel, DWORD frames,
                                  double gain);

extern "C" {
KVAPI KVMIXCHANNELSFUNC KvAudio_GetMixChannelsFunction(const WAVEFORMATEX* destination,
                                                       const WAVEFORMATEX* source);
KVAPI HRESULT KvAudio_MixChannels(const WAVEFORMATEX* destinationFormat, void* destination,
                                  const WAVEFORMATEX* sourceFormat, const void* source, LONG frames,
                                  const LONG* channelMap, const double* gains);
KVAPI HRESULT KvAudio_Reverse(const WAVEFORMATEX* destinationFormat, void* destination,
                              const WAVEFORMATEX* sourceFormat, const void* source, LONG frames, float gain);
}
