// Crossfade kernels: a read that fades out blended with a read that fades in
// along two parabolas stepped by forward differences. Constant-gain stereo
// overwrites go to the SSE2 store routine where the processor has it.
#include <immintrin.h>

#include <cstring>

#include "tarnk/core/startup/cpu.h"
#include "tarnk/kvapi.h"
#include "tarnk/loops/kernels/kernel_common.h"
#include "tarnk/loops/kernels/loopkernels.h"

namespace kvloop {
namespace {

// Blends two reads of one ring, one fading out and one fading in, with weights that also carry the
// sample scale. The kernel works out the weights for its first frame with StartWeights, then
// either hands them, gain included, to the SSE2 store routine or runs its own loop, which also
// covers ramps, mono output and adding. Both loops step the weights once per frame with Advance
// and wrap the two ring positions separately. The getters at the end pick the compile-time
// variant.
struct Weights {
  double wIn, dIn, ddIn, wOut, dOut, ddOut;
  // The differences are scaled along with the values, otherwise the next Advance would step along
  // an unscaled curve.
  void Scale(double g) {
    wIn *= g;
    dIn *= g;
    ddIn *= g;
    wOut *= g;
    dOut *= g;
    ddOut *= g;
  }
  // Each value takes its first difference before that difference changes; the other order would
  // skip a step of the curve.
  void Advance() {
    wOut += dOut;
    dOut += ddOut;
    wIn += dIn;
    dIn += ddIn;
  }
};

// With k at 1, xfLen 4 and xfPos 0, wOut starts at 1 and steps to 15/16 and 3/4, while wIn starts
// at 0 and steps to 7/16 and 3/4. xfPos must not exceed xfLen, since the remaining length Q is
// formed in unsigned arithmetic.
Weights StartWeights(DWORD xfPos, DWORD xfLen, double k) {
  const double P = xfPos, L = xfLen, Q = static_cast<DWORD>(xfLen - xfPos);
  const double c = -k / (L * L);
  Weights w;
  w.wOut = k + c * P * P;
  w.dOut = c * ((P + 1) * (P + 1) - P * P);
  w.ddOut = 2 * c;
  w.wIn = k + c * Q * Q;
  w.dIn = c * ((Q - 1) * (Q - 1) - Q * Q);
  w.ddIn = 2 * c;
  return w;
}

template <typename S, int SrcCh>
void loop_CrossfadeStoreSSE2(float* out, const void* srcv, DWORD posIn, DWORD posOut, DWORD srcLen, DWORD first,
                        DWORD end, double wIn, double dIn, double ddIn, double wOut, double dOut, double ddOut) {
  if (srcLen == 0 || first >= end) return;
  const S* src = static_cast<const S*>(srcv);
  Weights w = {wIn, dIn, ddIn, wOut, dOut, ddOut};
  DWORD jo = static_cast<DWORD>(posOut + first) % srcLen;
  DWORD ji = static_cast<DWORD>(posIn + first) % srcLen;
  for (DWORD i = first; i < end; ++i) {
    float* o = out + static_cast<size_t>(i) * 2;
    if (SrcCh == 2) {
      __m128d a, b;
      if (sizeof(S) == 2) {
        int fa, fb;
        std::memcpy(&fa, src + 2 * static_cast<size_t>(jo), 4);
        std::memcpy(&fb, src + 2 * static_cast<size_t>(ji), 4);
        // Each 16-bit word is doubled into a 32-bit lane and shifted back arithmetically, which
        // extends the sign: 0xFFFE becomes 0xFFFEFFFE, then -2.
        const __m128i xa = _mm_srai_epi32(_mm_unpacklo_epi16(_mm_cvtsi32_si128(fa), _mm_cvtsi32_si128(fa)), 16);
        const __m128i xb = _mm_srai_epi32(_mm_unpacklo_epi16(_mm_cvtsi32_si128(fb), _mm_cvtsi32_si128(fb)), 16);
        a = _mm_cvtepi32_pd(xa);
        b = _mm_cvtepi32_pd(xb);
      } else {
        const float* fa = reinterpret_cast<const float*>(src) + 2 * static_cast<size_t>(jo);
        const float* fb = reinterpret_cast<const float*>(src) + 2 * static_cast<size_t>(ji);
        a = _mm_set_pd(fa[1], fa[0]);
        b = _mm_set_pd(fb[1], fb[0]);
      }
      const __m128d v = _mm_add_pd(_mm_mul_pd(a, _mm_set1_pd(w.wOut)), _mm_mul_pd(b, _mm_set1_pd(w.wIn)));
      _mm_storel_pi(reinterpret_cast<__m64*>(o), _mm_cvtpd_ps(v));
    } else {
      const double v = Read<S, 1>(src, jo, 0) * w.wOut + Read<S, 1>(src, ji, 0) * w.wIn;
      o[0] = o[1] = static_cast<float>(v);
    }
    w.Advance();
    if (++jo >= srcLen) jo -= srcLen;
    if (++ji >= srcLen) ji -= srcLen;
  }
}

template <typename S, int SrcCh, int OutCh>
int CrossfadeKernel(float* out, const void* srcv, DWORD posIn, DWORD posOut, DWORD first, DWORD end, DWORD xfPos,
                    DWORD xfLen, const tKVGAINRAMP* gain, const tKVGAINRAMP*, DWORD srcLen, INT32,
                    INT32 overwrite) {
  // Zero lengths leave here because the ring position is taken modulo srcLen and the weights
  // divide by xfLen squared.
  if (first >= end || srcLen == 0 || xfLen == 0) return 1;
  const S* src = static_cast<const S*>(srcv);
  Weights w = StartWeights(xfPos, xfLen, SampleScale<S>());
  const bool ramp = gain && gain->length >= 1;
  double g = 1.0, d1 = 0.0, d2 = 0.0;
  if (ramp) {
    // The base is 1.0 because the weights already hold the sample scale; passing it here would
    // apply it twice.
    loop_GainRampCoefficients(gain, 1.0, &g, &d1, &d2);
  } else {
    g = gain ? static_cast<double>(gain->startGain) : 1.0;
    // For stereo output a constant gain is folded into the weights, so neither loop multiplies by
    // it again; mono output keeps it in g.
    if (OutCh == 2) {
      if (g != 1.0) w.Scale(g);
      g = 1.0;
      if (overwrite && (KvGetCPUSupport(0) & KVCPU_SSE2) && Aligned8(out)) {
        loop_CrossfadeStoreSSE2<S, SrcCh>(out, src, posIn, posOut, srcLen, first, end, w.wIn, w.dIn, w.ddIn, w.wOut,
                                     w.dOut, w.ddOut);
        return 1;
      }
    }
  }
  const bool ov = overwrite != 0;
  DWORD jo = static_cast<DWORD>(posOut + first) % srcLen;
  DWORD ji = static_cast<DWORD>(posIn + first) % srcLen;
  for (DWORD i = first; i < end; ++i) {
    const double x0 = Read<S, SrcCh>(src, jo, 0) * w.wOut + Read<S, SrcCh>(src, ji, 0) * w.wIn;
    const double x1 = SrcCh == 2 ? Read<S, SrcCh>(src, jo, 1) * w.wOut + Read<S, SrcCh>(src, ji, 1) * w.wIn : x0;
    float* o = out + static_cast<size_t>(i) * OutCh;
    if (OutCh == 2) {
      if (ramp) {
        Put(o, x0 * g, ov);
        Put(o + 1, x1 * g, ov);
      } else {
        Put(o, x0, ov);
        Put(o + 1, x1, ov);
      }
    } else {
      // A stereo source reaches a mono output as the sum of its channels, not their mean: 0.5 and
      // 0.25 give 0.75.
      Put(o, (SrcCh == 2 ? x0 + x1 : x0) * g, ov);
    }
    w.Advance();
    if (ramp) {
      g += d1;
      d1 += d2;
    }
    if (++jo >= srcLen) jo = 0;
    if (++ji >= srcLen) ji = 0;
  }
  return 1;
}

}  // namespace
}  // namespace kvloop

extern "C" {
KVAPI KVLOOPXFADEKERNEL loop_GetCrossfadeKernel(BOOL pcm16, INT32 srcChannels, INT32 outChannels) {
  using namespace kvloop;
  const bool mono = srcChannels == 1, stereoOut = outChannels == 2;
  if (pcm16) {
    if (stereoOut) return mono ? CrossfadeKernel<INT16, 1, 2> : CrossfadeKernel<INT16, 2, 2>;
    return mono ? CrossfadeKernel<INT16, 1, 1> : CrossfadeKernel<INT16, 2, 1>;
  }
  if (stereoOut) return mono ? CrossfadeKernel<float, 1, 2> : CrossfadeKernel<float, 2, 2>;
  return mono ? CrossfadeKernel<float, 1, 1> : CrossfadeKernel<float, 2, 1>;
}
KVAPI KVLOOPXFSTOREPROC loop_GetCrossfadeStoreSSE2(BOOL pcm16, INT32 srcChannels) {
  using namespace kvloop;
  if (pcm16) return srcChannels == 1 ? loop_CrossfadeStoreSSE2<INT16, 1> : loop_CrossfadeStoreSSE2<INT16, 2>;
  return srcChannels == 1 ? loop_CrossfadeStoreSSE2<float, 1> : loop_CrossfadeStoreSSE2<float, 2>;
}
}
