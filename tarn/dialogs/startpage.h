// The start page dialog (7013): a resizable window hosting the web browser
// control on one of the program's local pages, with "Show at Startup" kept
// in the preference "Show Getting Started Tutor". The page's address
// follows the browser's navigation.
#pragma once

#include "platform/com/dispatch.h"
#include "platform/types.h"

#define KVSTARTPAGE_DIALOG 7013
#define KVSTARTPAGE_BROWSER 50666
#define KVSTARTPAGE_SHOWATSTARTUP 50667
#define KVSTARTPAGE_GRIP 50668
#define KVSTARTPAGE_TITLE_MAX 260

struct IWebBrowser2;
struct tKVSTARTPAGESINK;

struct tKVSTARTPAGE {
  HWND dialog;
  HWND browserHost;
  IWebBrowser2* browser;
  WCHAR* url;  // heap copy
  WCHAR title[KVSTARTPAGE_TITLE_MAX];  // empty: the resource's caption
  RECT minRect;  // the window at initialisation: never smaller
  RECT lastRect;  // the window as last laid out
  BOOL modeless;
  tKVSTARTPAGESINK* sink;
  DWORD cookie;
  // What pages may reach as their external object; may be null.
  IDispatch* external;
};

// Set by the shell when it shows the dialog, cleared when the dialog goes.
extern BOOL g_kvStartPageOpen;

// Replaces the stored address by a copy; E_OUTOFMEMORY when it cannot be
// copied (the old address stays).
HRESULT StartPage_SetUrl(tKVSTARTPAGE* page, LPCWSTR address);
void StartPage_SetTitle(tKVSTARTPAGE* page, LPCWSTR text);
// Frees the stored address.
void StartPage_Free(tKVSTARTPAGE* page);

// The dialog procedure; WM_INITDIALOG's lParam is the page record.
INT_PTR CALLBACK StartPage_DlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL StartPage_OnInitDialog(tKVSTARTPAGE* page, HWND dialog);
void StartPage_OnSize(tKVSTARTPAGE* page);
void StartPage_OnClose(tKVSTARTPAGE* page);
void StartPage_OnDestroy(tKVSTARTPAGE* page);

// The browser event sink of a page, with no reference yet (the count
// starts at 0); the caller's first AddRef or QueryInterface takes one.
IDispatch* StartPage_CreateSink(tKVSTARTPAGE* page);

// Creates the modeless dialog owned by `owner`; null when it could not be
// made or closed itself at once.
HWND StartPage_CreateModeless(tKVSTARTPAGE* page, HWND owner);
