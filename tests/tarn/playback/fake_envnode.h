// A bus envelope node as the playback tests attach it: its kind's
// operations hand the engine the set it points at (in the program the
// track view's bus envelope holder is the node of that kind).
#pragma once

#include "playback/enginecallbacks.h"
#include "playback/mixerstate.h"

struct FakeEnvNode {
  tKVBUSATTACHMENT node;
  tKVENVELOPESET* envelopes;
};
inline tKVENVELOPESET* FakeEnvNode_Set(tKVBUSATTACHMENT* n) { return reinterpret_cast<FakeEnvNode*>(n)->envelopes; }
inline constexpr tKVBUSNODEKIND kFakeEnvNodeKind{nullptr, nullptr, FakeEnvNode_Set, nullptr};
