// Where the project layer reports a project path for the recent-projects
// list: the shell installs the list's adder when the frame has its menu.
#pragma once

#include "platform/types.h"

typedef void (*KVRECENTADDPROC)(LPCWSTR path);

// Null removes it.
void Project_SetRecentListHook(KVRECENTADDPROC add);
// Adds `path` to the recent list; nothing when no list is installed.
void Project_AddToRecentList(LPCWSTR path);
