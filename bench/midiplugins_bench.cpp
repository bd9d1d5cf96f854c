// A MIDI track's plug-in pass against the real-time budget: four kit
// plug-ins (transpose, velocity, echo, filter) over a list queue of 1,000
// events, the share of a 512-frame block at 44.1 kHz (11.6 ms) one pass
// takes. The anchor is sorting the same 1,000 events with the standard
// library, measured in the same run. A second benchmark drives blocks of
// short messages through a heap queue and counts the system allocations
// after the first block, which should stay at zero.
#include <benchmark/benchmark.h>

#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files/pathmap.h"
#include "platform/modules/module.h"
#include "tarnk/fxhost/midi/zuvaapi.h"
#include "tests/fixtures/midikit/midikit_api.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MIDIBENCH_NO_MALLOC_COUNT 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MIDIBENCH_NO_MALLOC_COUNT 1
#endif

#ifndef MIDIBENCH_NO_MALLOC_COUNT
// Counts the process's allocations while counting is on.
std::atomic<bool> g_midiBenchCounting{false};
std::atomic<long> g_midiBenchAllocations{0};
extern "C" void* __libc_malloc(size_t);
extern "C" void* malloc(size_t size) {
  if (g_midiBenchCounting.load(std::memory_order_relaxed)) ++g_midiBenchAllocations;
  return __libc_malloc(size);
}
#endif

namespace {

constexpr int kEvents = 1000;
constexpr double kBudgetSeconds = 512.0 / 44100;

std::u16string MidiBenchKitFolder() {
  std::string p = std::string(TARN_BENCH_BUILD_DIR) + "/tests/fixtures/midikit";
  char resolved[PATH_MAX];
  return Plat_LinuxToWinPath(realpath(p.c_str(), resolved) ? std::string(resolved) : p);
}

KVMIDIEVENT MidiBenchEvent(int i) {
  KVMIDIEVENT e{};
  e.time = static_cast<DWORD>(i * 7 % 4000);
  const DWORD status = (i % 5 == 0) ? 0xB0 : 0x90;
  e.message = status | (static_cast<DWORD>(36 + i % 48) << 8) | (100u << 16);
  e.duration = 24;
  return e;
}

void BM_FourKitPlugInsPerBlock(benchmark::State& state) {
  IZUVAHost* host = nullptr;
  KvZUVA_CreateZUVAHost(&host);
  // The kit lives beside the tests, outside the folder the host loads
  // from: its entry points are looked up here instead.
  const char* names[] = {"midikit_transpose", "midikit_velocity", "midikit_echo", "midikit_filter"};
  std::vector<_zuvareginfo> records(4);
  std::vector<HMODULE> modules;
  for (int k = 0; k < 4; ++k) {
    const std::u16string path = MidiBenchKitFolder() + u"\\" + std::u16string(names[k], names[k] + std::strlen(names[k])) + u".dll";
    HMODULE module = LoadLibraryW(path.c_str());
    auto create = module ? reinterpret_cast<KVNUVPLUG_CREATEOBJECTPROC>(GetProcAddress(module, KVNUVPLUG_CREATEOBJECT))
                         : nullptr;
    if (!host || !create) {
      state.SkipWithError("the MIDI plug-in kit is not built beside the benchmarks");
      if (host) host->Release();
      return;
    }
    modules.push_back(module);
    records[k] = _zuvareginfo{};
    records[k].createObject = create;
    records[k].order = k;
    host->AddPlugIn(&records[k]);
  }
  IKvZUVAEventQueue* queue = nullptr;
  host->CreateEventQueue(&queue, 1);
  std::vector<std::pair<DWORD, DWORD>> anchorEvents(kEvents);
  using Clock = std::chrono::steady_clock;
  double oursSec = 0, anchorSec = 0;
  for (auto _ : state) {
    state.PauseTiming();
    queue->Flush(0);
    for (int i = 0; i < kEvents; ++i) {
      KVMIDIEVENT e = MidiBenchEvent(i);
      queue->InsertMIDIEvent(&e, 0, 0);
      anchorEvents[i] = {e.time, e.message};
    }
    state.ResumeTiming();
    auto t0 = Clock::now();
    KVZUVAPROCESS pass{0, 4000, 2, queue, 0x10001, 0};
    host->ProcessEvents(queue, &pass);
    auto t1 = Clock::now();
    std::stable_sort(anchorEvents.begin(), anchorEvents.end());
    benchmark::DoNotOptimize(anchorEvents.data());
    auto t2 = Clock::now();
    oursSec += std::chrono::duration<double>(t1 - t0).count();
    anchorSec += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["budget_share"] = oursSec / n / kBudgetSeconds;
  state.counters["speed_vs_anchor"] = anchorSec > 0 ? anchorSec / oursSec : 0;
  queue->Release();
  host->Release();
  for (HMODULE m : modules) FreeLibrary(m);
}
BENCHMARK(BM_FourKitPlugInsPerBlock)->Unit(benchmark::kMicrosecond);

void BM_HeapQueueShortMessageBlocks(benchmark::State& state) {
  IKvZUVAEventQueue* queue = nullptr;
  NUV_CreateEventQueue2(&queue, 32);
  auto block = [queue] {
    for (int i = 0; i < kEvents; ++i) {
      KVMIDIEVENT e = MidiBenchEvent(i);
      queue->InsertMIDIEvent(&e, 0, 0);
    }
    void* entry = nullptr;
    MPEVENT ev{};
    DWORD_PTR cursor = 0;
    HRESULT hr = queue->GetFirstEvent(&entry, &ev, &cursor, 0xFFFFFFFF);
    while (hr == S_OK && entry && cursor) hr = queue->GetNextEvent(&entry, &ev, &cursor, 0xFFFFFFFF);
    KVMIDIEVENT out{};
    while (queue->ReadMIDIEvent(0, &out, TRUE) == S_OK) {
    }
    queue->Flush(0);
  };
  block();  // the heap and the entry list grow to a block's size once
#ifndef MIDIBENCH_NO_MALLOC_COUNT
  g_midiBenchAllocations = 0;
#endif
  for (auto _ : state) {
#ifndef MIDIBENCH_NO_MALLOC_COUNT
    g_midiBenchCounting = true;
#endif
    block();
#ifndef MIDIBENCH_NO_MALLOC_COUNT
    g_midiBenchCounting = false;
#endif
  }
#ifndef MIDIBENCH_NO_MALLOC_COUNT
  state.counters["allocations_per_block"] =
      static_cast<double>(g_midiBenchAllocations.load()) / static_cast<double>(state.iterations());
#endif
  queue->Release();
}
BENCHMARK(BM_HeapQueueShortMessageBlocks)->Unit(benchmark::kMicrosecond);

}  // namespace
