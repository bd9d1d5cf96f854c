// The keyframe lane's mouse on a surround-panned track: a click puts the
// cursor at a keyframe, a drag beyond the threshold moves it (kept in
// [0, visible end], Ctrl drags a copy), a cancel puts everything back, and
// the lane's menu changes types and deletes keyframes but never the last.
// Every edit is one undo step; a cancelled one leaves none.
#include <gtest/gtest.h>

#include <vector>

#include "mixer/surroundkeys.h"
#include "platform/window/menu.h"
#include "platform/window/message.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "project/buses.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "project/undo/undojournal.h"
#include "tests/support/test_env.h"
#include "tracks/envelope.h"
#include "tracks/envelope_draw.h"
#include "tracks/event.h"
#include "tracks/track.h"
#include "trackview/eventarea.h"
#include "trackview/trackview.h"

namespace {

// Feeds synthetic mouse messages and menu commands to the keyframe lane and compares the model,
// the view and the undo journal with the expected result. The fixture builds a real project and a
// view without a window; the service table supplies the lane's height to the row layout, so it and
// the preferences have to be in place before TrackView_LayoutRows runs. Mouse sends messages
// through TrackViewMouse, while the later tests call the keyframe functions directly with a
// KeyInputTestHost and a chosen hit code. Keys, PartnerTicks and Steps read the results back.
void KeyInputTest_Heights(tKVTRACKVIEW*, tKVTRACK* track, int rowPixels, int* envelope, int* keyframe) {
  *envelope = 0;
  *keyframe = static_cast<int>(TrackView_TrackKeyframeLaneHeight(track, rowPixels));
}
// The table is filled by position, so the heights callback has to stay twelfth of the thirteen
// entries. A member added ahead of it in tKVTVSERVICES needs another nullptr here.
const tKVTVSERVICES kKeyInputServices = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, nullptr, nullptr, KeyInputTest_Heights, nullptr};

// The track's keyframes with the properties the lane opens counted, and
// expanded on demand (a Shift press or double-click then adds).
class KeyInputTestHost final : public SurroundKeyHost {
 public:
  explicit KeyInputTestHost(tKVTRACK* track) : track_(track) {}
  void OpenPanner(POINT) override { ++opened; }
  tKVENVELOPESET* EnvelopeSet() override { return &track_->envelopes; }
  tKVPROJECT* Project() override { return track_->project; }
  BOOL ShowsKeys() override { return TRUE; }
  BOOL Expanded() override { return expanded; }
  int opened = 0;
  BOOL expanded = FALSE;

 private:
  tKVTRACK* track_;
};

// The cast through short keeps a negative x as its 16-bit pattern: -200 becomes 0xFF38, which
// reads as -200 again once the receiver sign-extends the word. The drag beyond the left edge
// depends on this.
LPARAM At(int x, int y) { return MAKELPARAM(static_cast<WORD>(static_cast<short>(x)), static_cast<WORD>(y)); }

// A surround project with one audio track in rows 0..60 of a 400-pixel
// event area at 100 ticks a pixel (visible end 40,000); keyframes at 5,000
// and 20,000 (pixels 50 and 200).
struct EventAreaKeyInputTest : ::testing::Test {
  tKVTRACKVIEW view{};
  tKVPROJECT* project = nullptr;
  tKVTRACK* track = nullptr;
  tKVPREFS savedPrefs{};
  DWORD savedFlags = 0;
  tarn_test::TempDir dir;
  int lane = 0;

  void SetUp() override {
    savedPrefs = g_kvPrefs;
    ProjPrefs_Reset();
    g_kvPrefs.showTrackEnvelopes = TRUE;
    g_kvPrefs.showASRs = FALSE;
    // Read after the reset, so TearDown puts back the reset value. Bit 0x2 has to be set for the
    // row to get a keyframe lane.
    savedFlags = ProjPrefs_GetDword(kPrefFrameFlags1);
    ProjPrefs_SetDword(kPrefFrameFlags1, savedFlags | 0x2);
    TrackView_SetServices(&kKeyInputServices);
    project = Project_Create();
    ASSERT_NE(project, nullptr);
    // The project's journal is swapped for one in the temporary directory. That directory's object
    // is a fixture member, so it lives until after TearDown has destroyed the project.
    UndoJournal_Destroy(project);
    ASSERT_EQ(UndoJournal_Create(project, dir.winPath().c_str()), S_OK);
    project->audioConfig.props.mixerType = KVMIXER_SURROUND;
    ASSERT_EQ(Project_AddTrackAt(&track, project, KVSTREAM_AUDIO, -1, u"A"), S_OK);
    Track_SetFlags(track, 0, KVTRACKF_MINIMIZED);
    track->height = 60;
    SetKeys({5'000, 20'000});
    TrackView_InitData(&view, nullptr);
    view.project = project;
    view.paneRecords[0].rect = RECT{0, 0, 400, 100};
    view.paneRecords[0].ops = g_kvTvEventTools[5];
    view.mapWidth = 400;
    view.visibleLength = 40'000;
    view.vExtent = view.mapHeight = 100;
    // Far beyond the visible end of 40,000, so a drag that stops at 40,000 was stopped by the view
    // and not by the project's end.
    view.projectEnd = 1'000'000;
    // Two pixels: 202 to 203 and back stays a click, 202 to 230 becomes a drag.
    view.dragThresholdX = view.dragThresholdY = 2;
    TrackView_LayoutRows(&view);
    ASSERT_LT(view.rows[0].keyframeTop, view.rows[0].envelopeTop) << "no keyframe lane laid out";
    lane = (view.rows[0].keyframeTop + view.rows[0].envelopeTop) / 2;
  }
  void TearDown() override {
    TrackView_SetServices(nullptr);
    Project_Destroy(project, 0);
    ProjPrefs_SetDword(kPrefFrameFlags1, savedFlags);
    g_kvPrefs = savedPrefs;
  }
  // Replaces the three envelopes with ones that have a point at each given tick, since a keyframe
  // spans all three. The values are each envelope's default, so only positions tell the keyframes
  // apart. A failed ASSERT leaves just this helper, not the test that called it.
  void SetKeys(const std::vector<LONGLONG>& ticks) {
    for (DWORD id : {KVENV_PAN, KVENV_FRONTREAR, KVENV_CENTRE}) {
      EnvEdit_RemoveEnvelope(&track->envelopes, id);
      float min = 0, max = 0, def = 0;
      Envelope_RangeOf(id, &min, &max, &def);
      std::vector<tKVENVPOINT> points;
      for (LONGLONG t : ticks) points.push_back({t, def, KVENVCURVE_LINEAR});
      tKVENVELOPE* e = nullptr;
      ASSERT_EQ(Envelope_Create(&e, min, max, def, id, static_cast<LONG>(points.size()), points.data()), S_OK);
      ASSERT_EQ(EnvEdit_AddEnvelope(&track->envelopes, e, -1), S_OK);
    }
  }
  std::vector<LONGLONG> Keys() {
    KeyInputTestHost host(track);
    std::vector<LONGLONG> ticks;
    for (LONG i = 0, n = EnvelopeHost_GetKeyframeCount(&host); i < n; ++i) {
      LONGLONG t = 0;
      EnvelopeHost_GetKeyframe(&host, i, nullptr, &t, nullptr, nullptr, nullptr);
      ticks.push_back(t);
    }
    return ticks;
  }
  // The partner envelopes keep a point at every keyframe's tick.
  std::vector<LONGLONG> PartnerTicks(DWORD id) {
    // Goes to the stored points directly and past the keyframe interface. A missing envelope gives
    // an empty list, which fails the comparison instead of crashing.
    std::vector<LONGLONG> ticks;
    const tKVENVELOPE* e = EnvEdit_FindEnvelope(&track->envelopes, id);
    for (LONG i = 0; e && e->points && i < e->points->count; ++i)
      ticks.push_back(static_cast<const tKVENVPOINT*>(e->points->items)[i].position);
    return ticks;
  }
  DWORD Steps() { return UndoFile_GetStepCount(&Project_GetUndoManager(project)->undo); }
  LRESULT Mouse(UINT code, int x, WPARAM keys = 0) {
    return TrackViewMouse(&view, &view.paneRecords[0], code, keys, At(x, lane));
  }
};

TEST_F(EventAreaKeyInputTest, ADragMovesTheKeyframeWithinTheViewAsOneUndoStep) {
  // Reserved value in moves, so no case can drag to x = -1; other negative positions such as -200
  // remain usable.
  constexpr int kCancel = -1;
  // The expected ticks follow from the grab offset: pressing at 202 lies 2 pixels right of the
  // keyframe at 200, so letting go at 252 puts it at pixel 250, tick 25,000. Pressing at 50 and
  // ending at 300 gives 30,000, which passes the keyframe at 20,000 and so comes second in the
  // list. With Ctrl the original at 20,000 stays and the copy lands at 26,000.
  struct Case {
    const char* what;
    int from;
    std::vector<int> moves;  // kCancel ends the drag with a cancel
    WPARAM keys;
    std::vector<LONGLONG> keys_after;
    DWORD steps;
    LONGLONG cursor;  // -1: the cursor stays
  } const cases[] = {
      {"a click puts the cursor at the keyframe", 202, {203, 202}, 0, {5'000, 20'000}, 0, 20'000},
      {"a drag right keeps the grab offset", 202, {230, 252}, 0, {5'000, 25'000}, 1, -1},
      {"a drag left of the start stops at 0", 51, {20, -200}, 0, {0, 20'000}, 1, -1},
      {"a drag past the visible end stops there", 200, {300, 900}, 0, {5'000, 40'000}, 1, -1},
      {"a drag past the other keyframe reorders them", 50, {300}, 0, {20'000, 30'000}, 1, -1},
      {"a cancelled drag puts the keyframe back", 200, {260, kCancel}, 0, {5'000, 20'000}, 0, -1},
      {"Ctrl drags a copy", 200, {260}, MK_CONTROL, {5'000, 20'000, 26'000}, 1, -1},
      {"a cancelled copy is gone", 200, {260, kCancel}, MK_CONTROL, {5'000, 20'000}, 0, -1},
  };
  for (const Case& c : cases) {
    SetKeys({5'000, 20'000});
    // Outside the visible 40,000 ticks, so no click in the view can set this value by chance and a
    // moved cursor shows.
    view.cursor = 90'000;
    const DWORD before = Steps();
    EXPECT_NE(Mouse(WM_LBUTTONDOWN, c.from, c.keys | MK_LBUTTON), 0) << c.what;
    bool cancelled = false;
    for (int x : c.moves) {
      if (x == kCancel) {
        EXPECT_NE(Mouse(KVTV_INPUT_CANCEL, 0), 0) << c.what;
        cancelled = true;
      } else {
        EXPECT_NE(Mouse(WM_MOUSEMOVE, x, c.keys | MK_LBUTTON), 0) << c.what;
      }
    }
    if (!cancelled) {
      EXPECT_NE(Mouse(WM_LBUTTONUP, c.moves.back(), c.keys), 0) << c.what;
    }
    // The keyframe drag state and the view's general drag mode are separate, and both have to be
    // cleared after a release and after a cancel.
    EXPECT_FALSE(TrackView_KeyframeDragActive(&view)) << c.what;
    EXPECT_EQ(view.dragMode, 0) << c.what;
    EXPECT_EQ(Keys(), c.keys_after) << c.what;
    // Moving the keyframe has to take the partner envelope's point along; otherwise the three
    // envelopes no longer share their ticks.
    EXPECT_EQ(PartnerTicks(KVENV_FRONTREAR), c.keys_after) << c.what;
    EXPECT_EQ(Steps() - before, c.steps) << c.what;
    EXPECT_EQ(view.cursor, c.cursor < 0 ? 90'000 : c.cursor) << c.what;
  }
}

TEST_F(EventAreaKeyInputTest, UndoPutsADraggedKeyframeBackAndRedoMovesItAgain) {
  tKVUNDOJOURNAL* journal = Project_GetUndoManager(project);
  Mouse(WM_LBUTTONDOWN, 200, MK_LBUTTON);
  Mouse(WM_MOUSEMOVE, 300, MK_LBUTTON);
  Mouse(WM_LBUTTONUP, 300);
  ASSERT_EQ(Keys(), (std::vector<LONGLONG>{5'000, 30'000}));
  // The step moves from the first stack given to the second, so undo passes undo then redo, and
  // the redo below swaps them.
  ASSERT_EQ(UndoJournal_MoveStep(journal, &journal->undo, &journal->redo, nullptr), S_OK);
  EXPECT_EQ(Keys(), (std::vector<LONGLONG>{5'000, 20'000}));
  EXPECT_EQ(PartnerTicks(KVENV_CENTRE), (std::vector<LONGLONG>{5'000, 20'000}));
  ASSERT_EQ(UndoJournal_MoveStep(journal, &journal->redo, &journal->undo, nullptr), S_OK);
  EXPECT_EQ(Keys(), (std::vector<LONGLONG>{5'000, 30'000}));
}

TEST_F(EventAreaKeyInputTest, PressesOutsideAKeyframeAddOnlyInAnExpandedHost) {
  KeyInputTestHost host(track);
  const LPARAM between = At(120, lane);
  // Collapsed: the press is left to the time selection; nothing is added.
  EXPECT_EQ(TrackView_KeyframeInput(&view, &host, KVTVKEYHIT_LANE, WM_LBUTTONDOWN, MK_SHIFT, between), 0);
  EXPECT_EQ(TrackView_KeyframeCommand(&view, &host, KVCMD_KEYFRAME_ADD, 120, MK_SHIFT), FALSE);
  EXPECT_EQ(Keys().size(), 2u);
  // Expanded: Shift, a double-click or the menu's Add each add one, in a
  // step of its own.
  host.expanded = TRUE;
  const DWORD before = Steps();
  EXPECT_NE(TrackView_KeyframeInput(&view, &host, KVTVKEYHIT_LANE, WM_LBUTTONDOWN, MK_SHIFT, between), 0);
  EXPECT_NE(TrackView_KeyframeInput(&view, &host, KVTVKEYHIT_LANE, WM_LBUTTONDBLCLK, 0, At(300, lane)), 0);
  EXPECT_TRUE(TrackView_KeyframeCommand(&view, &host, KVCMD_KEYFRAME_ADD, 350, MK_SHIFT));
  // Pixels 120, 300 and 350 become 12,000, 30,000 and 35,000, and the new keyframes are sorted in
  // among the old ones.
  EXPECT_EQ(Keys(), (std::vector<LONGLONG>{5'000, 12'000, 20'000, 30'000, 35'000}));
  EXPECT_EQ(Steps() - before, 3u);
  // A plain press in an expanded lane adds nothing.
  EXPECT_EQ(TrackView_KeyframeInput(&view, &host, KVTVKEYHIT_LANE, WM_LBUTTONDOWN, 0, between), 0);
  EXPECT_EQ(Keys().size(), 5u);
}

TEST_F(EventAreaKeyInputTest, ADoubleClickOnAKeyframeOpensItsPropertiesAndAPressSelectsIt) {
  KeyInputTestHost host(track);
  ASSERT_EQ(TrackView_KeyframeHitTest(&view, &host, 200), KVTVKEYHIT_KEYFRAME);
  EXPECT_NE(TrackView_KeyframeInput(&view, &host, KVTVKEYHIT_KEYFRAME, WM_LBUTTONDBLCLK, 0, At(200, lane)), 0);
  EXPECT_EQ(host.opened, 1);
  EXPECT_EQ(view.dragMode, 0);
  // A press selects it alone and makes it the current keyframe.
  const BOOL on = TRUE;
  // Keyframe 0 is selected beforehand, so the press on keyframe 1 has a selection to take away.
  EnvelopeHost_SetKey(&host, 0, nullptr, nullptr, &on, nullptr);
  EXPECT_NE(TrackView_KeyframeInput(&view, &host, KVTVKEYHIT_KEYFRAME, WM_LBUTTONDOWN, 0, At(200, lane)), 0);
  // Both start at the opposite of the expected value, so a read that writes nothing fails the
  // checks.
  BOOL first = TRUE, second = FALSE;
  EnvelopeHost_GetKeyframe(&host, 0, nullptr, nullptr, &first, nullptr, nullptr);
  EnvelopeHost_GetKeyframe(&host, 1, nullptr, nullptr, &second, nullptr, nullptr);
  EXPECT_FALSE(first);
  EXPECT_TRUE(second);
  EXPECT_EQ(EnvelopeHost_GetCurrent(&host), 1);
  EXPECT_NE(TrackView_KeyframeInput(&view, &host, 0, KVTV_INPUT_CANCEL, 0, 0), 0);
  EXPECT_EQ(host.opened, 1);
}

TEST_F(EventAreaKeyInputTest, TheMenuChangesTypesAndNeverDeletesTheLastKeyframe) {
  KeyInputTestHost host(track);
  // The lane's menu items, as the menu resource lists them.
  auto menu = [] {
    // Each call makes a fresh menu, so ticks and greying from an earlier preparation do not carry
    // over. The caller destroys it.
    HMENU m = CreatePopupMenu();
    AppendMenuW(m, MF_STRING, KVCMD_KEYFRAME_ADD, u"Add &Keyframe");
    for (UINT id = KVTVKEYCMD_LINEAR; id <= KVTVKEYCMD_SMOOTH; ++id) AppendMenuW(m, MF_STRING, id, u"type");
    AppendMenuW(m, MF_STRING, KVCMD_KEYFRAME_DELETE, u"&Delete");
    return m;
  };
  // The id has to be in the menu: for a missing item GetMenuState returns -1, in which every flag
  // bit is set.
  auto greyed = [](HMENU m, UINT id) { return (GetMenuState(m, id, MF_BYCOMMAND) & MF_GRAYED) != 0; };
  auto checked = [](HMENU m, UINT id) { return (GetMenuState(m, id, MF_BYCOMMAND) & MF_CHECKED) != 0; };

  ASSERT_EQ(TrackView_KeyframeHitTest(&view, &host, 200), KVTVKEYHIT_KEYFRAME);
  const DWORD before = Steps();
  // A type command is KVTVKEYCMD_LINEAR plus the type, and x = 200 names the second keyframe.
  EXPECT_TRUE(TrackView_KeyframeCommand(&view, &host, KVTVKEYCMD_LINEAR + kKeyframeSlow, 200, 0));
  LONG type = -1;
  EnvelopeHost_GetKeyframe(&host, 1, &type, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(type, kKeyframeSlow);
  HMENU onKey = menu();
  TrackView_PrepareKeyframeMenu(&view, &host, KVTVKEYHIT_KEYFRAME, onKey);
  EXPECT_TRUE(checked(onKey, KVTVKEYCMD_LINEAR + kKeyframeSlow));
  EXPECT_FALSE(checked(onKey, KVTVKEYCMD_LINEAR));
  EXPECT_FALSE(greyed(onKey, KVCMD_KEYFRAME_DELETE));
  DestroyMenu(onKey);

  EXPECT_TRUE(TrackView_KeyframeCommand(&view, &host, KVCMD_KEYFRAME_DELETE, 200, 0));
  EXPECT_EQ(Keys(), std::vector<LONGLONG>{5'000});
  EXPECT_EQ(PartnerTicks(KVENV_CENTRE), std::vector<LONGLONG>{5'000});
  EXPECT_EQ(Steps() - before, 2u);

  // The last keyframe: Delete is greyed and does nothing.
  ASSERT_EQ(TrackView_KeyframeHitTest(&view, &host, 50), KVTVKEYHIT_KEYFRAME);
  HMENU last = menu();
  TrackView_PrepareKeyframeMenu(&view, &host, KVTVKEYHIT_KEYFRAME, last);
  EXPECT_TRUE(greyed(last, KVCMD_KEYFRAME_DELETE));
  DestroyMenu(last);
  EXPECT_FALSE(TrackView_KeyframeCommand(&view, &host, KVCMD_KEYFRAME_DELETE, 50, 0));
  EXPECT_EQ(Keys(), std::vector<LONGLONG>{5'000});
  EXPECT_EQ(Steps() - before, 2u);

  // In the lane without a keyframe the types are greyed and Add is the default.
  ASSERT_EQ(TrackView_KeyframeHitTest(&view, &host, 300), KVTVKEYHIT_LANE);
  HMENU inLane = menu();
  TrackView_PrepareKeyframeMenu(&view, &host, KVTVKEYHIT_LANE, inLane);
  for (UINT id = KVTVKEYCMD_LINEAR; id <= KVTVKEYCMD_SMOOTH; ++id) EXPECT_TRUE(greyed(inLane, id)) << id;
  EXPECT_TRUE(greyed(inLane, KVCMD_KEYFRAME_DELETE));
  // GMDI_USEDISABLED is needed because Add is greyed for this collapsed host; without it a
  // disabled default item is passed over and the result is -1. FALSE asks for the item's id, not
  // its position.
  EXPECT_EQ(GetMenuDefaultItem(inLane, FALSE, GMDI_USEDISABLED), KVCMD_KEYFRAME_ADD);
  EXPECT_TRUE(greyed(inLane, KVCMD_KEYFRAME_ADD)) << "a collapsed host cannot add from the menu";
  DestroyMenu(inLane);
  host.expanded = TRUE;
  HMENU expanded = menu();
  TrackView_PrepareKeyframeMenu(&view, &host, KVTVKEYHIT_LANE, expanded);
  EXPECT_FALSE(greyed(expanded, KVCMD_KEYFRAME_ADD));
  DestroyMenu(expanded);
  EXPECT_FALSE(TrackView_KeyframeCommand(&view, &host, KVTVKEYCMD_LINEAR, 300, 0));
}

}  // namespace
