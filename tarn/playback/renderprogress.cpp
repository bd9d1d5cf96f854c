/*
 * Keeps an atomic count; leaving uses a compare-exchange loop, since a plain subtract could race
 * past zero.
 */
#include "playback/renderprogress.h"

#include <atomic>

namespace {
std::atomic<LONG> g_renderProgress{0};
}  // namespace

void RenderProgress_Enter() { g_renderProgress.fetch_add(1); }

void RenderProgress_Leave() {
  LONG n = g_renderProgress.load();
  while (n > 0 && !g_renderProgress.compare_exchange_weak(n, n - 1)) {
  }
}

LONG RenderProgress_Count() { return g_renderProgress.load(); }
