// Waiting for another thread that runs on the manual clock: the clock moves
// on in steps while the thread catches up, then the wait goes on by a
// generous time bound, however slowly a loaded machine runs that thread.
#pragma once

#include <chrono>

#include "platform/threads/thread.h"

namespace tarn_test {

template <class Clock, class Done>
bool StepClockUntil(Clock& clock, int steps, int stepMs, Done done) {
  for (int step = 0; step < steps && !done(); ++step) {
    clock.AdvanceMs(stepMs);
    for (int i = 0; i < 2000 && !done(); ++i) SwitchToThread();
  }
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!done() && std::chrono::steady_clock::now() < bound) SwitchToThread();
  return done();
}

}  // namespace tarn_test
