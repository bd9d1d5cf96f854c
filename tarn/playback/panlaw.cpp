/*
 * Turns a gain record into a 2x2 matrix of left and right gains under one of several pan laws, for
 * plain stereo or for one speaker pair of a surround layout. PanLaw_Matrix picks the law by pan
 * type; each law picks its formula from the speaker mask and, for a surround pair, finally
 * silences the disabled speakers. The solvers go the other way: they run PanLaw_Matrix on trial
 * positions and bisect until the level ratio matches a wanted decibel value. No state is kept
 * between calls.
 */
#include "playback/panlaw.h"

#include <cmath>

namespace {

constexpr float kPanQuarterPi = 0.785398163397448f;

// Decibels to an amplitude factor: 0 gives 1, and -6 gives about 0.501.
float PanDbFactor(float db) { return static_cast<float>(std::pow(10.0, static_cast<double>(db) * 0.05)); }

enum class Pair { Stereo, Front, Rear, Centre };

// Needs both speakers of a pair; a single one falls through to stereo. If the mask holds several
// full pairs, front wins over rear and rear over centre.
Pair PanPairOf(DWORD mask) {
  if ((mask & 0x3Fu) == 0) return Pair::Stereo;
  if ((mask & KVSPK_FRONTPAIR) == KVSPK_FRONTPAIR) return Pair::Front;
  if ((mask & KVSPK_REARPAIR) == KVSPK_REARPAIR) return Pair::Rear;
  if ((mask & KVSPK_CENTREPAIR) == KVSPK_CENTREPAIR) return Pair::Centre;
  return Pair::Stereo;
}

// The pair's two speakers: a disabled left slot silences LL and RL, a
// disabled right slot LR and RR.
void PanApplyEnables(float m[4], DWORD speakers, DWORD leftBit, DWORD rightBit) {
  if (!(speakers & leftBit)) m[KVMTX_LL] = m[KVMTX_RL] = 0.0f;
  if (!(speakers & rightBit)) m[KVMTX_LR] = m[KVMTX_RR] = 0.0f;
}

void PanEnables(float m[4], DWORD speakers, Pair pair) {
  switch (pair) {
    case Pair::Front: PanApplyEnables(m, speakers, KVSPK_FRONTLEFT, KVSPK_FRONTRIGHT); break;
    case Pair::Rear: PanApplyEnables(m, speakers, KVSPK_REARLEFT, KVSPK_REARRIGHT); break;
    case Pair::Centre: PanApplyEnables(m, speakers, KVSPK_CENTRE, KVSPK_LFE); break;
    case Pair::Stereo: break;
  }
}

// The side panned away from falls linearly to zero, while the other climbs from the centre level
// to full gain. With c = -6, p = -0.5 and unit gains, right is 0.501 * 0.5 = 0.251 and left is the
// factor for -3 dB, 0.708.
void PanBalanceStereo(const tKVGAINREC* g, float m[4], float c) {
  const float p = g->pan;
  const float dc = PanDbFactor(c);
  m[KVMTX_LL] = g->gainLeft * dc;
  m[KVMTX_RR] = g->gainRight * dc;
  m[KVMTX_LR] = m[KVMTX_RL] = 0.0f;
  if (p < 0) {
    m[KVMTX_RR] = g->gainRight * dc * (1.0f + p);
    m[KVMTX_LL] = g->gainLeft * PanDbFactor(c * (1.0f + p));
  } else if (p > 0) {
    m[KVMTX_LL] = g->gainLeft * dc * (1.0f - p);
    m[KVMTX_RR] = g->gainRight * PanDbFactor(c * (1.0f - p));
  }
}

// What one output loses is mixed into the other instead of being dropped. With p = -0.25 and unit
// gains, RR falls to 0.75, LL stays 1 and RL becomes 0.25; at p = -1 the left output carries both
// channels.
void PanAddChannelsStereo(const tKVGAINREC* g, float m[4]) {
  const float p = g->pan;
  if (p < 0) {
    m[KVMTX_LL] = g->gainLeft;
    m[KVMTX_RR] = (1.0f + p) * g->gainRight;
    m[KVMTX_LR] = 0.0f;
    m[KVMTX_RL] = -p * g->gainLeft;
  } else {
    m[KVMTX_LL] = (1.0f - p) * g->gainLeft;
    m[KVMTX_RR] = g->gainRight;
    m[KVMTX_RL] = 0.0f;
    m[KVMTX_LR] = p * g->gainRight;
  }
}

}  // namespace

void PanLaw_Balance(const tKVGAINREC* g, float m[4], DWORD speakerMask, double centreDb) {
  const float c = static_cast<float>(centreDb);
  const float y = g->frontRear;
  const Pair pair = PanPairOf(speakerMask);
  if (pair == Pair::Centre) {
    const float centre = g->centre * g->gainLeft * 0.5f;
    // At y = -1 the factor is 0, at y = 0 the centre level, and at y = 1 it reaches 1 because the
    // decibel term shrinks to zero.
    const float f = y <= 0 ? PanDbFactor(c) * (1.0f + y) : PanDbFactor(c * (1.0f - y));
    m[KVMTX_LL] = m[KVMTX_RL] = centre * f;
    m[KVMTX_LR] = m[KVMTX_RR] = g->gainRight;
    PanEnables(m, g->speakers, pair);
    return;
  }
  PanBalanceStereo(g, m, c);
  if (pair == Pair::Stereo) return;
  float f;
  if (pair == Pair::Front) {
    f = y <= 0 ? PanDbFactor(c) * (1.0f + y) : PanDbFactor(c * (1.0f - y));
  } else {
    // Mirror image of the front factor: with c = -6 both are 0.501 at y = 0, and at y = 1 the
    // front is 1 and the rear 0.
    f = y <= 0 ? PanDbFactor(c * (1.0f + y)) : PanDbFactor(c) * (1.0f - y);
  }
  m[KVMTX_LL] *= f;
  m[KVMTX_RR] *= f;
  m[KVMTX_LR] = m[KVMTX_RL] = 0.0f;
  PanEnables(m, g->speakers, pair);
}

void PanLaw_AddChannels(const tKVGAINREC* g, float m[4], DWORD speakerMask) {
  const float p = g->pan;
  const float y = g->frontRear;
  const Pair pair = PanPairOf(speakerMask);
  if (pair == Pair::Centre) {
    // The centre is loudest at p = 0 and fades linearly to nothing at either side. The half is
    // each input's share of the one speaker.
    float centre = g->centre * g->gainLeft * (p < 0 ? 1.0f + p : 1.0f - p) * 0.5f;
    if (y < 0) centre *= 1.0f + y;
    m[KVMTX_LL] = m[KVMTX_RL] = centre;
    m[KVMTX_LR] = m[KVMTX_RR] = g->gainRight * 0.5f;
    PanEnables(m, g->speakers, pair);
    return;
  }
  PanAddChannelsStereo(g, m);
  float f = 1.0f;
  // Each pair fades only when the position moves away from it: at y = 0.25 the front stays at 1
  // and the rear drops to 0.75.
  if (pair == Pair::Front && y < 0) f = 1.0f + y;
  if (pair == Pair::Rear && y > 0) f = 1.0f - y;
  if (f != 1.0f) {
    for (int k = 0; k < 4; ++k) m[k] *= f;
  }
  PanEnables(m, g->speakers, pair);
}

void PanLaw_ConstantPower(const tKVGAINREC* g, float m[4], DWORD speakerMask) {
  const float p = g->pan;
  const float y = g->frontRear;
  const float k = g->centre;
  const Pair pair = PanPairOf(speakerMask);
  m[KVMTX_LR] = m[KVMTX_RL] = 0.0f;
  switch (pair) {
    case Pair::Stereo: {
      // A cubic that runs from 0 at e = 0 to 1 at e = 1 and passes 0.7071 at 0.5, so the two
      // sides' powers add up to about 1 in the middle.
      auto law = [](float e) {
        return e * (e * (e * 1.17157287525381f - 2.5857864376269f) + 2.41421356237309f);
      };
      const float e = 1.0f - (p + 1.0f) * 0.5f;
      m[KVMTX_LL] = g->gainLeft * law(e);
      m[KVMTX_RR] = g->gainRight * law(1.0f - e);
      return;
    }
    case Pair::Front:
    case Pair::Rear: {
      float a;
      if (pair == Pair::Front) {
        // The front gives up the power the centre takes: k = 0.6 leaves sqrt(1 - 0.36) = 0.8. From
        // k = 1 on it is silent, which also keeps the root's argument from going negative.
        a = k < 1.0f ? std::sqrt(1.0f - k * k) * std::sin((y + 1.0f) * kPanQuarterPi) : 0.0f;
      } else {
        a = std::sin((1.0f - y) * kPanQuarterPi);
      }
      m[KVMTX_LL] = std::sin(kPanQuarterPi - p * kPanQuarterPi) * a * g->gainLeft;
      m[KVMTX_RR] = std::sin(kPanQuarterPi + p * kPanQuarterPi) * a * g->gainRight;
      break;
    }
    case Pair::Centre:
      m[KVMTX_LL] = m[KVMTX_RL] = std::sin((y + 1.0f) * kPanQuarterPi) * k * g->gainLeft * 0.5f;
      m[KVMTX_LR] = m[KVMTX_RR] = g->gainRight * 0.5f;
      break;
  }
  PanEnables(m, g->speakers, pair);
}

// An unknown pan type leaves the matrix as it was and still returns S_OK, so callers should fill
// it beforehand, as the solvers do with zeros.
HRESULT PanLaw_Matrix(const tKVGAINREC* gains, float matrix[4], DWORD panType, DWORD speakerMask) {
  switch (panType) {
    case KVPAN_ADDCHANNELS: PanLaw_AddChannels(gains, matrix, speakerMask); break;
    case KVPAN_CONSTANTPOWER: PanLaw_ConstantPower(gains, matrix, speakerMask); break;
    case KVPAN_BALANCE0: PanLaw_Balance(gains, matrix, speakerMask, 0.0); break;
    case KVPAN_BALANCE3: PanLaw_Balance(gains, matrix, speakerMask, -3.0); break;
    case KVPAN_BALANCE6: PanLaw_Balance(gains, matrix, speakerMask, -6.0); break;
    default: break;
  }
  return S_OK;
}

namespace {

tKVGAINREC PanSolverRecord(double centre) {
  tKVGAINREC g{};
  g.gainLeft = g.gainRight = 1.0f;
  g.centre = static_cast<float>(centre);
  g.speakers = 0xFFFFFFF7u;  // every speaker but the LFE
  return g;
}

float PanSum(const float m[4]) { return m[0] + m[1] + m[2] + m[3]; }

template <typename Ratio>
double PanBisect(double target, Ratio ratio) {
  // Puts a at the end with the smaller ratio, so the same loop serves rising and falling ratios;
  // the ratio must run one way in between. Stopping at 0.999 avoids the extremes, where a divisor
  // can become zero.
  double a = ratio(0.999) < ratio(-0.999) ? 0.999 : -0.999;
  double b = -a;
  double mid = a;
  // Bounded: the interval halves each turn, far below float resolution long
  // before the limit.
  for (int turn = 0; turn < 200; ++turn) {
    mid = a + (b - a) * 0.5;
    const double r = ratio(mid);
    // The tolerance is relative, 1% of the target or about 0.09 dB. A target beyond the reachable
    // range never gets here, and the result settles next to one end.
    if (std::fabs(r - target) / target <= 0.01) return mid;
    if (r > target) {
      b = mid;
    } else {
      a = mid;
    }
  }
  return mid;
}

}  // namespace

HRESULT PanLaw_SolvePan(DWORD panType, double db, double centre, double* pan) {
  const double target = std::pow(10.0, db / 20.0);
  *pan = PanBisect(target, [&](double p) {
    tKVGAINREC g = PanSolverRecord(centre);
    g.pan = static_cast<float>(p);
    float m[4] = {};
    PanLaw_Matrix(&g, m, panType, KVSPK_REARPAIR);
    // Left output over right output, so a positive db gives a negative pan. With add-channels and
    // 6 dB the target is 1.995, which (1 - p) / (1 + p) meets near p = -0.33.
    return static_cast<double>(m[KVMTX_LL] + m[KVMTX_RL]) / (m[KVMTX_RR] + m[KVMTX_LR]);
  });
  return S_OK;
}

HRESULT PanLaw_SolveFrontRear(DWORD panType, double db, double centre, double* frontRear) {
  const double target = std::pow(10.0, db / 20.0);
  *frontRear = PanBisect(target, [&](double y) {
    tKVGAINREC g = PanSolverRecord(centre);
    g.frontRear = static_cast<float>(y);
    float front[4] = {}, centrePair[4] = {}, rear[4] = {};
    PanLaw_Matrix(&g, front, panType, KVSPK_FRONTPAIR);
    PanLaw_Matrix(&g, centrePair, panType, KVSPK_CENTREPAIR);
    PanLaw_Matrix(&g, rear, panType, KVSPK_REARPAIR);
    // The centre speaker counts towards the front; the pair's other slot, the LFE, is left out of
    // the sum. A positive db therefore moves the position to the front, towards y = 1.
    return static_cast<double>(PanSum(front) + centrePair[KVMTX_LL] + centrePair[KVMTX_RL]) / PanSum(rear);
  });
  return S_OK;
}

HRESULT PanLaw_SolveOther(DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD) { return E_FAIL; }
