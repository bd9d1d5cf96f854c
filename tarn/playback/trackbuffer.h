// What the playback graph keeps per audio track while it plays: the frame
// ring holding the track's rendered frames, the two event sources of
// segment rendering and the marks that say where the track went silent.
// The track's engine state word points at it.
#pragma once

#include <atomic>

#include "playback/framering.h"
#include "playback/readahead.h"
#include "tracks/track.h"

class CEventSource;

inline constexpr LONGLONG kTrackPlayNone = -1;  // all ones: no position

struct tKVTRACKPLAY {
  CFrameRing* buffer;
  LONGLONG effectLatency;     // frames given to the effects and not yet returned
  DWORD effectsSkipped;       // at the last fill
  CEventSource* sources[2];   // the current and the next piece's source
  LONGLONG silenceStart;      // buffer position where the segments turned silent, or none
  LONGLONG audioEnd;          // buffer position after which nothing comes, or none
  DWORD resetFlag;            // re-anchor the buffer at the next fill
  LONGLONG renderedPosition;  // bus-timeline frames of finished audio in the buffer
  tKVREADAHEADTRACK readAhead;
  // 0 until a block of the track held a NaN or infinite sample and was
  // silenced (the pull sets 1), 2 once that was reported; every start of the
  // graph begins again at 0.
  std::atomic<DWORD> nonFiniteSilenced{0};
};

inline tKVTRACKPLAY* TrackPlay_Get(const tKVTRACK* track) { return static_cast<tKVTRACKPLAY*>(track->engineState); }
// The record, made on first use (null when memory runs out). Destroying the
// track frees it with its buffer and sources.
tKVTRACKPLAY* TrackPlay_Ensure(tKVTRACK* track);
// Frees the record, its buffer and its sources.
void TrackPlay_Free(tKVTRACK* track);

// True once a block of the track was silenced for a NaN or infinite sample.
inline bool TrackPlay_NonFiniteSilenced(const tKVTRACK* track) {
  const tKVTRACKPLAY* play = TrackPlay_Get(track);
  return play && play->nonFiniteSilenced.load(std::memory_order_relaxed) != 0;
}

// Names every track of `project` silenced for NaN or infinite samples since
// the graph started and not named yet, each once, in the error details
// (KVERR_FILECORRUPT; the first opens them anew). Returns how many it named:
// the caller's error box or failed job then shows them.
LONG TrackPlay_NoteSilencedTracks(tKVPROJECT* project);

inline CFrameRing* TrackBuffer_Get(const tKVTRACK* track) {
  const tKVTRACKPLAY* play = TrackPlay_Get(track);
  return play ? play->buffer : nullptr;
}
// Hands the track a buffer the caller owns; null drops the record without
// destroying what it held (tests that own their rings).
void TrackBuffer_Set(tKVTRACK* track, CFrameRing* ring);
