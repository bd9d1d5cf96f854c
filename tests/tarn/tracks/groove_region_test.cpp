// Groove regions: mapping positions through a groove, and the region edits.
#include <string>

#include "project/groovepool.h"
#include "tarnk/loops/loop.h"
#include "tests/tarn/tracks/track_fixture.h"
#include "tracks/groove_region.h"

namespace {

using tarn_test::kQuarter;

class GrooveRegionTest : public tarn_test::TimelineTest {
 protected:
  void SetUp() override {
    TimelineTest::SetUp();
    ASSERT_EQ(Groove_CreateDefault(u"Swing", &groove), S_OK);
    tKVGROOVEDATA data{98304, 0, nullptr};
    ASSERT_EQ(GrooveData_CreatePoints(&data.points), S_OK);
    tKVGROOVEPOINT p{};
    p.tick = kQuarter;
    p.tickShift = 4096;
    KvList_InsertOne(data.points, -1, &p);
    ASSERT_EQ(Groove_SetData(groove, &data), S_OK);
    KvList_Destroy(data.points);
    track = MakeTrack(KVSTREAM_AUDIO, KVTRACKTYPE_LOOP);
  }
  void TearDown() override {
    Track_DeleteAllGrooveRegions(project, track, FALSE);
    Groove_Free(groove);
    TimelineTest::TearDown();
  }
  tKVGROOVEREGION* Region(LONG i) { return static_cast<tKVGROOVEREGION**>(track->grooveRegions->items)[i]; }
  tKVGROOVEREC* groove = nullptr;
  tKVTRACK* track = nullptr;
};

TEST_F(GrooveRegionTest, MapsPositionsThroughTheGroove) {
  struct {
    LONGLONG tick, mapped;
  } cases[] = {
      {0, 0},
      {12288, 14336},  // from the region start to the first moved point is widened
      {24576, 28672},
      {49152, 53248},
      {98304, 102400},
      {98304 * 1000 + 24576, 98304 * 1000 + 28672},  // far periods take no longer to find
  };
  for (const auto& c : cases)
    EXPECT_EQ(GrooveMapPosition(groove, c.tick, 0, KVGROOVEREGION_OPENEND), c.mapped) << c.tick;
  tKVGROOVEREGION* r = nullptr;
  ASSERT_EQ(Track_AddGrooveRegion(&r, project, track, 0, KVGROOVEREGION_OPENEND, groove, FALSE), S_OK);
  EXPECT_EQ(Track_GrooveShiftAt(track, 0), 0);  // the start tick is not covered
  EXPECT_EQ(Track_GrooveShiftAt(track, 12288), 2048);
  LONGLONG position = 12288, length = 12288;
  EXPECT_EQ(Track_ApplyGroove(track, &position, &length), 0);
  EXPECT_EQ(position, 14336);
  EXPECT_EQ(length, 28672 - 14336);
  // A groove without points leaves every position alone.
  tKVGROOVEREC* empty = nullptr;
  ASSERT_EQ(Groove_CreateDefault(u"Empty", &empty), S_OK);
  EXPECT_EQ(GrooveMapPosition(empty, 12288, 0, KVGROOVEREGION_OPENEND), 12288);
  Groove_Free(empty);
  LONGLONG p = 5;
  EXPECT_EQ(Groove_Interpolate(&p, 0, 0, 0, 10), E_FAIL);
  EXPECT_EQ(p, 5);
}

TEST_F(GrooveRegionTest, SplitShiftAndFillKeepRegionsInOrder) {
  tKVGROOVEREGION* open = nullptr;
  ASSERT_EQ(Track_AddGrooveRegion(&open, project, track, 4 * kQuarter, KVGROOVEREGION_OPENEND - 4 * kQuarter, groove,
                                  FALSE),
            S_OK);
  EXPECT_EQ(open->factor, 1.0f);
  EXPECT_EQ(open->tag, KVGROOVEREGION_TAG);
  tKVGROOVEREGION* part = nullptr;
  EXPECT_EQ(Region_Split(project, open, 4 * kQuarter, 0, FALSE, &part), S_FALSE);
  ASSERT_EQ(Region_Split(project, open, 6 * kQuarter, 0, FALSE, &part), S_OK);
  EXPECT_EQ(open->length, 2 * kQuarter);
  EXPECT_EQ(Region_IsOpenEnded(part), 1);  // the second part stays open
  tKVGROOVEREGION* first = nullptr;
  ASSERT_EQ(Track_AddGrooveRegion(&first, project, track, kQuarter, kQuarter, groove, FALSE), S_OK);
  ASSERT_EQ(track->grooveRegions->count, 3);
  EXPECT_EQ(Region(0), first);
  // A tick between two regions gets a region that fills the gap exactly.
  tKVGROOVEREC* other = nullptr;
  ASSERT_EQ(Groove_CreateDefault(u"Other", &other), S_OK);
  ASSERT_EQ(Track_SetGrooveAt(project, track, other, 3 * kQuarter), S_OK);
  ASSERT_EQ(track->grooveRegions->count, 4);
  EXPECT_EQ(Region(1)->start, 2 * kQuarter);
  EXPECT_EQ(Region(1)->length, 2 * kQuarter);
  EXPECT_EQ(Region(1)->groove, other);
  EXPECT_EQ(Track_SetGrooveAt(project, track, other, 3 * kQuarter), S_FALSE);
  // Shifting left past 0 clamps starts and re-sorts; open regions stay open.
  ASSERT_EQ(Track_ShiftGrooveRegionsFrom(project, track, 1, -5 * kQuarter), 0);
  EXPECT_EQ(Region(0)->start, 0);
  for (LONG i = 1; i < track->grooveRegions->count; ++i) EXPECT_LE(Region(i - 1)->start, Region(i)->start);
  EXPECT_EQ(Region_IsOpenEnded(part), 1);
  EXPECT_EQ(part->start, kQuarter);
  // Clearing a range inside the open region cuts it in two.
  EXPECT_EQ(Track_ClearGrooveRange(project, track, 20 * kQuarter, 10 * kQuarter, -1, FALSE), 1);
  const LONG last = track->grooveRegions->count - 1;
  EXPECT_EQ(Region(last)->start, 20 * kQuarter);
  EXPECT_EQ(Region_IsOpenEnded(Region(last)), 1);
  EXPECT_EQ(Region_GetEnd(part), 10 * kQuarter);
  Track_DeleteAllGrooveRegions(project, track, FALSE);
  Groove_Free(other);
}

TEST_F(GrooveRegionTest, RegionsFoundByRangeAndByTheirGroovesName) {
  // An empty pool refuses names; a pooled groove is found by its name and
  // reported back by the pool's id.
  tKVGROOVEREGION* r = nullptr;
  EXPECT_EQ(Track_AddGrooveRegionByName(&r, project, track, 0, kQuarter, u"Pooled", FALSE), E_FAIL);
  tKVGROOVEREC* pooled = nullptr;
  ASSERT_EQ(Groove_CreateDefault(u"Pooled", &pooled), S_OK);
  ASSERT_EQ(GroovePool_Insert(&project->groovePool, pooled), S_OK);
  EXPECT_EQ(Track_AddGrooveRegionByName(&r, project, track, 0, kQuarter, u"Missing", FALSE), KVERR_NOTFOUND);
  ASSERT_EQ(Track_AddGrooveRegionByName(&r, project, track, 4 * kQuarter, 2 * kQuarter, u"Pooled", FALSE), S_OK);
  EXPECT_EQ(r->groove, pooled);
  tKVGROOVEREGION* loose = nullptr;
  ASSERT_EQ(Track_AddGrooveRegion(&loose, project, track, 8 * kQuarter, kQuarter, groove, FALSE), S_OK);

  WCHAR name[8];
  EXPECT_EQ(Track_GetGrooveNameAt(track, 5 * kQuarter, name, 8), 1);
  EXPECT_EQ(std::u16string(name), u"Pooled");
  EXPECT_EQ(Track_GetGrooveNameAt(track, 5 * kQuarter, name, 4), 1);
  EXPECT_EQ(std::u16string(name), u"Poo");  // cut to the buffer, terminated
  EXPECT_EQ(Track_GetGrooveNameAt(track, 6 * kQuarter, name, 8), 0);  // the end belongs to no region
  EXPECT_EQ(Track_GetGrooveNameAt(track, 8 * kQuarter + 1, name, 8), 0) << "a groove the pool does not hold";

  struct {
    LONG from;
    LONGLONG start, length;
    LONG expected;
  } cases[] = {
      {0, 0, kQuarter, -1},  {0, 0, 5 * kQuarter, 0},      {0, 6 * kQuarter, kQuarter, -1},
      {0, 7 * kQuarter, -1, 1}, {1, 0, 5 * kQuarter, -1}, {0, 5 * kQuarter, 4 * kQuarter, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Track_FindGrooveRegionInRange(project, track, c.from, c.start, c.length), c.expected)
        << c.from << " " << c.start << "+" << c.length;

  // A locked change of groove needs a groove and marks the track changed.
  EXPECT_EQ(Region_SetGrooveLocked(project, r, nullptr), E_INVALIDARG);
  track->flags &= ~KVTRACKF_CHANGED;
  ASSERT_EQ(Region_SetGrooveLocked(project, r, groove), S_OK);
  EXPECT_EQ(r->groove, groove);
  EXPECT_TRUE(track->flags & KVTRACKF_CHANGED);
  Region_ReleaseGrooveLocked(project, r);
  EXPECT_EQ(r->groove, nullptr);
  EXPECT_EQ(Track_GetGrooveNameAt(track, 5 * kQuarter, name, 8), 0);
}

}  // namespace
