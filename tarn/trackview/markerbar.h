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
#define KVMARKERBAR_CMD_GOTO 41303u
#define KVMARKERBAR_CMD_DELETE 41305u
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
