// Where a track's rendered frames live while it plays: the playback graph
// keeps one frame ring per audio track in the track's engine state word.
#pragma once

#include "playback/framering.h"
#include "project/track.h"

inline CFrameRing* TrackBuffer_Get(const tKVTRACK* track) { return static_cast<CFrameRing*>(track->engineState); }
inline void TrackBuffer_Set(tKVTRACK* track, CFrameRing* ring) { track->engineState = ring; }
