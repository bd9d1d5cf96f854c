// Dock groups: tab containers whose windows stand in columns, each column
// showing one window with a tab strip below when it holds several.
#pragma once

#include <vector>

#include "platform/types.h"
#include "platform/window.h"
#include "shell/dock/dock.h"

#define KVDOCK_SPLITTER_WIDTH 7
#define KVDOCK_MIN_COLUMN_WIDTH 40

struct tKVDOCKCOLUMN {
  int left;
  int width;
  RECT rect;
  RECT restoreRect;  // before another column was maximised
  HWND tabStrip;
  tKVDOCKWND* shown;
  std::vector<tKVDOCKWND*> members;
};

// The private area of a group record.
struct tKVDOCKGROUPDATA {
  std::vector<tKVDOCKWND*> members;  // sorted by column, then tab position
  std::vector<tKVDOCKCOLUMN> columns;
  int laidOutWidth;  // 0 until the first layout
  int splitterDrag;  // column left of the splitter being dragged, or -1
  POINT pressPoint;
  BOOL dragStarted;
};

tKVDOCKGROUPDATA* Dock_GroupData(tKVDOCKWND* group);
const tKVDOCKOPS* Dock_GroupOps();
// The group number of a group record: 1-10, 0 for the main dock area.
int Dock_GroupNumber(const tKVDOCKWND* group);

// Adds a window at its group slot (column, tab); a column index past the
// last starts a new column. Lays the group out.
void Dock_GroupInsert(tKVDOCKWND* group, tKVDOCKWND* dock);
// Takes a window out; a group left empty closes unless it is the main area.
void Dock_GroupRemove(tKVDOCKWND* group, tKVDOCKWND* dock);
// Opens a new column at `column` (later ones move right) `x` pixels from
// the group's left edge.
void Dock_GroupOpenColumn(tKVDOCKWND* group, int column, int x);
void Dock_LayoutGroup(tKVDOCKWND* group);
// Shows the tab of `id` in its column.
void Dock_GroupShowMember(tKVDOCKWND* group, int id);
void Dock_GroupToggleMaximised(tKVDOCKWND* group, tKVDOCKWND* member);
// Column spans in client coordinates, for the drag-to-dock insertion.
struct tKVDOCKCOLUMNSPAN;
std::vector<tKVDOCKCOLUMNSPAN> Dock_GroupColumnSpans(tKVDOCKWND* group);

// Column arithmetic: stored widths and minimums in, (left, width) out over
// `width` pixels from `left` with 7-pixel splitters between. Columns but the
// last keep their stored width as far as the later ones keep their
// minimums; the last takes the rest; a maximised column (index, or -1)
// leaves the others at their minimum.
struct tKVDOCKCOLUMNFIT {
  int left;
  int width;
};
std::vector<tKVDOCKCOLUMNFIT> Dock_FitColumns(int left, int width, const std::vector<int>& stored,
                                              const std::vector<int>& minimum, int maximised);
