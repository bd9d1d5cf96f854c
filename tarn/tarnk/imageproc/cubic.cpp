#include "tarnk/imageproc/cubic.h"

#include <cmath>
#include <mutex>

namespace {

KvCubicWeights g_cubicWeights;
std::once_flag g_cubicOnce;

long double CubicKernel(long double x) {
  x = std::fabs(x);
  if (x < 1) return 1.5L * x * x * x - 2.5L * x * x + 1;
  if (x < 2) return -0.5L * x * x * x + 2.5L * x * x - 4 * x + 2;
  return 0;
}

void FillCubicWeights() {
  constexpr float kStep = 0.00024414063f;
  for (int n = 0; n < KV_CUBIC_ENTRIES; ++n) {
    const long double t = float(n) * kStep;
    const long double w[4] = {CubicKernel(1 + t), CubicKernel(t), CubicKernel(1 - t), CubicKernel(2 - t)};
    for (int k = 0; k < 4; ++k) g_cubicWeights.f[n][k] = float(w[k]);
    // The first integer weight comes from the unrounded value, the others
    // from the stored floats.
    g_cubicWeights.i[n][0] = LONG(w[0] * 16384);
    for (int k = 1; k < 4; ++k) g_cubicWeights.i[n][k] = LONG(g_cubicWeights.f[n][k] * 16384.0f);
  }
}

}  // namespace

// Several first callers must not see a half-built table.
void KvBuildCubicWeights() { std::call_once(g_cubicOnce, FillCubicWeights); }

const KvCubicWeights& KvCubicTable() { return g_cubicWeights; }
