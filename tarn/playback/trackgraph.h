// The track playback graph: the program's side of the engine's pull model
// for audio tracks. For every bus pull it renders each track that feeds the
// bus into the track's own buffer, once per block however many buses the
// track feeds, then mixes the buffered frames into the bus block. Per-bus
// progress counters let buses pulled at different times share one
// rendering per track, and frames every pulled bus has consumed are trimmed
// once per block.
#pragma once

#include "platform/threads/critical_section.h"
#include "platform/types.h"
#include "playback/playstate.h"
#include "prefs/prefids.h"
#include "tarnk/engine/enginetypes.h"

struct tKVPROJECT;
struct tKVSOURCESCRATCH;
struct tKVREADAHEADENTRY;
struct tKVTRACK;
namespace kvengine {
struct _tmixercb;
}
using tKVPORTREQUEST = kvengine::_tmixercb;

// Position value meaning "no such position" (high word 0x7FFFFFFF, low all ones).
inline constexpr LONGLONG kPlayGraphNoProgress = 0x7FFFFFFFFFFFFFFFLL;

// Block flags of a request: all of these mean an outside host drives the transport.
inline constexpr DWORD kPlaySyncFlags = 0x34000;
// Block flag: render no track audio into the pulled bus.
inline constexpr DWORD kPlaySilentBlock = 0x8000000;

// Rate flags handed down to segment rendering.
inline constexpr DWORD kRateReverse = 0x1;
inline constexpr DWORD kRateVarispeed = 0x2;
inline constexpr DWORD kRateWaitForDisk = 0x4;

struct tKVBUSPROGRESS {
  LONGLONG framesPulled;
  DWORD pulledTicks;
  DWORD pulledSinceTick;
  DWORD neverPulled;
};

struct tKVPLAYGRAPH {
  DWORD prepared;
  DWORD started;
  LONGLONG startPosition;
  tKVPROJECT* project;
  WAVEFORMATEX* format;  // points at formatCopy once set
  WAVEFORMATEX formatCopy;
  _tag_looppoint loop;
  DWORD loopSuspendedReverse;
  DWORD pairCount;
  tKVBUSPROGRESS* pairs;
  DWORD busCount;  // main bus 0, then the sub buses
  tKVBUSPROGRESS* buses;
  DWORD fxBusCount;
  tKVBUSPROGRESS* fxBuses;
  DWORD mixerType;  // of the mixer the counters were made for
  // One block holds the three counter arrays; it outlives a stop so that a
  // restart on a device thread reuses it.
  tKVBUSPROGRESS* counterBlock;
  DWORD counterCapacity;
  CRITICAL_SECTION lock;
  // Settings read at start on the GUI side of the pull, so a pull reads no store.
  LONG initialBufferFrames;
  LONG maxBufferFrames;
  LONG prebufferFrames;
  DWORD alwaysWait;
  DWORD defaultStretchMode;
  DWORD threadId;  // owner of the tracks' event-source lists
  // The bus pulls' own scratch pair and loop working block: pulls run one at
  // a time under the lock, the preview renders with its own.
  tKVSOURCESCRATCH* scratch;
  // One read-ahead entry per audio track, sized when playback is prepared.
  tKVREADAHEADENTRY* readAhead;
  LONG readAheadCapacity;
  LONGLONG lookAhead;  // the mixer's look-ahead interval, 100 ns
  DWORD readBehindMs;
  DWORD readAheadMs;
};

// The engine's answers the graph needs at start; a test installs its own.
struct tKVPLAYGRAPHBUSES {
  LONG mainBuses;
  LONG subBuses;
  LONG fxBuses;
  DWORD mixerType;
};
void PlayGraph_SetBusSource(const tKVPLAYGRAPHBUSES* buses);  // null: ask the active mixer

// The process's graph and play state (null before the audio services start).
tKVPLAYGRAPH* PlayGraph_Get();
tKVPLAYSTATE* PlayState_Get();

HRESULT PlayGraph_Create(tKVPLAYGRAPH** out);
void PlayGraph_Destroy(tKVPLAYGRAPH** graph);
HRESULT PlayState_Create(tKVPLAYSTATE** out);
void PlayState_Destroy(tKVPLAYSTATE** state);
void PlayState_ClearSync(tKVPLAYSTATE* state);
void PlayState_ClearTicks(tKVPLAYSTATE* state);

void PlayGraph_Lock(tKVPLAYGRAPH* graph, BOOL enter);
void PlayGraph_SetFormat(tKVPROJECT* project, const WAVEFORMATEX* format);
HRESULT PlayGraph_Start(tKVPLAYGRAPH* graph, tKVPROJECT* project, const WAVEFORMATEX* format, LONGLONG position,
                        BOOL wait);
HRESULT PlayGraph_Restart(tKVPLAYGRAPH* graph, tKVPROJECT* project, const WAVEFORMATEX* format, LONGLONG position);
HRESULT PlayGraph_Stop(tKVPLAYGRAPH* graph, BOOL onlyWhenPlaying);
HRESULT PlayGraph_Tick(tKVPLAYSTATE* state, tKVPROJECT* project, LONGLONG position, const tKVPORTREQUEST* request);
void PlayGraph_DetachMedia(tKVPLAYGRAPH* graph);
_tag_looppoint* PlayGraph_GetLoopRegion();

// Returns frames when at least one track was mixed, else -2.
LONG PlayGraph_MixBus(tKVPLAYSTATE* state, tKVPROJECT* project, const tKVPORTREQUEST* request, float* out,
                      float* scratch, DWORD busKind, LONG busIndex, LONG frames);
// 1 when the track has audio to mix for the block.
LONG PlayGraph_FillTrack(tKVPLAYGRAPH* graph, tKVTRACK* track, LONGLONG position, LONGLONG busProgress, LONG frames,
                         BOOL skip, DWORD rateFlags, const tKVPORTREQUEST* request);

HRESULT PlayGraph_AllocBusProgress(tKVPLAYGRAPH* graph);
void PlayGraph_FreeBusProgress(tKVPLAYGRAPH* graph);
void PlayGraph_AddBusProgress(tKVPLAYGRAPH* graph, DWORD busKind, DWORD mixerType, DWORD speakerMask, LONG busIndex,
                              LONGLONG frames);
LONGLONG PlayGraph_GetBusProgress(tKVPLAYGRAPH* graph, DWORD busKind, DWORD mixerType, DWORD speakerMask,
                                  LONG busIndex);
void PlayGraph_TickBusProgress(tKVPLAYGRAPH* graph);
LONGLONG PlayGraph_MinTrackProgress(tKVPLAYGRAPH* graph, tKVPROJECT* project, tKVTRACK* track);
LONG PlayGraph_TrimTrackBuffers(tKVPROJECT* project);

void PlayGraph_ResetEventSources(tKVPLAYGRAPH* graph);
void PlayGraph_ResetTracks(tKVPLAYGRAPH* graph, tKVPROJECT* project);
void PlayGraph_ResetTrackMarks(tKVPROJECT* project);
HRESULT PlayGraph_PrepareTrackBuffers(tKVPLAYGRAPH* graph, tKVPROJECT* project, const WAVEFORMATEX* format);
HRESULT PlayGraph_StartTrackGraphs(tKVPLAYGRAPH* graph, tKVPROJECT* project, const WAVEFORMATEX* format, BOOL start,
                                   LONGLONG position);

// Cancels every outstanding read of the audio reader without waiting.
void AudioReader_CancelAll();
// Hooks around the rebuild of a track's loop fade segments; they do nothing.
void Engine_NullCallbackA(tKVTRACK* track, DWORD zero);
void Engine_NullCallbackB(tKVTRACK* track, DWORD zero);

