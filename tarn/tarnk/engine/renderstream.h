// The bus render stream: finished audio of a mixer prepared for rendering,
// pulled block by block as a readable audio stream. No output device is
// involved; each read renders the mixer's graph at the asked position,
// counted in frames from the stream's start time.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"
#include "tarnk/engine/imixer.h"
#include "tarnk/kvapi.h"
#include "tarnk/media/fileio/mediaread.h"

// Folds one rendered speaker pair of a surround mix into the stream's
// buffer. Answers below zero stop the read; 1 asks the stream to add the
// pair itself at unity gain; anything else means the callback wrote it.
typedef LONG(CALLBACK* KVFOLDDOWNCALLBACK)(IKvReadAudioStream* stream, DWORD_PTR context,
                                           const WAVEFORMATEX* destinationFormat, void* destination,
                                           const WAVEFORMATEX* sourceFormat, const void* source, DWORD frames,
                                           DWORD pairMask, DWORD zero, void* scratch, DWORD scratchFrames);

// Creation flags: bit 21 renders every channel count straight, bit 23 folds
// a surround mix down to mono; bit 28 is not part of the channel mask.
inline constexpr DWORD kRenderStreamDirect = 1u << 21;
inline constexpr DWORD kRenderStreamMonoFold = 1u << 23;
inline constexpr DWORD kRenderStreamFlag28 = 1u << 28;

namespace kvengine {

class Mixer;

// Makes a stream over the mixer (the stream holds a reference on it). A
// null fold-down callback sums the pairs at unity gain.
KVAPI HRESULT KvCreateBusRenderStream(Mixer* mixer, IKvReadAudioStream** out, DWORD bus, DWORD flags,
                                      int64_t startTime, int64_t endTime, const WAVEFORMATEX* format,
                                      KVFOLDDOWNCALLBACK foldDown, DWORD_PTR foldContext, int64_t userValue);

}  // namespace kvengine
