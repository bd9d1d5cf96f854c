// The marker bars' context menu and commands (markerbar_commands.cpp).
#pragma once

#include "platform/types.h"
#include "platform/window.h"
#include "res/commandids.h"  // the bars' commands

struct tKVTRACKVIEW;
struct tKVTVPANE;
struct _kvtarnmarker;

// The menu of the bar at the view's menu point (message 123).
void MarkerBar_ContextMenu(tKVTRACKVIEW* view, tKVTVPANE* pane);
// A command of the bar's menu for the marker (or none) under the point; 0.
int TrackView_RulerCommand(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT command, const POINT* point,
                           _kvtarnmarker* marker);

// The range commands (markerbar_loopcmds.cpp): KVCMD_MARKER_BAR_SELECT_ALL
// and KVCMD_LOOP_TO_PROJECT set the loop region (or, where the loop follows
// the selection, the selection) to the project, a second time step back to
// the selection before; KVCMD_LOOP_TO_VIEW to the view, a double click's
// second time back to the region before. 1.
int TrackView_LoopRangeCommand(tKVTRACKVIEW* view, UINT command, BOOL doubleClick);
// Marker key 1-10: the cursor to the numbered marker or the selection to
// the numbered region; with Shift a marker keeps no selection and a region
// extends the selection.
void TrackView_MarkerKey(tKVTRACKVIEW* view, int pane, int number, BOOL shift, BOOL ctrl);
