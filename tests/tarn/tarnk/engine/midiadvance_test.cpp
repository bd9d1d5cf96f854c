// The MIDI output advance: steps of the device's buffer time until the
// block's time is covered, and one call where a step could never cover it.
#include <gtest/gtest.h>

#include <vector>

#include "tarnk/engine/midiadvance.h"

namespace {

constexpr int64_t kMs = 10000;

struct AdvancePort final : kvengine::KvMidiAdvancePort {
  int64_t latency = 0;
  DWORD buffers = 0;
  int64_t time = 0;
  LONG answer = 0;
  std::vector<int64_t> steps;
  HRESULT DeviceLatency(int64_t* t, DWORD* n) override {
    *t = latency;
    *n = buffers;
    return S_OK;
  }
  int64_t MidiTime() override { return time; }
  LONG RenderEvents(int64_t, int64_t remaining, int64_t step, const kvengine::KvBlockInfo*) override {
    steps.push_back(step);
    time += step < remaining ? step : remaining;
    return answer;
  }
};

TEST(MidiAdvance, StepsOfTheBufferTimeUntilTheBlockIsCovered) {
  struct Case {
    int64_t latency;
    DWORD buffers;
    int64_t elapsed;
    LONG answer;
    size_t calls;
    int64_t step;
  } cases[] = {
      {20 * kMs, 4, 10 * kMs, 0, 2, 5 * kMs},   // 10 ms block, 20 ms in 4 buffers
      {20 * kMs, 0, 10 * kMs, 0, 1, 20 * kMs},  // no buffer count: one buffer
      {0, 4, 10 * kMs, 0, 1, 0},                // step 0: one call, no endless loop
      {-8 * kMs, 4, 10 * kMs, 0, 1, -2 * kMs},  // a negative step likewise
      {20 * kMs, 4, 10 * kMs, 1, 1, 5 * kMs},   // the port's nonzero answer ends it
  };
  for (const Case& c : cases) {
    AdvancePort port;
    port.latency = c.latency;
    port.buffers = c.buffers;
    port.answer = c.answer;
    EXPECT_EQ(kvengine::KvAdvanceMidiOutput(port, c.elapsed, nullptr), S_OK);
    EXPECT_EQ(port.steps.size(), c.calls) << c.latency << "/" << c.buffers;
    for (int64_t s : port.steps) EXPECT_EQ(s, c.step);
  }
}

}  // namespace
