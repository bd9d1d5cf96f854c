// The bus rows' pane: its height against the room left, the row under a
// point, its hit codes (splitter, rows, the space below, the selection's
// edge zones), the splitter's click and double-click, clicks that move the
// cursor (seeking only below the rows), the bus commands on envelopes and
// rows, and the shown-envelope masks.
#include <gtest/gtest.h>

#include <memory>

#include "mixer/busenvelopes.h"
#include "prefs/prefs.h"
#include "project/projcurrent.h"
#include "project/buses.h"
#include "tests/tarn/playback/busmodel_fixture.h"
#include "tests/tarn/shell/shell_support.h"
#include "tracks/envelope.h"
#include "tracks/envelope_shown.h"
#include "trackview/busheader.h"
#include "trackview/trackview.h"

namespace {

// Runs the bus pane's layout, hitTest and input entries, and the bus commands, on a view whose
// rectangles and scale the fixture fixes. Hit stores the code under the mouse in the view and
// Mouse then hands a message to the pane, so each press follows a Hit at the same point. Outcomes
// are read from the preferences, the view's cursor and selection, the bus area's state, the
// envelope sets and the undo step count. The two globals here stand behind the service and query
// callbacks: one switches the bus tracks on or off, the other counts seeks.
BOOL g_baShow = TRUE;
BOOL BaShowService() { return g_baShow; }

int g_baSeeks = 0;
void BaSeek(tKVTRACKVIEW*, LONGLONG) { ++g_baSeeks; }
// Only the seek entry is filled in, so a seek is counted and the other queries stay null.
const tKVTVQUERYOPS kBaQueries{nullptr, nullptr, BaSeek, nullptr, nullptr, nullptr, nullptr, nullptr};

// Value-initialisation leaves every other service null; a static table is built from this because
// the view code is given its address.
tKVTVSERVICES BaServices() {
  tKVTVSERVICES s{};
  s.showBusTracks = BaShowService;
  return s;
}
const tKVTVSERVICES kBaServices = BaServices();

// Main bus, two audio buses and an FX bus; the event area from x 265 at
// 1,000 ticks per pixel, the rows' pane from y 100 to 400 below it.
class BusAreaTest : public busfix::BusModelTest {
 protected:
  void SetUp() override {
    BusModelTest::SetUp();
    shell_ = std::make_unique<shell_test::ShellFixture>();
    Project_SetCurrent(project);
    BusEnvHolder_InstallNodeKind();
    TrackView_SetServices(&kBaServices);
    g_baShow = TRUE;
    g_baSeeks = 0;
    // The tests write this preference directly or through the splitter, so the old value is kept
    // for TearDown.
    savedHeight_ = g_kvPrefs.busTrackRulerHeight;
    for (int i = 0; i < 2; ++i) ASSERT_EQ(ProjectAddBus(project, KVBUS_AUDIO, nullptr, nullptr, FALSE), S_OK);
    ASSERT_EQ(ProjectAddBus(project, KVBUS_EFFECT, nullptr, nullptr, FALSE), S_OK);
    view = std::make_unique<tKVTRACKVIEW>();
    TrackView_InitData(view.get(), nullptr);
    view->project = project;
    view->queries = &kBaQueries;
    view->projectEnd = 100'000'000;
    // 435,000 ticks over 435 pixels: x 300 is 35 pixels into the pane and so stands for 35,000
    // ticks.
    view->visibleLength = 435'000;
    view->mapWidth = 435;
    view->tool = 5;
    view->paneRecords[KVTV_PANE_EVENTS].rect = RECT{265, 0, 700, 100};
    view->paneRecords[KVTV_PANE_TRACKLIST].rect = RECT{0, 0, 265, 400};
    pane = view->panes[KVTV_PANE_BUSES];
    pane->ops = &g_kvTvBusAreaPane;
    pane->rect = RECT{265, 100, 700, 400};
    pane->width = 435;
    pane->height = 300;
    // Gives each row its place; the tests take their y values from the holders' layouts instead of
    // fixed numbers.
    TrackView_LayoutBusRows(view.get());
  }
  void TearDown() override {
    g_kvPrefs.busTrackRulerHeight = savedHeight_;
    // The shown-envelope masks are global, and the volume test changes them, so all kinds are
    // shown again for the next test.
    Envelope_SetShownMasks(0xFFFFFFFFu, 0xFFFFFFFFu);
    BusArea_Free(view.get());
    Project_FreeBusAttachments(project);
    BusEnvHolder_UninstallNodeKind();
    TrackView_SetServices(nullptr);
    Project_SetCurrent(nullptr);
    shell_.reset();
    BusModelTest::TearDown();
  }
  DWORD Hit(int x, int y) {
    view->hotCode = pane->id | pane->ops->hitTest(view.get(), pane, x, y);
    return view->hotCode & 0xFFFF;
  }
  void Mouse(UINT msg, WPARAM keys, int x, int y) { pane->ops->input(view.get(), pane, msg, keys, MAKELPARAM(x, y)); }
  // Rows follow the bus area's list: 0 is the main bus, 1 and 2 the audio buses, 3 the FX bus.
  tKVBUSENVHOLDER* Holder(int i) { return BusEnvHolder_Get(BusArea_State(view.get())->buses[static_cast<size_t>(i)]); }

  std::unique_ptr<shell_test::ShellFixture> shell_;
  std::unique_ptr<tKVTRACKVIEW> view;
  tKVTVPANE* pane = nullptr;
  LONG savedHeight_ = 0;
};

TEST_F(BusAreaTest, ThePaneTakesItsHeightPlusFiveShrinksWhenShortAndVanishesBelowTheLeast) {
  // The least height is asked for, not written out, so the cases near it stay right if it changes.
  const int least = TrackView_BusAreaMinHeight();
  struct Case {
    const char* what;
    LONG setting;
    int available;
    BOOL shown;
    // The expected height includes 5 pixels for the splitter: a setting of 100 gives 105. That
    // needs 106 pixels of room; with 105 the pane drops to 99.
    int height;
  } const cases[] = {
      {"room to spare", 100, 400, TRUE, 105},
      {"exactly the height and the splitter", 100, 106, TRUE, 105},
      {"one pixel short", 100, 105, TRUE, 99},
      {"short of the least", 100, least + 5, TRUE, 0},
      {"switched off", 100, 400, FALSE, 0},
      {"a setting below the least is raised", 1, 400, TRUE, least + 5},
  };
  for (const Case& c : cases) {
    g_kvPrefs.busTrackRulerHeight = c.setting;
    g_baShow = c.shown;
    RECT remaining{265, 50, 700, 50 + c.available};
    // A fresh pane record is laid out, so the fixture's own pane keeps its rectangle.
    tKVTVPANE p{};
    g_kvTvBusAreaPane.layout(view.get(), &p, &remaining);
    EXPECT_EQ(p.height, c.height) << c.what;
    // The pane sits at the bottom and the rest is handed back: with 400 pixels from y 50 and a
    // height of 105, its top and the new end of the remaining space are both 345. At height 0
    // nothing is taken.
    EXPECT_EQ(p.rect.top, 50 + c.available - c.height) << c.what;
    EXPECT_EQ(remaining.bottom, 50 + c.available - c.height) << c.what;
    EXPECT_EQ(p.rect.left, 265) << c.what;
  }
}

TEST_F(BusAreaTest, TheRowUnderAPointAndTheHitCodes) {
  tKVBUSENVHOLDER* first = Holder(0);
  ASSERT_NE(first, nullptr);
  const int rowTop = first->layout->top;
  // The pane starts at y 100 and the first row 6 pixels below that.
  EXPECT_EQ(rowTop, 106);
  EXPECT_EQ(TrackView_BusIndexAtY(view.get(), rowTop), 0);
  EXPECT_EQ(TrackView_BusIndexAtY(view.get(), Holder(1)->layout->top), 1);
  EXPECT_EQ(TrackView_BusIndexAtY(view.get(), 99), KVBA_INDEX_ABOVE);
  // 400 is the pane's bottom edge, which already counts as outside, so it gives BELOW and not
  // NONE.
  EXPECT_EQ(TrackView_BusIndexAtY(view.get(), 400), KVBA_INDEX_BELOW);

  EXPECT_EQ(Hit(400, 101), KVBA_HIT_SPLITTER);
  EXPECT_EQ(Hit(400, rowTop + 3), KVBA_HIT_ROW);
  EXPECT_EQ(view->hotBusIndex, 0);
  const int below = Holder(3)->layout->bottom;
  // There must be free space inside the pane under the last row, or the next point would not test
  // the empty area.
  ASSERT_LT(below, 399);
  EXPECT_EQ(Hit(400, below + 1), KVBA_HIT_EMPTY);
  EXPECT_EQ(view->hotBusIndex, -1);
  EXPECT_EQ(TrackView_BusIndexAtY(view.get(), below + 1), KVBA_INDEX_NONE);

  // Edge zones: 4 pixels (4,000 ticks) either side, a third of a short selection.
  view->cursor = 100'000;
  // The selection runs from 100,000 to 150,000, which is x 265 + 100 to 265 + 150. Offsets 97 and
  // 103 are 3 pixels from its start and hit the edge; 105 is 5 pixels away and hits the row.
  view->selection = 50'000;
  const int y = rowTop + 3;
  EXPECT_EQ(Hit(265 + 97, y), KVBA_HIT_SELSTART);
  EXPECT_EQ(Hit(265 + 103, y), KVBA_HIT_SELSTART);
  EXPECT_EQ(Hit(265 + 105, y), KVBA_HIT_ROW);
  EXPECT_EQ(Hit(265 + 147, y), KVBA_HIT_SELEND);
  EXPECT_EQ(Hit(265 + 153, y), KVBA_HIT_SELEND);
  // The edges now lie at offsets 100 and 106. Offset 101 is one pixel from the start, 105 one from
  // the end, and 103 is 3 from both, outside either 2-pixel zone.
  view->selection = 6'000;  // zones of 2,000 ticks: they never overlap
  EXPECT_EQ(Hit(265 + 101, y), KVBA_HIT_SELSTART);
  EXPECT_EQ(Hit(265 + 103, y), KVBA_HIT_ROW);
  EXPECT_EQ(Hit(265 + 105, y), KVBA_HIT_SELEND);
}

TEST_F(BusAreaTest, ASplitterClickChangesNothingAndADoubleClickTogglesOneRowAndMinimized) {
  g_kvPrefs.busTrackRulerHeight = 120;
  // y 102 lies in the band above the first row, so the press that follows lands on the splitter.
  Hit(400, 102);
  Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 400, 102);
  Mouse(WM_LBUTTONUP, 0, 400, 102);
  EXPECT_EQ(g_kvPrefs.busTrackRulerHeight, 120);
  EXPECT_EQ(view->dragMode, 0);

  Hit(400, 102);
  Mouse(WM_LBUTTONDBLCLK, MK_LBUTTON, 400, 102);
  // The pane's height with its splitter now equals one row plus 7 pixels; for a row of 48 the
  // setting would be 50.
  EXPECT_EQ(g_kvPrefs.busTrackRulerHeight + 5, Holder(0)->rowHeight + 7);
  Holder(0)->minimized = 1;
  Hit(400, 102);
  Mouse(WM_LBUTTONDBLCLK, MK_LBUTTON, 400, 102);
  // With the first row minimized the same double-click ends at 31 pixels in all, a setting of 26.
  EXPECT_EQ(g_kvPrefs.busTrackRulerHeight + 5, 31);
}

TEST_F(BusAreaTest, AClickBelowTheRowsSeeksAPlayingTransportAndAClickOnARowDoesNot) {
  view->state |= KVTVS_PLAYING;
  struct Case {
    const char* what;
    // Not a coordinate but a choice: 0 takes a point in the second row, 1 a point below the last
    // row.
    int y;
    int seeks;
    // The second case expects bus 1 because a click below the rows leaves the focus where the
    // first case put it, so the order of the cases matters.
    int focused;
  } const cases[] = {
      {"on the second row", 0, 0, 1},
      {"below the rows", 1, 1, 1},
  };
  for (const Case& c : cases) {
    g_baSeeks = 0;
    const int y = c.y == 0 ? Holder(1)->layout->top + 3 : Holder(3)->layout->bottom + 2;
    Hit(300, y);
    Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 300, y);
    Mouse(WM_LBUTTONUP, 0, 300, y);
    EXPECT_EQ(view->cursor, 35'000) << c.what;
    EXPECT_EQ(g_baSeeks, c.seeks) << c.what;
    EXPECT_EQ(BusArea_State(view.get())->focusedBus, c.focused) << c.what;
    // Put back to 0 so that the next case shows that its own click moves the cursor.
    view->cursor = 0;
  }
}

TEST_F(BusAreaTest, ADragAcrossTheRowsSelectsTime) {
  const int y = Holder(1)->layout->top + 3;
  Hit(300, y);
  Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 300, y);
  // The distance is built from the view's threshold, so it starts a drag whatever that value is; a
  // threshold of 4 would give 52 pixels and a length of 52,000 ticks.
  Mouse(WM_MOUSEMOVE, MK_LBUTTON, 300 + 3 * view->dragThresholdX + 40, y);
  Mouse(WM_LBUTTONUP, 0, 300 + 3 * view->dragThresholdX + 40, y);
  LONGLONG start = 0, length = 0;
  TrackView_GetTimeSelection(view.get(), &start, &length);
  EXPECT_EQ(start, 35'000);
  EXPECT_EQ(length, (3 * view->dragThresholdX + 40) * 1000);
}

// Volume on a bus: inserted as one step, hidden kinds shown first, a shown
// one removed as another step; both undo.
TEST_F(BusAreaTest, TheVolumeCommandInsertsAndRemovesTheBusEnvelopeAsOneStepEach) {
  IKVMixerIn* bus = BusArea_State(view.get())->buses[1];
  tKVENVELOPESET* set = &Holder(1)->envelopes;
  // Volume starts hidden, so the insert also has to make the kind visible again.
  Envelope_SetShown(KVENV_VOLUME, FALSE);
  const DWORD before = Steps();
  EXPECT_EQ(TrackView_BusCommand(view.get(), pane, 41650, 0, bus), 0);
  EXPECT_EQ(Steps(), before + 1);
  EXPECT_TRUE(Envelope_IsShown(KVENV_VOLUME, nullptr));
  tKVENVELOPE* volume = EnvEdit_FindEnvelope(set, KVENV_VOLUME);
  ASSERT_NE(volume, nullptr);
  EXPECT_FLOAT_EQ(volume->max, 2.0f);
  EXPECT_FLOAT_EQ(volume->def, 1.0f);
  // The same command removes the envelope this time, because the bus now has one and it is shown.
  EXPECT_EQ(TrackView_BusCommand(view.get(), pane, 41650, 0, bus), 0);
  EXPECT_EQ(EnvEdit_FindEnvelope(set, KVENV_VOLUME), nullptr);
  EXPECT_EQ(Steps(), before + 2);

  Step(true);
  // The bus and its holder are looked up again after each undo; the pointers taken at the start
  // are not used past this point.
  IKVMixerIn* back = Project_GetAudioBus(project, 0);
  ASSERT_NE(BusEnvHolder_Get(back), nullptr);
  EXPECT_NE(EnvEdit_FindEnvelope(&BusEnvHolder_Get(back)->envelopes, KVENV_VOLUME), nullptr);
  Step(true);
  back = Project_GetAudioBus(project, 0);
  EXPECT_EQ(EnvEdit_FindEnvelope(&BusEnvHolder_Get(back)->envelopes, KVENV_VOLUME), nullptr);
}

TEST_F(BusAreaTest, VideoIdsMakeNothingAndIdsOutsideTheTableAreRefused) {
  IKVMixerIn* bus = BusArea_State(view.get())->buses[1];
  tKVENVELOPESET* set = &Holder(1)->envelopes;
  // S_FALSE is still a success code, so a caller that tests only for failure sees none, although
  // no envelope was added.
  EXPECT_EQ(Bus_InsertEnvelope(project, bus, set, 32), S_FALSE);
  EXPECT_EQ(Bus_InsertEnvelope(project, bus, set, 64), S_FALSE);
  EXPECT_EQ(Bus_InsertEnvelope(project, bus, set, 31), E_INVALIDARG);
  EXPECT_EQ(Bus_InsertEnvelope(project, bus, set, 100), E_INVALIDARG);
  // The list may never have been created, so a null pointer counts as empty too.
  EXPECT_TRUE(!set->envelopes || set->envelopes->count == 0);
}

TEST(EnvelopeShown, MasksShareBitsByIdAndThePanTripleGoesTogether) {
  Envelope_SetShownMasks(0xFFFFFFFFu, 0xFFFFFFFFu);
  Envelope_SetShown(1, FALSE);
  // Hiding id 1 also hides 2 and 30, its pan partners, and 33, which shares its bit.
  for (DWORD id : {1u, 2u, 30u, 33u}) EXPECT_FALSE(Envelope_IsShown(id, nullptr)) << id;
  EXPECT_TRUE(Envelope_IsShown(0, nullptr));
  Envelope_SetShown(33, TRUE);
  EXPECT_TRUE(Envelope_IsShown(1, nullptr));
  // Showing 33 brings back id 1 through the shared bit, but does not spread to the partner 2.
  EXPECT_FALSE(Envelope_IsShown(2, nullptr));
  // Ids 0, 32 and 64 share one bit, so hiding the last hides the other two.
  Envelope_SetShown(64, FALSE);
  EXPECT_FALSE(Envelope_IsShown(0, nullptr));
  EXPECT_FALSE(Envelope_IsShown(32, nullptr));
  Envelope_SetShown(70, FALSE);
  EXPECT_FALSE(Envelope_IsShown(70, nullptr));
  EXPECT_TRUE(Envelope_IsShown(71, nullptr));
  tKVENVELOPE fx{};
  // Id 130 is decided by the envelope's own hidden flag and not by the masks; without an envelope
  // it counts as hidden.
  EXPECT_TRUE(Envelope_IsShown(130, &fx));
  fx.flags = KVENVF_HIDDEN;
  EXPECT_FALSE(Envelope_IsShown(130, &fx));
  EXPECT_FALSE(Envelope_IsShown(130, nullptr));
  EXPECT_FALSE(Envelope_IsShown(100, nullptr));
  // This test has no fixture to clean up after it, so it restores the global masks itself.
  Envelope_SetShownMasks(0xFFFFFFFFu, 0xFFFFFFFFu);
}

}  // namespace
