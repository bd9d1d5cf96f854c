// The position-list adapters the marker bars read: markers and regions of
// the project (times converted by the tempo map), the tempo changes and a
// track's marker items, and the tick-to-pixel mapping they share.
#include "tracks/listadapter.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/gdi.h"
#include "platform/gdi/record.h"
#include "project/projprefs.h"
#include "tracks/marker.h"
#include "tracks/tempomap.h"
#include "tracks/track.h"

namespace {

constexpr LONGLONG kAdapterQuarter = 24576;

TEST(ListAdapterTest, TickToPixel) {
  const tKVVIEWMAPPING view{10, 100, 0, 1000};
  const struct {
    LONGLONG tick;
    LONG x;
  } cases[] = {{0, 10}, {500, 60}, {5, 11}, {4, 10}, {-5, 10}, {-6, 10}, {-16, 9}, {1000, 110},
               {1000000000, KVVIEWX_MAX}, {-1000000000, KVVIEWX_MIN}, {0x7FFFFFFFFFFFFFFFLL, KVVIEWX_MAX}};
  for (const auto& c : cases) EXPECT_EQ(TrackView_TickToX(c.tick, &view), c.x) << c.tick;
  const tKVVIEWMAPPING empty{10, 100, 0, 0};
  EXPECT_EQ(TrackView_TickToX(500, &empty), -1);
}

class ListAdapterProjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ProjPrefs_Reset();
    project = Project_Create();
    ASSERT_NE(project, nullptr);
    dc = Plat_CreateRecordingDC(400, 40);
    ASSERT_NE(dc, nullptr);
  }
  void TearDown() override {
    DeleteDC(dc);
    Project_Destroy(project, 0);
    ProjPrefs_Reset();
  }
  // The x of every vertical line painted, in order.
  std::string Lines() {
    std::string s;
    for (int i = 0; i < Plat_GdiRecordCount(dc); ++i) {
      PLATGDIRECORD r{};
      Plat_GdiRecordGet(dc, i, &r);
      if (std::string(r.call) == "LineTo") s += std::to_string(r.args[0]) + " ";
    }
    Plat_GdiRecordClear(dc);
    return s;
  }
  tKVPROJECT* project = nullptr;
  HDC dc = nullptr;
};

TEST_F(ListAdapterProjectTest, MarkersRegionsAndTimeMarkers) {
  tKVLISTADAPTER* a = project->adapters[0];
  ASSERT_EQ(ListAdapter_Ops(a), &g_kvMarkerAdapterOps);
  EXPECT_EQ(a->kind, 130u);
  tKVLIST* list = project->markers;
  // A time marker at one second, a region, then a marker at quarter 1.
  const LONGLONG oneSecond = 10000000;
  ASSERT_EQ(MarkerList_Add(list, 4 * kAdapterQuarter, 0, 1, KVMARKER_ABSOLUTETIME, u"t", nullptr), S_OK);
  ASSERT_EQ(MarkerList_Add(list, oneSecond, 2 * kAdapterQuarter, 2, KVMARKER_REGION, u"r", nullptr), S_OK);
  ASSERT_EQ(MarkerList_Add(list, kAdapterQuarter, 0, 3, 0, u"m", nullptr), S_OK);
  static_cast<_kvtarnmarker**>(list->items)[0]->position = oneSecond;
  const tKVLISTADAPTEROPS* ops = ListAdapter_Ops(a);
  EXPECT_EQ(ops->GetSource(a), list);
  EXPECT_EQ(ops->Count(a), 2);
  EXPECT_EQ(ops->CountRegions(a), 1);
  LONGLONG start = 0, length = 0;
  ops->GetRegion(a, 0, &start, &length);
  EXPECT_EQ(start, oneSecond);  // regions are handed out unconverted
  EXPECT_EQ(length, 2 * kAdapterQuarter);
  // One second is two quarters at 120 BPM and one at 60: the time marker
  // follows the tempo.
  ASSERT_EQ(TempoMapSetValuesAt(&project->tempoMap, 0, 500000, -1, -1), S_OK);
  TempoMapRecalc(&project->tempoMap);
  EXPECT_EQ(ops->GetPos(a, 0), 2 * kAdapterQuarter);
  ASSERT_EQ(TempoMapSetValuesAt(&project->tempoMap, 0, 1000000, -1, -1), S_OK);
  TempoMapRecalc(&project->tempoMap);
  EXPECT_EQ(ops->GetPos(a, 0), kAdapterQuarter);
  EXPECT_EQ(ops->GetPos(a, 1), kAdapterQuarter);

  ops->Sort(a);
  auto** items = static_cast<_kvtarnmarker**>(list->items);
  EXPECT_EQ(items[0]->number, 3u);
  EXPECT_EQ(items[2]->number, 2u);  // the region, by its raw position
  EXPECT_EQ(MarkerList_FindNth(list, 0, TRUE), items[2]);
  EXPECT_EQ(MarkerList_FindNth(list, 1, FALSE), items[1]);
  EXPECT_EQ(MarkerList_FindNth(list, 5, TRUE), items[2]);  // fewer: the last examined
  EXPECT_EQ(MarkerList_FindNth(nullptr, 0, TRUE), nullptr);

  // A quarter is 50 pixels from x 0; clip 40..360.
  const tKVVIEWMAPPING view{0, 400, 0, 8 * kAdapterQuarter};
  RECT clip{40, 0, 360, 40};
  ops->Sort(a);
  EXPECT_EQ(ops->Paint(a, &view, dc, &clip, TRUE), 2);
  EXPECT_EQ(Lines(), "50 50 ");
  EXPECT_EQ(items[0]->view[0], 50u);
  clip.left = 51;
  ops->Paint(a, &view, dc, &clip, FALSE);
  EXPECT_EQ(Lines(), "");
  // No visible length: every x is -1 and nothing is drawn.
  const tKVVIEWMAPPING none{0, 400, 0, 0};
  ops->Paint(a, &none, dc, &clip, TRUE);
  EXPECT_EQ(Lines(), "");
  EXPECT_EQ(static_cast<LONG>(items[0]->view[0]), -1);
  EXPECT_EQ(static_cast<LONG>(items[1]->view[0]), -1);

  // A list of regions only has no markers to draw.
  tKVLISTADAPTER* cd = project->adapters[3];
  ASSERT_EQ(MarkerList_Add(project->cdMarkers, 0, kAdapterQuarter, 1, KVMARKER_REGION, u"", nullptr), S_OK);
  EXPECT_EQ(ListAdapter_Ops(cd)->Count(cd), 0);
  EXPECT_EQ(ListAdapter_Ops(cd)->Paint(cd, &view, dc, &clip, TRUE), 0);
  EXPECT_EQ(Lines(), "");
}

TEST_F(ListAdapterProjectTest, TempoChangesAndTrackItems) {
  tKVLISTADAPTER* a = project->adapters[4];
  const tKVLISTADAPTEROPS* ops = ListAdapter_Ops(a);
  ASSERT_EQ(ops, &g_kvTempoAdapterOps);
  ASSERT_EQ(TempoMapSetEvent(&project->tempoMap, 4 * kAdapterQuarter, 400000, 0, 0), S_OK);
  ASSERT_EQ(TempoMapSetEvent(&project->tempoMap, 2 * kAdapterQuarter, 600000, 0, 0), S_OK);
  ASSERT_GE(ops->Count(a), 2);
  EXPECT_EQ(ops->GetSource(a), project->tempoMap.events);
  const LONG n = ops->Count(a);
  EXPECT_EQ(ops->GetPos(a, n - 1), 4 * kAdapterQuarter);
  EXPECT_EQ(ops->CountRegions(a), 0);
  const tKVVIEWMAPPING view{0, 400, 0, 8 * kAdapterQuarter};
  const RECT clip{0, 0, 400, 40};
  EXPECT_EQ(ops->Paint(a, &view, dc, &clip, FALSE), n);
  EXPECT_NE(Lines().find("200 "), std::string::npos);
  EXPECT_EQ(static_cast<KvTarn_TempoEvent*>(project->tempoMap.events->items)[n - 1].reserved1, 200u);

  tKVTRACK* track = nullptr;
  ASSERT_EQ(Track_Create(project, &track, KVSTREAM_AUDIO), S_OK);
  tKVLISTADAPTER* t = &track->markerAdapters[0];
  EXPECT_EQ(t->kind, 130u);
  EXPECT_EQ(track->markerAdapters[1].kind, 147u);
  EXPECT_EQ(ListAdapter_Ops(t)->Count(t), 0);
  ASSERT_EQ(MarkerList_Add(track->markers, 10, 0, 1, 0, u"", nullptr), S_OK);
  EXPECT_EQ(ListAdapter_Ops(t)->Count(t), 1);
  EXPECT_EQ(ListAdapter_Ops(t)->CountRegions(t), 0);
  EXPECT_EQ(ListAdapter_Ops(t)->GetSource(t), track->markers);
  tKVLIST* keep = track->markers;
  track->markers = nullptr;
  EXPECT_EQ(ListAdapter_Ops(t)->Count(t), 0);  // no list: no positions
  track->markers = keep;
  Track_Destroy(project, track);
}

}  // namespace
