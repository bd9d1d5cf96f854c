// The marker bars' context menu and commands (markerbar_commands.cpp).
#pragma once

#include "platform/types.h"
#include "platform/window.h"

struct tKVTRACKVIEW;
struct tKVTVPANE;
struct _kvtarnmarker;

#define KVMARKERBAR_CMD_LOOP_PLAYBACK 40314u
#define KVMARKERBAR_CMD_INSERT_MARKER 41304u
#define KVMARKERBAR_CMD_INSERT_REGION 41307u
#define KVMARKERBAR_CMD_INSERT_TIME_MARKER 41300u
#define KVMARKERBAR_CMD_INSERT_CD_MARKER 61061u
#define KVMARKERBAR_CMD_DELETE_ALL 40955u
#define KVMARKERBAR_CMD_DELETE_IN_SELECTION 40956u
#define KVMARKERBAR_CMD_MARKER_KEY_FIRST 41310u
#define KVMARKERBAR_CMD_MARKER_KEY_LAST 41319u
#define KVMARKERBAR_CMD_SELECT_ALL 5221u
#define KVMARKERBAR_CMD_LOOP_TO_PROJECT 41301u
#define KVMARKERBAR_CMD_LOOP_TO_VIEW 41302u
#define KVMARKERBAR_CMD_ZOOM_TO_LOOP 40404u
#define KVMARKERBAR_CMD_SELECT_LOOP 50656u
#define KVMARKERBAR_CMD_GOTO 41303u
#define KVMARKERBAR_CMD_DELETE 41305u
#define KVMARKERBAR_CMD_RENAME 41306u
#define KVMARKERBAR_CMD_GOTO_START 41308u
#define KVMARKERBAR_CMD_GOTO_END 41309u
#define KVMARKERBAR_CMD_SELECT_REGION 41399u
#define KVMARKERBAR_CMD_MATCH_TEMPO 50742u
#define KVMARKERBAR_CMD_INSERT_COMMAND 42911u
#define KVMARKERBAR_CMD_EDIT_COMMAND 42880u

// The menu of the bar at the view's menu point (message 123).
void MarkerBar_ContextMenu(tKVTRACKVIEW* view, tKVTVPANE* pane);
// A command of the bar's menu for the marker (or none) under the point; 0.
int TrackView_RulerCommand(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT command, const POINT* point,
                           _kvtarnmarker* marker);

// The range commands (markerbar_loopcmds.cpp): 5221 and 41301 set the loop
// region (or, where the loop follows the selection, the selection) to the
// project, a second time step back to the selection before; 41302 to the
// view, a double click's second time back to the region before. 1.
int TrackView_LoopRangeCommand(tKVTRACKVIEW* view, UINT command, BOOL doubleClick);
// Marker key 1-10: the cursor to the numbered marker or the selection to
// the numbered region; with Shift a marker keeps no selection and a region
// extends the selection.
void TrackView_MarkerKey(tKVTRACKVIEW* view, int pane, int number, BOOL shift, BOOL ctrl);
