/*
 * Checks how peaks travel from rendered blocks to a meter's reader. A capture cuts a block into
 * records, each holding the peaks of one chunk and the position where that chunk ends, and a read
 * takes the records up to the position it asks for. The first tests drive a ring directly with
 * blocks of constant level; the later ones render through a graph and read a bus's meters by time
 * or by tick. Alloc comes before the first capture, and Prepare before the first pull.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tests/tarn/tarnk/engine/graph_fakes.h"

namespace {

using kvengine::KvPeakCapture;
using kvengine::KvPeakQuery;
using kvengine::KvPeakRing;

struct MeterTestBlock {
  WAVEFORMATEX format = graph_test::FloatFormat(2);
  std::vector<float> samples;
  MeterTestBlock(int64_t frames, float left, float right) {
    samples.resize(static_cast<size_t>(frames) * 2);
    for (int64_t i = 0; i < frames; ++i) {
      samples[2 * i] = left;
      samples[2 * i + 1] = right;
    }
  }
  // The capture points into this block's format and samples, so the block has to outlive the ring
  // call that uses it.
  KvPeakCapture Capture(int64_t end, double rate = 1.0, bool restart = false) const {
    KvPeakCapture c;
    c.format = &format;
    // Record positions count on from this value: with 0, 512 frames at rate one give a record at
    // 512.
    c.endPosition = end;
    c.buffer = samples.data();
    c.frames = static_cast<int64_t>(samples.size() / 2);
    c.rate = rate;
    c.restart = restart;
    return c;
  }
};

TEST(PeakMeters, ChunksABlockIntoRecordsScaledByTheRate) {
  struct Case {
    double rate;
    std::vector<int64_t> ends;
  };
  // A record spans 512 frames times the rate, and the last one takes the remainder: 1200 frames at
  // rate two give one of 1024 and one of 176, ending at 1200.
  const Case cases[] = {{1.0, {512, 1024, 1200}}, {2.0, {1024, 1200}}, {0.5, {256, 512, 768, 1024, 1200}}};
  for (const Case& k : cases) {
    KvPeakRing ring;
    ASSERT_EQ(ring.Alloc(1024), S_OK);
    MeterTestBlock block(1200, 0.5f, 0.25f);
    ASSERT_EQ(ring.Capture(block.Capture(0, k.rate)), S_OK);
    ASSERT_EQ(ring.Waiting(), k.ends.size()) << k.rate;
    // Reading up to each end consumes exactly one record.
    for (int64_t end : k.ends) {
      float p[2];
      LONG clip[2];
      KvPeakQuery q;
      q.position = end;
      EXPECT_EQ(ring.Read(q, p, clip), S_OK);
      EXPECT_FLOAT_EQ(p[0], 0.5f);
      EXPECT_FLOAT_EQ(p[1], 0.25f);
    }
    EXPECT_EQ(ring.Waiting(), 0u);
  }
}

TEST(PeakMeters, EmptyRingRepeatsTheLastPeaksAndAFullRingDropsTheRest) {
  KvPeakRing ring;
  ASSERT_EQ(ring.Alloc(2), S_OK);
  MeterTestBlock block(2000, 0.75f, 0.5f);
  ring.Capture(block.Capture(0));
  EXPECT_EQ(ring.Waiting(), 2u);  // two of four chunks fit
  float p[2];
  LONG clip[2];
  KvPeakQuery q;
  // 5000 lies past both records, so a single read empties the ring and the next finds nothing new.
  q.position = 5000;
  ASSERT_EQ(ring.Read(q, p, clip), S_OK);
  EXPECT_EQ(ring.Read(q, p, clip), E_NOTIMPL);
  EXPECT_FLOAT_EQ(p[0], 0.75f);
  EXPECT_FLOAT_EQ(p[1], 0.5f);
}

TEST(PeakMeters, RecordsBeforeALoopJumpAreDropped) {
  KvPeakRing ring;
  ASSERT_EQ(ring.Alloc(64), S_OK);
  MeterTestBlock loud(512, 0.9f, 0.9f), quiet(512, 0.1f, 0.1f);
  ring.Capture(loud.Capture(1000));                // records at 1512, up to the loop end
  // The loud record at 1512 lies ahead of the read at 612, so comparing positions alone would
  // leave it queued in front of the quiet one. The restart mark lets the read skip it, and
  // Restarts then falls back to zero.
  ring.Capture(quiet.Capture(100, 1.0, true));     // back at the loop start
  ASSERT_EQ(ring.Restarts(), 1u);
  float p[2];
  LONG clip[2];
  KvPeakQuery q;
  q.position = 612;
  ASSERT_EQ(ring.Read(q, p, clip), S_OK);
  EXPECT_FLOAT_EQ(p[0], 0.1f);  // the stale loud record is gone
  EXPECT_EQ(ring.Waiting(), 0u);
  EXPECT_EQ(ring.Restarts(), 0u);
}

TEST(PeakMeters, ReverseRecordsAreDroppedWhenPlayingForward) {
  KvPeakRing ring;
  ASSERT_EQ(ring.Alloc(64), S_OK);
  MeterTestBlock back(512, 0.9f, 0.9f), fwd(512, 0.2f, 0.2f);
  KvPeakCapture c = back.Capture(2000);
  c.reverse = true;
  ring.Capture(c);
  // Neither block is marked as a restart, so the drop cannot rest on that mark.
  ring.Capture(fwd.Capture(0));
  float p[2];
  LONG clip[2];
  KvPeakQuery q;
  q.position = 512;
  ASSERT_EQ(ring.Read(q, p, clip), S_OK);
  EXPECT_FLOAT_EQ(p[0], 0.2f);
}

TEST(PeakMeters, PortReadOutAppliesGainsAndMonoMeans) {
  graph_test::Graph g(1);
  g.client.levels[1] = 0.5f;
  g.Prepare();
  auto* bus = g.buses[1];
  // A bus rendering 0.5 on the left, 0.1 on the right.
  struct Lr {
    static LONG Callback(kvengine::_tmixercb* r, DWORD message, void*, DWORD_PTR, DWORD_PTR a4, DWORD_PTR a10,
                         DWORD_PTR, DWORD_PTR) {
      // Messages outside 22 to 26 get zero and leave the buffer alone; the others return the
      // number of frames written.
      if (message < 22 || message > 26) return 0;
      auto* out = reinterpret_cast<float*>(a4);
      for (DWORD_PTR i = 0; i < a10; ++i) {
        out[2 * i] = 0.5f;
        out[2 * i + 1] = 0.1f;
      }
      (void)r;
      return static_cast<LONG>(a10);
    }
  };
  g.ctx.source = &Lr::Callback;
  struct Case {
    bool mono;
    double gains[2];
    float left, right;
  };
  // The gains stay at one in both rows, so only the mono switch changes the reading: (0.5 + 0.1) /
  // 2 = 0.3 on both sides.
  const Case cases[] = {{false, {1.0, 1.0}, 0.5f, 0.1f}, {true, {1.0, 1.0}, 0.3f, 0.3f}};
  int64_t at = 0;
  for (const Case& k : cases) {
    bus->SetMonoMeters(k.mono ? 1 : 0);
    bus->SetChannelGains(k.gains, 3);
    std::vector<float> out;
    ASSERT_EQ(g.Pull(out, 512), S_OK);
    // A record is reached only at its end, so the read asks for the end of the audio pulled so
    // far.
    at += 512;
    float p[2];
    LONG clip[2];
    ASSERT_EQ(bus->GetPeaksAt(KvFramesToTime(at, 44100), p, clip, 3), S_OK);
    EXPECT_NEAR(p[0], k.left, 1e-6);
    EXPECT_NEAR(p[1], k.right, 1e-6);
  }
}

// A driver that follows an outside transport hands tick timing with its
// blocks: meters read by tick see each chunk at its own tick, so a level
// that starts halfway through a block shows only once the transport's tick
// reaches it.
TEST(PeakMeters, TickTimingFromTheDriverPlacesEachRecordAtItsTick) {
  graph_test::Graph g(1, 1024);
  g.Prepare();
  auto* bus = g.buses[1];
  struct SecondHalfLoud {
    static LONG Callback(kvengine::_tmixercb* r, DWORD message, void*, DWORD_PTR, DWORD_PTR a4, DWORD_PTR a10,
                         DWORD_PTR, DWORD_PTR) {
      if (message < 22 || message > 26) return 0;
      auto* out = reinterpret_cast<float*>(a4);
      // The 1024 frames make two records of 512, the first silent and the second loud.
      for (DWORD_PTR i = 0; i < a10; ++i) out[2 * i] = out[2 * i + 1] = r->position + i >= 512 ? 0.25f : 0.0f;
      return static_cast<LONG>(a10);
    }
  };
  g.ctx.source = &SecondHalfLoud::Callback;
  kvengine::KvBlockInfo info{};
  info.Put<DWORD>(kvengine::kBlockInfoValid, 0xF0);
  info.Put<DWORD>(kvengine::kBlockInfoKind, 2);
  info.Put<int64_t>(kvengine::kBlockInfoPosition, 0);
  info.Put<DWORD>(kvengine::kBlockInfoSampleRate, 44100);
  info.Put<double>(kvengine::kBlockInfoTempo, 120.0);
  info.Put<DWORD>(kvengine::kBlockInfoTicksPerQuarter, 960);
  info.Put<int64_t>(kvengine::kBlockInfoTickPosition, 10000);
  std::vector<float> out(1024 * 2);
  kvengine::KvBlockCall c;
  c.destination = out.data();
  c.frames = 1024;
  c.loop = &g.ctx.TransportLoop();
  c.info = &info;
  ASSERT_EQ(g.hw->ProcessBlockCall(c), S_OK);
  // 44,100 × 60 / (120 × 960) = 22.97 frames a tick: the chunks end on
  // ticks 10,022 and 10,044.
  float p[2];
  LONG clip[2];
  // 512 frames are 22.3 ticks, cut to 22, so at 10030 only the silent record is due.
  ASSERT_EQ(bus->GetPeaks(10030, p, clip, 3), S_OK);
  EXPECT_EQ(p[0], 0.0f);
  ASSERT_EQ(bus->GetPeaks(10044, p, clip, 3), S_OK);
  EXPECT_FLOAT_EQ(p[0], 0.25f);
  // Without a tempo the records still carry the block's tick.
  kvengine::KvBlockTicks none = kvengine::KvBlockInfoTicks(nullptr, 44100);
  EXPECT_FALSE(none.given);
  info.Put<double>(kvengine::kBlockInfoTempo, 0.0);
  // Missing block info gives no timing at all, while a zero tempo keeps the tick and reports zero
  // frames per tick.
  kvengine::KvBlockTicks still = kvengine::KvBlockInfoTicks(&info, 44100);
  EXPECT_TRUE(still.given);
  EXPECT_EQ(still.tick, 10000);
  EXPECT_EQ(still.framesPerTick, 0.0);
}

TEST(PeakMeters, AnEightChannelBusStopsClean) {
  graph_test::Graph g(1, 256, 8);
  g.Prepare();
  std::vector<float> out;
  ASSERT_EQ(g.Pull(out, 256), S_OK);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(g.buses[1]->StopStream(), S_OK);
    ASSERT_EQ(g.hw->StopStream(), S_OK);
    // Eight channels make four pairs, yet pairs 0 to 6 are asked, so the rings beyond the bus's
    // own channels must read zero too.
    for (DWORD pair = 0; pair < 7; ++pair) EXPECT_EQ(g.buses[1]->OutputRing(pair).LastPeak(0).peak, 0.0f);
    ASSERT_EQ(g.hw->StartStream(), S_OK);
  }
}

}  // namespace
