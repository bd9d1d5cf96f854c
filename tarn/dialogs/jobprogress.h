// The small progress window of background jobs that name
// Render_ProgressCallback as their notify callback: the job's text, a done
// bar, the elapsed minutes and seconds, and Cancel.
#pragma once

#include "host/job.h"
#include "platform/types.h"

#define IDD_JOBPROGRESS 967
#define IDC_JOBPROG_TEXT 1244
#define IDC_JOBPROG_BAR 1241
#define IDC_JOBPROG_ELAPSED_LABEL 1239
#define IDC_JOBPROG_ELAPSED 1245
#define KVJOBPROG_UPDATE_MS 500

// Destroys a job's progress window; the keyboard goes back to the frame
// when it was in the window.
void JobProgress_DestroyWindow(HWND dialog);
// Event 1 opens the window, 2 closes it, 275 (the progress timer) updates it.
void Render_ProgressCallback(tKVPROGMAN* manager, tKVJOB* job, UINT event);
INT_PTR CALLBACK JobProgressDlg_Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The job's text: its string, with KVJOB_HAS_PATH a format given the file
// name of its path.
int JobProgressDlg_JobText(tKVJOB* job, LPWSTR out, int capacity);
// At most every 500 ms: the bar, the elapsed time and the job's text; a
// cancelled job shows "Cancelled".
void JobProgressDlg_Update(HWND window, tKVPROGMAN* manager, tKVJOB* job);
