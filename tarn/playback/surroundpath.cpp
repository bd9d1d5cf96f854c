/*
 * Evaluates surround pan keyframes as a single spline whose points come from three envelopes: a
 * leading one whose points are the keyframes, and two partners read at the same ticks.
 * SurroundKeys_EvaluateAt looks the envelopes up in a set and goes through SurroundPath_Evaluate,
 * which insists on all three, to SurroundPan_Evaluate, which builds the spline. The spline pulls
 * its points and segment shapes through the Path_ callbacks, with a PathContext as their shared
 * state.
 */
#include "playback/surroundpath.h"

#include <algorithm>

#include "tarnk/imaging/xspline.h"

namespace {

constexpr HRESULT kPathNoEnvelope = static_cast<HRESULT>(0x8000FFFF);
constexpr double kPathCurvature = 0.7;
// What a missing front/back or smoothness envelope stands for.
constexpr double kPathMiddle = 0.0;
constexpr double kPathFullySmooth = 1.0;

struct PathContext {
  const tKVENVELOPE* env[3];  // x (reversed), y, smoothness
  LONG count;                 // keyframes: the points of envelope 1
};

// A null envelope and one without a point array both count as 0. Path_EnvPoints checks neither, so
// it may be called only after a count above 0.
LONG Path_EnvCount(const tKVENVELOPE* e) { return e && e->points ? e->points->count : 0; }
const tKVENVPOINT* Path_EnvPoints(const tKVENVELOPE* e) { return static_cast<const tKVENVPOINT*>(e->points->items); }

LONG Path_Count(void* context, DWORD) { return static_cast<PathContext*>(context)->count; }

// A partner envelope is meant to hold a point at every keyframe's tick; one
// that has fewer points (a damaged or half-edited set) gives its own value
// there instead of being read past its end, and a missing one its default.
double Path_Partner(const tKVENVELOPE* e, LONG i, LONGLONG tick, double absent) {
  if (!e) return absent;
  // The index test must come first, as it keeps the read inside the array. With two partner
  // points, i = 2 falls through to the envelope's own value at the tick.
  if (i < Path_EnvCount(e) && Path_EnvPoints(e)[i].position == tick) return Path_EnvPoints(e)[i].value;
  return Envelope_GetValueAt(e, tick, -1);
}

LONG Path_Point(void* context, DWORD, LONG i, tKVXSPLINEPOINT* point) {
  const auto* c = static_cast<PathContext*>(context);
  if (i < 0 || i >= c->count) return 1;
  const tKVENVPOINT& key = Path_EnvPoints(c->env[0])[i];
  point->t = static_cast<double>(key.position);
  point->x = key.value;
  point->y = Path_Partner(c->env[1], i, key.position, kPathMiddle);
  point->z = 0.0;
  point->s = Path_Partner(c->env[2], i, key.position, kPathFullySmooth);
  return 0;
}

double Path_Shape(void* context, DWORD, LONG i, double s) {
  const auto* c = static_cast<PathContext*>(context);
  if (i < 0 || i >= c->count) return s;
  return SurroundKeys_Shape(Path_EnvPoints(c->env[0])[i].curve, s);
}

const tKVENVELOPE* Path_SetEnv(tKVENVELOPESET* set, DWORD id) { return set ? EnvEdit_FindEnvelope(set, id) : nullptr; }

}  // namespace

// Each curve maps 0 to 0 and 1 to 1, so neighbouring segments still meet at their keyframe. At s =
// 0.25 fast gives 0.0625, slow 0.4375, smooth 0.15625 and sharp 0.4375; hold stays at 0 until s
// reaches 1.
double SurroundKeys_Shape(LONG curve, double s) {
  switch (curve) {
    case KVENVCURVE_HOLD:
      return s < 1.0 ? 0.0 : 1.0;
    case KVENVCURVE_FAST:
      return s * s;
    case KVENVCURVE_SLOW:
      return 1.0 - (1.0 - s) * (1.0 - s);
    case KVENVCURVE_SMOOTH:
      return s * s * (3.0 - 2.0 * s);
    case KVENVCURVE_SHARP:
      return 3.0 * s - 6.0 * s * s + 4.0 * s * s * s;
    default:
      return s;
  }
}

HRESULT SurroundPath_Evaluate(const tKVENVELOPE* xEnv, const tKVENVELOPE* yEnv, const tKVENVELOPE* smoothEnv,
                              float* x, float* y, float* smoothness, LONGLONG tick) {
  // Checked here because SurroundPan_Evaluate accepts missing partners.
  if (!xEnv || !yEnv || !smoothEnv) return kPathNoEnvelope;
  return SurroundPan_Evaluate(xEnv, yEnv, smoothEnv, tick, x, y, smoothness);
}

HRESULT SurroundPan_Evaluate(const tKVENVELOPE* xEnv, const tKVENVELOPE* yEnv, const tKVENVELOPE* smoothEnv,
                             LONGLONG tick, float* x, float* y, float* smoothness) {
  if (Path_EnvCount(xEnv) == 0) {
    // No keyframes: front/back alone follows its own curve.
    if (Path_EnvCount(yEnv) == 0) return S_FALSE;
    if (y) *y = std::clamp(Envelope_GetValueAt(yEnv, tick, -1), -1.0f, 1.0f);
    return S_FALSE;
  }
  PathContext context{{xEnv, yEnv, smoothEnv}, Path_EnvCount(xEnv)};
  CKvXSpline spline;
  spline.Init(&Path_Count, &Path_Point, &Path_Shape, &context, 0);
  spline.SetCurvatureCoefficient(kPathCurvature);
  spline.EnableUltraSmoothing(TRUE);
  tKVXSPLINEPOINT p{};
  const HRESULT hr = spline.Evaluate(static_cast<double>(tick), &p, nullptr);
  // A failure leaves the three outs untouched.
  if (hr < 0) return hr;
  // The spline may overshoot between keyframes; the room ends at -1 and 1.
  if (x) *x = -std::clamp(static_cast<float>(p.x), -1.0f, 1.0f);
  if (y) *y = std::clamp(static_cast<float>(p.y), -1.0f, 1.0f);
  if (smoothness) *smoothness = static_cast<float>(p.s);
  return hr;
}

HRESULT SurroundKeys_EvaluateAt(tKVENVELOPESET* set, float* x, float* y, float* smoothness, LONGLONG tick) {
  return SurroundPath_Evaluate(Path_SetEnv(set, KVENV_PAN), Path_SetEnv(set, KVENV_FRONTREAR), Path_SetEnv(set, KVENV_CENTRE), x, y,
                               smoothness, tick);
}

// Can be TRUE while SurroundKeys_HasPath is FALSE: with points in the front/back envelope alone,
// evaluation takes the branch without keyframes.
BOOL SurroundKeys_Exist(tKVENVELOPESET* set) {
  for (DWORD id : {KVENV_PAN, KVENV_FRONTREAR, KVENV_CENTRE})
    if (Path_EnvCount(Path_SetEnv(set, id)) > 0) return TRUE;
  return FALSE;
}

BOOL SurroundKeys_HasPath(tKVENVELOPESET* set) { return Path_EnvCount(Path_SetEnv(set, KVENV_PAN)) > 0; }

LONG SurroundKeys_Count(tKVENVELOPESET* set) { return Path_EnvCount(Path_SetEnv(set, KVENV_PAN)); }
