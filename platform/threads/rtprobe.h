// A probe for real-time code, for tests: a thread marks a span, and the
// layer counts what happens inside it that real-time code must not do:
// allocations (the layer's own allocators; a test program's replacement of
// operator new and malloc reports its own) and waits (handle waits, Sleep,
// contended critical sections). A device thread waiting for work and waits
// at a sound device, where such a thread belongs, are counted apart.
#pragma once

#include <cstdint>

#include "platform/types.h"

enum class PlatRtWait { Handle, Sleep, CriticalSection, Idle, Device };

struct PlatRtProbeCounts {
  uint64_t spans = 0;        // spans ended
  uint64_t allocations = 0;
  uint64_t waits = 0;        // handle waits, Sleep, contended critical sections
  uint64_t idleWaits = 0;    // a device thread with nothing queued
  uint64_t deviceWaits = 0;
};

// Marks the start and the end of a span on the calling thread (spans nest).
PLATAPI void Plat_RtProbeBegin();
PLATAPI void Plat_RtProbeEnd();
// True inside a span on the calling thread.
PLATAPI bool Plat_RtProbeActive();
// Counted only inside a span.
PLATAPI void Plat_RtProbeNoteAllocation();
PLATAPI void Plat_RtProbeNoteWait(PlatRtWait kind);
// Sums over every thread since the last reset.
PLATAPI PlatRtProbeCounts Plat_RtProbeTotals();
PLATAPI void Plat_RtProbeReset();

// Marks a span for a scope.
class PlatRtSpan {
 public:
  PlatRtSpan() { Plat_RtProbeBegin(); }
  ~PlatRtSpan() { Plat_RtProbeEnd(); }
  PlatRtSpan(const PlatRtSpan&) = delete;
  PlatRtSpan& operator=(const PlatRtSpan&) = delete;
};
