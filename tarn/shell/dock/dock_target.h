// Where a floating window being moved would dock: which targets match the
// moving rectangle, and where in a target the window is inserted.
#pragma once

#include <vector>

#include "platform/types.h"
#include "platform/window.h"

// A dock group or another floating window under the cursor (screen
// coordinates; the target's client rectangle).
BOOL Dock_MatchesFloatingTarget(const RECT& targetClient, POINT cursor, const RECT& moving);
// The frame's main dock area.
BOOL Dock_MatchesMainArea(const RECT& area, POINT cursor, const RECT& moving);

enum DockInsertKind {
  kDockInsertTab,        // a further tab of `column`
  kDockInsertNewColumn,  // a new column starting at `x`
  kDockInsertFill,       // the window fills the group
  kDockInsertSplit,      // the single target splits into two columns at `x`
};

struct tKVDOCKINSERTION {
  DockInsertKind kind;
  int column;
  int x;
};

struct tKVDOCKCOLUMNSPAN {
  int left;
  int width;
  int minWidth;
};

// A dock group target: the column under the cursor (looked up 28 pixels to
// its right) takes the window as a tab near its left edge, else a new
// column starts at the cursor; with no column there the window fills it.
tKVDOCKINSERTION Dock_InsertionIntoGroup(const std::vector<tKVDOCKCOLUMNSPAN>& columns, int cursorX);
// A single floating window target: a tab near its left edge (or when it is
// narrow), else a split at the cursor kept 28 pixels from either edge.
tKVDOCKINSERTION Dock_InsertionIntoWindow(const RECT& target, int cursorX);
