// How far apart the rulers' labelled marks stand: a round step at least as
// long as the minimum the labels need, and how many minor divisions it has.
// Decimal counts step by 1, 2 and 5; clock formats by the units people read
// on a clock; musical labels by measures, beats and halved beats.
#include <algorithm>
#include <cmath>

#include "trackview/timebars.h"
#include "tracks/tempomap.h"

namespace {

// The unit is 100 ns, so a second holds 10,000,000 of them; every length this code returns for a
// time format is in this unit.
constexpr double kRulerStepNanosPerSecond = 10'000'000.0;
constexpr double kRulerStepThousandths = 1000.0;
constexpr double kRulerStepCdFrames = 75.0;

// Truncates toward zero but caps at two billion either way, so the cast to a 32-bit LONG stays
// defined. NaN fails each comparison and comes out as 0.
LONG RulerStep_Trunc(double v) {
  if (!(v > -2e9 && v < 2e9)) return v > 0 ? 2'000'000'000 : (v < 0 ? -2'000'000'000 : 0);
  return static_cast<LONG>(v);
}

// The frame count of a short step above 0 frames and at most 0.6 s, at rates above 40.
LONG RulerStep_FineFrames(double rate, LONG frames) {
  struct Pair {
    double threshold, count;
  };
  static constexpr Pair kRulerStepFine[] = {{0.25, 0.5},   {0.12, 0.2},   {0.065, 0.1},  {0.025, 0.05},
                                            {0.012, 0.02}, {0.0065, 0.01}, {0.0025, 0.005}};
  // Thresholds fall from row to row, so the first match is the largest step that applies. At rate
  // 60, 20 frames exceed 0.25 * 60 = 15 and give 0.5 * 60 = 30 frames.
  for (const Pair& p : kRulerStepFine) {
    if (frames > RulerStep_Trunc(p.threshold * rate)) return std::max<LONG>(1, RulerStep_Trunc(p.count * rate));
  }
  // Below the last threshold the count itself is the step, raised to 1 so that an empty minimum
  // still yields a usable length.
  return std::max<LONG>(1, frames);
}

LONG RulerStep_CoarseFrames(double rate, LONG frames) {
  // Half a second in frames. The 0.05 lifts fractional rates over the whole number: 29.97 gives
  // 15.01 and so 15, where a bare half would truncate to 14.
  if (frames > 10) return RulerStep_Trunc((rate + 0.05) * 0.5);
  if (frames >= 6) return 10;
  // 3 to 5 frames become a divisor of the whole rate: 4 at 24 frames a second, 5 at the others.
  if (frames >= 3) return RulerStep_Trunc(rate) == 24 ? 4 : 5;
  return frames == 0 ? 1 : frames;
}

// Rounds by the largest unit present and clears the smaller ones, so exactly one field is nonzero
// afterwards; Ruler_ClockStep relies on that. A small remainder is dropped and a larger one
// carries into the unit before the ladder is applied: 12 min 30 s becomes 13 min, then 15 min.
void RulerStep_RoundSplit(double rate, _smpteval* v) {
  if (v->hours) {
    if (v->minutes > 20) ++v->hours;
    v->minutes = v->seconds = v->frames = 0;
    if (v->hours >= 14) v->hours = 24;
    else if (v->hours >= 7) v->hours = 12;
    else if (v->hours > 4) v->hours = 6;
    else if (v->hours > 2) v->hours = 4;
  } else if (v->minutes) {
    if (v->seconds > 20) ++v->minutes;
    v->seconds = v->frames = 0;
    // This also catches a carry that has just made 60 minutes, so the field never leaves here as
    // 60 but turns into one hour.
    if (v->minutes > 40) {
      v->hours = 1;
      v->minutes = 0;
    } else if (v->minutes >= 26) v->minutes = 30;
    else if (v->minutes > 10) v->minutes = 15;
    else if (v->minutes > 5) v->minutes = 10;
    else if (v->minutes > 2) v->minutes = 5;
  } else if (v->seconds) {
    if (v->frames >= RulerStep_Trunc(rate * 0.25)) ++v->seconds;
    v->frames = 0;
    if (v->seconds > 40) {
      v->minutes = 1;
      v->seconds = 0;
    } else if (v->seconds >= 26) v->seconds = 30;
    else if (v->seconds > 10) v->seconds = 15;
    else if (v->seconds > 5) v->seconds = 10;
    else if (v->seconds > 2) v->seconds = 5;
  } else if (v->frames > RulerStep_Trunc(rate * 0.6)) {
    v->seconds = 1;
    v->frames = 0;
  } else {
    v->frames = rate > 40 ? RulerStep_FineFrames(rate, v->frames) : RulerStep_CoarseFrames(rate, v->frames);
  }
}

// Splits m (100 ns) at a whole frame rate; a rate under 1 has no frames to count.
double RulerStep_Clock(double minimum, double rate, BOOL* shortLabels, int* subdivisions) {
  // Written as a negated comparison so that a NaN rate also takes this branch. The caller's
  // shortLabels value is left as it was.
  if (!(rate >= 1)) {
    *subdivisions = 10;
    return kRulerStepNanosPerSecond;
  }
  _smpteval v{};
  // With 0.0 as the first argument, std::max turns a NaN minimum into 0 as well as a negative one,
  // so the cast is given a number.
  KvNanoTimeToHMSF(static_cast<LONGLONG>(std::max(0.0, minimum)), &v, rate);
  const double seconds = Ruler_ClockStep(rate, &v, subdivisions);
  if (shortLabels) *shortLabels = seconds > 1.0;
  // At a rate of exactly 1, Ruler_ClockStep leaves frames out of its sum and can return 0. One
  // second replaces that, since a zero step would never advance along the ruler.
  return (seconds < 0.00001 ? 1.0 : seconds) * kRulerStepNanosPerSecond;
}

double RulerStep_Smpte(double minimum, LONG kind, double rate, int* subdivisions) {
  _smpteval v{};
  // The kind goes in before the conversion, which is handed nothing else that tells it the frame
  // format. The rate serves only the rounding and the way back to seconds.
  v.kind = kind;
  KVSMPTE_NanoToSMPTE(static_cast<LONGLONG>(std::max(0.0, minimum)), &v);
  return Ruler_ClockStep(rate, &v, subdivisions) * kRulerStepNanosPerSecond;
}

// A decimal count of units of `perSecond` a second, as 100-ns units.
double RulerStep_Counted(double minimum, double perSecond, BOOL* shortLabels, int* subdivisions) {
  if (!(perSecond > 0)) {
    // No rate: one second stands for the smallest readable step.
    *subdivisions = 10;
    return kRulerStepNanosPerSecond;
  }
  // Rounds in the counted unit, then converts back to time. At 25 a second a minimum of 2,000,000
  // is 5 counts; the step stays 5, which is again 2,000,000.
  const double k = Ruler_DecimalStep(minimum * perSecond / kRulerStepNanosPerSecond, subdivisions);
  if (shortLabels) *shortLabels = k > 1;
  return k / perSecond * kRulerStepNanosPerSecond;
}

}  // namespace

// Splits log10(x) into a whole power of ten and the hundredths of its fraction, then picks 1, 2, 5
// or 10 times that power. For 300 the logarithm is 2.47, so the power is 100, the hundredths are
// 47 and the step is 500 with 5 subdivisions.
double Ruler_DecimalStep(double x, int* subdivisions) {
  // Nothing to measure (no length, no tempo, no rate): the smallest step.
  if (!(x > 0) || !std::isfinite(x)) {
    *subdivisions = 10;
    return 1.0;
  }
  const double d = std::log10(x);
  const double whole = std::trunc(d);
  const double b = std::pow(10.0, whole);
  const int c = static_cast<int>(std::trunc(100.0 * (d - whole)));
  double step = b;
  *subdivisions = 10;
  // The limits 10, 40 and 80 correspond to leading factors of about 1.26, 2.51 and 6.31. A factor
  // just above 1 therefore keeps the lower step: 120 gives 100, while 700 gives 1000.
  if (c >= 80) {
    step = 10 * b;
  } else if (c >= 40) {
    step = 5 * b;
    *subdivisions = 5;
  } else if (c >= 10) {
    step = 2 * b;
    *subdivisions = 20;
  }
  // Values below 1 have a negative logarithm and would produce a fraction; the step never goes
  // under one unit.
  return std::max(1.0, step);
}

// Rounds the split in place, so the caller's structure changes, and returns the result in seconds.
// The subdivision count is the number of the one unit left: a 15 minute step has 15, one per
// minute.
double Ruler_ClockStep(double rate, _smpteval* split, int* subdivisions) {
  RulerStep_RoundSplit(rate, split);
  double seconds = split->hours * 3600.0 + split->minutes * 60.0 + split->seconds;
  if (rate > 1) seconds += split->frames / rate;
  if (split->seconds) *subdivisions = split->seconds;
  else if (split->minutes) *subdivisions = split->minutes;
  else if (split->hours) *subdivisions = split->hours;
  else {
    // Large frame counts shrink by fives until they are 20 or less or no longer divide: 500
    // thousandths go to 100 and then to 20 subdivisions.
    int f = split->frames;
    while (f > 20 && f % 5 == 0) f /= 5;
    *subdivisions = std::max(1, f);
  }
  return seconds;
}

// Takes the minimum and returns the step in 100-ns units for the time formats. shortLabels may be
// null; it is set to FALSE first because several cases below never write it.
double Ruler_TimeStep(const _kvposfmt* format, double minimum, BOOL* shortLabels, int* subdivisions) {
  if (shortLabels) *shortLabels = FALSE;
  switch (format->format) {
    case 0: {
      // Rounds in samples. At 44,100 Hz a minimum of 1,000,000 is 4,410 samples, which becomes
      // 5,000. A zero rate makes the count 0, and one second is returned without dividing.
      const double k =
          Ruler_DecimalStep(minimum * format->sampleRate / kRulerStepNanosPerSecond, subdivisions);
      return format->sampleRate ? k / format->sampleRate * kRulerStepNanosPerSecond : kRulerStepNanosPerSecond;
    }
    case 1: return RulerStep_Clock(minimum, kRulerStepThousandths, shortLabels, subdivisions);
    case 2: {
      const double step = Ruler_DecimalStep(minimum, subdivisions);
      if (shortLabels) *shortLabels = step > kRulerStepNanosPerSecond;
      return step;
    }
    case 3: return RulerStep_Clock(minimum, std::round(format->frameRate), shortLabels, subdivisions);
    case 17: return RulerStep_Clock(minimum, kRulerStepCdFrames, shortLabels, subdivisions);
    case 4:
    case 15:
    case 16: return RulerStep_Counted(minimum, format->frameRate, shortLabels, subdivisions);
    case 6: return RulerStep_Smpte(minimum, KVSMPTE_30NONDROP2997, 29.97002997, subdivisions);
    case 7: return RulerStep_Smpte(minimum, KVSMPTE_30, 30, subdivisions);
    case 8: return RulerStep_Smpte(minimum, KVSMPTE_30DROP, 29.97002997, subdivisions);
    case 9: return RulerStep_Smpte(minimum, KVSMPTE_25, 25, subdivisions);
    case 10: return RulerStep_Smpte(minimum, KVSMPTE_24, 24, subdivisions);
    // Rounds a tenth of the minimum and scales back, so the smallest step is 10.
    case 12: return 10 * Ruler_DecimalStep(minimum * 0.1, subdivisions);
    default: return Ruler_DecimalStep(minimum, subdivisions);
  }
}

// Returns twice the largest power of two not above n, so the result always exceeds n when n is at
// least 1: both 4 and 5 give 8. Below 1 the answer is 1.
LONGLONG Ruler_DoubledPowerOfTwo(LONGLONG n, int* subdivisions) {
  *subdivisions = 4;
  if (n < 1) return 1;
  LONGLONG p = 1;
  while (p <= n / 2) p *= 2;
  return 2 * p;
}

LONGLONG Ruler_TripleStep(int* subdivisions, LONGLONG minimum, BOOL* shortLabels) {
  // Three times a power of two: a minimum of 100 gives 101 / 3 = 33, doubled power 64, step 192.
  const LONGLONG step = 3 * Ruler_DoubledPowerOfTwo((minimum + 1) / 3, subdivisions);
  if (shortLabels) *shortLabels = step % KVTEMPO_TICKSPERQUARTER == 0;
  return step;
}

// Works in ticks and tries measures, then beats, then halves of a beat. Missing meter fields fall
// back to 4/4 and the default quarter. A negative minimum counts as 0.
LONGLONG Ruler_MeasureStep(const _kvposfmt* format, LONGLONG minimum, BOOL* shortLabels, int* subdivisions) {
  const LONGLONG quarter =
      format->ticksPerQuarter > 0 ? format->ticksPerQuarter : static_cast<LONG>(KVTEMPO_TICKSPERQUARTER);
  const LONGLONG numerator = format->beatsPerMeasure ? format->beatsPerMeasure : 4;
  const LONGLONG beat = std::max<LONGLONG>(1, quarter * 4 / (format->beatUnit ? format->beatUnit : 4));
  const LONGLONG measure = numerator * beat;
  const LONGLONG m = std::max<LONGLONG>(0, minimum);
  const LONGLONG measures = m / measure, beats = m % measure / beat, rest = m % measure % beat;
  if (shortLabels) *shortLabels = TRUE;
  *subdivisions = 4;
  if (measures > 0) {
    // More than one beat left over counts as another measure. In 4/4, 3 measures and 2 beats make
    // 4, and the doubled power is 8 measures.
    const LONGLONG k = Ruler_DoubledPowerOfTwo(measures + (beats > 1 ? 1 : 0), subdivisions);
    // When four divisions would not fall on beats, each measure becomes one: in 3/4 a step of 2
    // measures has 6 beats, so it gets 2 subdivisions.
    if (numerator * k % 4 != 0) *subdivisions = static_cast<int>(std::min<LONGLONG>(k, 1 << 20));
    return k * measure;
  }
  if (beats > 0) {
    const LONGLONG h = beats + (rest > 1 ? 1 : 0);
    // A beat step must divide the measure, or marks would miss the bar lines. In 4/4 one or two
    // beats are kept, while three become a whole measure divided by its beats.
    if (numerator % h != 0 || h == numerator) {
      *subdivisions = static_cast<int>(numerator);
      return measure;
    }
    return h * beat;
  }
  // Halves the beat until it no longer exceeds the rest, then goes back up one doubling. With a
  // beat of 480 and a rest of 100 it passes 240 and 120 to 60 and returns 120. A rest of 0 runs
  // down to 0, hence the floor of 1.
  LONGLONG l = beat / 2;
  if (l < rest) return beat;
  while (l > rest) l /= 2;
  if (shortLabels) *shortLabels = FALSE;
  return std::max<LONGLONG>(1, 2 * l);
}

// Adjusts the count so minor marks stand roughly 9 to 60 pixels apart. 100 pixels with 20
// divisions are 5 apart, so the count halves to 10. An odd count is not reduced further, as
// halving would move marks off their units.
int Ruler_FitSubdivisions(double majorPixels, int subdivisions) {
  int count = std::max(1, subdivisions);
  double n = majorPixels / count;
  while (n > 60 && count < 16) {
    count *= 2;
    n /= 2;
  }
  while (n < 9 && count % 2 == 0) {
    count /= 2;
    n *= 2;
  }
  return count;
}
