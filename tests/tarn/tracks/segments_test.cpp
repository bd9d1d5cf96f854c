// Engine segment lists against golden dumps: loop events with automatic edge
// fades, tempo cuts and short pieces; and a large track that loses nothing.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/tarn/tracks/track_fixture.h"
#include "tracks/segments.h"
#include "tracks/tempomap.h"

namespace {

using tarn_test::kQuarter;
using SegmentTest = tarn_test::TimelineTest;

// One line per segment: tick, time, event index (- for none), duration,
// media offset, gains, curve, rate-dependent values and the flags.
std::string Segments_Dump(tKVTRACK* t) {
  std::string out;
  if (!t->segments) return out;
  const auto* s = static_cast<const tKVSEGMENT*>(t->segments->items);
  for (LONG i = 0; i < t->segments->count; ++i) {
    char line[256];
    LONG index = -1;
    for (LONG k = 0; s[i].event && k < t->events->count; ++k)
      if (static_cast<tKVEVENT**>(t->events->items)[k] == s[i].event) index = k;
    if (!s[i].event) {
      std::snprintf(line, sizeof line, "%lld %lld gap\n", static_cast<long long>(s[i].startTick),
                    static_cast<long long>(s[i].startTime));
    } else {
      const tKVEVENTSLOT& e = s[i].slot1;
      std::snprintf(line, sizeof line, "%lld %lld ev%ld dur=%lld media=%lld gain=%g>%g curve=%ld pitch=%.4f bpm=%.3f piece=%lu flags=%lx\n",
                    static_cast<long long>(s[i].startTick), static_cast<long long>(s[i].startTime),
                    static_cast<long>(index), static_cast<long long>(e.duration), static_cast<long long>(e.mediaOffset),
                    e.startGain, e.endGain, static_cast<long>(e.curve), e.pitchRatio, e.tempoValue,
                    static_cast<unsigned long>(s[i].pieceFlags), static_cast<unsigned long>(e.flags));
    }
    out += line;
  }
  return out;
}

TEST_F(SegmentTest, LoopEventsWithEdgeFades) {
  struct {
    const char* name;
    LONGLONG start, length;
    const char* golden;
  } cases[] = {
      {"4 quarters of an 8-quarter loop", 0, 4 * kQuarter,
       "0 0 ev0 dur=19900000 media=0 gain=1>1 curve=0 pitch=1.0000 bpm=120.000 piece=0 flags=a9\n"
       "97812 19899902 ev0 dur=100000 media=19900000 gain=1>0 curve=-2 pitch=1.0000 bpm=120.000 piece=0 flags=a9\n"
       "98304 20000000 gap\n"
       "4611686018427387903 2305843009213693951 gap\n"},
      {"the whole loop: no fade-out at the loop boundary", 0, 8 * kQuarter,
       "0 0 ev0 dur=40000000 media=0 gain=1>1 curve=0 pitch=1.0000 bpm=120.000 piece=0 flags=a9\n"
       "196608 40000000 gap\n"
       "4611686018427387903 2305843009213693951 gap\n"},
      {"a late start gets a gap first", kQuarter, 40,
       "0 0 gap\n"
       "24576 5000000 ev0 dur=8138 media=0 gain=1>1 curve=0 pitch=1.0000 bpm=120.000 piece=0 flags=a9\n"
       "24616 5008138 gap\n"
       "4611686018427387903 2305843009213693951 gap\n"},
  };
  for (const auto& c : cases) {
    tKVTRACK* t = MakeTrack(KVSTREAM_AUDIO, KVTRACKTYPE_LOOP, 8, 40000000);
    Add(t, c.start, c.length);
    ASSERT_EQ(TrackBuildSegments(t), S_OK) << c.name;
    EXPECT_EQ(Segments_Dump(t), c.golden) << c.name;
    EXPECT_EQ(t->trackEnd, c.start + c.length) << c.name;
  }
}

TEST_F(SegmentTest, TempoChangesCutUnlessRestated) {
  tKVTRACK* t = MakeTrack(KVSTREAM_AUDIO, KVTRACKTYPE_LOOP, 8, 40000000);
  Add(t, 0, 4 * kQuarter);
  ASSERT_EQ(TempoMapSetEvent(&project->tempoMap, 2 * kQuarter, 500000, 0, 0), S_OK);
  ASSERT_EQ(TrackBuildSegments(t), S_OK);
  const std::string uncut = Segments_Dump(t);
  EXPECT_EQ(t->segments->count, 4) << uncut;  // a re-stated tempo does not cut
  ASSERT_EQ(TempoMapSetEvent(&project->tempoMap, 2 * kQuarter, 666667, 0, 0), S_OK);
  ASSERT_EQ(TrackBuildSegments(t), S_OK);
  EXPECT_EQ(Segments_Dump(t),
            "0 0 ev0 dur=9799902 media=0 gain=1>1 curve=0 pitch=1.0000 bpm=120.000 piece=0 flags=a9\n"
            "48168 9799805 ev0 dur=100000 media=9799902 gain=1>0 curve=-2 pitch=1.0000 bpm=120.000 piece=1 flags=a9\n"
            "48660 9899902 ev0 dur=100000 media=9899902 gain=0>1 curve=2 pitch=1.0000 bpm=90.000 piece=1 flags=a9\n"
            "49152 10000000 ev0 dur=13233438 media=9974902 gain=1>1 curve=0 pitch=1.0000 bpm=90.000 piece=0 flags=a9\n"
            "97935 23233242 ev0 dur=100000 media=19899980 gain=1>0 curve=-2 pitch=1.0000 bpm=90.000 piece=0 flags=a9\n"
            "98304 23333340 gap\n"
            "4611686018427387903 2305843009213693951 gap\n");
}

TEST_F(SegmentTest, ShortPiecesHaveNoRampsAndEmptyTracksNoList) {
  tKVTRACK* t = MakeTrack(KVSTREAM_AUDIO, KVTRACKTYPE_LOOP, 8, 40000000);
  ASSERT_EQ(TrackBuildSegments(t), S_OK);
  EXPECT_EQ(t->segments->count, 0);
  EXPECT_EQ(t->trackEnd, 0);
  Add(t, 1000, 30);  // about 6 ms
  ASSERT_EQ(TrackBuildSegments(t), S_OK);
  EXPECT_EQ(Segments_Dump(t),
            "0 0 gap\n"
            "1000 203451 ev0 dur=6103 media=0 gain=1>1 curve=0 pitch=1.0000 bpm=120.000 piece=0 flags=a9\n"
            "1030 209554 gap\n"
            "4611686018427387903 2305843009213693951 gap\n");
}

TEST_F(SegmentTest, ManyEventsOverManyTempoChangesLoseNothing) {
  tKVTRACK* t = MakeTrack(KVSTREAM_AUDIO, KVTRACKTYPE_LOOP, 8, 40000000);
  for (LONG k = 0; k < 1000; ++k)
    ASSERT_EQ(TempoMapSetEvent(&project->tempoMap, 10 * k * kQuarter + 7, k % 2 ? 500000 : 600000, 0, 0), S_OK);
  for (LONG k = 0; k < 10000; ++k) Add(t, k * kQuarter, kQuarter);
  ASSERT_EQ(TrackBuildSegments(t), S_OK);
  const auto* s = static_cast<const tKVSEGMENT*>(t->segments->items);
  const LONG n = t->segments->count;
  ASSERT_GT(n, 10000);
  EXPECT_EQ(s[n - 1].startTick, KVSEGMENT_ENDTICK);
  EXPECT_EQ(s[n - 2].startTick, 10000 * kQuarter);
  // Segments follow each other in tick order and every event plays.
  std::vector<bool> seen(10000, false);
  for (LONG i = 1; i < n; ++i) EXPECT_LE(s[i - 1].startTick, s[i].startTick) << i;
  for (LONG i = 0; i < n; ++i)
    if (s[i].event) seen[static_cast<size_t>(s[i].event->start / kQuarter)] = true;
  LONG missing = 0;
  for (bool b : seen) missing += b ? 0 : 1;
  EXPECT_EQ(missing, 0);
}

// Events apart from each other make a body, a fade-out and a gap each:
// more than a new list has room for. The list grows as the
// build goes, and a second build into the room the first one left is the
// same.
TEST_F(SegmentTest, ABuildThatOutgrowsItsRoomKeepsEveryPiece) {
  tKVTRACK* t = MakeTrack(KVSTREAM_AUDIO, KVTRACKTYPE_LOOP, 8, 40000000);
  constexpr LONG kEvents = 40;
  for (LONG k = 0; k < kEvents; ++k) Add(t, 2 * k * kQuarter + kQuarter / 2, kQuarter);
  ASSERT_EQ(TrackBuildSegments(t), S_OK);
  const std::string first = Segments_Dump(t);
  const auto* s = static_cast<const tKVSEGMENT*>(t->segments->items);
  const LONG n = t->segments->count;
  ASSERT_GE(n, 3 * kEvents) << "more pieces than a new list holds";
  EXPECT_EQ(s[n - 1].startTick, KVSEGMENT_ENDTICK);
  for (LONG i = 1; i < n; ++i) EXPECT_LE(s[i - 1].startTick, s[i].startTick) << i;
  std::vector<int> pieces(kEvents, 0);
  for (LONG i = 0; i < n; ++i)
    if (s[i].event) ++pieces[static_cast<size_t>(s[i].event->start / (2 * kQuarter))];
  for (LONG k = 0; k < kEvents; ++k) EXPECT_EQ(pieces[static_cast<size_t>(k)], 2) << "event " << k;
  ASSERT_EQ(TrackBuildSegments(t), S_OK);
  EXPECT_EQ(Segments_Dump(t), first);
}

// MIDI tracks: one piece per event up to the next one, no ramps, offsets in
// ticks; fades are cleared.
TEST_F(SegmentTest, MidiTracksListPiecesWithoutRamps) {
  tKVTRACK* t = MakeTrack(KVSTREAM_MIDI, KVTRACKTYPE_LOOP);
  tKVEVENT* a = Add(t, kQuarter, 2 * kQuarter, 100);
  Add(t, 2 * kQuarter, kQuarter);
  Add(t, 5 * kQuarter, kQuarter);
  a->fade.fadeIn = 500;
  a->fade.fadeOut = 500;
  t->flags |= 0x280001u;
  ASSERT_EQ(TrackBuildSegments(t), S_OK);
  EXPECT_EQ(a->fade.fadeIn, 0);
  EXPECT_EQ(a->fade.fadeOut, 0);
  EXPECT_EQ(a->fade.outCurve, -2);
  EXPECT_EQ(t->flags & 0x280001u, 0u);
  EXPECT_EQ(t->segments, nullptr);  // MIDI tracks have no engine list of audio pieces
  const auto* s = static_cast<const tKVSEGMENT*>(t->engineList2->items);
  ASSERT_EQ(t->engineList2->count, 7);
  EXPECT_EQ(s[0].event, nullptr);
  EXPECT_EQ(s[1].event, a);
  EXPECT_EQ(s[1].startTick, kQuarter);
  EXPECT_EQ(s[1].slot1.mediaOffset, 100);
  EXPECT_EQ(s[1].slot1.duration, 5000000);  // up to the next event: a quarter at 120 BPM
  EXPECT_EQ(s[1].slot1.startGain, 0.0f);
  EXPECT_EQ(s[2].startTick, 2 * kQuarter);
  EXPECT_EQ(s[3].event, nullptr);
  EXPECT_EQ(s[3].startTick, 3 * kQuarter);
  EXPECT_EQ(s[4].startTick, 5 * kQuarter);
  EXPECT_EQ(s[5].startTick, 6 * kQuarter);
  EXPECT_EQ(s[6].startTick, KVSEGMENT_ENDTICK);
  EXPECT_EQ(t->trackEnd, 6 * kQuarter);
  // A selected event plays on under the next one; the next one starts where
  // the first ends.
  a->flags |= KVEVENTF_SELECTED;
  ASSERT_EQ(TrackBuildSegments(t), S_OK);
  s = static_cast<const tKVSEGMENT*>(t->engineList2->items);
  EXPECT_EQ(s[1].slot1.duration, 10000000);
  EXPECT_EQ(s[2].startTick, 3 * kQuarter);
}

}  // namespace
