// Solo propagation: which buses another bus's solo silences, and which carry
// a soloed bus's output (their own sources are silenced instead).
#include "tarnk/engine/graphports.h"

namespace kvengine {

namespace {

// Hardware and record-input ports are turned away before the cast, which is valid just for real
// buses. Callers must handle the null, which marks the end of a route.
CKvMixerPort* GraphSoloFront(CKvMixerPort* p) {
  const EBUSTYPE t = p->GetBusType();
  if (t == KVBUS_HARDWARE || t == KVBUS_RECORDINPUT) return nullptr;
  return static_cast<CKvMixerBus*>(p)->Output(3);
}

// Siblings are buses at the same level of the graph, so soloing one silences the other. A main and
// a sub count as siblings when the sub feeds the hardware directly. Two subs do when both feed a
// main bus.
bool GraphSoloIsSibling(CKvMixerPort* a, CKvMixerPort* b) {
  const EBUSTYPE ta = a->GetBusType(), tb = b->GetBusType();
  auto toHardware = [](CKvMixerPort* p) {
    CKvMixerPort* o = GraphSoloFront(p);
    return o && o->GetBusType() == KVBUS_HARDWARE;
  };
  if (ta == KVBUS_MAIN && tb == KVBUS_SUB) return toHardware(b);
  if (tb == KVBUS_MAIN && ta == KVBUS_SUB) return toHardware(a);
  if (ta == KVBUS_SUB && tb == KVBUS_SUB) {
    CKvMixerPort* oa = GraphSoloFront(a);
    if (oa && oa->GetBusType() == KVBUS_MAIN) {
      CKvMixerPort* ob = GraphSoloFront(b);
      return ob && ob->GetBusType() == KVBUS_MAIN;
    }
    return toHardware(b);
  }
  return ta == tb;
}

}  // namespace

// A port counts as downstream of itself. The 256-step cap makes the walk end even if the routing
// forms a cycle.
bool KvPortIsDownstream(CKvMixerPort* from, CKvMixerPort* to) {
  CKvMixerPort* p = from;
  for (int steps = 0; p && steps < 256; ++steps) {
    if (p == to) return true;
    if (p->GetBusType() == KVBUS_HARDWARE) return false;
    p = GraphSoloFront(p);
  }
  return false;
}

void KvRecomputeSolo(KvRenderContext* ctx) {
  struct Counts {
    DWORD muted, carry;
  };
  // Work on plain counts, then publish each bus's pair once.
  auto all = [&](auto fn) {
    for (auto* list : {&ctx->mainSub, &ctx->softSynth, &ctx->fx})
      for (CKvMixerBus* b : *list) fn(b);
  };
  constexpr size_t kMax = 3 * 256;
  CKvMixerBus* buses[kMax];
  Counts counts[kMax];
  size_t n = 0;
  all([&](CKvMixerBus* b) {
    if (n < kMax) {
      buses[n] = b;
      counts[n] = {0, 0};
      ++n;
    }
  });
  auto indexOf = [&](CKvMixerBus* b) {
    for (size_t i = 0; i < n; ++i)
      if (buses[i] == b) return i;
    return n;
  };
  auto soloed = [](CKvMixerPort* p) { return (p->Flags() & kPortSolo) != 0; };
  // Example: sub A feeds main M and is soloed. M lies downstream and gets carry 1, while sub B,
  // also feeding M, is a sibling and gets muted 1.
  for (size_t si = 0; si < n; ++si) {
    CKvMixerBus* s = buses[si];
    if (!soloed(s)) continue;
    for (CKvMixerBus* p : ctx->mainSub) {
      if (p == s) continue;
      Counts& c = counts[indexOf(p)];
      if (GraphSoloIsSibling(p, s)) {
        // Carry wins over muted in either order: a carrying bus takes no more mutes, and becoming
        // one clears those already counted.
        if (!soloed(p) && c.carry == 0) ++c.muted;
      } else if (KvPortIsDownstream(s, p)) {
        if (!soloed(p)) {
          ++c.carry;
          c.muted = 0;
        }
      } else if (!KvPortIsDownstream(p, s)) {
        // A bus that feeds the soloed one is left alone, since silencing it would starve the solo.
        if (!soloed(p) && c.carry == 0) ++c.muted;
      }
    }
    for (auto* list : {&ctx->softSynth, &ctx->fx})
      for (CKvMixerBus* p : *list) {
        if (p == s) continue;
        Counts& c = counts[indexOf(p)];
        if (GraphSoloIsSibling(p, s)) {
          if (!soloed(p)) ++c.muted;
        } else if (KvPortIsDownstream(p, s)) {
        } else if (soloed(p)) {
          if (c.muted > 0) --c.muted;
        } else {
          ++c.muted;
        }
      }
  }
  // With nothing soloed this publishes zeros, which clears the state left by an earlier solo.
  for (size_t i = 0; i < n; ++i) buses[i]->SetSoloCounts(counts[i].muted, counts[i].carry);
}

}  // namespace kvengine
