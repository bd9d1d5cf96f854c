// The Edit menu's Undo, Redo, Undo All and Clear Undo History, and the
// background job that moves steps between the two sides of the journal and
// afterwards refreshes what the moved records touched.
//
// Files: undo_commands.cpp (menu texts, commands, clearing the history),
// undo_job.cpp (the job).
#pragma once

#include "platform/types.h"
#include "project/project.h"
#include "host/job.h"
#include "res/commandids.h"

#define KVUNDOJOB_NAMECHARS 128

// Refusal notes a side keeps for the GUI thread.
#define KVUNDONOTE_STOPRECORDING 0x4u
#define KVUNDONOTE_MIXERBUSY 0x8u       // a mixer step while the engine's mixer is busy
#define KVUNDONOTE_MIXERSUSPENDED 0x10u
#define KVUNDONOTE_TRANSPORTBUSY 0x20u  // a tempo or MIDI step while the transport is busy
#define KVUNDONOTE_TEMPOSAVED 0x40u
#define KVUNDONOTE_PROPERTIESOPEN 0x100u

struct tKVUNDOJOB {
  tKVJOB job;
  tKVPROJECT* project;
  DWORD updates;  // OR of the moved records' update flags
  DWORD command;  // KVCMD_EDIT_UNDO or KVCMD_EDIT_REDO
  DWORD current;  // 1-based step being moved, 0 before the first
  DWORD count;
  WCHAR stepName[KVUNDOJOB_NAMECHARS];
  DWORD done;
  LONG tracksAtStart;
  LONG focusAtStart;
  DWORD notes;  // KVUNDONOTE_* for the GUI side
};

// What the engine side answers and does for the job (installed at start-up).
struct tKVUNDOTRANSPORT {
  BOOL (*isRecording)();
  HRESULT (*stopRecording)();
  BOOL (*isMixerBusy)();
  BOOL (*isTransportBusy)();
  BOOL (*isPreviewing)();
  HRESULT (*stopAll)();  // playback, preview and recording
  HRESULT (*suspendMixer)();
  HRESULT (*resumeMixer)();
  void (*saveTempoPositions)(tKVPROJECT* project);  // positions to ticks before a tempo change
  void (*restoreTempoPositions)(tKVPROJECT* project);
  void (*activateDevice)();
  BOOL (*isTrackPropertiesOpen)();  // the docked Track Properties window
  void (*clearPluginPageHost)();
};
void UndoCmd_SetTransport(const tKVUNDOTRANSPORT* transport);
// Who reports a failed undo or redo run on the GUI thread: it adds the
// error's details, empties the journals and answers the job's error
// context. Without one the journals are emptied and no context is given.
typedef LONG (*KVUNDOERRORREPORT)(tKVPROJECT* project, HRESULT code);
void UndoCmd_SetErrorReport(KVUNDOERRORREPORT report);

// The menu text of one side: "&Undo %s\bCtrl+Z" or "Can't &Undo\bCtrl+Z"
// (redo likewise with Ctrl+Shift+Z); the tab becomes character 8.
int UndoCmd_FormatMenuText(BOOL undo, BOOL hasStep, LPCWSTR stepName, LPWSTR buffer, int length);
void UndoCmd_UpdateMenu(HMENU menu);
// KVCMD_EDIT_UNDO, KVCMD_EDIT_REDO (count steps, 0 meaning 1), KVCMD_EDIT_UNDO_ALL, KVCMD_EDIT_CLEAR_EDIT_HISTORY on the current project.
HRESULT UndoCmd_Execute(DWORD command, DWORD count);
HRESULT UndoCmd_ClearHistory(tKVPROJECT* project);

tKVUNDOJOB* UndoJob_Create(tKVPROJECT* project, DWORD command, DWORD count);
HRESULT UndoJob_Start(tKVPROJECT* project, DWORD command, DWORD count);
HRESULT UndoJob_Run(tKVJOB* job, int completing);
int UndoJob_Text(tKVJOB* job, LPWSTR buffer, int length);
// Set from the job's start until its completion.
BOOL UndoJob_IsRunning();
