// Loop rendering: cycle lengths, one-shots, failures, guards against values
// from damaged files, and one call against many small calls.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "tarnk/loops/analysis.h"
#include "tarnk/loops/render.h"
#include "tests/tarn/tarnk/loops/loop_test_util.h"

using looptest::TestLoop;

namespace {

const WAVEFORMATEX kOut = looptest::StereoFloat(44100);

HRESULT Render(tKVLOOP* loop, INT32 position, std::vector<float>& out, INT32 frames, DWORD tempo, double rate = 1.0,
               DWORD flags = KVLOOP_RENDER_OVERWRITE, float* scratch = nullptr, size_t at = 0) {
  return loop_AddLoopToBuffer2(loop, position, out.data() + at * 2, frames, 0, 0, 2, 1.0f, 1.0f, rate, &tempo,
                               scratch, nullptr, 0, flags, &kOut, nullptr);
}

std::vector<int16_t> Noise(size_t samples, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(-20000, 20000);
  std::vector<int16_t> v(samples);
  for (auto& s : v) s = static_cast<int16_t>(d(rng));
  return v;
}

TEST(LoopRender, CycleLengths) {
  EXPECT_EQ(loop_GetCycleLength(8, 88200), 176400);
  EXPECT_EQ(loop_GetCycleLength(1, 1600), 1600);  // 400 is below the 500-frame floor
}

TEST(LoopRender, OneShotPlaysOnceAtItsOwnLength) {
  TestLoop loop;
  std::vector<int16_t> s(1000);
  for (int i = 0; i < 1000; ++i) s[i] = static_cast<int16_t>(i * 16);
  loop.SetPcm16(s, 1, 44100);
  loop.SetBeats(4);
  loop->info.flags = KVLOOP_ONESHOT;
  std::vector<float> out(2 * 200, 7.0f);
  ASSERT_EQ(Render(loop.get(), 900, out, 200, 500000), S_OK);
  EXPECT_EQ(out[0], 900 * 16 / 32768.0f);
  EXPECT_EQ(out[2 * 99], 999 * 16 / 32768.0f);
  EXPECT_EQ(out[2 * 100], 0.0f);
  EXPECT_EQ(out[2 * 199 + 1], 0.0f);
  std::fill(out.begin(), out.end(), 7.0f);
  ASSERT_EQ(Render(loop.get(), -10, out, 200, 500000), S_OK);
  EXPECT_EQ(out, std::vector<float>(400, 0.0f));
  // The tempo plays no part: the length stays 1,000 frames at any tempo.
  for (DWORD tempo : {400000u, 500000u, 666667u}) {
    std::vector<float> all(2 * 1500, 7.0f);
    ASSERT_EQ(Render(loop.get(), 0, all, 1500, tempo), S_OK);
    EXPECT_NE(all[2 * 999], 0.0f);
    EXPECT_EQ(all[2 * 1000], 0.0f);
  }
}

TEST(LoopRender, WithoutSegmentsFailsSilently) {
  TestLoop loop;
  loop.SetPcm16(Noise(2000, 1), 1, 44100);
  loop.SetBeats(4);
  std::vector<float> out(2 * 64, 3.0f);
  EXPECT_EQ(Render(loop.get(), 0, out, 64, 500000, 1.0, 0), E_FAIL);
  EXPECT_EQ(out, std::vector<float>(128, 3.0f));  // add mode leaves the mix
  EXPECT_EQ(Render(loop.get(), 0, out, 64, 500000), E_FAIL);
  EXPECT_EQ(out, std::vector<float>(128, 0.0f));
}

// Values from a damaged file or a bad project: nothing divides by zero and
// nothing reads outside the audio.
TEST(LoopRender, DamagedValuesAreRefused) {
  TestLoop loop;
  loop.SetPcm16(Noise(4410, 2), 1, 44100);
  loop.SetBeats(4);
  ASSERT_EQ(loop_CreateFadeSegments2(loop.get(), nullptr, nullptr), S_OK);
  std::vector<float> out(2 * 256, 1.0f);
  loop->info.beats = 0;
  EXPECT_EQ(Render(loop.get(), 0, out, 256, 500000), E_FAIL);
  loop->info.beats = 4;
  EXPECT_EQ(Render(loop.get(), 0, out, 256, 0), E_FAIL);  // no tempo
  loop->info.meterDenominator = 0;
  EXPECT_EQ(autoreg_CreateFadeSegments2(loop.get(), 0, nullptr, nullptr), E_FAIL);

  TestLoop empty;
  empty.SetPcm16({}, 1, 44100);
  empty.SetBeats(4);
  EXPECT_EQ(loop_CreateFadeSegments2(empty.get(), nullptr, nullptr), E_FAIL);
  EXPECT_EQ(Render(empty.get(), 0, out, 256, 500000), E_FAIL);
}

TEST(LoopRender, OneFrameLoopRendersEveryMethodAndRate) {
  TestLoop loop;
  loop.SetPcm16({16384}, 1, 44100);
  loop.SetBeats(1);
  ASSERT_EQ(loop_CreateFadeSegments2(loop.get(), nullptr, nullptr), S_OK);
  std::vector<float> scratch(KVLOOP_SCRATCH_FLOATS(2));
  for (INT32 method = 1; method <= 4; ++method)
    for (double rate : {1.0, 0.5, 1.7})
      for (DWORD tempo : {200000u, 500000u, 2000000u}) {
        loop->stretch2.method = method;
        std::vector<float> out(2 * 3000, 9.0f);
        ASSERT_EQ(Render(loop.get(), -5, out, 3000, tempo, rate, KVLOOP_RENDER_OVERWRITE, scratch.data()), S_OK);
        for (float v : out) ASSERT_LE(std::fabs(v), 1.0f) << method << " " << rate << " " << tempo;
      }
}

// One call and many small calls write the same frames.
TEST(LoopRender, OneCallEqualsManySmallCalls) {
  TestLoop loop;
  loop.SetPcm16(Noise(2 * 88200, 3), 2, 44100);
  loop.SetBeats(4);
  ASSERT_EQ(loop_CreateFadeSegments2(loop.get(), nullptr, nullptr), S_OK);
  std::vector<float> scratch(KVLOOP_SCRATCH_FLOATS(2));
  const INT32 frames = 3 * 88200;
  for (INT32 method = 1; method <= 4; ++method)
    for (DWORD tempo : {400000u, 500000u, 666667u, 1000000u})
      for (double rate : {1.0, 0.8}) {
        loop->stretch2.method = method;
        std::vector<float> whole(2 * frames), parts(2 * frames);
        ASSERT_EQ(Render(loop.get(), 1000, whole, frames, tempo, rate, 1, scratch.data()), S_OK);
        const INT32 sizes[] = {512, 1, 333, 4096, 7};
        INT32 done = 0;
        for (int k = 0; done < frames; ++k) {
          const INT32 n = std::min(sizes[k % 5], frames - done);
          ASSERT_EQ(Render(loop.get(), 1000 + done, parts, n, tempo, rate, 1, scratch.data(), done), S_OK);
          done += n;
        }
        // The scratch path resamples each call from its own span start.
        const double tol = rate == 1.0 ? 1e-4 : 2e-2;
        size_t worst = 0;
        for (size_t i = 0; i < whole.size(); ++i)
          if (std::fabs(whole[i] - parts[i]) > std::fabs(whole[worst] - parts[worst])) worst = i;
        ASSERT_NEAR(whole[worst], parts[worst], tol) << "method " << method << " tempo " << tempo << " rate " << rate
                                                     << " frame " << worst / 2;
      }
}

TEST(LoopRender, AddModeAddsWhatOverwriteWrites) {
  TestLoop loop;
  loop.SetPcm16(Noise(88200, 4), 1, 44100);
  loop.SetBeats(4);
  ASSERT_EQ(loop_CreateFadeSegments2(loop.get(), nullptr, nullptr), S_OK);
  std::vector<float> ow(2 * 5000), add(2 * 5000, 0.25f);
  ASSERT_EQ(Render(loop.get(), 0, ow, 5000, 450000), S_OK);
  ASSERT_EQ(Render(loop.get(), 0, add, 5000, 450000, 1.0, 0), S_OK);
  for (size_t i = 0; i < ow.size(); ++i) ASSERT_NEAR(add[i], ow[i] + 0.25f, 1e-6) << i;
}

TEST(LoopRender, NegativePositionsWrapIntoTheCycle) {
  TestLoop loop;
  loop.SetPcm16(Noise(176400, 5), 1, 44100);
  loop.SetBeats(8);
  ASSERT_EQ(loop_CreateFadeSegments2(loop.get(), nullptr, nullptr), S_OK);
  std::vector<float> a(2 * 10), b(2 * 10);
  ASSERT_EQ(Render(loop.get(), -1, a, 10, 500000), S_OK);
  ASSERT_EQ(Render(loop.get(), 176399, b, 10, 500000), S_OK);
  EXPECT_EQ(a, b);
}

TEST(GrooveWarp, MapsBetweenBreakpoints) {
  tKVGROOVEWARP warp = {100, nullptr};
  INT64 p = 50;
  EXPECT_EQ(loop_GrooveMapPosition(&warp, &p), E_FAIL);
  KvList_CreateExZ(&warp.points, sizeof(tKVWARPPOINT), -1, 16, KVLIST_INPLACE, 0, 0, 0);
  EXPECT_EQ(loop_GrooveMapPosition(&warp, &p), S_FALSE);
  tKVWARPPOINT a = {}, b = {};
  a.input = 0;
  b.input = 100;
  b.shift = 100;  // the first 100 frames stretch to 200
  KvList_InsertOne(warp.points, -1, &a);
  KvList_InsertOne(warp.points, -1, &b);
  ASSERT_EQ(loop_GrooveMapPosition(&warp, &p), S_OK);
  EXPECT_EQ(p, 100);
  p = 150;
  EXPECT_NE(loop_GrooveMapPosition(&warp, &p), S_OK);
  KvList_Destroy(warp.points);
}

}  // namespace

namespace {

TEST(LoopRender, ReplaceHandsSegmentsAndPiecesToTheDestination) {
  TestLoop src;
  src.SetPcm16(Noise(88200, 6), 1, 44100);
  src.SetBeats(4);
  ASSERT_EQ(loop_CreateFadeSegments2(src.get(), nullptr, nullptr), S_OK);
  std::vector<float> before(2 * 4000), after(2 * 4000);
  ASSERT_EQ(Render(src.get(), 0, before, 4000, 450000), S_OK);
  tKVLOOP dst = {};
  loop_Replace(&dst, src.get());
  ASSERT_EQ(Render(&dst, 0, after, 4000, 450000), S_OK);
  EXPECT_EQ(before, after);
  const auto* segs = static_cast<const tKVFADESEGMENT*>(dst.segments->items);
  for (LONG i = 0; i < dst.segments->count; ++i) {
    EXPECT_EQ(segs[i].loop, &dst);
    const auto* pieces = static_cast<const tKVPIECE*>(segs[i].pieces->items);
    for (LONG k = 0; k < segs[i].pieces->count; ++k) EXPECT_EQ(pieces[k].loop, &dst);
  }
  // The lists now belong to dst; src is emptied without freeing them.
  src->segments = nullptr;
  src->stretch2.transients = src->stretch2.markers = nullptr;
  loop_Free(&dst);
}

}  // namespace
