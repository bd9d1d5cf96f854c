// Loops that sox makes: transient detection finds their onsets, and
// rendering at other tempos puts the onsets where the beat grid says while
// the loop keeps its length in beats.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/test_env.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/loops/analysis.h"
#include "tarnk/loops/render.h"
#include "tests/tarn/tarnk/loops/loop_test_util.h"

using looptest::TestLoop;

namespace {

constexpr DWORD kRate = 44100;
constexpr INT64 kTolerance = kRate * 5 / 1000;  // 5 ms

// Eight beats at 120 BPM: one short click on every beat.
std::string MakeClickLoop(const tarn_test::TempDir& dir) {
  const std::string path = dir.file("click.wav");
  if (!looptest::Sox("-n -r 44100 -b 16 -c 1 " + path + " synth 0.01 sine 1500 vol 0.8 pad 0 0.49 repeat 7"))
    return {};
  return path;
}

// Kick, hat, snare, hat, twice: a drum-like bar at 120 BPM.
std::string MakeDrumLoop(const tarn_test::TempDir& dir) {
  const std::string k = dir.file("k.wav"), h = dir.file("h.wav"), s = dir.file("s.wav"), bar = dir.file("drums.wav");
  const std::string fmt = "-n -r 44100 -b 16 -c 2 ";
  if (!looptest::Sox(fmt + k + " synth 0.2 sine 120:45 fade q 0 0.2 0.18 vol 0.9 pad 0 0.3") ||
      !looptest::Sox(fmt + h + " synth 0.05 whitenoise highpass 6000 fade q 0 0.05 0.045 vol 0.5 pad 0 0.45") ||
      !looptest::Sox(fmt + s + " synth 0.15 whitenoise lowpass 4000 fade q 0 0.15 0.14 vol 0.7 pad 0 0.35") ||
      !looptest::Sox(k + " " + h + " " + s + " " + h + " " + k + " " + h + " " + s + " " + h + " " + bar))
    return {};
  return bar;
}

bool LoadLoop(const std::string& path, TestLoop& loop, DWORD beats) {
  looptest::Wav wav;
  if (path.empty() || !looptest::ReadWav16(path, &wav)) return false;
  loop.SetPcm16(wav.samples, wav.channels, wav.rate);
  loop.SetBeats(beats);
  return true;
}

std::vector<INT64> Transients(tKVLOOP* loop) {
  std::vector<INT64> out;
  const tKVLIST* t = loop->stretch2.transients;
  for (LONG i = 0; t && i < t->count; ++i) out.push_back(static_cast<const tKVTRANSIENT*>(t->items)[i].position);
  return out;
}

INT64 Nearest(const std::vector<INT64>& v, INT64 x) {
  INT64 best = INT64_MAX;
  for (INT64 p : v) best = std::min<INT64>(best, std::llabs(p - x));
  return best;
}

class SoxLoops : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!looptest::HaveSox()) GTEST_SKIP() << "sox is not installed";
  }
  tarn_test::TempDir dir_;
};

TEST_F(SoxLoops, DetectionFindsClickOnsets) {
  TestLoop loop;
  ASSERT_TRUE(LoadLoop(MakeClickLoop(dir_), loop, 8));
  ASSERT_EQ(loop_GetFrameCount(loop.get()), 176400u);
  int reports = 0;
  auto progress = [](void* ctx, float) -> HRESULT {
    ++*static_cast<int*>(ctx);
    return S_OK;
  };
  ASSERT_EQ(loop_CreateFadeSegments2(loop.get(), progress, &reports), S_OK);
  EXPECT_EQ(reports, 8);  // one per analysed level of the one channel
  const auto found = Transients(loop.get());
  for (int beat = 0; beat < 8; ++beat)
    EXPECT_LE(Nearest(found, beat * 22050), kTolerance) << "beat " << beat;
  for (INT64 p : found) {
    const INT64 beat = (p + 11025) / 22050 * 22050;
    EXPECT_LE(std::llabs(p - beat), kTolerance) << "transient at " << p << " is no click";
  }
}

TEST_F(SoxLoops, DetectionFindsDrumOnsets) {
  TestLoop loop;
  ASSERT_TRUE(LoadLoop(MakeDrumLoop(dir_), loop, 8));
  ASSERT_EQ(loop_GetFrameCount(loop.get()), 176400u);
  ASSERT_EQ(loop_CreateFadeSegments2(loop.get(), nullptr, nullptr), S_OK);
  const auto found = Transients(loop.get());
  for (int beat = 0; beat < 8; ++beat)
    EXPECT_LE(Nearest(found, beat * 22050), kTolerance) << "beat " << beat;
}

TEST_F(SoxLoops, CancelledDetectionStillBuildsSegments) {
  TestLoop loop;
  ASSERT_TRUE(LoadLoop(MakeClickLoop(dir_), loop, 8));
  auto cancel = [](void*, float) -> HRESULT { return KVERR_CANCELLED; };
  EXPECT_EQ(autoreg_CreateFadeSegments2(loop.get(), KVAUTOREG_REBUILD, cancel, nullptr), S_OK);
  EXPECT_EQ(Transients(loop.get()).size(), 0u);
  ASSERT_NE(loop->segments, nullptr);
  EXPECT_GT(loop->segments->count, 1);  // spacing markers still cut the loop
}

TEST_F(SoxLoops, ClicksFollowTheTempoAndTheLoopKeepsItsBeats) {
  TestLoop loop;
  ASSERT_TRUE(LoadLoop(MakeClickLoop(dir_), loop, 8));
  ASSERT_EQ(loop_CreateFadeSegments2(loop.get(), nullptr, nullptr), S_OK);
  const WAVEFORMATEX out = looptest::StereoFloat(kRate);
  for (int bpm : {90, 120, 150}) {
    const DWORD tempo = static_cast<DWORD>(60000000.0 / bpm + 0.5);
    const INT64 spw = static_cast<INT64>(std::llround(static_cast<double>(tempo) * kRate / 250000.0));
    const INT64 cycle = loop_GetCycleLength(8, static_cast<DWORD>(spw));
    EXPECT_NEAR(static_cast<double>(cycle), 8 * 60.0 / bpm * kRate, 2.0) << bpm;
    // Two cycles in 512-frame buffers, as playback asks for them.
    const INT64 frames = 2 * cycle;
    std::vector<float> buf(static_cast<size_t>(frames) * 2);
    for (INT64 done = 0; done < frames; done += 512) {
      const INT32 n = static_cast<INT32>(std::min<INT64>(512, frames - done));
      ASSERT_EQ(loop_AddLoopToBuffer2(loop.get(), static_cast<INT32>(done), buf.data() + done * 2, n, 0, 0, 2, 1.0f,
                                      1.0f, 1.0, &tempo, nullptr, nullptr, 0, KVLOOP_RENDER_OVERWRITE, &out, nullptr),
                S_OK);
    }
    // The third cycle may begin a few frames early (its marker's shift);
    // count what lies inside the two.
    auto onsets = looptest::FindOnsets(buf, kRate * 50 / 1000);
    while (!onsets.empty() && onsets.back() > frames - kTolerance) onsets.pop_back();
    ASSERT_EQ(onsets.size(), 16u) << bpm << " BPM: two cycles of eight beats";
    for (size_t i = 0; i < onsets.size(); ++i) {
      const INT64 grid = static_cast<INT64>(i) * spw / 4;
      EXPECT_LE(std::llabs(onsets[i] - grid), kTolerance) << bpm << " BPM, beat " << i << " at " << onsets[i];
    }
  }
}

}  // namespace

namespace {

// Loops with only the older stretch information: beat detection finds the
// clicks, and both the older renderer and the conversion to stretch
// information 2 play them on the grid.
TEST_F(SoxLoops, LegacyBeatsAndTheirConversion) {
  TestLoop loop;
  ASSERT_TRUE(LoadLoop(MakeClickLoop(dir_), loop, 8));
  ASSERT_EQ(loop_CreateFadeSegments(loop.get(), nullptr, nullptr), S_OK);
  ASSERT_NE(loop->stretch.beats, nullptr);
  std::vector<INT64> beats;
  for (LONG i = 1; i < loop->stretch.beats->count; ++i)
    beats.push_back(static_cast<const tKVLEGACYBEAT*>(loop->stretch.beats->items)[i].position);
  for (int beat = 1; beat < 8; ++beat) EXPECT_LE(Nearest(beats, beat * 22050), kTolerance) << "beat " << beat;
  ASSERT_GT(loop->segments->count, 1);

  const WAVEFORMATEX out = looptest::StereoFloat(kRate);
  const DWORD tempo = 400000;  // 150 BPM
  const INT64 frames = loop_GetCycleLength(8, 70560);
  std::vector<float> buf(static_cast<size_t>(frames) * 2);
  ASSERT_EQ(loop_AddLoopToBuffer(loop.get(), 0, buf.data(), static_cast<INT32>(frames), 0, 0, 2, 1.0f, 1.0f, 1.0,
                                 &tempo, nullptr, nullptr, 0, KVLOOP_RENDER_OVERWRITE, &out),
            S_OK);
  auto onsets = looptest::FindOnsets(buf, kRate * 50 / 1000);
  ASSERT_EQ(onsets.size(), 8u);
  for (size_t i = 0; i < onsets.size(); ++i) EXPECT_LE(std::llabs(onsets[i] - static_cast<INT64>(i) * 17640), kTolerance);

  // The same loop read by the current path converts its legacy beats.
  ASSERT_EQ(loop_CreateFadeSegments2(loop.get(), nullptr, nullptr), S_OK);
  const auto found = Transients(loop.get());
  for (int beat = 1; beat < 8; ++beat) EXPECT_LE(Nearest(found, beat * 22050), kTolerance) << "beat " << beat;
  std::fill(buf.begin(), buf.end(), 0.0f);
  ASSERT_EQ(loop_AddLoopToBuffer2(loop.get(), 0, buf.data(), static_cast<INT32>(frames), 0, 0, 2, 1.0f, 1.0f, 1.0,
                                  &tempo, nullptr, nullptr, 0, KVLOOP_RENDER_OVERWRITE, &out, nullptr),
            S_OK);
  onsets = looptest::FindOnsets(buf, kRate * 50 / 1000);
  ASSERT_EQ(onsets.size(), 8u);
  for (size_t i = 0; i < onsets.size(); ++i) EXPECT_LE(std::llabs(onsets[i] - static_cast<INT64>(i) * 17640), kTolerance);
}

}  // namespace
