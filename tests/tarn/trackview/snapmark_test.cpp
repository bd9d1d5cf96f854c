// Event snap marks: where the mark is hit, and its drag clamped to the
// event, a click that moves the cursor instead, and a cancel that puts the
// offset back. A view 400 pixels wide over 40,000 ticks (100 a pixel).
#include <gtest/gtest.h>

#include "platform/gdi/gdi_support.h"
#include "project/project.h"
#include "project/tracklist_items.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"
#include "tests/support/test_env.h"
#include "tracks/event.h"
#include "trackview/snapmark.h"
#include "trackview/trackview.h"

namespace {

// Exercises the snap mark by calling its hit test, input and drawing functions directly, with no
// window. This fixture uses a bare event without a project, while the later one builds a project
// with an undo journal so that steps can be counted and reversed. Both show 100 ticks a pixel, so
// an offset is the pointer's tick less the event's start. Whether a drag is running is asked
// without naming a view, so that state outlasts each message and every press here is closed by a
// release or a cancel.
struct SnapMarkTest : ::testing::Test {
  tKVTRACKVIEW view{};
  tKVEVENT event{};
  RECT rect{100, 50, 200, 80};  // the event from 10,000 to 20,000

  void SetUp() override {
    TrackView_InitData(&view, nullptr);
    view.paneRecords[0].rect = RECT{0, 40, 400, 200};
    view.mapWidth = 400;
    view.visibleStart = 0;
    view.visibleLength = 40'000;
    view.projectEnd = 100'000;
    event.start = 10'000;
    event.length = 10'000;
    event.markerOffset = 2'000;  // the mark at x 120
  }
  // The fixed y of 75 lies in the bottom nine rows of the event's rectangle, 71 to 79.
  void Send(UINT message, int x, WPARAM keys = 0) {
    SnapMark_Input(nullptr, &event, message, keys, MAKELPARAM(x, 75), &view);
  }
};

// The rectangle's bottom of 80 is exclusive, so row 79 is the last to hit and row 71 the first.
// With the mark at x 120 the hit columns run from 118 to 128 inclusive.
TEST_F(SnapMarkTest, TheMarkIsHitFromTwoPixelsLeftToEightRightInItsBottomNinePixels) {
  struct Case {
    int x, y, hit;
  } const cases[] = {{120, 79, 1}, {118, 79, 1}, {117, 79, 0}, {128, 79, 1}, {129, 79, 0},
                     {120, 71, 1}, {120, 70, 0}, {120, 80, 0}};
  for (const Case& c : cases) EXPECT_EQ(SnapMark_HitTest(&view, &event, &rect, c.x, c.y), c.hit) << c.x << "," << c.y;
  const RECT narrow{100, 50, 111, 80};
  EXPECT_EQ(SnapMark_HitTest(&view, &event, &narrow, 120, 79), 0) << "an event 11 pixels wide has no mark to hit";
}

TEST_F(SnapMarkTest, ADragStaysInsideTheEventAClickMovesTheCursorAndACancelRestores) {
  Send(WM_LBUTTONDOWN, 121);
  Send(WM_MOUSEMOVE, 160);
  // x 160 is tick 16,000, less the start of 10,000. The pixel between the press at 121 and the
  // mark at 120 is not carried along, or this would be 5,900.
  EXPECT_EQ(event.markerOffset, 6'000);
  Send(WM_MOUSEMOVE, 260);  // past the end
  // x 260 would give 16,000, which is held to the event's length.
  EXPECT_EQ(event.markerOffset, 10'000);
  Send(WM_MOUSEMOVE, 50);  // before the start
  // x 50 would give -5,000, which is held to 0.
  EXPECT_EQ(event.markerOffset, 0);
  Send(WM_MOUSEMOVE, 150);
  Send(WM_LBUTTONUP, 150);
  EXPECT_EQ(event.markerOffset, 5'000);
  EXPECT_FALSE(SnapMark_Dragging());

  Send(WM_LBUTTONDOWN, 151);
  Send(WM_LBUTTONUP, 151);
  // The cursor takes start plus offset, 15,000, not the 15,100 under the pointer.
  EXPECT_EQ(view.cursor, 15'000) << "a click moves the cursor to the mark";
  EXPECT_EQ(event.markerOffset, 5'000);

  Send(WM_LBUTTONDOWN, 151);
  Send(WM_MOUSEMOVE, 190);
  EXPECT_EQ(event.markerOffset, 9'000);
  Send(WM_CANCELMODE, 190);
  // Back to the offset at this press, not the 2,000 from SetUp.
  EXPECT_EQ(event.markerOffset, 5'000);
  EXPECT_FALSE(SnapMark_Dragging());
}

TEST_F(SnapMarkTest, MarksAsDrawnWithAndWithoutALineSelectedOrNot) {
  gdi_test::MemCanvas canvas(120, 40, RGB(0, 128, 0));
  view.paneRecords[0].rect = RECT{0, 0, 120, 40};
  view.mapWidth = 120;
  view.visibleLength = 12'000;
  tKVEVENT plain{}, moved{}, chosen{};
  plain.start = 500;  // offset 0: the triangle alone
  moved.start = 4'500;
  moved.markerOffset = 1'000;
  chosen.start = 8'500;
  chosen.markerOffset = 1'000;  // selected: a white line
  // The left edges match the starts at 100 ticks a pixel: 500 is x 5, 4,500 is x 45 and 8,500 is x
  // 85. An offset of 1,000 puts the line ten pixels further, at x 55 and x 95.
  const RECT a{5, 5, 35, 35}, b{45, 5, 75, 35}, c{85, 5, 115, 35};
  SnapMark_Draw(canvas.dc, &view, &plain, &a, FALSE);
  SnapMark_Draw(canvas.dc, &view, &moved, &b, FALSE);
  SnapMark_Draw(canvas.dc, &view, &chosen, &c, TRUE);
  EXPECT_EQ(canvas.at(55, 10), RGB(0, 0, 0)) << "the line across an unselected event";
  EXPECT_EQ(canvas.at(95, 10), RGB(255, 255, 255)) << "the line across a selected one";
  EXPECT_EQ(canvas.at(5, 10), RGB(0, 128, 0)) << "offset 0 draws no line";
  EXPECT_EQ(canvas.at(5, 33), RGB(0, 0, 0)) << "the triangle's outline";
  gdi_test::ExpectGolden("snapmarks", canvas);
}

// Over a project: a drag of the mark is one step that Undo and Redo
// reverse; a click none.
struct SnapMarkUndoTest : ::testing::Test {
  tKVTRACKVIEW view{};
  tKVPROJECT* project = nullptr;
  tKVEVENT* event = nullptr;
  // As a member it is destroyed after TearDown, so the directory object outlives the project whose
  // journal uses it.
  tarn_test::TempDir dir;
  void SetUp() override {
    TrackView_InitData(&view, nullptr);
    project = Project_Create();
    ASSERT_NE(project, nullptr);
    // The project's journal is replaced by one that writes to the temporary directory.
    UndoJournal_Destroy(project);
    ASSERT_EQ(UndoJournal_Create(project, dir.winPath().c_str()), S_OK);
    tKVTRACK* track = nullptr;
    ASSERT_EQ(Project_AddTrackAt(&track, project, KVSTREAM_AUDIO, -1, u"T"), S_OK);
    ASSERT_EQ(Event_CreateSimple(&event, project, track, 10'000, 10'000), S_OK);
    view.project = project;
    view.paneRecords[0].rect = RECT{0, 40, 400, 200};
    view.mapWidth = 400;
    view.visibleLength = 40'000;
    view.projectEnd = 100'000;
  }
  void TearDown() override { Project_Destroy(project, 0); }
  void Send(UINT message, int x) { SnapMark_Input(nullptr, event, message, 0, MAKELPARAM(x, 75), &view); }
  tKVUNDOJOURNAL* J() { return Project_GetUndoManager(project); }
};

// The new event has offset 0, so its mark is at x 100, where both presses land.
TEST_F(SnapMarkUndoTest, ADragIsOneStepThatUndoAndRedoReverseAndAClickNone) {
  Send(WM_LBUTTONDOWN, 100);
  Send(WM_LBUTTONUP, 100);
  // Zero also shows that adding the track and event in SetUp recorded no step.
  EXPECT_EQ(UndoFile_GetStepCount(&J()->undo), 0u);
  Send(WM_LBUTTONDOWN, 100);
  Send(WM_MOUSEMOVE, 130);
  Send(WM_MOUSEMOVE, 140);
  Send(WM_LBUTTONUP, 140);
  EXPECT_EQ(event->markerOffset, 4'000);
  EXPECT_EQ(UndoFile_GetStepCount(&J()->undo), 1u);
  ASSERT_EQ(UndoJournal_MoveStep(J(), &J()->undo, &J()->redo, nullptr), S_OK);
  // Undo returns to 0 and not to the 3,000 of the first move, so the moves in between are not
  // recorded.
  EXPECT_EQ(event->markerOffset, 0);
  // Redo is the same call with the two files swapped.
  ASSERT_EQ(UndoJournal_MoveStep(J(), &J()->redo, &J()->undo, nullptr), S_OK);
  EXPECT_EQ(event->markerOffset, 4'000);
}

}  // namespace
