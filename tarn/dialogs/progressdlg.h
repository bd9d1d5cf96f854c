// Two small windows for long operations: the progress dialog (a text, a done
// bar with its percentage, an optional write-buffer bar, remaining time and
// Cancel, which its caller polls) and the wait popup (one line, shown
// without taking the focus).
#pragma once

#include "platform/types.h"
#include "platform/window.h"

#define IDD_PROGRESS 255
#define IDC_PROGRESS_TEXT 1181
#define IDC_PROGRESS_TEXT2 1182
#define IDC_PROGRESS_BAR 1183
#define IDC_PROGRESS_REMAINING_LABEL 1185
#define IDC_PROGRESS_REMAINING 1186
#define IDC_PROGRESS_BUFFER_LABEL 1161
#define IDC_PROGRESS_BUFFER 1162
#define IDC_WAITPOPUP_TEXT 3772

// The dialog, or null when it or its state cannot be made. Cancel shows
// only with `withCancel`.
HWND Progress_Create(HWND owner, LPCWSTR text, LONG range, BOOL withCancel);
// Each answers the cancelled flag, and 1 doing nothing for a window without
// state. A range of 0 counts as 1 in the percentage.
BOOL Progress_SetPos(HWND dialog, LONG position);
BOOL Progress_SetRange(HWND dialog, LONG range);
BOOL Progress_SetPos2(HWND dialog, LONG position);
BOOL Progress_SetRange2(HWND dialog, LONG range);
// Cancel sets the flag and leaves the dialog open; only this clears it.
BOOL Progress_IsCancelled(HWND dialog);
void Progress_ResetCancel(HWND dialog);
void Progress_SetText(HWND dialog, LPCWSTR text);
void Progress_SetRemainingText(HWND dialog, LPCWSTR text);
void Progress_ShowRemaining(HWND dialog, BOOL show);
void Progress_ShowWriteBuffer(HWND dialog, BOOL show);
// Ends the dialog and frees its state; null is ignored.
void Progress_Close(HWND dialog);

// The caption-less line over `owner`, centred and shown without
// activation; the caller destroys it.
HWND WaitPopup_Show(HWND owner, LPCWSTR text);
