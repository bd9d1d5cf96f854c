// Bulk operations of envelope sets over time ranges, for the edits that
// carry envelope points along: copying a range, shifting, truncating and
// cropping, deleting a range and shifting points after inserted or removed
// time. The preference "Envelope Follow Type" chooses the rules: 0 keeps an
// envelope's shape with interpolated points at a range's edges, 1 and 2
// copy and delete only the points themselves.
#pragma once

#include "platform/types.h"

struct tKVENVELOPESET;
struct tKVENVELOPE;
struct tKVENVPOINT;
struct tKVLIST;
struct tKVPROJECT;
struct tKVTRACK;

// A range of ticks: a point lies in it when start <= tick < start + length.
struct tKVENVRANGE {
  LONGLONG start;
  LONGLONG length;
};
static_assert(sizeof(tKVENVRANGE) == 16, "ranges are 16-byte list items");

// (c / 2 + a * b) / c and a * b / c on 64-bit integers (0 when c is 0).
LONGLONG MulDivRound64(LONGLONG a, LONGLONG b, LONGLONG c);
LONGLONG MulDivTrunc64(LONGLONG a, LONGLONG b, LONGLONG c);

// Copies the envelopes with points (of `id`, or all with -1), shifted by offset.
HRESULT EnvEdit_CopyFrom(tKVENVELOPESET* dest, const tKVENVELOPESET* source, void* owner, LONGLONG offset, LONG id);
// The part of each envelope in [start, start + length] (a negative length:
// to the source's end), beginning at tick 0.
HRESULT EnvEdit_CopyRange(tKVENVELOPESET* dest, const tKVENVELOPESET* source, void* owner, LONGLONG start,
                          LONGLONG length, LONG id);
// Every tick minus offset, with an anchor kept at tick 0.
void EnvEdit_ShiftAll(tKVENVELOPESET* set, LONGLONG offset, LONG id);
void EnvEdit_TruncateAt(tKVENVELOPESET* set, LONGLONG tick);
void EnvEdit_Crop(tKVENVELOPESET* set, LONGLONG start, LONGLONG end, LONG id);
void EnvEdit_DeleteRange(tKVENVELOPESET* set, LONGLONG start, LONGLONG length, LONG id);
// After time was inserted (delta > 0) or removed (delta < 0) at position.
void EnvEdit_ShiftPointsInRange(tKVENVELOPESET* set, LONGLONG position, LONGLONG delta, LONG id);
// The follow type the operations use (the preference, 0..2).
LONG EnvEdit_FollowType();

// --- Clipboard forms (envelope_paste.cpp) ---
// Moves the points so that the earliest lies at 0, adds that tick to start
// and gives the span up to one past the last point (0 when empty).
HRESULT EnvEdit_NormalizeSpan(tKVENVELOPESET* set, LONGLONG* start, LONGLONG* length, LONG id);
// Points in tick order pasted at an offset over the envelope's own: the
// points they land on are overwritten, the others up to the last pasted
// tick deleted.
HRESULT Envelope_PastePoints(tKVENVELOPE* envelope, LONGLONG offset, const tKVENVPOINT* points, LONG count);
// Every source envelope's points pasted into the destination's envelope of
// its id (created when missing); the first failure stops.
HRESULT EnvEdit_PastePoints(tKVENVELOPESET* dest, const tKVENVELOPESET* source, void* owner, LONGLONG offset, LONG id);

// --- Points following moved events (envelope_follow.cpp) ---
// The ranges under the moving events of a track (event flag 0x200000; the
// selected flag for kind 3) by the follow type; a new list of tKVENVRANGE.
HRESULT EnvEdit_BuildEventRanges(tKVLIST** out, tKVTRACK* track, LONG followType, LONG kind);
// The points in the ranges (all points without ranges) move by delta.
HRESULT EnvEdit_MovePointsInRanges(tKVENVELOPESET* set, LONGLONG delta, const tKVENVRANGE* ranges, LONG count,
                                   LONG id);
// The points in the ranges move into the destination set by delta (follow
// type 0: within the source).
HRESULT EnvEdit_MovePointsToSet(tKVENVELOPESET* source, tKVENVELOPESET* dest, void* destOwner, LONGLONG delta,
                                const tKVENVRANGE* ranges, LONG count, LONG id);
// A drag on one track: a snapshot and the ranges at the begin, the points
// moved by the total delta at every step, the snapshot back on cancel.
HRESULT EnvEdit_BeginFollow(tKVTRACK* track);
HRESULT EnvEdit_ApplyFollow(tKVTRACK* track, LONGLONG delta);
void EnvEdit_EndFollow(tKVTRACK* track, BOOL cancel);
// Moves across tracks: one entry per track, applied under one write lock;
// the table is freed by the apply in every case.
struct tKVENVMOVETABLE;
HRESULT EnvEdit_CreateMoveTable(tKVPROJECT* project, tKVENVMOVETABLE** out);
HRESULT EnvEdit_SetMoveEntry(tKVPROJECT* project, tKVENVMOVETABLE* table, tKVTRACK* track, LONG source, LONG target,
                             LONGLONG delta);
HRESULT EnvEdit_ApplyMoveTable(tKVPROJECT* project, tKVENVMOVETABLE* table, BOOL skip);
