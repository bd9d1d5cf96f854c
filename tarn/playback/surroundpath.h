// Surround pan keyframes: the points of a target's envelopes 1 (the room's
// left/right position with its sign reversed), 2 (front/back) and 30 (the
// path's smoothness), kept at the same ticks, turned into one smooth pan
// path. The engine's pan-envelope mix and the mixer window's editors
// evaluate the same path.
#pragma once

#include "platform/types.h"
#include "tracks/envelope.h"

// The path at a tick: x (left/right, -1..1, the negated value of envelope 1),
// y (front/back, -1..1) and the smoothness (not clamped). E_UNEXPECTED when
// any of the three envelopes is missing, and nothing is written; otherwise
// the spline's result. Each out pointer may be null. Allocates nothing.
HRESULT SurroundPath_Evaluate(const tKVENVELOPE* xEnv, const tKVENVELOPE* yEnv, const tKVENVELOPE* smoothEnv,
                              float* x, float* y, float* smoothness, LONGLONG tick);
// The engine's form: a pan envelope whose partners are missing still moves
// the sound (a missing front/back stands for the middle, a missing
// smoothness for 1); without keyframes only a front/back envelope's own
// value is written, and S_FALSE is returned. Outs that are not written keep
// what they held.
HRESULT SurroundPan_Evaluate(const tKVENVELOPE* xEnv, const tKVENVELOPE* yEnv, const tKVENVELOPE* smoothEnv,
                             LONGLONG tick, float* x, float* y, float* smoothness);
// The same over envelopes 1, 2 and 30 of a set.
HRESULT SurroundKeys_EvaluateAt(tKVENVELOPESET* set, float* x, float* y, float* smoothness, LONGLONG tick);
// Any of envelopes 1, 2 and 30 holds a point.
BOOL SurroundKeys_Exist(tKVENVELOPESET* set);
// Envelope 1 holds a point: the target has keyframes.
BOOL SurroundKeys_HasPath(tKVENVELOPESET* set);
// The number of keyframes (points of envelope 1).
LONG SurroundKeys_Count(tKVENVELOPESET* set);
// The shape of the path segment that starts at a keyframe of this curve kind,
// at s (0..1) through the segment.
double SurroundKeys_Shape(LONG curve, double s);
