/*
 * Decides by plain geometry whether a dragged rectangle matches a drop target and where in it the
 * window would go. A match test comes first, then the insertion function for that kind of target.
 * Nothing is kept between calls.
 */
#include "shell/dock/dock_target.h"

#include <algorithm>

namespace {
constexpr int kColumnLookAhead = 28;
constexpr int kTabZoneMax = 50;
constexpr int kSplitMargin = 28;
constexpr int kNarrowTarget = 40;
constexpr int kThirdMin = 40;
constexpr int kThirdMax = 100;
}  // namespace

BOOL Dock_MatchesFloatingTarget(const RECT& t, POINT cursor, const RECT& moving) {
  if (!PtInRect(&t, cursor)) return FALSE;
  int width = t.right - t.left;
  return moving.top >= t.top - 12 && moving.top <= t.top + 48 && moving.left >= t.left - 12 &&
         moving.left <= t.left + 2 * width / 3 + 24;
}

BOOL Dock_MatchesMainArea(const RECT& a, POINT cursor, const RECT& moving) {
  if (cursor.y < a.top || cursor.y >= a.bottom) return FALSE;
  if (moving.top < a.top - 24 || moving.top > a.top + 48) return FALSE;
  return cursor.x >= a.left && cursor.x < a.right && moving.left >= a.left && moving.left < a.right;
}

tKVDOCKINSERTION Dock_InsertionIntoGroup(const std::vector<tKVDOCKCOLUMNSPAN>& columns, int cursorX) {
  int probe = cursorX + kColumnLookAhead;
  for (size_t i = 0; i < columns.size(); ++i) {
    const tKVDOCKCOLUMNSPAN& c = columns[i];
    if (probe < c.left || probe >= c.left + c.width) continue;
    // Half the column, at least its minimum width and at most 50: for a width of 80 and a minimum
    // of 30 the zone is 40, so 39 pixels in gives a tab and 40 a new column.
    int tabZone = std::min(std::max(c.width / 2, c.minWidth), kTabZoneMax);
    if (cursorX - c.left < tabZone) return {kDockInsertTab, static_cast<int>(i), c.left};
    return {kDockInsertNewColumn, static_cast<int>(i), cursorX};
  }
  return {kDockInsertFill, 0, 0};
}

tKVDOCKINSERTION Dock_InsertionIntoWindow(const RECT& t, int cursorX) {
  int width = t.right - t.left;
  // A width of 240 gives a tab zone of 80, 90 gives 40 and 600 gives 100.
  int third = std::clamp(width / 3, kThirdMin, kThirdMax);
  if (width < kNarrowTarget || cursorX - t.left < third) return {kDockInsertTab, 0, t.left};
  int x = std::clamp(cursorX, static_cast<int>(t.left) + kSplitMargin, static_cast<int>(t.right) - kSplitMargin);
  return {kDockInsertSplit, 0, x};
}
