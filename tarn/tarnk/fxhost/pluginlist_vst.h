// The process's VST list object, shared by the plug-in list's entry
// operations and the class id mapping.
#pragma once

#include "tarnk/fxhost/vstwrap.h"

namespace kvplugin {

// The current VST list object or null (no reference added).
IKvVstList* VstList();
// Ends the VST list object (the plug-in list it fed was freed).
void ReleaseVstList();
// A failure of the VST list object as the entry operations report it.
inline HRESULT VstResult(HRESULT hr) { return FAILED(hr) ? E_FAIL : hr; }

}  // namespace kvplugin
