// The strips of a track row that the shared hit test finds before its
// events: the groove strip of a track holding groove regions (code 3, the
// groove's name as the tip) and the keyframe lane of a surround-panned
// track (0x500 plus the kind, the keyframe's type as the tip, the point
// cursor on a keyframe); neither while track envelopes are hidden.
#include <gtest/gtest.h>

#include <string>

#include "mixer/surroundkeys.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "project/buses.h"
#include "project/groovepool.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "project/tracklist_items.h"
#include "project/undo/undojournal.h"
#include "tarnk/core/containers/list.h"
#include "tests/platform/gdi/gdi_support.h"
#include "tests/support/test_env.h"
#include "tracks/envelope.h"
#include "tracks/envelope_draw.h"
#include "tracks/event.h"
#include "tracks/groove_region.h"
#include "tracks/track.h"
#include "trackview/eventarea.h"
#include "trackview/trackview.h"

namespace {

// Asks the hit test about single pixels of one track row and compares the code it returns with the
// tip, the hit record and the cursor that go with it. The fixture lays out a plain audio row; each
// test then adds what makes its strip appear, groove regions in one, the surround mixer with its
// three envelopes in the other. The keyframe lane also needs a new row layout once its conditions
// are set. Hit clears the tip before it asks, and Tip reads what that call left behind, so they
// are used in that order.
void LanesTest_Heights(tKVTRACKVIEW*, tKVTRACK* track, int rowPixels, int* envelope, int* keyframe) {
  *envelope = 0;
  *keyframe = static_cast<int>(TrackView_TrackKeyframeLaneHeight(track, rowPixels));
}
const tKVTVSERVICES kLanesServices = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, nullptr, nullptr, LanesTest_Heights, nullptr};

// One audio track in rows 0..60 of a 400-pixel event area at 100 ticks a
// pixel, an event over ticks 0..30,000 (pixels 0..300).
struct EventAreaLanesTest : ::testing::Test {
  tKVTRACKVIEW view{};
  tKVPROJECT* project = nullptr;
  tKVTRACK* track = nullptr;
  tKVPREFS savedPrefs{};
  tarn_test::TempDir dir;

  void SetUp() override {
    savedPrefs = g_kvPrefs;
    ProjPrefs_Reset();
    g_kvPrefs.showTrackEnvelopes = TRUE;
    g_kvPrefs.showASRs = FALSE;
    TrackView_SetServices(&kLanesServices);
    project = Project_Create();
    ASSERT_NE(project, nullptr);
    UndoJournal_Destroy(project);
    ASSERT_EQ(UndoJournal_Create(project, dir.winPath().c_str()), S_OK);
    ASSERT_EQ(Project_AddTrackAt(&track, project, KVSTREAM_AUDIO, -1, u"A"), S_OK);
    Track_SetFlags(track, 0, KVTRACKF_MINIMIZED);
    track->height = 60;
    track->type = KVTRACKTYPE_LOOP;
    tKVEVENT* e = nullptr;
    // Ends at pixel 300, which leaves 300 to 400 without an event for the strip's check at 350.
    ASSERT_EQ(Event_CreateSimple(&e, project, track, 0, 30'000), S_OK);
    TrackView_InitData(&view, nullptr);
    view.project = project;
    view.paneRecords[0].rect = RECT{0, 0, 400, 100};
    view.paneRecords[0].ops = g_kvTvEventTools[0];
    view.mapWidth = 400;
    view.visibleLength = 40'000;
    view.vExtent = view.mapHeight = 100;
    view.projectEnd = 1'000'000;
    view.cursor = 90'000;
    TrackView_LayoutRows(&view);
  }
  void TearDown() override {
    TrackView_SetServices(nullptr);
    Project_Destroy(project, 0);
    g_kvPrefs = savedPrefs;
  }
  std::u16string Tip() const { return (view.state & KVTVS_TIPTEXT) ? std::u16string(view.tipText) : u""; }
  DWORD Hit(int x, int y) {
    // Without this a tip from the previous case would still be there when the next one expects
    // none.
    view.state &= ~(KVTVS_TIPWANTED | KVTVS_TIPTEXT);
    view.tipText[0] = 0;
    return EventArea_HitTest(&view, nullptr, x, y) & 0xFFFFu;
  }
};

TEST_F(EventAreaLanesTest, AGrooveStripIsHitAsAWholeWithItsGroovesNameAsTheTip) {
  tKVGROOVEREC* groove = nullptr;
  ASSERT_EQ(Groove_CreateDefault(u"Swing Sixteen", &groove), S_OK);
  groove->id = 711;
  ASSERT_EQ(GroovePool_Insert(&project->groovePool, groove), S_OK);
  tKVGROOVEREGION* region = nullptr;
  // Ticks 0 to 10,000 are pixels 0 to 100, so x = 50 lies over the region and x = 200 beyond it,
  // though both are on the event.
  ASSERT_EQ(Track_AddGrooveRegion(&region, project, track, 0, 10'000, groove, FALSE), S_OK);
  struct Case {
    const char* what;
    int x, y;
    BOOL envelopesShown;
    DWORD trackType;
    DWORD code;
    const char16_t* tip;
  } const cases[] = {
      {"the upper half: the event", 50, 10, TRUE, KVTRACKTYPE_LOOP, KVTVHIT_BODY, u""},
      {"the strip over the region", 50, 50, TRUE, KVTRACKTYPE_LOOP, KVTVHIT_GROOVE, u"Swing Sixteen"},
      {"the strip past the region", 200, 50, TRUE, KVTRACKTYPE_LOOP, KVTVHIT_GROOVE, u""},
      {"the strip past the event", 350, 50, TRUE, KVTRACKTYPE_LOOP, KVTVHIT_GROOVE, u""},
      {"envelopes hidden", 50, 50, FALSE, KVTRACKTYPE_LOOP, KVTVHIT_BODY, u""},
      {"a Meterloomed track has no strip", 50, 50, TRUE, KVTRACKTYPE_METERLOOMED, KVTVHIT_BODY, u""},
  };
  for (const Case& c : cases) {
    // The rows are not laid out again between cases: the hit test itself has to follow the
    // preference and the track type.
    g_kvPrefs.showTrackEnvelopes = c.envelopesShown;
    track->type = c.trackType;
    EXPECT_EQ(Hit(c.x, c.y), c.code) << c.what;
    EXPECT_EQ(Tip(), std::u16string(c.tip)) << c.what;
    EXPECT_EQ(view.hit.track, track) << c.what;
  }
  // The last case leaves a track type without a strip. Unless the loop type returns, the check
  // below would find the event's body even if the regions were still there.
  track->type = KVTRACKTYPE_LOOP;
  g_kvPrefs.showTrackEnvelopes = TRUE;
  // Without regions the lower half is the event's again.
  Track_DeleteAllGrooveRegions(project, track, FALSE);
  EXPECT_EQ(Hit(50, 50), KVTVHIT_BODY);
}

TEST_F(EventAreaLanesTest, ASurroundTracksKeyframeLaneFindsTheKeyframeUnderTheMouse) {
  project->audioConfig.props.mixerType = KVMIXER_SURROUND;
  const DWORD flags = ProjPrefs_GetDword(kPrefFrameFlags1);
  // The bit that gives the row its lane. SetUp laid the rows out before this and before the mixer
  // type changed, hence the second layout below.
  ProjPrefs_SetDword(kPrefFrameFlags1, flags | 0x2);
  // Keyframes at ticks 5,000 and 20,000 (pixels 50 and 200).
  for (DWORD id : {KVENV_PAN, KVENV_FRONTREAR, KVENV_CENTRE}) {
    float min = 0, max = 0, def = 0;
    Envelope_RangeOf(id, &min, &max, &def);
    // The two curves differ so that each keyframe has a tip of its own: linear gives Linear Fade
    // and hold gives Hold Fade.
    tKVENVPOINT points[] = {{5'000, def, KVENVCURVE_LINEAR}, {20'000, def, KVENVCURVE_HOLD}};
    tKVENVELOPE* e = nullptr;
    ASSERT_EQ(Envelope_Create(&e, min, max, def, id, 2, points), S_OK);
    ASSERT_EQ(EnvEdit_AddEnvelope(&track->envelopes, e, -1), S_OK);
  }
  TrackView_LayoutRows(&view);
  const tKVTVROW& row = view.rows[0];
  ASSERT_LT(row.keyframeTop, row.envelopeTop) << "no keyframe lane laid out";
  // Copied out as a number, since row refers to the view's own record and the rows are laid out
  // again further down.
  const int lane = (row.keyframeTop + row.envelopeTop) / 2;
  struct Case {
    const char* what;
    int x, y;
    DWORD code;
    LONG keyframe;
    const char16_t* tip;
    DWORD cursor;
  } const cases[] = {
      {"on the first keyframe", 50, lane, KVTVHIT_KEYFRAME | KVTVKEYHIT_KEYFRAME, 0, u"Linear Fade", 4},
      {"a pixel off the second", 201, lane, KVTVHIT_KEYFRAME | KVTVKEYHIT_KEYFRAME, 1, u"Hold Fade", 4},
      {"between them", 120, lane, KVTVHIT_KEYFRAME | KVTVKEYHIT_LANE, -1, u"", 32512},
      {"above the lane: the event", 50, row.keyframeTop - 5, KVTVHIT_BODY, -1, u"", 32512},
  };
  for (const Case& c : cases) {
    const DWORD code = Hit(c.x, c.y);
    EXPECT_EQ(code, c.code) << c.what;
    // -1 means no keyframe. The third case follows one that found index 1, so an index left over
    // from it would show.
    EXPECT_EQ(view.hit.keyframeIndex, c.keyframe) << c.what;
    EXPECT_EQ(Tip(), std::u16string(c.tip)) << c.what;
    EXPECT_EQ(EventArea_CursorForHit(&view, nullptr, code), c.cursor) << c.what;
  }
  // The lane's handles are drawn along its middle.
  gdi_test::MemCanvas canvas(400, 100);
  const RECT clip{0, 0, 400, 100};
  TrackView_PaintKeyframeLanes(&view, canvas.dc, &clip);
  EXPECT_NE(canvas.at(200, lane), RGB(255, 255, 255)) << "no handle at the second keyframe";
  // White is the untouched canvas, so at this point the lane has neither a painted background nor
  // a line joining its handles.
  EXPECT_EQ(canvas.at(120, lane), RGB(255, 255, 255)) << "a handle between the keyframes";
  // Hidden track envelopes hide the lane from the hit test; with the lane
  // hidden the rows lay out without one.
  g_kvPrefs.showTrackEnvelopes = FALSE;
  // The rows still hold the lane here, so it is the hit test that checks the preference; pixel 50
  // is then the event's.
  EXPECT_EQ(Hit(50, lane), KVTVHIT_BODY);
  g_kvPrefs.showTrackEnvelopes = TRUE;
  ProjPrefs_SetDword(kPrefFrameFlags1, flags & ~0x2u);
  TrackView_LayoutRows(&view);
  // Equal tops are a lane of no height.
  EXPECT_EQ(view.rows[0].keyframeTop, view.rows[0].envelopeTop);
  // TearDown of this fixture puts back g_kvPrefs but not these flags, so they are restored here.
  ProjPrefs_SetDword(kPrefFrameFlags1, flags);
}

}  // namespace
