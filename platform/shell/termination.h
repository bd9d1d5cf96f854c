// Requests from outside to end the program: SIGTERM (a session ending, a
// service manager, `kill`) and SIGINT (Ctrl+C in the terminal that started
// it). Each becomes WM_CLOSE posted to the program's main window, so the
// program ends as its own Exit command ends it: questions asked, work saved,
// exit code its own.
#pragma once

#include "platform/types.h"

// With a window: from now on each request posts WM_CLOSE to it (the first
// call installs the handlers); once that window is gone a request ends the
// process as the signal's default does. With NULL: the program is ending on
// its own (its main window closed); requests are ignored from then on, so
// its last work (settings written, files closed) is not cut short.
PLATAPI void Plat_CloseOnTermination(HWND window);
// Handles one request of the given signal (the watcher thread calls it;
// tests too): WM_CLOSE to the window, nothing while the program ends on its
// own, else the signal's default action.
PLATAPI void Plat_DeliverTerminationRequest(int signo);
