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
// Start-up services: the halftone palette, DrawDib and the mouse wheel; the
// effects component registered when its class is missing.
struct tKVAPPSTATE;
void App_StartDrawingServices(tKVAPPSTATE& s);
void App_StopDrawingServices(tKVAPPSTATE& s);
void App_RegisterEffectsComponent();
// Whether a class key under HKEY_CLASSES_ROOT names a server (and, with
// `checkFile`, that its file exists).
BOOL App_IsClassRegistered(LPCWSTR classKey, BOOL checkFile);
