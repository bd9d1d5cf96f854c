/*
 * Keeps a nesting depth per thread and counters shared by all threads: begin and end move the
 * depth, and the note calls add to a counter only while the calling thread's depth is above zero.
 */
#include "platform/threads/rtprobe.h"

#include <atomic>

namespace {

thread_local int t_depth = 0;
std::atomic<uint64_t> g_spans{0};
std::atomic<uint64_t> g_allocations{0};
std::atomic<uint64_t> g_waits{0};
std::atomic<uint64_t> g_idleWaits{0};
std::atomic<uint64_t> g_deviceWaits{0};

}  // namespace

void Plat_RtProbeBegin() { ++t_depth; }

void Plat_RtProbeEnd() {
  // Nested spans count as one: two begins and two ends take the depth through 1, 2, 1, 0. An end
  // without a begin changes nothing.
  if (t_depth > 0 && --t_depth == 0) g_spans.fetch_add(1, std::memory_order_relaxed);
}

bool Plat_RtProbeActive() { return t_depth > 0; }

void Plat_RtProbeNoteAllocation() {
  if (t_depth > 0) g_allocations.fetch_add(1, std::memory_order_relaxed);
}

void Plat_RtProbeNoteWait(PlatRtWait kind) {
  if (t_depth == 0) return;
  std::atomic<uint64_t>& counter =
      kind == PlatRtWait::Device ? g_deviceWaits : kind == PlatRtWait::Idle ? g_idleWaits : g_waits;
  counter.fetch_add(1, std::memory_order_relaxed);
}

PlatRtProbeCounts Plat_RtProbeTotals() {
  PlatRtProbeCounts c;
  c.spans = g_spans.load(std::memory_order_relaxed);
  c.allocations = g_allocations.load(std::memory_order_relaxed);
  c.waits = g_waits.load(std::memory_order_relaxed);
  c.idleWaits = g_idleWaits.load(std::memory_order_relaxed);
  c.deviceWaits = g_deviceWaits.load(std::memory_order_relaxed);
  return c;
}

// Depths are left alone, so a span open across a reset goes on counting.
void Plat_RtProbeReset() {
  g_spans = 0;
  g_allocations = 0;
  g_waits = 0;
  g_idleWaits = 0;
  g_deviceWaits = 0;
}
