// A loop track lands on the project's beat grid: a loop of clicks at its
// own tempo, played through the track graph at another tempo, key or sample
// rate, has its clicks where the project's beats fall.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tarnk/loops/analysis.h"
#include "tests/tarn/tarnk/loops/loop_test_util.h"
#include "trackgraph_fixture.h"

namespace {

struct LoopGridCase {
  DWORD mediaRate;
  double loopBpm;
  double projectBpm;
  int semitones;  // the piece's transposition
};

class LoopGrid : public tarn_test::GraphTest, public testing::WithParamInterface<LoopGridCase> {};

TEST_P(LoopGrid, ClicksFallOnTheProjectBeats) {
  constexpr LONGLONG kStart = 300;
  constexpr int kBeats = 4;
  const LoopGridCase& c = GetParam();
  {
    SCOPED_TRACE(testing::Message() << c.loopBpm << " -> " << c.projectBpm << " BPM, " << c.semitones
                                    << " semitones, media at " << c.mediaRate);
    const int beatFrames = static_cast<int>(std::lround(60.0 / c.loopBpm * c.mediaRate));
    looptest::TestLoop loop;
    loop.SetPcm16(looptest::ClickPcm16(kBeats, beatFrames, c.mediaRate, 2), 2, c.mediaRate);
    loop.SetBeats(kBeats);
    looptest::SetEmptyStretchLists(loop.get());  // as a reopened project holds it
    ASSERT_EQ(loop_CreateFadeSegments2(loop.get(), nullptr, nullptr), S_OK);

    tarn_test::FakeStream* stream = AddStream(static_cast<LONGLONG>(kBeats) * beatFrames);
    WAVEFORMATEX f;
    std::memcpy(&f, stream->stream.format, sizeof f);
    f.nSamplesPerSec = c.mediaRate;
    f.nAvgBytesPerSec = c.mediaRate * f.nBlockAlign;
    std::memcpy(stream->stream.format, &f, sizeof f);
    stream->stream.length = static_cast<LONGLONG>(kBeats) * beatFrames * 10000000 / c.mediaRate;
    tarn_test::GraphSlot slot;
    slot.pitchRatio = std::pow(2.0, c.semitones / 12.0);
    slot.tempoValue = c.projectBpm;
    tKVTRACK* track = AddTrack(KVTRACKTYPE_LOOP, stream, kStart, slot, KVSEGKIND_LOOP);
    static_cast<tKVSEGMENT*>(track->segments->items)[1].slot1.loop = loop.get();

    // One cycle and the next cycle's first beat.
    const double beat = 60.0 / c.projectBpm * tarn_test::kGraphRate;
    const LONG total = static_cast<LONG>(kStart + (kBeats + 0.5) * beat);
    const Played played = Play(1024, total, false);
    const auto onsets = looptest::FindOnsets(played.bus[0], tarn_test::kGraphRate * 50 / 1000, 0.05f, 0.05f);
    std::string at;
    for (INT64 o : onsets) at += std::to_string(o) + " ";
    ASSERT_EQ(onsets.size(), static_cast<size_t>(kBeats + 1)) << "onsets at " << at;
    for (size_t i = 0; i < onsets.size(); ++i) {
      const auto grid = static_cast<INT64>(kStart + std::lround(static_cast<double>(i) * beat));
      EXPECT_LE(std::llabs(onsets[i] - grid), static_cast<INT64>(tarn_test::kGraphRate / 200))
          << "beat " << i << " at " << onsets[i] << ", grid " << grid;
    }
    // The click keeps its pitch, moved by the transposition only.
    std::vector<size_t> crossings;
    const std::vector<float>& l = played.bus[0];
    for (size_t k = static_cast<size_t>(onsets[0]) + 1; k < static_cast<size_t>(onsets[0]) + 330; ++k)
      if ((l[2 * k - 2] < 0) != (l[2 * k] < 0)) crossings.push_back(k);
    ASSERT_GE(crossings.size(), 4u);
    const double hz = (crossings.size() - 1) / 2.0 * tarn_test::kGraphRate / (crossings.back() - crossings.front());
    EXPECT_NEAR(hz, 1500.0 * slot.pitchRatio, 1500.0 * slot.pitchRatio * 0.04);
  }
}

INSTANTIATE_TEST_SUITE_P(TempoKeyAndRate, LoopGrid,
                         testing::Values(LoopGridCase{44100, 120, 150, 0},    // faster
                                         LoopGridCase{44100, 120, 90, 0},     // slower
                                         LoopGridCase{44100, 100, 100, 3},    // key only
                                         LoopGridCase{44100, 120, 140, -5},   // tempo and key
                                         LoopGridCase{22050, 120, 150, 0}));  // media at half the output rate

}  // namespace
