// Helpers the graph's files share.
#pragma once

#include "playback/trackgraph.h"
#include "project/project.h"
#include "tracks/track.h"
#include "tarnk/core/containers/list.h"

// Calls f for every audio track of the project's track list, in order.
template <class F>
void PlayGraph_ForEachAudioTrack(tKVPROJECT* project, F&& f) {
  tKVLIST* list = project ? project->tracks : nullptr;
  if (!list) return;
  void** items = static_cast<void**>(list->items);
  for (LONG i = 0; i < list->count; ++i) {
    auto* track = static_cast<tKVTRACK*>(items[i]);
    if (track && track->streamKind == KVSTREAM_AUDIO) f(track);
  }
}

// The track's two event sources: made when playback is prepared (on the
// GUI side, so a pull never allocates them) and reset when the graph stops.
HRESULT TrackPlay_PrepareSources(tKVTRACK* track);
void TrackPlay_ResetSources(tKVTRACK* track);

// The media read-ahead as the graph drives it.
void PlayGraph_ScheduleReadAhead(tKVPLAYSTATE* state, tKVPROJECT* project, const WAVEFORMATEX* format, double speed,
                                 LONGLONG position, LONGLONG extension, const tKVPORTREQUEST* request);
void PlayGraph_ResetReadAhead(tKVTRACK* track);
// The read-ahead entries of the graph: one per audio track, made when
// playback is prepared.
HRESULT PlayGraph_PrepareReadAhead(tKVPLAYGRAPH* graph, tKVPROJECT* project);
void PlayGraph_FreeReadAhead(tKVPLAYGRAPH* graph);
// Whether every route of the track (effect-bus and sub-bus sends, the main
// output) has zero gain in the graph's mixer: such a track is not read ahead.
BOOL Track_IsInaudible(const tKVPLAYGRAPH* graph, const tKVTRACK* track);
