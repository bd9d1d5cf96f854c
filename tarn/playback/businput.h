// A bus's own input stage: the bus's gains (dimmed on output buses when the
// user asks), its volume and pan envelopes, and the low-pass on the LFE
// channel, applied in place to the block the mixer hands over.
#pragma once

#include "platform/types.h"
#include "prefs/prefids.h"
#include "tarnk/engine/imixerin.h"

struct tKVPROJECT;
struct tKVTRACK;
namespace kvengine {
struct _tmixercb;
}

// Settings read here.

// -4 when the block was processed in place, -2 when the bus is not active
// (the block is then silent), else the frames done (0).
LONG BusInput_Render(IKVMixerIn* bus, tKVPROJECT* project, const WAVEFORMATEX* format, void* buffer, void* scratch,
                     LONGLONG position, LONG frames, LONG available, DWORD speakerMask, BOOL skipEnvelopes,
                     double tempo);
// TRUE when the request is for a soft-synth bus whose envelopes must not
// play: the mixer's streams run but it has not been started, or it is
// previewing while the chopper previews a track.
BOOL BusInput_IsSoftSynthQuiet(const kvengine::_tmixercb* request);
// The track the chopper window previews, null when none (chopper window).
void BusInput_SetChopperPreviewTrack(tKVTRACK* track);
tKVTRACK* BusInput_ChopperPreviewTrack();
// Scales the block in place by the bus's two gains; -4.
LONG BusInput_GainOnly(IKVMixerIn* bus, void* buffer, LONG frames);
// Makes the LFE filter object (GUI thread, start-up). A pull follows the
// project's LFE settings (its three project words: on, cutoff in Hz, kind
// 0..2) and only redesigns that object when they or the rate change.
HRESULT BusInput_PrepareLowPass();
// Drops the LFE filter (exit, tests).
void BusInput_ResetFilter();
// Plugs the bus inputs into the source callback's message switch (start-up).
void BusInput_Install();
