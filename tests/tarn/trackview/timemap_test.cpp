// The variants' time arithmetic: snapping to a view's own grid in the three
// modes (half steps, points on the grid, just below the origin, no grid),
// the time pane's x of far and of any time in an empty view, and times moved
// through one- and two-point grooves with the neighbouring periods, with the points sorted
// first and a binary search matching a walk over many points.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "project/groovepool.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/loops/loop.h"
#include "tracks/groove_time.h"
#include "trackview/timebars.h"
#include "trackview/trackview.h"
#include "trackview/variantview.h"

namespace {

struct TimeMapView : ::testing::Test {
  tKVTRACKVIEW view{};
  void SetUp() override {
    TrackView_InitData(&view, nullptr);
    view.gridInterval = 100.0;
    view.gridOrigin = 30;
  }
};

TEST_F(TimeMapView, SnapModesAtHalfAStepOnTheGridAndBelowTheOriginAndNoGridLeavesTimes) {
  struct Case {
    LONGLONG time;
    int mode;
    LONGLONG snapped;
  } const cases[] = {
      {80, 0, 130},   // half a step rounds to the later line
      {79, 0, 30},    {181, 0, 230},
      {130, 1, 130},  // on the grid: up stays
      {131, 1, 230},  {229, 2, 130},
      {29, 2, -70},   // just below the origin goes one step below it
      {-20, 0, 30},   {-21, 0, -70}, {-19, 0, 30},
      {555, 3, 555},  // an unknown mode leaves the time
  };
  for (const Case& c : cases) EXPECT_EQ(Snap_ToGrid(&view, c.time, c.mode), c.snapped) << c.time << " " << c.mode;
  LONGLONG origin = 0;
  EXPECT_EQ(TrackView_GetGridAt(&view, 1234, &origin), 100.0);
  EXPECT_EQ(origin, 30);
  view.gridInterval = 0;
  for (int mode : {0, 1, 2}) EXPECT_EQ(Snap_ToGrid(&view, 777, mode), 777);
  // A fractional grid: the product is truncated before the origin is added.
  view.gridInterval = 2.5;
  view.gridOrigin = 0;
  EXPECT_EQ(Snap_ToGrid(&view, 3, 0), 2);
  EXPECT_EQ(Snap_ToGrid(&view, 4, 0), 5);
  EXPECT_EQ(Snap_ToGrid(&view, 6, 2), 5);
  EXPECT_EQ(Snap_ToGrid(&view, 8, 1), 10);
}

TEST_F(TimeMapView, TheTimePaneClampsFarTimesAndAnEmptyViewHasNoX) {
  view.paneRecords[0].rect = RECT{20, 0, 420, 100};
  view.mapWidth = 400;
  view.visibleStart = 1000;
  view.visibleLength = 4000;
  EXPECT_EQ(VariantView_TimeToX(&view, 1000), 20);
  EXPECT_EQ(VariantView_TimeToX(&view, 3000), 220);
  EXPECT_EQ(VariantView_TimeToX(&view, 1005), 21);  // half a pixel rounds up
  EXPECT_EQ(VariantView_TimeToX(&view, 1LL << 50), 16383);
  EXPECT_EQ(VariantView_TimeToX(&view, -(1LL << 50)), -16384);
  EXPECT_EQ(VariantView_XToTime(&view, 220), 3000);
  EXPECT_EQ(VariantView_XToTime(&view, 20), 1000);
  EXPECT_EQ(VariantView_TicksToPixels(&view, 2000), 200);
  view.visibleLength = 0;
  for (LONGLONG t : {0LL, 1000LL, -5LL, 1LL << 40}) EXPECT_EQ(VariantView_TimeToX(&view, t), -1) << t;
}

struct GrooveMapTest : ::testing::Test {
  tKVGROOVEREC groove{};
  void SetUp() override {
    ASSERT_EQ(KvList_CreateExZ(&groove.points, sizeof(tKVGROOVEPOINT), 16, 16, KVLIST_INPLACE, 0, 0, 0), S_OK);
  }
  void TearDown() override { KvList_Destroy(groove.points); }
  void Add(LONGLONG position, LONGLONG offset) {
    tKVGROOVEPOINT p{};
    p.tick = static_cast<UINT64>(position);
    p.tickShift = offset;
    ASSERT_EQ(KvList_InsertOne(groove.points, -1, &p), S_OK);
  }
};

TEST_F(GrooveMapTest, NoPointsLeaveTimeAndOnePointShiftsAWholePeriodAroundIt) {
  groove.length = 1000;
  EXPECT_EQ(Groove_MapTimeIn(&groove, 123), 123);
  Add(400, 30);
  // Every t in (p - L, p + L) moves by the offset.
  for (LONGLONG t : {-599LL, -100LL, 0LL, 399LL, 400LL, 401LL, 999LL, 1399LL}) EXPECT_EQ(Groove_MapTimeIn(&groove, t), t + 30) << t;
  // One point and no length: nothing to interpolate between.
  groove.length = 0;
  EXPECT_EQ(Groove_MapTimeIn(&groove, 250), 250);
  EXPECT_EQ(Groove_MapTimeIn(&groove, 400), 430);
}

TEST_F(GrooveMapTest, TwoPointsInterpolateEachHalfAndRepeatEveryLength) {
  const LONGLONG L = 4 * 24576, x = 1001;
  groove.length = static_cast<DWORD>(L);
  // Added out of order: sorting puts (0, 0) first.
  Add(L / 2, x);
  Add(0, 0);
  ASSERT_EQ(Groove_SortPoints(&groove), S_OK);
  EXPECT_EQ(Groove_MapTimeIn(&groove, 0), 0);
  EXPECT_EQ(Groove_MapTimeIn(&groove, L / 2), L / 2 + x);
  EXPECT_EQ(Groove_MapTimeIn(&groove, L / 4), L / 4 + 501);       // x / 2 rounded half up
  EXPECT_EQ(Groove_MapTimeIn(&groove, 3 * L / 4), 3 * L / 4 + 501);
  EXPECT_EQ(Groove_MapTimeIn(&groove, -L / 4), -L / 4 + 501);       // the period before
}

TEST_F(GrooveMapTest, ABinarySearchOverManyPointsMatchesAWalk) {
  const LONGLONG L = 10000 * 96;
  groove.length = static_cast<DWORD>(L);
  for (LONGLONG i = 9999; i >= 0; --i) Add(i * 96, (i * 37) % 61 - 30);
  ASSERT_EQ(Groove_SortPoints(&groove), S_OK);
  const auto* points = static_cast<const tKVGROOVEPOINT*>(groove.points->items);
  auto walk = [&](LONGLONG t) {
    // The walk of the definition, point by point.
    const LONG n = groove.points->count;
    LONG after = 0;
    while (after < n && static_cast<LONGLONG>(points[after].tick) < t) ++after;
    if (after < n && static_cast<LONGLONG>(points[after].tick) == t)
      return static_cast<LONGLONG>(points[after].tick) + points[after].tickShift;
    LONGLONG p0, w0, p1, w1;
    if (after > 0) {
      p0 = static_cast<LONGLONG>(points[after - 1].tick);
      w0 = p0 + points[after - 1].tickShift;
    } else {
      p0 = static_cast<LONGLONG>(points[n - 1].tick) - L;
      w0 = p0 + points[n - 1].tickShift;
    }
    if (after < n) {
      p1 = static_cast<LONGLONG>(points[after].tick);
      w1 = p1 + points[after].tickShift;
    } else {
      p1 = static_cast<LONGLONG>(points[0].tick) + L;
      w1 = p1 + points[0].tickShift;
    }
    const long double share = static_cast<long double>(t - p0) / (p1 - p0) * (w1 - w0);
    return w0 + static_cast<LONGLONG>(std::trunc(share + 0.5L));
  };
  for (LONGLONG t = -500; t < L + 500; t += 977) ASSERT_EQ(Groove_MapTimeIn(&groove, t), walk(t)) << t;
}

}  // namespace
