// The frame's status bar, class "KvStatusBar": the menu help text, or
// while background jobs run the running job's text with a Cancel button and
// a progress bar; on the right the indicator panes (the engine's buffer
// fill, a latched "CPU Overload" warning and the memory in use).
#pragma once

#include "platform/gdi/imagelist.h"
#include "platform/types.h"
#include "platform/window.h"

struct tKVFRAME;

#define KVSTATUSBAR_CLASS u"KvStatusBar"
#define KVSTATUSBAR_HELP_MAX 340
#define KVSTATUSBAR_JOB_MAX 260
#define KVSTATUSBAR_PANES_MAX 32
#define KVSTATUSBAR_CANCEL_ID 2
// Sets the progress bar's position (and its reset when leaving busy mode).
#define WM_STATUSBAR_PROGRESS 1548

// Pane kinds.
#define KVPANE_BUFFER 1
#define KVPANE_OVERLOAD 2
#define KVPANE_MEMORY 4

struct tKVSTATUSPANE {
  RECT rect;
  int width;  // fixed width in pixels
  int fill;   // 0..100 of the width
  WCHAR text[48];
  COLORREF bar;  // CLR_NONE: no bar
  DWORD kind;
  UINT tipId;
};

struct tKVSTATUSBAR {
  HWND window;
  int height;
  SIZE fontSize;
  int textWidth, jobTextWidth;
  SIZE button;
  WCHAR help[KVSTATUSBAR_HELP_MAX];
  WCHAR job[KVSTATUSBAR_JOB_MAX];
  DWORD busy;
  LONG progress;
  HWND cancel, progressBar;
  HIMAGELIST images;
  HWND tooltip;
  tKVSTATUSPANE panes[KVSTATUSBAR_PANES_MAX];
  int paneCount;
  // Not in the panes: the counter text, the latch and the memory size.
  WCHAR counter[32];
  BOOL overloadLatched;
  DWORD totalMegabytes;
  BOOL bufferDisplay;
};

// What the indicators show, gathered from the engine and the program.
struct tKVSTATUSINPUT {
  BOOL projectExists;
  BOOL bufferDisplay;  // the engine's buffer-fill display is on
  BOOL playing;
  double fillRatio;   // 0..1 (lowest of the engine's ring buffers)
  DWORD usedMegabytes;
};

HWND StatusBar_Create(tKVFRAME* frame, int id);
void StatusBar_Destroy(HWND window);
tKVSTATUSBAR* StatusBar_Record(HWND window);
void StatusBar_SetHelpText(tKVFRAME* frame, LPCWSTR text);
void StatusBar_SetBusy(tKVFRAME* frame, BOOL busy, LPCWSTR text);
void StatusBar_SetProgress(tKVFRAME* frame, LONG progress, DWORD done, DWORD queued);
int StatusBar_SetPaneText(tKVSTATUSBAR* bar, int index, int fill, COLORREF colour, LPCWSTR text);
// The same with the text formatted (the kernel's formatter, at most 47 characters).
int StatusBar_SetPane(tKVSTATUSBAR* bar, int index, int fill, COLORREF colour, LPCWSTR format, ...);
void StatusBar_UpdateIndicators(tKVFRAME* frame);
void StatusBar_ApplyIndicators(tKVSTATUSBAR* bar, const tKVSTATUSINPUT& in);
void StatusBar_ResetOverload(tKVFRAME* frame);
// The buffer-fill and overload panes come and go with the engine's display.
void StatusBar_ShowBufferPanes(tKVFRAME* frame, BOOL on);
// The text area's text as painted (job text shortened with "..." to fit
// `width` pixels while busy).
int StatusBar_AreaText(tKVSTATUSBAR* bar, HDC dc, int width, LPWSTR out, int capacity);
