// The shell's side of the start page: which page, its address and title,
// and showing the one dialog of the process.
#pragma once

#include <string>

#include "platform/types.h"

// The welcome page beside the program, titled "Welcome Wizard".
#define KVSTARTPAGE_WELCOME 0
// "Show Me How", from the program's resources; shown by 50679 and at
// start-up when "Show Getting Started Tutor" is set.
#define KVSTARTPAGE_SHOWME 1

// The page's address: "file:///<program folder>getstart_gc.htm" or
// "res://<program file>/ShowMe.htm" (the language file in its place when
// the language is not English and the file holds the page); empty for
// another page.
std::u16string App_StartPageAddress(int which);
// Shows the page in the modeless dialog owned by `frame`; when the dialog is
// open already it comes to the front. FALSE when nothing could be shown.
BOOL App_ShowStartPage(HWND frame, int which);
