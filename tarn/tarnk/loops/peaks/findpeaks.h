// Wave format records from their free parameters, and per-channel level
// peaks with clip detection for the meters.
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

// One channel's result, 12 bytes.
struct tKVCHANNELPEAK {
  float peak;      // largest magnitude, full scale 1.0
  DWORD position;  // frame of the peak minus the full-scale run under way at the end
  DWORD clipped;   // 1 when the channel clipped
};
static_assert(sizeof(tKVCHANNELPEAK) == 12, "a channel peak is 12 bytes");

// (clip run length, interleaved samples, frames, channels, out one record per
// channel).
typedef void (*KVFINDPEAKSFUNC)(DWORD clipRun, const void* buffer, DWORD frames, DWORD channels,
                                tKVCHANNELPEAK* peaks);

extern "C" {
KVAPI void KvAudio_InitWfx(WAVEFORMATEX* format, WORD tag, DWORD rate, WORD bits, WORD channels);
KVAPI void KvAudio_InitWfxExtensible(WAVEFORMATEXTENSIBLE* format, GUID subFormat, DWORD rate, WORD bits,
                                     WORD channels, WORD validBits, DWORD channelMask);
KVAPI KVFINDPEAKSFUNC KvAudio_GetFindPeaksFunction(const WAVEFORMATEX* format);
// S_OK, or E_NOTIMPL when the format has no kernel. A null buffer leaves the
// records untouched.
KVAPI HRESULT KvAudio_FindPeaks(const WAVEFORMATEX* format, DWORD clipRun, const void* buffer, DWORD frames,
                                tKVCHANNELPEAK* peaks);
}
