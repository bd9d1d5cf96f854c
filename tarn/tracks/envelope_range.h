// Bulk operations of envelope sets over time ranges, for the edits that
// carry envelope points along: copying a range, shifting, truncating and
// cropping, deleting a range and shifting points after inserted or removed
// time. The preference "Envelope Follow Type" chooses the rules: 0 keeps an
// envelope's shape with interpolated points at a range's edges, 1 and 2
// copy and delete only the points themselves.
#pragma once

#include "platform/types.h"

struct tKVENVELOPESET;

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
