// The program's side of the Preferences sheet: what an applied change is
// told to, and the sheet opened from the frame's commands.
#pragma once

#include "platform/types.h"
#include "platform/window.h"

// Opens the sheet over `owner` on the live record at the page with
// `dialogId` (0: the first page), with the program's services installed.
int Prefs_ShowProgram(HWND owner, UINT dialogId);
// The services Prefs_Apply tells in the running program.
void Prefs_InstallProgramServices();
