// The program's other processes: their top-level windows can be found by
// class and title, and sent WM_COPYDATA (and posted plain messages), as a
// second instance hands its request to the first.
//
// Each process with top-level windows lists them in a shared directory and
// answers on a local socket; a sent WM_COPYDATA is served by the receiving
// process's window thread like any message sent from another thread.
#pragma once

#include "platform/types.h"
#include "platform/window/winuser.h"

// True for a handle that belongs to another process.
bool Plat_IsRemoteWindow(HWND hwnd);
bool Plat_RemoteIsWindow(HWND hwnd);
// The next top-level window of another process after `after` (NULL: the
// first) of the class and title; NULL when there is none.
HWND Plat_RemoteFindWindow(HWND after, LPCWSTR className, LPCWSTR name);
// WM_COPYDATA carries its data across; other messages carry only their
// values.
bool Plat_RemoteSend(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD timeoutMs, LRESULT* result);
BOOL Plat_RemotePost(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Called when this process's list of top-level windows or their names
// changed.
void Plat_RemotePublish();
