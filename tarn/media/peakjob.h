// Peak building of audio streams as background jobs. A builder that must
// stop is cancelled and waited for until it no longer touches its stream.
#pragma once

#include "platform/types.h"
#include "prefs/prefids.h"

struct tKVJOB;
struct tKVMEDIA;
struct tKVMEDIASTREAM;

// Media no longer than this many seconds keep their peaks in memory.

// 0 when peaks exist, are being built or the media waits for its proxy; 1
// when an earlier attempt failed; else the submission's result.
HRESULT MediaStream_BuildPeaks(tKVMEDIASTREAM* stream);
// Stops a running builder (waiting for it to let go of the stream), then
// keeps or drops the peaks; peaks-failed becomes `failedValue`.
HRESULT MediaStream_ReleasePeaks(tKVMEDIASTREAM* stream, DWORD failedValue, BOOL force);
HRESULT PeakJob_Run(tKVJOB* job, int phase);
// Whether the media's first audio stream is short enough for peaks in memory.
BOOL Media_PeaksInMemory(tKVMEDIA* media);
// MediaStream_ReleasePeaks for every audio stream; stops at the first error.
HRESULT Media_ReleasePeakObjects(tKVMEDIA* media, DWORD failedValue, BOOL force);
// Drops the peaks of every usable audio stream without a running builder,
// deleting peak files, so the next request builds them again.
HRESULT Media_DiscardPeaks(tKVMEDIA* media);
