// Where a window dragged over dock targets goes.
#include <gtest/gtest.h>

#include "shell/dock/dock_target.h"

namespace {

TEST(ShellDockTarget, TargetsMatchOnlyNearTheirTopLeft) {
  const RECT target{100, 100, 400, 300};  // 300 wide: left edge zone to 100 + 200 + 24
  struct Case {
    POINT cursor;
    RECT moving;
    BOOL floating;
  } cases[] = {
      {{150, 120}, {120, 110, 320, 210}, TRUE},
      {{150, 120}, {88, 88, 288, 188}, TRUE},     // 12 up and left still match
      {{150, 120}, {87, 110, 287, 210}, FALSE},   // 13 left
      {{150, 120}, {120, 149, 320, 249}, FALSE},  // 49 down
      {{150, 120}, {324, 110, 524, 210}, TRUE},
      {{150, 120}, {325, 110, 525, 210}, FALSE},
      {{50, 120}, {120, 110, 320, 210}, FALSE},   // the cursor outside
  };
  for (const Case& c : cases)
    EXPECT_EQ(Dock_MatchesFloatingTarget(target, c.cursor, c.moving), c.floating)
        << c.moving.left << "," << c.moving.top;

  const RECT area{0, 500, 800, 700};
  EXPECT_TRUE(Dock_MatchesMainArea(area, POINT{100, 520}, RECT{50, 476, 250, 576}));
  EXPECT_FALSE(Dock_MatchesMainArea(area, POINT{100, 520}, RECT{50, 475, 250, 575})) << "25 above";
  EXPECT_FALSE(Dock_MatchesMainArea(area, POINT{100, 520}, RECT{-1, 500, 199, 600})) << "left of the area";
  EXPECT_FALSE(Dock_MatchesMainArea(area, POINT{100, 499}, RECT{50, 500, 250, 600})) << "cursor above";
}

TEST(ShellDockTarget, InsertionRulesForGroupsAndSingleWindows) {
  std::vector<tKVDOCKCOLUMNSPAN> columns{{0, 200, 30}, {207, 60, 40}};
  struct Case {
    int x;
    DockInsertKind kind;
    int column;
    int at;
  } groupCases[] = {
      {-20, kDockInsertTab, 0, 0},        // looked up 28 to the right: column 0
      {49, kDockInsertTab, 0, 0},         // within 50 of the left edge
      {50, kDockInsertNewColumn, 0, 50},  // beyond: a new column at the cursor
      {210, kDockInsertTab, 1, 207},      // narrow column: its minimum width counts
      {238, kDockInsertTab, 1, 207},
      {239, kDockInsertFill, 0, 0},       // nothing 28 to the right
  };
  for (const Case& c : groupCases) {
    tKVDOCKINSERTION r = Dock_InsertionIntoGroup(columns, c.x);
    EXPECT_EQ(r.kind, c.kind) << c.x;
    EXPECT_EQ(r.column, c.column) << c.x;
    EXPECT_EQ(r.x, c.at) << c.x;
  }
  EXPECT_EQ(Dock_InsertionIntoGroup({}, 10).kind, kDockInsertFill);

  struct WindowCase {
    RECT target;
    int x;
    DockInsertKind kind;
    int at;
  } windowCases[] = {
      {{0, 0, 600, 100}, 99, kDockInsertTab, 0},     // third clamped to 100
      {{0, 0, 600, 100}, 100, kDockInsertSplit, 100},
      {{0, 0, 90, 100}, 39, kDockInsertTab, 0},      // third clamped up to 40
      {{0, 0, 90, 100}, 80, kDockInsertSplit, 62},   // kept 28 from the right edge
      {{0, 0, 39, 100}, 38, kDockInsertTab, 0},      // narrow target: always a tab
  };
  for (const WindowCase& c : windowCases) {
    tKVDOCKINSERTION r = Dock_InsertionIntoWindow(c.target, c.x);
    EXPECT_EQ(r.kind, c.kind) << c.target.right << "/" << c.x;
    EXPECT_EQ(r.x, c.at) << c.target.right << "/" << c.x;
  }
}

}  // namespace
