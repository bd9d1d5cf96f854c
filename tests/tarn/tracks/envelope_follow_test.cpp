// Envelope points pasted over others and narrowed to their span for the
// clipboard, moved in the ranges under moving events (the simple and the
// merging rule), the ranges each follow type forms, a drag's follow with
// its cancel, and the move table of a move onto another track.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "prefs/prefs.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "project/tracklist_items.h"
#include "tarnk/core/containers/list.h"
#include "tracks/envelope.h"
#include "tracks/envelope_range.h"
#include "tracks/event.h"
#include "tracks/track.h"

namespace {

std::vector<tKVENVPOINT> EnvFollowTest_Points(std::vector<std::pair<LONGLONG, float>> points) {
  std::vector<tKVENVPOINT> p(points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    p[i].position = points[i].first;
    p[i].value = points[i].second;
    p[i].curve = KVENVCURVE_LINEAR;
  }
  return p;
}

void EnvFollowTest_Make(tKVENVELOPESET* set, std::vector<std::pair<LONGLONG, float>> points) {
  EnvEdit_RemoveEnvelope(set, KVENV_VOLUME);
  const std::vector<tKVENVPOINT> p = EnvFollowTest_Points(points);
  tKVENVELOPE* env = nullptr;
  ASSERT_EQ(Envelope_Create(&env, 0.0f, 1.0f, 0.0f, KVENV_VOLUME, static_cast<LONG>(p.size()), p.data()), S_OK);
  ASSERT_EQ(EnvEdit_AddEnvelope(set, env, -1), S_OK);
}

std::string EnvFollowTest_Text(tKVENVELOPESET* set) {
  tKVENVELOPE* e = EnvEdit_FindEnvelope(set, KVENV_VOLUME);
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

struct EnvelopeFollowTest : ::testing::Test {
  tKVENVELOPESET set{};
  tKVENVELOPESET other{};
  tKVPROJECT* project = nullptr;

  void SetUp() override { ProjPrefs_Reset(); }
  void TearDown() override {
    EnvEdit_FreeEnvelopes(&set);
    EnvEdit_FreeEnvelopes(&other);
    if (project) Project_Destroy(project, 0);
    ProjPrefs_Reset();
  }
  tKVTRACK* NewTrack() {
    if (!project) project = Project_Create();
    tKVTRACK* track = nullptr;
    EXPECT_EQ(Project_AddTrackAt(&track, project, KVSTREAM_AUDIO, -1, u"T"), S_OK);
    return track;
  }
  static tKVEVENT* Add(tKVTRACK* track, LONGLONG start, LONGLONG length, bool moving) {
    tKVEVENT* e = nullptr;
    EXPECT_EQ(Event_CreateSimple(&e, track->project, track, start, length), S_OK);
    if (moving) e->flags |= 0x200000u;
    return e;
  }
  static std::string Ranges(tKVTRACK* track, LONG type) {
    tKVLIST* list = nullptr;
    EXPECT_EQ(EnvEdit_BuildEventRanges(&list, track, type, 0), S_OK);
    std::string out;
    for (LONG i = 0; list && i < list->count; ++i) {
      const auto& r = static_cast<const tKVENVRANGE*>(list->items)[i];
      out += std::to_string(r.start) + "+" + std::to_string(r.length) + " ";
    }
    KvList_Destroy(list);
    return out;
  }
};

TEST_F(EnvelopeFollowTest, PastedPointsOverwriteWhatTheyCoverAndSpansStartAtZero) {
  // Three points pasted over [100, 500], which holds five: three are
  // overwritten, the other two go, the point after the span stays.
  EnvFollowTest_Make(&set, {{0, 0.0f}, {100, 0.1f}, {200, 0.2f}, {300, 0.3f}, {400, 0.4f}, {500, 0.5f}, {600, 0.6f}});
  tKVENVELOPE* e = EnvEdit_FindEnvelope(&set, KVENV_VOLUME);
  const std::vector<tKVENVPOINT> pasted = EnvFollowTest_Points({{0, 0.9f}, {50, 0.8f}, {400, 0.7f}});
  ASSERT_EQ(Envelope_PastePoints(e, 100, pasted.data(), 3), S_OK);
  EXPECT_EQ(EnvFollowTest_Text(&set), "0:0.00 100:0.90 150:0.80 500:0.70 600:0.60 ");
  // Past the envelope's last point they are appended.
  ASSERT_EQ(Envelope_PastePoints(e, 1000, pasted.data(), 2), S_OK);
  EXPECT_EQ(EnvFollowTest_Text(&set), "0:0.00 100:0.90 150:0.80 500:0.70 600:0.60 1000:0.90 1050:0.80 ");

  // A set pasted into another makes the missing envelope first.
  EnvFollowTest_Make(&set, {{0, 0.5f}, {1000, 1.0f}});
  ASSERT_EQ(EnvEdit_PastePoints(&other, &set, nullptr, 2000, -1), S_OK);
  EXPECT_EQ(EnvFollowTest_Text(&other), "0:0.00 2000:0.50 3000:1.00 ");

  // The clipboard's span: from the earliest point to one past the last.
  EnvFollowTest_Make(&set, {{200, 0.2f}, {300, 0.3f}, {700, 0.7f}});
  LONGLONG start = 1000, length = -1;
  ASSERT_EQ(EnvEdit_NormalizeSpan(&set, &start, &length, -1), S_OK);
  EXPECT_EQ(start, 1200);
  EXPECT_EQ(length, 501);
  EXPECT_EQ(EnvFollowTest_Text(&set), "0:0.20 100:0.30 500:0.70 ");
  EnvEdit_FreeEnvelopes(&set);
  start = 7;
  ASSERT_EQ(EnvEdit_NormalizeSpan(&set, &start, &length, -1), S_OK);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(start, 7);
}

TEST_F(EnvelopeFollowTest, PointsInRangesMoveByTheSimpleOrTheMergingRule) {
  struct Case {
    LONG followType;
    LONGLONG delta;
    const char* after;
  };
  // [50, 250) holds 100 and 200. The simple rule clears the whole shifted
  // range [150, 350) of staying points; the merging rule only the span the
  // moved points cover, [200, 300].
  const Case cases[] = {
      {0, 100, "0:0.00 200:0.10 300:0.20 "},
      {1, 100, "0:0.00 200:0.10 300:0.20 340:0.34 "},
      {2, 100, "0:0.00 200:0.10 300:0.20 340:0.34 "},
      // Moved to or before 0 they are gone; the anchor stays.
      {0, -250, "0:0.00 340:0.34 "},
      {1, 0, "0:0.00 100:0.10 200:0.20 340:0.34 "},
  };
  const tKVENVRANGE range{50, 200};
  for (const Case& c : cases) {
    g_kvPrefs.envelopeFollowType = c.followType;
    EnvFollowTest_Make(&set, {{0, 0.0f}, {100, 0.1f}, {200, 0.2f}, {340, 0.34f}});
    ASSERT_EQ(EnvEdit_MovePointsInRanges(&set, c.delta, &range, 1, -1), S_OK);
    EXPECT_EQ(EnvFollowTest_Text(&set), c.after) << c.followType << " by " << c.delta;
  }
  // Without ranges every point moves; the anchor keeps its place.
  g_kvPrefs.envelopeFollowType = 0;
  EnvFollowTest_Make(&set, {{0, 0.0f}, {100, 0.1f}});
  ASSERT_EQ(EnvEdit_MovePointsInRanges(&set, 50, nullptr, 0, -1), S_OK);
  EXPECT_EQ(EnvFollowTest_Text(&set), "0:0.00 50:0.00 150:0.10 ");
}

TEST_F(EnvelopeFollowTest, EachFollowTypeFormsItsRanges) {
  tKVTRACK* track = NewTrack();
  ASSERT_NE(track, nullptr);
  Add(track, 1000, 1000, true);
  Add(track, 3000, 1000, true);
  Add(track, 5000, 1000, false);
  g_kvPrefs.envelopeFollowSnapMin = 300;
  EXPECT_EQ(Ranges(track, 0), "1000+1000 3000+1000 ");
  EXPECT_EQ(Ranges(track, 1), "1000+3000 ") << "a gap between moving events is bridged";
  // Type 2 reaches into the gaps by the snap distance...
  EXPECT_EQ(Ranges(track, 2), "700+3600 ");
  // ...never past their middles.
  g_kvPrefs.envelopeFollowSnapMin = 800;
  EXPECT_EQ(Ranges(track, 2), "500+4000 ");
  // Kind 3 goes by the selected flag.
  tKVLIST* list = nullptr;
  ASSERT_EQ(EnvEdit_BuildEventRanges(&list, track, 2, 3), S_OK);
  EXPECT_EQ(list->count, 0);
  KvList_Destroy(list);
}

TEST_F(EnvelopeFollowTest, AFollowStartsEachStepFromItsSnapshotAndCancelRestoresIt) {
  tKVTRACK* track = NewTrack();
  ASSERT_NE(track, nullptr);
  Add(track, 1000, 1000, true);
  Add(track, 5000, 1000, false);
  g_kvPrefs.envelopeFollowType = 0;
  EnvFollowTest_Make(&track->envelopes, {{0, 0.0f}, {1500, 0.5f}, {5500, 0.8f}});
  ASSERT_EQ(EnvEdit_BeginFollow(track), S_OK);
  ASSERT_EQ(EnvEdit_ApplyFollow(track, 500), S_OK);
  EXPECT_EQ(EnvFollowTest_Text(&track->envelopes), "0:0.00 2000:0.50 5500:0.80 ");
  ASSERT_EQ(EnvEdit_ApplyFollow(track, 1000), S_OK);
  EXPECT_EQ(EnvFollowTest_Text(&track->envelopes), "0:0.00 2500:0.50 5500:0.80 ") << "the total delta, not summed";
  EnvEdit_EndFollow(track, TRUE);
  EXPECT_EQ(EnvFollowTest_Text(&track->envelopes), "0:0.00 1500:0.50 5500:0.80 ");
  // Without a begun follow a step does nothing.
  EXPECT_EQ(EnvEdit_ApplyFollow(track, 100), 1);
  // Committed, the points stay where the last step put them.
  ASSERT_EQ(EnvEdit_BeginFollow(track), S_OK);
  ASSERT_EQ(EnvEdit_ApplyFollow(track, -500), S_OK);
  EnvEdit_EndFollow(track, FALSE);
  EXPECT_EQ(EnvFollowTest_Text(&track->envelopes), "0:0.00 1000:0.50 5500:0.80 ");
}

TEST_F(EnvelopeFollowTest, AMoveTableCarriesPointsOntoTheTargetTrack) {
  tKVTRACK* a = NewTrack();
  tKVTRACK* b = NewTrack();
  ASSERT_TRUE(a && b);
  Add(a, 1000, 1000, true);
  g_kvPrefs.envelopeFollowType = 1;
  EnvFollowTest_Make(&a->envelopes, {{0, 0.0f}, {1500, 0.5f}, {3000, 0.9f}});
  tKVENVMOVETABLE* table = nullptr;
  ASSERT_EQ(EnvEdit_CreateMoveTable(project, &table), S_OK);
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(EnvEdit_SetMoveEntry(project, table, a, 0, 1, 1000), S_OK);
  ASSERT_EQ(EnvEdit_ApplyMoveTable(project, table, FALSE), S_OK);
  EXPECT_EQ(EnvFollowTest_Text(&a->envelopes), "0:0.00 3000:0.90 ");
  EXPECT_EQ(EnvFollowTest_Text(&b->envelopes), "0:0.00 2500:0.50 ");
  // A target that names no track fails, and the table is freed all the same.
  ASSERT_EQ(EnvEdit_CreateMoveTable(project, &table), S_OK);
  ASSERT_EQ(EnvEdit_SetMoveEntry(project, table, a, 0, 9, 10), S_OK);
  EXPECT_EQ(EnvEdit_ApplyMoveTable(project, table, FALSE), E_UNEXPECTED);
  // No table without tracks, and setting an entry without one does nothing.
  EXPECT_EQ(EnvEdit_SetMoveEntry(project, nullptr, a, 0, 0, 1), 1);
}

}  // namespace
