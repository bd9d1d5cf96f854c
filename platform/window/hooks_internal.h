// Inside the window layer: where sent messages meet the thread's hooks.
#pragma once

#include "platform/types.h"

// Offers a message sent to hwnd to the calling thread's WH_CALLWNDPROC
// hooks; fromThisThread tells whether the sender is this thread.
void PlatCallSendHooks(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool fromThisThread);
