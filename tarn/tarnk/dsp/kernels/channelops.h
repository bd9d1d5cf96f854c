// Channel operations on interleaved buffers: fill, copy, mute, swap and
// extract channels, change channel counts, average, split and join stereo,
// and repair of PCM wave formats.
#pragma once

#include "platform/types.h"
#include "tarnk/dsp/kernels/sampletype.h"
#include "tarnk/kvapi.h"

extern "C" {
// The frame count is an unsigned DWORD here and a signed LONG in the other calls, and the format
// comes before the buffer, the reverse of KvAudio_MuteChannel.
KVAPI HRESULT KvAudio_FillSilenceChannel(const WAVEFORMATEX* format, void* buffer, LONG channel, DWORD frames);
// The source format comes first; KvAudio_CopyChannelToMultiMono takes the destination's first.
// Both have the same pointer type, so a mix-up still compiles.
KVAPI HRESULT KvAudio_CopyChannelToAll(void* destination, const void* source, const WAVEFORMATEX* sourceFormat,
                                       const WAVEFORMATEX* destinationFormat, LONG sourceChannel, LONG frames);
KVAPI HRESULT KvAudio_CopyChannelToChannel(void* buffer, const WAVEFORMATEX* format, LONG sourceChannel,
                                           LONG destinationChannel, LONG frames);
KVAPI HRESULT KvAudio_MuteChannel(void* buffer, const WAVEFORMATEX* format, LONG channel, LONG frames);
KVAPI HRESULT KvAudio_SwapStereoChannels(void* buffer, const WAVEFORMATEX* format, LONG frames);
KVAPI HRESULT KvAudio_CopySwapStereoChannels(void* destination, const void* source, const WAVEFORMATEX* format,
                                             LONG frames);
// Only the source has a format. The destination is given by its channel count alone, so a caller
// cannot state another sample type for it.
KVAPI HRESULT KvAudio_ChannelChange(void* destination, LONG destinationChannels, const void* source,
                                    const WAVEFORMATEX* sourceFormat, LONG frames);
KVAPI HRESULT KvAudio_ChannelChangeAvg(void* destination, LONG destinationChannels, const void* source,
                                       const WAVEFORMATEX* sourceFormat, LONG frames);
KVAPI HRESULT KvAudio_CopyChannelToMultiMono(void* destination, const WAVEFORMATEX* destinationFormat,
                                             const void* source, const WAVEFORMATEX* sourceFormat,
                                             LONG sourceChannel, LONG frames);
// The channel stands second, ahead of the source, unlike the sourceChannel of the other copies.
KVAPI HRESULT KvAudio_ExtractChannel(void* destination, LONG channel, const void* source,
                                     const WAVEFORMATEX* sourceFormat, LONG frames);
KVAPI HRESULT KvAudio_MonoChannel(void* destination, const void* source, const WAVEFORMATEX* format, LONG frames);
// Takes a bare sample type, which KvAudio_GetSampleType yields from a format.
KVAPI HRESULT KvAudio_DeInterleave(void* left, void* right, const void* source, KVSAMPLETYPE type, LONG frames);
KVAPI HRESULT KvAudio_Interleave(void* destination, const void* left, const void* right, KVSAMPLETYPE type,
                                 LONG frames);
// The format is not const, so a repair can be written into the caller's structure. The result is a
// BOOL: FALSE equals S_OK, so do not test it with SUCCEEDED.
KVAPI BOOL KvAudio_FixBadWfx(WAVEFORMATEX* format);
}
