// A bus's own input stage: the bus's gains (dimmed on output buses when the
// user asks), its volume and pan envelopes, and the low-pass on the LFE
// channel, applied in place to the block the mixer hands over.
#pragma once

#include "platform/types.h"
#include "tarnk/engine/imixerin.h"

struct tKVPROJECT;

// Settings read here.
inline constexpr int kPrefDimMixerOutput = 10552;
inline constexpr int kPrefDimAttenuation = 10553;  // dB

// -4 when the block was processed in place, -2 when the bus is not active
// (the block is then silent), else the frames done (0).
LONG BusInput_Render(IKVMixerIn* bus, tKVPROJECT* project, const WAVEFORMATEX* format, void* buffer, void* scratch,
                     LONGLONG position, LONG frames, LONG available, DWORD speakerMask, BOOL skipEnvelopes,
                     double tempo);
// Scales the block in place by the bus's two gains; -4.
LONG BusInput_GainOnly(IKVMixerIn* bus, void* buffer, LONG frames);
// The project's LFE low-pass settings, designed for the sample rate (GUI
// thread, when the settings or the rate change).
HRESULT BusInput_SetLowPass(DWORD enabled, DWORD cutoff, DWORD kind, DWORD sampleRate);
// Drops the LFE filter (exit, tests).
void BusInput_ResetFilter();
// Plugs the bus inputs into the source callback's message switch (start-up).
void BusInput_Install();
