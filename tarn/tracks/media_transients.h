// Transients detected once per media file for the whole run: every loop
// track that opens the same file (a second track, a second open of the
// project) takes the transients found the first time instead of analysing
// the audio again.
#pragma once

#include "platform/types.h"
#include "tarnk/loops/loop.h"
#include "tracks/media.h"

// loop_CreateFadeSegments2 for a loop whose audio was just read from media:
// when the loop would detect its transients, it takes them from the run's
// record of that file (same path, same last-write time, same format, frame
// count and beats) or detects them and records them. One file is never
// analysed by two threads at once: a second caller waits for the first's
// result.
HRESULT MediaTransients_CreateFadeSegments(const tKVMEDIA* media, tKVLOOP* loop, KVLOOPPROGRESSPROC progress,
                                           void* context);
// Across runs the analysis (transients and the markers built from them) is
// kept in the disk store of media_analysis_store.h: a loop whose file and
// settings match an entry takes it instead of analysing.
//
// A loop about to be opened that would detect its transients takes the
// stored analysis of its file into its lists, without reading any audio:
// TRUE when it did (its segments then need no analysis).
BOOL MediaTransients_TakeStored(const tKVMEDIA* media, tKVLOOP* loop);
// How many analyses the record has kept, and forgetting them (tests).
LONG MediaTransients_Count();
void MediaTransients_Clear();
