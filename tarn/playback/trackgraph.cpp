// The graph's life: creation, start, restart, stop, the per-block tick, the
// bus progress counters and the trimming of track buffers.
#include "playback/trackgraph.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "platform/memory.h"
#include "platform/threads/thread.h"
#include "playback/eventsource.h"
#include "playback/fxtempo.h"
#include "playback/reader.h"
#include "playback/trackbuffer.h"
#include "playback/trackfx_process.h"
#include "playback/trackgraph_internal.h"
#include "playback/trackmix.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "tarnk/engine/engine.h"
#include "tarnk/engine/rendercontext.h"

namespace {

constexpr DWORD kPlayGraphScratchBytes = 16384u * 8u * 4u * 4u;

tKVPLAYGRAPH* g_playGraph = nullptr;
tKVPLAYSTATE* g_playState = nullptr;
tKVPLAYGRAPHBUSES g_busSource{};
bool g_busSourceSet = false;

void* PlayGraph_ZeroBlock(SIZE_T bytes) {
  HGLOBAL h = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, bytes);
  return h ? GlobalLock(h) : nullptr;
}

void PlayGraph_FreeBlock(void* p) {
  if (!p) return;
  HGLOBAL h = GlobalHandle(p);
  GlobalUnlock(h);
  GlobalFree(h);
}

tKVBUSPROGRESS* PlayGraph_Counter(tKVPLAYGRAPH* g, DWORD busKind, DWORD mixerType, DWORD mask, LONG index) {
  if (busKind == KVMIXBUS_EFFECT) {
    if (!g->fxBuses || index < 0 || static_cast<DWORD>(index) >= g->fxBusCount) return nullptr;
    return &g->fxBuses[index];
  }
  if (busKind != KVMIXBUS_AUDIO) return nullptr;
  if (index == 0 && mixerType == KVMIXER_SURROUND && (mask & 0x3F) && g->pairs) {
    const DWORD pair = (mask & 0x03) ? 0 : (mask & 0x30) ? 1 : 2;
    return pair < g->pairCount ? &g->pairs[pair] : nullptr;
  }
  if (!g->buses || index < 0 || static_cast<DWORD>(index) >= g->busCount) return nullptr;
  return &g->buses[index];
}

DWORD PlayGraph_PairsOf(DWORD mixerType) {
  switch (mixerType) {
    case 1: return 1;
    case 2:
    case 3: return 3;
    case 4: return 4;
    default: return 0;
  }
}

HRESULT PlayGraph_MakeBuffer(tKVTRACK* track, const tKVPLAYGRAPH* g, const WAVEFORMATEX* format) {
  tKVTRACKPLAY* play = TrackPlay_Ensure(track);
  if (!play) return E_OUTOFMEMORY;
  if (play->buffer) return S_OK;
  const LONG capacity = g && g->initialBufferFrames > 0 ? g->initialBufferFrames : 16384;
  return FrameRing_Create(format->nBlockAlign, capacity, &play->buffer);
}

}  // namespace

tKVPLAYGRAPH* PlayGraph_Get() { return g_playGraph; }
tKVPLAYSTATE* PlayState_Get() { return g_playState; }

void PlayGraph_SetBusSource(const tKVPLAYGRAPHBUSES* buses) {
  g_busSourceSet = buses != nullptr;
  if (buses) g_busSource = *buses;
}

HRESULT PlayGraph_Create(tKVPLAYGRAPH** out) {
  auto* g = static_cast<tKVPLAYGRAPH*>(PlayGraph_ZeroBlock(sizeof(tKVPLAYGRAPH)));
  if (!g) return E_OUTOFMEMORY;
  // The pulls' own scratch, made here on the GUI thread so no pull allocates it.
  // Room for a large device block of eight channels through a chain that
  // resamples by up to four; a render needing more grows it.
  const HRESULT hr = SourceScratch_Create(kPlayGraphScratchBytes, TRUE, &g->scratch);
  if (FAILED(hr)) {
    PlayGraph_FreeBlock(g);
    return hr;
  }
  InitializeCriticalSection(&g->lock);
  g->threadId = GetCurrentThreadId();
  *out = g;
  g_playGraph = g;
  return S_OK;
}

void PlayGraph_Destroy(tKVPLAYGRAPH** graph) {
  if (!graph || !*graph) return;
  tKVPLAYGRAPH* g = *graph;
  if (tKVPROJECT* p = Project_GetCurrent()) PlayGraph_ResetTracks(g, p);
  PlayGraph_FreeBusProgress(g);
  PlayGraph_FreeBlock(g->counterBlock);
  PlayGraph_FreeReadAhead(g);
  SourceScratch_Destroy(&g->scratch);
  DeleteCriticalSection(&g->lock);
  if (g_playGraph == g) g_playGraph = nullptr;
  PlayGraph_FreeBlock(g);
  *graph = nullptr;
}

HRESULT PlayState_Create(tKVPLAYSTATE** out) {
  auto* s = static_cast<tKVPLAYSTATE*>(PlayGraph_ZeroBlock(sizeof(tKVPLAYSTATE)));
  if (!s) return E_OUTOFMEMORY;
  *out = s;
  g_playState = s;
  return S_OK;
}

void PlayState_Destroy(tKVPLAYSTATE** state) {
  if (!state || !*state) return;
  if (g_playState == *state) g_playState = nullptr;
  PlayGraph_FreeBlock(*state);
  *state = nullptr;
}

void PlayState_ClearSync(tKVPLAYSTATE* state) {
  if (!state) return;
  state->hostTempo = 0.0;
  state->syncPosition = 0;
  state->lastBlockLength = 0;
}

void PlayState_ClearTicks(tKVPLAYSTATE* state) {
  if (!state) return;
  state->hostTempo = 0.0;
  state->tickCount = 0;
}

void PlayGraph_Lock(tKVPLAYGRAPH* graph, BOOL enter) {
  if (!graph) return;
  if (enter)
    EnterCriticalSection(&graph->lock);
  else
    LeaveCriticalSection(&graph->lock);
}

void PlayGraph_SetFormat(tKVPROJECT* project, const WAVEFORMATEX* format) {
  tKVPLAYGRAPH* g = g_playGraph;
  if (!g) return;
  g->project = project;
  if (format) {
    g->formatCopy = *format;
    g->format = &g->formatCopy;
  }
}

_tag_looppoint* PlayGraph_GetLoopRegion() { return g_playGraph ? &g_playGraph->loop : nullptr; }

// ---- bus progress ----

HRESULT PlayGraph_AllocBusProgress(tKVPLAYGRAPH* g) {
  PlayGraph_FreeBusProgress(g);
  tKVPLAYGRAPHBUSES b = g_busSource;
  if (!g_busSourceSet) {
    b.mainBuses = Mixer_GetNumMainBuses();
    b.subBuses = Mixer_GetNumSubBuses();
    b.fxBuses = Mixer_NumBusTypePorts(KVBUS_FX);
    b.mixerType = Mixer_GetMixerType(nullptr);
  }
  const DWORD buses = static_cast<DWORD>(std::max<LONG>(0, b.mainBuses) + std::max<LONG>(0, b.subBuses));
  const DWORD fx = static_cast<DWORD>(std::max<LONG>(0, b.fxBuses));
  const DWORD pairs = PlayGraph_PairsOf(b.mixerType);
  g->mixerType = b.mixerType;
  const DWORD needed = buses + fx + pairs;
  if (needed > g->counterCapacity) {
    auto* block = static_cast<tKVBUSPROGRESS*>(PlayGraph_ZeroBlock(sizeof(tKVBUSPROGRESS) * needed));
    if (!block) return E_OUTOFMEMORY;
    PlayGraph_FreeBlock(g->counterBlock);
    g->counterBlock = block;
    g->counterCapacity = needed;
  }
  if (needed) std::memset(g->counterBlock, 0, sizeof(tKVBUSPROGRESS) * needed);
  tKVBUSPROGRESS* next = g->counterBlock;
  auto take = [&next](DWORD n, tKVBUSPROGRESS*& array, DWORD& count) {
    array = n ? next : nullptr;
    count = n;
    next += n;
  };
  take(pairs, g->pairs, g->pairCount);
  take(buses, g->buses, g->busCount);
  take(fx, g->fxBuses, g->fxBusCount);
  return S_OK;
}

void PlayGraph_FreeBusProgress(tKVPLAYGRAPH* g) {
  if (!g) return;
  g->pairs = g->buses = g->fxBuses = nullptr;
  g->pairCount = g->busCount = g->fxBusCount = 0;
}

void PlayGraph_AddBusProgress(tKVPLAYGRAPH* g, DWORD busKind, DWORD mixerType, DWORD mask, LONG index,
                              LONGLONG frames) {
  tKVBUSPROGRESS* c = g ? PlayGraph_Counter(g, busKind, mixerType, mask, index) : nullptr;
  if (!c) return;
  c->framesPulled += frames;
  c->neverPulled = 0;
  c->pulledSinceTick = 1;
}

LONGLONG PlayGraph_GetBusProgress(tKVPLAYGRAPH* g, DWORD busKind, DWORD mixerType, DWORD mask, LONG index) {
  tKVBUSPROGRESS* c = g ? PlayGraph_Counter(g, busKind, mixerType, mask, index) : nullptr;
  return c ? c->framesPulled : 0;
}

void PlayGraph_TickBusProgress(tKVPLAYGRAPH* g) {
  if (!g || !g->started) return;
  auto tick = [](tKVBUSPROGRESS* a, DWORD n) {
    for (DWORD i = 0; a && i < n; ++i) {
      if (a[i].pulledSinceTick) {
        ++a[i].pulledTicks;
        a[i].pulledSinceTick = 0;
      }
      if (a[i].pulledTicks == 0) a[i].neverPulled = 1;
    }
  };
  tick(g->pairs, g->pairCount);
  tick(g->buses, g->busCount);
  tick(g->fxBuses, g->fxBusCount);
}

LONGLONG PlayGraph_MinTrackProgress(tKVPLAYGRAPH* g, tKVPROJECT*, tKVTRACK* track) {
  LONGLONG m = kPlayGraphNoProgress;
  if (!g) return m;
  const DWORD type = g->mixerType;
  auto visit = [&](DWORD kind, DWORD mask, LONG index) {
    if (Track_SendLevel(track, kind, 0, type, mask, index) == 0.0f) return;
    const tKVBUSPROGRESS* c = PlayGraph_Counter(g, kind, type, mask, index);
    if (c && !c->neverPulled) m = std::min(m, c->framesPulled);
  };
  for (DWORD i = 0; i < g->fxBusCount; ++i) visit(KVMIXBUS_EFFECT, 0, static_cast<LONG>(i));
  for (DWORD i = 1; i < g->busCount; ++i) visit(KVMIXBUS_AUDIO, 0, static_cast<LONG>(i));
  if (type == KVMIXER_SURROUND) {
    for (DWORD mask : {0x03u, 0x30u, 0x0Cu}) visit(KVMIXBUS_AUDIO, mask, 0);
  } else {
    visit(KVMIXBUS_AUDIO, 0x03, 0);
  }
  return m;
}

LONG PlayGraph_TrimTrackBuffers(tKVPROJECT* project) {
  tKVPLAYGRAPH* g = g_playGraph;
  if (!g || !g->started || (!g->buses && !g->fxBuses && !g->pairs)) return 1;
  bool stop = false;
  PlayGraph_ForEachAudioTrack(project, [&](tKVTRACK* track) {
    if (stop) return;
    LONGLONG m = PlayGraph_MinTrackProgress(g, project, track);
    if (m == kPlayGraphNoProgress) return;
    tKVTRACKPLAY* play = TrackPlay_Get(track);
    if (play) m = std::min(m, play->renderedPosition);
    CFrameRing* ring = play ? play->buffer : nullptr;
    if (ring) {
      if (g->maxBufferFrames > 0) m = std::max(m, ring->GetEnd() - g->maxBufferFrames);
      ring->Discard(m);
      return;
    }
    if (!g->format || FAILED(PlayGraph_MakeBuffer(track, g, g->format))) {
      stop = true;
      return;
    }
    TrackPlay_Get(track)->buffer->Reset(std::max<LONGLONG>(m, 0));
  });
  return 0;
}

// ---- track resets ----

void PlayGraph_ResetTrackMarks(tKVPROJECT* project) {
  PlayGraph_ForEachAudioTrack(project, [](tKVTRACK* track) {
    if (tKVTRACKPLAY* play = TrackPlay_Get(track)) {
      play->silenceStart = kTrackPlayNone;
      play->audioEnd = kTrackPlayNone;
      play->resetFlag = 0;
    }
  });
}

void PlayGraph_ResetEventSources(tKVPLAYGRAPH* graph) {
  tKVPROJECT* p = graph && graph->project ? graph->project : Project_GetCurrent();
  PlayGraph_ForEachAudioTrack(p, [](tKVTRACK* track) { TrackPlay_ResetSources(track); });
}

void PlayGraph_ResetTracks(tKVPLAYGRAPH*, tKVPROJECT* project) {
  PlayGraph_ForEachAudioTrack(project, [](tKVTRACK* track) { PlayGraph_ResetReadAhead(track); });
}

HRESULT PlayGraph_PrepareTrackBuffers(tKVPLAYGRAPH* graph, tKVPROJECT* project, const WAVEFORMATEX* format) {
  HRESULT hr = S_OK;
  PlayGraph_ForEachAudioTrack(project, [&](tKVTRACK* track) {
    if (FAILED(hr)) return;
    hr = PlayGraph_MakeBuffer(track, graph, format);
    if (SUCCEEDED(hr)) hr = TrackPlay_PrepareSources(track);
    if (SUCCEEDED(hr)) {
      // The buffer restarts at 0, and so does what it holds: a rendered
      // position left from the last run would mix stale frames.
      tKVTRACKPLAY* play = TrackPlay_Get(track);
      play->buffer->Reset(0);
      play->renderedPosition = 0;
      play->nonFiniteSilenced.store(0, std::memory_order_relaxed);
      play->effectLatency = 0;
    }
  });
  return hr;
}

HRESULT PlayGraph_StartTrackGraphs(tKVPLAYGRAPH*, tKVPROJECT* project, const WAVEFORMATEX* format, BOOL start,
                                   LONGLONG position) {
  HRESULT hr = S_OK;
  PlayGraph_ForEachAudioTrack(project, [&](tKVTRACK* track) {
    if (SUCCEEDED(hr) || !start) {
      const HRESULT one = TrackFx_StartStop(project, track, format, start, position, FALSE);
      if (SUCCEEDED(hr)) hr = one;
    }
  });
  if (start || !project) return hr;
  // Tracks removed while playing still hold their graphs until stopped.
  if (tKVLIST* removed = Project_GetRemovedTrackList(project)) {
    for (LONG i = 0; i < removed->count; ++i) {
      tKVTRACK* track = static_cast<tKVTRACK**>(removed->items)[i];
      if (track && track->streamKind == KVSTREAM_AUDIO && track->mixer.fxGraph)
        TrackFx_StartStop(project, track, format, FALSE, 0, FALSE);
    }
  }
  return hr;
}

// ---- start, restart, stop, tick ----

HRESULT PlayGraph_Start(tKVPLAYGRAPH* g, tKVPROJECT* project, const WAVEFORMATEX* format, LONGLONG position,
                        BOOL wait) {
  if (!g || !format) return E_POINTER;
  // Settings are read here, not per pull.
  g->initialBufferFrames = static_cast<LONG>(ProjPrefs_GetDword(kPrefTrackBufferInitialSize));
  g->maxBufferFrames = static_cast<LONG>(ProjPrefs_GetDword(kPrefMaximumTrackBufferSize));
  g->prebufferFrames = static_cast<LONG>(ProjPrefs_GetDword(kPrefAmountToPrebufferOnPlaybackStart));
  g->alwaysWait = ProjPrefs_GetDword(kPrefAlwaysWaitForDiskReads);
  g->defaultStretchMode = ProjPrefs_GetDword(kPrefDefaultStretchMode);
  // Stored as signed numbers: a negative one means no window, not four billion ms.
  g->readBehindMs = static_cast<DWORD>(std::max<LONGLONG>(0, ProjPrefs_GetInt64(kPrefReadBehindMs)));
  g->readAheadMs = static_cast<DWORD>(std::max<LONGLONG>(0, ProjPrefs_GetInt64(kPrefReadAheadMs)));
  PlayGraph_ResetTrackMarks(project);
  HRESULT hr = PlayGraph_AllocBusProgress(g);
  PlayGraph_SetFormat(project, format);
  if (SUCCEEDED(hr)) hr = PlayGraph_PrepareTrackBuffers(g, project, format);
  if (SUCCEEDED(hr)) hr = PlayGraph_PrepareReadAhead(g, project);
  if (SUCCEEDED(hr)) hr = PlayGraph_StartTrackGraphs(g, project, format, TRUE, position);
  if (FAILED(hr)) {
    // A track that could not be prepared would play silent or cut: the
    // start fails with its reason and what was made is taken down again.
    g->prepared = g->started = 1;
    PlayGraph_Stop(g, FALSE);
    return hr;
  }
  PlayGraph_SetFormat(project, format);
  PlayGraph_ResetEventSources(g);
  PlayGraph_ResetTracks(g, project);
  PlayGraph_ScheduleReadAhead(g_playState, project, format, 1.0, position, g->prebufferFrames, nullptr);
  if (tKVREADER* reader = Reader_Get()) Reader_Issue(reader, TRUE);
  g->prepared = 1;
  g->started = 1;
  g->startPosition = position;
  if (wait) {
    if (tKVREADER* reader = Reader_Get()) Reader_Drain(reader, INFINITE);
  }
  return S_OK;
}

HRESULT PlayGraph_Restart(tKVPLAYGRAPH* g, tKVPROJECT* project, const WAVEFORMATEX* format, LONGLONG position) {
  PlayGraph_ResetTracks(g, project);
  PlayGraph_ScheduleReadAhead(g_playState, project, format, 1.0, position, g ? g->prebufferFrames : 0, nullptr);
  if (tKVREADER* reader = Reader_Get()) Reader_Issue(reader, TRUE);
  return S_OK;
}

HRESULT PlayGraph_Stop(tKVPLAYGRAPH* g, BOOL onlyWhenPlaying) {
  if (!g) return S_OK;
  tKVREADER* reader = Reader_Get();
  if (g->started && g->prepared) {
    if (reader) Reader_Flush(reader, FALSE);
    PlayGraph_StartTrackGraphs(g, g->project, g->format, FALSE, 0);
    PlayGraph_ResetEventSources(g);
    PlayGraph_ResetTracks(g, Project_GetCurrent());
    if (reader) Reader_DropStream(reader, nullptr);
    PlayGraph_FreeBusProgress(g);
    g->prepared = g->started = 0;
  } else if (!onlyWhenPlaying) {
    if (reader) Reader_Flush(reader, FALSE);
    PlayGraph_ResetTracks(g, Project_GetCurrent());
    if (reader) Reader_DropStream(reader, nullptr);
  }
  return S_OK;
}

HRESULT PlayGraph_Tick(tKVPLAYSTATE* state, tKVPROJECT* project, LONGLONG, const tKVPORTREQUEST* request) {
  if (!state) return S_OK;
  if (request) FxTempo_SetHostTempo(request);
  if (request && (request->requestFlags & kPlaySyncFlags) == kPlaySyncFlags && request->tempo > 0.0 &&
      request->infoTicksPerQuarter != 0) {
    state->syncPosition += state->lastBlockLength;
    state->lastBlockLength = 0;
    const double frames = static_cast<double>(request->infoSignature) / request->tempo *
                          static_cast<double>(request->format.nSamplesPerSec) * 60.0 /
                          static_cast<double>(request->infoTicksPerQuarter);
    const LONGLONG host = static_cast<LONGLONG>(frames);
    if (request->tempo != state->hostTempo) {
      state->hostTempo = request->tempo;
      state->syncPosition = host;
    } else {
      const int32_t drift = static_cast<int32_t>(static_cast<DWORD>(host) - static_cast<DWORD>(state->syncPosition));
      if (drift > 5 || drift < -5) state->syncPosition = host;
    }
  }
  ++state->tickCount;
  state->firstPull = 1;
  if (state->tickCount > 2) {
    PlayGraph_TickBusProgress(g_playGraph);
    PlayGraph_TrimTrackBuffers(project);
  }
  return S_OK;
}

void PlayGraph_DetachMedia(tKVPLAYGRAPH* g) {
  if (!g) return;
  g->project = Project_GetCurrent();
  if (!g->project) return;
  PlayGraph_ResetEventSources(g);
  PlayGraph_ForEachAudioTrack(g->project, [](tKVTRACK* track) { PlayGraph_ResetReadAhead(track); });
}

void AudioReader_CancelAll() {
  if (tKVREADER* reader = Reader_Get()) Reader_Flush(reader, FALSE);
}

void Engine_NullCallbackA(tKVTRACK*, DWORD) {}
void Engine_NullCallbackB(tKVTRACK*, DWORD) {}
