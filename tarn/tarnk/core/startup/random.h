// The kernel's shift-register random generator (x[n] = x[n-250] ^ x[n-103]).
//
// Callers draw on the state directly: with i = first and k = second,
// words[i] ^= words[k] is the result, then i = successor[i] and
// k = successor[k].
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

#define KVRAND_WORDS 250
#define KVRAND_TAP 103

struct tKVRAND {
  DWORD first;
  DWORD second;
  BYTE successor[KVRAND_WORDS];
  DWORD words[KVRAND_WORDS];
};

extern "C" {
// A new state seeded with KvRand_Seed; NULL when memory runs out.
KVAPI tKVRAND* KvRand_Create(DWORD seed);
// Reseeds the state (and the C run-time generator of the calling thread).
KVAPI void KvRand_Seed(tKVRAND* state, DWORD seed);
KVAPI void KvRand_Free(tKVRAND* state);
}
