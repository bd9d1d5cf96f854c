// Export to a portable disc device of the Tethra family: the project's mix
// rendered as PCM, converted by the device component into a temporary file,
// tagged and sent to the device as one track, as a background job that the
// command waits for.
//
// tethra_export.cpp holds the command, its dialog and the job's last step
// on the GUI thread; tethra_job.cpp the job's work on its thread;
// tethra_device.cpp the export object the component calls back, and the
// PCM source.
#pragma once

#include "platform/types.h"
#include "platform/window.h"

struct tKVJOB;

#define KVTETHRA_DIALOG 3768
#define KVTETHRA_NAME 3757  // the track's name on the device
#define KVTETHRA_CHARS 260

// The track's texts; the dialog fills the name only.
struct tKVTETHRAMETA {
  WCHAR title[KVTETHRA_CHARS];
  WCHAR artist[KVTETHRA_CHARS];
  WCHAR genre[KVTETHRA_CHARS];
  WCHAR comment[KVTETHRA_CHARS];
};

// The command: stops playback, runs the dialog, runs the export job and
// waits for it. The job's result; E_FAIL when the dialog was cancelled,
// E_OUTOFMEMORY without a job. The export has told the user of its failures.
HRESULT Tethra_ExportCommand(HWND owner);

// The dialog procedure; its parameter (window data) is the metadata record.
INT_PTR CALLBACK TethraExportDlg_Proc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);

// The job's run callback: the export on the job thread (phase 0), the
// failure's message on the GUI thread (phase 1), which answers 0 or the
// cancel code: the job manager shows nothing of its own.
HRESULT TethraExport_JobRun(tKVJOB* job, int phase);
