// Per-track playback records, their event sources and the read-ahead the
// graph drives for them.
#include <algorithm>
#include <cstring>
#include <new>

#include "platform/memory.h"
#include "project/project.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/core/errors/kvresult.h"
#include "playback/eventsource.h"
#include "playback/readahead.h"
#include "playback/reader.h"
#include "playback/trackbuffer.h"
#include "playback/trackgraph_internal.h"
#include "playback/trackmix.h"
#include "tarnk/engine/rendercontext.h"
#include "tracks/media.h"

namespace {

// Installed as the track's callback. Its address also lets TrackPlay_Free recognise the callback
// as its own.
void TrackPlay_OnDestroy(tKVTRACK* track) { TrackPlay_Free(track); }

}  // namespace

// Returns the existing record or makes one, and null when memory runs out. A callback already on
// the track is left in place.
tKVTRACKPLAY* TrackPlay_Ensure(tKVTRACK* track) {
  if (tKVTRACKPLAY* play = TrackPlay_Get(track)) return play;
  auto* play = new (std::nothrow) tKVTRACKPLAY{};
  if (!play) return nullptr;
  play->silenceStart = kTrackPlayNone;
  // Zero would not do as the unset value: PlayGraph_FillTrack takes an audioEnd at or before the
  // bus progress as the end of the track's sound and would mix nothing.
  play->audioEnd = kTrackPlayNone;
  play->readAhead.segmentCache[0] = play->readAhead.segmentCache[1] = -1;
  track->engineState = play;
  if (!track->callback) track->callback = &TrackPlay_OnDestroy;
  return play;
}

// The record owns its ring, event sources and read-ahead state, so they go before the record
// itself. A track without a record is left as it is.
void TrackPlay_Free(tKVTRACK* track) {
  tKVTRACKPLAY* play = TrackPlay_Get(track);
  if (!play) return;
  if (play->buffer) play->buffer->Destroy(1);
  for (CEventSource*& s : play->sources) {
    EventSource_Delete(s);
    s = nullptr;
  }
  ReadAhead_FreeTrack(&play->readAhead);
  delete play;
  track->engineState = nullptr;
  // A callback that someone else installed stays.
  if (track->callback == &TrackPlay_OnDestroy) track->callback = nullptr;
}

// Moves each track's flag from 1, set by PlayPull_SilenceNonFinite, to 2, so a track is named once
// for as long as its record lives. Returns how many tracks were named by this call.
LONG TrackPlay_NoteSilencedTracks(tKVPROJECT* project) {
  LONG named = 0;
  PlayGraph_ForEachAudioTrack(project, [&named](tKVTRACK* track) {
    tKVTRACKPLAY* play = TrackPlay_Get(track);
    // Set afresh for each track, because a failed exchange overwrites it with the value it found.
    DWORD silenced = 1;
    if (!play || !play->nonFiniteSilenced.compare_exchange_strong(silenced, 2, std::memory_order_relaxed)) return;
    // The details are started only at the first track found, so a call that finds none leaves them
    // alone.
    if (named++ == 0) KvErrorHandler_DetailsInit();
    const LPCWSTR name = Track_GetName(track);
    KvErrorHandler_DetailsAddString(KVERR_FILECORRUPT, u"Track \"%s\": samples that are not numbers were silenced.",
                                    name ? name : u"");
  });
  return named;
}

void TrackBuffer_Set(tKVTRACK* track, CFrameRing* ring) {
  if (!ring) {
    // The ring is detached first, otherwise TrackPlay_Free would destroy it; passing null gives up
    // the whole record but not the ring.
    if (tKVTRACKPLAY* play = TrackPlay_Get(track)) play->buffer = nullptr;
    TrackPlay_Free(track);
    return;
  }
  if (tKVTRACKPLAY* play = TrackPlay_Ensure(track)) play->buffer = ring;
}

// Can be called again: only missing sources are created, and those made before a failure stay in
// the record for the next call.
HRESULT TrackPlay_PrepareSources(tKVTRACK* track) {
  tKVTRACKPLAY* play = TrackPlay_Ensure(track);
  if (!play) return E_OUTOFMEMORY;
  for (CEventSource*& s : play->sources)
    if (!s) KV_RETURN_IF_FAILED(EventSource_Create(&s));
  const tKVPLAYGRAPH* g = PlayGraph_Get();
  // Until the graph has a format the sources exist but are not prepared.
  if (g && g->format) {
    tKVSOURCEPREPARE prep{};
    prep.outputFormat = *g->format;
    // The track's own stretch mode counts only when it is of this type and keeps its pitch;
    // otherwise the graph's default is used.
    prep.stretchMethod = static_cast<INT32>(
        track->type == KVTRACKTYPE_METERLOOMED && (track->flags & KVTRACKF_KEEPPITCH) ? track->mixer.stretchMode
                                                                                      : g->defaultStretchMode);
    prep.loops = track->type == KVTRACKTYPE_LOOP;
    // A stream that could not be opened (its header refused) is never read:
    // its rate and channels size nothing.
    const tKVMEDIASTREAM* stream = track->media ? Media_FindStream(track->media, KVSTREAM_AUDIO) : nullptr;
    if (stream && !(stream->flags & KVMEDIASTREAMF_UNAVAILABLE)) {
      WAVEFORMATEX media;
      std::memcpy(&media, stream->format, sizeof media);
      // The wider of the two formats sets the size: mono media with stereo output needs 2
      // channels, six-channel media needs 6.
      prep.maxChannels = std::max(media.nChannels, g->format->nChannels);
      prep.maxMediaRate = media.nSamplesPerSec;
    }
    for (CEventSource* s : play->sources) KV_RETURN_IF_FAILED(EventSource_Prepare(s, &prep));
    // The pulls' scratch covers large device blocks of this track's pieces.
    constexpr LONG kPreparedFrames = 8192;
    if (g->scratch)
      KV_RETURN_IF_FAILED(SourceScratch_Reserve(g->scratch, SourceScratch_BytesFor(&prep, kPreparedFrames)));
  }
  // A list already begun is kept; PlayGraph_ResetReadAhead is what begins it anew.
  return play->readAhead.list ? S_OK : ReadAhead_BeginList(&play->readAhead.list, KVREADAHEAD_CLASS);
}

void TrackPlay_ResetSources(tKVTRACK* track) {
  if (tKVTRACKPLAY* play = TrackPlay_Get(track))
    for (CEventSource* s : play->sources)
      if (s) EventSource_Reset(s);
}

// Forgets how far the track was read ahead and which segments were cached, putting the cache back
// to the -1 that TrackPlay_Ensure starts with.
void PlayGraph_ResetReadAhead(tKVTRACK* track) {
  tKVTRACKPLAY* play = TrackPlay_Get(track);
  if (!play) return;
  play->readAhead.horizon = 0;
  play->readAhead.segmentCache[0] = play->readAhead.segmentCache[1] = -1;
  ReadAhead_BeginList(&play->readAhead.list, KVREADAHEAD_CLASS);
}

// The array only grows: with room for 8 entries, 5 tracks change nothing. Old contents are not
// copied, since PlayGraph_ScheduleReadAhead fills the entries again on each pass.
HRESULT PlayGraph_PrepareReadAhead(tKVPLAYGRAPH* g, tKVPROJECT* project) {
  LONG n = 0;
  PlayGraph_ForEachAudioTrack(project, [&n](tKVTRACK*) { ++n; });
  if (n <= g->readAheadCapacity) return S_OK;
  auto* entries = new (std::nothrow) tKVREADAHEADENTRY[n]();
  if (!entries) return E_OUTOFMEMORY;
  // Released only once the new array exists, so running out of memory leaves the graph with its
  // old entries and a matching capacity.
  delete[] g->readAhead;
  g->readAhead = entries;
  g->readAheadCapacity = n;
  return S_OK;
}

void PlayGraph_FreeReadAhead(tKVPLAYGRAPH* g) {
  delete[] g->readAhead;
  g->readAhead = nullptr;
  // Must drop with the array, or the next prepare would take the missing array for one that is
  // large enough.
  g->readAheadCapacity = 0;
}

BOOL Track_IsInaudible(const tKVPLAYGRAPH* g, const tKVTRACK* track) {
  const LONG fxBuses = static_cast<LONG>(g->fxBusCount);
  // busCount includes the main bus, so 4 buses mean 3 sub-buses, and 0 must not become -1.
  // PlayGraph_MixBus derives the same numbers.
  const LONG subBuses = g->busCount > 0 ? static_cast<LONG>(g->busCount) - 1 : 0;
  return Track_CountRoutes(track, fxBuses, subBuses, g->mixerType) == 0;
}

// Gathers one entry per audio track and the settings of the pass, then hands both to the
// scheduler. Without a graph, entries, format or reader nothing is scheduled.
void PlayGraph_ScheduleReadAhead(tKVPLAYSTATE* state, tKVPROJECT* project, const WAVEFORMATEX* format, double speed,
                                 LONGLONG position, LONGLONG extension, const tKVPORTREQUEST* request) {
  tKVPLAYGRAPH* g = PlayGraph_Get();
  tKVREADER* reader = Reader_Get();
  if (!g || !g->readAhead || !format || !reader) return;
  LONG count = 0;
  // Tracks added since playback was prepared wait for the next start.
  PlayGraph_ForEachAudioTrack(project, [&](tKVTRACK* track) {
    tKVTRACKPLAY* play = TrackPlay_Get(track);
    if (!play || count >= g->readAheadCapacity) return;
    // The index advances only for tracks that have a record, so the entries used are contiguous
    // and count is their number.
    tKVREADAHEADENTRY& e = g->readAhead[count++];
    e.state = track->segments ? &play->readAhead : nullptr;
    e.segments = track->segments;
    e.inaudible = Track_IsInaudible(g, track);
    // Copied on each pass because the latency changes as effects hold frames back.
    e.effectLatency = play->effectLatency;
    e.keepsPitch = track->type == KVTRACKTYPE_METERLOOMED && (track->flags & KVTRACKF_KEEPPITCH);
  });
  tKVREADAHEADPASS pass{};
  pass.reader = reader;
  pass.outputFormat = *format;
  pass.speed = speed;
  pass.position = position;
  // Narrowed to 32 bits by clamping: a negative extension becomes 0 and a huge one stops at the
  // maximum instead of wrapping.
  pass.extension = static_cast<LONG>(std::clamp<LONGLONG>(extension, 0, 0x7FFFFFFF));
  pass.lookAhead = g->lookAhead;
  // Zero in the graph means not set, and the default applies.
  pass.readBehindMs = g->readBehindMs ? g->readBehindMs : KVREADAHEAD_BEHIND_MS;
  pass.readAheadMs = g->readAheadMs ? g->readAheadMs : KVREADAHEAD_AHEAD_MS;
  pass.loop = g->loop.looping ? &g->loop : nullptr;
  // All the sync bits must be set, the same test as PlayPull_Sync, so the pull and its read-ahead
  // agree.
  pass.synced = request && (request->requestFlags & kPlaySyncFlags) == kPlaySyncFlags;
  pass.hostTempo = state ? state->hostTempo : 0.0;
  ReadAhead_Schedule(&pass, g->readAhead, count);
}
