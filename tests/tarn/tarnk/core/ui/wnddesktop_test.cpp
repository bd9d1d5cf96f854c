#include <gtest/gtest.h>

#include "dlgtest_windows.h"
#include "tarnk/core/ui/desktoprect.h"

namespace {

using dlgtest::E;
using dlgtest::Edges;
using DesktopRect = dlgtest::WindowTest;

TEST_F(DesktopRect, ForceMovesEachSideInsideTheMarginsWithoutResizing) {
  struct Case {
    RECT in;
    Edges out;
  } cases[] = {
      {{100, 100, 300, 200}, {100, 100, 300, 200}},     // inside: untouched
      {{-50, 100, 150, 200}, {10, 100, 210, 200}},      // left
      {{1200, 100, 1400, 200}, {1070, 100, 1270, 200}}, // right
      {{100, -20, 300, 80}, {100, 5, 300, 105}},        // top
      {{100, 950, 300, 1050}, {100, 889, 300, 989}},    // bottom, above the task bar
      {{-100, 0, 1400, 50}, {10, 5, 1510, 55}},         // wider than the area: left side wins
      {{50, -10, 150, 1100}, {50, 5, 150, 1115}},       // taller: top side wins
      {{2000, 2000, 2100, 2050}, {1170, 939, 1270, 989}},  // on no monitor: the primary one
  };
  for (const Case& c : cases) {
    RECT r = c.in;
    KvForceRectOntoDesktop(&r, 10, 5);
    EXPECT_EQ(E(r), c.out) << "from " << ::testing::PrintToString(E(c.in));
  }
  KvForceRectOntoDesktop(nullptr, 0, 0);
}

TEST_F(DesktopRect, PopupGoesDiagonallyTowardTheCentre) {
  // The work area's centre is (640, 497).
  struct Case {
    RECT anchor;
    Edges out;
  } cases[] = {
      {{100, 100, 140, 120}, {140, 120, 340, 170}},      // upper left: below and right
      {{1100, 100, 1140, 120}, {900, 120, 1100, 170}},   // upper right: below and left
      {{100, 800, 140, 820}, {140, 750, 340, 800}},      // lower left: above and right
      {{1100, 800, 1140, 820}, {900, 750, 1100, 800}},   // lower right: above and left
      {{620, 477, 660, 517}, {660, 517, 860, 567}},      // centred: counts as upper left
      {{0, 970, 20, 994}, {20, 920, 220, 970}},          // lower left corner
  };
  for (const Case& c : cases) {
    RECT popup{7, 7, 207, 57};
    KvForcePopupRectOntoDesktop(&popup, &c.anchor, 4, 4);
    EXPECT_EQ(E(popup), c.out) << "anchor " << ::testing::PrintToString(E(c.anchor));
  }
}

TEST_F(DesktopRect, PopupThatSticksOutIsForcedBackWithTheMargins) {
  RECT anchor{1000, 900, 1020, 920};
  RECT tall{0, 0, 100, 950};  // above the anchor it would start at -50
  KvForcePopupRectOntoDesktop(&tall, &anchor, 8, 6);
  EXPECT_EQ(E(tall), (Edges{900, 6, 1000, 956}));

  RECT nearEdge{0, 0, 100, 40};
  RECT upperLeft{2, 2, 12, 12};  // below and right stays inside: no forcing
  KvForcePopupRectOntoDesktop(&nearEdge, &upperLeft, 8, 6);
  EXPECT_EQ(E(nearEdge), (Edges{12, 12, 112, 52}));
}

TEST_F(DesktopRect, CaptionNeedsHalfASmallCaptionOnAMonitor) {
  const int caption = GetSystemMetrics(SM_CYSMCAPTION);
  const int minimum = caption / 2 > 3 ? caption / 2 : 3;
  ASSERT_GT(minimum, 2);
  struct Case {
    RECT window;
    BOOL visible;
  } cases[] = {
      {{100, 100, 400, 300}, TRUE},
      {{100, 1024 - minimum, 400, 1300}, TRUE},
      {{100, 1024 - 2, 400, 1300}, FALSE},  // two pixels of caption show
      {{minimum - 300, 100, minimum, 300}, TRUE},
      {{-298, 100, 2, 300}, FALSE},
      {{1280 - minimum, 100, 1600, 300}, TRUE},
      {{1280 - minimum + 1, 100, 1600, 300}, FALSE},
      {{100, -caption, 400, 300}, FALSE},  // caption above the screen, the body on it
      {{100, minimum - caption, 400, 300}, TRUE},
  };
  for (const Case& c : cases)
    EXPECT_EQ(KvIsWindowCaptionVisible(&c.window), c.visible) << ::testing::PrintToString(E(c.window));
  EXPECT_FALSE(KvIsWindowCaptionVisible(nullptr));
}

}  // namespace
