// The preview source: the audio of a previewed media stream for the
// engine's preview port. Each block is rendered through an event-source
// chain built from the description the preview playback parameters give;
// equal descriptions keep the chain, a change rebuilds it. The blocks just
// ahead are asked of the audio reader as the preview plays.
#pragma once

#include "platform/types.h"
#include "tarnk/engine/rendercontext.h"

struct tKVPROJECT;
struct tKVMEDIASTREAM;

// Source messages 15 (begin), 13 and 14 (end); 18 runs End then Begin.
LONG Preview_Begin(tKVPROJECT* project, tKVMEDIASTREAM* stream, const WAVEFORMATEX* format, LONGLONG position,
                   DWORD flags, void* context);
LONG Preview_End(tKVPROJECT* project, tKVMEDIASTREAM* stream, const WAVEFORMATEX* format, DWORD flags);
// Source message 26: the frames written into buffer.
LONG Preview_Render(kvengine::_tmixercb* record, tKVPROJECT* project, tKVMEDIASTREAM* stream,
                    const WAVEFORMATEX* format, void* buffer, DWORD flags, LONGLONG outputPosition,
                    LONGLONG previewPosition, DWORD kind, LONG frames, void* context, double rate);
// Drops the description and empties the chain when it plays stream (any
// stream for null).
void Preview_ReleaseStream(tKVMEDIASTREAM* stream);

// The loop record a loop file previewed without a track renders through, so
// that it follows the project's tempo and key (null: none). The caller owns
// it and clears it here before freeing it; a preview begun on the stream
// afterwards takes it.
struct tKVLOOP;
void Preview_SetLoop(tKVMEDIASTREAM* stream, tKVLOOP* loop);
tKVLOOP* Preview_GetLoop();

// Plugs the preview into the source callback's message switch (start-up).
void PreviewSource_Install();

// For tests: how many times the chain was built since the preview began,
// and the description it holds.
LONG Preview_GetBuildCount();
struct tKVSOURCEDESC;
BOOL Preview_GetDescription(tKVSOURCEDESC* out);
