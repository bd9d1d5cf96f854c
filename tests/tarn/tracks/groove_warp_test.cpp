// Groove warps: the breakpoints a loop event gets from the groove regions
// under it, their mirror for reversed events, and their place in the
// engine's segments.
#include "project/groovepool.h"
#include "tarnk/loops/loop.h"
#include "tests/tarn/tracks/track_fixture.h"
#include "tracks/groove_region.h"
#include "tracks/groove_warp.h"
#include "tracks/segments.h"

namespace {

using tarn_test::kQuarter;

struct WarpTestEntry {
  LONGLONG position, length;
  DWORD marks;
};

std::vector<WarpTestEntry> WarpTestEntries(const tKVLIST* list) {
  std::vector<WarpTestEntry> out;
  const auto* p = static_cast<const tKVWARPPOINT*>(list->items);
  for (LONG i = 0; i < list->count; ++i)
    out.push_back({static_cast<LONGLONG>(p[i].input), static_cast<LONGLONG>(p[i].shift), p[i].flags});
  return out;
}

bool operator==(const WarpTestEntry& a, const WarpTestEntry& b) {
  return a.position == b.position && a.length == b.length && a.marks == b.marks;
}

class GrooveWarpTest : public tarn_test::TimelineTest {
 protected:
  void SetUp() override {
    TimelineTest::SetUp();
    // A swing: the second eighth of every quarter 2048 ticks late.
    ASSERT_EQ(Groove_CreateDefault(u"Swing", &groove), S_OK);
    tKVGROOVEDATA data{static_cast<DWORD>(kQuarter), 0, nullptr};
    ASSERT_EQ(GrooveData_CreatePoints(&data.points), S_OK);
    tKVGROOVEPOINT p{};
    p.tick = kQuarter / 2;
    p.tickShift = 2048;
    KvList_InsertOne(data.points, -1, &p);
    ASSERT_EQ(Groove_SetData(groove, &data), S_OK);
    KvList_Destroy(data.points);
    ASSERT_EQ(Groove_CreateDefault(u"Empty", &empty), S_OK);
    tKVGROOVEDATA none{0, 0, nullptr};
    ASSERT_EQ(GrooveData_CreatePoints(&none.points), S_OK);
    ASSERT_EQ(Groove_SetData(empty, &none), S_OK);
    KvList_Destroy(none.points);
    track = MakeTrack(KVSTREAM_AUDIO, KVTRACKTYPE_LOOP);
    ASSERT_EQ(KvList_CreateExZ(&list, sizeof(tKVWARPPOINT), 16, 16, KVLIST_ANYTHREAD | KVLIST_INPLACE, 0, 0, 0), S_OK);
  }
  void TearDown() override {
    KvList_Destroy(list);
    Track_DeleteAllGrooveRegions(project, track, FALSE);
    Groove_Free(groove);
    Groove_Free(empty);
    TimelineTest::TearDown();
  }
  tKVGROOVEREC* groove = nullptr;
  tKVGROOVEREC* empty = nullptr;
  tKVTRACK* track = nullptr;
  tKVLIST* list = nullptr;
};

TEST_F(GrooveWarpTest, EntriesFollowTheGroovePoints) {
  tKVGROOVEREGION* r = nullptr;
  ASSERT_EQ(Track_AddGrooveRegion(&r, project, track, 0, 2 * kQuarter, groove, FALSE), S_OK);
  // Without regions there is nothing to build.
  tKVTRACK* bare = MakeTrack(KVSTREAM_AUDIO, KVTRACKTYPE_LOOP);
  EXPECT_EQ(Event_BuildGrooveWarp(list, bare, 0, 4 * kQuarter, 1.0), S_FALSE);
  // Two periods, then the region's end closes the stretch; frames are half
  // the ticks here.
  ASSERT_EQ(Event_BuildGrooveWarp(list, track, 0, 4 * kQuarter, 0.5), S_OK);
  std::vector<WarpTestEntry> want = {
      {0, 0, KVWARP_OPENS}, {6144, 1024, 0}, {18432, 1024, 0}, {24576, 0, KVWARP_CLOSES}};
  EXPECT_EQ(WarpTestEntries(list), want);
  // An event ending inside the region: its last point closes and ends it.
  KvList_ArrayForceItemCount(list, 0, FALSE);
  ASSERT_EQ(Event_BuildGrooveWarp(list, track, 0, kQuarter + kQuarter / 2, 1.0), S_OK);
  want = {{0, 0, KVWARP_OPENS}, {12288, 2048, 0}, {36864, 2048, KVWARP_CLOSES}};
  EXPECT_EQ(WarpTestEntries(list), want);
  // From an origin after the first point: the stretch opens at the point
  // before it.
  KvList_ArrayForceItemCount(list, 0, FALSE);
  ASSERT_EQ(Event_BuildGrooveWarp(list, track, kQuarter, 4 * kQuarter, 1.0), S_OK);
  want = {{12288 - kQuarter, 2048, KVWARP_OPENS}, {12288, 2048, 0}, {kQuarter, 0, KVWARP_CLOSES}};
  EXPECT_EQ(WarpTestEntries(list), want);
  // A groove without points warps nothing between its ends.
  Track_DeleteAllGrooveRegions(project, track, FALSE);
  ASSERT_EQ(Track_AddGrooveRegion(&r, project, track, kQuarter, KVGROOVEREGION_OPENEND - kQuarter, empty, FALSE), S_OK);
  KvList_ArrayForceItemCount(list, 0, FALSE);
  ASSERT_EQ(Event_BuildGrooveWarp(list, track, 0, 3 * kQuarter, 1.0), S_OK);
  want = {{kQuarter, 0, KVWARP_OPENS}, {3 * kQuarter, 0, KVWARP_CLOSES}};
  EXPECT_EQ(WarpTestEntries(list), want);
}

TEST_F(GrooveWarpTest, ReverseMirrorsAndSwapsMarks) {
  GrooveWarp_AddEntry(list, 0, 0, 1);
  GrooveWarp_AddEntry(list, 100, 20, 0);
  GrooveWarp_AddEntry(list, 400, 0, 2);
  GrooveWarp_AddEntry(list, 500, 0, 9);  // marks are limited to the two bits
  EXPECT_EQ(static_cast<const tKVWARPPOINT*>(list->items)[3].flags, 0x6u);
  KvList_DeleteList(list, 3, 1, FALSE);
  ASSERT_EQ(GrooveWarp_Reverse(list, 1000), S_OK);
  std::vector<WarpTestEntry> want = {{600, 0, KVWARP_OPENS}, {900, -20, 0}, {1000, 0, KVWARP_CLOSES}};
  EXPECT_EQ(WarpTestEntries(list), want);
  GrooveWarp_Reverse(list, 1000);  // twice: as it was
  want = {{0, 0, KVWARP_OPENS}, {100, 20, 0}, {400, 0, KVWARP_CLOSES}};
  EXPECT_EQ(WarpTestEntries(list), want);
}

TEST_F(GrooveWarpTest, LoopSegmentsCarryTheWarp) {
  tKVEVENT* e = Add(track, 0, 4 * kQuarter);
  tKVGROOVEREGION* r = nullptr;
  ASSERT_EQ(Track_AddGrooveRegion(&r, project, track, 0, KVGROOVEREGION_OPENEND, groove, FALSE), S_OK);
  ASSERT_EQ(TrackBuildSegments(track), S_OK);
  ASSERT_NE(e->warpList, nullptr);
  EXPECT_GT(e->warpList->count, 2);
  const auto* s = static_cast<const tKVSEGMENT*>(track->segments->items);
  ASSERT_EQ(s[0].event, e);
  EXPECT_EQ(s[0].slot1.warp, &e->warpLength);
  const DWORD checksum = s[0].slot1.warpChecksum;
  EXPECT_NE(checksum, 0u);
  EXPECT_GT(e->warpLength, 0);
  // The display list never carries warps.
  const auto* d = static_cast<const tKVSEGMENT*>(track->engineList2->items);
  EXPECT_EQ(d[0].slot1.warp, nullptr);
  // A reversed event gets the mirrored warp, and another checksum.
  e->flags |= KVEVENTF_REVERSED;
  ASSERT_EQ(TrackBuildSegments(track), S_OK);
  s = static_cast<const tKVSEGMENT*>(track->segments->items);
  EXPECT_NE(s[0].slot1.warpChecksum, checksum);
  e->flags &= ~KVEVENTF_REVERSED;
  // Without regions the warp goes.
  Track_DeleteAllGrooveRegions(project, track, FALSE);
  ASSERT_EQ(TrackBuildSegments(track), S_OK);
  EXPECT_EQ(e->warpList, nullptr);
  s = static_cast<const tKVSEGMENT*>(track->segments->items);
  EXPECT_EQ(s[0].slot1.warp, nullptr);
}

}  // namespace
