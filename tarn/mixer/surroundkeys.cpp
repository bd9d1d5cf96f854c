// Surround pan keyframes as a list over envelopes 1 (x reversed), 2 (y) and
// 30 (smoothness), whose points stay at the same ticks.
#include "mixer/surroundkeys.h"

#include <algorithm>

#include "playback/surroundpath.h"

namespace {

// Adds surround keyframes, finds the one whose segment holds a tick, and converts between curve
// kinds and keyframe types. A keyframe is a point in each of three envelopes, and the pan envelope
// leads: its points decide whether keyframes exist, and completing a set inserts into the other
// two at its ticks. No project lock is taken here; the host operations take it before they insert
// or search.
constexpr DWORD kSkIds[3] = {KVENV_PAN, KVENV_FRONTREAR, KVENV_CENTRE};

LONG SkCount(const tKVENVELOPE* e) { return e && e->points ? e->points->count : 0; }

// Needs an envelope with a point list; a count above zero from SkCount proves that.
tKVENVPOINT* SkPoints(const tKVENVELOPE* e) { return static_cast<tKVENVPOINT*>(e->points->items); }

// A new envelope of a keyframe id with its range and default.
tKVENVELOPE* SkCreate(tKVENVELOPESET* set, DWORD id) {
  float min = 0, max = 0, def = 0;
  Envelope_RangeOf(id, &min, &max, &def);
  tKVENVELOPE* e = nullptr;
  if (FAILED(Envelope_Create(&e, min, max, def, id, 0, nullptr))) return nullptr;
  if (EnvEdit_AddEnvelope(set, e, -1) != S_OK) {
    Envelope_Destroy(e);
    return nullptr;
  }
  return e;
}

}  // namespace

LONG SurroundKeys_TypeOfCurve(LONG curve) {
  switch (curve) {
    case KVENVCURVE_HOLD: return kKeyframeHold;
    case KVENVCURVE_FAST: return kKeyframeFast;
    case KVENVCURVE_SLOW: return kKeyframeSlow;
    case KVENVCURVE_SMOOTH: return kKeyframeSmooth;
    case KVENVCURVE_SHARP: return kKeyframeSharp;
    // A curve kind without a type of its own reads as linear, so writing that type back makes the
    // curve linear.
    default: return kKeyframeLinear;
  }
}

LONG SurroundKeys_CurveOfType(LONG type) {
  switch (type) {
    case kKeyframeHold: return KVENVCURVE_HOLD;
    case kKeyframeFast: return KVENVCURVE_FAST;
    case kKeyframeSlow: return KVENVCURVE_SLOW;
    case kKeyframeSmooth: return KVENVCURVE_SMOOTH;
    case kKeyframeSharp: return KVENVCURVE_SHARP;
    default: return KVENVCURVE_LINEAR;
  }
}

int SurroundKeys_InsertAt(tKVENVELOPESET* set, LONGLONG tick) {
  tKVENVELOPE* env[3];
  for (int i = 0; i < 3; ++i) env[i] = EnvEdit_FindEnvelope(set, kSkIds[i]);
  if (SkCount(env[0]) > 0) {
    // The new keyframe sits on the path: read it before the list changes.
    float x = 0.0f, y = 0.0f, smooth = 0.0f;
    float path[3];
    const bool onPath = SUCCEEDED(SurroundKeys_EvaluateAt(set, &x, &y, &smooth, tick));
    // The pan envelope stores x reversed: a path position of 0.25 goes in as -0.25.
    path[0] = -x;
    path[1] = y;
    path[2] = smooth;
    for (int i = 0; i < 3; ++i) {
      if (!env[i]) continue;
      const LONG at = Envelope_InsertPointOnCurve(set, env[i], tick);
      // If the path could not be evaluated, the point keeps the value it was inserted with on the
      // envelope's own curve.
      if (at >= 0 && onPath) SkPoints(env[i])[at].value = std::clamp(path[i], env[i]->min, env[i]->max);
    }
    return 1;
  }
  bool any = false;
  for (tKVENVELOPE* e : env) {
    if (!e) continue;
    Envelope_InsertPointOnCurve(set, e, tick);
    any = true;
  }
  return any ? 1 : 0;
}

LONG SurroundKeys_FindSegment(tKVENVELOPESET* set, LONGLONG tick) {
  const tKVENVELOPE* x = EnvEdit_FindEnvelope(set, KVENV_PAN);
  return x ? std::max<LONG>(0, Envelope_FindSegment(x, tick)) : 0;
}

void SurroundKeys_Complete(tKVPROJECT*, tKVENVELOPESET* set, float y) {
  tKVENVELOPE* x = EnvEdit_FindEnvelope(set, KVENV_PAN);
  if (!x) return;
  tKVENVELOPE* front = EnvEdit_FindEnvelope(set, KVENV_FRONTREAR);
  // Only an envelope created here takes y; an existing one keeps its values. The first point is
  // set before the loop below, so that the points inserted there are taken from a curve that
  // already starts at y.
  if (!front && (front = SkCreate(set, KVENV_FRONTREAR)) != nullptr && SkCount(front) > 0)
    SkPoints(front)[0].value = std::clamp(y, front->min, front->max);
  tKVENVELOPE* smooth = EnvEdit_FindEnvelope(set, KVENV_CENTRE);
  if (!smooth) smooth = SkCreate(set, KVENV_CENTRE);
  if (!front || !smooth) return;
  for (LONG i = 0; i < SkCount(x); ++i) {
    const LONGLONG tick = SkPoints(x)[i].position;
    Envelope_InsertPointOnCurve(set, front, tick);
    Envelope_InsertPointOnCurve(set, smooth, tick);
  }
}
