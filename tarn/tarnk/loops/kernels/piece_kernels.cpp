// Copy, fade-in and fade-out kernels: one frame loop that reads the ring,
// forms the output channels and applies the gain, with a fade weight for the
// fade pieces. Constant-gain stereo overwrites of copy pieces go to the
// scaled store routines where the processor has them.
#include "tarnk/core/startup/cpu.h"
#include "tarnk/kvapi.h"
#include "tarnk/loops/kernels/kernel_common.h"
#include "tarnk/loops/kernels/loopkernels.h"

namespace kvloop {
namespace {

// Renders copy, fade-in and fade-out pieces through one template, PieceKernel, whose Curve
// parameter switches the fade steps off for copies. A copy carries the sample scale in its gain g
// and a fade carries it in its weight w, so it is applied once either way. StoreFor supplies a
// vector routine for the copies that qualify; the other calls run the frame loop. Pick maps format
// and channel counts to a variant for the getters.
enum class Curve { None, In, Out };

// Float sources take the SSE routine even where SSE2 is present, as the SSE2 getter has none for
// them. Null sends the caller to its own loop.
template <typename S, int SrcCh>
KVLOOPSTOREPROC StoreFor() {
  const DWORD cpu = KvGetCPUSupport(0);
  const BOOL pcm16 = sizeof(S) == 2;
  if ((cpu & KVCPU_SSE2) && pcm16) return loop_GetStoreScaledSSE2(pcm16, SrcCh);
  if (cpu & (KVCPU_SSE | KVCPU_SSE2)) return loop_GetStoreScaledSSE(pcm16, SrcCh);
  return nullptr;
}

template <typename S, int SrcCh, int OutCh, Curve C>
int PieceKernel(float* out, const void* srcv, DWORD pos, DWORD first, DWORD end, DWORD fadePos, DWORD fadeLen,
                const tKVGAINRAMP* gain1, const tKVGAINRAMP*, DWORD srcLen, INT32, INT32 overwrite) {
  // Callers guarantee a ring and a fade; a broken call renders nothing.
  if (first >= end || srcLen == 0 || (C != Curve::None && fadeLen == 0)) return 1;
  const S* src = static_cast<const S*>(srcv);
  const double k = SampleScale<S>();
  const bool ramp = gain1 && gain1->length >= 1;
  double g = 1.0, d1 = 0.0, d2 = 0.0;
  double w = 1.0, dw = 0.0, ddw = 0.0;
  if (C == Curve::None) {
    if (ramp)
      loop_GainRampCoefficients(gain1, k, &g, &d1, &d2);
    else
      g = k * (gain1 ? static_cast<double>(gain1->startGain) : 1.0);
  } else {
    // With fadeLen 10 and fadePos 5, either curve stands at 1 - 25/100 = 0.75 of full scale.
    // fadePos must not exceed fadeLen, as Q is an unsigned difference.
    const double P = fadePos, L = fadeLen, Q = static_cast<DWORD>(fadeLen - fadePos);
    const double c = -k / (L * L);
    if (C == Curve::In) {
      w = k + c * Q * Q;
      dw = c * ((Q - 1) * (Q - 1) - Q * Q);
    } else {
      w = k + c * P * P;
      dw = c * ((P + 1) * (P + 1) - P * P);
    }
    ddw = 2 * c;
    if (ramp) {
      loop_GainRampCoefficients(gain1, 1.0, &g, &d1, &d2);
    } else {
      g = gain1 ? static_cast<double>(gain1->startGain) : 1.0;
      // Without a ramp the gain goes into the weight and its differences, which is why the loop
      // leaves g out of that case.
      if (g != 1.0) {
        w *= g;
        dw *= g;
        ddw *= g;
      }
    }
  }
  if (C == Curve::None && OutCh == 2 && !ramp && overwrite && Aligned8(out)) {
    if (KVLOOPSTOREPROC store = StoreFor<S, SrcCh>()) {
      // g already includes the sample scale here, so the routine needs no other factor for 16-bit
      // samples.
      store(out, src, pos, srcLen, first, end, static_cast<float>(g));
      return 1;
    }
  }
  const bool ov = overwrite != 0;
  // pos does not include first, so it is added before the wrap: pos 90, first 20 and srcLen 100
  // start at ring frame 10.
  DWORD j = static_cast<DWORD>(pos + first) % srcLen;
  for (DWORD i = first; i < end; ++i) {
    const double x0 = Read<S, SrcCh>(src, j, 0), x1 = Read<S, SrcCh>(src, j, 1);
    double l, r;
    if (C == Curve::None) {
      l = x0 * g;
      r = x1 * g;
    } else if (ramp) {
      l = x0 * w * g;
      r = x1 * w * g;
    } else {
      l = x0 * w;
      r = x1 * w;
    }
    float* o = out + static_cast<size_t>(i) * OutCh;
    if (OutCh == 2) {
      Put(o, l, ov);
      Put(o + 1, r, ov);
    } else {
      Put(o, SrcCh == 2 ? l + r : l, ov);
    }
    if (C != Curve::None) {
      w += dw;
      dw += ddw;
    }
    if (ramp) {
      g += d1;
      d1 += d2;
    }
    if (++j >= srcLen) j = 0;
  }
  return 1;
}

template <Curve C>
KVLOOPCOPYKERNEL Pick(BOOL pcm16, INT32 srcChannels, INT32 outChannels) {
  const bool mono = srcChannels == 1, stereoOut = outChannels == 2;
  if (pcm16) {
    if (stereoOut) return mono ? PieceKernel<INT16, 1, 2, C> : PieceKernel<INT16, 2, 2, C>;
    return mono ? PieceKernel<INT16, 1, 1, C> : PieceKernel<INT16, 2, 1, C>;
  }
  if (stereoOut) return mono ? PieceKernel<float, 1, 2, C> : PieceKernel<float, 2, 2, C>;
  return mono ? PieceKernel<float, 1, 1, C> : PieceKernel<float, 2, 1, C>;
}

}  // namespace
}  // namespace kvloop

extern "C" {
KVAPI KVLOOPCOPYKERNEL loop_GetCopyKernel(BOOL pcm16, INT32 srcChannels, INT32 outChannels) {
  return kvloop::Pick<kvloop::Curve::None>(pcm16, srcChannels, outChannels);
}
KVAPI KVLOOPCOPYKERNEL loop_GetFadeInKernel(BOOL pcm16, INT32 srcChannels) {
  return kvloop::Pick<kvloop::Curve::In>(pcm16, srcChannels, 2);
}
KVAPI KVLOOPCOPYKERNEL loop_GetFadeOutKernel(BOOL pcm16, INT32 srcChannels) {
  return kvloop::Pick<kvloop::Curve::Out>(pcm16, srcChannels, 2);
}
}
