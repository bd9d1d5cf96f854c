// Gain ramps: the kernels step a ramp by forward differences from the value
// and differences at their first frame.
#include "tarnk/loops/kernels/loopkernels.h"

#include "tarnk/kvapi.h"

// Gives a kernel the gain at its current frame and the two differences that carry it on by
// additions alone: d1 is added to the value, then d2 to d1.
extern "C" KVAPI void loop_GainRampCoefficients(const tKVGAINRAMP* ramp, double base, double* value, double* d1,
                                                double* d2) {
  const double a = static_cast<double>(ramp->startGain) * base;
  const double b = static_cast<double>(ramp->endGain) * base;
  const double n = ramp->length;
  const double m = -static_cast<double>(ramp->start);
  *value = a;
  *d1 = 0.0;
  *d2 = 0.0;
  if (ramp->length <= 0) return;
  switch (ramp->shape) {
    case KVGAINRAMP_LINEAR: {
      // A start of -25 and length 100 from gain 0 to 1 give m = 25, k = 0.01 and a value of 0.25.
      const double k = (b - a) / n;
      *value = a + k * m;
      *d1 = k;
      break;
    }
    case KVGAINRAMP_QUADRATIC_START: {
      const double k = (b - a) / (n * n);
      *value = a + k * m * m;
      *d1 = k * ((m + 1) * (m + 1) - m * m);
      *d2 = 2 * k;
      break;
    }
    case KVGAINRAMP_QUADRATIC_END: {
      const double k = (a - b) / (n * n);
      // r counts the frames left, so the curve flattens as it nears endGain.
      const double r = n - m;
      *value = b + k * r * r;
      *d1 = k * ((r - 1) * (r - 1) - r * r);
      *d2 = 2 * k;
      break;
    }
    default:
      break;
  }
}
