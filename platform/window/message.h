// Message queues: posting, sending (also across threads), retrieval,
// dispatch, waiting for messages together with kernel objects, and timers.
//
// Every thread gets a queue on its first message call. A message sent to a
// window of another thread waits in that thread's queue until the thread
// looks at its queue: in GetMessage, PeekMessage, MsgWaitForMultipleObjects,
// any modal loop built on them, or while it waits for an answer to a message
// it sent itself. Timers count on the platform clock.
#pragma once

#include "platform/types.h"
#include "platform/window/winuser.h"

extern "C" {
PLATAPI BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
PLATAPI BOOL PostThreadMessageW(DWORD tid, UINT msg, WPARAM wParam, LPARAM lParam);
PLATAPI void PostQuitMessage(int code);
PLATAPI LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
PLATAPI LRESULT SendMessageTimeoutW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                                    PDWORD_PTR result);
PLATAPI BOOL SendNotifyMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
PLATAPI BOOL SendMessageCallbackW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, SENDASYNCPROC callback,
                                  ULONG_PTR data);
PLATAPI BOOL ReplyMessage(LRESULT result);
PLATAPI BOOL InSendMessage();
PLATAPI DWORD InSendMessageEx(LPVOID reserved);
PLATAPI BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT first, UINT last);
PLATAPI BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT first, UINT last, UINT remove);
PLATAPI BOOL WaitMessage();
PLATAPI LRESULT DispatchMessageW(const MSG* msg);
PLATAPI BOOL TranslateMessage(const MSG* msg);
PLATAPI DWORD GetQueueStatus(UINT flags);
PLATAPI BOOL GetInputState();
PLATAPI DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD timeoutMs, DWORD mask);
PLATAPI DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD timeoutMs, DWORD mask,
                                          DWORD flags);
PLATAPI LONG GetMessageTime();
PLATAPI DWORD GetMessagePos();
PLATAPI LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
PLATAPI UINT RegisterWindowMessageW(LPCWSTR name);

PLATAPI UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
PLATAPI BOOL KillTimer(HWND hwnd, UINT_PTR id);
}

// Whether the thread is blocked waiting for its messages now (GetMessage,
// WaitMessage, MsgWaitForMultipleObjects): lets a test move a manual clock
// only once the thread sleeps.
PLATAPI bool Plat_ThreadWaitsForMessages(DWORD threadId);
