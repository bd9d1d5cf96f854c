// Gain and pan ramps. A ramp's values come from forward differences that
// restart every KVRAMP_RESTART_FRAMES frames from the ramp's start: the value
// of a frame then depends only on its offset in the ramp, never on where a
// block boundary fell, and rounding drift stays bounded on long ramps.
#include <cmath>

#include "playback/kernels.h"

namespace {

constexpr LONG kRampChunk = KVRAMP_RESTART_FRAMES;
constexpr double kRampQuarterPi = 0.78539816339744830962;

// Integer division truncates toward zero, so negative positions need one step down: -1 gives -256,
// not 0.
LONGLONG RampFloorToChunk(LONGLONG position) {
  LONGLONG q = position / kRampChunk;
  if (position % kRampChunk != 0 && position < 0) --q;
  return q * kRampChunk;
}

// Values of the ramp for count frames from position; the frames must lie in
// one restart chunk.
void RampChunk(const tKVRAMP* ramp, LONGLONG position, LONG count, double* out) {
  // Works on a copy moved back to the chunk start, leaving the caller's ramp as it was.
  tKVRAMP at = *ramp;
  at.position = RampFloorToChunk(position);
  double first, second, third, value;
  Ramp_Coefficients(&at, &first, &second, &third, &value);
  // Steps from the chunk start instead of evaluating at the position. Position 300 starts at 256
  // and takes 44 steps, the same additions a call starting at 256 would make, so both reach
  // identical values.
  for (LONGLONG skip = position - at.position; skip > 0; --skip) {
    value += first;
    first += second;
    second += third;
  }
  for (LONG i = 0; i < count; ++i) {
    out[i] = value;
    value += first;
    first += second;
    second += third;
  }
}

// Calls body(frameIndex, values, count) for each restart chunk of the span.
template <typename Body>
void ForEachChunk(const tKVRAMP* ramp, LONG frames, Body body) {
  double values[kRampChunk];
  LONG done = 0;
  while (done < frames) {
    const LONGLONG position = ramp->position + done;
    // Stops at the next restart offset. A block of 1000 frames at position 300 splits into 212,
    // 256, 256, 256 and 20, so the values buffer never overflows.
    LONG count = static_cast<LONG>(kRampChunk - (position - RampFloorToChunk(position)));
    if (count > frames - done) count = frames - done;
    RampChunk(ramp, position, count, values);
    body(done, values, count);
    done += count;
  }
}

inline void RampStore(float* d, double value, BOOL accumulate) {
  *d = accumulate ? static_cast<float>(static_cast<double>(*d) + value) : static_cast<float>(value);
}

// Both channels share one ramp and differ only by a constant factor.
void RampScaled(const tKVRAMP* ramp, const float* source, float* destination, LONG frames, double leftFactor,
                double rightFactor, BOOL accumulate) {
  ForEachChunk(ramp, frames, [&](LONG at, const double* g, LONG count) {
    for (LONG i = 0; i < count; ++i) {
      const LONG k = 2 * (at + i);
      RampStore(destination + k, g[i] * leftFactor * source[k], accumulate);
      RampStore(destination + k + 1, g[i] * rightFactor * source[k + 1], accumulate);
    }
  });
}

// Decibels of a linear gain: 0 for exactly 1, -96 for 0.
double RampGainDb(double x) {
  // The exact cases skip the logarithm, so unity stays exactly 1 through the round trip and a zero
  // gain has a finite value that RampDbGain turns back into 0.
  if (x == 1.0) return 0.0;
  if (x <= 0.0) return -96.0;
  return 20.0 * std::log10(x);
}

double RampDbGain(double db) {
  if (db == 0.0) return 1.0;
  if (db <= -96.0) return 0.0;
  return std::pow(10.0, db * 0.05);
}

// Panning left raises the left side from centreDb to 0 dB at pan -1. Panning right keeps centreDb
// and lowers it by the linear gain 1 - pan: at pan 0.5 with centreDb -3 that is about -9 dB, and
// at pan 1 it is silent.
double RampBalanceLeftDb(double gainDb, double centreDb, double pan) {
  if (pan < 0) return gainDb + centreDb + centreDb * pan;
  if (pan > 0) return gainDb + centreDb + RampGainDb(1.0 - pan);
  return gainDb + centreDb;
}

// Mirrors the left side: it rises to 0 dB at pan 1 and falls silent at pan -1.
double RampBalanceRightDb(double gainDb, double centreDb, double pan) {
  if (pan < 0) return gainDb + centreDb + RampGainDb(1.0 + pan);
  if (pan > 0) return gainDb + centreDb - centreDb * pan;
  return gainDb + centreDb;
}

}  // namespace

// Gives the value and its per-frame differences at the ramp's position. The position isn't clamped
// to the length, so past the end the same polynomial simply continues.
void Ramp_Coefficients(const tKVRAMP* ramp, double* first, double* second, double* third, double* value) {
  // Keeps the divisions below away from a zero or negative length.
  const double n = ramp->length < 1 ? 1.0 : static_cast<double>(ramp->length);
  double x = static_cast<double>(ramp->position);
  const double s0 = ramp->start;
  const double e0 = ramp->end;
  const double d = e0 - s0;
  if (ramp->curve == 4 || ramp->curve == -4) {
    const double h = 1.0 / n;
    const double m = x * h;
    double f1, f2, f3, v;
    // m is the position as a fraction of the length, and f1 to f3 are derivatives by m. Curve -4
    // follows 3m - 6m^2 + 4m^3, steep at both ends and level at the middle; curve 4 follows 3m^2 -
    // 2m^3, level at both ends.
    if (ramp->curve == -4) {
      f3 = 24.0 * d;
      f2 = d * (24.0 * m - 12.0);
      f1 = d * (12.0 * m * m - 12.0 * m + 3.0);
      v = s0 + d * (3.0 * m - 6.0 * m * m + 4.0 * m * m * m);
    } else {
      f3 = -12.0 * d;
      f2 = d * (6.0 - 12.0 * m);
      f1 = d * (6.0 * m - 6.0 * m * m);
      v = s0 + d * (3.0 - 2.0 * m) * m * m;
    }
    // Exact forward differences of the cubic for one frame (derivatives
    // alone would miss the end value by about 1/n).
    const double h2 = h * h;
    const double h3 = h2 * h;
    *first = f1 * h + f2 * h2 / 2.0 + f3 * h3 / 6.0;
    *second = f2 * h2 + f3 * h3;
    *third = f3 * h3;
    *value = v;
    return;
  }
  double step = ramp->curve == 0 ? 0.0 : d / n;
  double base = s0;
  double f1 = 1.0;
  double f2 = 0.0;
  // Positive curves are measured back from the end, with x as the frames left, so f1 is -1. For
  // curve 1 this gives the same line as curve -1; for curve 2 it makes the squared form flatten
  // out at the end.
  if (ramp->curve > 0) {
    base = e0;
    f1 = -1.0;
    step = -step;
    x = n - x;
  }
  if (ramp->curve > 1 || ramp->curve < -1) {
    // Takes the difference of neighbouring squares, so it must run before x itself is squared.
    // Curve 2 from 0 to 1 over 4 frames gives 0, 7/16, 12/16, 15/16, 1; curve -2 gives 0, 1/16,
    // 4/16, 9/16, 1.
    f1 = (x + f1) * (x + f1) - x * x;
    f2 = 2.0;
    step = step / n;
    x = x * x;
  }
  *first = f1 * step;
  *second = f2 * step;
  *third = 0.0;
  *value = step * x + base;
}

void Kernel_GainRamp(const tKVRAMP* ramp, const float* source, float* destination, LONG frames, BOOL accumulate) {
  RampScaled(ramp, source, destination, frames, 1.0, 1.0, accumulate);
}

void Kernel_GainRampLeftScaled(const tKVRAMP* ramp, const float* source, float* destination, LONG frames,
                               double factor, BOOL accumulate) {
  RampScaled(ramp, source, destination, frames, factor, 1.0, accumulate);
}

void Kernel_GainRampRightScaled(const tKVRAMP* ramp, const float* source, float* destination, LONG frames,
                                double factor, BOOL accumulate) {
  RampScaled(ramp, source, destination, frames, 1.0, factor, accumulate);
}

// Left gets its own constant gain plus a moving share of right, while right only has its gain
// moved.
void Kernel_PanRampAddLeft(const tKVRAMP* rightGain, const tKVRAMP* rightIntoLeft, const float* source,
                           float* destination, LONG frames, double leftGain, BOOL accumulate) {
  double cross[kRampChunk];
  ForEachChunk(rightGain, frames, [&](LONG at, const double* r, LONG count) {
    // Chunks are cut by rightGain's position, so the second ramp must sit at the same offset
    // within its own 256-frame chunk. Otherwise this call would run past that ramp's restart
    // point.
    RampChunk(rightIntoLeft, rightIntoLeft->position + at, count, cross);
    for (LONG i = 0; i < count; ++i) {
      const LONG k = 2 * (at + i);
      // Both samples are read first because the left output mixes in the right input, which
      // matters when mixing in place.
      const double l = source[k];
      const double rr = source[k + 1];
      RampStore(destination + k, leftGain * l + cross[i] * rr, accumulate);
      RampStore(destination + k + 1, r[i] * rr, accumulate);
    }
  });
}

void Kernel_PanRampAddRight(const tKVRAMP* leftGain, const tKVRAMP* leftIntoRight, const float* source,
                            float* destination, LONG frames, double rightGain, BOOL accumulate) {
  double cross[kRampChunk];
  ForEachChunk(leftGain, frames, [&](LONG at, const double* lg, LONG count) {
    // As in the left version, both ramps must share the same offset within a restart chunk.
    RampChunk(leftIntoRight, leftIntoRight->position + at, count, cross);
    for (LONG i = 0; i < count; ++i) {
      const LONG k = 2 * (at + i);
      const double l = source[k];
      const double r = source[k + 1];
      RampStore(destination + k, lg[i] * l, accumulate);
      RampStore(destination + k + 1, rightGain * r + cross[i] * l, accumulate);
    }
  });
}

void Kernel_PanRampConstantPower(tKVRAMP* ramp, const float gains[2], const float* source, float* destination,
                                 LONG frames, BOOL accumulate) {
  // Replaces the ramp's start and end with angles, so the curve moves the angle and not the gain.
  // Pan -1 becomes +pi/4 and pan 1 becomes -pi/4.
  ramp->start = static_cast<float>(-ramp->panStart * kRampQuarterPi);
  ramp->end = static_cast<float>(-ramp->panEnd * kRampQuarterPi);
  const double gl = gains[0] * 0.707;
  const double gr = gains[1] * 0.707;
  ForEachChunk(ramp, frames, [&](LONG at, const double* angle, LONG count) {
    for (LONG i = 0; i < count; ++i) {
      const double t = angle[i];
      const double t2 = t * t;
      // Series good to well below f32 resolution over +-pi/4.
      const double s = t * (1.0 - t2 / 6.0 * (1.0 - t2 / 20.0 * (1.0 - t2 / 42.0 * (1.0 - t2 / 72.0))));
      const double c = 1.0 - t2 / 2.0 * (1.0 - t2 / 12.0 * (1.0 - t2 / 30.0 * (1.0 - t2 / 56.0)));
      const LONG k = 2 * (at + i);
      // sin + cos and cos - sin, each times 0.707, trace the equal-power pair: about 0.707 on both
      // sides at centre, and about 1 on the left with 0 on the right at pan -1.
      RampStore(destination + k, source[k] * (s + c) * gl, accumulate);
      RampStore(destination + k + 1, source[k + 1] * (c - s) * gr, accumulate);
    }
  });
}

void Kernel_PanRampBalance(tKVRAMP* rightRamp, float* destination, LONG frames, const float gains[2],
                           BOOL accumulate, double centreDb, tKVRAMP* leftRamp, const float* source) {
  const double leftDb = RampGainDb(gains[0]);
  const double rightDb = RampGainDb(gains[1]);
  // The gains and the pan law are combined in decibels for the two ends only; between them the
  // linear gain follows the curve. This overwrites start and end in both ramps, whose panStart and
  // panEnd must be set beforehand.
  leftRamp->start = static_cast<float>(RampDbGain(RampBalanceLeftDb(leftDb, centreDb, leftRamp->panStart)));
  leftRamp->end = static_cast<float>(RampDbGain(RampBalanceLeftDb(leftDb, centreDb, leftRamp->panEnd)));
  rightRamp->start = static_cast<float>(RampDbGain(RampBalanceRightDb(rightDb, centreDb, rightRamp->panStart)));
  rightRamp->end = static_cast<float>(RampDbGain(RampBalanceRightDb(rightDb, centreDb, rightRamp->panEnd)));
  double right[kRampChunk];
  ForEachChunk(leftRamp, frames, [&](LONG at, const double* a, LONG count) {
    // Chunks follow leftRamp, so rightRamp must share its offset within a restart chunk.
    RampChunk(rightRamp, rightRamp->position + at, count, right);
    for (LONG i = 0; i < count; ++i) {
      const LONG k = 2 * (at + i);
      RampStore(destination + k, a[i] * source[k], accumulate);
      RampStore(destination + k + 1, right[i] * source[k + 1], accumulate);
    }
  });
}

// Fills the ramps' start and end from their pan fields, then runs the kernel for the law. Both
// ramps therefore need the pan move, position, length and curve set on entry, except in type 1,
// which uses only the first.
void Kernel_PanRamp(tKVRAMP* first, tKVRAMP* second, const float* source, float* destination, LONG frames,
                    const float gains[2], BOOL accumulate, LONG side, DWORD panType) {
  if (frames <= 0) return;
  const double gl = gains[0];
  const double gr = gains[1];
  switch (panType) {
    case 0:
      // Left of centre the left channel keeps its gain and right moves across: at pan -0.25 with
      // unit gains, right keeps 0.75 and sends 0.25 to the left. The share is scaled by the gain
      // of the side it lands on. A piece must not cross the centre, since past it the share would
      // turn negative and the kept gain would exceed 1.
      if (side == 1) {
        first->start = static_cast<float>((first->panStart + 1.0) * gr);
        first->end = static_cast<float>((first->panEnd + 1.0) * gr);
        second->start = static_cast<float>(-second->panStart * gl);
        second->end = static_cast<float>(-second->panEnd * gl);
        Kernel_PanRampAddLeft(first, second, source, destination, frames, gl, accumulate);
      } else {
        // The mirrored case: at pan 0.25 left keeps 0.75 and sends 0.25 to the right. Pan 0 also
        // comes out right here, with no share moved.
        first->start = static_cast<float>((1.0 - first->panStart) * gl);
        first->end = static_cast<float>((1.0 - first->panEnd) * gl);
        second->start = static_cast<float>(second->panStart * gr);
        second->end = static_cast<float>(second->panEnd * gr);
        Kernel_PanRampAddRight(first, second, source, destination, frames, gr, accumulate);
      }
      break;
    case 1:
      Kernel_PanRampConstantPower(first, gains, source, destination, frames, accumulate);
      break;
    case 2:
    case 3:
    case 4: {
      const double centreDb = panType == 2 ? 0.0 : (panType == 3 ? -3.0 : -6.0);
      // The first ramp drives the left channel and the second the right, though the kernel takes
      // them in the opposite order.
      Kernel_PanRampBalance(second, destination, frames, gains, accumulate, centreDb, first, source);
      break;
    }
    // Other types write nothing, so the destination keeps its contents whatever accumulate says.
    default:
      break;
  }
}
