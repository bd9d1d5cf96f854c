// Export to a handheld player: the whole project rendered as an MP3 file
// straight into the audio folder of a player of the Vellin family mounted
// as a removable drive. A small dialog picks the file name, the player and
// an MP3 template; the render is a deferred template render job.
//
// handheld.cpp holds the command and the export record's paths,
// handheld_dialog.cpp the dialog and its lists.
#pragma once

#include "platform/types.h"
#include "platform/window.h"

struct tKVPROJECT;

#define KVHANDHELD_DIALOG 3789
#define KVHANDHELD_DEVICE 3770    // drop-down list of the players found
#define KVHANDHELD_TEMPLATE 3771  // drop-down list of the MP3 templates
#define KVHANDHELD_NAME 3777      // the rendered file's name
#define KVHANDHELD_CHARS 260

// Templates below this audio bit rate (bits per second) are not offered.
#define KVHANDHELD_MIN_BITRATE 96000

// What the dialog fills.
struct tKVHANDHELDEXPORT {
  WCHAR templateName[KVHANDHELD_CHARS];
  WCHAR deviceRoot[KVHANDHELD_CHARS];  // a drive root as listed, "E:\"
  WCHAR fileName[KVHANDHELD_CHARS];
  // Ours: the MP3 renderer class (its place in the file-format manager's
  // list) the dialog found, which the render job takes.
  LONG rendererClass;
};

// The command: stops playback, checks that the project has something to
// render, runs the dialog and submits the render job. E_FAIL when cancelled;
// the format check's failure or 0x0004E001 (nothing to render) unchanged.
HRESULT Handheld_ExportCommand(tKVPROJECT* project, DWORD value, DWORD flag);

// The dialog procedure; its parameter (window data) is the export record.
INT_PTR CALLBACK Handheld_ExportDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
// Runs the dialog modally over `owner`: 1 to export, 2 otherwise.
INT_PTR Handheld_RunDialog(HWND owner, tKVHANDHELDEXPORT* record);

// The drives C: to Z: that are removable and hold the player's audio folder,
// their roots added to the combo box in order ("None found" when there is
// none); nonzero when one was found. The first row is selected.
BOOL Handheld_FillDeviceList(HWND combo);
// The MP3 templates of at least KVHANDHELD_MIN_BITRATE, by name ("No
// Templates were found for MP3" when none qualifies); nonzero when one was
// found. The first row is selected.
BOOL Handheld_FillTemplateList(HWND combo);
// The project file's name with ".mp3" for its extension into the record.
void Handheld_DefaultFileName(tKVHANDHELDEXPORT* record);
// "<root>PALM\PROGRAMS\TUNEBOX\<file name>" into `out` of `length`
// characters; KVERR_BUFFERTOOSMALL when it does not fit (nothing cut).
HRESULT Handheld_DevicePath(const tKVHANDHELDEXPORT* record, LPWSTR out, int length);
// "<root>PALM\PROGRAMS\TUNEBOX", the player's audio folder below a root.
HRESULT Handheld_AudioFolder(LPCWSTR root, LPWSTR out, int length);
// The name as the export writes it: ".MP3" appended unless it already ends
// in ".mp3" in any case.
void Handheld_WithExtension(LPWSTR name, int length);
// The MP3 renderer class's place in the file-format manager's list:
// S_OK, KVERR_FORMATPLUGININIT when its plug-in must be installed first,
// another failure when there is none.
HRESULT Handheld_FindMp3Class(LONG* rendererClass);
