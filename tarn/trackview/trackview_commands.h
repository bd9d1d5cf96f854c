// The main view's commands: the dispatcher of WM_COMMAND (owner slot 1),
// the executor that runs one command, the per-event commands with their
// one undo step each, the event context menu's state, and the key-binding
// commands of the event area's hook.
//
// Files: trackview_commands.cpp (dispatcher, executor),
// trackview_eventcmds.cpp (per-event commands, flag summary, event menu),
// eventarea_hook.cpp (key-binding commands, focus moves, media keys,
// rebuilding peaks), selecttool.cpp (the Selection and Zoom tools).
#pragma once

#include "trackview/trackview.h"

struct tKVTRACKNODE;

// What a menu knows about where it was opened: the notification code, the
// row and track under the mouse and the event (each may be none).
struct tKVTVCMDCONTEXT {
  WORD code;
  tKVTRACKNODE* row;
  tKVTRACK* track;
  tKVEVENT* event;
};

// The edit commands the frame forwards to the focused view.
BOOL TrackView_IsEditCommand(UINT command);
// Those of them the frame's menus give the main view whatever has the focus.
BOOL TrackView_IsMenuCommand(UINT command);
// Routes a WM_COMMAND by its low word; 0.
LRESULT TrackView_DispatchCommand(tKVTRACKVIEW* view, WPARAM wParam, LPARAM lParam);
// Runs one command; without a context the first selected event is meant.
// Always ends with the project's dirty bit 0x4.
void TrackView_ExecuteCommand(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT command, const tKVTVCMDCONTEXT* context);

// The commands run on each selected event; 1 when the id is one of them.
BOOL TrackView_IsEventCommand(UINT command);
// One undo step over the selected events; 1 when anything changed.
int TrackView_RunEventCommand(tKVTRACKVIEW* view, UINT command);
// The OR and AND of the selected events' flags; 0 when none is selected.
int EventList_GetFlagSummary(const tKVTRACKVIEW* view, DWORD* orFlags, DWORD* andFlags);
// The event context menu's items before it shows (kind 2 the event menu,
// kind 3 a track's empty area); the row is the one under the mouse.
void TrackView_InitEventMenu(tKVTRACKVIEW* view, int row, HMENU menu, int kind);

// The time display's transport buttons: skipping and going to the ends
// only while not recording, Record while the engine offers inputs; the
// bar is repainted when a state changed (then TRUE).
BOOL TrackView_UpdateTransportButtons(tKVTRACKVIEW* view);
// What the buttons ask of the transport: whether it records, whether the
// engine offers recording inputs (null: no).
void TrackView_SetRecordQueries(BOOL (*recording)(), BOOL (*hasInputs)());

// The event area's hook (every tool's hook slot): keys (256) resolved by
// the view's key bindings and key-binding commands (1030); nonzero when
// handled.
LRESULT TrackView_EventAreaHook(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM wParam, LPARAM lParam);
// Runs a command as the frame's, for the view.
void TrackView_FrameCommand(tKVTRACKVIEW* view, UINT command);
// Dock slot 7: a key-binding command with its modifier data.
LRESULT TrackView_OnKeyCommand(tKVTRACKVIEW* view, WPARAM command, LPARAM data);
// Media keys (WM_APPCOMMAND); 1 when handled.
LRESULT TrackView_OnAppCommand(tKVTRACKVIEW* view, WPARAM wParam, LPARAM lParam);
// "Rebuild Audio Peaks": every media re-reads its streams.
void TrackView_RebuildPeaks(tKVTRACKVIEW* view);
// Moves the keyboard focus between the panes (forward or back).
void TrackView_MoveFocus(tKVTRACKVIEW* view, BOOL forward);

// The Selection tool (4) and the Zoom tool (6): a dotted band selects
// events or zooms to its rectangle.
#define KVTVDRAG_BAND 2
#define KVTVDRAG_ZOOMBAND 9
LRESULT SelectTool_Input(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM keys, LPARAM point);
LRESULT ZoomTool_Input(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM keys, LPARAM point);
void TrackView_BeginBand(tKVTRACKVIEW* view, int x, int y, WPARAM keys, int mode);
void TrackView_BandMove(tKVTRACKVIEW* view, tKVTVPANE* pane, WPARAM keys, int x, int y);
void TrackView_BandSelect(tKVTRACKVIEW* view, WPARAM keys, int x, int y);
void TrackView_EndBand(tKVTRACKVIEW* view, int x, int y, BOOL cancelled);
void TrackView_CycleBandMode(tKVTRACKVIEW* view);
RECT TrackView_BandRect(const tKVTRACKVIEW* view);
void TrackView_SaveSelectionFlags(tKVTRACKVIEW* view);
void TrackView_RestoreSelectionFlags(tKVTRACKVIEW* view);
