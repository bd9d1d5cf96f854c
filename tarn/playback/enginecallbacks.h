// The callbacks the engine host hands the mixer in the play configuration,
// and the engine services the program starts once at start-up: the track
// playback graph's mix context and play state, the asynchronous audio
// reader and the preview lock. The source callback is a thin adapter over
// one message switch that dispatches to the playback graph, the preview
// source and the click generator.
#pragma once

#include "platform/threads/critical_section.h"
#include "platform/types.h"
#include "playback/enginehost.h"
#include "prefs/prefids.h"
#include "project/buses.h"
#include "tarnk/engine/rendercontext.h"
#include "tracks/envelope.h"

struct tKVPROJECT;
struct tKVMEDIASTREAM;

// Source callback answers.
inline constexpr LONG kEngineNoData = -2;
inline constexpr LONG kEngineMixedItself = -4;

// The playing context handed to the mixer with the source callback is the
// engine context record (enginehost.h).

// The bus node (attachment kind 3) carrying a bus's envelopes; its kind's
// operations give its set (Bus_GetEnvelopeSet).
#define KVBUSNODE_ENVELOPES 3u

// What other services plug into the message switch (the preview source,
// the click generator and the bus inputs); a missing entry answers as if
// the service had nothing to give.
struct tKVSOURCESERVICES {
  LONG (*previewEnd)();
  LONG (*previewBegin)(tKVMEDIASTREAM* stream, const WAVEFORMATEX* format, LONGLONG position);
  LONG (*previewRender)(kvengine::_tmixercb* record, void* buffer, LONG frames, LONGLONG position, DWORD kind);
  LONG (*clickMix)(const WAVEFORMATEX* format, void* buffer, double rate, DWORD_PTR port, LONGLONG position,
                   LONG frames, DWORD_PTR a, DWORD_PTR b);
  LONG (*busInput)(kvengine::_tmixercb* record, DWORD message, DWORD_PTR port, void* buffer, LONG frames,
                   void* scratch, LONGLONG position, double tempo, BOOL skipEnvelopes);
};
void Engine_SetSourceServices(const tKVSOURCESERVICES* services);
const tKVSOURCESERVICES* Engine_GetSourceServices();

LONG Engine_SourceCallback(kvengine::_tmixercb* record, DWORD message, void* context, DWORD_PTR port,
                           DWORD_PTR buffer, DWORD_PTR frames, DWORD_PTR pointer, DWORD_PTR word);
LONG Engine_SourceMessage(kvengine::_tmixercb* record, DWORD message, void* context, const WAVEFORMATEX* format,
                          void* buffer, DWORD_PTR port, DWORD flags, double rate, LONGLONG position, LONG frames,
                          DWORD_PTR pointer, DWORD_PTR word);
LONG Engine_MixCallback(kvengine::_tmixercb* record, const WAVEFORMATEX* dstFormat, void* destination,
                        const WAVEFORMATEX* srcFormat, const void* source, LONG frames, const double values[5],
                        const void* gains, DWORD_PTR channelMask, DWORD word, DWORD zero);
LONG Engine_DownmixCallback(void* unused0, void* unused1, const WAVEFORMATEXTENSIBLE* dstFormat, void* destination,
                            const WAVEFORMATEX* srcFormat, void* source, LONG frames, DWORD unused2,
                            DWORD_PTR unused3, DWORD_PTR unused4);
LONG Engine_BusStreamMix(void* unused0, void* unused1, const WAVEFORMATEX* dstFormat, void* destination,
                         const WAVEFORMATEX* srcFormat, const void* source, LONG frames, DWORD sourceMask,
                         DWORD unused2, void* scratch, DWORD unused3);
LONGLONG Engine_TempoPosToFrames(const kvengine::_tmixercb* record);

// Engine services.
HRESULT Engine_StartServices();
void Engine_StopServices();
HRESULT Engine_RestartReader();
void Engine_ReleaseMediaStreams(tKVMEDIASTREAM* stream);
DWORD Engine_GetListOwnerThread();
const WAVEFORMATEX* Engine_GetOutputFormat();
// The preview source's lock (null before the services start).
CRITICAL_SECTION* Engine_GetPreviewLock();
// Sizes the mix and pull scratch for blocks of up to frames frames of up to
// channels float channels (GUI thread, when playback is prepared); larger
// blocks are mixed in pieces.
HRESULT Engine_PrepareMixScratch(LONG frames, WORD channels);
// Frees it once play is unprepared (exit).
void Engine_FreeMixScratch();

// The downmix table (front, front, centre, centre, rear, rear), filled on
// the first downmix call; tests clear it.
const double* Engine_GetDownmixTable();
void Engine_ResetDownmixTable();

