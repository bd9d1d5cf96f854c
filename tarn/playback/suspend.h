// Suspending and resuming the transport around edits that cannot run while
// the engine plays, restarting what ran from where it stopped; bracketing
// tempo-map changes so that a run restarts at the same musical place; live
// tempo edits that re-seek the running transport; and keeping the
// transport's tempo and offset in step with the project.
#pragma once

#include <cstdint>

#include "platform/types.h"

struct tKVPROJECT;

// Client messages 0x600 and 0x700 of the transport.
HRESULT PlayCtl_Suspend();
HRESULT PlayCtl_Resume(int onlyDrop);
HRESULT PlayCtl_ResumeTransport(int flag);
BOOL PlayCtl_IsSuspended();
BOOL PlayCtl_WasPreviewingAtSuspend();

// Bracket a change of the tempo map: positions go to ticks before it and
// come back through the new map after it. Save returns the timeline end.
int64_t PlayCtl_SaveTempoPositions(tKVPROJECT* project);
HRESULT PlayCtl_RestoreTempoPositions(tKVPROJECT* project);

// Bracket a tempo change made while the transport runs.
HRESULT PlayCtl_BeginLiveTempoEdit(tKVPROJECT* project, int64_t editTick);
HRESULT PlayCtl_ApplyLiveTempoEdit(tKVPROJECT* project);
// The edit tempo (microseconds per quarter note) and position while a live
// edit is open; FALSE otherwise.
BOOL PlayCtl_GetLiveTempoEdit(int64_t* editTick, DWORD* tempo);

HRESULT PlayCtl_SyncTempo(tKVPROJECT* project);
HRESULT PlayCtl_SyncOffset(tKVPROJECT* project);

// What the main track view tells the controller (ticks); the view sets them
// while it lands in its own issue.
void PlayCtl_SetViewLoop(int64_t startTicks, int64_t lengthTicks, BOOL on);
void PlayCtl_SetViewTimelineEnd(int64_t ticks);
void PlayCtl_ResetViewState();

// External sync: whether it is armed and its toggle, installed by the sync
// control; without them a suspension leaves sync alone.
struct tKVSYNCHOOKS {
  BOOL (*isArmed)();
  HRESULT (*toggle)();
};
void PlayCtl_SetSyncHooks(const tKVSYNCHOOKS* hooks);

// Start-up hands the tempo map, the suspension code and the undo job the
// transport's state, external sync and the tempo bracket; exit takes them
// back.
void PlayCtl_InstallHooks();
void PlayCtl_RemoveHooks();
