// Loading COM server modules by path (CoLoadLibrary, CoFreeLibrary).
#pragma once

#include "platform/types.h"

extern "C" {
// Loads the module. With autoFree the class table keeps it and frees it
// when CoFreeUnusedLibraries finds its DllCanUnloadNow agreeing (never,
// without that export); otherwise CoFreeLibrary frees it.
PLATAPI HINSTANCE CoLoadLibrary(LPCWSTR path, BOOL autoFree);
// Frees a module of CoLoadLibrary. An auto-freed module whose objects
// still live is left to CoFreeUnusedLibraries.
PLATAPI void CoFreeLibrary(HINSTANCE module);
}
