// The track list's commands: the header buttons and the effect chain
// window's way to the selected track.
#pragma once

#include "platform/types.h"

struct tKVTRACKVIEW;
struct tKVTRACK;

// 0 when handled, 1 when the command is not the track list's.
int TrackView_OnCommand(tKVTRACKVIEW* view, int pane, UINT command, DWORD flags, tKVTRACK* track, int row);
// "FX Automation...": the automation chooser for the track's effects; the
// rows are redrawn when it applied.
HRESULT TrackHeader_ChooseAutomation(tKVTRACKVIEW* view, tKVTRACK* track);
// flag 1: the track's effects button (its effect chain window).
void TrackView_SendTrackCommand(tKVTRACKVIEW* view, tKVTRACK* track, int flag);
// Exactly one selected track with effects: its effect chain window opens.
void TrackList_ShowFxForSingleSelection(tKVTRACKVIEW* view);
// The owner table's command slot for the header buttons (code, row).
LRESULT TrackView_OwnerCommand(tKVTRACKVIEW* view, UINT id, LPARAM row);
// Insert > Folder Track: a new folder after the focus row, in its folder,
// as one undo step; the new row takes the focus.
HRESULT TrackList_InsertFolder(tKVTRACKVIEW* view);
