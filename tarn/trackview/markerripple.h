// Markers and tempo changes following time inserted into or deleted from
// the project, and a marker's position in ticks.
#pragma once

#include "platform/types.h"

struct tKVPROJECT;
struct tKVTRACKVIEW;
struct _kvtarnmarker;

// Position in ticks: the position, or its time through the tempo map for a
// time-anchored marker.
LONGLONG Marker_GetTicks(const _kvtarnmarker* marker, tKVPROJECT* project);
// Time [position, position + length) inserted (or deleted) in ticks: the
// four marker lists and the tempo changes move, grow, shrink or go. One
// undo step unless the caller holds one; nonzero when anything changed.
int Markers_RippleTime(tKVTRACKVIEW* view, LONGLONG position, LONGLONG length, BOOL insert, BOOL inOuterStep);
