// The tempo-mapping wizard's pages: their templates, what they share and
// their dialog procedures (meterloom_pages.cpp: the question, progress and
// finish pages and what every page does; meterloom_steps.cpp: the three
// pages that show the media).
#pragma once

#include "platform/types.h"
#include "platform/window.h"
#include "platform/window/dialog.h"

struct tKVMETERLOOM;

// Page templates in sheet order.
#define KVMLPAGE_QUESTION 1396
#define KVMLPAGE_PEAKS 1400
#define KVMLPAGE_DETECT 1406
#define KVMLPAGE_DOWNBEAT 807
#define KVMLPAGE_BEATS 1401
#define KVMLPAGE_MEASURE 808
#define KVMLPAGE_EXTRAPOLATE 1402
#define KVMLPAGE_INSPECT 796
#define KVMLPAGE_FINISH 797
// The tempo-estimate page: a template that is no page of the sheet.
#define KVMLPAGE_TEMPOESTIMATE 1397

// Controls.
#define KVMLID_YES 1134
#define KVMLID_NO 1135
#define KVMLID_AUTOSTART 1641
#define KVMLID_PROGRESS 1619
#define KVMLID_STEP 1643
#define KVMLID_VIEW 1611
#define KVMLID_RESET 1081
#define KVMLID_PREVIOUS 1082
#define KVMLID_NEXT 1081
#define KVMLID_METRONOME 1637
#define KVMLID_CHANGETEMPO 1135
#define KVMLID_SAVEINFO 1136
#define KVMLID_PRESERVEPITCH 1137

DLGPROC MeterloomPages_ProcFor(UINT templateId);
// A new run: every progress page not done, no-peaks message not shown.
void MeterloomPages_ResetRun();

// What every page does (meterloom_pages.cpp). The record a page keeps; the
// target answered to Back or Next; the step label ("Step n", or
// "Finished!" for 0).
tKVMETERLOOM* MeterloomPage_Record(HWND page);
INT_PTR MeterloomPage_Answer(HWND page, LONG_PTR result);
void MeterloomPage_SetStep(HWND page, int step);
void MeterloomPage_SetButtons(HWND page, DWORD buttons);
// Handles the messages every page shares (the first message, Cancel);
// TRUE when the message was one of them and is answered.
BOOL MeterloomPage_Common(HWND page, UINT msg, WPARAM wParam, LPARAM lParam, INT_PTR* answer);
// The notification code of a WM_NOTIFY, 0 for other messages.
UINT MeterloomPage_Notification(UINT msg, LPARAM lParam);

// The step pages (meterloom_steps.cpp).
INT_PTR CALLBACK MeterloomPage_DownbeatProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK MeterloomPage_MeasureProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK MeterloomPage_InspectProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam);
// Replaces a page's placeholder 1611 by a view of the record's media of
// one kind; the view's window or null.
HWND MeterloomPage_MakeView(HWND page, tKVMETERLOOM* rec, int kind);
