// The progress window of long CD operations (template 900): a title, a done
// bar with its percentage, the time left, an optional write-buffer bar, a
// Cancel button and a looping animation. The operation runs on the thread
// that made the window and keeps it alive by dispatching its messages; it
// learns of Cancel through the flag the position calls answer.
#pragma once

#include "platform/types.h"

// Controls of template 900.
#define KVCDXPROG_TITLE 1181
#define KVCDXPROG_LINE2 1182
#define KVCDXPROG_BAR 1183
#define KVCDXPROG_TIMELABEL 1185
#define KVCDXPROG_TIME 1186
#define KVCDXPROG_BUFFERLABEL 1161
#define KVCDXPROG_BUFFER 1162
#define KVCDXPROG_ANIMATION 248

// The window, or null when it or its state cannot be made.
HWND ProgressDlg_Create(HWND owner, LPCWSTR title, LONG range, BOOL showCancel);
// Each answers the cancel flag (1 for a window without state).
BOOL ProgressDlg_SetPos(HWND dialog, LONG position);
BOOL ProgressDlg_SetRange(HWND dialog, LONG range);
BOOL ProgressDlg_SetBufferPos(HWND dialog, LONG position);
BOOL ProgressDlg_SetBufferRange(HWND dialog, LONG range);
void ProgressDlg_ShowBuffer(HWND dialog, BOOL show);
void ProgressDlg_ShowTime(HWND dialog, BOOL show);
void ProgressDlg_SetTitle(HWND dialog, LPCWSTR text);
void ProgressDlg_SetTimeText(HWND dialog, LPCWSTR text);
BOOL ProgressDlg_GetCancel(HWND dialog);
void ProgressDlg_ResetCancel(HWND dialog);
// Plays the library's AVI resource `clip` from start to end for ever.
void ProgressDlg_SetAnimation(HWND dialog, UINT clip);
// A question (string id) put before Cancel counts; only Yes sets the flag,
// and once set further presses ask nothing.
void ProgressDlg_SetCancelQuestion(HWND dialog, UINT stringId);
void ProgressDlg_Destroy(HWND dialog);
