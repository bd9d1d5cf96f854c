// Event snap marks: where the mark is hit, and its drag clamped to the
// event, a click that moves the cursor instead, and a cancel that puts the
// offset back. A view 400 pixels wide over 40,000 ticks (100 a pixel).
#include <gtest/gtest.h>

#include "tracks/event.h"
#include "trackview/snapmark.h"
#include "trackview/trackview.h"

namespace {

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
  void Send(UINT message, int x, WPARAM keys = 0) {
    SnapMark_Input(nullptr, &event, message, keys, MAKELPARAM(x, 75), &view);
  }
};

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
  EXPECT_EQ(event.markerOffset, 6'000);
  Send(WM_MOUSEMOVE, 260);  // past the end
  EXPECT_EQ(event.markerOffset, 10'000);
  Send(WM_MOUSEMOVE, 50);  // before the start
  EXPECT_EQ(event.markerOffset, 0);
  Send(WM_MOUSEMOVE, 150);
  Send(WM_LBUTTONUP, 150);
  EXPECT_EQ(event.markerOffset, 5'000);
  EXPECT_FALSE(SnapMark_Dragging());

  Send(WM_LBUTTONDOWN, 151);
  Send(WM_LBUTTONUP, 151);
  EXPECT_EQ(view.cursor, 15'000) << "a click moves the cursor to the mark";
  EXPECT_EQ(event.markerOffset, 5'000);

  Send(WM_LBUTTONDOWN, 151);
  Send(WM_MOUSEMOVE, 190);
  EXPECT_EQ(event.markerOffset, 9'000);
  Send(WM_CANCELMODE, 190);
  EXPECT_EQ(event.markerOffset, 5'000);
  EXPECT_FALSE(SnapMark_Dragging());
}

}  // namespace
