/*
 * Mixes interleaved stereo frames through four gains that change per frame. GainMatrixRamp_Mix
 * turns each polynomial into forward differences on the stack, then picks a loop by which gains
 * are present. The loops step those differences in place, so a prepared ramp serves one pass and
 * frame 0 is the first frame of each call. PanMatrix_FitQuadratic is the producing side: it builds
 * such a ramp from three sampled matrices.
 */
#include "playback/gainmatrix.h"

#include <cstring>

namespace {

// The order matters: each term must add the next one's old value. For t^2, starting at value 0, d1
// 1, d2 2, the values run 0, 1, 4, 9.
inline void MatrixRampAdvance(tKVRAMPDIFF& g) {
  g.value += g.d1;
  g.d1 += g.d2;
  g.d2 += g.d3;
}

inline void MatrixRampPut(float* d, double value, BOOL accumulate) {
  *d = accumulate ? static_cast<float>(static_cast<double>(*d) + value) : static_cast<float>(value);
}

// A side whose gain is a constant exact 0: skipped when accumulating,
// zeros when not.
inline bool MatrixRampSilentSide(const tKVRAMPDIFF& g) { return g.kind == 1 && g.value == 0.0; }

void MatrixRampMixDiagonal(tKVPREPAREDRAMP& p, const float* s, float* d, LONG frames, BOOL accumulate) {
  tKVRAMPDIFF& g0 = p.diff[0];
  tKVRAMPDIFF& g1 = p.diff[1];
  const bool leftSilent = MatrixRampSilentSide(g0);
  const bool rightSilent = MatrixRampSilentSide(g1);
  for (LONG i = 0; i < frames; ++i) {
    if (leftSilent) {
      if (!accumulate) d[2 * i] = 0.0f;
    } else {
      MatrixRampPut(d + 2 * i, g0.value * s[2 * i], accumulate);
    }
    if (rightSilent) {
      if (!accumulate) d[2 * i + 1] = 0.0f;
    } else {
      MatrixRampPut(d + 2 * i + 1, g1.value * s[2 * i + 1], accumulate);
    }
    // Both sides step even when silent; a silent side has zero differences, so it stays at 0.
    MatrixRampAdvance(g0);
    MatrixRampAdvance(g1);
  }
}

void MatrixRampMixFull(tKVPREPAREDRAMP& p, const float* s, float* d, LONG frames, BOOL accumulate, bool useLR, bool useRL) {
  tKVRAMPDIFF* g = p.diff;
  for (LONG i = 0; i < frames; ++i) {
    // Both inputs are read before either output is written, so source and destination may be the
    // same buffer.
    const double l = s[2 * i];
    const double r = s[2 * i + 1];
    double left = g[0].value * l;
    double right = g[1].value * r;
    if (useRL) left += g[3].value * r;
    if (useLR) right += g[2].value * l;
    MatrixRampPut(d + 2 * i, left, accumulate);
    MatrixRampPut(d + 2 * i + 1, right, accumulate);
    for (int k = 0; k < 4; ++k) MatrixRampAdvance(g[k]);
  }
}

}  // namespace

// d1, d2 and d3 are the first, second and third differences at t = 0. For t^3 they are 1, 6 and 6,
// which step the value through 0, 1, 8, 27.
void RampPoly_ToDifferences(const tKVRAMPPOLY* poly, tKVRAMPDIFF* out) {
  const double* c = poly->c;
  *out = {};
  out->value = c[0];
  switch (poly->degree) {
    case 0:
      out->kind = 1;
      break;
    case 1:
      out->kind = 2;
      out->d1 = c[1];
      break;
    case 2:
      out->kind = 3;
      out->d1 = c[1] + c[2];
      out->d2 = 2.0 * c[2];
      break;
    default:
      out->kind = 4;
      out->d1 = c[1] + c[2] + c[3];
      out->d2 = 2.0 * c[2] + 6.0 * c[3];
      out->d3 = 6.0 * c[3];
      break;
  }
  // Drops top terms that are zero, so a cubic with only c0 set ends as kind 1. The silent-side
  // test relies on this to recognise a constant 0.
  while (out->kind > 1) {
    const double highest = out->kind == 4 ? out->d3 : (out->kind == 3 ? out->d2 : out->d1);
    if (highest != 0.0) break;
    --out->kind;
  }
}

void GainMatrixRamp_Prepare(const tKVGAINMATRIXRAMP* ramp, tKVPREPAREDRAMP* out) {
  out->presence = ramp->presence;
  for (int k = 0; k < 4; ++k) {
    if (ramp->presence & (1u << k)) {
      RampPoly_ToDifferences(&ramp->poly[k], &out->diff[k]);
    } else {
      // An absent gain becomes a constant 0, so the loops can read and step all four entries
      // without checking presence.
      out->diff[k] = {1, 0.0, 0.0, 0.0, 0.0};
    }
  }
}

void GainMatrixRamp_Mix(const tKVGAINMATRIXRAMP* ramp, const float* source, float* destination, LONG frames,
                        BOOL accumulate) {
  if (frames <= 0) return;
  tKVPREPAREDRAMP prepared;
  GainMatrixRamp_Prepare(ramp, &prepared);
  switch (prepared.presence & 0xFu) {
    case 0:
      if (!accumulate) std::memset(destination, 0, static_cast<size_t>(frames) * 2 * sizeof(float));
      return;
    case 1:
    case 2:
    case 3:
      MatrixRampMixDiagonal(prepared, source, destination, frames, accumulate);
      return;
    case 4:
    case 7:
      MatrixRampMixFull(prepared, source, destination, frames, accumulate, true, false);
      return;
    case 8:
    case 11:
      MatrixRampMixFull(prepared, source, destination, frames, accumulate, false, true);
      return;
    // Takes the remaining mixes, such as 5 (LL and LR): the absent RL gain is 0 and adds nothing.
    default:
      MatrixRampMixFull(prepared, source, destination, frames, accumulate, true, true);
      return;
  }
}

void PanMatrix_FitQuadratic(const double t[3], const float matrices[3][4], tKVGAINMATRIXRAMP* out) {
  *out = {};
  const double t0 = t[0], t1 = t[1], t2 = t[2];
  // Determinant of the rows (t^2, t, 1).
  const double det = t0 * t0 * (t1 - t2) - t0 * (t1 * t1 - t2 * t2) + (t1 * t1 * t2 - t2 * t2 * t1);
  // The determinant equals (t0 - t1)(t0 - t2)(t1 - t2), so it is 0 when two offsets coincide. Then
  // the first and last samples give a line, or a constant if they share an offset too.
  for (int k = 0; k < 4; ++k) {
    const double y0 = matrices[0][k], y1 = matrices[1][k], y2 = matrices[2][k];
    tKVRAMPPOLY& p = out->poly[k];
    if (det == 0.0) {
      if (t0 == t2) {
        p.degree = 0;
        p.c[0] = y0;
      } else {
        p.degree = 1;
        p.c[0] = y0;
        p.c[1] = (y2 - y0) / (t2 - t0);
      }
    } else {
      // Cramer's rule for a t^2 + b t + c through the three samples.
      const double a = (y0 * (t1 - t2) - t0 * (y1 - y2) + (y1 * t2 - y2 * t1)) / det;
      const double b = (t0 * t0 * (y1 - y2) - y0 * (t1 * t1 - t2 * t2) + (t1 * t1 * y2 - t2 * t2 * y1)) / det;
      const double c = (t0 * t0 * (t1 * y2 - t2 * y1) - t0 * (t1 * t1 * y2 - t2 * t2 * y1) +
                        y0 * (t1 * t1 * t2 - t2 * t2 * t1)) /
                       det;
      p.degree = 2;
      p.c[0] = c;
      p.c[1] = b;
      p.c[2] = a;
    }
    // Bit k matches the order of poly, which is also the order of the KVGMR_ flags.
    if (p.c[0] != 0.0 || p.c[1] != 0.0 || p.c[2] != 0.0) out->presence |= 1u << k;
  }
}
