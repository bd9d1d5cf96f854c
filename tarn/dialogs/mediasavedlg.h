// The save dialogs that ask for one media file name: Save as New File
// (Track Properties and the chopper), Export Groove and New MIDI File, with
// the name helpers they share.
#pragma once

#include "platform/types.h"
#include "platform/window.h"
#include "platform/window/filedlg.h"

struct tKVTRACK;

#define KVFILEDLG_MAXNAMECHARS 259

// For n = 1, 2, ... the string `formatId` formatted with n and the
// extension, appended to the folder (a backslash added when missing), until
// a name that does not exist; the full path or only the name into `out`.
// FALSE when no free name was found or it does not fit.
BOOL FileDlg_UniqueName(LPCWSTR folder, UINT formatId, LPCWSTR extension, BOOL fullPath, LPWSTR out, int outLength);
// The plain dialogs' hook: a dropped-down list is closed and a name longer
// than 259 characters with its folder refused, each keeping the dialog open.
UINT_PTR CALLBACK FileDlg_PlainHookProc(HWND pane, UINT message, WPARAM wparam, LPARAM lparam);
// Appends "Name (pattern)|pattern|" to `out` (`size` characters in all).
void FileDlg_ReaderTypeFilter(LPCWSTR name, LPCWSTR pattern, LPWSTR out, int size);
// Each '|' (or tab) becomes a terminator: a filter text for the dialog.
void FileDlg_BarsToNulls(LPWSTR text);

// Track Properties and the chopper: 1 with the chosen name in `path`
// (KVFILEDLG_MAXNAMECHARS + 1 characters), 0 otherwise.
int MediaSaveDlg_SaveAsNewFile(tKVTRACK* track, HWND owner, LPWSTR path, LPCWSTR filter, LPCWSTR title);
// 1 with the chosen name in `name` (its folder becomes the rendered-media
// folder), 0 otherwise.
int GrooveExport_SaveDialog(HWND owner, LPWSTR name, LPCWSTR title);
// A name for a new MIDI file, proposed as the first free "New MIDI track N"
// in the folder of `path`: 1 when chosen, 0 when cancelled.
int MediaSaveDlg_NewMidiFile(HWND owner, LPWSTR path, UINT nameFormatId, LPCWSTR filter, LPCWSTR title);
// The same as the project model's new-MIDI question (installed at start-up).
HRESULT MediaSaveDlg_NewMidiQuestion(LPCWSTR title, LPCWSTR filter, LPCWSTR folder, LPWSTR path, int size);

// Render to New Track: the writer dialog in the mix-to-new folder, the
// first free "New track N" proposed. Export Loops: the same over the export
// folder. 0 when confirmed with a writer type (the description then holds
// the path, the writer and the options), nonzero otherwise.
struct tKVPROJECT;
struct tKVRENDERDESC;
int MediaSaveDlg_RenderToNewTrack(tKVPROJECT* project, HWND owner, tKVRENDERDESC* desc, BOOL restrictStreams);
int MediaSaveDlg_ExportLoops(HWND owner, tKVRENDERDESC* desc);
// Chop to New Track: the writer dialog in the chop folder, proposing the
// description's file name with the chosen type's extension.
int MediaSaveDlg_ChopToNewTrack(tKVPROJECT* project, HWND owner, tKVRENDERDESC* desc, BOOL restrictStreams);
// Render to New Track's dialog as the render code asks for it (installed at
// start-up): S_OK to render, S_FALSE when the user did not confirm.
HRESULT MediaSaveDlg_RenderToTrackDialog(HWND owner, tKVRENDERDESC* desc, DWORD flag);

// Shows a save dialog through the installed show procedure.
BOOL MediaSaveDlg_Show(OPENFILENAMEW* ofn);
// The dialog these show; tests put their own in its place (null: the system's).
typedef BOOL (*KVMEDIASAVESHOWPROC)(OPENFILENAMEW* ofn);
void MediaSaveDlg_SetDialogShow(KVMEDIASAVESHOWPROC show);
