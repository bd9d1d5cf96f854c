// Debug-only checks of preconditions the code relies on but cannot recover
// from (a lock held, the right thread). Builds with NDEBUG compile them out,
// so a check must have no effect the program needs.
#pragma once

#include <cassert>

#define KV_ASSERT(condition) assert(condition)
