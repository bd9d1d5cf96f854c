// The keyframe lane of a surround-panned bus row: where it lies and what
// the mouse hits there, a press that selects, a drag that moves a keyframe
// with its partners as one undo step (a cancel leaves none), Delete from
// the lane's menu, and the handles painted along the lane.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "mixer/surroundkeys.h"
#include "playback/busmodel.h"
#include "platform/gdi.h"
#include "platform/window/message.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "project/buses.h"
#include "project/projcurrent.h"
#include "project/projprefs.h"
#include "tests/platform/gdi/gdi_support.h"
#include "tests/tarn/playback/busmodel_fixture.h"
#include "tests/tarn/shell/shell_support.h"
#include "tracks/envelope.h"
#include "trackview/busheader.h"
#include "trackview/eventarea.h"
#include "trackview/keyhost_bus.h"
#include "trackview/trackview.h"

namespace {

// Drives the event-area side of the bus pane directly: the fixture sets the view's rectangles and
// scale by hand, lays out the rows and gives one bus three envelopes with equal key times. The
// tests then call the pane's hitTest, input, cursor or paint entry, or the keyframe command, and
// read the outcome from the view, the envelopes, the canvas or the undo step count. The hit test
// fills view->hotCode and view->hit, so it runs before each press and command. Preferences,
// project flags, services and the current project are global, so TearDown puts them back.
tKVTVSERVICES BkServices() { return tKVTVSERVICES{}; }
const tKVTVSERVICES kBkServices = BkServices();

// A 5.1 project with two audio buses; the event area from x 265 at 1,000
// ticks per pixel, the rows' pane from y 100 to 400 below it. The first
// audio bus, mixed into the main bus, has keyframes at 50,000, 200,000 and 300,000
// (x 315, 465 and 565).
class BusKeyLaneTest : public busfix::BusModelTest {
 protected:
  void SetUp() override {
    BusModelTest::SetUp();
    shell_ = std::make_unique<shell_test::ShellFixture>();
    Project_SetCurrent(project);
    BusEnvHolder_InstallNodeKind();
    TrackView_SetServices(&kBkServices);
    // The whole struct is copied because busTrackRulerHeight is overwritten below and g_kvPrefs
    // outlives the test.
    savedPrefs_ = g_kvPrefs;
    savedFlags_ = ProjPrefs_GetDword(kPrefFrameFlags1);
    ProjPrefs_SetDword(kPrefFrameFlags1, savedFlags_ | 0x2);
    g_kvPrefs.busTrackRulerHeight = 60;
    project->audioConfig.props.mixerType = KVMIXER_SURROUND;
    project->audioConfig.props.channelCount = 6;
    for (int i = 0; i < 2; ++i) ASSERT_EQ(ProjectAddBus(project, KVBUS_AUDIO, nullptr, nullptr, FALSE), S_OK);
    view = std::make_unique<tKVTRACKVIEW>();
    TrackView_InitData(view.get(), nullptr);
    view->project = project;
    view->projectEnd = 100'000'000;
    // 435,000 ticks over 435 pixels make 1,000 ticks per pixel, so a time lies at x = 265 + ticks
    // / 1,000: 200,000 is at 265 + 200 = 465.
    view->visibleLength = 435'000;
    view->mapWidth = 435;
    view->tool = 5;
    view->dragThresholdX = view->dragThresholdY = 2;
    view->paneRecords[KVTV_PANE_EVENTS].rect = RECT{265, 0, 700, 100};
    view->paneRecords[KVTV_PANE_TRACKLIST].rect = RECT{0, 0, 265, 400};
    pane = view->panes[KVTV_PANE_BUSES];
    pane->ops = &g_kvTvBusAreaPane;
    pane->rect = RECT{265, 100, 700, 400};
    pane->width = 435;
    pane->height = 300;
    TrackView_LayoutBusRows(view.get());
    ASSERT_GE(BusArea_State(view.get())->buses.size(), 2u);
    // The rows start with the main bus; the first audio bus is keyed.
    const std::vector<IKVMixerIn*>& rows = BusArea_State(view.get())->buses;
    while (row < static_cast<int>(rows.size()) && rows[static_cast<size_t>(row)]->GetBusType() != KVBUS_AUDIO) ++row;
    // The first test also asks the row after the keyed one for a lane, so that row has to exist.
    ASSERT_LT(row + 1, static_cast<int>(rows.size()));
    bus = rows[static_cast<size_t>(row)];
    // Only a bus mixed into the main bus is panned in the room.
    project->audioConfig.props.busPorts[Bus_GetIndex(bus) - 1] = -1;
    // The keys go in before the lane is asked for: a bus without keyframes has no lane, and the
    // assertion below would end the test.
    SetKeys(bus, {50'000, 200'000, 300'000});
    ASSERT_TRUE(TrackView_GetBusKeyframeLane(view.get(), row, &lane)) << "no keyframe lane on the keyed bus";
    laneY = (lane.top + lane.bottom) / 2;
  }
  void TearDown() override {
    // The bus area and the attachments are released while the project still exists; the base
    // fixture, which supplies the project, is torn down last.
    BusArea_Free(view.get());
    Project_FreeBusAttachments(project);
    BusEnvHolder_UninstallNodeKind();
    TrackView_SetServices(nullptr);
    ProjPrefs_SetDword(kPrefFrameFlags1, savedFlags_);
    g_kvPrefs = savedPrefs_;
    Project_SetCurrent(nullptr);
    shell_.reset();
    BusModelTest::TearDown();
  }
  // Adds a pan, a front-rear and a centre envelope with points at the same times, which makes them
  // partners in a drag or a delete. It only adds, so a test that wants other keys first removes
  // the three old envelopes. A failed ASSERT leaves just this helper, not the calling test.
  void SetKeys(IKVMixerIn* b, const std::vector<LONGLONG>& ticks) {
    tKVENVELOPESET* set = BusRow_GetEnvelopeSet(b);
    ASSERT_NE(set, nullptr);
    for (DWORD id : {KVENV_PAN, KVENV_FRONTREAR, KVENV_CENTRE}) {
      float min = 0, max = 0, def = 0;
      Envelope_RangeOf(id, &min, &max, &def);
      std::vector<tKVENVPOINT> points;
      // Each point takes the default value of its envelope's range, since the tests compare times
      // and not values.
      for (LONGLONG t : ticks) points.push_back({t, def, KVENVCURVE_LINEAR});
      tKVENVELOPE* e = nullptr;
      ASSERT_EQ(Envelope_Create(&e, min, max, def, id, static_cast<LONG>(points.size()), points.data()), S_OK);
      ASSERT_EQ(EnvEdit_AddEnvelope(set, e, -1), S_OK);
    }
  }
  // Reads the point times in stored order, so a comparison also checks that the points stay
  // sorted. A missing envelope or one without points gives an empty list.
  std::vector<LONGLONG> Ticks(DWORD id) {
    std::vector<LONGLONG> ticks;
    const tKVENVELOPE* e = EnvEdit_FindEnvelope(BusRow_GetEnvelopeSet(bus), id);
    for (LONG i = 0; e && e->points && i < e->points->count; ++i)
      ticks.push_back(static_cast<const tKVENVPOINT*>(e->points->items)[i].position);
    return ticks;
  }
  DWORD Hit(int x, int y) {
    // The pane's id is combined with the hit code as the view stores it; the low 16 bits returned
    // here are the part the tests compare.
    view->hotCode = pane->id | pane->ops->hitTest(view.get(), pane, x, y);
    return view->hotCode & 0xFFFF;
  }
  // As the view does: a hit test at every message, then the pane's input.
  void Mouse(UINT msg, int x, WPARAM keys = 0) {
    // No hit test runs during a drag, so hotCode still names what was pressed even when the
    // pointer has left the keyframe or the pane, as at x 100.
    if (view->dragMode == 0) Hit(x, laneY);
    pane->ops->input(view.get(), pane, msg, keys, MAKELPARAM(x, laneY));
  }

  std::unique_ptr<shell_test::ShellFixture> shell_;
  std::unique_ptr<tKVTRACKVIEW> view;
  tKVTVPANE* pane = nullptr;
  IKVMixerIn* bus = nullptr;
  int row = 0;  // the keyed bus's row
  RECT lane{};
  int laneY = 0;
  tKVPREFS savedPrefs_{};
  DWORD savedFlags_ = 0;
};

TEST_F(BusKeyLaneTest, TheLaneLiesAtTheRowsBottomOnlyWhileTheBusShowsKeyframes) {
  RECT rect{};
  ASSERT_TRUE(TrackView_GetBusRowRect(view.get(), row, &rect));
  EXPECT_EQ(lane.bottom, rect.bottom - 1);
  EXPECT_GE(lane.top - rect.top, 24) << "the row keeps 24 pixels above its lane";
  struct Case {
    const char* what;
    int x, y;
    DWORD code;
  } const cases[] = {
      {"on a keyframe", 315, laneY, KVBA_HIT_KEYFRAME | KVTVKEYHIT_KEYFRAME},
      {"within half a handle", 317, laneY, KVBA_HIT_KEYFRAME | KVTVKEYHIT_KEYFRAME},
      {"between keyframes", 390, laneY, KVBA_HIT_KEYFRAME | KVTVKEYHIT_LANE},
      {"above the lane", 315, lane.top - 3, KVBA_HIT_ROW},
  };
  for (const Case& c : cases) EXPECT_EQ(Hit(c.x, c.y), c.code) << c.what;
  // x 466 is one pixel right of the second keyframe at 465, so the hit must also record index 1,
  // counted from 0.
  EXPECT_EQ(Hit(466, laneY), KVBA_HIT_KEYFRAME | KVTVKEYHIT_KEYFRAME);
  EXPECT_EQ(view->hit.keyframeIndex, 1);
  EXPECT_EQ(g_kvTvBusAreaPane.cursor(view.get(), pane, Hit(315, laneY)), 4u);
  // The next bus has no keyframes; in a stereo project no bus shows them.
  EXPECT_FALSE(TrackView_GetBusKeyframeLane(view.get(), row + 1, nullptr));
  // The envelopes keep their points here; the mixer type alone takes the lane away, and the same
  // spot then counts as plain row.
  project->audioConfig.props.mixerType = static_cast<EMIXERTYPE>(0);
  EXPECT_FALSE(TrackView_GetBusKeyframeLane(view.get(), row, nullptr));
  EXPECT_EQ(Hit(315, laneY), KVBA_HIT_ROW);
}

TEST_F(BusKeyLaneTest, AClickSelectsTheKeyframeAndMakesItCurrentWithoutAStep) {
  BusKeyHost host(bus);
  const DWORD before = Steps();
  // Two clicks in turn: the second has to take the selection away from the first keyframe, not add
  // to it.
  for (int x : {315, 465}) {
    Mouse(WM_LBUTTONDOWN, x, MK_LBUTTON);
    Mouse(WM_LBUTTONUP, x);
  }
  BOOL selected[3] = {};
  for (LONG i = 0; i < 3; ++i) EnvelopeHost_GetKeyframe(&host, i, nullptr, nullptr, &selected[i], nullptr, nullptr);
  EXPECT_FALSE(selected[0]) << "a collapsed lane keeps one keyframe selected";
  EXPECT_TRUE(selected[1]);
  EXPECT_FALSE(selected[2]);
  EXPECT_EQ(EnvelopeHost_GetCurrent(&host), 1);
  EXPECT_EQ(Ticks(KVENV_PAN), (std::vector<LONGLONG>{50'000, 200'000, 300'000}));
  EXPECT_EQ(Steps(), before);
  EXPECT_EQ(view->dragMode, 0);
}

TEST_F(BusKeyLaneTest, ADragMovesTheKeyframeAndItsPartnersAsOneStepAndACancelLeavesNone) {
  // Shift keeps the times off the grid: one pixel is 1,000 ticks.
  struct Case {
    const char* what;
    int to;  // -1: cancelled at x 400
    // The expected times, the same for all three envelopes. The press is at 315 on the key at
    // 50,000: x 415 is 100 pixels on and gives 150,000; x 515 gives 250,000, which now sorts after
    // 200,000; x 100 would give -165,000 and stops at 0.
    std::vector<LONGLONG> keys;
    DWORD steps;
  } const cases[] = {
      {"right", 415, {150'000, 200'000, 300'000}, 1},
      {"past the next keyframe", 515, {200'000, 250'000, 300'000}, 1},
      {"left of the start stops at 0", 100, {0, 200'000, 300'000}, 1},
      {"cancelled", -1, {50'000, 200'000, 300'000}, 0},
  };
  for (const Case& c : cases) {
    // Clears what SetUp or the previous case left, because SetKeys would otherwise add a second
    // set beside it.
    for (DWORD id : {KVENV_PAN, KVENV_FRONTREAR, KVENV_CENTRE}) EnvEdit_RemoveEnvelope(BusRow_GetEnvelopeSet(bus), id);
    SetKeys(bus, {50'000, 200'000, 300'000});
    const DWORD before = Steps();
    Mouse(WM_LBUTTONDOWN, 315, MK_LBUTTON | MK_SHIFT);
    // 15 pixels exceed the threshold of 2, so the drag is under way before the move to the final
    // place.
    Mouse(WM_MOUSEMOVE, 330, MK_LBUTTON | MK_SHIFT);
    if (c.to < 0) {
      // By now the key has been dragged 85 pixels, towards 135,000, so the cancel has a real move
      // to take back.
      Mouse(WM_MOUSEMOVE, 400, MK_LBUTTON | MK_SHIFT);
      Mouse(KVTV_INPUT_CANCEL, 400);
    } else {
      Mouse(WM_MOUSEMOVE, c.to, MK_LBUTTON | MK_SHIFT);
      Mouse(WM_LBUTTONUP, c.to, MK_SHIFT);
    }
    EXPECT_EQ(view->dragMode, 0) << c.what;
    EXPECT_FALSE(TrackView_KeyframeDragActive(view.get())) << c.what;
    EXPECT_EQ(Ticks(KVENV_PAN), c.keys) << c.what;
    EXPECT_EQ(Ticks(KVENV_FRONTREAR), c.keys) << c.what;
    EXPECT_EQ(Ticks(KVENV_CENTRE), c.keys) << c.what;
    // Two mouse moves and three changed envelopes still count as one step; the count was taken
    // after SetKeys, so the setup is not included.
    EXPECT_EQ(Steps() - before, c.steps) << c.what;
  }
}

TEST_F(BusKeyLaneTest, DeleteFromTheLanesMenuIsOneStepAndSparesTheLastKeyframe) {
  BusKeyHost host(bus);
  // Makes keyframe 1, at 200,000, the hit one before the command runs.
  Hit(465, laneY);
  const DWORD before = Steps();
  EXPECT_TRUE(TrackView_KeyframeCommand(view.get(), &host, KVCMD_KEYFRAME_DELETE, 465, 0));
  EXPECT_EQ(Ticks(KVENV_PAN), (std::vector<LONGLONG>{50'000, 300'000}));
  EXPECT_EQ(Ticks(KVENV_FRONTREAR), (std::vector<LONGLONG>{50'000, 300'000}));
  EXPECT_EQ(Steps(), before + 1);
  // Starts again with a single keyframe per envelope, the case in which Delete has to refuse and
  // return FALSE.
  for (DWORD id : {KVENV_PAN, KVENV_FRONTREAR, KVENV_CENTRE}) EnvEdit_RemoveEnvelope(BusRow_GetEnvelopeSet(bus), id);
  SetKeys(bus, {50'000});
  Hit(315, laneY);
  EXPECT_FALSE(TrackView_KeyframeCommand(view.get(), &host, KVCMD_KEYFRAME_DELETE, 315, 0));
  EXPECT_EQ(Ticks(KVENV_PAN), (std::vector<LONGLONG>{50'000}));
}

TEST_F(BusKeyLaneTest, HandlesArePaintedAlongTheLaneAtTheirKeyframes) {
  // The canvas spans the view's full 700 by 400 pixels, so the pane paints at its own coordinates
  // and GetPixel takes the same x and y as the hit tests.
  gdi_test::MemCanvas c(700, 400);
  g_kvTvBusAreaPane.paint(view.get(), pane, c.dc, &pane->rect);
  const auto black = [&](int x, int y) { return GetPixel(c.dc, x, y) == RGB(0, 0, 0); };
  for (int x : {315, 465, 565}) EXPECT_TRUE(black(x - 1, laneY) && black(x + 1, laneY)) << "a handle at " << x;
  // Both neighbours of x 390 would have to be black to count as a handle, so a single dark pixel
  // there does not fail the test.
  EXPECT_FALSE(black(389, laneY) && black(391, laneY)) << "no handle between keyframes";
}

}  // namespace
