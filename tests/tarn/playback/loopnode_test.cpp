// The loop render node: what it renders is what the kernel's loop renderer
// renders for the same piece (forwards and reversed), its warp is its own
// copy, and loop pieces render at once on two threads with their own
// working blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "eventsource_fixture.h"
#include "platform/memory.h"
#include "playback/eventsource_internal.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/loops/analysis.h"
#include "tarnk/loops/render.h"

namespace tarn_test {
namespace {

constexpr DWORD kLoopRate = 44100;
constexpr double kLoopProjectBpm = 150.0;  // the loop itself is at 120

}  // namespace

// One bar of decaying tones and noise bursts on the beats, 16-bit stereo.
struct SourceTestLoop {
  std::vector<INT16> audio;
  void* data = nullptr;
  tKVLOOP* loop = nullptr;
  SourceTestLoop() {
    const int frames = 88200;
    audio.resize(2 * static_cast<size_t>(frames));
    unsigned x = 7;
    for (int i = 0; i < frames; ++i) {
      const int beat = i / 22050, t = i % 22050;
      x = x * 1664525u + 1013904223u;
      const double noise = static_cast<double>(static_cast<int>(x >> 16) - 32768) / 32768.0;
      const double v = (beat % 2 ? noise * 0.5 : std::sin(t * 0.02)) * std::exp(-t / 2000.0) * 0.8;
      audio[2 * i] = static_cast<INT16>(v * 32767);
      audio[2 * i + 1] = static_cast<INT16>(v * 30000);
    }
    EXPECT_EQ(loop_Create(&loop, 24576), S_OK);
    data = audio.data();
    loop->format = SourceTestFormat(kTagPcm, 2, kLoopRate, 16);
    loop->audio = &data;
    loop->audioBytes = static_cast<DWORD>(audio.size() * 2);
    loop->info.beats = 4;
    loop->info.meterNumerator = 4;
    loop->info.meterDenominator = 4;
    loop_CreateFadeSegments2(loop, nullptr, nullptr);
  }
  ~SourceTestLoop() {
    loop_Free(loop);
    HGLOBAL h = GlobalHandle(loop);
    GlobalUnlock(h);
    GlobalFree(h);
  }
};

namespace {

tKVSOURCEDESC LoopNodeDesc(tKVLOOP* loop, double rate) {
  tKVSOURCEDESC d = SourceTestDesc(nullptr, SourceFloatFormat(), rate, kLoopProjectBpm);
  d.loop = loop;
  return d;
}

// The kernel renderer called directly, as the node must call it.
std::vector<float> DirectLoopRender(tKVLOOP* loop, LONGLONG position, LONG frames) {
  std::vector<float> out(static_cast<size_t>(frames) * 2);
  std::vector<float> work(KVLOOP_SCRATCH_FLOATS(2) + 4);
  const DWORD tempo[4] = {static_cast<DWORD>(60000000.0 / kLoopProjectBpm + 0.5), 0, 0, 0};
  const WAVEFORMATEX f = SourceFloatFormat();
  const tKVGROOVEWARP none{};
  loop_AddLoopToBuffer2(loop, static_cast<INT32>(position), out.data(), frames, 0, 0, 2, 1.0f, 1.0f, 1.0, tempo,
                        work.data(), nullptr, 0, KVLOOP_RENDER_OVERWRITE, &f, &none);
  return out;
}

std::vector<float> LoopNodeFloats(CEventSource* s, tKVSOURCESCRATCH* scratch, LONGLONG position, LONG frames) {
  void* data = nullptr;
  EXPECT_EQ(EventSource_Render(s, scratch, position, frames, 0, &data), S_OK);
  if (!data) return {};
  const float* f = static_cast<const float*>(data);
  return std::vector<float>(f, f + static_cast<size_t>(frames) * 2);
}

}  // namespace

class LoopNodeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(SourceScratch_Create(0, TRUE, &scratch), S_OK); }
  void TearDown() override {
    EventSource_Destruct(&source);
    SourceScratch_Destroy(&scratch);
  }
  SourceTestLoop loop;
  CEventSource source;
  tKVSOURCESCRATCH* scratch = nullptr;
};

TEST_F(LoopNodeTest, RendersWhatTheLoopRendererRendersForwardsAndReversed) {
  tKVSOURCEDESC d = LoopNodeDesc(loop.loop, 1.0);
  ASSERT_EQ(EventSource_Build(&source, &d), S_OK);
  for (const LONGLONG p : {0LL, 50000LL}) {
    const std::vector<float> mine = LoopNodeFloats(&source, scratch, p, 700);
    const std::vector<float> direct = DirectLoopRender(loop.loop, p, 700);
    ASSERT_EQ(mine, direct) << "position " << p;
    bool sound = false;
    for (float v : mine) sound = sound || v != 0.0f;
    EXPECT_TRUE(sound);
  }
  d.rateFactor = -1.0;
  ASSERT_EQ(EventSource_Build(&source, &d), S_OK);
  const std::vector<float> mine = LoopNodeFloats(&source, scratch, 1000, 300);
  // Reversed: the frames of [-(p + n), -p) in the opposite order.
  const std::vector<float> direct = DirectLoopRender(loop.loop, -1300, 300);
  ASSERT_EQ(mine.size(), direct.size());
  for (size_t i = 0; i < 300; ++i) {
    ASSERT_EQ(mine[2 * i], direct[2 * (299 - i)]) << i;
    ASSERT_EQ(mine[2 * i + 1], direct[2 * (299 - i) + 1]) << i;
  }
}

TEST_F(LoopNodeTest, APieceKeepsItsOwnCopyOfTheWarp) {
  tKVGROOVEWARP warp{};
  ASSERT_EQ(KvList_CreateExZ(&warp.points, sizeof(tKVWARPPOINT), 4, 4, KVLIST_ANYTHREAD | KVLIST_INPLACE, 0, 0, 0),
            S_OK);
  tKVWARPPOINT pts[2] = {};
  pts[1].input = 44100;
  pts[1].shift = 100;
  ASSERT_EQ(KvList_InsertList(warp.points, 0, pts, 2), S_OK);
  warp.length = 88200;
  tKVSOURCEDESC d = LoopNodeDesc(loop.loop, 1.0);
  d.warp = &warp;
  ASSERT_EQ(EventSource_Build(&source, &d), S_OK);
  const tKVGROOVEWARP& copy = source.nodes->loop.Warp();
  EXPECT_EQ(copy.length, 88200);
  ASSERT_NE(copy.points, nullptr);
  EXPECT_NE(copy.points, warp.points);
  ASSERT_EQ(copy.points->count, 2);
  EXPECT_EQ(static_cast<const tKVWARPPOINT*>(copy.points->items)[1].shift, 100u);
  KvList_Destroy(warp.points);  // the source no longer needs the caller's list
  EXPECT_FALSE(LoopNodeFloats(&source, scratch, 0, 256).empty());

  d.warp = nullptr;
  ASSERT_EQ(EventSource_Build(&source, &d), S_OK);
  EXPECT_EQ(source.nodes->loop.Warp().length, 0);
  EXPECT_EQ(source.nodes->loop.Warp().points, nullptr);
}

TEST_F(LoopNodeTest, WithoutAWorkingBlockAPieceIsSilentNotCrashing) {
  tKVSOURCESCRATCH* bare = nullptr;
  ASSERT_EQ(SourceScratch_Create(4096, FALSE, &bare), S_OK);
  tKVSOURCEDESC d = LoopNodeDesc(loop.loop, 1.0);
  ASSERT_EQ(EventSource_Build(&source, &d), S_OK);
  // The render gives the thread its working block when it has none.
  EXPECT_FALSE(LoopNodeFloats(&source, bare, 0, 128).empty());
  EXPECT_NE(bare->loopAligned, nullptr);
  SourceScratch_Destroy(&bare);
}

// A preview thread and a bus thread render loop pieces at once. Each plays
// its own loop record: the renderer keeps per-loop caches in the record.
class LoopNodeThreads : public LoopNodeTest {};

TEST_F(LoopNodeThreads, TwoThreadsRenderLoopPiecesAtOnce) {
  const std::vector<float> expected = DirectLoopRender(loop.loop, 0, 512 * 8);
  SourceTestLoop loops[2];
  std::vector<float> got[2];
  auto pull = [&](int t) {
    CEventSource s;
    tKVSOURCESCRATCH* own = nullptr;
    if (FAILED(SourceScratch_Create(0, TRUE, &own))) return;
    tKVSOURCEDESC d = LoopNodeDesc(loops[t].loop, 1.0);
    if (SUCCEEDED(EventSource_Build(&s, &d))) {
      for (int b = 0; b < 8; ++b) {
        void* data = nullptr;
        if (FAILED(EventSource_Render(&s, own, b * 512, 512, 0, &data)) || !data) break;
        const float* f = static_cast<const float*>(data);
        got[t].insert(got[t].end(), f, f + 1024);
      }
    }
    EventSource_Destruct(&s);
    SourceScratch_Destroy(&own);
  };
  std::thread a(pull, 0), b(pull, 1);
  a.join();
  b.join();
  EXPECT_EQ(got[0], expected);
  EXPECT_EQ(got[1], expected);
}

// A preview of a track's loop while the project plays it: two threads render
// pieces of one loop record. The record is never rendered by both at once;
// a block is either the loop's frames or, when the other thread held the
// record, silence.
TEST_F(LoopNodeThreads, TwoThreadsSharingOneLoopRecordTakeTurns) {
  constexpr int kBlocks = 64;
  const std::vector<float> expected = DirectLoopRender(loop.loop, 0, 256 * kBlocks);
  std::vector<float> got[2];
  auto pull = [&](int t) {
    CEventSource s;
    tKVSOURCESCRATCH* own = nullptr;
    if (FAILED(SourceScratch_Create(0, TRUE, &own))) return;
    tKVSOURCEDESC d = LoopNodeDesc(loop.loop, 1.0);
    if (SUCCEEDED(EventSource_Build(&s, &d))) {
      for (int b = 0; b < kBlocks; ++b) {
        void* data = nullptr;
        if (FAILED(EventSource_Render(&s, own, b * 256, 256, 0, &data)) || !data) break;
        const float* f = static_cast<const float*>(data);
        got[t].insert(got[t].end(), f, f + 512);
      }
    }
    EventSource_Destruct(&s);
    SourceScratch_Destroy(&own);
  };
  std::thread a(pull, 0), b(pull, 1);
  a.join();
  b.join();
  for (int t = 0; t < 2; ++t) {
    ASSERT_EQ(got[t].size(), expected.size());
    for (int blk = 0; blk < kBlocks; ++blk) {
      const auto first = got[t].begin() + blk * 512;
      const bool same = std::equal(first, first + 512, expected.begin() + blk * 512);
      const bool silent = std::all_of(first, first + 512, [](float v) { return v == 0.0f; });
      EXPECT_TRUE(same || silent) << "thread " << t << ", block " << blk;
    }
  }
}

}  // namespace tarn_test
