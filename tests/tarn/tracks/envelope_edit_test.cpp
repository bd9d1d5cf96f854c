// The envelope editor's selection edits: gain selections scaled in
// proportion and stopped at the range, runs moved over other points (which
// go; the anchor never does), deleting a selection and selecting by time.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "project/projprefs.h"
#include "tracks/envelope.h"
#include "tracks/envelope_edit.h"

namespace {

// Each test builds a small envelope through the fixture, runs one editing call on it and compares
// the points that are left with expected ticks and values. Make puts the envelope, its limits and
// the selection into the shared set, and Points reads the result back in this short form, which
// leaves out the curve. The editing calls work on that same set and envelope, so a test calls Make
// first and again whenever it needs a fresh start.
struct EePoint {
  LONGLONG tick;
  float value;
};

class EnvelopeEditTest : public ::testing::Test {
 protected:
  void SetUp() override { ProjPrefs_Reset(); }
  void TearDown() override {
    EnvEdit_FreeEnvelopes(&set);
    ProjPrefs_Reset();
  }
  // An envelope of the id with these points (the first is the anchor at 0),
  // active in the set, with the run [first, first + count) selected.
  void Make(DWORD id, const std::vector<EePoint>& points, LONG first, LONG count) {
    // The old envelopes go before the set is zeroed, since zeroing first would lose the only list
    // that leads to them. On the first call the set is still empty.
    EnvEdit_FreeEnvelopes(&set);
    set = tKVENVELOPESET{};
    // With the largest limit, drags to the right run free unless a test lowers it afterwards.
    set.endLimit = LLONG_MAX;
    std::vector<tKVENVPOINT> raw(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
      raw[i].position = points[i].tick;
      raw[i].value = points[i].value;
      raw[i].curve = KVENVCURVE_LINEAR;
    }
    float min = 0, max = 0, def = 0;
    // The range and default come from the id, which is why volume cases top out at 2.0 and pan
    // cases at 1.0.
    Envelope_RangeOf(id, &min, &max, &def);
    ASSERT_EQ(Envelope_Create(&env, min, max, def, id, static_cast<LONG>(raw.size()), raw.data()), S_OK);
    ASSERT_EQ(EnvEdit_AddEnvelope(&set, env, -1), S_OK);
    set.activeIndex = set.currentIndex = 0;
    set.selectionFirst = first;
    set.selectionCount = count;
  }
  // Returns a copy, so a result taken before another edit doesn't change with it. It reads env,
  // which Make replaces each time.
  std::vector<EePoint> Points() const {
    std::vector<EePoint> out;
    const auto* p = static_cast<const tKVENVPOINT*>(env->points->items);
    for (LONG i = 0; i < env->points->count; ++i) out.push_back({p[i].position, p[i].value});
    return out;
  }
  tKVENVELOPESET set{};
  tKVENVELOPE* env = nullptr;
};

// A drag of the selection from 1.0 under the mouse to 1.5 (delta 0.5).
TEST_F(EnvelopeEditTest, GainSelectionsScaleInProportionAddWhenEqualAndStopAtTheRange) {
  // For volume and the send the factor is (reference + delta) / reference: 1.0 and 0.5 give 1.5,
  // so 0.5 and 1.0 become 0.75 and 1.5. A delta of 2.0 would give 3, but the higher point reaches
  // 2.0 at factor 2, so the lower one stops at 1.0 and the proportion holds. Pan adds instead:
  // 0.25 has only 0.75 left to the edge, so both points move by 0.75.
  struct Case {
    const char* what;
    DWORD id;
    float a, b, delta;
    float wantA, wantB;
  } const cases[] = {
      {"0.5 and 1.0 scaled", KVENV_VOLUME, 0.5f, 1.0f, 0.5f, 0.75f, 1.5f},
      {"equal values added", KVENV_VOLUME, 1.0f, 1.0f, 0.5f, 1.5f, 1.5f},
      {"scaled up to the top", KVENV_VOLUME, 0.5f, 1.0f, 2.0f, 1.0f, 2.0f},
      {"added up to the top", KVENV_VOLUME, 1.0f, 1.0f, 5.0f, 2.0f, 2.0f},
      {"a send scales too", 6, 0.5f, 1.0f, 0.5f, 0.75f, 1.5f},
      {"pan adds", KVENV_PAN, -0.5f, 0.25f, 0.5f, 0.0f, 0.75f},
      {"pan stops at the edge", KVENV_PAN, -0.5f, 0.25f, 2.0f, 0.25f, 1.0f},
  };
  for (const Case& c : cases) {
    Make(c.id, {{0, 1.0f}, {1000, c.a}, {2000, c.b}}, 1, 2);
    EXPECT_EQ(EnvEdit_MoveSelection(&set, env, 0, c.delta, 1.0f, FALSE), 1) << c.what;
    const std::vector<EePoint> p = Points();
    EXPECT_FLOAT_EQ(p[1].value, c.wantA) << c.what;
    EXPECT_FLOAT_EQ(p[2].value, c.wantB) << c.what;
    EXPECT_EQ(p[1].tick, 1000) << c.what;
  }
  Make(KVENV_VOLUME, {{0, 1.0f}, {1000, 0.5f}, {2000, 1.0f}}, 1, 2);
  EXPECT_EQ(EnvEdit_MoveSelection(&set, env, 0, 0.5f, 0.0f, FALSE), 0) << "a reference of 0 scales nothing";
  // The factor here would be (1.0 - 2.0) / 1.0 = -1.
  EXPECT_EQ(EnvEdit_MoveSelection(&set, env, 0, -2.0f, 1.0f, FALSE), 0) << "a factor below 0 does nothing";
}

TEST_F(EnvelopeEditTest, ARunDraggedLeftDeletesThePointsItPassesButNeverTheAnchor) {
  Make(KVENV_VOLUME, {{0, 1.0f}, {1000, 0.2f}, {2000, 0.4f}, {3000, 0.6f}, {4000, 0.8f}}, 3, 2);
  ASSERT_EQ(EnvEdit_MoveSelection(&set, env, -2500, 0.0f, 1.0f, TRUE), 1);
  std::vector<EePoint> p = Points();
  // The run at 3000 and 4000 lands on 500 and 1500, and the points at 1000 and 2000 that it swept
  // over are gone.
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0].tick, 0);
  EXPECT_EQ(p[1].tick, 500);
  EXPECT_FLOAT_EQ(p[1].value, 0.6f);
  EXPECT_EQ(p[2].tick, 1500);
  // Two points before the run were deleted, so its first index drops from 3 to 1 and the selection
  // still names the same points.
  EXPECT_EQ(set.selectionFirst, 1);
  EXPECT_EQ(set.selectionCount, 2);
  // As far left as it goes: tick 1, the anchor kept.
  ASSERT_EQ(EnvEdit_MoveSelection(&set, env, -100000, 0.0f, 1.0f, TRUE), 1);
  p = Points();
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0].tick, 0);
  EXPECT_EQ(p[1].tick, 1);
  // Dragged right over the point after it.
  Make(KVENV_VOLUME, {{0, 1.0f}, {1000, 0.2f}, {2000, 0.4f}, {3000, 0.6f}}, 1, 1);
  ASSERT_EQ(EnvEdit_MoveSelection(&set, env, 1500, 0.0f, 1.0f, TRUE), 1);
  p = Points();
  ASSERT_EQ(p.size(), 3u);
  // 1000 + 1500 = 2500 passes the point at 2000, which goes, but not the one at 3000.
  EXPECT_EQ(p[1].tick, 2500);
  EXPECT_EQ(p[2].tick, 3000);
  // A run from the anchor never moves in time; the end limit holds the last point.
  Make(KVENV_VOLUME, {{0, 1.0f}, {1000, 0.2f}}, 0, 2);
  EXPECT_EQ(EnvEdit_MoveSelection(&set, env, 500, 0.0f, 1.0f, TRUE), 0);
  Make(KVENV_VOLUME, {{0, 1.0f}, {1000, 0.2f}}, 1, 1);
  set.endLimit = 1200;
  ASSERT_EQ(EnvEdit_MoveSelection(&set, env, 5000, 0.0f, 1.0f, TRUE), 1);
  // The limit itself is excluded: with 1200 the last tick a point can take is 1199.
  EXPECT_EQ(Points()[1].tick, 1199);
}

TEST_F(EnvelopeEditTest, DeletingASelectionKeepsTheAnchor) {
  struct Case {
    const char* what;
    LONG first, count;
    size_t left;
    int changed;
  } const cases[] = {
      {"two after the anchor", 1, 2, 2, 1},
      {"every point: reset to the anchor", 0, 4, 1, 1},
      {"from the anchor, not all", 0, 2, 4, 0},
      {"nothing selected", -1, 0, 4, 0},
  };
  for (const Case& c : cases) {
    Make(KVENV_VOLUME, {{0, 0.5f}, {1000, 0.2f}, {2000, 0.4f}, {3000, 0.6f}}, c.first, c.count);
    EXPECT_EQ(EnvEdit_DeleteSelectedPoints(env, &set), c.changed) << c.what;
    EXPECT_EQ(Points().size(), c.left) << c.what;
    EXPECT_EQ(Points()[0].tick, 0) << c.what;
  }
  Make(KVENV_VOLUME, {{0, 0.5f}, {1000, 0.2f}}, 0, 2);
  EnvEdit_DeleteSelectedPoints(env, &set);
  // The anchor starts at 0.5, so reading 1.0 shows that it was reset and not merely kept.
  EXPECT_FLOAT_EQ(Points()[0].value, 1.0f) << "a reset anchor holds the default";
}

TEST_F(EnvelopeEditTest, ATimeRangeSelectsThePointsInsideIt) {
  Make(KVENV_VOLUME, {{0, 1.0f}, {1000, 0.2f}, {2000, 0.4f}, {3000, 0.6f}}, -1, 0);
  struct Case {
    LONGLONG start, length;
    LONG first, count;
  } const cases[] = {{900, 200, 1, 1}, {1000, 2000, 1, 3}, {1100, 800, -1, 0}, {0, 0, 0, 1}};
  for (const Case& c : cases) {
    EnvEdit_SelectPointsInRange(&set, c.start, c.length);
    EXPECT_EQ(set.selectionFirst, c.first) << c.start;
    EXPECT_EQ(set.selectionCount, c.count) << c.start;
  }
}

// The point menu's commands on point 1 of 0@1.0, 1000@0.5, 2000@0.4 (volume).
TEST_F(EnvelopeEditTest, PointCommandsSetValuesCurvesAndNeverDeleteTheAnchor) {
  struct Case {
    UINT command;
    LONG point;
    int changed;
    size_t count;
    float value;  // of the point after
  } const cases[] = {
      {41203, 1, 1, 3, 2.0f}, {41213, 1, 1, 3, 2.0f}, {41205, 1, 1, 3, 0.0f}, {41204, 1, 1, 3, 1.0f},
      {50516, 1, 1, 3, 1.5f}, {41216, 1, 1, 2, 0.4f}, {41216, 0, 0, 3, 1.0f}, {41219, 1, 1, 1, 1.0f},
  };
  for (const Case& c : cases) {
    Make(KVENV_VOLUME, {{0, 1.0f}, {1000, 0.5f}, {2000, 0.4f}}, -1, 0);
    EXPECT_EQ(EnvEdit_OnCommand(&set, c.command, env, c.point, 0, 0, 0), c.changed) << c.command;
    EXPECT_EQ(Points().size(), c.count) << c.command;
    // The index is capped because a command may delete points: after 41219 only the anchor is
    // left, so its value is read. After 41216 on point 1, index 1 holds the former third point,
    // 0.4.
    EXPECT_FLOAT_EQ(Points()[std::min<size_t>(static_cast<size_t>(c.point), Points().size() - 1)].value, c.value)
        << c.command;
  }
  Make(KVENV_VOLUME, {{0, 1.0f}, {1000, 0.5f}}, -1, 0);
  EXPECT_EQ(EnvEdit_OnCommand(&set, 41199, env, 1, 0, 0, 0), 1);
  EXPECT_EQ(static_cast<const tKVENVPOINT*>(env->points->items)[1].curve, KVENVCURVE_HOLD);
  EXPECT_EQ(EnvEdit_OnCommand(&set, 41199, env, 1, 0, 0, 0), 0) << "already hold";
  // Returns 0 because a changed selection doesn't count as a changed envelope.
  EXPECT_EQ(EnvEdit_OnCommand(&set, 41218, env, 1, 0, 0, 0), 0);
  EXPECT_EQ(set.selectionCount, 2) << "select all";
}

}  // namespace
