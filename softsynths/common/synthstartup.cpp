// Plug-in start-up.
#include "softsynths/common/synthstartup.h"

#include <atomic>

#include "platform/modules/module.h"
#include "tarnk/core/files/strhelpers.h"

namespace kvsynth {
namespace {

// Keeps a plug-in's start-up facts in globals shared by the whole module. OnDllMain fills the
// module handle, the runner flag and the attach count; until it has run, the accessors return
// their initial values. UpdateLCID sets the language independently of that.
HMODULE g_module = nullptr;
bool g_insideRunner = false;
std::atomic<LONG> g_attached{0};
std::atomic<DWORD> g_lcid{0};

// The process's file name is the DLL runner's, compared without case and
// with or without the ".exe" the system's programs carry.
bool ProcessIsDllRunner() {
  WCHAR path[MAX_PATH] = {};
  // A null module asks for the process's executable, not this plug-in's own file.
  if (!GetModuleFileNameW(nullptr, path, MAX_PATH)) return false;
  LPCWSTR name = path;
  // Leaves `name` just after the last slash of either kind; a path without one is compared whole.
  for (LPCWSTR p = path; *p; ++p)
    if (*p == u'\\' || *p == u'/') name = p + 1;
  return KvStrCmpI(name, u"RunDLL32.exe") == 0 || KvStrCmpI(name, u"RunDLL32") == 0;
}

}  // namespace

BOOL OnDllMain(HMODULE module, DWORD reason) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      g_attached.fetch_add(1);
      g_module = module;
      g_insideRunner = ProcessIsDllRunner();
      break;
    case DLL_THREAD_ATTACH:
      g_attached.fetch_add(1);
      break;
    case DLL_PROCESS_DETACH:
      g_attached.fetch_sub(1);
      g_module = nullptr;
      break;
    case DLL_THREAD_DETACH:
      g_attached.fetch_sub(1);
      break;
    default:
      break;
  }
  return TRUE;
}

HMODULE PluginModule() { return g_module; }
bool RunsInsideDllRunner() { return g_insideRunner; }
LONG AttachedContexts() { return g_attached.load(); }

HRESULT UpdateLCID(DWORD lcid) {
  g_lcid = lcid;
  return S_OK;
}

DWORD UiLanguage() { return g_lcid.load(); }

}  // namespace kvsynth
