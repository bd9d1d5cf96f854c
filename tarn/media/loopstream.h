// A loop track's audio read as an ordinary audio stream at any tempo and
// key: the loop record rendered through the loop renderer, transposed from
// its root note to the key. The two flat functions are exports of the
// program; the stream object is built on them for the loop export.
#pragma once

#include "platform/types.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/dsp/kernels/sampletype.h"

struct tKVTRACK;
struct IKvReadAudioStream;

#define KVLOOPSTREAM_NOKEY 127u
#define KVLOOPSTREAM_DEFAULTTEMPO 500000u  // microseconds per quarter note
// Origin bit of the seek that sets the position to the offset, aligned to the format's blocks.
#define KVLOOPSTREAM_SEEKALIGN 0x100

// Sets *position by origin (0 the offset, 1 relative, 2 from the length; any
// other value leaves it), or with KVLOOPSTREAM_SEEKALIGN to the offset.
extern "C" HRESULT KvAudioStream_SeekLoop(LONGLONG offset, int origin, LONGLONG* newPosition, ULONGLONG length,
                                          ULONGLONG* position, const WAVEFORMATEX* format);
// Renders up to `frames` frames of the track's loop from *position into
// `buffer` (in `bufferFormat`) at `tempo` (microseconds per quarter) and
// transposed to `key` (a MIDI note; KVLOOPSTREAM_NOKEY none); advances
// *position. Without memory for the render the frames are silent and the
// answer is E_OUTOFMEMORY; otherwise S_OK.
extern "C" HRESULT KvAudioStream_ReadExLoop(void* buffer, DWORD frames, DWORD* framesRead, KVSAMPLETYPE sampleType,
                                            const WAVEFORMATEX* streamFormat, const WAVEFORMATEX* renderFormat,
                                            ULONGLONG length, ULONGLONG* position, tKVTRACK* track, DWORD tempo,
                                            DWORD key, const WAVEFORMATEX* bufferFormat);

// The frequency ratio that takes a loop with `rootNote` (low byte; with
// `hasRoot` FALSE none) to `key`: the nearest transposition, -6 to +5 semitones.
double LoopStream_TranspositionRatio(BOOL hasRoot, DWORD rootNote, DWORD key);

// A tempo and key to render a loop at.
struct tKVLOOPVARIANT {
  DWORD tempo;  // microseconds per quarter note
  DWORD key;    // MIDI note, KVLOOPSTREAM_NOKEY for none
};

// A loop stream reading nothing until it is given a track (first reference the caller's).
HRESULT LoopStream_Create(IKvReadAudioStream** out);
// Reads the track's loop at the variant's tempo and key, output in the loop's own format.
HRESULT LoopStream_Init(IKvReadAudioStream* stream, tKVTRACK* track, const tKVLOOPVARIANT& variant);
// Output in another tag, bit depth or channel count.
HRESULT LoopStream_SetOutputFormat(IKvReadAudioStream* stream, const WAVEFORMATEX* format);

// Tests replace the render buffer's allocation to make it fail.
typedef void* (*KVLOOPSTREAMALLOC)(size_t bytes);
void LoopStream_SetAllocatorForTest(KVLOOPSTREAMALLOC allocator);
