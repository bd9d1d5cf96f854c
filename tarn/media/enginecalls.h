// The project model's calls into the engine host: each takes the project
// first and forwards to the one engine host, answering neutrally or with
// E_UNEXPECTED where the program runs without one.
#pragma once

#include "platform/types.h"

struct tKVPROJECT;
struct IKvReadAudioStream;

// 1 unless a render is prepared.
BOOL Project_IsRenderUnprepared(tKVPROJECT* project);
HRESULT Project_PrepareEngineBuses(tKVPROJECT* project, const WAVEFORMATEX* format, LONGLONG start, LONGLONG length,
                                   LONG busMask);
// Ends the render of the buses and restores play.
HRESULT Project_EngineHostCall(tKVPROJECT* project, LONG busMask);
HRESULT Project_RenderSourceCall(tKVPROJECT* project, IKvReadAudioStream** out, LONG bus, DWORD flags,
                                 LONGLONG start, LONGLONG end, const WAVEFORMATEX* format, DWORD_PTR context,
                                 LONGLONG userValue);
