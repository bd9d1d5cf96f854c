// Envelopes: curve values, limits, point edits that keep the anchor, sorting
// and remapping.
#include <gtest/gtest.h>

#include "project/projprefs.h"
#include "tracks/envelope.h"

namespace {

// Exercises the envelope functions directly, without the editor's mouse or menus: value lookup,
// point edits, sorting and remapping. The fixture owns one envelope through env, which Make
// replaces and TearDown destroys, so a test that gives it to a set must clear env once the set has
// disposed of it. Tick and Value read the raw point array by current index; index 0 is the anchor,
// and insertions, deletions and sorting renumber the points behind it.
class EnvelopeTest : public ::testing::Test {
 protected:
  void SetUp() override { ProjPrefs_Reset(); }
  void TearDown() override {
    Envelope_Destroy(env);
    ProjPrefs_Reset();
  }
  // Two points: 0 at tick 0 with `curve`, 1 at tick 100.
  void Make(LONG curve) {
    tKVENVPOINT points[2] = {};
    points[0].value = 0.0f;
    points[0].curve = curve;
    points[1].position = 100;
    points[1].value = 1.0f;
    Envelope_Destroy(env);
    // Cleared first, so that a failed creation does not leave TearDown a pointer to an envelope
    // already destroyed.
    env = nullptr;
    ASSERT_EQ(Envelope_Create(&env, 0.0f, 2.0f, 1.0f, KVENV_VOLUME, 2, points), S_OK);
  }
  LONGLONG Tick(LONG i) const { return static_cast<tKVENVPOINT*>(env->points->items)[i].position; }
  float Value(LONG i) const { return static_cast<tKVENVPOINT*>(env->points->items)[i].value; }
  tKVENVELOPE* env = nullptr;
};

TEST_F(EnvelopeTest, CurvesAtStartMiddleAndEnd) {
  struct {
    LONG curve;
    float atHalf;
  } cases[] = {
      {KVENVCURVE_HOLD, 0.0f},  {KVENVCURVE_LINEAR, 0.5f}, {KVENVCURVE_FAST, 0.75f}, {KVENVCURVE_SLOW, 0.25f},
      {KVENVCURVE_SMOOTH, 0.5f}, {KVENVCURVE_SHARP, 0.5f}, {3, 0.5f},                  {-1, 0.5f},
  };
  // The curve numbers 3 and -1 have no name here and must behave as linear. The last argument of
  // Envelope_GetValueAt is a limit, and -1 means none.
  for (const auto& c : cases) {
    Make(c.curve);
    EXPECT_FLOAT_EQ(Envelope_GetValueAt(env, 0, -1), 0.0f) << c.curve;
    EXPECT_FLOAT_EQ(Envelope_GetValueAt(env, 50, -1), c.atHalf) << c.curve;
    EXPECT_FLOAT_EQ(Envelope_GetValueAt(env, 100, -1), 1.0f) << c.curve;
    EXPECT_FLOAT_EQ(Envelope_GetValueAt(env, 500, -1), 1.0f) << c.curve;
    // At the very end of a segment Hold still gives the start value. The lookup at tick 100 gives
    // 1 even so, because the next point takes over there.
    EXPECT_FLOAT_EQ(static_cast<float>(Envelope_CurveValue(c.curve, 0.0, 1.0, 1.0)),
                    c.curve == KVENVCURVE_HOLD ? 0.0f : 1.0f)
        << c.curve;
  }
  EXPECT_FLOAT_EQ(static_cast<float>(Envelope_CurveValue(KVENVCURVE_SHARP, 0.0, 1.0, 0.25)), 0.4375f);
  // Smooth matches 3t² - 2t³: at 0.25 that is 0.1875 - 0.03125 = 0.15625.
  EXPECT_FLOAT_EQ(static_cast<float>(Envelope_CurveValue(KVENVCURVE_SMOOTH, 0.0, 1.0, 0.25)), 0.15625f);
}

TEST_F(EnvelopeTest, LimitsShortenTheSegment) {
  Make(KVENVCURVE_LINEAR);
  EXPECT_FLOAT_EQ(Envelope_GetValueAt(env, 50, 50), 1.0f);  // reaches the next value at the limit
  // The limit shortens the segment from 100 ticks to 50, so tick 25 is halfway along it.
  EXPECT_FLOAT_EQ(Envelope_GetValueAt(env, 25, 50), 0.5f);
  EXPECT_FLOAT_EQ(Envelope_GetValueAt(env, 25, -1), 0.25f);
  // A limit beyond the next point changes nothing: 25 of 100 ticks.
  EXPECT_FLOAT_EQ(Envelope_GetValueAt(env, 25, 500), 0.25f);
  // A limit at the point itself leaves no segment: the point's value, never a
  // division by nothing.
  EXPECT_FLOAT_EQ(Envelope_GetValueAt(env, 0, 0), 0.0f);
  Make(KVENVCURVE_FAST);
  EXPECT_FLOAT_EQ(Envelope_GetValueAt(env, 0, 0), 0.0f);
  // Segment values clamp to the range; a position before the anchor is on
  // the first segment.
  static_cast<tKVENVPOINT*>(env->points->items)[1].value = 1.8f;
  env->max = 1.5f;
  EXPECT_FLOAT_EQ(Envelope_GetSegmentValue(env, 0, 100), 1.5f);
  // Segment 5 does not exist; the last point's value, 1.8, is used and clamped to 1.5.
  EXPECT_FLOAT_EQ(Envelope_GetSegmentValue(env, 5, 0), 1.5f);
  // The first segment is extended backwards, and unlike Envelope_GetSegmentValue this lookup does
  // not clamp, so the result falls below the minimum of 0.
  EXPECT_LT(Envelope_GetValueAt(env, -10, -1), 0.0f);
}

TEST_F(EnvelopeTest, PointEditsKeepTheAnchor) {
  ASSERT_EQ(Envelope_Create(&env, 0.0f, 2.0f, 1.0f, KVENV_VOLUME, 0, nullptr), S_OK);
  // Creating an envelope without points still makes the anchor, which takes the default value.
  ASSERT_EQ(env->points->count, 1);
  EXPECT_FLOAT_EQ(Envelope_GetValueAt(env, 1000, -1), 1.0f);  // one point: its value everywhere
  EXPECT_EQ(Envelope_InsertPoint(nullptr, env, -5, 0.3f, FALSE), -1);
  // The -1 says that no point was added, yet the anchor takes the new value.
  EXPECT_EQ(Envelope_InsertPoint(nullptr, env, 0, 0.3f, TRUE), -1);
  EXPECT_FLOAT_EQ(Value(0), 0.3f);
  EXPECT_EQ(env->points->count, 1);
  EXPECT_EQ(Envelope_InsertPoint(nullptr, env, 200, 1.5f, FALSE), 1);
  EXPECT_EQ(Envelope_InsertPointOnCurve(nullptr, env, 100), 1);
  // Halfway between 0.3 at tick 0 and 1.5 at tick 200 is 0.9.
  EXPECT_FLOAT_EQ(Value(1), 0.9f);
  EXPECT_EQ(Envelope_HasPointAt(env, 100), 1);
  EXPECT_EQ(Envelope_DeletePoint(nullptr, env, 0), 0);
  // The set's selection follows insertions and deletions before it.
  tKVENVELOPESET set{};
  ASSERT_EQ(EnvEdit_AddEnvelope(&set, env, -1), S_OK);
  set.activeIndex = 0;
  // Index 2 is the point at tick 200. The insertion at tick 50 moves it to 3, deleting that new
  // point moves it back to 2, and deleting the selected point itself empties the selection.
  set.selectionFirst = 2;
  set.selectionCount = 1;
  EXPECT_EQ(Envelope_InsertPoint(&set, env, 50, 0.5f, FALSE), 1);
  EXPECT_EQ(set.selectionFirst, 3);
  EXPECT_EQ(Envelope_DeletePoint(&set, env, 1), 1);
  EXPECT_EQ(set.selectionFirst, 2);
  EXPECT_EQ(Envelope_DeletePoint(&set, env, 2), 1);
  EXPECT_EQ(set.selectionCount, 0);
  EXPECT_EQ(EnvEdit_AddEnvelope(&set, env, -1), S_FALSE);  // ids are unique in a set
  EnvEdit_RemoveEnvelope(&set, KVENV_VOLUME);
  env = nullptr;
  EnvEdit_FreeEnvelopes(&set);
  EXPECT_EQ(set.envelopes, nullptr);
}

TEST_F(EnvelopeTest, SortNudgesSharedTicksThenSorts) {
  tKVENVPOINT points[4] = {};
  const LONGLONG ticks[4] = {0, 10, 10, 10};
  for (int i = 0; i < 4; ++i) {
    points[i].position = ticks[i];
    points[i].value = static_cast<float>(i);
  }
  ASSERT_EQ(Envelope_Create(&env, 0.0f, 4.0f, 0.0f, 200, 4, points), S_OK);
  Envelope_SortPoints(env);
  // Only the middle of the three moves: 0, 10, 11, 10 sorts to 0, 10, 10, 11, so one shared tick
  // remains.
  const LONGLONG want[4] = {0, 10, 10, 11};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Tick(i), want[i]) << i;
  EXPECT_FLOAT_EQ(Value(3), 2.0f);  // the nudged point went last
  // Where two points share a tick, positions at it take the later value.
  EXPECT_FLOAT_EQ(Envelope_GetValueAt(env, 10, -1), 3.0f);
}

TEST_F(EnvelopeTest, RemapScalesValuesIntoTheNewRange) {
  Make(KVENVCURVE_LINEAR);
  static_cast<tKVENVPOINT*>(env->points->items)[1].value = 2.0f;
  tKVENVELOPE* pan = nullptr;
  ASSERT_EQ(Envelope_Create(&pan, 0.0f, 1.0f, 1.0f, KVENV_CENTRE, 0, nullptr), S_OK);
  EXPECT_EQ(Envelope_Remap(env, env), S_FALSE);
  static_cast<tKVENVPOINT*>(env->points->items)[0].value = 1.0f;
  ASSERT_EQ(Envelope_Remap(env, pan), S_OK);
  // Values keep their place in the range: 1 of 0 to 2 becomes 0.5 of 0 to 1. The id and limits
  // come from the target envelope.
  EXPECT_FLOAT_EQ(Value(0), 0.5f);
  EXPECT_FLOAT_EQ(Value(1), 1.0f);
  EXPECT_EQ(env->id, KVENV_CENTRE);
  EXPECT_EQ(env->max, 1.0f);
  // Flipping mirrors within the new range, so the maximum 1 becomes 0.
  EXPECT_EQ(Envelope_FlipPoint(env, 1), 1);
  EXPECT_FLOAT_EQ(Value(1), 0.0f);
  Envelope_Destroy(pan);
}

}  // namespace
