// Varispeed kernels: the slice's frames spread over the span by linear
// interpolation, so the slice changes pitch with the tempo.
#include "tarnk/kvapi.h"
#include "tarnk/loops/kernels/kernel_common.h"
#include "tarnk/loops/kernels/loopkernels.h"

namespace kvloop {
namespace {

// Resamples a slice: each output frame maps to a fractional source position p, and the two ring
// frames around it are mixed by its fraction, then scaled by a gain that also holds the sample
// scale. Position and gain ramp advance once per frame.
template <typename S, int SrcCh>
int loop_VarispeedKernel(float* out, const void* srcv, DWORD pos, DWORD first, DWORD end, DWORD fadePos, DWORD fadeLen,
                    DWORD sliceLen, const tKVGAINRAMP* gain1, const tKVGAINRAMP*, DWORD srcLen, INT32,
                    INT32 replace) {
  if (first >= end || srcLen == 0 || fadeLen == 0) return 1;
  const S* src = static_cast<const S*>(srcv);
  const double k = SampleScale<S>();
  const bool ramp = gain1 && gain1->length >= 1;
  double g, d1 = 0.0, d2 = 0.0;
  if (ramp)
    loop_GainRampCoefficients(gain1, k, &g, &d1, &d2);
  else
    g = k * (gain1 ? static_cast<double>(gain1->startGain) : 1.0);
  const double step = static_cast<double>(sliceLen) / static_cast<double>(fadeLen);
  // fadePos counts output frames, so it is multiplied by step: sliceLen 300 over fadeLen 200 gives
  // 1.5, and fadePos 3 starts at 4.5, halfway between slice frames 4 and 5.
  double p = static_cast<double>(fadePos) * step;
  const bool ov = replace != 0;
  for (DWORD i = first; i < end; ++i) {
    const DWORD j = static_cast<DWORD>(p);
    const double f = p - j;
    // b can lie one frame past the slice. Each index wraps by itself, so ring frame srcLen - 1
    // blends into frame 0.
    const DWORD a = static_cast<DWORD>(pos + j) % srcLen, b = static_cast<DWORD>(pos + j + 1) % srcLen;
    float* o = out + static_cast<size_t>(i) * 2;
    for (int c = 0; c < 2; ++c) {
      const double xa = Read<S, SrcCh>(src, a, c), xb = Read<S, SrcCh>(src, b, c);
      Put(o + c, ((xb - xa) * f + xa) * g, ov);
    }
    p += step;
    if (ramp) {
      g += d1;
      d1 += d2;
    }
  }
  return 1;
}

}  // namespace
}  // namespace kvloop

extern "C" KVAPI KVLOOPVARIKERNEL loop_GetVarispeedKernel(BOOL pcm16, INT32 srcChannels) {
  using namespace kvloop;
  if (pcm16) return srcChannels == 1 ? loop_VarispeedKernel<INT16, 1> : loop_VarispeedKernel<INT16, 2>;
  return srcChannels == 1 ? loop_VarispeedKernel<float, 1> : loop_VarispeedKernel<float, 2>;
}
