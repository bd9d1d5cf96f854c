// Waiting for another thread that runs on the manual clock: the clock moves
// on in steps while the thread catches up, then the wait goes on by a
// generous time bound, however slowly a loaded machine runs that thread.
// The clock keeps moving, a step per tenth of a second, during that wait
// too: a thread whose wait timed out on the clock before it was scheduled
// would otherwise wait for a time that never comes.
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
  auto nextStep = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
  while (!done() && std::chrono::steady_clock::now() < bound) {
    if (std::chrono::steady_clock::now() >= nextStep) {
      clock.AdvanceMs(stepMs);
      nextStep += std::chrono::milliseconds(100);
    }
    SwitchToThread();
  }
  return done();
}

}  // namespace tarn_test
