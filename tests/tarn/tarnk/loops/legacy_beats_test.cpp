// The older way of cutting a loop: the beat grid and its markers for loops of
// many lengths, beat counts and tempos, the user's markers, damaged values,
// and the beat detector on click tracks that sox makes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "support/test_env.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/dsp/filters/shelf.h"
#include "tarnk/loops/analysis.h"
#include "tarnk/loops/legacy.h"
#include "tests/tarn/tarnk/loops/loop_test_util.h"

using looptest::MakeList;
using looptest::TestLoop;

namespace {

struct Segment {
  INT32 start, length;
  bool operator==(const Segment&) const = default;
  friend std::ostream& operator<<(std::ostream& os, const Segment& s) {
    return os << "[" << s.start << " +" << s.length << "]";
  }
};

std::vector<INT64> MarkerPositions(tKVLOOP* loop) {
  std::vector<INT64> out;
  const tKVLIST* l = loop->stretch.markers;
  for (LONG i = 0; l && i < l->count; ++i) out.push_back(static_cast<const tKVLEGACYMARKER*>(l->items)[i].position);
  return out;
}

std::vector<Segment> Segments(tKVLOOP* loop) {
  std::vector<Segment> out;
  const tKVLIST* l = loop->segments;
  for (LONG i = 0; l && i < l->count; ++i) {
    const auto& s = static_cast<const tKVFADESEGMENT*>(l->items)[i];
    out.push_back({s.start, s.length});
  }
  return out;
}

std::vector<INT64> Grid(INT64 step, int count) {
  std::vector<INT64> v;
  for (int k = 0; k < count; ++k) v.push_back(k * step);
  return v;
}

// A silent loop with the given beats; the first beat opens the list at 0.
void MakeLoop(TestLoop& loop, DWORD rate, INT64 frames, DWORD beats, INT32 spacing, INT32 sensitivity,
              std::initializer_list<tKVLEGACYBEAT> found = {}) {
  loop.SetPcm16(std::vector<int16_t>(static_cast<size_t>(frames)), 1, rate);
  loop.SetBeats(beats);
  loop->stretch.spacing = spacing;
  loop->stretch.sensitivity = sensitivity;
  loop->stretch.beats = MakeList<tKVLEGACYBEAT>({{0, 10.0f}});
  for (const auto& b : found) KvList_InsertOne(loop->stretch.beats, -1, &b);
}

struct GridCase {
  const char* name;
  DWORD rate;
  INT64 frames;
  DWORD beats;
  INT32 spacing;
  INT32 sensitivity;
  std::initializer_list<tKVLEGACYBEAT> found;
  std::vector<INT64> markers;
};

// 51 ms is 2,249 frames at 44.1 kHz and 1,124 at 22.05 kHz.
const GridCase kGridCases[] = {
    {"8 beats of 120 BPM in 16ths", 44100, 176400, 8, 4, 10, {}, Grid(5513, 32)},
    {"one beat", 44100, 44100, 1, 4, 10, {}, Grid(11025, 4)},
    {"no beat count", 44100, 44100, 0, 4, 10, {}, {0}},
    {"7 beats do not divide the length", 44100, 100000, 7, 2, 10, {}, Grid(14286, 7)},
    {"a grid point 1 frame short of the end is left out", 44100, 44101, 4, 2, 10, {}, Grid(11025, 4)},
    {"64ths widened to 51 ms", 44100, 44100, 16, 6, 10, {}, Grid(2752, 17)},
    {"2 beats of 90 BPM in 8ths", 44100, 58800, 2, 3, 10, {}, Grid(14700, 4)},
    {"4 beats of 174 BPM in 16ths", 44100, 60828, 4, 4, 10, {}, Grid(3802, 16)},
    {"22.05 kHz in 64ths", 22050, 22050, 4, 6, 10, {}, Grid(1380, 16)},
    {"a damaged beat count", 44100, 44100, 0xFFFFFFFFu, 6, 10, {}, Grid(4096, 11)},
    {"a one-frame loop", 44100, 1, 4, 4, 10, {}, {0}},
    // 4 beats of 88,200 frames in quarters: a grid of 22,050 frames.
    {"a strong beat between grid points", 44100, 88200, 4, 2, 1, {{30000, 200.0f}, {50000, 50.0f}},
     {0, 22050, 30000, 44100, 66150}},
    // Without the strength test the grid point stays where the beat is near.
    {"strength test off", 44100, 88200, 4, 2, 0, {{44500, 3.0f}, {80000, 500.0f}}, {0, 22050, 44100, 66150}},
    {"a beat takes the place of the grid point near it", 44100, 88200, 4, 2, 1, {{44500, 3.0f}, {80000, 500.0f}},
     {0, 22050, 44500, 66150, 80000}},
    {"a strong last beat keeps the grid 51 ms away", 44100, 88200, 4, 2, 1, {{65000, 500.0f}},
     {0, 22050, 44100, 65000}},
    {"a weak last beat does not", 44100, 88200, 4, 2, 1, {{65000, 5.0f}}, {0, 22050, 44100, 66150}},
};

TEST(LegacyBeatGrid, MarkersAndSegmentsForATableOfLoops) {
  for (const GridCase& c : kGridCases) {
    SCOPED_TRACE(c.name);
    TestLoop loop;
    MakeLoop(loop, c.rate, c.frames, c.beats, c.spacing, c.sensitivity, c.found);
    ASSERT_EQ(autoreg_CreateFadeSegments(loop.get(), 0, nullptr, nullptr), S_OK);
    EXPECT_EQ(MarkerPositions(loop.get()), c.markers);
    std::vector<Segment> expected;
    for (size_t i = 0; i < c.markers.size(); ++i) {
      const INT64 end = i + 1 < c.markers.size() ? c.markers[i + 1] : c.frames;
      expected.push_back({static_cast<INT32>(c.markers[i]), static_cast<INT32>(end - c.markers[i])});
    }
    EXPECT_EQ(Segments(loop.get()), expected);
    for (LONG i = 0; i < loop->segments->count; ++i) {
      const auto& s = static_cast<const tKVFADESEGMENT*>(loop->segments->items)[i];
      EXPECT_EQ(s.index, i);
      EXPECT_EQ(s.headLength, s.length / 4);
      EXPECT_EQ(s.loop, loop.get());
      EXPECT_NE(s.pieces, nullptr);
    }
    for (LONG i = 0; i < loop->stretch.markers->count; ++i)
      EXPECT_EQ(static_cast<const tKVLEGACYMARKER*>(loop->stretch.markers->items)[i].kind, DWORD{KVLEGACY_MARKER_AUTO});
  }
}

TEST(LegacyBeatGrid, UserMarkersStayAndMarkersOfKindOneStartNoSegment) {
  TestLoop loop;
  MakeLoop(loop, 44100, 88200, 4, 2, 10);
  loop->stretch.markers = MakeList<tKVLEGACYMARKER>({{50000, 0, 2, 50000, KVLEGACY_MARKER_NOSEGMENT},
                                                     {30000, 0, 2, 30000, KVLEGACY_MARKER_AUTO},
                                                     {22100, 0, 2, 22100, KVLEGACY_MARKER_USER},
                                                     {10000, 0, 2, 10000, KVLEGACY_MARKER_USER}});
  ASSERT_EQ(autoreg_CreateFadeSegments(loop.get(), 0, nullptr, nullptr), S_OK);
  // The old automatic marker goes; the grid point 22,050 yields to the user's
  // marker 50 frames away.
  EXPECT_EQ(MarkerPositions(loop.get()), (std::vector<INT64>{0, 10000, 22100, 44100, 50000, 66150}));
  EXPECT_EQ(Segments(loop.get()),
            (std::vector<Segment>{{0, 10000}, {10000, 12100}, {22100, 22000}, {44100, 22050}, {66150, 22050}}));
  const DWORD id = loop->id;

  // Any other flags discard every marker.
  ASSERT_EQ(autoreg_CreateFadeSegments(loop.get(), 1, nullptr, nullptr), S_OK);
  EXPECT_EQ(MarkerPositions(loop.get()), (std::vector<INT64>{0, 22050, 44100, 66150}));
  EXPECT_EQ(Segments(loop.get()).size(), 4u);
  EXPECT_EQ(loop->id, id + 1);
}

TEST(LegacyBeatGrid, DamagedMarkersAndEmptyAudio) {
  {
    // A user's marker past the audio fails the cut without a segment reaching
    // past the audio; the loop-level call starts over without the markers.
    TestLoop loop;
    MakeLoop(loop, 44100, 88200, 4, 2, 10);
    loop->stretch.markers = MakeList<tKVLEGACYMARKER>({{100000, 0, 2, 100000, KVLEGACY_MARKER_USER}});
    EXPECT_EQ(autoreg_CreateFadeSegments(loop.get(), 0, nullptr, nullptr), E_FAIL);
    EXPECT_EQ(loop->segments->count, 0);
    ASSERT_EQ(loop_CreateFadeSegments(loop.get(), nullptr, nullptr), S_OK);
    EXPECT_EQ(MarkerPositions(loop.get()), (std::vector<INT64>{0, 22050, 44100, 66150}));
    EXPECT_EQ(Segments(loop.get()).size(), 4u);
    ASSERT_NE(loop->stretch.beats, nullptr);  // detected again: silence has only the opening beat
    EXPECT_EQ(loop->stretch.beats->count, 1);
  }
  {
    // So does a stored beat past the audio: the beats are found again.
    TestLoop loop;
    MakeLoop(loop, 44100, 88200, 4, 2, 1, {{30000, 200.0f}, {100000, 500.0f}});
    ASSERT_EQ(loop_CreateFadeSegments(loop.get(), nullptr, nullptr), S_OK);
    EXPECT_EQ(loop->stretch.beats->count, 1);
    EXPECT_EQ(MarkerPositions(loop.get()), (std::vector<INT64>{0, 22050, 44100, 66150}));
  }
  {
    // A negative marker sorts before the one at 0 and gives a negative slice.
    TestLoop loop;
    MakeLoop(loop, 44100, 88200, 4, 2, 10);
    loop->stretch.markers = MakeList<tKVLEGACYMARKER>({{-5, 0, 2, -5, KVLEGACY_MARKER_USER}});
    EXPECT_EQ(autoreg_CreateFadeSegments(loop.get(), 0, nullptr, nullptr), E_FAIL);
    EXPECT_EQ(loop->segments->count, 0);
  }
  for (size_t frames : {1, 2, 3}) {
    // Too short for a window: detection gives the opening beat alone.
    TestLoop loop;
    loop.SetPcm16(std::vector<int16_t>(frames * 2, 1000), 2, 44100);
    loop.SetBeats(4);
    ASSERT_EQ(loop_CreateFadeSegments(loop.get(), nullptr, nullptr), S_OK) << frames;
    EXPECT_EQ(loop->stretch.beats->count, 1);
    EXPECT_EQ(Segments(loop.get()), (std::vector<Segment>{{0, static_cast<INT32>(frames)}}));
  }
  {
    TestLoop loop;
    loop.SetPcm16({}, 1, 44100);
    loop.SetBeats(4);
    EXPECT_EQ(loop_CreateFadeSegments(loop.get(), nullptr, nullptr), E_FAIL);
    ASSERT_NE(loop->segments, nullptr);
    EXPECT_EQ(loop->segments->count, 0);
  }
}

TEST(LegacyBeatFilter, CoefficientsAreTheKernelsHighShelfCut) {
  // At 4 kHz, 1 kHz lies above a fifth of the rate: 0.2 serves.
  for (INT32 rate : {4000, 8000, 22050, 44100, 48000, 96000, 192000}) {
    tKVIIR_SHELF_COEFFS kernel, detector;
    std::memset(&kernel, 0x5A, sizeof(kernel));
    const tKVIIR_FIND_COEFFS find = {rate <= 5000 ? 0.2 : 1000.0 / rate, 0.0, 0.3};
    KvIIR_FindHiShelfCutCoeffs(&kernel, &find);
    kernel.state1 = kernel.state2 = 0.0;
    kvloop::DesignBeatFilter(rate, &detector);
    EXPECT_EQ(std::memcmp(&kernel, &detector, sizeof(kernel)), 0) << rate;
    EXPECT_EQ(detector.state1, 0.0);
    EXPECT_EQ(detector.state2, 0.0);
  }
}

TEST(LegacyBeatDetectionFloat, NotANumberAndInfinityInFloatAudio) {
  // Four clicks of 10 ms at 1.5 kHz in float audio; NaNs in the silence and
  // an infinite peak in the third click.
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  std::vector<float> audio(88200, 0.0f);
  for (int beat = 0; beat < 4; ++beat)
    for (int i = 0; i < 441; ++i) audio[beat * 22050 + i] = 0.5f * std::sin(2 * 3.14159265358979 * 1500 * i / 44100);
  audio[2 * 22050 + 7] = inf;
  for (size_t i = 3000; i < audio.size(); i += 5000) audio[i] = nan;
  TestLoop loop;
  loop.SetFloat(audio, 1, 44100);
  loop.SetBeats(4);
  ASSERT_EQ(loop_CreateFadeSegments(loop.get(), nullptr, nullptr), S_OK);
  const tKVLIST* beats = loop->stretch.beats;
  ASSERT_EQ(beats->count, 4);
  for (LONG i = 0; i < 4; ++i)
    EXPECT_LE(std::llabs(static_cast<const tKVLEGACYBEAT*>(beats->items)[i].position - i * 22050), 88) << i;
}

// Detection on click tracks: a 10 ms 1.5 kHz burst on every beat.
class LegacyBeatDetection : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!looptest::HaveSox()) GTEST_SKIP() << "sox is not installed";
  }
  bool LoadClicks(TestLoop& loop, DWORD rate, int channels, double period, const char* vol) {
    const std::string path = dir_.file("clicks.wav");
    const std::string args = "-n -r " + std::to_string(rate) + " -b 16 -c " + std::to_string(channels) + " " + path +
                             " synth 0.01 sine 1500 vol " + vol + " pad 0 " + std::to_string(period - 0.01) +
                             " repeat 7";
    looptest::Wav wav;
    if (!looptest::Sox(args) || !looptest::ReadWav16(path, &wav)) return false;
    loop.SetPcm16(wav.samples, wav.channels, wav.rate);
    loop.SetBeats(8);
    return true;
  }
  tarn_test::TempDir dir_;
};

std::vector<INT64> BeatPositions(tKVLOOP* loop) {
  std::vector<INT64> out;
  const tKVLIST* l = loop->stretch.beats;
  for (LONG i = 0; l && i < l->count; ++i) out.push_back(static_cast<const tKVLEGACYBEAT*>(l->items)[i].position);
  return out;
}

TEST_F(LegacyBeatDetection, FindsEveryClickAndNothingElse) {
  struct Track {
    DWORD rate;
    int channels;
    double period;
    const char* vol;
  };
  for (const Track& t : {Track{44100, 1, 0.5, "0.8"}, Track{48000, 2, 0.6, "0.8"}, Track{32000, 1, 0.4, "0.1"}}) {
    SCOPED_TRACE(std::to_string(t.rate) + " Hz, " + std::to_string(t.channels) + " channels");
    TestLoop loop;
    ASSERT_TRUE(LoadClicks(loop, t.rate, t.channels, t.period, t.vol));
    const INT64 period = static_cast<INT64>(t.period * t.rate + 0.5);
    ASSERT_EQ(loop_GetFrameCount(loop.get()), static_cast<DWORD>(8 * period));
    std::vector<float> progress;
    auto report = [](void* ctx, float p) -> HRESULT {
      static_cast<std::vector<float>*>(ctx)->push_back(p);
      return S_OK;
    };
    ASSERT_EQ(loop_CreateFadeSegments(loop.get(), report, &progress), S_OK);
    ASSERT_FALSE(progress.empty());
    EXPECT_GT(progress.front(), 0.0f);
    EXPECT_LT(progress.back(), 1.0f);
    const auto beats = BeatPositions(loop.get());
    ASSERT_EQ(beats.size(), 8u);  // the opening beat at 0 stands for the first click
    const INT64 tolerance = t.rate * 2 / 1000;  // 2 ms
    for (size_t i = 0; i < beats.size(); ++i)
      EXPECT_LE(std::llabs(beats[i] - static_cast<INT64>(i) * period), tolerance) << "beat " << i << " at " << beats[i];
    // Clicks out of silence are strong beats: each gets its own marker.
    for (int i = 1; i < 8; ++i) {
      const float strength = static_cast<const tKVLEGACYBEAT*>(loop->stretch.beats->items)[i].strength;
      EXPECT_GT(strength, 2.0f) << "beat " << i;
    }
  }
}

TEST_F(LegacyBeatDetection, CancellingKeepsNoHalfBeatList) {
  TestLoop loop;
  ASSERT_TRUE(LoadClicks(loop, 44100, 1, 0.5, "0.8"));
  int calls = 0;
  auto cancelLate = [](void* ctx, float) -> HRESULT { return ++*static_cast<int*>(ctx) > 20 ? KVERR_CANCELLED : S_OK; };
  EXPECT_EQ(loop_CreateFadeSegments(loop.get(), cancelLate, &calls), KVERR_CANCELLED);
  EXPECT_EQ(loop->stretch.beats, nullptr);
  EXPECT_EQ(Segments(loop.get()).size(), 32u);  // the grid of 16ths still cuts the loop
  // The next build detects again and finds all eight.
  ASSERT_EQ(loop_CreateFadeSegments(loop.get(), nullptr, nullptr), S_OK);
  EXPECT_EQ(BeatPositions(loop.get()).size(), 8u);
}

}  // namespace
