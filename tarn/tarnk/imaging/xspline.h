// A smooth curve through a caller's key points, evaluated at a position on
// the points' parameter axis. The caller keeps the points and hands them out
// through callbacks, so a keyframe list or an envelope is walked in place.
// Between two key points the curve is a cubic Bezier segment whose inner
// control points come from the neighbouring points; a curvature coefficient
// and each point's shape value decide how round the segment is, and an
// optional callback remaps the position inside a segment (easing).
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

struct tKVXSPLINEPOINT {
  double t;  // position on the parameter axis; points ascend in t
  double x;
  double y;
  double z;  // x, y and z alone make the chord lengths
  double s;  // the point's shape value
};

// Number of points.
typedef LONG (*KVXSPLINECOUNTPROC)(void* context, DWORD tag);
// Fills the point at index; negative on failure.
typedef LONG (*KVXSPLINEPOINTPROC)(void* context, DWORD tag, LONG index, tKVXSPLINEPOINT* point);
// The remapped position u (0..1) inside the segment that starts at index.
typedef double (*KVXSPLINESHAPEPROC)(void* context, DWORD tag, LONG index, double u);

class KVAPI CKvXSpline {
 public:
  CKvXSpline() = default;

  // E_INVALIDARG (and not initialised) without a count or point callback;
  // the shape callback may be null.
  HRESULT Init(KVXSPLINECOUNTPROC count, KVXSPLINEPOINTPROC point, KVXSPLINESHAPEPROC shape, void* context,
               DWORD tag);
  void SetCurvatureCoefficient(double coefficient) { coefficient_ = coefficient; }
  void EnableUltraSmoothing(BOOL on) { ultraSmoothing_ = on != 0; }
  // The curve at t into out (all five values interpolated), and when tangent
  // is not null a third of the derivative there. E_FAIL before Init or
  // without points; a failing point fetch's code when the callback refuses a
  // point. Both leave out and tangent untouched. Otherwise the last scan
  // fetch's result.
  HRESULT Evaluate(double t, tKVXSPLINEPOINT* out, tKVXSPLINEPOINT* tangent) const;

 private:
  KVXSPLINECOUNTPROC count_ = nullptr;
  KVXSPLINEPOINTPROC point_ = nullptr;
  KVXSPLINESHAPEPROC shape_ = nullptr;
  void* context_ = nullptr;
  DWORD tag_ = 0;
  bool initialised_ = false;
  double coefficient_ = 0.5;
  bool ultraSmoothing_ = false;
};
