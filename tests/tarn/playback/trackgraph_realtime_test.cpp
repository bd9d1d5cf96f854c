// Steady-state playback through the graph allocates nothing on the pulling
// thread, while media and loop pieces change every few blocks and a seek
// restarts it.
#include <gtest/gtest.h>

#include <memory>

#include "platform/threads/rtprobe.h"
#include "playback/reader.h"
#include "tarnk/loops/analysis.h"
#include "tests/tarn/tarnk/loops/loop_test_util.h"
#include "trackgraph_fixture.h"

namespace {

using tarn_test::GraphTime;

class PlayGraphRealTime : public tarn_test::GraphTest {
 protected:
  // Pieces of pieceFrames each, alternating between two streams, the odd
  // ones sped up through a resampler and a stretch.
  void AddChoppedTrack(LONG pieces, LONG pieceFrames) {
    tarn_test::FakeStream* a = AddStream(400000);
    tarn_test::FakeStream* b = AddStream(400000);
    tKVTRACK* track = AddTrack(KVTRACKTYPE_ONESHOT, nullptr, 0, tarn_test::GraphSlot{});
    KvList_ArrayForceItemCount(track->segments, 0, FALSE);
    for (LONG i = 0; i < pieces; ++i) {
      tKVSEGMENT s{};
      s.startTime = GraphTime(static_cast<LONGLONG>(i) * pieceFrames);
      s.anchorTime = s.startTime;
      s.kind = KVSEGKIND_ONESHOT;
      s.slot1.stream = (i % 2) ? &b->stream : &a->stream;
      s.slot1.startGain = 0.0f;
      s.slot1.endGain = 1.0f;
      s.slot1.curve = 1;
      s.slot1.duration = GraphTime(pieceFrames);
      s.slot1.pitchRatio = (i % 2) ? 1.25 : 1.0;
      s.slot1.tempoValue = 1.0;
      s.slot1.flags = (i % 2) ? 0x10u : 0u;
      s.slot1.anchorTime = s.startTime;
      s.slot1.anchorMediaTime = GraphTime(static_cast<LONGLONG>(i) * 100);
      s.slot1.eventId = i + 1;
      s.slot2.eventId = -1;
      ASSERT_EQ(KvList_InsertOne(track->segments, -1, &s), S_OK);
    }
    tKVSEGMENT end{};
    end.startTime = KVSEGMENT_ENDTIME;
    end.slot1.eventId = end.slot2.eventId = -1;
    ASSERT_EQ(KvList_InsertOne(track->segments, -1, &end), S_OK);
  }

  // A loop track of the same shape: pieces of a click loop at changing
  // tempos and transpositions, the loop record the fixture's.
  void AddChoppedLoopTrack(LONG pieces, LONG pieceFrames) {
    loop_ = std::make_unique<looptest::TestLoop>();
    loop_->SetPcm16(looptest::ClickPcm16(4, 11025, tarn_test::kGraphRate, 2), 2, tarn_test::kGraphRate);
    loop_->SetBeats(4);
    ASSERT_EQ(loop_CreateFadeSegments2(loop_->get(), nullptr, nullptr), S_OK);
    tarn_test::FakeStream* stream = AddStream(44100);
    tKVTRACK* track = AddTrack(KVTRACKTYPE_LOOP, nullptr, 0, tarn_test::GraphSlot{}, KVSEGKIND_LOOP);
    KvList_ArrayForceItemCount(track->segments, 0, FALSE);
    for (LONG i = 0; i < pieces; ++i) {
      tKVSEGMENT s{};
      s.startTime = GraphTime(static_cast<LONGLONG>(i) * pieceFrames);
      s.anchorTime = s.startTime;
      s.kind = KVSEGKIND_LOOP;
      s.slot1.stream = &stream->stream;
      s.slot1.loop = loop_->get();
      s.slot1.startGain = s.slot1.endGain = 1.0f;
      s.slot1.duration = GraphTime(pieceFrames);
      s.slot1.pitchRatio = (i % 3) ? 1.0 : 0.8909;  // two semitones down
      s.slot1.tempoValue = 200.0 + 10.0 * (i % 4);
      s.slot1.anchorTime = s.startTime;
      s.slot1.eventId = 1000 + i;
      s.slot2.eventId = -1;
      ASSERT_EQ(KvList_InsertOne(track->segments, -1, &s), S_OK);
    }
    tKVSEGMENT end{};
    end.startTime = KVSEGMENT_ENDTIME;
    end.slot1.eventId = end.slot2.eventId = -1;
    ASSERT_EQ(KvList_InsertOne(track->segments, -1, &end), S_OK);
  }

  std::unique_ptr<looptest::TestLoop> loop_;
};

TEST_F(PlayGraphRealTime, ThousandBlocksWithPieceChangesAndASeekAllocateNothing) {
  const LONG block = 128;
  AddChoppedTrack(400, 3 * block);
  AddChoppedLoopTrack(400, 3 * block);
  std::vector<float> out(2 * block);
  // The pulls do not wait for the disk here; the test lets the reader finish
  // between blocks, as a device's period would.
  ProjPrefs_SetDword(kPrefAlwaysWaitForDiskReads, 0);
  auto settle = [] { Reader_Drain(Reader_Get(), INFINITE); };
  // The first start makes the tracks' buffers, sources and counters on the
  // preparing side; a warm-up with a seek settles the buffer's size.
  Message(6, 0);
  LONGLONG at = 0;
  for (int i = 0; i < 16; ++i, at += block) {
    if (i == 8) Message(6, at);
    settle();
    Message(11, at);
    Message(22, at, out.data(), 0, block);
  }
  Plat_RtProbeReset();
  bool audible = false;
  for (int i = 0; i < 1000; ++i, at += block) {
    settle();
    PlatRtSpan span;
    if (i == 500) {
      at = 40 * block;  // a seek while playing: the mixer restarts the graph there
      Message(6, at);
    }
    Message(11, at);
    if (Message(22, at, out.data(), 0, block) == block)
      for (float x : out) audible |= x != 0.0f;
  }
  EXPECT_TRUE(audible);
  EXPECT_EQ(Plat_RtProbeTotals().allocations, 0u);
}

}  // namespace
