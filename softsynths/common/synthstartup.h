// The start-up every soft-synth plug-in file shares: its DllMain work and
// the user-interface language the kernel hands it.
#pragma once

#include "platform/types.h"

namespace kvsynth {

// Call from the plug-in's DllMain. Counts attached contexts; on process
// attach notes the module and whether the process is the DLL runner, in
// which case nothing else starts. TRUE.
BOOL OnDllMain(HMODULE module, DWORD reason);
HMODULE PluginModule();
bool RunsInsideDllRunner();
LONG AttachedContexts();
// The body of KvDLL_UpdateLCID: keeps the language for the plug-in's own
// texts. 0.
HRESULT UpdateLCID(DWORD lcid);
DWORD UiLanguage();

}  // namespace kvsynth
