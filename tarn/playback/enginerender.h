// Rendering through the engine: the mixer that plays is prepared for an
// offline render of a range and buses instead, its mix pulled as render
// streams, and play prepared again afterwards.
#pragma once

#include "platform/types.h"

struct tKVPROJECT;
struct IKvReadAudioStream;

// Bus mask -1: the whole mix; else bit (2 << i) selects audio bus i.
HRESULT Engine_PrepareRender(tKVPROJECT* project, const WAVEFORMATEX* output, LONGLONG start, LONGLONG length,
                             LONG busMask);
HRESULT EngineHost_PrepareRender(const WAVEFORMATEX* output, LONG busMask);
// Restores play; 0.
HRESULT Engine_EndRender(tKVPROJECT* project, LONG busMask);
HRESULT Engine_CreateRenderStream(tKVPROJECT* project, IKvReadAudioStream** out, LONG bus, DWORD flags,
                                  LONGLONG start, LONGLONG end, const WAVEFORMATEX* format, DWORD_PTR context,
                                  LONGLONG userValue);
// 1 unless a render is prepared (also without a host).
BOOL Engine_IsRenderUnprepared();
// 1 unless the mixer reports its state bit 0x4000000 (also without a host or mixer).
BOOL Engine_IsMixerFlag26Clear();
