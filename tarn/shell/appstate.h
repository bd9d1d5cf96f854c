// The application's process-wide state, owned by the GUI thread: mode bits,
// the two update words any thread may set, the idle and periodic callbacks,
// the tracked and modal windows. appstate.cpp holds the state and the update
// words, callbacks.cpp the callbacks and waits, loop.cpp the message loop,
// modal.cpp the modal window loop.
#pragma once

#include <atomic>

#include "host/services.h"
#include "platform/com/unknown.h"
#include "platform/crash.h"
#include "platform/gdi/dib.h"
#include "platform/types.h"
#include "platform/window.h"
#include "platform/window/dialog.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/core/settings/metric.h"

struct tKVFRAME;
struct tKVPROJECT;

// Mode word bits: APPMODE_* (host/services.h).

// Idle callback: (message or NULL, data) → non-zero when it took the message
// (or, with NULL, when more idle work remains).
typedef int (*APPIDLEPROC)(MSG* msg, void* data);
typedef int (*APPTIMEDPROC)(void* context);

// The modal result before anything stored one.
#define APP_MODAL_RESULT_UNSET (-2)
// Private messages of modal windows: "may the loop go on?" and the custom
// dialog-message test.
#define WM_APP_MODAL_CONTINUE 1142
#define WM_APP_DIALOG_MESSAGE 1141
// The window extra index where a modal window keeps its result.
#define APP_MODAL_RESULT_INDEX 0

struct tKVAPPSTATE {
  HINSTANCE instance;
  DWORD guiThreadId;
  BOOL anotherInstance;
  HWND frameWindow;
  tKVFRAME* frame;
  tKVPROJECT* project;
  DWORD mode;
  std::atomic<DWORD> appWord;
  std::atomic<DWORD> projectWord;
  APPIDLEPROC idle;
  void* idleData;
  APPTIMEDPROC timed;
  void* timedContext;
  LONG period;
  DWORD dueTick;
  HWND tracked;
  HWND modal;
  LONG modalResult;
  HWND hookDialog;
  HWND keyWindow;
  HWND splash;
  WCHAR displayName[64];
  WCHAR versionText[64];
  HKVMETRIC root;
  HKVMETRIC pluginRoot;
  HKVLANG lang;
  IUnknown* shellLink;
  BOOL restart;
  HPALETTE halftone;
  HDRAWDIB drawDib;
  int exitCode;  // the loop's result
};

tKVAPPSTATE& App_State();
// Zeroes the state (start-up does it first; tests between cases).
void App_ResetState();
inline DWORD App_Mode() { return App_State().mode; }
inline bool App_HasMode(DWORD bits) { return (App_State().mode & bits) != 0; }
void App_SetMode(DWORD bits, bool on);

// Any thread: OR bits into the update words.
void App_PostAppUpdate(DWORD bits);
void App_PostProjectUpdate(DWORD bits);
// Takes both words (application word first) for a window that handles them
// itself; FALSE (nothing taken) while both are empty.
BOOL App_TakeUpdateWords(DWORD* app, DWORD* project);
// Takes both words (application word first) and hands them to the frame.
LRESULT App_FlushUpdates();
LRESULT App_FlushUpdatesForced();

int App_SetIdleCallback(APPIDLEPROC callback, void* data);
int App_SetTimedCallback(APPTIMEDPROC callback, LONG period, void* context);
int App_EnableViewRefreshTimer(int on);
int App_DefaultRefreshCallback(void* context);
// One wait for the periodic callback: 1 when it was called, 0 when input
// arrived first (the due tick stays).
int App_WaitPeriodic();
// The window told WM_MOUSELEAVE when the mouse goes elsewhere.
void App_TrackMouseLeave(HWND window);
int App_WaitMouseLeave(MSG* msg, UINT remove);
void App_CheckMouseLeave();

int App_MessageLoop();
void App_PreTranslateMessage(MSG* msg);
LRESULT App_BusyPump(WPARAM ignored, BOOL anyThread, HWND window);

int App_SetModalHookWindow(HWND dialog);
// The dialog whose keys the modal loop hands on now; null.
HWND App_ModalHookWindow();
int App_SetModalKeyWindow(HWND window);
BOOL App_IsDialogMessage(HWND dialog, MSG* msg, BOOL custom);
LONG App_RunModalWindow(HWND window, BOOL popup, BOOL askContinue, const RECT* exclude, BOOL* outClickedInside,
                        HWND focusAfter);
void App_EndModalWindow(HWND window, LONG result);
LONG App_RunModalDialogAt(UINT templateId, DLGPROC proc, LPARAM param, BOOL popup, const RECT* anchor,
                          BOOL* outClickedInside);

// Exception filter of every program thread: 1 handle (the thread's handler
// then ends the process with 99), 0 pass on.
LONG App_CrashReport(EXCEPTION_POINTERS* pointers, LPCSTR threadName);
// Runs body(context) under the filter with the thread's name; a handled
// fault ends the process with 99.
void App_RunGuarded(void (*body)(void*), void* context, LPCSTR threadName);
#define APP_CRASH_EXIT_CODE 99

BOOL App_IsGuiThread();
// The system's shortcut object made at start-up (the explorer reads links
// through it); null when none could be made. Not AddRef'd.
IUnknown* App_ShellLink();
// The program starts again once it has closed (a preference needing it).
void App_RequestRestart();

// Installs the shell's answers to the code below it (hostservices.cpp).
void App_InstallHostServices();
