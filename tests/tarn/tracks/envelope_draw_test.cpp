// Envelope drawing and hit testing: the pixel conversions, the curves as
// drawn (golden images judged by ImageMagick), hits within five pixels,
// points far outside the window, and the undo bracket of an edit.
#include "tracks/envelope_draw.h"

#include <gtest/gtest.h>

#include <vector>

#include "prefs/prefs.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"
#include "tests/platform/gdi/gdi_support.h"
#include "tests/support/test_env.h"
#include "tracks/track.h"

namespace {

constexpr LONGLONG kEnvDrawQuarter = 24576;

// One volume envelope (0..1) in a 200 x 52 rectangle showing 8 quarters:
// a quarter is 25 pixels, a value step of 1/50 is one pixel.
class EnvDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ProjPrefs_Reset();
    g_kvPrefs.envelopeLineWidth = 1.0f;
    g_kvPrefs.selectedEnvelopeLineWidth = 1.0f;
    g_kvPrefs.drawEnvelopeHighlights = FALSE;
    ASSERT_EQ(KvList_CreateExZ(&set.envelopes, sizeof(void*), 4, 4, 0, 0, 0, 0), S_OK);
    set.endLimit = 0x7FFFFFFFFFFFFFFFLL;
    set.rect = RECT{0, 0, 200, 52};
    set.viewStart = 0;
    set.viewLength = 8 * kEnvDrawQuarter;
    set.activeIndex = 0;
    set.currentIndex = 0;
    set.selectionFirst = -1;
    set.activeEffectId = -1;
  }
  void TearDown() override {
    EnvEdit_FreeEnvelopes(&set);
    ProjPrefs_Reset();
  }
  tKVENVELOPE* Add(DWORD id, std::vector<tKVENVPOINT> points) {
    tKVENVELOPE* e = nullptr;
    EXPECT_EQ(Envelope_Create(&e, 0.0f, 1.0f, 1.0f, id, static_cast<LONG>(points.size()), points.data()), S_OK);
    EXPECT_EQ(EnvEdit_AddEnvelope(&set, e, -1), S_OK);
    return e;
  }
  static tKVENVPOINT P(double quarters, float value, LONG curve = KVENVCURVE_LINEAR) {
    return tKVENVPOINT{static_cast<LONGLONG>(quarters * kEnvDrawQuarter), value, curve};
  }
  tKVENVELOPESET set{};
};

TEST_F(EnvDrawTest, ValuesAndPositionsToPixelsAndBack) {
  tKVENVELOPE* e = Add(KVENV_VOLUME, {P(0, 0.5f), P(4, 1.0f)});
  EXPECT_EQ(EnvEdit_ValueToY(&set.rect, e, 0.0f), 51);
  EXPECT_EQ(EnvEdit_ValueToY(&set.rect, e, 1.0f), 1);
  EXPECT_EQ(EnvEdit_ValueToY(&set.rect, e, 0.5f), 26);
  const POINT p = EnvEdit_PointToXY(&set, e, 1, TRUE);
  EXPECT_EQ(p.x, 100);
  EXPECT_EQ(p.y, 1);
  EXPECT_EQ(EnvEdit_PointToXY(&set, e, 9, TRUE).x, 100);  // clamped to the last point
  LONGLONG tick = 0;
  float value = 0;
  EnvEdit_XYToPoint(&set, e, 100, 26, &tick, &value);
  EXPECT_EQ(tick, 4 * kEnvDrawQuarter);
  EXPECT_FLOAT_EQ(value, 0.5f);
  EnvEdit_XYToPoint(&set, e, 10, -40, &tick, &value);
  EXPECT_FLOAT_EQ(value, 1.0f);  // clamped to the range
  EXPECT_EQ(EnvEdit_XToTick(&set, 25), kEnvDrawQuarter);

  // With min equal to max every value sits at the top.
  e->min = e->max = 1.0f;
  EXPECT_EQ(EnvEdit_ValueToY(&set.rect, e, 0.3f), 0);
  // A zero view length puts every point at the left edge.
  set.viewLength = 0;
  EXPECT_EQ(EnvEdit_PointToXY(&set, e, 1, TRUE).x, 0);
  // At the end limit: points after it stand at it.
  set.viewLength = 8 * kEnvDrawQuarter;
  set.endLimit = 2 * kEnvDrawQuarter;
  EXPECT_EQ(EnvEdit_PointToXY(&set, e, 1, TRUE).x, 50);
  EXPECT_EQ(EnvEdit_PointToXY(&set, e, 1, FALSE).x, 100);
}

TEST_F(EnvDrawTest, PointsFarOutsideTheWindowKeepTheirSegmentsSlope) {
  // From 0 at quarter 0 to 1 at quarter 1000, viewed from quarter 600: the
  // first point lies at x = -15,000.
  tKVENVELOPE* e = Add(KVENV_VOLUME, {P(0, 0.0f), P(1000, 1.0f), P(2000, 0.0f)});
  set.viewStart = 600 * kEnvDrawQuarter;
  const POINT first = EnvEdit_PointToXY(&set, e, 0, TRUE);
  EXPECT_EQ(first.x, -8192);
  // x = -8192 is quarter 600 - 327.68: the line's value there is 0.27232.
  EXPECT_EQ(first.y, EnvEdit_ValueToY(&set.rect, e, 0.27232f));
  const POINT last = EnvEdit_PointToXY(&set, e, 2, TRUE);
  EXPECT_EQ(last.x, 8191);
  // Right of the window: the previous segment's value at x = 8191.
  EXPECT_EQ(last.y, EnvEdit_ValueToY(&set.rect, e, Envelope_GetSegmentValue(e, 1, (600 * kEnvDrawQuarter) +
                                                                                    (8191 * 8 * kEnvDrawQuarter + 100) / 200)));
  // The anchor is never pulled in from the right.
  set.viewStart = -2000 * kEnvDrawQuarter;
  EXPECT_GT(EnvEdit_PointToXY(&set, e, 0, TRUE).x, 8191);
}

TEST_F(EnvDrawTest, HitsWithinFivePixels) {
  // A point at (100, 26) (quarter 4, value 0.5) after a rise from (0, 51);
  // a hold from it to (150, 1); level after.
  tKVENVELOPE* e = Add(KVENV_VOLUME, {P(0, 0.0f), P(4, 0.5f, KVENVCURVE_HOLD), P(6, 1.0f)});
  ASSERT_EQ(EnvEdit_PointToXY(&set, e, 1, TRUE).y, 26);
  const struct {
    LONG x, y;
    int hit;
    LONG point;
  } cases[] = {
      {100, 26, KVENVHIT_POINT, 1},  {95, 26, KVENVHIT_SEGMENT, 0}, {96, 26, KVENVHIT_POINT, 1},
      {105, 26, KVENVHIT_POINT, 1},  {106, 26, KVENVHIT_SEGMENT, 1}, {100, 31, KVENVHIT_POINT, 1},
      {100, 32, KVENVHIT_NONE, -1},  {100, 21, KVENVHIT_NONE, -1},
      // The rising line from (0, 51) stands at y 38 at x 50.
      {50, 38, KVENVHIT_SEGMENT, 0}, {50, 43, KVENVHIT_SEGMENT, 0}, {50, 44, KVENVHIT_NONE, -1},
      {50, 33, KVENVHIT_SEGMENT, 0}, {50, 32, KVENVHIT_NONE, -1},   {4, 51, KVENVHIT_POINT, 0},
      // The hold keeps the first point's y along its length...
      {140, 26, KVENVHIT_SEGMENT, 1}, {140, 20, KVENVHIT_NONE, -1},
      // ...and right of the last point the level line is hit.
      {190, 1, KVENVHIT_SEGMENT, 2}, {190, 6, KVENVHIT_SEGMENT, 2}, {190, 7, KVENVHIT_NONE, -1},
  };
  for (const auto& c : cases) {
    LONG point = -2;
    POINT offset{};
    EXPECT_EQ(EnvEdit_HitTestEx(&set, c.x, c.y, -1, &point, &offset), c.hit) << c.x << "," << c.y;
    EXPECT_EQ(point, c.point) << c.x << "," << c.y;
  }
  // Selected points, and a segment between two, answer 3.
  set.selectionFirst = 1;
  set.selectionCount = 2;
  EXPECT_EQ(EnvEdit_HitTest(&set, 100, 26, -1), KVENVHIT_SELECTED);
  EXPECT_EQ(EnvEdit_HitTest(&set, 140, 26, -1), KVENVHIT_SELECTED);
  EXPECT_EQ(EnvEdit_HitTest(&set, 50, 38, -1), KVENVHIT_SEGMENT);
  // A hidden envelope is never hit, even under the mouse.
  EnvEdit_SetHidden(&set, KVENV_VOLUME, FALSE);
  EXPECT_EQ(EnvEdit_HitTest(&set, 100, 26, -1), KVENVHIT_NONE);
  EXPECT_EQ(EnvEdit_GetCurrentEnvelope(&set), nullptr);
}

TEST_F(EnvDrawTest, TheActiveEnvelopeIsHitFirstAndBecomesCurrent) {
  Add(KVENV_VOLUME, {P(0, 0.5f)});
  Add(KVENV_PAN, {P(0, 0.5f)});
  set.activeIndex = 1;
  EXPECT_EQ(EnvEdit_HitTest(&set, 60, 26, -1), KVENVHIT_SEGMENT);
  EXPECT_EQ(set.currentIndex, 1);
  EXPECT_EQ(EnvEdit_HitTest(&set, 60, 26, 0), KVENVHIT_SEGMENT);
  EXPECT_EQ(set.currentIndex, 0);
  EXPECT_EQ(EnvEdit_HitTest(&set, 60, 45, -1), KVENVHIT_NONE);
  EXPECT_EQ(set.currentIndex, 1);
}

TEST_F(EnvDrawTest, ColourSlots) {
  const struct {
    DWORD id;
    LONG slot;
  } cases[] = {{0, 0}, {1, 1}, {2, 1}, {30, 1}, {3, 0}, {4, 6}, {9, 7}, {29, 7}, {65, 2}, {96, 5},
               {128, 10}, {139, 11}, {227, 19}, {32, KVENVCOLOUR_VIDEO}, {31, 0}};
  for (const auto& c : cases) EXPECT_EQ(EnvEdit_ColourIndex(c.id), c.slot) << c.id;
  EXPECT_EQ(EnvEdit_CursorForHit(KVENVHIT_NONE, FALSE), 0x7F00u);
  EXPECT_EQ(EnvEdit_CursorForHit(KVENVHIT_POINT, TRUE), 4u);
  EXPECT_EQ(EnvEdit_CursorForHit(KVENVHIT_SEGMENT, FALSE), 6u);
  EXPECT_EQ(EnvEdit_CursorForHit(KVENVHIT_SELECTED, FALSE), 8u);
  EXPECT_EQ(EnvEdit_CursorForHit(KVENVHIT_SELECTED, TRUE), 5u);
}

LONG g_envDrawTipPoint = -2;
int g_envDrawTipCalls = 0;
int EnvDrawTip(tKVENVELOPESET*, LPWSTR text, int, LONG point, LONG, LONG) {
  ++g_envDrawTipCalls;
  g_envDrawTipPoint = text ? point : -3;
  return 1;
}

TEST_F(EnvDrawTest, TrackingTipsOfPoints) {
  Add(KVENV_VOLUME, {P(0, 0.0f), P(4, 0.5f)});
  tKVENVHOST host{};
  HWND fakeWindow = reinterpret_cast<HWND>(static_cast<intptr_t>(1));
  ASSERT_EQ(EnvEdit_SetCallbacks(&host, fakeWindow, nullptr, EnvDrawTip, nullptr, nullptr, nullptr, nullptr), S_OK);
  set.host = &host;
  EXPECT_EQ(EnvEdit_NotifyHit(&set, 100, 26, 1, nullptr, nullptr), 1);
  EXPECT_EQ(g_envDrawTipPoint, 1);
  g_envDrawTipCalls = 0;
  EXPECT_EQ(EnvEdit_NotifyHit(&set, 150, 45, 1, nullptr, nullptr), 0);  // no point, type 1: no call
  EXPECT_EQ(g_envDrawTipCalls, 0);
  EXPECT_EQ(EnvEdit_NotifyHit(&set, 150, 45, 2, nullptr, nullptr), 1);  // type 2: told there is none
  EXPECT_EQ(g_envDrawTipPoint, -1);
  EXPECT_EQ(EnvEdit_NotifyHit(&set, 100, 26, 4, nullptr, nullptr), 0);
  EnvEdit_RemoveTip(&set);
  EXPECT_EQ(g_envDrawTipPoint, -3);
  // Removing the binding clears it; the set then has no tip.
  ASSERT_EQ(EnvEdit_SetCallbacks(&host, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(host.tip, nullptr);
  EXPECT_EQ(host.grabbedPoint, -1);
  EXPECT_EQ(EnvEdit_CallTip(&set, nullptr, 0, 0), 0);
  set.host = nullptr;
}

// Each curve kind from a low point to a high one and back, on a black
// ground; the active envelope (pan, on top) is a level line.
TEST_F(EnvDrawTest, CurvesAsDrawn) {
  const struct {
    const char* name;
    LONG curve;
  } kinds[] = {{"hold", KVENVCURVE_HOLD},     {"linear", KVENVCURVE_LINEAR}, {"fast", KVENVCURVE_FAST},
               {"slow", KVENVCURVE_SLOW},     {"smooth", KVENVCURVE_SMOOTH}, {"sharp", KVENVCURVE_SHARP},
               {"unknown", 7}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.name);
    EnvEdit_FreeEnvelopes(&set);
    ASSERT_EQ(KvList_CreateExZ(&set.envelopes, sizeof(void*), 4, 4, 0, 0, 0, 0), S_OK);
    Add(KVENV_VOLUME, {P(0, 0.1f, k.curve), P(3, 0.9f, k.curve), P(6, 0.2f, k.curve)});
    set.activeIndex = 0;
    set.selectionFirst = 1;
    set.selectionCount = 1;
    gdi_test::MemCanvas canvas(200, 52, RGB(40, 40, 48));
    const RECT rect{0, 0, 200, 52};
    EnvEdit_Paint(&set, canvas.dc, nullptr, &rect, 0, 8 * kEnvDrawQuarter, &rect, FALSE);
    gdi_test::ExpectGoldenFuzzy(std::string("envelope_curve_") + k.name, canvas, 0, 0);
  }
}

// An edit bracket: ended with the change marked it is one step; rolled
// back it leaves none and puts the envelope back.
TEST(EnvDrawUndoTest, TheBracketOfAnEdit) {
  ProjPrefs_Reset();
  tKVPROJECT* project = Project_Create();
  ASSERT_NE(project, nullptr);
  tarn_test::TempDir dir;
  UndoJournal_Destroy(project);
  ASSERT_EQ(UndoJournal_Create(project, dir.winPath().c_str()), S_OK);
  tKVUNDOJOURNAL* j = Project_GetUndoManager(project);
  tKVTRACK* track = nullptr;
  ASSERT_EQ(Track_Create(project, &track, KVSTREAM_AUDIO), S_OK);
  ASSERT_EQ(Track_Setup(project, track, FALSE), S_OK);
  KvList_InsertPtr(project->tracks, -1, track);
  tKVENVELOPESET* set = &track->envelopes;
  set->owner = track;
  tKVENVELOPE* e = nullptr;
  const tKVENVPOINT first{0, 0.5f, KVENVCURVE_LINEAR};
  ASSERT_EQ(Envelope_Create(&e, 0.0f, 1.0f, 1.0f, KVENV_VOLUME, 1, &first), S_OK);
  ASSERT_EQ(EnvEdit_AddEnvelope(set, e, -1), S_OK);
  auto value = [&] { return static_cast<tKVENVPOINT*>(EnvEdit_FindEnvelope(set, KVENV_VOLUME)->points->items)[0].value; };

  ASSERT_EQ(EnvEdit_BeginUndo(set, KVENVEDIT_UNDOKIND), S_OK);
  ASSERT_EQ(EnvEdit_RecordUndo(set), S_OK);
  static_cast<tKVENVPOINT*>(e->points->items)[0].value = 0.25f;
  Undo_MarkChanged(project);
  ASSERT_EQ(EnvEdit_EndUndo(set, TRUE), S_OK);
  EXPECT_EQ(UndoFile_GetStepCount(&j->undo), 0u);
  EXPECT_FLOAT_EQ(value(), 0.5f);

  // Nothing recorded, or not marked: no step either.
  ASSERT_EQ(EnvEdit_BeginUndo(set, KVENVEDIT_UNDOKIND), S_OK);
  ASSERT_EQ(EnvEdit_RecordUndo(set), S_OK);
  ASSERT_EQ(EnvEdit_EndUnchanged(set), S_OK);
  EXPECT_EQ(UndoFile_GetStepCount(&j->undo), 0u);

  ASSERT_EQ(EnvEdit_BeginUndo(set, KVENVEDIT_UNDOKIND), S_OK);
  ASSERT_EQ(EnvEdit_RecordUndo(set), S_OK);
  static_cast<tKVENVPOINT*>(EnvEdit_FindEnvelope(set, KVENV_VOLUME)->points->items)[0].value = 0.75f;
  ASSERT_EQ(EnvEdit_EndChanged(set), S_OK);
  EXPECT_EQ(UndoFile_GetStepCount(&j->undo), 1u);
  EXPECT_FLOAT_EQ(value(), 0.75f);

  // The change bit after an edit, held back while playing for envelopes
  // the engine follows by itself.
  tKVENVHOST host{};
  host.project = project;
  set->host = &host;
  project->ownDirty.store(0);
  EXPECT_EQ(EnvEdit_AfterEdit(set, e, 1), S_OK);
  EXPECT_NE(project->ownDirty.load() & 0x10000000u, 0u);
  EnvEdit_SetPlayingQuery([]() -> BOOL { return TRUE; });
  project->ownDirty.store(0);
  EnvEdit_AfterEdit(set, EnvEdit_FindEnvelope(set, KVENV_VOLUME), 1);
  EXPECT_EQ(project->ownDirty.load() & 0x10000000u, 0u);
  EnvEdit_SetPlayingQuery(nullptr);
  set->host = nullptr;
  Project_Destroy(project, 0);
  ProjPrefs_Reset();
}

}  // namespace
