// Window hooks: WH_CALLWNDPROC, per thread. A hook sees every message sent
// to a window of its thread (SendMessage and its kin, not posted messages)
// before the window procedure does.
#pragma once

#include "platform/types.h"

#define WH_CALLWNDPROC 4
#define HC_ACTION 0

#define ERROR_INVALID_HOOK_HANDLE 1404L
#define ERROR_INVALID_HOOK_FILTER 1426L

PLAT_DECLARE_HANDLE(HHOOK);
typedef LRESULT(CALLBACK* HOOKPROC)(int code, WPARAM wParam, LPARAM lParam);

// What a WH_CALLWNDPROC hook receives in lParam.
struct CWPSTRUCT {
  LPARAM lParam;
  WPARAM wParam;
  UINT message;
  HWND hwnd;
};
typedef CWPSTRUCT* PCWPSTRUCT;
typedef CWPSTRUCT* LPCWPSTRUCT;

extern "C" {
// Only WH_CALLWNDPROC for one thread (0: the calling thread); other kinds
// and system-wide hooks fail with ERROR_INVALID_HOOK_FILTER. The newest
// hook of a thread is called first.
PLATAPI HHOOK SetWindowsHookExW(int idHook, HOOKPROC proc, HINSTANCE module, DWORD threadId);
PLATAPI BOOL UnhookWindowsHookEx(HHOOK hook);
// Calls the next hook of the chain that `hook` belongs to.
PLATAPI LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);
}
