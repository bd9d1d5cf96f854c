// A stretch of an audio CD as a readable audio stream, and the adapter that
// lets the preview engine pull from such a stream.
#pragma once

#include "cddrvs/kvcdx/playengine.h"
#include "platform/cd/cdtypes.h"
#include "tarnk/media/fileio/mediaread.h"

// CD audio: 44100 Hz, 16-bit stereo, 4-byte frames, 588 frames a sector.
#define KVCDAUDIO_FRAMES_PER_SECTOR 588

// Reads `sectors` sectors from `start` on an open drive, with jitter
// correction `level` (0..3). E_OUTOFMEMORY when the stream cannot be made; a
// reader that failed to start shows itself by failing reads.
HRESULT CdAudioStream_Create(HKVCD drive, DWORD start, DWORD sectors, DWORD level, IKvReadAudioStream** out);

// Starts `engine` on `stream` (format and length in frames as the stream
// gives them): a source over the stream, SetSource, then Play; the last
// result. The engine keeps the source.
HRESULT CdPreview_Start(CPlayEngine* engine, IKvReadAudioStream* stream, const WAVEFORMATEX* format,
                        LONGLONG frames);
