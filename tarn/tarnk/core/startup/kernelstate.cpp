/*
 * Holds the single, zero-initialised kernel state and hands out its address.
 */
#include "tarnk/core/startup/kernelstate.h"

namespace {
tKVKERNELSTATE g_state;
}  // namespace

tKVKERNELSTATE* KvKernel_State() { return &g_state; }
