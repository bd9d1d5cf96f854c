/*
 * Loads server modules and routes their release either through the class table or straight to
 * FreeLibrary.
 */
#include "platform/com/coload.h"

#include "platform/com/coload_internal.h"
#include "platform/modules/module.h"

extern "C" HINSTANCE CoLoadLibrary(LPCWSTR path, BOOL autoFree) {
  HMODULE module = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module && autoFree) PlatComKeepServerModule(module);
  return reinterpret_cast<HINSTANCE>(module);
}

extern "C" void CoFreeLibrary(HINSTANCE module) {
  if (!module) return;
  HMODULE m = reinterpret_cast<HMODULE>(module);
  // The table drops its own reference, so FreeLibrary runs only for modules it does not hold.
  if (!PlatComReleaseServerModule(m)) FreeLibrary(m);
}
