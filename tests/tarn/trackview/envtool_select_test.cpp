// The Envelope tool's point selection over a real project: entering the
// tool selects the focus track's points in the time selection and makes
// its envelopes the current ones; leaving deselects them and lets go.
#include <gtest/gtest.h>

#include <climits>

#include "platform/window/wnd.h"
#include "project/project.h"
#include "project/tracklist_items.h"
#include "tracks/envelope.h"
#include "tracks/envelope_draw.h"
#include "tracks/track.h"
#include "trackview/envtool_clip.h"
#include "trackview/trackview.h"

namespace {

// Runs the Envelope tool's enter and leave steps on a real project with one audio track and a
// four-point volume envelope. The view takes its project, focus track and time selection from the
// fixture, and the tests read the outcome from two places: the envelope set the editor host calls
// current, and the selection fields of the track's own set.
const tKVTVSERVICES kEtSelectServices = {};

struct EnvelopeToolSelectTest : ::testing::Test {
  tKVTRACKVIEW view{};
  tKVPROJECT* project = nullptr;
  tKVTRACK* track = nullptr;
  HWND window = nullptr;
  tKVTRACKVIEW* was = nullptr;

  void SetUp() override {
    TrackView_SetServices(&kEtSelectServices);
    project = Project_Create();
    ASSERT_NE(project, nullptr);
    ASSERT_EQ(Project_AddTrackAt(&track, project, KVSTREAM_AUDIO, -1, u"A"), S_OK);
    const tKVENVPOINT points[] = {{0, 1.0f, 1}, {1000, 0.5f, 1}, {2000, 0.7f, 1}, {3000, 0.9f, 1}};
    tKVENVELOPE* env = nullptr;
    ASSERT_EQ(Envelope_Create(&env, 0.0f, 2.0f, 1.0f, KVENV_VOLUME, 4, points), S_OK);
    ASSERT_EQ(EnvEdit_AddEnvelope(&track->envelopes, env, -1), S_OK);
    TrackView_InitData(&view, nullptr);
    view.project = project;
    view.paneRecords[0].rect = RECT{0, 0, 400, 100};
    view.mapWidth = 400;
    view.visibleLength = 40'000;
    view.vExtent = view.mapHeight = 100;
    TrackView_LayoutRows(&view);
    view.focusTrack = 0;
    // The main view is global, so the earlier one is kept and put back in TearDown. The editor is
    // bound last, once the layout and the window exist.
    was = TrackView_Main();
    TrackView_SetMain(&view);
    window = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 400, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    TrackView_BindEnvelopeEditor(&view, window);
  }
  void TearDown() override {
    // Taken down in reverse: the editor lets go of the window before it is destroyed, and the
    // project goes last because the view still points to it.
    TrackView_BindEnvelopeEditor(&view, nullptr);
    if (window) DestroyWindow(window);
    TrackView_SetMain(was);
    TrackView_SetServices(nullptr);
    Project_Destroy(project, 0);
  }
  // An unbound host may have no callback, which counts as no current set.
  tKVENVELOPESET* Current() { return view.envHost.getSelectionSet ? view.envHost.getSelectionSet() : nullptr; }
};

TEST_F(EnvelopeToolSelectTest, EnteringSelectsPointsInTheTimeSelectionAndLeavingLetsThemGo) {
  view.cursor = 900;
  view.selection = 1200;
  // Here 2 enters the tool and 1, further down, leaves it. The time selection runs from 900 to
  // 2100, so the points at 1000 and 2000 are taken: first index 1, count 2.
  EnvelopeTool_LeaveEnter(&view, nullptr, 2, KVTV_TOOL_ENVELOPE);
  ASSERT_EQ(Current(), &track->envelopes);
  EXPECT_EQ(track->envelopes.selectionFirst, 1);
  EXPECT_EQ(track->envelopes.selectionCount, 2);
  EXPECT_TRUE(EnvelopeTool_CanCopy(&view));

  EnvelopeTool_LeaveEnter(&view, nullptr, 1, KVTV_TOOL_ENVELOPE);
  EXPECT_EQ(Current(), nullptr);
  EXPECT_EQ(track->envelopes.selectionCount, 0);
  EXPECT_FALSE(EnvelopeTool_CanCopy(&view));

  // No focus track: nothing becomes current.
  view.focusTrack = -1;
  // The time selection has not been changed by the test, so the lack of a focus track is what
  // leaves nothing current.
  EnvelopeTool_SelectRange(&view);
  EXPECT_EQ(Current(), nullptr);
}

}  // namespace
