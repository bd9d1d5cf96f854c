// Inside COM: server modules that CoLoadLibrary hands to the class table.
#pragma once

#include "platform/types.h"

// The table takes over one LoadLibrary reference of the module and frees it
// when CoFreeUnusedLibraries finds the module unused.
void PlatComKeepServerModule(HMODULE module);
// Frees the table's reference now when the module's objects are gone (or it
// cannot tell); true when the table held the module.
bool PlatComReleaseServerModule(HMODULE module);
