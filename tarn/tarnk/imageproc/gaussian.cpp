// Gaussian blur: a causal and an anti-causal fourth-order recursion per line
// (Deriche's approximation), summed, along rows into a float picture and then
// along columns into the destination. Lines behave as if their end pixels
// continued outward, so borders do not darken.
#include "tarnk/imageproc/gaussian.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/startup/cpu.h"
#include "tarnk/imaging/dib.h"

namespace {

// Clips the two regions, turns each radius into filter coefficients, and sends rows and then
// strips of columns through one line filter, rounding to bytes just once at the end. GaussRun does
// this for the blur entry points; a GaussJob tells it which bytes to read and write and whether
// the two-lane line pass may be used. The plain and the packed pass compute the same recursion, so
// a change to one must be made in the other. The chosen path is settled on the first query and
// then kept for the process.
constexpr int kGaussLanes = 4;
constexpr LONG kGaussStrip = 16;
// Serves both as the cut-off for small filter results and as the zero test on divisors.
constexpr double kGaussTiny = 1e-17;
// sqrt(-2 ln(1/255)): the Gaussian falls to 1/255 of its peak this many
// sigmas out.
const double kGaussFalloff = std::sqrt(-2.0 * std::log(1.0 / 255.0));
constexpr double kGaussMinSigma = 0.6;
constexpr DWORD kGaussCpuSse = 0x20;
constexpr DWORD kGaussLevelMask = 0xF;
constexpr DWORD kGaussLevelSse2 = 6;

// The recursion for one axis: p and q drive the causal half, r and q the anti-causal one. bc and
// ba are derived from the scaled p and r, so they must be worked out again if either changes.
struct GaussCoeffs {
  double p[5];   // p0..p3, p4 = 0
  double q[5];   // q0 = 0, q1..q4
  double r[5];   // r0 = 0, r1..r4
  double bc[5];  // causal border: (P / Q) q_k
  double ba[5];  // anti-causal border: (R / Q) q_k
};

// Radius 10 gives sigma 11.5 / 3.329 = 3.45. Radius 0 would give 0.45 and is raised to 0.6, so it
// still blurs, and radii below about 0.49 all blur alike.
double GaussSigma(double radius) { return std::max((std::fabs(radius) + 1.5) / kGaussFalloff, kGaussMinSigma); }

GaussCoeffs GaussMakeCoeffs(double radius) {
  const double s = GaussSigma(radius);
  const double k = 1.0 / (s * 2.50662827463);
  // The constants are rounded to float and then widened; plain double literals would change the
  // low digits of the results.
  const double a0 = double(1.6803f) * k, a1 = double(3.735f) * k, c0 = double(-0.6803f) * k,
               c1 = double(-0.2598f) * k;
  const double b0 = double(1.783f), b1 = double(1.723f), w0 = double(0.6318f), w1 = double(1.997f);
  auto e = [s](double x) { return std::exp(-x / s); };
  const double C0 = std::cos(w0 / s), S0 = std::sin(w0 / s), C1 = std::cos(w1 / s), S1 = std::sin(w1 / s);
  GaussCoeffs g{};
  g.p[0] = a0 + c0;
  g.p[1] = e(b1) * (c1 * S1 - (c0 + 2 * a0) * C1) + e(b0) * (a1 * S0 - (2 * c0 + a0) * C0);
  g.p[2] = 2 * e(b0 + b1) * ((a0 + c0) * C1 * C0 - a1 * C1 * S0 - c1 * C0 * S1) + c0 * e(2 * b0) + a0 * e(2 * b1);
  g.p[3] = e(b1 + 2 * b0) * (c1 * S1 - c0 * C1) + e(b0 + 2 * b1) * (a1 * S0 - a0 * C0);
  g.q[1] = -2 * e(b1) * C1 - 2 * e(b0) * C0;
  g.q[2] = 4 * C1 * C0 * e(b0 + b1) + e(2 * b1) + e(2 * b0);
  g.q[3] = -2 * C0 * e(b0 + 2 * b1) - 2 * C1 * e(b1 + 2 * b0);
  g.q[4] = e(2 * b0 + 2 * b1);
  // The anti-causal half is derived from the causal one so that the two mirror each other. r0
  // stays 0 because the centre pixel is already counted through p0. With p4 at 0, r4 is left with
  // the product alone.
  for (int i = 1; i <= 3; ++i) g.r[i] = g.p[i] - g.q[i] * g.p[0];
  g.r[4] = -g.q[4] * g.p[0];
  // On a constant input the causal half settles at P / Q times that input and the anti-causal half
  // at R / Q times it, so these sums give the gain.
  double P = g.p[0] + g.p[1] + g.p[2] + g.p[3], R = g.r[1] + g.r[2] + g.r[3] + g.r[4];
  const double Q = 1 + g.q[1] + g.q[2] + g.q[3] + g.q[4];
  // The approximation's gain (P + R) / Q is up to 0.15 % above 1 per pass,
  // which over two passes lifts a flat 254 to 255: scale it to exactly 1.
  if (std::fabs(P + R) > kGaussTiny && std::fabs(Q) > kGaussTiny) {
    const double unity = Q / (P + R);
    for (int i = 0; i <= 4; ++i) {
      g.p[i] *= unity;
      g.r[i] *= unity;
    }
    // The border terms below use P and R, so they have to be scaled along with the arrays.
    P *= unity;
    R *= unity;
  }
  const double pq = std::fabs(Q) <= kGaussTiny ? 1.0 : P / Q, rq = std::fabs(Q) <= kGaussTiny ? 1.0 : R / Q;
  for (int i = 1; i <= 4; ++i) {
    // Outside the line the input is taken as the end pixel and the output as already settled at P
    // / Q times it. A missing term p_k x - q_k y then becomes (p_k - bc_k) times the end pixel,
    // and a flat line comes out flat from its first element.
    g.bc[i] = pq * g.q[i];
    g.ba[i] = rq * g.q[i];
  }
  return g;
}

// Without this the recursion's decaying tail would sink into denormal doubles, which are slow on
// many processors.
double GaussFlush(double v) { return std::fabs(v) <= kGaussTiny ? 0.0 : v; }

// One line of L elements, each `stride` independent lanes (channels, or
// channels of several columns side by side); the result (causal plus
// anti-causal) replaces x.
void GaussLinePlain(const GaussCoeffs& g, double* x, int L, int stride, double* yp, double* yn) {
  // Both end pointers look into x itself, so x must stay unchanged until both passes are done. L
  // must be at least 1, and yp and yn need L times stride elements each.
  const double* first = x;
  const double* last = x + size_t(L - 1) * stride;
  for (int i = 0; i < L; ++i) {
    double* out = yp + size_t(i) * stride;
    const double* xi = x + size_t(i) * stride;
    for (int q = 0; q < stride; ++q) out[q] = g.p[0] * xi[q];
    for (int k = 1; k <= 4; ++k) {
      if (i - k >= 0) {
        const double* xk = x + size_t(i - k) * stride;
        const double* yk = yp + size_t(i - k) * stride;
        for (int q = 0; q < stride; ++q) out[q] += g.p[k] * xk[q] - g.q[k] * yk[q];
      } else {
        for (int q = 0; q < stride; ++q) out[q] += (g.p[k] - g.bc[k]) * first[q];
      }
    }
    for (int q = 0; q < stride; ++q) out[q] = GaussFlush(out[q]);
  }
  // This runs right to left because element i feeds on the outputs at i + 1 to i + 4. It starts
  // from zero, as r0 is 0.
  for (int i = L - 1; i >= 0; --i) {
    double* out = yn + size_t(i) * stride;
    for (int q = 0; q < stride; ++q) out[q] = 0.0;
    for (int k = 1; k <= 4; ++k) {
      if (i + k < L) {
        const double* xk = x + size_t(i + k) * stride;
        const double* yk = yn + size_t(i + k) * stride;
        for (int q = 0; q < stride; ++q) out[q] += g.r[k] * xk[q] - g.q[k] * yk[q];
      } else {
        for (int q = 0; q < stride; ++q) out[q] += (g.r[k] - g.ba[k]) * last[q];
      }
    }
    for (int q = 0; q < stride; ++q) out[q] = GaussFlush(out[q]);
  }
  for (size_t i = 0; i < size_t(L) * stride; ++i) x[i] = yp[i] + yn[i];
}

// The same recursion two lanes per packed register; stride is even.
__m128d GaussFlushPacked(__m128d v) {
  const __m128d tiny = _mm_set1_pd(kGaussTiny);
  // Clearing the sign bit gives the absolute value; the comparison mask then keeps a lane's bits
  // or turns them all to zero.
  const __m128d mag = _mm_andnot_pd(_mm_set1_pd(-0.0), v);
  return _mm_and_pd(v, _mm_cmpgt_pd(mag, tiny));
}

// Works through one pair of lanes at a time, keeping the sum in a register over all four earlier
// elements. An odd stride would read and write one lane too far, so the caller tests for it. The
// unaligned loads and stores ask no alignment of the buffers.
void GaussLinePacked(const GaussCoeffs& g, double* x, int L, int stride, double* yp, double* yn) {
  const double* first = x;
  const double* last = x + size_t(L - 1) * stride;
  for (int i = 0; i < L; ++i) {
    for (int q = 0; q < stride; q += 2) {
      __m128d s = _mm_mul_pd(_mm_set1_pd(g.p[0]), _mm_loadu_pd(x + size_t(i) * stride + q));
      for (int k = 1; k <= 4; ++k) {
        if (i - k >= 0) {
          s = _mm_add_pd(s, _mm_mul_pd(_mm_set1_pd(g.p[k]), _mm_loadu_pd(x + size_t(i - k) * stride + q)));
          s = _mm_sub_pd(s, _mm_mul_pd(_mm_set1_pd(g.q[k]), _mm_loadu_pd(yp + size_t(i - k) * stride + q)));
        } else {
          s = _mm_add_pd(s, _mm_mul_pd(_mm_set1_pd(g.p[k] - g.bc[k]), _mm_loadu_pd(first + q)));
        }
      }
      _mm_storeu_pd(yp + size_t(i) * stride + q, GaussFlushPacked(s));
    }
  }
  for (int i = L - 1; i >= 0; --i) {
    for (int q = 0; q < stride; q += 2) {
      __m128d s = _mm_setzero_pd();
      for (int k = 1; k <= 4; ++k) {
        if (i + k < L) {
          s = _mm_add_pd(s, _mm_mul_pd(_mm_set1_pd(g.r[k]), _mm_loadu_pd(x + size_t(i + k) * stride + q)));
          s = _mm_sub_pd(s, _mm_mul_pd(_mm_set1_pd(g.q[k]), _mm_loadu_pd(yn + size_t(i + k) * stride + q)));
        } else {
          s = _mm_add_pd(s, _mm_mul_pd(_mm_set1_pd(g.r[k] - g.ba[k]), _mm_loadu_pd(last + q)));
        }
      }
      _mm_storeu_pd(yn + size_t(i) * stride + q, GaussFlushPacked(s));
    }
  }
  for (size_t i = 0; i < size_t(L) * stride; i += 2) {
    _mm_storeu_pd(x + i, _mm_add_pd(_mm_loadu_pd(yp + i), _mm_loadu_pd(yn + i)));
  }
}

// Which byte of a 4-byte pixel each lane reads and writes.
struct GaussJob {
  // Only this many entries of the two byte arrays are used.
  int lanes;
  int srcByte[kGaussLanes];
  int dstByte[kGaussLanes];
  bool packed;
};

// Clamping comes before the cast because converting an out-of-range double to BYTE is undefined.
// 2.5 gives 2, 3.5 gives 4, and -0.6 gives 0.
BYTE GaussToByte(double v) {
  const double r = std::nearbyint(v);  // ties to even under the default rounding mode
  return BYTE(r < 0.0 ? 0.0 : (r > 255.0 ? 255.0 : r));
}

// The whole source is read into the float picture before the first destination byte is written, so
// a blur within one picture never reads its own output.
HRESULT GaussRun(const GaussJob& job, KV_DST_REGION, KV_SRC_REGION, double radiusX, double radiusY,
                 int pixelSize) {
  LONG w = 0, h = 0;
  BYTE *srcFirst = nullptr, *dstFirst = nullptr;
  KV_RETURN_IF_FAILED(KvDibPrepareCopy(&w, &h, &srcFirst, &dstFirst, dstBits, dstClip, dstStride, dstRect, srcBits,
                                       srcClip, srcStride, srcRect, pixelSize));
  // Tested before the pixel size, so an empty region succeeds whatever that size is.
  if (w <= 0 || h <= 0) return S_OK;
  if (pixelSize != 4) return E_NOTIMPL;
  BITMAPINFOHEADER* mid = nullptr;
  KV_RETURN_IF_FAILED(KvDibAlloc(&mid, KVPT_RGBAF, w, h, nullptr, 0, 0));
  float* midPx = reinterpret_cast<float*>(KvDibBitsOrDefault(mid, nullptr));
  // Columns are filtered a strip at a time, side by side, so the float
  // picture is read along its rows.
  const int strip = int(std::min<LONG>(w, kGaussStrip));
  // One size serves both directions. For 100 x 50 pixels it is 100 x 4 x 16 = 6400 doubles; with
  // four lanes a row uses 400 of them and a strip of columns 50 x 64 = 3200.
  const size_t lineLen = size_t(std::max(w, h)) * size_t(kGaussLanes) * size_t(strip);
  std::unique_ptr<double[]> x(new (std::nothrow) double[lineLen]), yp(new (std::nothrow) double[lineLen]),
      yn(new (std::nothrow) double[lineLen]);
  if (!x || !yp || !yn) {
    // The smart pointers do not own the float picture, so each way out after its allocation has to
    // free it.
    KvDibFree(mid, 0);
    return E_OUTOFMEMORY;
  }
  const int lanes = job.lanes;
  auto filter = [&](const GaussCoeffs& g, int L, int stride) {
    if (job.packed && stride % 2 == 0) {
      GaussLinePacked(g, x.get(), L, stride, yp.get(), yn.get());
    } else {
      GaussLinePlain(g, x.get(), L, stride, yp.get(), yn.get());
    }
  };
  // Rows into the float picture (its rows in the source's order).
  const GaussCoeffs gx = GaussMakeCoeffs(radiusX);
  for (LONG r = 0; r < h; ++r) {
    const BYTE* s = srcFirst + ptrdiff_t(r) * srcStride;
    for (LONG i = 0; i < w; ++i) {
      for (int c = 0; c < lanes; ++c) x[size_t(i) * lanes + c] = s[i * 4 + job.srcByte[c]];
    }
    filter(gx, w, lanes);
    // The float picture keeps four floats per pixel even when only one lane is filled, so its step
    // is kGaussLanes and not lanes.
    float* m = midPx + size_t(r) * size_t(w) * kGaussLanes;
    for (LONG i = 0; i < w; ++i) {
      for (int c = 0; c < lanes; ++c) m[size_t(i) * kGaussLanes + c] = float(x[size_t(i) * lanes + c]);
    }
  }
  // Columns into the destination, `strip` columns per pass.
  const GaussCoeffs gy = GaussMakeCoeffs(radiusY);
  for (LONG col0 = 0; col0 < w; col0 += strip) {
    const int n = int(std::min<LONG>(strip, w - col0));
    // Each channel of each column becomes a lane, and the strip is filtered as one line of h
    // elements. 40 columns make strips of 16, 16 and 8; the last is packed closer, so the step
    // must follow n and not strip.
    const int stride = n * lanes;
    for (LONG r = 0; r < h; ++r) {
      const float* m = midPx + (size_t(r) * size_t(w) + size_t(col0)) * kGaussLanes;
      double* line = x.get() + size_t(r) * size_t(stride);
      for (int k = 0; k < n; ++k) {
        for (int c = 0; c < lanes; ++c) line[k * lanes + c] = m[size_t(k) * kGaussLanes + c];
      }
    }
    filter(gy, h, stride);
    for (LONG r = 0; r < h; ++r) {
      BYTE* d = dstFirst + ptrdiff_t(r) * dstStride + col0 * 4;
      const double* line = x.get() + size_t(r) * size_t(stride);
      for (int k = 0; k < n; ++k) {
        // Only the job's destination bytes are stored, which is how a one-channel blur leaves the
        // others alone.
        for (int c = 0; c < lanes; ++c) d[k * 4 + job.dstByte[c]] = GaussToByte(line[k * lanes + c]);
      }
    }
  }
  KvDibFree(mid, 0);
  return S_OK;
}

// A channel outside 0 to 3 falls back to byte 0 instead of failing.
int GaussChannelByte(int channel) { return channel >= 0 && channel < 4 ? channel : 0; }

GaussJob GaussOneChannel(int dstChannel, int srcChannel) {
  // With packed false, one-channel jobs take the plain pass even where the strip has an even
  // number of columns.
  return GaussJob{1, {GaussChannelByte(srcChannel)}, {GaussChannelByte(dstChannel)}, false};
}

KvGaussianPath GaussDetectPath() {
  const DWORD cpu = KvGetCPUSupport(0);
  // Both tests must hold: the flag bit is set and the low four bits are exactly 6. A value of 0x26
  // picks the packed pass, 0x25 the plain one.
  return (cpu & kGaussCpuSse) != 0 && (cpu & kGaussLevelMask) == kGaussLevelSse2 ? KvGaussianPath::kPacked
                                                                                  : KvGaussianPath::kPlain;
}

}  // namespace

KvGaussianPath KvGaussianChosenPath() {
  // A function-local static is initialised once, whichever thread comes first.
  static const KvGaussianPath chosen = GaussDetectPath();
  return chosen;
}

// Takes the path as given and does not ask the processor, so the caller must know that it can run
// the packed pass. All four bytes, alpha included, are blurred independently.
HRESULT KvGaussianBlurWithPath(KvGaussianPath path, KV_DST_REGION, KV_SRC_REGION, double radiusX, double radiusY,
                               int pixelSize) {
  const GaussJob job{kGaussLanes, {0, 1, 2, 3}, {0, 1, 2, 3}, path == KvGaussianPath::kPacked};
  return GaussRun(job, dstBits, dstClip, dstStride, dstRect, srcBits, srcClip, srcStride, srcRect, radiusX, radiusY,
                  pixelSize);
}

HRESULT KvDibGaussianBlur(KV_DST_REGION, KV_SRC_REGION, double radiusX, double radiusY, int pixelSize) {
  return KvGaussianBlurWithPath(KvGaussianChosenPath(), dstBits, dstClip, dstStride, dstRect, srcBits, srcClip,
                                srcStride, srcRect, radiusX, radiusY, pixelSize);
}

HRESULT KvDibGaussianChannelBlur(KV_DST_REGION, KV_SRC_REGION, double radiusX, double radiusY, int channel,
                                 int pixelSize) {
  return GaussRun(GaussOneChannel(channel, channel), dstBits, dstClip, dstStride, dstRect, srcBits, srcClip,
                  srcStride, srcRect, radiusX, radiusY, pixelSize);
}

HRESULT KvDibGaussianChannelToChannelBlur(KV_DST_REGION, int dstChannel, KV_SRC_REGION, int srcChannel,
                                          double radiusX, double radiusY, int pixelSize) {
  return GaussRun(GaussOneChannel(dstChannel, srcChannel), dstBits, dstClip, dstStride, dstRect, srcBits, srcClip,
                  srcStride, srcRect, radiusX, radiusY, pixelSize);
}
