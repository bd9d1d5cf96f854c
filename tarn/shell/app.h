// Application start-up and exit.
#pragma once

#include "platform/types.h"
#include "platform/window.h"

// Runs the program with the process's command line; returns its exit code.
int App_Main(int argc, char** argv);
// Start-up in order; the frame window, or NULL when start-up failed.
HWND App_InitInstance(HINSTANCE instance, int showCommand);
// Exit in order; returns `code`.
int App_ExitInstance(HINSTANCE instance, int code);
