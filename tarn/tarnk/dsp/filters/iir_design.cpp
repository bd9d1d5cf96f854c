// Filter design: an analog prototype (Butterworth, Chebyshev, Bessel) moved to
// the wanted type and band edges, mapped into the z-plane with the bilinear
// transform, or a resonator or notch placed in the z-plane directly; then
// grouped into sections and normalised.
#include <cmath>
#include <complex>
#include <cstring>

#include "tarnk/dsp/filters/iir.h"
#include "tarnk/dsp/kernels/cpufeatures.h"

namespace {

using cplx = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;
// The band types double the prototype's poles, so order 15 needs 30 entries.
constexpr int kMaxRoots = 31;
constexpr UINT kBesselOrders = 10;

// The roots passed from step to step, first in the s-plane and after Bilinear in the z-plane. Each
// step changes them in place.
struct RootSet {
  int poles = 0;
  int zeros = 0;
  cplx pole[kMaxRoots];
  cplx zero[kMaxRoots];
};

// One member of each conjugate pair of the Bessel poles (phase-normalised),
// orders 1 to 10; the entries of order n begin at n*n/4.
const double kBessel[30][2] = {
    {-1.0, 0.0},
    {-0.8660254, -0.5},
    {-0.9416, 0.0}, {-0.7456404, -0.7113666},
    {-0.9047588, -0.2709187}, {-0.6572112, -0.8301614},
    {-0.9264421, 0.0}, {-0.8515536, -0.4427175}, {-0.5905759, -0.9072068},
    {-0.9093907, -0.1856964}, {-0.7996542, -0.5621717}, {-0.5385527, -0.9616877},
    {-0.9194872, 0.0}, {-0.8800029, -0.3216653}, {-0.7527355, -0.6504696}, {-0.4966917, -1.002509},
    {-0.9096832, -0.1412438}, {-0.8473251, -0.4259018}, {-0.7111382, -0.7186517}, {-0.462174, -1.034389},
    {-0.9154958, 0.0}, {-0.8911217, -0.2526581}, {-0.8148021, -0.5085816}, {-0.6743623, -0.7730546},
    {-0.4331416, -1.060074},
    {-0.9091347, -0.1139583}, {-0.868846, -0.3430008}, {-0.7837694, -0.5759148}, {-0.6417514, -0.8175836},
    {-0.4083221, -1.081275},
};

// Principal square root; a negative value under either root gives 0.
cplx Sqrt(cplx z) {
  // Uses |z| and the real part: 3+4i has modulus 5, giving sqrt(4) and sqrt(1), so 2+i. Conjugate
  // inputs give exactly conjugate roots, which GroupPoles relies on.
  const double m = std::abs(z);
  const double re2 = (m + z.real()) / 2, im2 = (m - z.real()) / 2;
  const double re = re2 > 0 ? std::sqrt(re2) : 0.0;
  double im = im2 > 0 ? std::sqrt(im2) : 0.0;
  if (z.imag() < 0) im = -im;
  return {re, im};
}

// Takes 2n evenly spaced points on the unit circle and keeps those in the left half. Order 2 has
// points at 45, 135, 225 and 315 degrees and keeps the middle two, -0.7071 ± 0.7071i.
void Butterworth(UINT n, RootSet& s) {
  for (UINT k = 0; k < 2 * n; ++k) {
    const double theta = (n % 2 == 0) ? (k + 0.5) * kPi / n : k * kPi / n;
    double re = std::cos(theta), im = std::sin(theta);
    if (!(re < 0)) continue;
    // The sine of pi comes out as a tiny non-zero number; the real pole of an odd order has to be
    // exactly real.
    if (n % 2 == 1 && std::fabs(im) < 1e-10) im = 0.0;
    cplx p(re, im);
    for (int j = 0; j < s.poles; ++j) {
      if (std::fabs(s.pole[j].real() - re) < 1e-10 && std::fabs(-s.pole[j].imag() - im) < 1e-10) {
        // The second of a pair is replaced by the exact conjugate of the first, since GroupPoles
        // compares without a tolerance.
        p = std::conj(s.pole[j]);
        break;
      }
    }
    s.pole[s.poles++] = p;
  }
}

// Squeezes the Butterworth circle into an ellipse. The ripple gives eps = 0.3493; for order 2, v
// is 0.887, the factors are 1.008 and 1.420, and the poles land at -0.713 ± 1.004i.
void Chebyshev(UINT n, RootSet& s) {
  Butterworth(n, s);
  const double eps = std::sqrt(std::pow(10.0, 0.05) - 1.0);
  double v = std::log(1.0 / eps + std::sqrt(1.0 / (eps * eps) + 1.0)) / n;
  if (v < 0) v = 0;
  const double sh = std::sinh(v), ch = std::cosh(v);
  for (int i = 0; i < s.poles; ++i) s.pole[i] = cplx(s.pole[i].real() * sh, s.pole[i].imag() * ch);
}

void Bessel(UINT n, RootSet& s) {
  UINT e = n * n / 4;
  // The first row of an odd order is its real pole; the rows after it each stand for a pair.
  if (n % 2 == 1) { s.pole[s.poles++] = cplx(kBessel[e][0], kBessel[e][1]); ++e; }
  for (UINT k = 0; k < n / 2; ++k, ++e) {
    const cplx p(kBessel[e][0], kBessel[e][1]);
    s.pole[s.poles++] = p;
    s.pole[s.poles++] = std::conj(p);
  }
}

// Prototype to the wanted type and edges (pre-warped for the bilinear map).
void Transform(KVIIR_TYPE type, double lower, double upper, RootSet& s) {
  // The factor 2 matches the one in Bilinear, so an edge lands exactly where asked: at 0.25 the
  // tangent is 1, the edge is 2i, and (2+2i)/(2-2i) = i, a quarter of the sample rate.
  const double wl = 2 * std::tan(kPi * lower), wh = 2 * std::tan(kPi * upper);
  const double bw = wh - wl, w0 = std::sqrt(wl * wh);
  const int n = s.poles;
  switch (type) {
    case KVIIR_LOWPASS:
      for (int i = 0; i < n; ++i) s.pole[i] *= wl;
      break;
    case KVIIR_HIGHPASS:
      for (int i = 0; i < n; ++i) s.pole[i] = wl / s.pole[i];
      // Zeros at s = 0 become z = 1, so a high-pass blocks DC. A low-pass sets none here and gets
      // them all at z = -1 from Bilinear.
      for (int i = 0; i < n; ++i) s.zero[i] = 0.0;
      s.zeros = n;
      break;
    case KVIIR_BANDPASS:
    case KVIIR_BANDSTOP:
      for (int i = 0; i < n; ++i) {
        // Each prototype pole becomes the two roots of s*s - 2*h*s + w0*w0 = 0, stored n places
        // apart.
        const cplx h = type == KVIIR_BANDPASS ? s.pole[i] * bw / 2.0 : bw / (2.0 * s.pole[i]);
        const cplx t = Sqrt(1.0 - (w0 / h) * (w0 / h));
        s.pole[i] = h * (1.0 + t);
        s.pole[n + i] = h * (1.0 - t);
      }
      s.poles = 2 * n;
      if (type == KVIIR_BANDPASS) {
        // Half of the band-pass zeros sit at DC; Bilinear adds the other half at half the sample
        // rate.
        for (int i = 0; i < n; ++i) s.zero[i] = 0.0;
        s.zeros = n;
      } else {
        for (int i = 0; i < n; ++i) { s.zero[i] = cplx(0, w0); s.zero[n + i] = cplx(0, -w0); }
        s.zeros = 2 * n;
      }
      break;
  }
}

void Bilinear(RootSet& s) {
  for (int i = 0; i < s.poles; ++i) s.pole[i] = (2.0 + s.pole[i]) / (2.0 - s.pole[i]);
  for (int i = 0; i < s.zeros; ++i) s.zero[i] = (2.0 + s.zero[i]) / (2.0 - s.zero[i]);
  while (s.zeros < s.poles) s.zero[s.zeros++] = -1.0;
}

// Resonator peaking at the frequency: the pole angle is searched so that the
// response is real (its peak) at theta. False when the search fails.
bool Resonator(double frequency, double q, RootSet& s) {
  // The pole radius follows from the bandwidth theta / q: frequency 0.125 with q 5 gives theta
  // 0.785 and radius 0.925. A higher q moves the pole nearer the unit circle.
  const double theta = 2 * kPi * frequency, r = std::exp(-theta / (2 * q));
  double phi = theta, lo = std::max(theta - 1 / q, 0.0), hi = std::min(theta + 1 / q, kPi);
  const cplx z = std::polar(1.0, theta);
  for (int step = 0; step < 50; ++step) {
    const cplx p = std::polar(r, phi);
    const cplx h = ((z - 1.0) * (z + 1.0)) / ((z - p) * (z - std::conj(p)));
    const double ratio = h.imag() / h.real();
    if (std::fabs(ratio) < 1e-10) {
      s.zero[0] = 1.0;
      s.zero[1] = -1.0;
      s.pole[0] = p;
      s.pole[1] = std::conj(p);
      s.poles = s.zeros = 2;
      return true;
    }
    // The sign of the imaginary part tells on which side the pole angle lies, and the bracket is
    // halved. Fifty steps narrow it to below 1e-14.
    if (ratio <= 0) lo = phi; else hi = phi;
    phi = (lo + hi) / 2;
  }
  return false;
}

// Zeros on the unit circle cancel the frequency completely, and poles at the same angle just
// inside keep the dip narrow.
void Notch(double frequency, double q, RootSet& s) {
  const double theta = 2 * kPi * frequency, r = std::exp(-theta / (2 * q));
  s.zero[0] = std::polar(1.0, theta);
  s.zero[1] = std::polar(1.0, -theta);
  s.pole[0] = std::polar(r, theta);
  s.pole[1] = std::polar(r, -theta);
  s.poles = s.zeros = 2;
}

// Grows as the pole nears the unit circle: 0.9i gives 1.81 / 0.38 = 4.76. Real poles count as 0.5.
// The poles have to lie inside the circle, or the divisor is not positive.
double PairQuality(cplx p) {
  if (std::fabs(p.imag()) <= 1e-10) return 0.5;
  const double m2 = std::norm(p);
  return std::sqrt((1 + m2) * (1 + m2) - 4 * p.real() * p.real()) / (2 * (1 - m2));
}

// Conjugate pairs to the front (upper member first), ordered by descending
// quality; unpaired poles behind them. Returns the number of pairs.
int GroupPoles(RootSet& s) {
  const int count = s.poles;
  int pairs = 0, unpaired = 0, i = 0;
  while (i < count) {
    int partner = -1;
    for (int j = i + 1; j < count; ++j) {
      if (s.pole[j].real() == s.pole[i].real() && s.pole[j].imag() == -s.pole[i].imag()) { partner = j; break; }
    }
    if (partner >= 0) {
      std::swap(s.pole[partner], s.pole[i + 1]);
      ++pairs;
      i += 2;
      continue;
    }
    ++unpaired;
    const int to = count - unpaired;
    if (to > i) {
      // The pole swapped in from the back has not been looked at yet, so i stays where it is.
      std::swap(s.pole[i], s.pole[to]);
    } else {
      ++i;
    }
  }
  for (int k = 0; k < pairs; ++k) {
    // MatchZeros measures its distance from the first member, so that has to be the upper one in
    // every pair.
    if (s.pole[2 * k].imag() < 0) std::swap(s.pole[2 * k], s.pole[2 * k + 1]);
  }
  for (int a = 0; a < pairs; ++a) {
    double best = PairQuality(s.pole[2 * a]);
    for (int b = a + 1; b < pairs; ++b) {
      const double q = PairQuality(s.pole[2 * b]);
      if (q > best) {
        std::swap(s.pole[2 * a], s.pole[2 * b]);
        std::swap(s.pole[2 * a + 1], s.pole[2 * b + 1]);
        best = q;
      }
    }
  }
  return pairs;
}

// Each pole pair takes the nearest zero pair not yet taken.
void MatchZeros(RootSet& s, int pairs) {
  // There are as many zero pairs as pole pairs, so a free one is always left for each. The
  // sharpest pole pairs come first in the list and so choose first.
  if (pairs > kMaxRoots / 2) return;
  cplx taken[kMaxRoots];
  bool used[kMaxRoots] = {};
  for (int k = 0; k < pairs; ++k) {
    int best = -1;
    double bestDistance = 0;
    for (int c = 0; c < pairs; ++c) {
      if (used[c]) continue;
      const double d = std::abs(s.zero[2 * c] - s.pole[2 * k]);
      if (best < 0 || d < bestDistance) { best = c; bestDistance = d; }
    }
    used[best] = true;
    taken[2 * k] = s.zero[2 * best];
    taken[2 * k + 1] = s.zero[2 * best + 1];
  }
  for (int i = 0; i < 2 * pairs; ++i) s.zero[i] = taken[i];
}

}  // namespace

// An all-zero object is an empty filter: with channels_ at 0 the process methods touch no sample.
CKvIIR::CKvIIR() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }

CKvIIR::CKvIIR(const CKvIIR* other) {
  if (other) *this = *other;
  else std::memset(static_cast<void*>(this), 0, sizeof(*this));
}

void CKvIIR::Clear() {
  gain_ = dry_ = 0.0;
  lastMask_ = 0;
  sectionCount_ = 0;
  std::memset(polynomial_, 0, sizeof(polynomial_));
  std::memset(sections_, 0, sizeof(sections_));
}

// Places the roots, groups them into sections, then scales the gain. The order is fixed: sections
// take neighbouring roots, so grouping and matching have to be finished first.
HRESULT CKvIIR::Design(KVIIR_TYPE type, KVIIR_DESIGN design, UINT order, double frequency, double frequency2,
                       double gainDb, UINT channels, UINT flags) {
  // Written as a negated test so that NaN is refused too.
  if (!(frequency <= 0.5)) return E_INVALIDARG;
  // The delay elements hold two channels; a filter for more (or none) could
  // not be run.
  if (channels < 1 || channels > 2) return E_INVALIDARG;
  Clear();

  RootSet s;
  double lower = frequency, upper = frequency;
  KVIIR_TYPE normaliseAs = type;
  if (design == KVIIR_ZPLANE) {
    if (type == KVIIR_BANDPASS) {
      if (!Resonator(frequency, frequency2, s)) return E_FAIL;
    } else if (type == KVIIR_BANDSTOP) {
      Notch(frequency, frequency2, s);
    } else {
      return E_INVALIDARG;
    }
  } else {
    if (order < 1 || order > KVIIR_MAX_SECTIONS) return E_INVALIDARG;
    // Only orders the Bessel table has rows for can be designed.
    if (design == KVIIR_BESSEL && order > kBesselOrders) return E_INVALIDARG;
    if (type == KVIIR_BANDSTOP && gainDb != 0.0) {
      // A stop band with a gain is built as a pass band with the opposite gain around the dry
      // path: +6 dB becomes a -6 dB change inside the band.
      type = KVIIR_BANDPASS;
      gainDb = -gainDb;
    }
    normaliseAs = type;
    if (type == KVIIR_BANDSTOP || type == KVIIR_BANDPASS) {
      // Half of the bandwidth goes to each side: 0.1 with one octave gives k = 1.414 and edges of
      // 0.0707 and 0.1414.
      const double k = std::sqrt(std::pow(2.0, frequency2));
      lower = frequency / k;
      upper = std::min(frequency * k, 0.5);
    }
    if (design == KVIIR_CHEBYSHEV) Chebyshev(order, s);
    else if (design == KVIIR_BESSEL) Bessel(order, s);
    else Butterworth(order, s);
    Transform(type, lower, upper, s);
    Bilinear(s);
  }

  const int pairs = GroupPoles(s);
  MatchZeros(s, pairs);

  UINT n = 0;
  // Walks from the back, so an odd last pole makes a first-order section and the pairs follow in
  // rising quality. Order 5 as a low-pass gives pole 4 alone, then 3 and 2, then 1 and 0.
  for (int m = s.poles - 1; m >= 0 && n < KVIIR_MAX_SECTIONS; ++n) {
    tKVIIR_BIQUAD& q = sections_[n];
    q.b0 = 1.0;
    if (m % 2 == 1) {
      const cplx zm = s.zero[m], zn = s.zero[m - 1], pm = s.pole[m], pn = s.pole[m - 1];
      q.b1 = -(zm.real() + zn.real());
      // Band-stop zeros are listed with all upper ones first, so a pair may hold two equal zeros.
      // Real parts and moduli are the same as for a conjugate pair, so the section comes out
      // right.
      q.b2 = zm.imag() == 0 ? zm.real() * zn.real() : std::abs(zm) * std::abs(zn);
      q.a1 = pn.real() + pm.real();
      // The feedback terms are stored with the sign under which the section adds them.
      q.a2 = pm.imag() == 0 ? -(pm.real() * pn.real()) : -std::abs(pm) * std::abs(pn);
      m -= 2;
    } else {
      q.b1 = -s.zero[m].real();
      q.a1 = s.pole[m].real();
      m -= 1;
    }
  }
  sectionCount_ = n;

  double gdc = 1, gny = 1;
  cplx hc = 1.0;
  // The inverse of z midway between the two edges, where a band-pass is measured. gdc and gny are
  // the gains at DC and at half the sample rate.
  const cplx e1 = std::polar(1.0, -kPi * (lower + upper)), e2 = e1 * e1;
  for (UINT i = 0; i < n; ++i) {
    const tKVIIR_BIQUAD& q = sections_[i];
    gdc *= (q.b0 + q.b1 + q.b2) / (1 - q.a1 - q.a2);
    gny *= (q.b0 - q.b1 + q.b2) / (1 + q.a1 - q.a2);
    hc *= (q.b0 + q.b1 * e1 + q.b2 * e2) / (1.0 - q.a1 * e1 - q.a2 * e2);
  }
  double g = 1.0;
  switch (normaliseAs) {
    case KVIIR_LOWPASS: if (gdc != 0) g = 1 / gdc; break;
    case KVIIR_HIGHPASS: if (gny != 0) g = 1 / gny; break;
    case KVIIR_BANDSTOP: if (gdc != 0 && gny != 0) g = 1 / std::sqrt(gdc * gny); break;
    case KVIIR_BANDPASS: if (std::abs(hc) != 0) g = 1 / std::abs(hc); break;
  }
  gain_ = g;
  if (gainDb != 0.0) {
    // Pass band and dry path add up to the wanted gain: for +6 dB the filter gives 0.995 on top of
    // the dry 1, about 1.995 in the band and 1 far from it.
    gain_ = g * (std::pow(10.0, gainDb * 0.05) - 1.0);
    dry_ = 1.0;
  }
  channels_ = channels;
  // Both channels count as already running. Left at 0, the first process call would see a changed
  // mask and reset delay elements that SetDelayElementsFrom had just carried over.
  lastMask_ = 3;
  if (channels == 2 && !(flags & KVIIR_FLAG_NOSIMD)) vector_ = KvDsp_CpuFeatures(0xF0) & KVCPU_SSE2;
  return S_OK;
}
