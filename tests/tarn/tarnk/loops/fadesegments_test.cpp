// Fade segments from the stretch information a loop already holds: empty
// lists read back from a project saved before the loop was analysed are
// analysed again, while markers the loop keeps are built on as they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "tarnk/loops/analysis.h"
#include "tarnk/loops/render.h"
#include "tests/tarn/tarnk/loops/loop_test_util.h"

using looptest::TestLoop;

namespace {

constexpr DWORD kFsRate = 44100;
constexpr int kFsBeat = 22050;  // 120 BPM
constexpr INT64 kFsTolerance = kFsRate * 5 / 1000;

void FsClickLoop(TestLoop& loop) {
  loop.SetPcm16(looptest::ClickPcm16(8, kFsBeat, kFsRate, 1), 1, kFsRate);
  loop.SetBeats(8);
}

TEST(FadeSegmentsFromStoredLists, EmptyListsAreAnalysedAndTheClicksLandOnTheGrid) {
  TestLoop loop;
  FsClickLoop(loop);
  looptest::SetEmptyStretchLists(loop.get());
  ASSERT_EQ(loop_CreateFadeSegments2(loop.get(), nullptr, nullptr), S_OK);
  const tKVLIST* t = loop->stretch2.transients;
  ASSERT_NE(t, nullptr);
  ASSERT_GE(t->count, 8);
  ASSERT_GT(loop->segments->count, 1) << "one slice plays the loop off the grid";

  // At 150 BPM (a beat of 17,640 frames) each click starts its beat.
  const DWORD tempo = 400000;
  const INT64 beat = 17640, frames = 8 * beat;
  const WAVEFORMATEX out = looptest::StereoFloat(kFsRate);
  std::vector<float> buf(static_cast<size_t>(frames) * 2);
  for (INT64 done = 0; done < frames; done += 512) {
    const INT32 n = static_cast<INT32>(std::min<INT64>(512, frames - done));
    ASSERT_EQ(loop_AddLoopToBuffer2(loop.get(), static_cast<INT32>(done), buf.data() + done * 2, n, 0, 0, 2, 1.0f,
                                    1.0f, 1.0, &tempo, nullptr, nullptr, 0, KVLOOP_RENDER_OVERWRITE, &out, nullptr),
              S_OK);
  }
  const auto onsets = looptest::FindOnsets(buf, kFsRate * 50 / 1000);
  ASSERT_EQ(onsets.size(), 8u);
  for (size_t i = 0; i < onsets.size(); ++i)
    EXPECT_LE(std::llabs(onsets[i] - static_cast<INT64>(i) * beat), kFsTolerance) << "beat " << i;
}

TEST(FadeSegmentsFromStoredLists, KeptMarkersAreBuiltOnWithoutDetection) {
  TestLoop loop;
  FsClickLoop(loop);
  looptest::SetEmptyStretchLists(loop.get());
  // Two anchoring markers, on beats 0 and 4, and no transients.
  for (INT64 frame : {INT64{0}, INT64{4 * kFsBeat}}) {
    tKVSTRETCHMARKER m{};
    m.position = frame;
    m.tick = frame * 24576 / kFsBeat;
    m.weight = 1.0f;
    m.enabled = 1;
    KvList_InsertOne(loop->stretch2.markers, -1, &m);
  }
  ASSERT_EQ(loop_CreateFadeSegments2(loop.get(), nullptr, nullptr), S_OK);
  EXPECT_EQ(loop->stretch2.transients->count, 0);
  EXPECT_EQ(loop->stretch2.markers->count, 2);
  ASSERT_EQ(loop->segments->count, 2);
  const auto* s = static_cast<const tKVFADESEGMENT*>(loop->segments->items);
  EXPECT_EQ(s[0].start, 0);
  EXPECT_EQ(s[1].start, 4 * kFsBeat);
}

}  // namespace
