// The track list, takes of a recording, measures and range overlaps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "project/tracklist.h"
#include "tracks/tempomap.h"
#include "tests/tarn/project/project_fixture.h"

namespace {

// Checks how tracks are numbered as the list changes, how a recording is cut into takes, and the
// arithmetic of measures and ranges. The cases that need a project use this fixture; the
// TrackTakesTest cases call their functions without one. Both cutting functions fill a pointer
// list supplied by the caller with separately allocated takes, so each take is freed before the
// list is destroyed.
class TrackListTest : public ProjectTest {};

TEST_F(TrackListTest, CreateRemoveAndFind) {
  tKVTRACK* a = nullptr;
  tKVTRACK* b = nullptr;
  tKVTRACK* c = nullptr;
  ASSERT_EQ(Project_CreateTrackAt(&a, project, KVSTREAM_AUDIO, -1, u"Drums"), S_OK);
  ASSERT_EQ(Project_CreateTrackAt(&b, project, KVSTREAM_AUDIO, -1, u"Bass"), S_OK);
  ASSERT_EQ(Project_CreateTrackAt(&c, project, KVSTREAM_AUDIO, 0, nullptr), S_OK);
  EXPECT_EQ(Project_FindTrackIndex(project, c), 0);
  // The order is now c, a, b. number counts from 1 and index from 0, so a has number 2 and b has
  // index 2.
  EXPECT_EQ(a->number, 2u);
  EXPECT_EQ(b->index, 2u);
  // b is at index 2 but has colour 1, so the colour does not follow the position.
  EXPECT_EQ(b->colour, 1u);
  EXPECT_EQ(Project_FindTrackById(project, b->id), b);
  EXPECT_EQ(Project_CountTracksOfKind(project, KVSTREAM_AUDIO), 3);
  EXPECT_EQ(Project_CountTracksOfKind(project, KVSTREAM_MIDI), 0);
  ASSERT_EQ(Project_RemoveTrack(project, a, FALSE), S_OK);
  // A removed track is kept in removedTracks, which is why a can still be passed and read here.
  // That ends with Project_FreeRemovedTracks.
  EXPECT_EQ(Project_RemoveTrack(project, a, FALSE), E_UNEXPECTED);
  EXPECT_EQ(project->removedTracks->count, 1);
  EXPECT_NE(a->flags & KVTRACK_REMOVED, 0u);
  EXPECT_EQ(b->number, 2u);
  Project_FreeRemovedTracks(project);
  EXPECT_EQ(project->removedTracks->count, 0);
}

TEST(TrackTakesTest, RecordingCutIntoLoopLongTakes) {
  struct Case {
    LONGLONG recStart, recLength, loopStart, loopLength;
    std::vector<std::pair<LONGLONG, LONGLONG>> takes;
  };
  // Takes start at the loop and repeat at its length; the last one gets what remains, so 10000 -
  // 8000 leaves 2000. Starts count from the beginning of the recording: in the third case it
  // begins at 1000, yet the first take starts at 0, and 2500 + 1500 add up to its 4000.
  const Case cases[] = {
      {0, 10000, 2000, 3000, {{2000, 3000}, {5000, 3000}, {8000, 2000}}},
      {5000, 1000, 2000, 3000, {}},           // the loop ends where the recording starts
      {1000, 4000, 0, 2500, {{0, 2500}, {2500, 1500}}},  // loop from before the recording
  };
  for (const Case& c : cases) {
    tKVLIST* list = nullptr;
    ASSERT_EQ(KvList_CreateExZ(&list, sizeof(void*), 8, 8, 0, 0, 0, 0), S_OK);
    ASSERT_EQ(Record_SplitIntoTakes(c.recStart, c.recLength, c.loopStart, c.loopLength, list), S_OK);
    ASSERT_EQ(list->count, static_cast<LONG>(c.takes.size()));
    for (LONG i = 0; i < list->count; ++i) {
      auto* take = static_cast<tKVTAKE**>(list->items)[i];
      EXPECT_EQ(take->start, c.takes[i].first);
      EXPECT_EQ(take->length, c.takes[i].second);
      EXPECT_EQ(take->number, static_cast<DWORD>(i));
      EXPECT_EQ(take->flags, 1u);
      // number counts from 0, the name from 1.
      const std::string digits = std::to_string(i + 1);
      EXPECT_EQ(std::u16string(take->name), u"Record Take " + std::u16string(digits.begin(), digits.end()));
      std::free(take);
    }
    KvList_Destroy(list);
  }
}

// A recording cut at measure boundaries of the time signatures in force
// (120 BPM: a 4/4 measure is 2 s, a 3/4 measure 1.5 s).
TEST_F(TrackListTest, RecordingCutIntoMeasures) {
  // M is a 4/4 measure and Q a quarter note in ticks, S a second in 100 ns units. The range to cut
  // is given in ticks while takes come back in time, so M ticks become 2 * S at 120 BPM.
  constexpr LONGLONG M = 98304, Q = 24576, S = 10000000;
  // In the second row, from = 1000 moves on to the boundary at M, which is 2 s; less the
  // recording's start at 0.5 s that gives 1.5 s. The range ends 500 ticks into the fourth measure,
  // so only the second and third are taken.
  struct Case {
    const char* name;
    LONGLONG sigChangeAt;  // 3/4 from there, 0 none
    LONGLONG recStart, from, to;
    HRESULT hr;
    std::vector<std::pair<LONGLONG, LONGLONG>> takes;
  } cases[] = {
      {"whole measures", 0, 0, 0, 4 * M, S_OK, {{0, 2 * S}, {2 * S, 2 * S}, {4 * S, 2 * S}, {6 * S, 2 * S}}},
      {"from the next boundary, relative to the recording", 0, S / 2, 1000, 3 * M + 500, S_OK,
       {{2 * S - S / 2, 2 * S}, {4 * S - S / 2, 2 * S}}},
      {"no whole measure", 0, 0, 0, M - 1, S_FALSE, {}},
      {"a time signature change", 2 * M, 0, 0, 2 * M + 6 * Q, S_OK,
       {{0, 2 * S}, {2 * S, 2 * S}, {4 * S, 3 * S / 2}, {4 * S + 3 * S / 2, 3 * S / 2}}},
  };
  KvTarn_TempoMap* map = Project_GetTempoMap(project);
  for (const Case& c : cases) {
    // The cases share the project's map, so a time signature set by an earlier one has to go
    // first.
    TempoMapFreeEvents(map);
    if (c.sigChangeAt) {
      ASSERT_EQ(TempoMapSetEvent(map, c.sigChangeAt, 0, 0, KVTEMPO_TIMESIG(3, 4)), S_OK);
      ASSERT_EQ(TempoMapRecalc(map), S_OK);
    }
    tKVLIST* list = nullptr;
    ASSERT_EQ(KvList_CreateExZ(&list, sizeof(void*), 8, 8, 0, 0, 0, 0), S_OK);
    EXPECT_EQ(Record_SplitIntoMeasures(project, c.recStart, c.from, c.to, list), c.hr) << c.name;
    EXPECT_EQ(list->count, static_cast<LONG>(c.takes.size())) << c.name;
    for (LONG i = 0; i < list->count; ++i) {
      auto* take = static_cast<tKVTAKE**>(list->items)[i];
      // The count check above does not end the test, so this keeps surplus takes from indexing
      // past the expected ones while they are still freed.
      if (i < static_cast<LONG>(c.takes.size())) {
        EXPECT_EQ(take->start, c.takes[i].first) << c.name << " " << i;
        EXPECT_EQ(take->length, c.takes[i].second) << c.name << " " << i;
      }
      EXPECT_EQ(take->number, static_cast<DWORD>(i));
      const std::string digits = std::to_string(i + 1);
      EXPECT_EQ(std::u16string(take->name), u"Record Measure " + std::u16string(digits.begin(), digits.end()));
      std::free(take);
    }
    KvList_Destroy(list);
  }
  // A time signature without a denominator has no measures to cut.
  TempoMapFreeEvents(map);
  const DWORD kept = map->timeSignature;
  // The low word is the numerator and the high word the denominator, so this is 4 over 0.
  map->timeSignature = 4;
  tKVLIST* list = nullptr;
  ASSERT_EQ(KvList_CreateExZ(&list, sizeof(void*), 8, 8, 0, 0, 0, 0), S_OK);
  EXPECT_EQ(Record_SplitIntoMeasures(project, 0, 0, 4 * M, list), E_INVALIDARG);
  EXPECT_EQ(list->count, 0);
  KvList_Destroy(list);
  map->timeSignature = kept;
}

TEST(TrackTakesTest, MeasuresAndRanges) {
  EXPECT_EQ(TimeSig_MeasureTicks(0x00040004), 98304);
  // 6/8 is six eighths of 12288 ticks each.
  EXPECT_EQ(TimeSig_MeasureTicks(0x00080006), 73728);
  tKVTIMERANGE out{};
  // Each range is a start and a length: a ends at 100, exactly where c begins, and merely touching
  // is no overlap.
  const tKVTIMERANGE a{0, 100}, b{50, 100}, c{100, 10};
  EXPECT_EQ(TimeRange_Intersect(&out, &a, &b), 1);
  EXPECT_EQ(out.start, 50);
  EXPECT_EQ(out.length, 50);
  EXPECT_EQ(TimeRange_Intersect(&out, &a, &c), 0);
}

}  // namespace
