// Per-channel linear gain on an interleaved float buffer, and the index of
// the engine's channel pair that a speaker mask belongs to.
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

// The seven channel-pair masks, pair index 0..6; 7 means no pair.
inline constexpr DWORD kKvPairMasks[7] = {0x3, 0xC, 0x30, 0xC0, 0x600, 0x5000, 0x28000};
inline constexpr DWORD kKvNoPair = 7;

// The first pair index whose mask shares a bit with the mask; 7 when none.
inline DWORD SpeakerPairIndex(DWORD mask) {
  for (DWORD i = 0; i < 7; ++i)
    if (kKvPairMasks[i] & mask) return i;
  return kKvNoPair;
}

extern "C" {
// One factor per channel of the format; float32 and float64 only (E_FAIL
// otherwise, buffer untouched).
KVAPI HRESULT KvAudio_SetGain(void* buffer, const WAVEFORMATEX* format, LONG frames, const double* gains);
}
