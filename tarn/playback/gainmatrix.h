// Stereo mixing through a 2x2 gain matrix whose four coefficients move as
// polynomials in the frame index, stepped by forward differences.
#pragma once

#include "platform/types.h"

#define KVGMR_LL 0x1u  // left into left
#define KVGMR_RR 0x2u  // right into right
#define KVGMR_LR 0x4u  // left into right
#define KVGMR_RL 0x8u  // right into left

struct tKVRAMPPOLY {
  LONG degree;  // 0 constant .. 3 cubic
  double c[4];  // c0 + c1 t + c2 t^2 + c3 t^3
};

struct tKVGAINMATRIXRAMP {
  DWORD presence;  // KVGMR_*
  tKVRAMPPOLY poly[4];  // LL, RR, LR, RL
};

struct tKVRAMPDIFF {
  LONG kind;  // number of terms, 1..4
  double value;
  double d1, d2, d3;
};

struct tKVPREPAREDRAMP {
  DWORD presence;
  tKVRAMPDIFF diff[4];
};

void RampPoly_ToDifferences(const tKVRAMPPOLY* poly, tKVRAMPDIFF* out);
void GainMatrixRamp_Prepare(const tKVGAINMATRIXRAMP* ramp, tKVPREPAREDRAMP* out);
void GainMatrixRamp_Mix(const tKVGAINMATRIXRAMP* ramp, const float* source, float* destination, LONG frames,
                        BOOL accumulate);

// Fits each coefficient of the three matrices sampled at frame offsets
// t[0..2] (constant, line or quadratic) and sets the presence bit of every
// coefficient that is not identically zero.
void PanMatrix_FitQuadratic(const double t[3], const float matrices[3][4], tKVGAINMATRIXRAMP* out);
