// The process-wide table of cubic convolution weights (a = -0.5) that the
// bicubic scalers and the polygon sampler read.
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

#define KV_CUBIC_ENTRIES 4096

struct KvCubicWeights {
  // Entry i stands for t = i / 4096: K(1 + t), K(t), K(1 - t), K(2 - t).
  float f[KV_CUBIC_ENTRIES][4];
  LONG i[KV_CUBIC_ENTRIES][4];  // the weights x 16384, truncated
};

extern "C" {
// Builds the table on first use; later calls (from any thread) return at once.
KVAPI void KvBuildCubicWeights();
}
// The table; call KvBuildCubicWeights first.
const KvCubicWeights& KvCubicTable();
