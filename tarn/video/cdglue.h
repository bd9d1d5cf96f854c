// The program's side of CD work: the CD layer and library started on first
// use, the recorders found, the remembered recorder and burn options, the
// project's mix as the audio of a track-at-once burn, the CD commands, and
// two small services (times aligned to CD frames, the CD track position
// text of the track view).
#pragma once

#include "cddrvs/kvcdx/kvcdxburn.h"
#include "platform/types.h"

struct tKVLIST;
struct tKVPROJECT;

// Starts the CD layer and library and searches for recorders; 1 when they
// were already started (the first list is kept), else 0. `dontWarn` is the
// "Don't Warn if not Adminstrator" preference: while clear, a user who may
// not open the drives is told once with a check box that sets it.
LONG CdGlue_Start(HWND owner, BOOL dontWarn);
// Stops the layer and library and drops the recorder list; always 0.
HRESULT CdGlue_Stop();
// The recorders found (tPARAMETERS_DEVDES pointers); null until started.
// The list stays the same while a CdGlueListHold is alive.
tKVLIST* CdGlue_Recorders();
// Searches for the recorders again once the layer is started, replacing
// the list. While the list is held (a CD dialog or extraction has it) the
// search waits until the last hold ends. S_FALSE when nothing was searched
// now (not started, or deferred).
HRESULT CdGlue_Rescan();
// The frame's device notice: a removed volume makes the drives be searched
// again (a medium taken out may be a drive unplugged).
void CdGlue_OnDeviceChange(WPARAM event, const void* header);

// Keeps the recorder list from being replaced while the holder uses it.
class CdGlueListHold {
 public:
  CdGlueListHold();
  ~CdGlueListHold();
  CdGlueListHold(const CdGlueListHold&) = delete;
  CdGlueListHold& operator=(const CdGlueListHold&) = delete;
};

// A time (100 ns) on a CD frame (1/75 s) boundary.
LONGLONG CdTime_FloorToFrame(LONGLONG time);
LONGLONG CdTime_CeilToFrame(LONGLONG time);
LONGLONG CdTime_NearestFrame(LONGLONG time);

// Nonzero when the current project has CD track markers.
BOOL CdGlue_HasTrackMarkers();

// The track-at-once image ("taotemp.dat"): 0 after deleting it, 1 when no
// path was held or its file was missing. The path is cleared either way.
HRESULT CdBurn_DeleteTempImage();
// "taotemp.dat" in `folder` when that is a directory, else beside the
// program file; `out` holds MAX_PATH characters.
void CdBurn_GetTempImagePath(LPCWSTR folder, LPWSTR out);
// The image path kept for the program's life (empty before the first burn).
LPCWSTR CdBurn_TempImage();

// "NN+MM:SS:FF": how many CD track markers lie at or before `position`
// (100 ns) and the offset from the last of them in CD frames; "-" when the
// position lies before it. Answers `out`.
LPWSTR CdTrack_PositionText(LONGLONG position, LPWSTR out, int size);

// The shell's CD commands: 50703 burns track-at-once, 51115 disc-at-once;
// other ids answer 0.
// A nonzero answer of the playback stop is returned at once.
HRESULT CdGlue_Command(HWND owner, UINT id);

// The track-at-once burn of the current project over its loop region.
HRESULT CdBurn_TrackAtOnceCommand(HWND owner);
// The same over `project`, whose audio runs for `length` (100 ns), the
// selection being the loop region (100 ns).
HRESULT CdBurn_TrackAtOnceDialog(HWND owner, tKVPROJECT* project, LONGLONG length, LONGLONG selectionStart,
                                 LONGLONG selectionLength);
// Where the dialog comes from; null restores KvTAOX_Dialog (tests).
typedef LONG (*KVTAODIALOGPROC)(HWND owner, _kvtaoxburntag* record);
void CdBurn_SetTaoDialog(KVTAODIALOGPROC dialog);

// The project's mix as the audio of a burn: the whole project of `length`
// (100 ns), or the selection once SetSelectionOnly(1) was called. Reading
// before Open, or after Close, answers E_UNEXPECTED.
HRESULT CProjectCdSource_Create(tKVPROJECT* project, LONGLONG length, LONGLONG selectionStart,
                                LONGLONG selectionLength, IKvCDTrackAudioSource** out);
// Frames of a range (100 ns) at 44,100 Hz, rounded to the nearest.
LONGLONG CdSource_FramesOf(LONGLONG length);

// Sets a dialog's message result (its window word 0).
void Dlg_SetResult(HWND window, LONG_PTR value);
