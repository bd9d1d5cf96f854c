// Undo record compression beside zlib at level 1 on the same payload-shaped
// input: MB/s of ours and of zlib, their ratio, and both compression ratios.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <random>
#include <vector>

#include "project/undo/undostore.h"

namespace {

// Records as the journal's writers make them: small little-endian fields,
// names and zero padding.
std::vector<BYTE> UndoBench_Payload(size_t bytes) {
  // The fixed seed yields the same bytes in each run, which keeps ratios and speeds comparable.
  std::mt19937 random(5);
  std::vector<BYTE> out;
  const char* names[] = {"Drums", "Bass line", "Copy of Bass", "Vocals take 3"};
  for (DWORD i = 0; out.size() < bytes; ++i) {
    const DWORD fields[] = {120, i, 0, 0, static_cast<DWORD>(random() % 44100), 0xFFFFFFFFu, 24576 * i, 0};
    // Low byte first: 120 becomes 78 00 00 00 in hex, and the eight fields take 32 bytes.
    for (DWORD f : fields)
      for (int b = 0; b < 4; ++b) out.push_back(static_cast<BYTE>(f >> (8 * b)));
    for (const char* c = names[i % 4]; *c; ++c) {
      out.push_back(static_cast<BYTE>(*c));
      // The zero after each letter makes the name UTF-16 text, so "Drums" takes 10 bytes. No
      // terminator is added; the run of 0 to 39 zeros follows directly.
      out.push_back(0);
    }
    out.insert(out.end(), random() % 40, 0);
  }
  // The loop adds whole records and may overshoot, so the last one is cut to reach the exact size.
  out.resize(bytes);
  return out;
}

// Runs both sides in turn within each iteration, but reports just ours as the iteration time. Both
// speeds count uncompressed bytes, for expanding too: 4,096 bytes in 4.096 us is 1,000 MB/s.
template <class Ours, class Anchor>
void UndoBench_Measure(benchmark::State& state, double bytes, Ours&& ours, Anchor&& anchor) {
  using Clock = std::chrono::steady_clock;
  double oursSec = 0, anchorSec = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    ours();
    // Makes the compiler treat the output as used, so the writes are not dropped or moved past the
    // clock reading.
    benchmark::ClobberMemory();
    auto t1 = Clock::now();
    anchor();
    benchmark::ClobberMemory();
    auto t2 = Clock::now();
    const double o = std::chrono::duration<double>(t1 - t0).count();
    state.SetIterationTime(o);
    oursSec += o;
    anchorSec += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = double(state.iterations()) * bytes;
  state.counters["MB_s"] = n / oursSec / 1e6;
  state.counters["zlib1_MB_s"] = n / anchorSec / 1e6;
  state.counters["speed_vs_zlib1"] = anchorSec / oursSec;
}

void BM_UndoStoreCompress(benchmark::State& state) {
  const std::vector<BYTE> in = UndoBench_Payload(static_cast<size_t>(state.range(0)));
  std::vector<BYTE> out(in.size() + 256), z(compressBound(in.size()));
  DWORD length = 0;
  uLongf zLength = 0;
  UndoBench_Measure(
      state, double(in.size()),
      [&] { UndoStoreCompress(in.data(), DWORD(in.size()), out.data(), DWORD(out.size()), &length); },
      [&] {
        // compress2 reads the buffer's capacity here and overwrites it with the packed length, so
        // it is reset before each call.
        zLength = z.size();
        compress2(z.data(), &zLength, in.data(), in.size(), 1);
      });
  // Packed size over original size from the last iteration, so smaller is better: 1,024 from 4,096
  // gives 0.25.
  state.counters["ratio"] = double(length) / double(in.size());
  state.counters["zlib1_ratio"] = double(zLength) / double(in.size());
}

void BM_UndoStoreExpand(benchmark::State& state) {
  const std::vector<BYTE> in = UndoBench_Payload(static_cast<size_t>(state.range(0)));
  std::vector<BYTE> packed(in.size() + 256), z(compressBound(in.size())), back(in.size());
  DWORD length = 0, expanded = 0;
  // Both packed inputs are made once, outside the timing.
  UndoStoreCompress(in.data(), DWORD(in.size()), packed.data(), DWORD(packed.size()), &length);
  uLongf zLength = z.size();
  compress2(z.data(), &zLength, in.data(), in.size(), 1);
  UndoBench_Measure(
      state, double(in.size()),
      [&] { UndoStoreDecompress(packed.data(), length, back.data(), DWORD(back.size()), &expanded); },
      [&] {
        // A fresh capacity for each call, as uncompress replaces it with the expanded length.
        uLongf n = back.size();
        uncompress(back.data(), &n, z.data(), zLength);
      });
}

BENCHMARK(BM_UndoStoreCompress)->Arg(4096)->Arg(262144)->UseManualTime();
BENCHMARK(BM_UndoStoreExpand)->Arg(4096)->Arg(262144)->UseManualTime();

}  // namespace
