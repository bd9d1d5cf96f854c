// The tempo map: conversions both ways across tempo, key and meter changes,
// queries, edits, fixed-tempo mode and the live tempo override.
#include <gtest/gtest.h>

#include "project/projprefs.h"
#include "tarnk/loops/loop.h"
#include "tracks/tempomap.h"

namespace {

constexpr DWORD kBpm120 = 500000;
constexpr DWORD kBpm90 = 666667;
constexpr LONGLONG kTempoQuarter = 24576;

class TempoMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ProjPrefs_Reset();
    ASSERT_EQ(TempoMapInit(&map, kBpm120, KVTEMPO_NOKEY, KVTEMPO_TIMESIG(4, 4)), S_OK);
  }
  void TearDown() override {
    TempoMapFreeEvents(&map);
    TempoMap_SetHost(nullptr);
    ProjPrefs_Reset();
  }
  KvTarn_TempoEvent& At(LONG i) { return static_cast<KvTarn_TempoEvent*>(map.events->items)[i]; }
  KvTarn_TempoMap map{};
};

BOOL TempoTest_Yes() { return TRUE; }
BOOL TempoTest_No() { return FALSE; }
void TempoTest_Nothing(KvTarn_TempoMap*) {}

TEST_F(TempoMapTest, ConvertsBothWaysAcrossChanges) {
  // 120 BPM for four quarters, a key-only change, then 90 BPM; 3/4 later.
  ASSERT_EQ(TempoMapSetEvent(&map, 4 * kTempoQuarter, kBpm90, 0, 0), S_OK);
  ASSERT_EQ(TempoMapSetEvent(&map, 2 * kTempoQuarter, 0, 62, 0), S_OK);
  ASSERT_EQ(TempoMapSetEvent(&map, 8 * kTempoQuarter, 0, 0, KVTEMPO_TIMESIG(3, 4)), S_OK);
  ASSERT_EQ(map.events->count, 3);
  EXPECT_EQ(At(0).time, 10000000);
  EXPECT_EQ(At(1).time, 20000000);
  EXPECT_EQ(At(2).time, 46666680);  // 4 quarters at 666,667 us
  struct {
    LONGLONG ticks, time;
  } cases[] = {
      {0, 0},
      {kTempoQuarter, 5000000},
      {2 * kTempoQuarter, 10000000},  // on the key change: its time is the base
      {3 * kTempoQuarter, 15000000},
      {4 * kTempoQuarter, 20000000},  // exactly on the tempo event
      {5 * kTempoQuarter, 26666670},
      {8 * kTempoQuarter, 46666680},
      {9 * kTempoQuarter, 53333350},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TempoMapTicksToTime(&map, c.ticks), c.time) << c.ticks;
    EXPECT_EQ(TempoMapTimeToTicks(&map, c.time), c.ticks) << c.time;
  }
  EXPECT_EQ(TempoMapFracTicksToTime(&map, 4.5 * kTempoQuarter), 23333335);
}

TEST_F(TempoMapTest, PositionsBeyondThirtyTwoBitsAndBelowZero) {
  // An event 2^33 ticks in: the distance no longer fits 32 bits.
  const LONGLONG far = 1LL << 33;
  ASSERT_EQ(TempoMapSetEvent(&map, far, 1000000, 0, 0), S_OK);
  EXPECT_EQ(At(0).time, 1747626666666);
  EXPECT_EQ(TempoMapTicksToTime(&map, far + kTempoQuarter), 1747636666666);
  EXPECT_EQ(TempoMapTimeToTicks(&map, 1747636666666), far + kTempoQuarter);
  EXPECT_EQ(TempoMapTimeToTicks(&map, 873813333333), (1LL << 32));
  // Rounding adds one half and truncates, so negatives lean toward zero.
  EXPECT_EQ(TempoMapTicksToTime(&map, -kTempoQuarter), -4999999);
  EXPECT_EQ(TempoMapTimeToTicks(&map, -5000000), -24575);
  // A shift by more than 2^31 ticks moves events, not a wrapped amount.
  ASSERT_EQ(TempoMapShiftEvents(&map, 0, -(far - kTempoQuarter)), S_OK);
  EXPECT_EQ(At(0).tick, kTempoQuarter);
  EXPECT_EQ(At(0).time, 5000000);
}

TEST_F(TempoMapTest, QueriesFollowTheLastChangeAtOrBefore) {
  ASSERT_EQ(TempoMapSetEvent(&map, kTempoQuarter, kBpm90, 60, KVTEMPO_TIMESIG(6, 8)), S_OK);
  ASSERT_EQ(TempoMapSetEvent(&map, 3 * kTempoQuarter, 0, 0, KVTEMPO_TIMESIG(3, 4)), S_OK);
  EXPECT_EQ(TempoMapGetTempoAt(&map, kTempoQuarter - 1), kBpm120);
  EXPECT_EQ(TempoMapGetTempoAt(&map, kTempoQuarter), kBpm90);
  EXPECT_EQ(TempoMapGetKeyAt(&map, 0), KVTEMPO_NOKEY);
  EXPECT_EQ(TempoMapGetKeyAt(&map, 5 * kTempoQuarter), 60u);
  LONG index = 7;
  EXPECT_EQ(TempoMapGetTimeSigAt(&map, 0, &index), KVTEMPO_TIMESIG(4, 4));
  EXPECT_EQ(index, -1);
  EXPECT_EQ(TempoMapGetTimeSigAt(&map, 3 * kTempoQuarter, &index), KVTEMPO_TIMESIG(3, 4));
  EXPECT_EQ(index, 1);
  ASSERT_EQ(TempoMapFindEventIndex(&map, kTempoQuarter - 1, &index), S_OK);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(TempoMapNextEventTick(&map, kTempoQuarter + 1), 3 * kTempoQuarter);
  EXPECT_EQ(TempoMapNextEventTick(&map, 3 * kTempoQuarter + 1), -1);
  EXPECT_EQ(TempoMapGetEventTick(&map, 9), 0);
  // Measures: 4/4 default, 6/8 = 3/4 = 73,728; a larger grid wins when asked.
  LONGLONG origin = -1;
  EXPECT_EQ(TempoMapGetMeasureTicks(&map, 0, &origin, FALSE), 98304.0);
  EXPECT_EQ(TempoMapGetMeasureTicks(&map, 1, &origin, FALSE), 73728.0);
  EXPECT_EQ(origin, kTempoQuarter);
  EXPECT_EQ(TempoMapGetMeasureTicks(&map, 2, &origin, FALSE), 73728.0);
  EXPECT_EQ(origin, 3 * kTempoQuarter);
  TempoMapSetGridAt(&map, 3 * kTempoQuarter, 98304.0);
  EXPECT_EQ(TempoMapGetGridAt(&map, 4 * kTempoQuarter, &origin), 98304.0);
  EXPECT_EQ(TempoMapGetMeasureTicks(&map, 2, &origin, TRUE), 98304.0);
  EXPECT_EQ(TempoMapGetMeasureTicks(&map, 2, &origin, FALSE), 73728.0);
}

TEST_F(TempoMapTest, BpmRanges) {
  struct {
    DWORD first;
    DWORD second;
    LONG low, high;
  } cases[] = {
      {631579, 332410, 95, 181},  // 95 and 180.5 BPM
      {1500000, 0, 40, 40},       // 40 BPM
      {3000000, 0, 40, 40},       // 20 BPM
      {171429, 0, 300, 300},      // 350 BPM
      {600000, 200000, 100, 300},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(TempoMapInit(&map, c.first, KVTEMPO_NOKEY, KVTEMPO_TIMESIG(4, 4)), S_OK);
    if (c.second) {
      ASSERT_EQ(TempoMapSetEvent(&map, kTempoQuarter, c.second, 0, 0), S_OK);
    }
    LONG low = 0, high = 0;
    ASSERT_EQ(TempoMapGetBpmRange(&map, &low, &high), S_OK);
    EXPECT_EQ(low, c.low) << c.first;
    EXPECT_EQ(high, c.high) << c.first;
  }
  EXPECT_DOUBLE_EQ(Project_GetTempoBPMAt(&map, 0), 100.0);
}

TEST_F(TempoMapTest, EditsKeepOrSetTheRightFields) {
  ASSERT_EQ(TempoMapSetEvent(&map, kTempoQuarter, kBpm90, 62, 0), S_OK);
  // Zero arguments leave an existing event's fields alone.
  ASSERT_EQ(TempoMapSetEvent(&map, kTempoQuarter, 0, 0, KVTEMPO_TIMESIG(3, 4)), S_OK);
  EXPECT_EQ(At(0).tempo, kBpm90);
  EXPECT_EQ(At(0).timeSignature, KVTEMPO_TIMESIG(3, 4));
  // -1 clears the key change of the event in force; 0 keeps the tempo.
  ASSERT_EQ(TempoMapSetValuesAt(&map, 2 * kTempoQuarter, 0, -1, 0), S_OK);
  EXPECT_EQ(At(0).key, 0u);
  EXPECT_EQ(At(0).tempo, kBpm90);
  // Before every event the defaults change, and -1 does not clear them.
  ASSERT_EQ(TempoMapSetValuesAt(&map, 0, 400000, -1, 0), S_OK);
  EXPECT_EQ(map.tempo, 400000u);
  EXPECT_EQ(map.key, KVTEMPO_NOKEY);
  // An index out of range sends each value to the last event of its kind.
  ASSERT_EQ(TempoMapSetEventValues(&map, 5, 3 * kTempoQuarter, 300000, 64, 0), S_OK);
  EXPECT_EQ(At(0).tempo, 300000u);
  EXPECT_EQ(map.key, 64u);
  // A denominator of 0 is never stored.
  EXPECT_EQ(TempoMapSetEvent(&map, kTempoQuarter, 0, 0, 0x00000003), E_INVALIDARG);
  EXPECT_EQ(TempoMapSetValuesAt(&map, kTempoQuarter, 0, 0, 0x00000003), E_INVALIDARG);
  EXPECT_EQ(TempoMapInit(&map, kBpm120, 0, 0x00000004), E_INVALIDARG);
  EXPECT_EQ(At(0).timeSignature, KVTEMPO_TIMESIG(3, 4));
  // An uninitialised map refuses edits and converts nothing.
  KvTarn_TempoMap blank{};
  EXPECT_EQ(TempoMapSetEvent(&blank, 0, kBpm120, 0, 0), E_INVALIDARG);
  EXPECT_EQ(TempoMapTicksToTime(&blank, kTempoQuarter), 0);
  EXPECT_EQ(TempoMapSetEventTick(&blank, 0, 0), E_INVALIDARG);
}

TEST_F(TempoMapTest, MovingPastASuccessorResorts) {
  for (LONG i = 1; i <= 3; ++i) ASSERT_EQ(TempoMapSetEvent(&map, i * kTempoQuarter, kBpm120 + i, 0, 0), S_OK);
  LONG index = 0;
  LONGLONG tick = 5 * kTempoQuarter / 2;
  ASSERT_EQ(TempoMapMoveEvent(&map, &index, &tick), S_OK);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(At(1).tempo, kBpm120 + 1);
  EXPECT_EQ(At(0).tempo, kBpm120 + 2);
  EXPECT_EQ(At(1).time, TempoMapTicksToTime(&map, tick));
  // A move that keeps the order leaves the index alone.
  index = 2;
  tick = 3 * kTempoQuarter + 1;
  ASSERT_EQ(TempoMapMoveEvent(&map, &index, &tick), S_OK);
  EXPECT_EQ(index, 2);
  index = 3;
  EXPECT_EQ(TempoMapMoveEvent(&map, &index, &tick), E_INVALIDARG);
  ASSERT_EQ(TempoMapDeleteEvent(&map, 0), S_OK);
  EXPECT_EQ(map.events->count, 2);
}

TEST_F(TempoMapTest, TempoChangesInComparesOnlyTheLastTempo) {
  ASSERT_EQ(TempoMapSetEvent(&map, kTempoQuarter, kBpm90, 0, 0), S_OK);
  ASSERT_EQ(TempoMapSetEvent(&map, 2 * kTempoQuarter, kBpm120, 0, 0), S_OK);
  EXPECT_EQ(TempoMapTempoChangesIn(&map, 0, 4 * kTempoQuarter), 0);  // back to 120
  EXPECT_EQ(TempoMapTempoChangesIn(&map, 0, 2 * kTempoQuarter), 1);
  EXPECT_EQ(TempoMapTempoChangesIn(&map, 3 * kTempoQuarter, kTempoQuarter), 0);
  ASSERT_EQ(TempoMapScaleTempo(&map, 0.5), S_OK);
  EXPECT_EQ(map.tempo, 250000u);
  EXPECT_EQ(At(0).tempo, 333333u);
  ASSERT_EQ(TempoMapClampTempo(&map, 600, 1500), S_OK);  // 60..150 BPM
  EXPECT_EQ(map.tempo, 400000u);
  EXPECT_EQ(At(0).tempo, 400000u);
}

TEST_F(TempoMapTest, FixedTempoModeAndLiveOverride) {
  ASSERT_EQ(TempoMapSetEvent(&map, kTempoQuarter, kBpm90, 0, 0), S_OK);
  ASSERT_EQ(TempoMapSetEvent(&map, 2 * kTempoQuarter, 0, 62, 0), S_OK);
  const KvTarn_TempoHost fixed = {TempoTest_Yes, TempoTest_No, TempoTest_No, TempoTest_Nothing};
  TempoMap_SetHost(&fixed);
  TempoMapRecalc(&map);
  EXPECT_EQ(TempoMapGetTempoAt(&map, 3 * kTempoQuarter), kBpm120);
  EXPECT_EQ(TempoMapTicksToTime(&map, 3 * kTempoQuarter), 15000000);
  EXPECT_EQ(TempoMapTimeToTicks(&map, 15000000), 3 * kTempoQuarter);
  EXPECT_DOUBLE_EQ(Project_GetTempoBPMAt(&map, 3 * kTempoQuarter), 120.0);
  EXPECT_EQ(TempoMapTickAfterEdgeFades(&map, 0), 983);  // 2 x 10 ms at 120 BPM
  // The override edits the event in force for one conversion and puts the
  // very word back: the key-only event stays without a tempo.
  const KvTarn_TempoHost live = {TempoTest_No, TempoTest_No, TempoTest_Yes, TempoTest_Nothing};
  TempoMap_SetHost(&live);
  TempoMapRecalc(&map);
  // From the key event (11,666,670) on at 480 BPM: 8,333,330 more is 81,920 ticks.
  EXPECT_EQ(TempoMapTimeToTicksAtTempo(&map, 20000000, 3 * kTempoQuarter, 250000), 2 * kTempoQuarter + 81920);
  EXPECT_EQ(At(1).tempo, 0u);
  EXPECT_EQ(TempoMapGetTempoWithOverride(&map, 3 * kTempoQuarter, 3 * kTempoQuarter, 250000), 250000u);
  EXPECT_EQ(TempoMapGetTempoAt(&map, 3 * kTempoQuarter), kBpm90);
  EXPECT_EQ(At(1).time, 11666670);
}

TEST(TempoAtBpm, HelpersRoundOrTruncate) {
  EXPECT_EQ(TicksToTimeAtBpm(120.0, kTempoQuarter), 5000000);
  EXPECT_EQ(TicksToTimeAtBpm(0.0, kTempoQuarter), 0);
  EXPECT_EQ(TimeToTicksAtBpm(120.0, 5000000), kTempoQuarter);
  EXPECT_EQ(TimeToTicksAtBpmTrunc(90.0, 10000000), 36864);
  EXPECT_EQ(TicksToTimeAtBpmTrunc(90.0, 36864), 10000000);
  EXPECT_EQ(TicksToTimeAtBpmTrunc(0.0, 36864), 0);
  EXPECT_EQ(ScaleInt64(10, 0.25), 3);
  tKVLOOPINFO info;
  Project_InitDefaultMusicInfo(&info);
  EXPECT_EQ(info.rootNote, 0x8000003Cu);
  EXPECT_EQ(info.beats, 4u);
  EXPECT_EQ(info.meterDenominator, 4);
}

}  // namespace
