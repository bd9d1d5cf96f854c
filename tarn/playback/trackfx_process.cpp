/*
 * Runs a track's effects during playback by one of two routes: a filter graph when the track's
 * mixer has filters, otherwise the plug-ins called one after another. TrackFx_StartStop picks the
 * route and starts or stops it, and TrackFx_Process works in place on the frames in the track's
 * ring. A graph may hold frames back, and TrackFx_DrainPending fetches those later. Each entry
 * carries its own position, elapsed time and tempo, which are set before its audio is processed.
 * Plug-in and graph calls run under a guard; a fault marks the entry or the whole graph, and
 * resetFlag asks the next fill to re-anchor the buffer.
 */
#include "playback/trackfx_process.h"

#include <algorithm>
#include <atomic>

#include "platform/dshow/dshow.h"
#include "playback/playctl.h"
#include "playback/trackbuffer.h"
#include "playback/trackgraph_internal.h"
#include "project/project.h"
#include "tarnk/engine/looparith.h"
#include "tarnk/fxhost/trackgraph.h"
#include "tracks/fxauto.h"
#include "tracks/tempomap.h"
#include "tracks/trackfx.h"
#include "tarnk/core/errors/kvresult.h"
#include "tracks/trackfx_guard.h"

namespace {

std::atomic<BOOL> g_trackFxSkipAll{FALSE};

constexpr LONG kTrackFxMaxFilters = KVFX_MAXENTRIES;
constexpr LONGLONG kTrackFxDefaultLookAhead = 1000000;  // 100 ms

// Converts to 100 ns units, rounded to the nearest: one frame at 44100 Hz is 226.76 and becomes
// 227. A rate of 0 gives 0 rather than a division by zero.
LONGLONG TrackFx_FramesToTime(LONGLONG frames, DWORD rate) {
  return rate ? static_cast<LONGLONG>(static_cast<double>(frames) / rate * 10000000.0 + 0.5) : 0;
}

tKVFXENTRY* TrackFx_Entry(tKVTRACK* track, LONG i) { return Track_GetFxEntry(track, i); }

LONG TrackFx_Count(const tKVTRACK* track) { return std::max<LONG>(0, Track_GetFxCount(track)); }

// A plug-in call during playback: only access violations are caught there,
// and the entry that faulted is left alone from then on.
template <class F>
bool TrackFx_Call(tKVFXENTRY* entry, const char* operation, F&& f) {
  // Only a caught fault makes this false. A plug-in that returns a failure code still counts as
  // called, so callers capture the HRESULT themselves.
  if (TrackFx_Guarded(operation, f, TRUE)) return true;
  entry->faulted = 1;
  return false;
}

// Detaches the plug-in from any reference clock. The filter reference is dropped inside the guard
// because Release runs plug-in code too.
void TrackFx_ClearClock(tKVFXENTRY* entry) {
  PlatComPtr<IBaseFilter> filter;
  if (!entry->plugIn) return;
  TrackFx_Call(entry, "SetSyncSource", [&] {
    if (SUCCEEDED(entry->plugIn->QueryInterface(IID_IBaseFilter, filter.putVoid())) && filter) {
      filter->SetSyncSource(nullptr);
      filter = nullptr;
    }
  });
}

// Stops a started entry (its automation, its host, the plug-in).
HRESULT TrackFx_StopEntry(tKVTRACK* track, tKVFXENTRY* entry) {
  // A faulted plug-in is not called again, but its automation is still flushed and its host reset.
  // KVFXF_TRANSIENT marks a started entry on the list route; clearing it makes the next use start
  // the entry anew.
  HRESULT hr = S_OK;
  FxAutomation_FlushTrackFx(track, entry, entry->index);
  FxEntry_HostReset(entry);
  if (entry->plugIn && !entry->faulted) TrackFx_Call(entry, "Stop", [&] { hr = entry->plugIn->Stop(); });
  entry->flags &= ~KVFXF_TRANSIENT;
  return hr;
}

void TrackFx_DropGraph(tKVTRACK* track) {
  Track_ReleaseFxGraph(track);
  Track_AttachFxHosts(track);
}

// Builds and starts the graph that track->mixer.fxGraph already points at. On failure the graph is
// closed and dropped here, so the caller has nothing to undo.
HRESULT TrackFx_StartGraph(tKVTRACK* track, const WAVEFORMATEX* format) {
  IKvTrkGraph* g = track->mixer.fxGraph;
  const tKVPLAYGRAPH* pg = PlayGraph_Get();
  // The graph sizes its sample buffers by this interval: without a look-ahead
  // from the mixer it takes a tenth of a second rather than empty buffers.
  const LONGLONG lookAhead = pg && pg->lookAhead > 0 ? pg->lookAhead : kTrackFxDefaultLookAhead;
  PlatComPtr<IKVGraphBuilder> builder;
  HRESULT hr = E_FAIL;
  const bool clean = TrackFx_Guarded(
      "StartGraph",
      [&] {
        hr = g->Init(format, lookAhead, nullptr, TempoMapIsFixedTempo());
        if (FAILED(hr)) return;
        g->SetHostCallback(&FxAutomation_TrackGraphCallback, track);
        g->SetNotify(&Engine_TrackFxNotify, track);
        hr = g->GetGraph(builder.put());
        if (FAILED(hr) || !builder) {
          hr = FAILED(hr) ? hr : E_FAIL;
          return;
        }
        LONG maximum = kTrackFxMaxFilters;
        builder->SetProperty(KVGRAPH_PROP_MAXIMUM, &maximum);
        // Entries without a filter are passed over; the first filter the graph refuses ends the
        // loop and fails the start.
        for (LONG i = 0; i < TrackFx_Count(track) && SUCCEEDED(hr); ++i) {
          tKVFXENTRY* e = TrackFx_Entry(track, i);
          PlatComPtr<IBaseFilter> filter(e->filter);
          if (!filter && e->plugIn) e->plugIn->QueryInterface(IID_IBaseFilter, filter.putVoid());
          if (!filter) continue;
          hr = builder->AddFilter(filter.get(), nullptr);
        }
        if (FAILED(hr)) return;
        builder->SetSkipBypassed(TrackFx_GraphBuilderFlag());
        PlatComPtr<IKvEnumPlugIns> plugIns;
        if (SUCCEEDED(builder->EnumPlugIns(plugIns.put())) && plugIns) {
          PlatComPtr<IKvFilterWrapper> wrapper;
          ULONG fetched = 0;
          for (LONG i = 0; plugIns->Next(1, wrapper.put(), &fetched) == S_OK && fetched == 1; ++i) {
            // The i-th filter is the i-th entry that has one.
            LONG seen = -1;
            for (LONG k = 0; k < TrackFx_Count(track); ++k) {
              tKVFXENTRY* e = TrackFx_Entry(track, k);
              if ((e->filter || e->plugIn) && ++seen == i) {
                // An entry that faulted earlier is bypassed like one the user switched off, so a
                // new graph does not run it again.
                wrapper->SetBypass((e->flags & KVFXF_BYPASSED) || e->faulted);
                break;
              }
            }
          }
          plugIns = nullptr;
        }
        // The builder and the enumerator are let go before the graph starts, while the guard still
        // covers their release.
        builder = nullptr;
        TrackFx_ResetFpuIfAsked();
        hr = g->Start(0);
      },
      TRUE);
  if (clean && SUCCEEDED(hr)) return S_OK;
  if (!clean) {
    hr = KVERR_EXCEPTION;
    builder = nullptr;  // abandoned half-way: forgotten, not released
  }
  builder = nullptr;
  // Closing gets a guard of its own, since a graph that failed half-way may fault again. Its
  // outcome is ignored: the caller gets the error that stopped the start.
  TrackFx_Guarded("CloseGraph", [&] { g->Uninit(); }, TRUE);
  TrackFx_DropGraph(track);
  return hr;
}

}  // namespace

// The context is the track that TrackFx_StartGraph registered. Only the lowest bit of the value is
// used, and other codes are ignored.
LONG Engine_TrackFxNotify(IKvTrkGraph*, UINT code, void* context, LONG value) {
  if (code == KVTRK_NOTIFY_OUTPUT && context) Track_SetGraphRebuild(static_cast<tKVTRACK*>(context), value & 1);
  return 0;
}

void TrackFx_SetSkipAll(BOOL skip) { g_trackFxSkipAll = skip ? TRUE : FALSE; }
// Relaxed order is enough because the flag stands alone and publishes no other data.
BOOL TrackFx_SkipAll() { return g_trackFxSkipAll.load(std::memory_order_relaxed); }

// Null and non-audio tracks succeed without any work. Starting on the graph route always makes a
// new graph, while starting on the list route skips entries that are already running.
// TrackFx_Restart calls this with the project's write lock held.
HRESULT TrackFx_StartStop(tKVPROJECT*, tKVTRACK* track, const WAVEFORMATEX* format, BOOL start, LONGLONG,
                          BOOL keepList) {
  if (!track || track->streamKind != KVSTREAM_AUDIO) return S_OK;
  if (tKVTRACKPLAY* play = TrackPlay_Get(track)) {
    // A fresh start holds no frames in the effects; a count left over would shift the position at
    // which TrackFx_Process reads the ring.
    play->effectLatency = 0;
    play->effectsSkipped = 0;
  }
  TrackFx_RefreshSettings();
  // An existing graph also selects this route, so it is still stopped and released after the last
  // filter has been removed from the track.
  if (track->mixer.filterCount > 0 || track->mixer.fxGraph) {
    if (start) {
      if (!format) return E_POINTER;
      // A graph fault lasts only until the next start; faults of single entries are not cleared
      // here.
      track->mixer.fxGraphFaulted = 0;
      // A graph left from an earlier start holds its filters already.
      if (IKvTrkGraph* old = track->mixer.fxGraph) {
        TrackFx_Guarded(
            "StopGraph",
            [&] {
              old->Stop();
              old->Uninit();
            },
            TRUE);
        TrackFx_DropGraph(track);
      }
      if (!track->mixer.fxGraph) {
        TrackFx_ResetFpuIfAsked();
        const HRESULT made = KvAudio_CreateTrackGraph(&track->mixer.fxGraph);
        // A success code without a graph still counts as a failure.
        if (!track->mixer.fxGraph) return FAILED(made) ? made : E_FAIL;
      }
      return TrackFx_StartGraph(track, format);
    }
    // If stopping faults, this keeps S_OK, and the graph is dropped all the same.
    HRESULT closed = S_OK;
    if (IKvTrkGraph* g = track->mixer.fxGraph) {
      TrackFx_Guarded(
          "StopGraph",
          [&] {
            g->Stop();
            closed = g->Uninit();
          },
          TRUE);
    }
    TrackFx_DropGraph(track);
    return closed;
  }
  if (keepList) return S_OK;
  HRESULT hr = S_OK;
  const DWORD rate = format ? format->nSamplesPerSec : 0;
  for (LONG i = 0; i < TrackFx_Count(track); ++i) {
    tKVFXENTRY* e = TrackFx_Entry(track, i);
    if (!e->plugIn) continue;
    if (start) {
      if ((e->flags & KVFXF_TRANSIENT) || e->faulted) continue;
      TrackFx_ClearClock(e);
      TrackFx_Call(e, "Start", [&] { hr = e->plugIn->Start(2, rate); });
      e->flags |= KVFXF_TRANSIENT;
    } else if (e->flags & KVFXF_TRANSIENT) {
      hr = TrackFx_StopEntry(track, e);
    }
  }
  // Runs once every started entry has stopped, and also covers entries that were never started.
  if (!start)
    for (LONG i = 0; i < TrackFx_Count(track); ++i)
      if (!TrackFx_Entry(track, i)->faulted) TrackFx_ClearClock(TrackFx_Entry(track, i));
  return hr;
}

// Processes `frames` frames in place and reports in outFrames how many finished frames came out.
// On the graph route that may be fewer; the shortfall stays in the graph, and effectLatency is not
// changed here. The graph route returns 0; the list route returns 1 only if every piece did.
LONG TrackFx_Process(tKVPLAYGRAPH* graph, tKVTRACK* track, LONGLONG sourcePosition, LONGLONG bufferPosition,
                     LONG frames, BOOL discontinuity, BOOL allSilent, LONG* outFrames, BOOL synchronised,
                     double tempo) {
  *outFrames = 0;
  tKVTRACKPLAY* play = TrackPlay_Get(track);
  CFrameRing* ring = play ? play->buffer : nullptr;
  if (!ring || !graph || !graph->format) return 0;
  const WAVEFORMATEX* format = graph->format;
  if (IKvTrkGraph* g = track->mixer.fxGraph) {
    TrackFx_SetPositions(track, sourcePosition, format->nSamplesPerSec, discontinuity, synchronised, tempo);
    // Output has to join on to the finished audio, which ends where the held-back frames begin:
    // with bufferPosition 4800 and 480 frames in the graph, work starts at 4320.
    const LONGLONG graphPosition = bufferPosition - play->effectLatency;
    LONG done = 0, out = 0;
    // The dry frames lie at the rendered position. In place while the graph
    // gives back all it takes; once it holds frames back, the rest is only
    // fed and what it releases is drained in after what came out.
    BOOL feedOnly = FALSE;
    const bool clean = TrackFx_Guarded(
        "ProcessGraph",
        [&] {
          while (done < frames) {
            LONGLONG position = sourcePosition + done;
            LONGLONG length = frames - done;
            // Without external sync each piece is bounded by the loop, so no call runs across the
            // loop point. A bound of zero or less falls back to the remaining frames, which keeps
            // the loop moving.
            if (!synchronised) {
              KVMixer_AdjustforLoop(graph->loop, graph->startPosition, position, 0);
              KVMixer_BoundbyLoop(graph->loop, graph->startPosition, position, length, 0);
              if (length <= 0) length = frames - done;
            }
            void* data = nullptr;
            LONG contiguous = 0;
            // A ring that cannot supply the frames ends the block early with what has come out so
            // far.
            if (FAILED(ring->GetReadPointer(graphPosition + done, &data, &contiguous)) || contiguous <= 0) {
              play->resetFlag = 1;
              return;
            }
            const LONG n = static_cast<LONG>(std::min<LONGLONG>(length, contiguous));
            LONG k = 0;
            if (!feedOnly) {
              k = g->ProcessInPlace(data, static_cast<LONG>(position), n, discontinuity, FALSE);
              if (k < 0) k = 0;
              // Example with 2000 frames in pieces of 1000: the first call returns 600, so the
              // second piece is only fed. If 900 frames are then queued, they are read to
              // graphPosition + 600, out becomes 1500 and 500 stay in the graph.
              if (k < n) feedOnly = TRUE;
            } else {
              g->Process(data, 0, data, static_cast<LONG>(position), n, discontinuity);
            }
            out += k;
            done += n;
            // A jump in position concerns only the first piece; the later ones follow on without a
            // gap.
            discontinuity = FALSE;
          }
          TrackFx_AdvancePositions(track, out);
          if (!feedOnly) return;
          const LONG pending = g->GetQueuedFrames();
          // Never more than the block asked for; any surplus waits in the graph. The target area
          // holds dry frames that were already fed, so overwriting them loses nothing.
          const LONG n = std::min<LONG>(pending, frames - out);
          for (LONG drained = 0; drained < n;) {
            void* data = nullptr;
            LONG contiguous = 0;
            if (FAILED(ring->GetReadPointer(graphPosition + out, &data, &contiguous)) || contiguous <= 0) break;
            const LONG k = g->Read(data, std::min<LONG>(contiguous, n - drained));
            if (k <= 0) break;
            out += k;
            drained += k;
          }
        },
        TRUE);
    if (!clean) {
      // The graph's state is unknown: its held frames are given up, the dry
      // audio plays on, and the buffer is re-anchored at the next fill.
      track->mixer.fxGraphFaulted = 1;
      play->resetFlag = 1;
      out = frames;
    }
    *outFrames = out;
    return 0;
  }
  // The list route works piece by piece wherever the ring or the loop breaks the block. Plug-ins
  // here change the samples in place and hold none back, so no latency is involved.
  LONG done = 0;
  LONG result = 1;
  while (done < frames) {
    void* data = nullptr;
    LONG contiguous = 0;
    if (FAILED(ring->GetReadPointer(bufferPosition + done, &data, &contiguous)) || contiguous <= 0) {
      play->resetFlag = 1;
      *outFrames = 0;
      return 0;
    }
    LONGLONG position = sourcePosition + done;
    LONGLONG length = std::min<LONGLONG>(frames - done, contiguous);
    if (!synchronised) {
      KVMixer_AdjustforLoop(graph->loop, graph->startPosition, position, 0);
      KVMixer_BoundbyLoop(graph->loop, graph->startPosition, position, length, 0);
      if (length <= 0) length = std::min<LONGLONG>(frames - done, contiguous);
    }
    LONG k = 0;
    const LONG r = TrackFx_ProcessList(track, format, position, static_cast<float*>(data), static_cast<LONG>(length),
                                       discontinuity, allSilent, &graph->loop, &k, synchronised, tempo);
    result = result && r;
    // Without progress the loop would never end.
    if (k <= 0) break;
    done += k;
    discontinuity = FALSE;
  }
  *outFrames = done;
  return result;
}

// Passes the buffer through the plug-ins in list order, so each one hears the output of those
// before it. Missing, faulted and bypassed entries leave the audio as it is. The result stays 1
// while each plug-in called answers 1, which also covers an empty list.
LONG TrackFx_ProcessList(tKVTRACK* track, const WAVEFORMATEX* format, LONGLONG position, float* buffer, LONG frames,
                         BOOL discontinuity, BOOL inputSilent, const _tag_looppoint* loop, LONG* outFrames,
                         BOOL synchronised, double tempo) {
  *outFrames = frames;
  const DWORD rate = format ? format->nSamplesPerSec : 0;
  // The tempo is taken once, at the start of the block, and holds for all its frames.
  if (!synchronised) tempo = TrackFx_TempoAt(track, position);
  LONG result = 1;
  for (LONG i = 0; i < TrackFx_Count(track); ++i) {
    tKVFXENTRY* e = TrackFx_Entry(track, i);
    IKvTrackPlugIn* p = e->plugIn;
    if (!p || e->faulted) continue;
    if (e->flags & KVFXF_BYPASSED) {
      // An entry bypassed while playing is stopped, so that switching it back on goes through the
      // start below and begins with a discontinuity.
      if (e->flags & KVFXF_TRANSIENT) TrackFx_StopEntry(track, e);
      continue;
    }
    BOOL entryDiscontinuity = discontinuity;
    if (!(e->flags & KVFXF_TRANSIENT)) {
      HRESULT started = E_FAIL;
      // A fault in Start skips just this entry, whereas a returned failure ends the whole pass.
      if (!TrackFx_Call(e, "Start", [&] { started = p->Start(2, rate); })) continue;
      if (FAILED(started)) return 1;
      e->flags |= KVFXF_TRANSIENT;
      e->lastTempo = 0.0;
      // A plug-in started in mid-playback has no history, so it gets a discontinuity even when the
      // stream itself runs on.
      entryDiscontinuity = TRUE;
    }
    if (entryDiscontinuity) {
      e->position = position;
      e->elapsed = 0;
      FxEntry_HostSetPosition(e, position, format);
    } else if (synchronised) {
      // Measures how far the synchronised source has moved from the entry's own count: at 48000
      // Hz, 48480 against 48000 gives 100000, or 10 ms.
      e->elapsed = TrackFx_FramesToTime(position, rate) - TrackFx_FramesToTime(e->position, rate);
    }
    e->tempo = tempo;
    if (tKVPROJECT* project = track->project) {
      // The project is locked only while automation is applied and is released before the plug-in
      // runs, so a slow Process call does not hold up others waiting for the lock.
      ProjectLock projectLock(project, ProjectLock::kReadFast);
      FxAutomation_ProcessTrackFx(track, e, i, e->position, frames, rate, loop, entryDiscontinuity);
      projectLock.Unlock();
    }
    FxEntry_HostSetRange(e, e->position, frames, format);
    HRESULT k = 1;
    const bool ok = TrackFx_Call(e, "Process", [&] {
      // The tempo is sent after a discontinuity or when the plug-in does not report it as current.
      // TrackFx_SetTempo records the value, so the next test does not send the same tempo twice.
      if (entryDiscontinuity || p->IsTempoCurrent() != 1) TrackFx_SetTempo(e, tempo, entryDiscontinuity);
      if (tempo != e->lastTempo) TrackFx_SetTempo(e, tempo, entryDiscontinuity);
      k = p->Process(buffer, frames, inputSilent);
    });
    if (!ok) continue;
    // Reached only after a call without a fault, so the entry's count covers just the frames it
    // was given.
    e->position += frames;
    // Any answer but 1 means the buffer may now hold sound, so the plug-ins after this one are no
    // longer told that their input is silent.
    if (k != 1) {
      result = 0;
      inputSilent = FALSE;
    }
  }
  return result;
}

// The graph route's counterpart to the bookkeeping in TrackFx_ProcessList, done for all entries
// before the graph runs. Without external sync the entries get a fixed 120 BPM. Unless there is a
// discontinuity, positions stay as they are; TrackFx_AdvancePositions moves them afterwards.
void TrackFx_SetPositions(tKVTRACK* track, LONGLONG position, DWORD sampleRate, BOOL discontinuity,
                          BOOL synchronised, double tempo) {
  if (!synchronised) tempo = 120.0;
  LONGLONG firstElapsed = 0;
  for (LONG i = 0; i < TrackFx_Count(track); ++i) {
    tKVFXENTRY* e = TrackFx_Entry(track, i);
    if (discontinuity) {
      e->position = position;
      e->elapsed = 0;
    } else {
      if (i == 0)
        firstElapsed = synchronised ? TrackFx_FramesToTime(position, sampleRate) -
                                          TrackFx_FramesToTime(e->position, sampleRate)
                                    : 0;
      // The offset is measured once, on the first entry, and shared by the others, since the graph
      // processes them as one unit.
      e->elapsed = firstElapsed;
    }
    e->tempo = tempo;
  }
}

void TrackFx_AdvancePositions(tKVTRACK* track, LONGLONG frames) {
  for (LONG i = 0; i < TrackFx_Count(track); ++i) TrackFx_Entry(track, i)->position += frames;
}

// A faulted graph never has anything pending, because its held frames were given up. A fault
// during the query itself also reads as nothing pending.
BOOL TrackFx_HasPending(tKVTRACK* track) {
  IKvTrkGraph* g = track->mixer.fxGraph;
  if (!g || track->mixer.fxGraphFaulted) return FALSE;
  LONG pending = 0;
  TrackFx_Guarded("Pending", [&] { pending = g->GetQueuedFrames(); }, TRUE);
  return pending > 0;
}

// Moves up to `remaining` held frames from the graph to the end of the finished audio and returns
// how many arrived. Frames read before an error or a fault remain counted.
LONGLONG TrackFx_DrainPending(tKVTRACK* track, LONGLONG remaining) {
  IKvTrkGraph* g = track->mixer.fxGraph;
  tKVTRACKPLAY* play = TrackPlay_Get(track);
  if (!g || !play || !play->buffer || track->mixer.fxGraphFaulted) return 0;
  CFrameRing* ring = play->buffer;
  LONGLONG drained = 0;
  const bool clean = TrackFx_Guarded(
      "Drain",
      [&] {
        const LONGLONG n = std::min<LONGLONG>(g->GetQueuedFrames(), remaining);
        while (drained < n) {
          // Extends the ring only by what is lacking: with renderedPosition 10000, 500 frames to
          // fetch and the ring ending at 10200, it grows by 300.
          const LONGLONG grow = play->renderedPosition + (n - drained) - ring->GetEnd();
          if (grow > 0 && FAILED(ring->Extend(static_cast<LONG>(grow)))) return;
          void* data = nullptr;
          LONG contiguous = 0;
          if (FAILED(ring->GetReadPointer(play->renderedPosition, &data, &contiguous)) || contiguous <= 0) return;
          const LONG k = g->Read(data, static_cast<LONG>(std::min<LONGLONG>(contiguous, n - drained)));
          if (k <= 0) return;
          // Both counters move by the same amount, so renderedPosition + effectLatency stays
          // constant while draining.
          play->effectLatency -= k;
          play->renderedPosition += k;
          drained += k;
        }
      },
      TRUE);
  if (!clean) {
    track->mixer.fxGraphFaulted = 1;
    play->resetFlag = 1;
  }
  return drained;
}

// Falls back to 120 BPM without a project or a tempo. Without a playing graph the rate is 0, so
// the tempo at time 0 is returned.
double TrackFx_TempoAt(tKVTRACK* track, LONGLONG position) {
  const tKVPLAYGRAPH* g = PlayGraph_Get();
  const DWORD rate = g && g->format ? g->format->nSamplesPerSec : 0;
  tKVPROJECT* project = track->project;
  if (!project) return 120.0;
  const LONGLONG time = TrackFx_FramesToTime(position, rate);
  const LONGLONG ticks = TempoMapTimeToTicks(&project->tempoMap, time);
  const DWORD tempo = TempoMapGetTempoAt(&project->tempoMap, ticks);
  if (!tempo) return 120.0;
  // The map stores microseconds per beat. The result is rounded to thousandths: 461538 gives
  // 130.00013 and comes out as 130.
  return static_cast<double>(static_cast<LONGLONG>(60000000.0 / tempo * 1000.0 + 0.5)) * 0.001;
}

// Calls the plug-in without a guard of its own, so it has to be called from inside TrackFx_Call,
// as TrackFx_ProcessList does.
void TrackFx_SetTempo(tKVFXENTRY* entry, double bpm, BOOL discontinuity) {
  if (entry->plugIn) entry->plugIn->SetTempo(discontinuity, bpm);
  entry->lastTempo = bpm;
}

HRESULT TrackFx_Restart(tKVPROJECT* project, tKVTRACK* track) {
  tKVPLAYGRAPH* g = PlayGraph_Get();
  if (!g || !g->format) return S_OK;
  const WAVEFORMATEX format = *g->format;
  // One write lock spans both the stop and the start, so nobody else holding the project lock
  // finds the effects half switched over.
  ProjectLock projectLock(project, ProjectLock::kWrite);
  TrackFx_StartStop(project, track, &format, FALSE, 0, FALSE);
  // Only the result of the start is returned; a failed stop does not keep the effects from
  // starting again.
  const HRESULT hr = TrackFx_StartStop(project, track, &format, TRUE, 0, FALSE);
  // What the effects held is gone: the next fill re-anchors the buffer.
  if (tKVTRACKPLAY* play = TrackPlay_Get(track)) play->resetFlag = 1;
  projectLock.Unlock();
  return hr;
}
