#include "tarnk/core/startup/random.h"

#include <cstdlib>

extern "C" tKVRAND* KvRand_Create(DWORD seed) {
  auto* state = static_cast<tKVRAND*>(calloc(1, sizeof(tKVRAND)));
  if (state) KvRand_Seed(state, seed);
  return state;
}

extern "C" void KvRand_Seed(tKVRAND* state, DWORD seed) {
  if (!state) return;
  srand(seed);
  state->first = 0;
  state->second = KVRAND_TAP;
  for (int k = 0; k < KVRAND_WORDS; ++k) state->successor[k] = static_cast<BYTE>(k + 1 < KVRAND_WORDS ? k + 1 : 0);
  // Each word takes three 15-bit draws, so that every bit position is
  // covered whatever the width of the run-time's rand().
  for (int k = KVRAND_WORDS - 1; k >= 0; --k) {
    DWORD r1 = static_cast<DWORD>(rand()) & 0x7FFF;
    DWORD r2 = static_cast<DWORD>(rand()) & 0x7FFF;
    DWORD r3 = static_cast<DWORD>(rand()) & 0x7FFF;
    state->words[k] = (r1 << 17) + (r2 << 2) + r3;
  }
  // A diagonal of set bits makes the words linearly independent, so the
  // register cannot fall into a short cycle.
  for (int j = 0; j < 32; ++j) {
    DWORD& w = state->words[3 + 7 * j];
    w = (w & (0xFFFFFFFFu >> j)) | (0x80000000u >> j);
  }
}

extern "C" void KvRand_Free(tKVRAND* state) { free(state); }
