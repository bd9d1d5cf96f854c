// Segment pieces: how one beat slice fills its output span under each
// stretching method.
#pragma once

#include "tarnk/kvapi.h"
#include "tarnk/loops/loop.h"

// The builder method that only the piece builder knows (never stored).
#define KVLOOP_METHOD_HEADTAIL 5

// Piece storage given to every segment when the segments are built, so that
// rebuilding pieces on the audio thread does not allocate.
#define KVLOOP_PIECE_CAPACITY 36
// Most repeats of the loop part of a slice stretched by looping; a span that
// would need more is stretched by varispeed instead.
#define KVLOOP_MAX_LOOP_REPEATS 16

extern "C" {
KVAPI HRESULT loop_BuildPieces(tKVFADESEGMENT* segment, INT32 span, DWORD samplesPerWholeNote, INT32 method);
KVAPI INT32 loop_LoopCrossfadeLength(INT32 sliceLength, INT32 span);
}
