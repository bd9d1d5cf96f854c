// A rate ratio as a fraction of two integers, so converters can carry their
// positions exactly.
#pragma once

#include "platform/types.h"

namespace kvdsp {

// The fraction num/den nearest to value with both terms at most limit (value
// positive). With useRateTable a value that is exactly the quotient of two
// common sample rates comes back as those rates, unreduced. False when no
// fraction within the limit exists; error receives value - num/den.
bool RateFraction(double value, INT32 limit, bool useRateTable, INT32* num, INT32* den, double* error);

}  // namespace kvdsp
