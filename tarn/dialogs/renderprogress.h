// The progress window of render jobs (template 104): the job's text, a bar,
// elapsed time and an estimate of the time left, Cancel, and after a render
// that offers them Open, Open Folder and the close-on-complete box.
#pragma once

#include "host/job.h"
#include "platform/types.h"

#define IDD_RENDERPROGRESS 104
#define IDC_RENDERPROG_TEXT 1244
#define IDC_RENDERPROG_BAR 1241
#define IDC_RENDERPROG_LEFT 1238
#define IDC_RENDERPROG_ELAPSED 1245
#define IDC_RENDERPROG_CLOSECHECK 1135
#define IDC_RENDERPROG_OPEN 4
#define IDC_RENDERPROG_FOLDER 3
#define WM_RENDERPROG_FINISHED 8041

void RenderJob_Notify(tKVPROGMAN* manager, tKVJOB* job, UINT event);
INT_PTR CALLBACK RenderProgressDlg_Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void RenderProgressDlg_Update(HWND window, tKVPROGMAN* manager, tKVJOB* job);
// The estimate of step 6: below 4 % the total is 25 times the elapsed time.
LONGLONG RenderProgress_Estimate(double fraction, LONGLONG elapsed, LONGLONG rememberedElapsed);
// Installs the dialog as the render jobs' window (a window-less run: none).
void RenderProgress_Install(BOOL withWindow);
