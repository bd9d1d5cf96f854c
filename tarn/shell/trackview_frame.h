// The frame's main track view: its creation with the frame, its share of the
// posted updates and the frame commands it runs (loop playback, grid
// spacing, cursor moves).
#pragma once

#include "platform/types.h"
#include "platform/window.h"
#include "res/commandids.h"

struct tKVFRAME;
struct tKVTRACKVIEW;

#define KVTVFRAME_CMD_LOOP KVCMD_TRANSPORT_LOOP_PLAYBACK
#define KVTVFRAME_CMD_SKIP_BACK KVCMD_TRANSPORT_REWIND
#define KVTVFRAME_CMD_GO_START KVCMD_TRANSPORT_STEP_BACK
#define KVTVFRAME_CMD_GO_END KVCMD_TRANSPORT_STEP_FORWARD
#define KVTVFRAME_CMD_SKIP_FORWARD KVCMD_TRANSPORT_FASTFORWARD
#define KVTVFRAME_CMD_SNAP KVCMD_OPTIONS_SNAP_ENABLE
#define KVTVFRAME_CMD_SNAP_GRID KVCMD_OPTIONS_SNAP_GRID_ONLY

// Creates the main view as the frame's child `id` (frame->trackView set);
// null when it cannot be made.
HWND TrackView_Create(tKVFRAME* frame, int id);
void TrackView_Destroy(tKVFRAME* frame);
// The posted update words: binds a project that became current, then reacts.
void TrackView_OnFrameUpdate(tKVTRACKVIEW* view, DWORD appWord, DWORD projectWord);
// TRUE when the view ran the frame command `id` (notification `code`) itself.
BOOL TrackView_OnFrameCommand(tKVFRAME* frame, UINT id, UINT code);
// The grid spacing the grid commands chose (ticks, 0 the ruler's marks, a negative note value).
LONGLONG TrackView_FrameGridSetting();
// Whether the command's menu item and button show checked.
BOOL TrackView_FrameCommandChecked(tKVFRAME* frame, UINT id);
