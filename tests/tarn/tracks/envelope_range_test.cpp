// Envelope range operations on a linear ramp: a copied range keeps the
// ramp's values at its edges (follow 0) or takes only points (follow 1), a
// shift later keeps an anchor at 0, a deleted range keeps its edge values,
// and removing time before the first point never deletes the anchor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "prefs/prefs.h"
#include "project/projprefs.h"
#include "tracks/envelope.h"
#include "tracks/envelope_range.h"

namespace {

struct EnvelopeRangeTest : ::testing::Test {
  tKVENVELOPESET set{};
  tKVENVELOPESET copy{};

  void SetUp() override { ProjPrefs_Reset(); }
  void TearDown() override {
    EnvEdit_FreeEnvelopes(&set);
    EnvEdit_FreeEnvelopes(&copy);
    ProjPrefs_Reset();
  }
  // Linear segments through (tick, value) pairs.
  void Make(std::vector<std::pair<LONGLONG, float>> points) {
    std::vector<tKVENVPOINT> p(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
      p[i].position = points[i].first;
      p[i].value = points[i].second;
      p[i].curve = KVENVCURVE_LINEAR;
    }
    tKVENVELOPE* env = nullptr;
    ASSERT_EQ(Envelope_Create(&env, 0.0f, 1.0f, 0.0f, KVENV_VOLUME, static_cast<LONG>(p.size()), p.data()), S_OK);
    ASSERT_EQ(EnvEdit_AddEnvelope(&set, env, -1), S_OK);
  }
  static std::string Points(tKVENVELOPESET& s) {
    tKVENVELOPE* e = EnvEdit_FindEnvelope(&s, KVENV_VOLUME);
    if (!e) return "none";
    std::string out;
    const auto* p = static_cast<const tKVENVPOINT*>(e->points->items);
    for (LONG i = 0; i < e->points->count; ++i) {
      char buf[48];
      std::snprintf(buf, sizeof buf, "%lld:%.2f ", static_cast<long long>(p[i].position), p[i].value);
      out += buf;
    }
    return out;
  }
};

TEST_F(EnvelopeRangeTest, CopyingARangeFollowsTheFollowType) {
  Make({{0, 0.0f}, {3840, 1.0f}});
  g_kvPrefs.envelopeFollowType = 0;
  ASSERT_EQ(EnvEdit_CopyRange(&copy, &set, nullptr, 960, 1920, -1), S_OK);
  EXPECT_EQ(Points(copy), "0:0.25 1920:0.75 ");
  EnvEdit_FreeEnvelopes(&copy);
  // Only points are copied: none lay inside the range.
  g_kvPrefs.envelopeFollowType = 1;
  ASSERT_EQ(EnvEdit_CopyRange(&copy, &set, nullptr, 960, 1920, -1), S_OK);
  EXPECT_EQ(Points(copy), "none");
  EXPECT_EQ(Points(set), "0:0.00 3840:1.00 ") << "the source is left alone";
}

TEST_F(EnvelopeRangeTest, ShiftsTruncationAndDeletion) {
  Make({{0, 0.0f}, {500, 1.0f}});
  EnvEdit_ShiftAll(&set, -100, -1);
  EXPECT_EQ(Points(set), "0:0.00 100:0.00 600:1.00 ");
  // Earlier by 350: the anchor takes the value the envelope had there.
  EnvEdit_ShiftAll(&set, 350, -1);
  EXPECT_EQ(Points(set), "0:0.50 250:1.00 ");
  EnvEdit_TruncateAt(&set, 125);
  EXPECT_EQ(Points(set), "0:0.50 125:0.75 ");
  EnvEdit_FreeEnvelopes(&set);

  // A deleted range in a ramp keeps the ramp's values at both edges.
  Make({{0, 0.0f}, {1000, 0.5f}, {2000, 1.0f}});
  g_kvPrefs.envelopeFollowType = 0;
  EnvEdit_DeleteRange(&set, 500, 1000, -1);
  EXPECT_EQ(Points(set), "0:0.00 500:0.25 1500:0.75 2000:1.00 ");
  // With points only, the point inside goes and nothing is made.
  EnvEdit_FreeEnvelopes(&set);
  Make({{0, 0.0f}, {1000, 0.5f}, {2000, 1.0f}});
  g_kvPrefs.envelopeFollowType = 1;
  EnvEdit_DeleteRange(&set, 500, 1000, -1);
  EXPECT_EQ(Points(set), "0:0.00 2000:1.00 ");
  // A range holding no point changes nothing.
  EnvEdit_DeleteRange(&set, 100, 200, -1);
  EXPECT_EQ(Points(set), "0:0.00 2000:1.00 ");
}

TEST_F(EnvelopeRangeTest, TimeInsertedOrRemovedMovesPointsButNeverTheAnchor) {
  Make({{0, 0.2f}, {1000, 0.4f}, {2000, 0.6f}});
  EnvEdit_ShiftPointsInRange(&set, 500, 300, -1);
  EXPECT_EQ(Points(set), "0:0.20 1300:0.40 2300:0.60 ");
  // Time removed before the first point after the anchor.
  EnvEdit_ShiftPointsInRange(&set, 0, -400, -1);
  EXPECT_EQ(Points(set), "0:0.20 900:0.40 1900:0.60 ");
  // Removing a span that holds a point deletes it.
  EnvEdit_ShiftPointsInRange(&set, 800, -200, -1);
  EXPECT_EQ(Points(set), "0:0.20 1700:0.60 ");
  // Cropping to [500, 1500) of a copy: the points shift, none is made.
  ASSERT_EQ(EnvEdit_CopyFrom(&copy, &set, nullptr, 0, -1), S_OK);
  EnvEdit_Crop(&copy, 1000, 1000, -1);
  EXPECT_EQ(Points(copy), "700:0.60 ");
  EXPECT_EQ(MulDivRound64(7, 3, 2), 11);
  EXPECT_EQ(MulDivTrunc64(7, 3, 2), 10);
  EXPECT_EQ(MulDivRound64(7, 3, 0), 0);
}

}  // namespace
